// sehost render and plot, end to end: what lands in the files, and every error.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <functional>

#include "render_support.h"

using setool::Result;
using setool::tool;

namespace {

using setool::contains;
using setool::expectOneErrorLine;
using setool::readWav;
using setool::Wav;

// The render of the gain fixture (Out = In x Gain) at 8000 Hz for one second.
Wav renderGain(const std::string& dir, const std::string& name, std::vector<std::string> extra) {
    // The name becomes the file name, so renders that share a folder need different names to be
    // kept side by side.
    const std::string out = setool::join(dir, name + ".wav");
    // One second at 8000 Hz gives 8000 frames, which the tests count on when they turn times into
    // sample numbers: 0.5 s is sample 4000.
    std::vector<std::string> args{"render", setool::plugin("sane_module"), "-o", out, "--rate", "8000", "--seconds", "1", "--block", "64", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = tool(args);
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value. A
    // failed render therefore still reaches readWav, and callers check the size of what they get
    // before they index it.
    EXPECT_EQ(r.code, 0) << r.err;
    return readWav(out);
}

// A pin takes volts and 10 V is 1.0 in the file, so In=5 alone reads 0.5. Gain=5 halves that to
// 0.25, and Gain=-10 turns it into -0.5. The timed change at 0.5 s falls on sample 4000, the first
// to read 0.2. The ramp climbs by 1/8000 per sample.
TEST(Render, SettingsChangesAndRampsReachTheModule) {
    const std::string dir = setool::scratch("render-values");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::function<float(long)> expected;  // sample k of the one channel
    } cases[] = {
        {"set", {"--set", "In=5"}, [](long) { return 0.5f; }},
        {"two pins", {"--set", "In=5", "--set", "Gain=5"}, [](long) { return 0.25f; }},
        {"by index", {"--set", "0=5", "--set", "1=-10"}, [](long) { return -0.5f; }},
        {"timed", {"--set", "In=5", "--at", "0.5", "In=2"}, [](long k) { return k < 4000 ? 0.5f : 0.2f; }},
        {"ramp", {"--ramp", "0", "1", "In=0:10"}, [](long k) { return static_cast<float>(k / 8000.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Wav w = renderGain(dir, c.name, c.args);
        // An ASSERT in this loop ends the whole test, not just the case. It has to: the reads
        // below would run past the end of a shorter file.
        ASSERT_EQ(w.channels, 1);
        ASSERT_EQ(w.frames, 8000);
        EXPECT_EQ(w.rate, 8000);
        // A step of 97 moves 33 places on within a block of 64, so the 83 samples checked touch
        // every position in a block. Samples 3977 and 4074 lie either side of the timed change.
        // The tolerance of 2e-4 lets the ramp be one sample off (1.25e-4) but not two (2.5e-4).
        for (long k = 0; k < w.frames; k += 97) EXPECT_NEAR(w.at(k), c.expected(k), 2e-4) << "sample " << k;
        // The stride stops at sample 7954, so the last one, 7999, is checked by itself.
        EXPECT_NEAR(w.at(w.frames - 1), c.expected(w.frames - 1), 2e-4);
    }
}

TEST(Render, ListValuesByEntryTextOrIndex) {
    const std::string dir = setool::scratch("render-lists");
    // The control: without it, a render that ignored Shape altogether would still pass the
    // three-way equality below.
    const Wav plain = renderGain(dir, "plain", {"--set", "In=1"});
    const Wav text = renderGain(dir, "text", {"--set", "In=1", "--set", "Shape=Ramp"});
    // The pin name in lower case and blanks around the entry must select the same entry as the
    // exact spelling.
    const Wav loose = renderGain(dir, "loose", {"--set", "In=1", "--set", "shape= ramp "});
    const Wav index = renderGain(dir, "index", {"--set", "In=1", "--set", "Shape=1"});
    ASSERT_EQ(text.frames, 8000);
    // Compares every sample exactly, since the same setting written in different ways must give
    // the same render.
    EXPECT_EQ(text.samples, index.samples);
    EXPECT_EQ(text.samples, loose.samples);
    EXPECT_NE(text.samples, plain.samples);
    // Sample 512 has gained 512/1024 = 0.5 on top of the 0.1 that In=1 gives.
    EXPECT_NEAR(text.at(512), 0.1f + 0.5f, 1e-6);  // the fixture's ramp adds 1/1024 per sample
}

TEST(Render, FormatsChannelsAndSummary) {
    const std::string dir = setool::scratch("render-formats");
    const struct {
        const char* format;
        int subtype;
    } formats[] = {{"float", SF_FORMAT_FLOAT}, {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}};
    for (const auto& f : formats) {
        // One channel is chosen by pin name and the other by number, and both must carry the 5 V
        // signal.
        const Wav w = renderGain(dir, f.format, {"--set", "In=5", "--format", f.format, "--channel", "Out", "--channel", "2"});
        EXPECT_EQ(w.subtype, f.subtype) << f.format;
        ASSERT_EQ(w.channels, 2);
        // The tolerance leaves room for 16-bit rounding, whose step is 1/32768, about 3e-5. The
        // reader scales PCM back to -1 to 1, so one expected value serves all three formats.
        EXPECT_NEAR(w.at(100, 0), 0.5f, 1e-4);
        EXPECT_NEAR(w.at(100, 1), 0.5f, 1e-4);
    }
    // PCM clips beyond full scale instead of wrapping around.
    const Wav loud = renderGain(dir, "loud", {"--set", "In=20", "--format", "pcm16"});
    // In=20 asks for 2.0. Clipped to the largest 16-bit value it reads back as 32767/32768, just
    // under 1.
    EXPECT_NEAR(loud.at(10), 1.0f, 1e-3);
    const std::string out = setool::join(dir, "summary.wav");
    // Runs without --quiet, since the summary line is what is tested, and without --rate and
    // --format, so that the line also shows the defaults.
    const Result r = tool({"render", setool::plugin("sane_module"), "-o", out, "--set", "In=5", "--seconds", "0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A constant 0.5 has equal peak and RMS, and 20 x log10(0.5) is -6.02 dB, hence -6.0 twice.
    EXPECT_TRUE(contains(r.out, out + ": 0.50 s, 1 channel at 44100 Hz, 32-bit float; peak/RMS dBFS: sane_module.Out -6.0/-6.0")) << r.out;
}

// The table for "second" stands before the one for "first", so the order of processing has to come
// from the wire and not from the file. One plug-in is given by path and the other by bare name,
// which covers both ways to find it.
TEST(Render, PatchWiresModulesInOrder) {
    const std::string dir = setool::scratch("render-patch");
    const std::string patch = setool::join(dir, "chain.toml");
    setool::writeFile(patch,
                      "[render]\nseconds = 0.25\nrate = 8000\nblock = 32\n\n"
                      "[modules.second]\nplugin = \"" + setool::plugin("sane_module") + "\"\nset = { \"Gain\" = 5.0 }\n\n"
                      "[modules.first]\nplugin = \"sane_module\"\nset = { \"In\" = 5, Shape = \"Plain\" }\n\n"
                      "[[wires]]\nfrom = \"first\"\noutput = \"Out\"\nto = \"second\"\ninput = \"In\"\n\n"
                      "[[changes]]\nat = 0.125\nmodule = \"first\"\nset = { \"In\" = -10.0 }\n");
    const std::string out = setool::join(dir, "chain.wav");
    const Result r = tool({"render", patch, "-o", out, "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(out);
    // Only the output that feeds nothing becomes a channel.
    ASSERT_EQ(w.channels, 1);
    // 0.25 s at the patch's own 8000 Hz.
    ASSERT_EQ(w.frames, 2000);
    // The first module puts out 0.5 and the second, with its gain at 5, halves it.
    EXPECT_NEAR(w.at(10), 0.25f, 1e-6);
    EXPECT_NEAR(w.at(999), 0.25f, 1e-6);
    // The change at 0.125 s is sample 1000, where In=-10 gives -1.0 and, halved, -0.5. With blocks
    // of 32 that is the ninth sample of its block, so this pair of checks shows that the change is
    // not moved to a block edge and that the wire adds no delay.
    EXPECT_NEAR(w.at(1000), -0.5f, 1e-6);
    // The command line overrides the patch's [render] table.
    const std::string longer = setool::join(dir, "longer.wav");
    ASSERT_EQ(tool({"render", patch, "-o", longer, "--seconds", "0.5", "--quiet"}).code, 0);
    // 0.5 s comes from the command line while the rate still comes from the patch: 0.5 x 8000.
    EXPECT_EQ(readWav(longer).frames, 4000);
}

// Every failure leaves the folder as it was: no output, no temporary file.
void expectFolderUnchanged(const std::string& dir, const std::vector<std::string>& before) {
    // Compares the names in the folder, not what the files hold. A test that needs the content
    // unchanged has to read the file as well.
    EXPECT_EQ(setool::listFolder(dir), before);
}

TEST(Render, CommandLineErrorsNameTheCulpritAndLeaveNoFile) {
    const std::string dir = setool::scratch("render-errors");
    const std::string gain = setool::plugin("sane_module");
    const std::string out = setool::join(dir, "out.wav");
    // A plain file that one case uses as the parent folder of its output, to make a path that
    // cannot be written.
    const std::string blocker = setool::join(dir, "file");
    setool::writeFile(blocker, "not a folder");
    // Each case breaks one argument of a command that is otherwise complete, so the single error
    // line can only be about that argument. The culprit is the text as the user typed it, quotes
    // included where the message quotes it, and the reason is a fragment of the message.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string culprit;
        const char* reason;
    } cases[] = {
        {"unknown pin", {"render", gain, "-o", out, "--set", "Volume=3"}, "\"Volume\"", "no pin"},
        {"not in list", {"render", gain, "-o", out, "--set", "Shape=Square"}, "\"Square\"", "is not in the list of pin \"Shape\" (Plain, Ramp"},
        {"index past list", {"render", gain, "-o", out, "--set", "Shape=2"}, "\"2\"", "is not in the list"},
        {"not a number", {"render", gain, "-o", out, "--set", "Gain=loud"}, "\"loud\"", "is not a number"},
        {"timed not a number", {"render", gain, "-o", out, "--at", "soon", "In=1"}, "\"soon\"", "is not a number; give a number of seconds"},
        {"ramp form", {"render", gain, "-o", out, "--ramp", "0", "1", "In=3"}, "\"3\"", "expected FROM:TO"},
        {"set an output", {"render", gain, "-o", out, "--set", "Out=1"}, "\"Out\"", "is an output"},
        {"seconds", {"render", gain, "-o", out, "--seconds", "long"}, "\"long\"", "is not a number"},
        {"rate", {"render", gain, "-o", out, "--rate", "12.5"}, "rate", "whole number of Hz"},
        {"format", {"render", gain, "-o", out, "--format", "mp3"}, "\"mp3\"", "is not float, pcm16 or pcm24"},
        {"channel", {"render", gain, "-o", out, "--channel", "In"}, "\"In\"", "is not a stream output"},
        {"missing plug-in", {"render", setool::join(dir, "absent.so"), "-o", out}, "absent.so", "not found"},
        {"missing export", {"render", setool::plugin("missing_export"), "-o", out}, "missing_export", "missing export makeModule"},
        {"unwritable", {"render", gain, "-o", setool::join(blocker, "out.wav")}, blocker, "is not a folder"},
        {"no folder", {"render", gain, "-o", setool::join(dir, "none/out.wav")}, "none", "does not exist"},
    };
    // Taken once, after the blocker is written, so that file counts as part of the unchanged
    // folder. It holds for all cases because none may leave anything behind.
    const std::vector<std::string> before = setool::listFolder(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Even when the error check gives up early, it returns here and the folder is still
        // checked.
        expectOneErrorLine(tool(c.args), c.culprit, c.reason);
        expectFolderUnchanged(dir, before);
    }
}

TEST(Render, ExistingOutputNeedsForce) {
    const std::string dir = setool::scratch("render-force");
    const std::string out = setool::join(dir, "out.wav");
    setool::writeFile(out, "keep me");
    expectOneErrorLine(tool({"render", setool::plugin("sane_module"), "-o", out}), out, "exists (use --force to overwrite it)");
    // The folder listing would look the same if the file had been overwritten, so its content is
    // read back.
    EXPECT_EQ(setool::readFile(out), "keep me");
    EXPECT_EQ(tool({"render", setool::plugin("sane_module"), "-o", out, "--force", "--quiet", "--seconds", "0.1"}).code, 0);
    // 0.1 s at the default 44100 Hz. A frame count that fits also proves that the old text was
    // replaced by a WAV file.
    EXPECT_EQ(readWav(out).frames, 4410);
    // Nothing but the output remains, so a temporary file left by either run would fail here.
    EXPECT_EQ(setool::listFolder(dir), std::vector<std::string>{"out.wav"});
}

TEST(Render, PatchErrorsNameFileAndLine) {
    const std::string dir = setool::scratch("render-patch-errors");
    const std::string gain = "plugin = \"sane_module\"\n";
    const std::string two = "[modules.a]\n" + gain + "[modules.b]\n" + gain;  // lines 1-4
    auto wire = [](const char* from, const char* output, const char* to, const char* input) {
        // Writes exactly five lines: the table header and four keys.
        return std::string("[[wires]]\nfrom = \"") + from + "\"\noutput = \"" + output + "\"\nto = \"" + to + "\"\ninput = \"" + input + "\"\n";
    };
    const struct {
        const char* name;
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"malformed", "[modules.a]\nplugin = \"sane_module\"\nset = { \"In\" = }\n", 3, ""},
        {"unknown key", "[modules.a]\nplugin = \"sane_module\"\nvolume = 3\n", 3, "unknown key \"volume\""},
        {"no modules", "[render]\nseconds = 1\n", 0, "no [modules.NAME] table"},
        {"wire from an input", two + wire("a", "In", "b", "In"), 5, "wire starts at input \"In\""},
        {"wire into an output", two + wire("a", "Out", "b", "Out"), 5, "wire ends at output \"Out\""},
        {"wire twice", two + wire("a", "Out", "b", "In") + wire("a", "Out", "b", "In"), 10, "is wired twice"},
        {"cycle", two + wire("a", "Out", "b", "In") + wire("b", "Out", "a", "In"), 10, "closes a cycle"},
        {"unknown module", two + wire("a", "Out", "c", "In"), 5, "no module \"c\""},
        {"unknown pin", two + wire("a", "Left", "b", "In"), 5, "no pin \"Left\""},
        {"set a wired input", "[modules.a]\n" + gain + "[modules.b]\n" + gain + "set = { \"In\" = 1 }\n" + wire("a", "Out", "b", "In"), 5, "is wired"},
        {"value not in list", "[modules.a]\n" + gain + "set = { Shape = \"Zigzag\" }\n", 3, "\"Zigzag\" is not in the list"},
        {"list by number", "[modules.a]\n" + gain + "set = { Shape = 0.5 }\n", 3, "is a list"},
        {"not a number", "[modules.a]\n" + gain + "set = { Gain = \"lots\" }\n", 3, "\"lots\" for pin \"Gain\" is not a number"},
        {"missing plug-in", "[modules.a]\nplugin = \"no_such_plugin\"\n", 1, "plug-in \"no_such_plugin\" not found"},
        {"ramp on a list", "[modules.a]\n" + gain + "[[ramps]]\nmodule = \"a\"\npin = \"Shape\"\nfrom = 0\nto = 1\nstart = 0\nend = 1\n", 3,
         "is not a stream input"},
        {"bad output", "[modules.a]\n" + gain + "[[outputs]]\nmodule = \"a\"\npin = \"Gain\"\n", 3, "is not a stream output"},
        {"negative time", "[modules.a]\n" + gain + "[[changes]]\nat = -1\nmodule = \"a\"\nset = { In = 1 }\n", 4, "at in [[changes]] = -1 is out of range"},
        {"render table", "[render]\nseconds = \"two\"\n[modules.a]\n" + gain, 2, "must be a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = setool::join(dir, "patch.toml");
        setool::writeFile(patch, c.text);
        // Taken after the patch is written, because patch.toml itself belongs to the folder that
        // must not change.
        const std::vector<std::string> before = setool::listFolder(dir);
        const Result r = tool({"render", patch, "-o", setool::join(dir, "out.wav")});
        expectOneErrorLine(r, c.line > 0 ? patch + ":" + std::to_string(c.line) + ":" : patch + ":", c.reason);
        expectFolderUnchanged(dir, before);
    }
}

TEST(Plot, WaveformAndSpectrumAtTheRequestedSize) {
    const std::string dir = setool::scratch("plot");
    const std::string wav = setool::join(dir, "ramp.wav");
    ASSERT_EQ(tool({"render", setool::plugin("sane_module"), "-o", wav, "--set", "Shape=Ramp", "--seconds", "0.5", "--quiet"}).code, 0);
    const std::string png = setool::join(dir, "ramp.png");
    ASSERT_EQ(tool({"plot", wav, "-o", png, "--width", "640", "--height", "480"}).code, 0);
    int w = 0, h = 0;
    // Must hold before the sizes are compared, as w and h mean nothing when the PNG cannot be
    // read.
    ASSERT_TRUE(setool::pngSize(png, &w, &h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // render --plot draws the default size.
    const std::string both = setool::join(dir, "both.wav"), bothPng = setool::join(dir, "both.png");
    // A single command writes both the sound and its picture.
    ASSERT_EQ(tool({"render", setool::plugin("sane_module"), "-o", both, "--plot", bothPng, "--seconds", "0.2", "--quiet"}).code, 0);
    ASSERT_TRUE(setool::pngSize(bothPng, &w, &h));
    EXPECT_EQ(w, 1200);
    EXPECT_EQ(h, 800);
    // Errors.
    expectOneErrorLine(tool({"plot", setool::join(dir, "none.wav"), "-o", setool::join(dir, "x.png")}), "none.wav", "cannot read");
    // The picture made above is still there, so plotting to it again is refused just as rendering
    // over a file is.
    expectOneErrorLine(tool({"plot", wav, "-o", png}), png, "exists (use --force");
    expectOneErrorLine(tool({"plot", wav, "-o", setool::join(dir, "y.png"), "--width", "50"}), "--width: \"50\"", "give a whole number of pixels from 200 to 10000");
    // A bad size has to be refused before the output is created.
    EXPECT_FALSE(setool::exists(setool::join(dir, "y.png")));
}

TEST(Render, WarnsOfWhatTheUserMustKnowAndStillWrites) {
    const std::string dir = setool::scratch("render-warnings");
    const std::string gain = setool::plugin("sane_module");
    // In=15 gives 1.5, and 20 x log10(1.5) is +3.5 dB; the ramp from -20 to 20 peaks at 2, or +6.0
    // dB. For times, the last sample is 7999: a change at 1 s would be sample 8000 and is reported
    // as not applied, while 0.999 s is sample 7992 and takes effect without a warning.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> warnings;  // each on a line of its own, in this order
    } cases[] = {
        {"clipped in 16 bits", {"--set", "In=15", "--format", "pcm16"},
         {"8000 samples clipped in channel 1 (sane_module.Out), peak 1.5 (+3.5 dBFS); 16-bit PCM holds -1 to 1"}},
        {"clipped in 24 bits, both ways", {"--ramp", "0", "1", "In=-20:20", "--format", "pcm24"},
         {"samples clipped in channel 1 (sane_module.Out), peak 2 (+6.0 dBFS); 24-bit PCM holds -1 to 1"}},
        {"float is not clipped", {"--set", "In=15"}, {}},
        {"silent", {"--set", "In=0"}, {"every output is silent"}},
        {"a change after the end", {"--set", "In=1", "--at", "2.5", "In=3"},
         {"--at \"2.5\" \"In=3\": a change at 2.5 s, after the end of the render (1 s): not applied"}},
        {"a change at the very end", {"--set", "In=1", "--at", "1", "In=3"}, {"a change at 1 s, after the end of the render (1 s): not applied"}},
        {"a ramp after the end", {"--set", "In=1", "--ramp", "3", "4", "In=0:1"}, {"a ramp starting at 3 s, after the end of the render (1 s): not applied"}},
        {"a change just before the end", {"--set", "In=1", "--at", "0.999", "In=3"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = setool::join(dir, "out.wav");
        // The cases share one output file, so each after the first needs --force. Warnings must
        // appear even though -q is given.
        std::vector<std::string> args{"render", gain, "-o", out, "--rate", "8000", "--seconds", "1", "--force", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> lines = setool::lines(r.err);
        // Guards the index into the expected warnings below. For a case with no warnings it also
        // demands that the error output is empty.
        ASSERT_EQ(lines.size(), c.warnings.size()) << r.err;
        for (size_t k = 0; k < lines.size(); ++k) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(lines[k].rfind("sehost render: warning: ", 0), 0u) << lines[k];
            EXPECT_TRUE(contains(lines[k], c.warnings[k])) << lines[k];
        }
        EXPECT_EQ(readWav(out).frames, 8000);
    }
    // A change after the end is never applied early: the file is as if it were not there.
    const Wav with = renderGain(dir, "with", {"--set", "In=1", "--at", "7", "In=3"});
    const Wav without = renderGain(dir, "without", {"--set", "In=1"});
    EXPECT_EQ(with.samples, without.samples);
}

#if HAVE_audio_osc_a
// Rising zero crossings per second over the last half second of a file: its pitch.
double pitchAtEnd(const Wav& w) {
    long crossings = 0;
    // Needs a file of at least half a second; a shorter one would make this negative.
    const long from = w.frames - w.rate / 2;
    // Starts one sample late because each step looks back at the one before. Counting zero itself
    // as the upper side makes -0.1, 0, 0.1 one crossing, not none or two.
    for (long k = from + 1; k < w.frames; ++k) crossings += w.at(k - 1) < 0.0f && w.at(k) >= 0.0f;
    // Half a second was counted, so the result moves in steps of 2 Hz: 55 crossings are 110 Hz.
    return crossings * 2.0;
}

TEST(Render, TimesPastTwoToTheThirtyOneSamples) {
    // 48696 s at 44.1 kHz is past 2^31 samples: a 32-bit schedule wraps it to the start.
    const std::string dir = setool::scratch("render-far");
    const std::string osc = setool::plugin("audio_osc_a");
    // Returns the error text with the sound, since the callers check both. No rate is given, so
    // the default 44100 Hz applies, and the large times below depend on it.
    auto render = [&](const std::string& name, const std::vector<std::string>& extra) {
        const std::string out = setool::join(dir, name + ".wav");
        std::vector<std::string> args{"render", osc, "-o", out, "--seconds", "2", "-q", "--set", "Active=ON", "--set", "Waveform A=Sine"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return std::make_pair(readWav(out), r.err);
    };
    const auto [plain, plainErr] = render("plain", {"--set", "Pitch=3"});
    // 48696 x 44100 is 2147493600, which is 9952 more than 2^31. Held in a signed 32-bit number it
    // would turn negative, lie before sample 0 and switch the oscillator off at once.
    const auto [off, offErr] = render("off", {"--set", "Pitch=3", "--at", "48696", "Active=OFF"});
    EXPECT_TRUE(contains(offErr, "a change at 48696 s, after the end of the render (2 s): not applied")) << offErr;
    // Exact equality, so even one sample touched by the late change fails.
    EXPECT_EQ(off.samples, plain.samples);
    // A ramp over 13.5 hours has moved 0.0003 V after 2 s: the pitch is still 3 V (110 Hz), not 7 V.
    const auto [ramp, rampErr] = render("ramp", {"--ramp", "0", "48700", "Pitch=3:7"});
    EXPECT_TRUE(rampErr.empty()) << rampErr;
    EXPECT_NEAR(pitchAtEnd(plain), 110.0, 4.0);
    // The end of the ramp, 48700 s, is past 2^31 samples too. Were it taken as already reached,
    // the pitch would be 7 V, four octaves above 3 V: 1760 Hz, far outside the margin of 4 Hz.
    EXPECT_NEAR(pitchAtEnd(ramp), 110.0, 4.0);
}

TEST(Info, SaysWhatTheVoltsMean) {
    const Result r = tool({"info", setool::plugin("audio_osc_a")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each fragment is looked for separately, so the layout of the text around them may change
    // without breaking the test.
    for (const char* part : {"stream values are volts: 1.0 in a buffer is 10 V", "what the volts mean",
                             "Pitch Mode Oct: 1 V per octave, 5 V = 440 Hz, 0 V = 13.75 Hz; Khz: 1 V = 1 kHz; Hz: 1 V = 1 Hz",
                             "its volts are read as Hz"})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
    const Result json = tool({"info", "--json", setool::plugin("audio_osc_a")});
    // The same note has to reach programs that read the JSON form, not only people.
    EXPECT_TRUE(contains(json.out, "\"note\": \"Pitch Mode Oct: 1 V per octave")) << json.out;
    // A value in Hz says which pin mode takes Hz.
    const std::string dir = setool::scratch("units");
    // The refusal must include the setting that would make Hz valid, ready to be copied to the
    // command line.
    expectOneErrorLine(tool({"render", setool::plugin("audio_osc_a"), "-o", setool::join(dir, "x.wav"), "--set", "Pitch=440Hz"}), "\"440Hz\"",
                       "Hz are what pin \"Pitch Mode\" selects: --set \"Pitch Mode=Hz\"");
    // This pin already reads volts as Hz, so the advice is the plain number: 2 kHz is 2000.
    expectOneErrorLine(tool({"render", setool::plugin("audio_osc_a"), "-o", setool::join(dir, "x.wav"), "--set", "Freq Limit (Hz)=2kHz"}), "\"2kHz\"",
                       "this pin reads its volts as Hz: write 2000");
    EXPECT_TRUE(setool::listFolder(dir).empty());
}
#endif

TEST(Plot, FormatsByExtensionAndStandardOutput) {
    const std::string dir = setool::scratch("plot-formats");
    const std::string wav = setool::join(dir, "in.wav");
    ASSERT_EQ(tool({"render", setool::plugin("sane_module"), "-o", wav, "--ramp", "0", "0.5", "In=-5:5", "--seconds", "0.5", "-q"}).code, 0);
    const struct {
        const char* file;
        std::vector<std::string> extra;
        // The bytes the file must start with, which show the real format whatever the file is
        // called. "A.PDF" checks that the case of the extension does not matter, and "picture",
        // which has none, that --format decides alone.
        std::string signature;
    } cases[] = {
        {"a.png", {}, "\x89PNG\r\n\x1a\n"},
        {"a.svg", {}, "<?xml"},
        {"a.pdf", {}, "%PDF-"},
        {"A.PDF", {}, "%PDF-"},
        {"picture", {"--format", "svg"}, "<?xml"},
        {"window.png", {"--start", "0.1", "--length", "0.2"}, "\x89PNG\r\n\x1a\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"plot", wav, "-o", setool::join(dir, c.file)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = tool(args);
        ASSERT_EQ(r.code, 0) << r.err;
        // Compares only as many bytes as the signature has. A file shorter than that counts as
        // different, so an empty output fails.
        EXPECT_EQ(setool::readFile(setool::join(dir, c.file)).compare(0, c.signature.size(), c.signature), 0);
    }
    // The SVG is XML that a parser we did not write reads.
    const std::string xmllint = setool::program("xmllint");
    // A missing parser fails the test instead of skipping the check unnoticed.
    ASSERT_FALSE(xmllint.empty()) << "xmllint is missing (scripts/install-deps.sh test installs it)";
    // With --noout the parser prints no document, and its exit code alone tells whether the SVG is
    // well formed.
    EXPECT_EQ(setool::run({xmllint, "--noout", setool::join(dir, "a.svg")}).code, 0);
    // "-" is standard output (PNG unless told), never a file named "-".
    const std::string logs = setool::scratch("plot-stdout");
    // Kept in a folder of its own, so the captured streams do not mix with the plots in the folder
    // checked below.
    const std::string captured = setool::join(logs, "stdout");
    // Standard output goes straight to a file because the picture is binary, and the errors go to
    // another so that no message can end up inside it. The capture can be read only once the tool
    // has finished.
    const setool::Ending png = setool::finishTool(setool::startTool({"plot", wav, "-o", "-"}, captured, setool::join(logs, "stderr")));
    EXPECT_EQ(png.code, 0) << setool::readFile(setool::join(logs, "stderr"));
    EXPECT_EQ(setool::readFile(captured).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    setool::finishTool(setool::startTool({"plot", wav, "-o", "-", "--format", "pdf"}, captured, setool::join(logs, "stderr")));
    // The second run writes to the same capture file, which must start afresh: appended output
    // would still begin with the PNG signature.
    EXPECT_EQ(setool::readFile(captured).compare(0, 5, "%PDF-"), 0);
    EXPECT_FALSE(setool::exists(setool::join(dir, "-")));
    // A bare "-" would be created in the working directory, not in the scratch folder, so both
    // places are checked.
    EXPECT_FALSE(setool::exists("-"));
    // What cannot be drawn.
    const std::vector<std::string> before = setool::listFolder(dir);
    expectOneErrorLine(tool({"plot", wav, "-o", setool::join(dir, "a.jpg")}), "a.jpg", "give it the extension .png, .svg or .pdf, or --format");
    expectOneErrorLine(tool({"plot", wav, "-o", setool::join(dir, "b.png"), "--format", "gif"}), "\"gif\"", "is not png, svg or pdf");
    // The sound lasts exactly 0.5 s, so a start equal to its length already leaves nothing to
    // draw.
    expectOneErrorLine(tool({"plot", wav, "-o", setool::join(dir, "b.png"), "--start", "0.5"}), "--start 0.5 s", "is past the end of");
    expectOneErrorLine(tool({"plot", wav, "-o", setool::join(dir, "b.png"), "--length", "0"}), "--length: \"0\"", "give a number of seconds above 0");
    // Covers all four refusals above at once.
    EXPECT_EQ(setool::listFolder(dir), before);
}

#if HAVE_panner2 && HAVE_audio_osc_a && HAVE_svar_filter_cascade
double renderSeconds(const std::string& patchText) {
    // Finds the first match in the text and needs this exact spacing. The 10 added below is the
    // length of the searched text, so the conversion starts at the number and stops at the first
    // character that does not belong to it: "seconds = 8.5" gives 8.5.
    const size_t at = patchText.find("seconds = ");
    return at == std::string::npos ? 0.0 : std::atof(patchText.c_str() + at + 10);
}

TEST(Demo, StereoPhraseOfTheRightLengthAndItsPicture) {
    const std::string dir = setool::scratch("demo");
    const std::string demo = std::string(SEHOST_SOURCE_DIR) + "/examples/demo.toml";
    // The expected length is read from the patch itself, so the demo can be made longer or shorter
    // without a change here.
    const double seconds = renderSeconds(setool::readFile(demo));
    // Also catches a patch without the setting, for which the helper returns 0.
    ASSERT_GT(seconds, 2.0);
    const std::string wav = setool::join(dir, "demo.wav"), png = setool::join(dir, "demo.png");
    const Result r = tool({"render", demo, "-o", wav, "--plot", png});
    ASSERT_EQ(r.code, 0) << r.err;
    const Wav w = readWav(wav);
    ASSERT_EQ(w.channels, 2);
    // Rounds to the nearest frame, since seconds x rate need not be a whole number.
    EXPECT_EQ(w.frames, std::lround(seconds * w.rate));
    // The channels are measured one by one, so a phrase that plays on one side only does not pass.
    for (int c = 0; c < 2; ++c) {
        double energy = 0.0;
        long finite = 0;
        for (long k = 0; k < w.frames; ++k) {
            const float v = w.at(k, c);
            // Adds 1 for each sample that is neither infinite nor NaN, so the total must equal the
            // frame count.
            finite += std::isfinite(v);
            energy += static_cast<double>(v) * v;
        }
        EXPECT_EQ(finite, w.frames) << "channel " << c;
        // The root mean square has to exceed 0.01, which is -40 dB below full scale.
        EXPECT_GT(std::sqrt(energy / w.frames), 0.01) << "channel " << c << " is (nearly) silent";
    }
    int width = 0, height = 0;
    ASSERT_TRUE(setool::pngSize(png, &width, &height));
    EXPECT_EQ(width, 1200);
    EXPECT_EQ(height, 800);
}

TEST(Demo, EveryExamplePatchRenders) {
    const std::string dir = setool::scratch("examples");
    // The list is kept by hand: a new example patch is tested only once its name is added here.
    for (const char* name : {"demo", "oscillator_modes", "filter_modes", "panner_laws"}) {
        SCOPED_TRACE(name);
        const std::string wav = setool::join(dir, std::string(name) + ".wav");
        const Result r = tool({"render", std::string(SEHOST_SOURCE_DIR) + "/examples/" + name + ".toml", "-o", wav, "--quiet"});
        ASSERT_EQ(r.code, 0) << r.err;
        const Wav w = readWav(wav);
        EXPECT_GT(w.frames, 0);
        float peak = 0.0f;
        // Runs over the interleaved samples, so the peak is the largest of all channels together.
        for (float v : w.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.01f);
        // An example must be audible and yet stay within full scale, so that it would not clip if
        // written as PCM.
        EXPECT_LE(peak, 1.0f);
    }
}
#endif

}  // namespace
