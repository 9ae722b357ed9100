// sehost info and validate, end to end through the executable.
#include <gtest/gtest.h>

#include "common/Json.h"
#include "Library.h"
#include "tests/support.h"

using setool::contains;
using setool::expectOneErrorLine;
using setool::Result;
using setool::tool;

namespace {

// Starts the sehost executable through tool() with a list of arguments and judges it by its exit
// status, its standard output and its standard error, as a user or a script would see them. The
// plug-ins are fixtures found by name: sane_module has to pass, the broken_ ones each hold a
// fault, and files that are no plug-ins are written into a scratch folder. Many expectations are
// fragments of the printed text, column spacing included, so a change of wording or layout in the
// tool has to be matched here.
TEST(Info, ShowsNameIdAboutAndPinTable) {
    const Result r = tool({"info", setool::plugin("sane_module")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* part : {"name       SE Gain Fixture", "id         SE_Gain_Fixture", "interface  2230", "| A gain, with one",
                             "0  In", "1  Gain", "2  Out", "3  Shape", "10.00 V", "Plain (0)", "Plain, Ramp", " out "})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
}

TEST(Info, PinIndicesAreTheHostsAndSkipUiOnlyPins) {
    // "Hidden" is IO_UI_COMMUNICATION only: the host holds no pin for it, so "Shown" is pin 3.
    const Result r = tool({"info", setool::plugin("test_module")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "Hidden"));
    EXPECT_TRUE(contains(r.out, "3  Shown")) << r.out;
    // A pin with both flags is still a host pin and stays in the table; being for the user
    // interface alone is what removes "Hidden".
    EXPECT_TRUE(contains(r.out, "IO_UI_COMMUNICATION|IO_UI_ALSO_AUDIO")) << r.out;
}

TEST(Info, JsonCarriesEveryFieldEscaped) {
    const Result r = tool({"info", "--json", setool::plugin("sane_module")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* part : {"\"name\": \"SE Gain Fixture\"", "\"about\": \"A gain, with one deliberate fault per build.\"",
                             "\"interfaceNumber\": 2230", "\"direction\": \"out\"", "\"type\": \"list\"", "\"list\": \"Plain,Ramp\"",
                             "\"text\": \"Ramp\"", "\"default\": \"10.00\"", "\"default\": null"})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
    // This fixture's text holds a line break, which JSON does not allow raw inside a string, so
    // the output must show a backslash and an n.
    const Result t = tool({"info", "--json", setool::plugin("test_module")});
    ASSERT_EQ(t.code, 0) << t.err;
    EXPECT_TRUE(contains(t.out, "\"about\": \"A module for testing the framework.\\nIt reports to a probe.\"")) << t.out;
}

// One file that cannot be loaded, with the reason both info and validate must give. name is just
// the label of the trace.
struct LoadErrorCase {
    const char* name;
    std::string content;  // empty: use the file named below as it is
    std::string file;
    const char* reason;
};

TEST(Info, UnloadablePluginFilesSayWhy) {
    const std::string dir = setool::scratch("info-errors");
    // The garbage file carries a native header so that it gets past the architecture test and
    // fails at the loading itself; its extension follows the platform as well.
    const bool nativeWindows = sehost::nativeBinaryKind() == sehost::BinaryKind::Pe32x86;
    // Ordered by how far each file gets: nothing there, not a file, no library header, a header
    // for another machine, a native header with no library behind it, and at last a real library
    // without makeModule.
    const std::vector<LoadErrorCase> cases = {
        {"missing", "", setool::join(dir, "nowhere.so"), "not found"},
        {"folder", "", dir, "is a folder, not a plug-in file"},
        {"text", "just some text, long enough to have a header's worth of bytes", setool::join(dir, "text.so"), "not a plug-in library"},
        {"foreign", setool::foreignLibraryHeader(), setool::join(dir, "foreign.so"), "wrong architecture"},
        {"garbage", setool::nativeLibraryHeader(), setool::join(dir, nativeWindows ? "garbage.dll" : "garbage.so"), "cannot be loaded: "},
        {"export", "", setool::plugin("missing_export"), "missing export makeModule"},
    };
    for (const LoadErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty content writes nothing: "missing" must stay absent, "folder" is a directory, and
        // "export" is a built fixture that must not be overwritten.
        if (!c.content.empty()) setool::writeFile(c.file, c.content);
        expectOneErrorLine(tool({"info", c.file}), c.file, c.reason);
        // validate reports the same reason for the file, and fails.
        const Result v = tool({"validate", c.file});
        // Where info prints one error line, validate counts the file as failed in its report, so
        // the reason is looked for on standard output and the status is 1.
        EXPECT_EQ(v.code, 1);
        EXPECT_TRUE(contains(v.out, c.reason)) << v.out;
    }
}

#if !defined(_WIN32)
TEST(Info, WindowsDllOnLinuxNamesWhatIsMissing) {
    const std::string dll = setool::join(setool::scratch("wine-missing"), "plugin.dll");
    // A Windows header is enough, as no call here gets as far as loading the DLL: either the
    // Windows host or Wine is absent, and info must name the path that was tried.
    setool::writeFile(dll, setool::windowsDllHeader());
    expectOneErrorLine(tool({"info", "--windows-host", "/nonexistent/sehost.exe", dll}), dll, "sehost.exe), not found at /nonexistent/sehost.exe");
    expectOneErrorLine(tool({"info", "--wine", "/nonexistent/wine", dll}), dll, "Wine, which was not found at /nonexistent/wine");
    const Result v = tool({"validate", "--windows-host", "/nonexistent/sehost.exe", dll});
    EXPECT_EQ(v.code, 1);
    EXPECT_TRUE(contains(v.out, "build the win32 preset")) << v.out;
}
#endif

TEST(Validate, CorrectModulePassesEveryCheck) {
    const Result r = tool({"validate", setool::plugin("sane_module")});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* check : {"exports", "pins", "lifecycle", "blocks", "rates", "splits", "controls", "extremes", "sleep", "realtime", "fpenv"}) {
        // A skipped check is as good as a passed one here, since a build may be unable to run some
        // of them; what this test rules out is a check that fails or is absent from the report.
        bool passed = false;
        for (const std::string& line : setool::lines(r.out))
            passed = passed || (contains(line, std::string("  pass  ") + check) || contains(line, std::string("  skip  ") + check));
        EXPECT_TRUE(passed) << check << "\n" << r.out;
    }
    EXPECT_TRUE(contains(r.out, "validate: 1 plug-in passed (level standard, seed 1)")) << r.out;
}

// One faulty fixture and how its report must look. only keeps the run to the checks that matter,
// failing must be among them, and passing names others from the same list.
struct BrokenCase {
    const char* plugin;
    const char* only;
    const char* failing;   // the check that must fail
    const char* evidence;  // what its report must say
    std::vector<const char*> passing;  // checks that must still pass
};

TEST(Validate, CatchesEachDeliberateFault) {
    const std::vector<BrokenCase> cases = {
        {"broken_outside", "blocks,pins", "blocks", "written outside the call's range", {"pins"}},
        {"broken_unwritten", "blocks", "blocks", "left unwritten", {}},
        {"broken_alloc", "pins,realtime", "realtime", "heap: allocated in a block call", {"pins"}},
        {"broken_sleep", "sleep", "sleep", "changed after the module asked to sleep", {}},
        {"broken_fpenv", "blocks,fpenv", "fpenv", "rounding toward zero", {}},
        {"broken_input", "blocks", "blocks", "input: input \"In\" changed by the module", {}},
        {"broken_split", "splits", "splits", "with the blocks split", {}},
        // The same fault in a module that then grows without bound in every run: the bounded
        // stretch before the growth is still compared.
        {"broken_split_unstable", "splits", "splits", "with the blocks split", {}},
        // And in a module that amplifies its rounding for a while: the calm stretch is compared
        // as strictly as ever.
        {"broken_split_amplifying", "splits", "splits", "with the blocks split", {}},
        // A crash or a hang fails the check it happens in; the other checks run in a new process.
        {"broken_crash", "pins,blocks,fpenv", "blocks", "during this check", {"pins", "fpenv"}},
        {"broken_hang", "pins,blocks,fpenv", "blocks", "no result within 3 s: the module hangs", {"pins", "fpenv"}},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.plugin);
        // The limit of 3 s is what the evidence for broken_hang quotes, so the two must change
        // together.
        const Result r = tool({"validate", "--timeout", "3", "--only", c.only, setool::plugin(c.plugin)});
        // A sanitizer build owns the heap functions and says it cannot watch them.
        if (contains(r.out, std::string("  skip  ") + c.failing)) continue;
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        // The fixture may crash or hang, but sehost itself has to end normally with a report.
        EXPECT_FALSE(r.crashed);
        bool failed = false;
        for (const std::string& line : setool::lines(r.out)) failed = failed || contains(line, std::string("  FAIL  ") + c.failing);
        EXPECT_TRUE(failed) << r.out;
        EXPECT_TRUE(contains(r.out, c.evidence)) << r.out;
        // Shows that the fault stays with its own check. For broken_crash, blocks dies, yet pins
        // and fpenv must both still pass in the same report.
        for (const char* ok : c.passing) {
            bool passed = false;
            for (const std::string& line : setool::lines(r.out)) passed = passed || contains(line, std::string("  pass  ") + ok);
            EXPECT_TRUE(passed) << ok << "\n" << r.out;
        }
        EXPECT_TRUE(contains(r.out, "reproduce with --seed 1")) << r.out;
    }
}

TEST(Validate, RoundingThatGrowsIsNoSplitFault) {
    // Where a fixture's calls start changes its rounding, and the fixture then amplifies it:
    // from there rounding decides what whole and split blocks hold, whatever the seed.
    const struct {
        const char* fixture;
        const char* summary;  // how the splits check says it judged the runs
    } cases[] = {
        // Unstable 40 samples before the end of the compared blocks: compared before it grows.
        {"unstable_module", "24 unbounded runs compared only before they leave the bounded range"},
        // Amplified a million-fold for 36 samples, then dying away, bounded all the while:
        // compared against a twin whose inputs are one rounding away.
        {"amplifying_module", "runs that amplify rounding within their twin's difference"},
    };
    // Two fixtures by three seeds make six runs, since the verdict must hold for more than one
    // seed.
    for (const auto& c : cases)
        for (const char* seed : {"1", "2", "3"}) {
            SCOPED_TRACE(std::string(c.fixture) + ", seed " + seed);
            const Result r = tool({"validate", "--only", "splits", "--seed", seed, setool::plugin(c.fixture)});
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            // Status 0 alone could also come from a check that never met the growth; the summary
            // proves that the runs were judged as unbounded or amplifying.
            EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        }
}

TEST(Validate, SameSeedSameFindings) {
    auto findings = [](const std::string& seed) {
        const Result r = tool({"validate", "--seed", seed, "--only", "splits,controls", setool::plugin("broken_split")});
        std::string kept;
        for (const std::string& line : setool::lines(r.out))
            if (!contains(line, " passed, ")) kept += line + "\n";  // the totals line carries the time
        return kept;
    };
    const std::string a = findings("7");
    // Makes sure there is a finding at all, as two reports without one would prove little by being
    // equal.
    EXPECT_TRUE(contains(a, "FAIL  splits")) << a;
    EXPECT_EQ(a, findings("7"));
    EXPECT_NE(a, findings("8"));
}

TEST(Validate, WritesJsonAndJunitAndKeepsExistingFiles) {
    const std::string dir = setool::scratch("validate-reports");
    const std::string json = setool::join(dir, "report.json"), xml = setool::join(dir, "report.xml");
    // Two checks on two plug-ins make the tests="4" asked of the XML below, and the blocks check
    // of broken_unwritten is its one failure, which also gives the whole run status 1.
    const Result r = tool({"validate", "--only", "pins,blocks", "--json", json, "--junit-xml", xml, setool::plugin("sane_module"),
                          setool::plugin("broken_unwritten")});
    EXPECT_EQ(r.code, 1) << r.err;
    const std::string j = setool::readFile(json), x = setool::readFile(xml);
    for (const char* part : {"\"tool\": \"sehost validate\"", "\"seed\": 1", "\"level\": \"standard\"", "\"passed\": false", "\"id\": \"blocks\"",
                             "\"status\": \"fail\"", "\"status\": \"pass\"", "left unwritten"})
        EXPECT_TRUE(contains(j, part)) << part << "\n" << j;
    for (const char* part : {"<testsuites name=\"sehost validate\" tests=\"4\" failures=\"1\"", "<testcase classname=\"broken_unwritten",
                             "name=\"blocks\"", "<failure message=\"failed: ", "unwritten ("})
        EXPECT_TRUE(contains(x, part)) << part << "\n" << x;
    // Existing reports stay unless --force.
    const Result again = tool({"validate", "--only", "pins", "--json", json, setool::plugin("sane_module")});
    expectOneErrorLine(again, json, "exists (use --force");
    // The refused run must leave the first report as it was, byte for byte, which is why j was
    // read before it.
    EXPECT_EQ(setool::readFile(json), j);
    EXPECT_EQ(tool({"validate", "--only", "pins", "--json", json, "--force", setool::plugin("sane_module")}).code, 0);
    EXPECT_TRUE(contains(setool::readFile(json), "\"passed\": true"));
    // JSON on standard output, the text report then on standard error.
    const Result out = tool({"validate", "--only", "pins", "--json", "-", setool::plugin("sane_module")});
    EXPECT_EQ(out.code, 0);
    // rfind with position 0 looks at the start alone: the JSON must open standard output, with no
    // report text ahead of it for a parser to trip over.
    EXPECT_EQ(out.out.rfind("{", 0), 0u) << out.out;
    EXPECT_TRUE(contains(out.err, "pass  pins"));
}

TEST(Validate, UsageErrorsAreOneLineAndExitTwo) {
    // x.so is never created here, and that is the point: status 2 with the reason listed shows
    // that the arguments are judged before a plug-in file is looked for.
    const struct {
        std::vector<std::string> args;
        const char* culprit;
        const char* reason;
    } cases[] = {
        {{"validate"}, "validate", "no plug-in given"},
        {{"validate", "--level", "gentle", "x.so"}, "\"gentle\"", "no level"},
        {{"validate", "--only", "blocks,bogus", "x.so"}, "\"bogus\"", "no check"},
        {{"validate", "--seed", "abc", "x.so"}, "--seed: \"abc\"", "is not a number; give a whole number from 0 to"},
        {{"validate", "--seed", "-3", "x.so"}, "--seed: \"-3\"", "is out of range"},
        {{"validate", "--frobnicate", "x.so"}, "--frobnicate", "unknown option"},
        {{"validate", "--timeout", "-1", "x.so"}, "--timeout: \"-1\"", "is out of range; give a number of seconds above 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.culprit);
        const Result r = tool(c.args);
        EXPECT_EQ(r.code, 2);
        expectOneErrorLine(r, c.culprit, c.reason);
    }
}

TEST(Cli, HelpForEveryCommandAndAVersion) {
    const Result top = tool({"--help"});
    EXPECT_EQ(top.code, 0);
    for (const char* command : {"info", "validate"}) EXPECT_TRUE(contains(top.out, command)) << top.out;
    std::vector<std::string> commands{"info", "validate"};
#if !defined(_WIN32)
    // render and plot are tested when this build's top-level help lists them, so a build without
    // them passes too.
    if (contains(top.out, "render")) commands.insert(commands.end(), {"render", "plot"});
#endif
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const Result r = tool({command, "--help"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Usage: sehost " + command)) << r.out;
        // Help that was asked for belongs on standard output and leaves standard error empty;
        // running with no command at all, further down, prints it on standard error instead.
        EXPECT_TRUE(r.err.empty()) << r.err;
        // Asking for help of a command never runs it.
        EXPECT_EQ(tool({command, "-h", "nothing-here.so"}).code, 0);
    }
    const Result version = tool({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind("sehost ", 0), 0u) << version.out;
    EXPECT_TRUE(contains(version.out, "plug-in interface 2230")) << version.out;
    // Without a command: the help on standard error, and a failing status.
    const Result none = tool({});
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(contains(none.err, "Usage: sehost")) << none.err;
    expectOneErrorLine(tool({"frobnicate"}), "\"frobnicate\"", "unknown command");
}

TEST(Validate, ListsSkipsAndQuiet) {
    const Result list = tool({"validate", "--list"});
    ASSERT_EQ(list.code, 0) << list.err;
    const std::vector<std::string> lines = setool::lines(list.out);
    // One line per check and no heading, so the number must grow with the list below when a check
    // is added.
    ASSERT_EQ(lines.size(), 11u) << list.out;
    for (const char* check : {"exports", "pins", "lifecycle", "blocks", "rates", "splits", "controls", "extremes", "sleep", "realtime", "fpenv"}) {
        bool listed = false;
        // The name must open the line and be followed by a space, and the length above 20 asks for
        // some description after it.
        for (const std::string& l : lines) listed = listed || (l.rfind(std::string(check) + " ", 0) == 0 && l.size() > 20);
        EXPECT_TRUE(listed) << check << "\n" << list.out;
    }
    // --skip takes checks out, once or comma-separated; --only and --skip together.
    const Result skip = tool({"validate", "--skip", "rates,splits", "--skip", "controls", "--only", "pins,rates,controls,sleep", setool::plugin("sane_module")});
    // Of pins, rates, controls and sleep, --skip takes rates and controls away, which leaves pins
    // and sleep; splits was not chosen in the first place, and neither was blocks.
    EXPECT_EQ(skip.code, 0) << skip.out << skip.err;
    for (const char* ran : {"pins", "sleep"}) EXPECT_TRUE(contains(skip.out, std::string("pass  ") + ran)) << skip.out;
    for (const char* skipped : {"rates", "splits", "controls", "blocks"}) EXPECT_FALSE(contains(skip.out, std::string("  ") + skipped + " ")) << skip.out;
    expectOneErrorLine(tool({"validate", "--skip", "nonsense", setool::plugin("sane_module")}), "--skip: no check \"nonsense\"", "sehost validate --list");
    expectOneErrorLine(tool({"validate", "--only", "pins", "--skip", "pins", setool::plugin("sane_module")}), "no check is left to run", "");
    // Quiet: nothing when all pass, only the failures (and their plug-in) otherwise.
    const Result quiet = tool({"validate", "-q", "--only", "pins,blocks", setool::plugin("sane_module")});
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.out, "");
    const Result failing = tool({"validate", "--quiet", "--only", "pins,blocks", setool::plugin("sane_module"), setool::plugin("broken_unwritten")});
    EXPECT_EQ(failing.code, 1);
    EXPECT_TRUE(contains(failing.out, "FAIL  blocks")) << failing.out;
    EXPECT_FALSE(contains(failing.out, "pass  ")) << failing.out;
    EXPECT_FALSE(contains(failing.out, "sane_module")) << failing.out;
    EXPECT_TRUE(contains(failing.out, "broken_unwritten")) << failing.out;
}

#if !defined(_WIN32)
// xmllint, a parser we did not write, reads the file without complaint.
void expectWellFormedXml(const std::string& file) {
    const std::string xmllint = setool::program("xmllint");
    // A missing xmllint fails the test and does not skip it. ASSERT leaves just this helper, so
    // the calling test goes on with its own checks.
    ASSERT_FALSE(xmllint.empty()) << "xmllint is missing (scripts/install-deps.sh test installs it)";
    const Result check = setool::run({xmllint, "--noout", file});
    EXPECT_EQ(check.code, 0) << check.err;
}
#endif

TEST(Validate, APluginThatCannotBeLoadedIsAFailureWithItsReason) {
    const std::string dir = setool::scratch("validate-unloadable");
    const std::string text = setool::join(dir, "text.so");
    setool::writeFile(text, "no library at all, only text long enough for a header of sixty-four bytes");
    const std::string json = setool::join(dir, "r.json"), xml = setool::join(dir, "r.xml");
    const Result r = tool({"validate", "--json", json, "--junit-xml", xml, text, setool::join(dir, "absent.so"), dir});
    EXPECT_EQ(r.code, 1);
    // A plug-in that cannot be loaded runs no check, so the load itself has to count as one
    // failure, "0 passed, 1 failed"; a total of zero failures would look like success.
    EXPECT_FALSE(contains(r.out, "0 passed, 0 failed")) << r.out;
    EXPECT_TRUE(contains(r.out, "FAIL  load      " + text + ": not a plug-in library")) << r.out;
    EXPECT_TRUE(contains(r.out, "absent.so: not found")) << r.out;
    EXPECT_TRUE(contains(r.out, dir + ": is a folder, not a plug-in file")) << r.out;
    EXPECT_TRUE(contains(r.out, "0 passed, 1 failed")) << r.out;
    EXPECT_TRUE(contains(r.out, "validate: 3 of 3 plug-ins failed")) << r.out;
    const std::string report = setool::readFile(xml);
    EXPECT_TRUE(contains(report, "name=\"load\"><failure message=\"")) << report;
#if !defined(_WIN32)
    // The reports are what parsers we did not write read.
    expectWellFormedXml(xml);
#endif
    const sehost::tool::Json parsed = sehost::tool::Json::parse(setool::readFile(json));
    EXPECT_EQ(parsed["passed"], false);
    // ASSERT, because the lines after it index the first entry.
    ASSERT_EQ(parsed["plugins"].size(), 3u);
    EXPECT_EQ(parsed["plugins"][0]["passed"], false);
    EXPECT_NE(parsed["plugins"][0]["error"].get<std::string>().find("not a plug-in library"), std::string::npos);
}

TEST(Validate, ReportsAreValidForAnyPluginText) {
    // Texts a plug-in may hold: markup, quotes, control characters and bytes of no encoding.
    const std::string dir = setool::scratch("validate-texts");
    const std::string json = setool::join(dir, "r.json"), xml = setool::join(dir, "r.xml");
    // XML 1.0 does not allow 0x01 even as a character reference, and 0xE9 before a dot is not
    // valid UTF-8, so escaping the markup is not enough for a readable report.
    const std::string odd = setool::join(dir, std::string("odd <&> \"'\x01\xE9.so"));
    // Not being a library gets the file reported as a load failure, which carries the odd name
    // into both reports.
    setool::writeFile(odd, "not a library, and a name that needs escaping in every report format");
    const Result r = tool({"validate", "--json", json, "--junit-xml", xml, odd});
    EXPECT_EQ(r.code, 1);
    const sehost::tool::Json parsed = sehost::tool::Json::parse(setool::readFile(json));
    // Just the part before the quotes is compared, because how the control character and the stray
    // byte are shown is left open.
    EXPECT_NE(parsed["plugins"][0]["file"].get<std::string>().find("odd <&>"), std::string::npos);
#if !defined(_WIN32)
    expectWellFormedXml(xml);
#endif
}

}  // namespace

