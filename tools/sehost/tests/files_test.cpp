// No file is ever lost: hostile command lines, damaged and crashing plug-ins and signals, each
// with its one-line error and the check that nothing on disk changed.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "render_support.h"

using setool::contains;
using setool::Result;
using setool::tool;

namespace fs = std::filesystem;

namespace {

// A folder with a patch, a copy of the gain fixture, a sound and a FIFO in it.
struct Scene {
    // Paths only: the constructor fills them in and puts the files on disk. The cases read them
    // through a const Scene, so each case sees the same names.
    std::string dir, patch, plugin, sound, fifo, folder;
    // Builds the folder once for a whole run of cases. The order matters where one file needs
    // another: the plug-in must be there before the render that makes the sound, and the patch
    // before the links to it.
    explicit Scene(const std::string& name) {
        dir = setool::scratch(name);
        patch = setool::join(dir, "p.toml");
        plugin = setool::join(dir, "gain.so");
        sound = setool::join(dir, "in.wav");
        fifo = setool::join(dir, "fifo");
        folder = setool::join(dir, "folder");
        // The cases aim --force at this path, so it has to be a private copy; otherwise a failing
        // case could overwrite the fixture that other tests load.
        fs::copy_file(setool::plugin("sane_module"), plugin);
        // The patch names the copy by its full path, so "is the plug-in of module" can be checked
        // against a file inside the watched folder.
        setool::writeFile(patch, "[render]\nseconds = 0.1\nrate = 8000\n[modules.a]\nplugin = \"" + plugin + "\"\nset = { In = 1 }\n");
        // The tool makes its own input: 0.1 s at 8000 Hz, so 800 frames in one channel. Later
        // cases lean on both facts: asking for 44100 Hz must clash with 8000 Hz, and ":2" must
        // name a channel that is not there.
        const Result r = tool({"render", plugin, "-o", sound, "--rate", "8000", "--seconds", "0.1", "--set", "In=1", "-q"});
        EXPECT_EQ(r.code, 0) << r.err;
        mkfifo(fifo.c_str(), 0644);
        fs::create_directory(folder);
        // A hard link shares the patch's inode but has a path of its own, and resolving paths does
        // not lead from one to the other. Only a comparison of file identity catches it.
        fs::create_hard_link(patch, setool::join(dir, "hard.toml"));
        // The symbolic link is the opposite case: its target has to be followed before the output
        // is recognized as the patch.
        fs::create_symlink(patch, setool::join(dir, "soft.toml"));
    }
    std::string at(const std::string& name) const { return setool::join(dir, name); }
};

// One refused command. The arguments and the culprit are functions of the Scene because the paths
// in them are known only after the scratch folder is made.
struct Hostile {
    const char* name;
    std::function<std::vector<std::string>(const Scene&)> args;
    // Text the error line must contain to show what is at fault: a path, an option or the value as
    // the user typed it.
    std::function<std::string(const Scene&)> culprit;
    const char* reason;
    // The expected exit code differs by kind: in this table a bad number for --block, --seconds or
    // --rate gives 2, as do the refused validate commands, while clashes between render's files
    // and faults in --set or --at give 1.
    int code;
};

// Gives the culprit lambdas that ignore the Scene a std::string to return, like those that build
// one from a path.
std::string text(const char* s) { return s; }

// Runs each command against one shared Scene. That works only because a refused command leaves
// nothing behind: a case that did change the folder would also fail the snapshot check of the
// cases after it.
TEST(Files, HostileCommandsAreRefusedAndChangeNothing) {
    const Scene s("hostile");
    // The numbers sit just past different limits: 2147483648 is one more than a signed 32-bit
    // integer holds, 1e300 fits a double but not a float, and 1e400 fits neither. 0x1F40 is 8000,
    // the rate of the scene itself, so the case fails for its hexadecimal spelling and not for its
    // size.
    const std::vector<Hostile> cases = {
        // An output that is one of the inputs, even with --force.
        {"patch as output", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.patch, "--force"}; },
         [](const Scene& s) { return "-o " + s.patch; }, "is the patch; an output never replaces an input", 1},
        {"hard link to the patch", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("hard.toml"), "--force"}; },
         [](const Scene& s) { return s.at("hard.toml"); }, "is the patch", 1},
        {"symbolic link to the patch", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("soft.toml"), "--force"}; },
         [](const Scene& s) { return s.at("soft.toml"); }, "is the patch", 1},
        {"patch by another spelling", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.dir + "/folder/../p.toml", "--force"}; },
         [](const Scene&) { return text("folder/../p.toml"); }, "is the patch", 1},
        {"plug-in as output", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.plugin, "--force"}; },
         [](const Scene& s) { return s.plugin; }, "is the plug-in of module \"a\"", 1},
        {"plug-in of a single render", [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "-o", s.plugin, "--force"}; },
         [](const Scene& s) { return s.plugin; }, "is the plug-in of module", 1},
        {"sound input as output",
         [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "--input", "In=" + s.sound, "-o", s.sound, "--force"}; },
         [](const Scene& s) { return s.sound; }, "is a sound file the render reads", 1},
        {"the two outputs in one file",
         [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--plot", s.at("x.wav"), "--force"}; },
         [](const Scene&) { return text("--plot"); }, "is also -o; give each output its own file", 1},
        {"plot onto its sound", [](const Scene& s) { return std::vector<std::string>{"plot", s.sound, "-o", s.sound, "--force", "--format", "png"}; },
         [](const Scene& s) { return s.sound; }, "is the sound being drawn", 1},
        {"both reports in one file",
         [](const Scene& s) { return std::vector<std::string>{"validate", "--only", "pins", "--json", s.at("r"), "--junit-xml", s.at("r"), s.plugin}; },
         [](const Scene&) { return text("--junit-xml"); }, "is also --json", 2},
        {"both reports on standard output",
         [](const Scene& s) { return std::vector<std::string>{"validate", "--only", "pins", "--json", "-", "--junit-xml", "-", s.plugin}; },
         [](const Scene&) { return text("--junit-xml -"); }, "is also --json", 2},
        {"report onto the plug-in",
         [](const Scene& s) { return std::vector<std::string>{"validate", "--only", "pins", "--json", s.plugin, "--force", s.plugin}; },
         [](const Scene& s) { return s.plugin; }, "is a plug-in being validated", 2},
        // What is at the path is not a regular file.
        {"a pipe for a WAV", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.fifo}; },
         [](const Scene& s) { return s.fifo; }, "a pipe cannot go back to rewrite the header", 1},
        {"a pipe for a WAV, forced", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.fifo, "--force"}; },
         [](const Scene& s) { return s.fifo; }, "a pipe cannot go back", 1},
        {"standard output a pipe", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", "-"}; },
         [](const Scene&) { return text("standard output"); }, "a pipe cannot go back", 1},
        {"a folder", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.folder, "--force"}; },
         [](const Scene& s) { return s.folder; }, "it is a folder", 1},
        {"an existing file", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.sound}; },
         [](const Scene& s) { return s.sound; }, "exists (use --force to overwrite it)", 1},
        {"plot from standard output", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", "-", "--plot", s.at("x.png")}; },
         [](const Scene&) { return text("--plot"); }, "give -o a file name", 2},
        // Numbers no conversion can hold, and values no float sample holds.
        {"block 1e30", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--block", "1e30"}; },
         [](const Scene&) { return text("--block: \"1e30\""); }, "is out of range; give a whole number of samples from 1 to 65536", 2},
        {"block 2^31", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--block", "2147483648"}; },
         [](const Scene&) { return text("--block: \"2147483648\""); }, "is out of range", 2},
        {"block 12.5", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--block", "12.5"}; },
         [](const Scene&) { return text("\"12.5\""); }, "is not a whole number", 2},
        {"seconds nan", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--seconds", "nan"}; },
         [](const Scene&) { return text("\"nan\""); }, "is not a number", 2},
        {"rate in hex", [](const Scene& s) { return std::vector<std::string>{"render", s.patch, "-o", s.at("x.wav"), "--rate", "0x1F40"}; },
         [](const Scene&) { return text("\"0x1F40\""); }, "is not a number", 2},
        {"volts past a float", [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "-o", s.at("x.wav"), "--set", "In=1e300"}; },
         [](const Scene&) { return text("\"1e300\""); }, "is out of range; give a number of volts", 1},
        {"a time far away", [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "-o", s.at("x.wav"), "--at", "1e400", "In=1"}; },
         [](const Scene&) { return text("\"1e400\""); }, "is not a number", 1},
        {"set what a sound feeds",
         [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "--input", "In=" + s.sound, "--set", "In=1", "-o", s.at("x.wav")}; },
         [](const Scene&) { return text("--set \"In=1\""); }, "takes " , 1},
        {"ramp what a sound feeds",
         [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "--input", s.sound, "--ramp", "0", "1", "In=0:1", "-o", s.at("x.wav")}; },
         [](const Scene&) { return text("--ramp"); }, "it cannot also ramp", 1},
        {"a sound at another rate",
         [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "--input", s.sound, "--rate", "44100", "-o", s.at("x.wav")}; },
         [](const Scene&) { return text("is at 8000 Hz, the render at 44100 Hz"); }, "leave out the rate to follow the file, or resample it", 1},
        {"a channel the sound lacks",
         [](const Scene& s) { return std::vector<std::string>{"render", s.plugin, "--input", s.sound + ":2", "-o", s.at("x.wav")}; },
         [](const Scene&) { return text("in.wav has 1 channel"); }, "there is no channel 2", 1},
    };
    // Taken after the Scene is complete and never renewed, so the comparisons in the loop all go
    // back to the untouched folder.
    const std::string before = setool::snapshot(s.dir);
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = tool(c.args(s));
        EXPECT_EQ(r.code, c.code) << r.err;
        // The culprit and the reason are checked apart, so the wording between them can change
        // without breaking the table.
        setool::expectOneErrorLine(r, c.culprit(s), c.reason);
        // Checked after each command and not once at the end, so the trace names the case that
        // changed the folder.
        EXPECT_EQ(setool::snapshot(s.dir), before);
    }
    // Two cases pointed -o at the pipe, one of them with --force. This asks the file system
    // directly whether it is still a pipe and was not replaced by a regular file of the same name.
    struct stat st;
    ASSERT_EQ(stat(s.fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Each patch has one mistake, and the error must give the line it stands on as well as the reason.
// For a key or table given twice, that is the line of the second one.
TEST(Files, PatchMistakesAreOneClearLine) {
    const std::string dir = setool::scratch("patch-mistakes");
    const std::string plugin = "plugin = \"sane_module\"\n";
    const struct {
        const char* name;
        std::string text;
        // Counted from 1, as editors do. Adding a line to a patch text above its mistake means
        // raising this number too.
        int line;
        const char* reason;
    } cases[] = {
        {"key twice", "[modules.a]\n" + plugin + "[modules.a.set]\n\"In\" = 1\n\"In\" = 2\n", 5, "key \"In\" is given twice in one table"},
        {"key twice inline", "[modules.a]\n" + plugin + "set = { \"Gain\" = 1, \"Gain\" = 2 }\n", 3, "key \"Gain\" is given twice"},
        {"table twice", "[modules.a]\n" + plugin + "[modules.a]\n" + plugin, 3, "table [modules.a] is given twice"},
        {"block nan", "[render]\nblock = nan\n[modules.a]\n" + plugin, 2, "block in [render] = nan is not a finite number"},
        {"block 1e30", "[render]\nblock = 1e30\n[modules.a]\n" + plugin, 2, "is out of range; give a whole number of samples"},
        {"block 2^31", "[render]\nblock = 2147483648\n[modules.a]\n" + plugin, 2, "is out of range"},
        {"rate inf", "[render]\nrate = inf\n[modules.a]\n" + plugin, 2, "rate in [render] = inf is not a finite number"},
        {"volts nan", "[modules.a]\n" + plugin + "set = { \"In\" = nan }\n", 3, "value nan for pin \"In\" is not a finite number"},
        {"volts inf", "[modules.a]\n" + plugin + "set = { \"In\" = -inf }\n", 3, "value -inf for pin \"In\" is not a finite number"},
        {"volts 1e300", "[modules.a]\n" + plugin + "set = { \"In\" = 1e300 }\n", 3, "value 1e+300 for pin \"In\" is out of range"},
        {"ramp to nan", "[modules.a]\n" + plugin + "[[ramps]]\nmodule = \"a\"\npin = \"In\"\nfrom = 0\nto = nan\nstart = 0\nend = 1\n", 7,
         "to in [[ramps]] = nan is not a finite number"},
        {"change at inf", "[modules.a]\n" + plugin + "[[changes]]\nat = inf\nmodule = \"a\"\nset = { In = 1 }\n", 4,
         "at in [[changes]] = inf is not a finite number"},
        {"input channel 0", "[modules.a]\n" + plugin + "[[inputs]]\nmodule = \"a\"\nfile = \"x.wav\"\nchannel = 0\n", 6, "channel in [[inputs]] = 0 is out of range"},
    };
    // The "input channel 0" patch names x.wav, which is not in the folder. Expecting the channel
    // error there also fixes which of the two problems the user hears about.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string patch = setool::join(dir, "patch.toml");
        setool::writeFile(patch, c.text);
        // The patch is rewritten for each case, so the snapshot has to be taken again after the
        // write. What it then guards is that the patch stays as it is and no out.wav appears.
        const std::string before = setool::snapshot(dir);
        const Result r = tool({"render", patch, "-o", setool::join(dir, "out.wav")});
        EXPECT_EQ(r.code, 1);
        setool::expectOneErrorLine(r, patch + ":" + std::to_string(c.line) + ":", c.reason);
        EXPECT_EQ(setool::snapshot(dir), before);
    }
}

// A copy of a plug-in of this build cut short or with bytes of its headers changed.
std::string damaged(const std::string& original, size_t keep, const std::vector<std::pair<size_t, unsigned char>>& changes) {
    // Works on bytes in memory; the original plug-in file is only read.
    std::string bytes = setool::readFile(original);
    // A length equal to or above the file's size means no cut, which is how the seeded cases ask
    // for changes alone.
    if (keep < bytes.size()) bytes.resize(keep);
    // Changes come after the cut, so an offset beyond the shortened end is skipped instead of
    // making the file longer. If two changes hit one offset, the later one wins.
    for (const auto& [at, value] : changes)
        if (at < bytes.size()) bytes[at] = static_cast<char>(value);
    return bytes;
}

// Feeds 30 damaged files, 6 cut short and 24 with changed bytes, to both info and render. Either
// the file still works and the exit code is 0, or the tool ends with code 1 and a message of its
// own; in neither case may the tool itself crash.
TEST(Files, DamagedPluginsNeverKillTheTool) {
    const std::string dir = setool::scratch("damaged");
    const std::string original = setool::plugin("panner2");
    const size_t size = setool::readFile(original).size();
    std::vector<std::pair<std::string, std::string>> files;
    // Cut short anywhere: the loader would map pages past the end of the file (SIGBUS).
    for (size_t keep : {size_t(64), size_t(200), size_t(4096), size / 3, size / 2, size - 1})
        files.emplace_back("cut at " + std::to_string(keep), damaged(original, keep, {}));
    // Random bytes over the headers and the tables behind them, from fixed seeds.
    for (unsigned seed = 1; seed <= 24; ++seed) {
        // Six changes for each seed. The same seed gives the same offsets and values for the same
        // plug-in size, so a failure can be repeated from the name in the trace.
        std::vector<std::pair<size_t, unsigned char>> changes;
        // The arithmetic is unsigned on purpose: it wraps modulo 2^32, which is well defined,
        // where a signed overflow would not be.
        unsigned state = seed * 2654435761u;
        for (int k = 0; k < 6; ++k) {
            state = state * 1664525u + 1013904223u;
            // Odd seeds stay within the first 4096 bytes, even seeds range over the whole file.
            // The shift drops the low bits of the state, which repeat after a short period in a
            // generator of this kind.
            const size_t at = (state >> 8) % (seed % 2 ? 4096 : size);
            state = state * 1664525u + 1013904223u;
            // The top 8 bits of the next state give a value from 0 to 255. It may happen to equal
            // the byte already there, which is one way a changed file can still load.
            changes.emplace_back(at, static_cast<unsigned char>(state >> 24));
        }
        files.emplace_back("seed " + std::to_string(seed), damaged(original, size, changes));
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // One path serves all the files, so each write replaces the last and the folder does not
        // fill up.
        const std::string path = setool::join(dir, "damaged.so");
        setool::writeFile(path, bytes);
        // Taken after the damaged file is written, so the check below also shows that neither
        // command altered the plug-in it was given.
        const std::string before = setool::snapshot(dir);
        // A file whose start-up code loops would hang the test: the time limit turns that into a failure too.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--timeout", "20", path},
                                                     std::vector<std::string>{"render", path, "-o", setool::join(dir, "out.wav"), "--seconds", "0.1", "--timeout", "20"}}) {
            const Result r = tool(args);
            // Required whatever the exit code, so it comes before the early continue.
            EXPECT_FALSE(r.crashed) << r.err;
            if (r.code == 0) continue;  // a change the file survives
            EXPECT_EQ(r.code, 1) << r.err;
            // This must be an ASSERT: the last line is taken with back() below, which is undefined
            // on an empty list.
            ASSERT_FALSE(r.err.empty());
#if !SEHOST_TEST_SANITIZE  // the sanitizers report a crash themselves, at length
            // Only the last line has to be the tool's own. A damaged plug-in may get far enough to
            // print something first, so a single line is not demanded here.
            const std::string last = setool::lines(r.err).back();
            EXPECT_TRUE(contains(last, "sehost " + args[0] + ": ")) << r.err;
#endif
        }
        // A file that survived its damage renders normally and leaves out.wav behind. It goes
        // before the comparison, and removing a file that is not there does no harm.
        std::remove(setool::join(dir, "out.wav").c_str());
        EXPECT_EQ(setool::snapshot(dir), before);
    }
    // The one the issue names: the first 4096 bytes of panner2.so.
    const std::string cut = setool::join(dir, "t.so");
    // With no changes and a cut at 4096 bytes, the outcome is known exactly, so here the wording
    // of the message can be checked as well.
    setool::writeFile(cut, damaged(original, 4096, {}));
    // The helper takes one culprit and one reason, so the command runs twice to check two parts of
    // the same line.
    setool::expectOneErrorLine(tool({"info", cut}), cut, "cannot be loaded: loadable segment");
    setool::expectOneErrorLine(tool({"info", cut}), cut, "past the end of the 4096-byte file (cut short or damaged)");
}

