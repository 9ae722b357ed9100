// reference_render PLUGIN OUT.wav --frames N [--rate R] [--block B] [--input PIN=FILE.wav[:CH]]...
//                  [--set PIN=VALUE]...
// Renders one plug-in through the host library's Patch, as our own host does, into a 32-bit
// float WAV of every output stream pin: the same settings an LV2 host is given, for comparing
// the two bit for bit. An input file's samples go into the pin's buffer as they are.
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Library.h"
#include "Patch.h"
#include "common/PinValues.h"

namespace {

// Renders a single module offline, from command line to WAV file. The options are collected first
// and applied later, because pin names can only be resolved once the module is in the patch and
// its pins are known. Inputs and settings go in before the patch is started, and then blocks are
// run and interleaved into the file until the frame count is reached. Errors end the program
// through the message printed here, whose return value of 1 becomes the exit status.
int fail(const std::string& message) {
    std::fprintf(stderr, "reference_render: %s\n", message.c_str());
    return 1;
}

// Splits the optional channel off the file name, reads the whole file and keeps that one channel.
// Only digits after the last colon count as a channel: "in.wav:1" is channel 1 of in.wav, while
// "a:b.wav" is a path as a whole and gives channel 0.
bool readChannel(const std::string& spec, std::vector<float>* samples, std::string* error) {
    std::string path = spec;
    int channel = 0;
    const size_t colon = spec.rfind(':');
    if (colon != std::string::npos && colon + 1 < spec.size() && spec.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        path = spec.substr(0, colon);
        channel = std::atoi(spec.c_str() + colon + 1);
    }
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        *error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Channels count from 0, so a stereo file accepts 0 and 1.
    if (channel >= info.channels) {
        sf_close(f);
        *error = path + ": no channel " + std::to_string(channel);
        return false;
    }
    std::vector<float> all(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    // With normalisation off, integer samples keep their integer values: a 16-bit 16384 arrives as
    // 16384.0 and not as 0.5.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    // The read may deliver fewer frames than the header announced, and only those delivered are
    // kept.
    samples->resize(static_cast<size_t>(got));
    // Frames are interleaved: in a stereo file, frame 3 of channel 1 sits at 3 * 2 + 1 = 7.
    for (sf_count_t i = 0; i < got; ++i) (*samples)[static_cast<size_t>(i)] = all[static_cast<size_t>(i * info.channels + channel)];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: reference_render PLUGIN OUT.wav --frames N [--rate R] [--block B] [--input PIN=FILE[:CH]] [--set PIN=VALUE]");
    const std::string pluginPath = argv[1], outPath = argv[2];
    long frames = -1;
    double rate = 44100.0;
    int block = 256;
    std::vector<std::string> inputs, sets;
    // Options come as pairs of name and value after the two positional arguments.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--frames") frames = std::atol(value.c_str());
        else if (option == "--rate") rate = std::atof(value.c_str());
        else if (option == "--block") block = std::atoi(value.c_str());
        else if (option == "--input") inputs.push_back(value);
        else if (option == "--set") sets.push_back(value);
        else return fail("unknown option " + option);
    }
    // frames starts at -1, so leaving out --frames is caught here, while 0 is accepted and gives a
    // file without frames. Writing !(rate > 0) instead of rate <= 0 also rejects NaN.
    if (frames < 0 || block <= 0 || !(rate > 0)) return fail("--frames, --rate or --block missing or out of range");

    std::string error;
    auto library = sehost::Library::load(sehost::explicitPath(pluginPath), &error);
    if (!library) return fail(error);
    sehost::Patch patch(static_cast<float>(rate), block);
    const int32_t id = patch.add(library, "module", &error);
    if (id < 0) return fail(error);
    const std::vector<sehost::HostPin>& pins = patch.instance(id).pins();
    for (const std::string& spec : inputs) {
        int pin;
        std::string file;
        if (!sehost::tool::splitAssignment(pins, spec, &pin, &file, &error)) return fail(error);
        auto samples = std::make_shared<std::vector<float>>();
        if (!readChannel(file, samples.get(), &error)) return fail(error);
        // The samples are passed as a shared pointer, and each --input gets a vector of its own.
        patch.playStream(id, pin, samples);
    }
    for (const std::string& spec : sets) {
        int pin;
        std::string text;
        if (!sehost::tool::splitAssignment(pins, spec, &pin, &text, &error)) return fail(error);
        const sehost::PinDescription& d = pins[static_cast<size_t>(pin)].description;
        // A list pin takes a 16-bit entry value and any other pin a float, so each kind has its
        // own parser and setter.
        if (d.isList()) {
            int16_t value;
            if (!sehost::tool::parseListValue(d, text, &value, &error)) return fail(error);
            patch.setList(id, pin, value);
        } else {
            float value;
            if (!sehost::tool::parseStreamValue(d, text, &value, &error)) return fail(error);
            patch.setStream(id, pin, value);
        }
    }
    if (!patch.start(&error)) return fail(error);

    // The order of the pins decides the order of the WAV channels.
    std::vector<int32_t> outputs;
    for (const sehost::HostPin& p : pins)
        if (!p.description.isInput() && p.description.isStream()) outputs.push_back(p.index);
    SF_INFO info = {};
    info.samplerate = static_cast<int>(rate);
    info.channels = static_cast<int>(outputs.size());
    // Float samples are stored without clipping or quantising, which a bit for bit comparison
    // depends on.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(outPath.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return fail(outPath + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved;
    for (long done = 0; done < frames;) {
        // The last block is cut to what remains: 1000 frames in blocks of 256 run as 256, 256, 256
        // and 232.
        const int32_t n = static_cast<int32_t>(std::min<long>(block, frames - done));
        patch.runBlock(n);
        interleaved.assign(static_cast<size_t>(n) * outputs.size(), 0.0f);
        for (size_t c = 0; c < outputs.size(); ++c) {
            // The pointer is asked for again after each block, so nothing here relies on the
            // buffer staying in one place.
            const float* data = patch.instance(id).buffer(outputs[c]);
            for (int32_t i = 0; i < n; ++i) interleaved[static_cast<size_t>(i) * outputs.size() + c] = data[i];
        }
        // The count is in frames, not samples: n frames take n * outputs.size() floats from the
        // vector.
        sf_writef_float(out, interleaved.data(), n);
        done += n;
    }
    if (sf_close(out) != 0) return fail(outPath + ": cannot be written");
    return 0;
}
