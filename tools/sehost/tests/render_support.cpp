/*
 * Gives the end-to-end tests plain values to compare: a WAV file read through libsndfile, a folder
 * tree turned into sorted text, and the output and exit status of a finished child process. No
 * state is kept between calls. A file that will not open and a program that will not start come
 * back as ordinary results, so the tests must check them.
 */
#include "render_support.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "common/Process.h"

namespace fs = std::filesystem;

namespace setool {

Wav readWav(const std::string& path, bool samples) {
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // Leaves frames and channels at 0, which callers must check before they index samples.
    if (!f) return w;
    w.channels = info.channels;
    w.rate = info.samplerate;
    w.frames = static_cast<long>(info.frames);
    w.subtype = info.format & SF_FORMAT_SUBMASK;
    w.major = info.format & SF_FORMAT_TYPEMASK;
    if (samples) {
        w.samples.resize(static_cast<size_t>(info.frames * info.channels));
        // Counts frames, not single values, so the buffer holds frames x channels interleaved
        // floats.
        sf_readf_float(f, w.samples.data(), info.frames);
    }
    sf_close(f);
    return w;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expectOneErrorLine(const Result& r, const std::string& culprit, const std::string& reason) {
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.crashed);
    const std::vector<std::string> lines = setool::lines(r.err);
    // Ends only this helper, not the calling test, and guards lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(contains(lines[0], culprit)) << lines[0];
    EXPECT_TRUE(contains(lines[0], reason)) << lines[0];
}

std::string snapshot(const std::string& dir) {
    std::string out;
    std::vector<fs::path> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) entries.push_back(e.path());
    // Directory iteration has no fixed order, so without the sort two equal folders could differ.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        // Looks at a link itself, not at its target.
        const fs::file_status st = fs::symlink_status(p);
        out += p.lexically_relative(dir).string() + " type " + std::to_string(static_cast<int>(st.type()));
        if (st.type() == fs::file_type::regular) {
            // FNV-1a of the content: a change shows, a failure message stays short.
            uint64_t hash = 1469598103934665603ull;
            for (unsigned char c : readFile(p.string())) hash = (hash ^ c) * 1099511628211ull;
            out += " " + std::to_string(fs::file_size(p)) + " bytes, hash " + std::to_string(hash);
        }
        if (st.type() == fs::file_type::symlink) out += " -> " + fs::read_symlink(p).string();
        out += "\n";
    }
    return out;
}

std::string program(const std::string& name) { return sehost::tool::findOnPath(name); }

Result run(const std::vector<std::string>& argv) {
    sehost::tool::ChildProcess child;
    Result r;
    std::string error;
    if (!child.start(argv, {}, &error)) {
        r.err = error;
        return r;
    }
    std::string line;
    while (child.readLine(&line, 600.0) == sehost::tool::ChildProcess::Line) r.out += line + "\n";
    const sehost::tool::ExitStatus status = child.wait();
    r.err = child.errorOutput();
    // A program ended by a signal has no exit code, so it reports -1.
    r.code = status.exited ? status.code : -1;
    r.crashed = status.signaled;
    return r;
}

}  // namespace setool