// A failure in the middle of rendering must leave an earlier output as it was, even though --force
// gave leave to replace it.
TEST(Files, APluginThatCrashesOrHangsLeavesNoFile) {
    const std::string dir = setool::scratch("crash");
    const std::string out = setool::join(dir, "out.wav");
    // Plain text and not a WAV, so no render could produce the same bytes and hide an overwrite
    // from the snapshot.
    setool::writeFile(out, "an earlier render");
    const std::string before = setool::snapshot(dir);
    // The gain fixture's faults: a null write at block size 2027, an endless loop at 4096.
    const Result crashed = tool({"render", setool::plugin("broken_crash"), "-o", out, "--block", "2027", "--force"});
    EXPECT_EQ(crashed.code, 1) << crashed.err;
    // The plug-in dies of a signal but the tool must not: it has to outlive the fault, report it
    // and exit with code 1.
    EXPECT_FALSE(crashed.crashed);
#if !SEHOST_TEST_SANITIZE  // the sanitizers report the fault themselves, at length
    setool::expectOneErrorLine(crashed, "sehost render: the plug-in crashed (signal 11, SIGSEGV", "while rendering; nothing was written");
#endif
    EXPECT_EQ(setool::snapshot(dir), before);
    // The block size sets off the endless loop, and the short limit keeps the test to a few
    // seconds. The message must repeat the limit as given, 1.5 s.
    const Result hung = tool({"render", setool::plugin("broken_hang"), "-o", out, "--block", "4096", "--force", "--timeout", "1.5"});
    setool::expectOneErrorLine(hung, "sehost render: no result within 1.5 s while rendering", "(killed); nothing was written");
    EXPECT_EQ(setool::snapshot(dir), before);
}

