// Sound files into stream inputs, end to end: sox makes the files and reads them back as the
// oracle; the same render through a patch; lists written as numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "render_support.h"

using setool::contains;
using setool::Result;
using setool::tool;
using setool::Wav;

namespace {

#if HAVE_svar_filter_cascade

// A missing sox is recorded as a failure but does not stop the caller, which goes on with an empty
// path and fails when it tries to run it.
std::string sox() {
    const std::string path = setool::program("sox");
    EXPECT_FALSE(path.empty()) << "sox is missing (scripts/install-deps.sh test installs it)";
    return path;
}

// sox's own reading of one channel, as 32-bit float.
Wav soxChannel(const std::string& dir, const std::string& file, int channel) {
    const std::string ref = setool::join(dir, "reference.wav");
    // The name is shared by all cases, so an old reference is removed first. Otherwise a failed
    // sox run could leave the last case's file to be read as this one's.
    std::remove(ref.c_str());
    // -D turns off dither, which would add noise to the samples. A 32-bit float holds every 8, 16
    // and 24-bit sample exactly, so the conversion costs nothing. The remix effect counts channels
    // from 1, as the tool's ":2" does.
    const Result r = setool::run({sox(), "-D", file, "-e", "floating-point", "-b", "32", ref, "remix", std::to_string(channel)});
    EXPECT_EQ(r.code, 0) << r.err;
    return setool::readWav(ref);
}

// Compares the tool's output with sox's reading of the same file sample for sample and without a
// tolerance, over four sample formats and four block sizes.
TEST(Input, FileSamplesReachTheModuleAsTheyAre) {
    const std::string dir = setool::scratch("input-bypass");
    const struct {
        const char* name;
        std::vector<std::string> format;  // sox options for the file
        int channel;
        // The sizes make the blocks fall differently on the file: 0.3 s at 22050 Hz is 6615
        // frames, which is one block of 4096 and a rest of 2519, while a size of 1 calls the
        // module for every frame.
        int block;
    } cases[] = {
        {"float mono 44100", {"-r", "44100", "-c", "1", "-b", "32", "-e", "floating-point"}, 1, 256},
        {"16-bit stereo 48000, channel 2", {"-r", "48000", "-c", "2", "-b", "16"}, 2, 1},
        {"24-bit stereo 22050, channel 1", {"-r", "22050", "-c", "2", "-b", "24"}, 1, 4096},
        {"8-bit mono 8000", {"-r", "8000", "-c", "1", "-b", "8"}, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = setool::join(dir, "in.wav"), out = setool::join(dir, "out.wav");
        std::remove(in.c_str());
        // With -n sox reads no input file and makes the sound itself. The format options have to
        // stand before the output name to apply to it, and the effects after it, hence the order
        // in which the list is put together.
        std::vector<std::string> make{sox(), "-D", "-n"};
        make.insert(make.end(), c.format.begin(), c.format.end());
        make.push_back(in);
        for (const char* a : {"synth", "0.3", "sine", "440", "whitenoise", "vol", "0.9"}) make.push_back(a);
        const Result made = setool::run(make);
        ASSERT_EQ(made.code, 0) << made.err;
        // Bypass copies Audio_in to Out: the written samples are the samples the host put in the buffer.
        const Result r = tool({"render", setool::plugin("svar_filter_cascade"), "--input", "Audio_in=" + in + ":" + std::to_string(c.channel), "--set",
                               "Active=ON", "--set", "Filter Choice=Bypass", "--block", std::to_string(c.block), "-o", out, "--force", "-q"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Wav got = setool::readWav(out), expected = soxChannel(dir, in, c.channel);
        // Two empty files would agree on everything below, so the reference must have some sound
        // in it.
        ASSERT_GT(expected.frames, 0);
        EXPECT_EQ(got.rate, expected.rate);  // the render follows the file's rate
        EXPECT_EQ(got.frames, expected.frames);  // and its length
        // Stops the test when the sizes differ, since the loop uses one index for both lists.
        ASSERT_EQ(got.samples.size(), expected.samples.size());
        // Counts the differences so that a wrong conversion gives one message and not thousands.
        long differ = 0;
        for (size_t k = 0; k < got.samples.size(); ++k) differ += got.samples[k] != expected.samples[k];
        EXPECT_EQ(differ, 0) << "of " << got.samples.size() << " samples";
    }
}

// Noise from sox, 0.25 s at 44100 Hz, two channels.
std::string noise(const std::string& dir) {
    // The patches below name this file simply as "noise.wav", so it has to lie in the same folder
    // as they do.
    const std::string path = setool::join(dir, "noise.wav");
    // One kind of noise for each channel, white in the first and pink in the second, so a render
    // that took the wrong channel would not match.
    const Result r = setool::run({sox(), "-D", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e", "floating-point", path, "synth", "0.25", "whitenoise",
                                  "pinknoise", "vol", "0.5"});
    EXPECT_EQ(r.code, 0) << r.err;
    return path;
}

// Gives the same filter the same sound in three ways: with the pin named, with the file alone, and
// through a patch. All three must agree exactly.
TEST(Input, TheSameRenderThroughAPatch) {
    const std::string dir = setool::scratch("input-patch");
    const std::string sound = noise(dir);
    const std::string filter = setool::plugin("svar_filter_cascade");
    // Each render writes to a file named after it, so none of them meets an existing output and
    // needs --force.
    auto render = [&](const std::string& name, std::vector<std::string> args) {
        const std::string out = setool::join(dir, name + ".wav");
        args.insert(args.end(), {"-o", out, "-q"});
        const Result r = tool(args);
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        return setool::readWav(out);
    };
    const std::vector<std::string> settings{"--set", "Active=ON", "--set", "Cascade=2", "--set", "Res 0-10v=4", "--set", "Cutoff (0-10v coeff)=1.5"};
    std::vector<std::string> named{"render", filter, "--input", "Audio_in=" + sound + ":2"};
    named.insert(named.end(), settings.begin(), settings.end());
    const Wav byName = render("by-name", named);
    std::vector<std::string> bare{"render", filter, "--input", sound + ":2"};
    bare.insert(bare.end(), settings.begin(), settings.end());
    const Wav bareFile = render("bare", bare);
    setool::writeFile(setool::join(dir, "p.toml"),
                      "[modules.f]\nplugin = \"svar_filter_cascade\"\n"
                      "set = { Active = \"ON\", Cascade = \"2\", \"Res 0-10v\" = 4.0, \"Cutoff (0-10v coeff)\" = 1.5 }\n"
                      "[[inputs]]\nmodule = \"f\"\npin = \"Audio_in\"\nfile = \"noise.wav\"\nchannel = 2\n");
    const Wav patch = render("patch", {"render", setool::join(dir, "p.toml")});
    // 0.25 s at 44100 Hz is 11025 frames. An ASSERT, because the count is a divisor and a loop
    // limit further down.
    ASSERT_EQ(byName.frames, 11025);
    EXPECT_EQ(byName.samples, bareFile.samples);
    EXPECT_EQ(byName.samples, patch.samples);
    // The filter did something: the output is not the input channel.
    const Wav in = setool::readWav(sound);
    // Equal outputs could also mean that all three ignored the filter. The mean difference from
    // the input rules that out; at() counts channels from 0, so 1 here is the channel called ":2"
    // above.
    double difference = 0.0;
    for (long k = 0; k < byName.frames; ++k) difference += std::fabs(byName.at(k) - in.at(k, 1));
    EXPECT_GT(difference / byName.frames, 0.01);
    // --seconds beyond the file: the input holds 0 V after it, and the user hears of it.
    const std::string longer = setool::join(dir, "longer.wav");
    std::vector<std::string> args = named;
    args.insert(args.end(), {"--seconds", "0.5", "-o", longer});
    const Result r = tool(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "warning: --input")) << r.err;
    EXPECT_TRUE(contains(r.err, "ends at 0.250 s, before the end of the render; \"Audio_in\" holds 0 V after it")) << r.err;
    const Wav l = setool::readWav(longer);
    // 0.5 s at 44100 Hz, twice the length of the file: --seconds decides here and not the sound.
    ASSERT_EQ(l.frames, 22050);
    // The first half must match the shorter render, so a longer request changes nothing before the
    // file ends.
    for (long k = 0; k < 11025; ++k) ASSERT_EQ(l.at(k), byName.at(k)) << k;
}

TEST(Input, AListWrittenAsANumberMeansItsEntry) {
    const std::string dir = setool::scratch("input-lists");
    const std::string sound = noise(dir);
    // The cascade text goes into the patch as it is, quotes included, so 2 becomes a TOML number
    // and "2" a TOML string.
    auto patchRender = [&](const std::string& name, const std::string& cascade) {
        const std::string patch = setool::join(dir, name + ".toml"), out = setool::join(dir, name + ".wav");
        setool::writeFile(patch, "[modules.f]\nplugin = \"svar_filter_cascade\"\nset = { Active = \"ON\", Cascade = " + cascade +
                                     ", \"Res 0-10v\" = 6.0 }\n[[inputs]]\nmodule = \"f\"\nfile = \"noise.wav\"\n");
        const Result r = tool({"render", patch, "-o", out, "-q"});
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        return setool::readWav(out);
    };
    // The entries run from 1 to 8, so 2 taken as an index from 0 would select "3". The third
    // render is there to tell that mistake apart, and to show that the setting is heard at all.
    const Wav number = patchRender("number", "2"), text = patchRender("text", "\"2\""), three = patchRender("three", "\"3\"");
    const std::string out = setool::join(dir, "command-line.wav");
    ASSERT_EQ(tool({"render", setool::plugin("svar_filter_cascade"), "--input", sound, "--set", "Active=ON", "--set", "Cascade=2", "--set",
                    "Res 0-10v=6", "-o", out, "-q"})
                  .code,
              0);
    const Wav line = setool::readWav(out);
    ASSERT_GT(number.frames, 0);
    EXPECT_EQ(number.samples, text.samples);  // two stages, however it is written
    EXPECT_EQ(number.samples, line.samples);
    EXPECT_NE(number.samples, three.samples);
    // A number that is no entry of a list of numbers is not taken as an index.
    const std::string patch = setool::join(dir, "zero.toml");
    setool::writeFile(patch, "[modules.f]\nplugin = \"svar_filter_cascade\"\nset = { Cascade = 0 }\n");
    setool::expectOneErrorLine(tool({"render", patch, "-o", setool::join(dir, "zero.wav")}), patch + ":3:",
                               "value \"0\" is not an entry of pin \"Cascade\" (1, 2, 3, 4, 5, 6, 7, 8); its entries are numbers");
    // In a list of words an index still works, written either way.
    const std::string words = setool::join(dir, "words.toml");
    // Here a number stands for ON and a quoted number for Bypass. The output can match the input
    // only if both are taken as indexes.
    setool::writeFile(words, "[modules.f]\nplugin = \"svar_filter_cascade\"\nset = { Active = 1, \"Filter Choice\" = \"6\" }\n"
                             "[[inputs]]\nmodule = \"f\"\nfile = \"noise.wav\"\n");
    ASSERT_EQ(tool({"render", words, "-o", setool::join(dir, "words.wav"), "-q"}).code, 0);
    const Wav bypass = setool::readWav(setool::join(dir, "words.wav")), in = setool::readWav(sound);
    ASSERT_EQ(bypass.frames, in.frames);
    // Looks at every 101st frame, 110 of the 11025. The patch names no channel, so the first one
    // is expected.
    for (long k = 0; k < in.frames; k += 101) ASSERT_EQ(bypass.at(k), in.at(k, 0)) << k;
}

#endif

}  // namespace