// The render's temporary file has a name that starts with a dot, so finding one shows that the
// output is open. The iterator leaves out "." and "..", so an empty folder gives false.
bool hasHiddenFile(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') return true;
    return false;
}

// Starts a render that cannot finish, waits until its temporary file shows up, sends the signal,
// and then expects both an ending by that same signal and an empty folder.
TEST(Files, SignalsRemoveTheTemporaryFile) {
    // The hang fixture loops inside its first block of 4096, with the output already open.
    const struct {
        int signal;
        bool group;  // to the whole job, as a terminal sends it
    } cases[] = {{SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}, {SIGPIPE, false}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.group ? " to the job" : " to sehost"));
        const std::string dir = setool::scratch("signals");
        // The logs go to a folder of their own, because the test ends by asking that the output
        // folder be completely empty.
        const std::string logs = setool::scratch("signals-logs");
        const int pid = setool::startTool({"render", setool::plugin("broken_hang"), "-o", setool::join(dir, "out.wav"), "--block", "4096"},
                                          setool::join(logs, "out"), setool::join(logs, "err"));
        // Has to stop the test here. With a pid of 0 or -1 the kill below would reach the test's
        // own process group or every process it may signal.
        ASSERT_GT(pid, 0);
        // Looks every 10 ms for up to 10 s. A signal sent before the file exists would prove
        // nothing about removing it.
        for (int i = 0; i < 1000 && !hasHiddenFile(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(hasHiddenFile(dir)) << "the render never opened its output";
        // A negative pid addresses the process group with that number, so the group cases need the
        // tool to lead a group of its own. The others signal the one process alone, and what it
        // started must still be cleaned up.
        kill(c.group ? -pid : pid, c.signal);
        const setool::Ending end = setool::finishTool(pid);
        // The tool must end by the signal itself and not with an ordinary exit code, so that a
        // shell or script waiting for it can tell it was interrupted.
        EXPECT_EQ(end.signal, c.signal) << "exit " << end.code << ": " << setool::readFile(setool::join(logs, "err"));
        // The child cleans up as it ends; give it a moment.
        for (int i = 0; i < 500 && !fs::is_empty(dir); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Empty means no temporary file and no out.wav either: an interrupted render leaves no
        // partial result under the final name.
        EXPECT_TRUE(fs::is_empty(dir)) << setool::snapshot(dir);
    }
}

// A device is not replaced by a new file as a regular output would be. The test checks after
// writing that the path still leads to a device or pipe.
TEST(Files, DevicesAreWrittenInPlaceAndNeverReplaced) {
    const std::string dir = setool::scratch("devices");
    // Runs without and with --force. A device needs no --force, unlike an existing regular file,
    // and giving it must not lead to a replacement.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--force"}}) {
        std::vector<std::string> args{"render", setool::plugin("sane_module"), "-o", "/dev/null", "--seconds", "0.1", "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = tool(args);
        EXPECT_EQ(r.code, 0) << r.err;
        struct stat st;
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
    }
    // A character device of our own, where we may make one (as root).
    const std::string device = setool::join(dir, "null");
    // On Linux, major 1 and minor 3 is the null device. Without the right to make devices mknod
    // fails and this part is passed over without a failure.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(tool({"render", setool::plugin("sane_module"), "-o", device, "--force", "--seconds", "0.1", "-q"}).code, 0);
        struct stat st;
        ASSERT_EQ(stat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // Pictures and reports stream, so a pipe takes them in place.
    const std::string fifo = setool::join(dir, "fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string wav = setool::join(dir, "in.wav");
    ASSERT_EQ(tool({"render", setool::plugin("sane_module"), "-o", wav, "--seconds", "0.1", "--set", "In=1", "-q"}).code, 0);
    std::string received;
    // Opening a pipe blocks until the other end is opened too, so the reading has to run beside
    // the tool. On one thread the test would wait for itself.
    std::thread reader([&] { received = setool::readFile(fifo); });
    const Result plot = tool({"plot", wav, "-o", fifo, "--format", "png"});
    // Comes before the first look at received, which the other thread writes; the join makes that
    // text complete and visible here.
    reader.join();
    EXPECT_EQ(plot.code, 0) << plot.err;
    // These eight bytes are the PNG signature. An empty or shorter text compares as different, so
    // a plot that wrote nothing fails here too.
    EXPECT_EQ(received.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// RF64 only pays off past 4 GiB of data, which takes a minute and 4.3 GB of disk: run with
// SEHOST_LARGE_TESTS=1.
TEST(Files, DataPastFourGibIsRf64) {
    // Only the presence of the variable counts: SEHOST_LARGE_TESTS=0 also runs the test.
    if (!std::getenv("SEHOST_LARGE_TESTS")) GTEST_SKIP() << "set SEHOST_LARGE_TESTS=1 to write a 4.3 GB file";
    const std::string dir = setool::scratch("rf64");
    const std::string out = setool::join(dir, "long.wav");
    // 8 channels of float at 192 kHz for 700 s: 4.30e9 bytes of samples.
    std::string patch = "[render]\nseconds = 700\nrate = 192000\nblock = 4096\n";
    // Eight modules give the eight channels. 8 x 4 bytes x 192000 x 700 is 4,300,800,000 bytes,
    // about 5.8 million past 2^32 (4,294,967,296). With 699 s it would be 4,294,656,000 and stay
    // below, so do not shorten the render or drop a module.
    for (int k = 0; k < 8; ++k) patch += "[modules.g" + std::to_string(k) + "]\nplugin = \"sane_module\"\nset = { In = " + std::to_string(k) + " }\n";
    setool::writeFile(setool::join(dir, "p.toml"), patch);
    const Result r = tool({"render", setool::join(dir, "p.toml"), "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "32-bit float RF64")) << r.out;
    const setool::Wav w = setool::readWav(out, false);
    // Removed before the checks on its contents, so a failing check does not leave 4.3 GB on the
    // disk.
    std::remove(out.c_str());
    EXPECT_EQ(w.major, 0x220000);  // SF_FORMAT_RF64
    EXPECT_EQ(w.frames, 700L * 192000L);
}

}  // namespace
