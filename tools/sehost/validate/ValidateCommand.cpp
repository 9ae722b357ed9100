// `sehost validate PLUGIN...`: every plug-in's checks run in a child process of their own, under
// a time limit, so that a crash or a hang is reported as the failure of the check it happened in
// and the remaining checks still run in a fresh child.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/resource.h>
#endif

#include "Battery.h"
#include "Hooks.h"
#include "Protocol.h"
#include "Report.h"
#include "../Commands.h"
#include "../common/Cli.h"
#include "../common/OutputFile.h"
#include "../common/Process.h"
#include "../common/Text.h"
#include "../common/Wine.h"

namespace sehost::tool {

namespace {

// The command line of `sehost validate`, filled by the parser through the bindings in
// defineValidate and only read afterwards. An empty string means that the option was not given.
struct ValidateOptions {
    std::vector<std::string> plugins;
    std::string level = "standard";
    unsigned long long seed = 1;
    std::string only;
    std::vector<std::string> skip;
    bool list = false;
    bool quiet = false;
    bool verbose = false;
    std::string json, junitXml;
    bool force = false;
    double timeout = 60.0;
    std::string windowsHost, wine;
};

// The upper bound is 2^53 - 1: up to there a double holds every integer exactly, so a seed within
// it survives being handled as a double.
const NumberRule kSeed{"", 0.0, 9007199254740991.0, true};
const NumberRule kCheckTimeout{"seconds", 0.0, 86400.0, false, true};

// Follows the parser's convention that an empty string means valid and other text is the error
// message. The level found is dropped; the options keep the name, which is also what the child
// receives.
CLI::Validator levelCheck() {
    return CLI::Validator(
        [](std::string& name) -> std::string {
            Level level;
            return levelByName(name, &level) ? std::string() : "no level " + quoted(name) + " (quick, standard or strict)";
        },
        "", "level");
}

// Read from the steady clock, so setting the system time cannot distort a duration. Only the
// difference between two calls has a meaning.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Drops blank lines before counting, so trailing empty lines do not use up the quota. With count
// 3, the lines a, b, c, d give "b | c | d".
std::string lastLines(const std::string& text, int count) {
    std::vector<std::string> lines;
    for (const std::string& l : split(text, '\n'))
        if (!trim(l).empty()) lines.push_back(trim(l));
    if (lines.size() > static_cast<size_t>(count)) lines.erase(lines.begin(), lines.end() - count);
    return join(lines, " | ");
}

const char* titleOf(const std::string& id) {
    const CheckInfo* c = findCheck(id);
    return c ? c->title : "";
}

// Runs the checks of one plug-in in children until every check has a result.
PluginReport validateOne(const std::string& path, const std::vector<std::string>& checks, const ValidateOptions& options) {
    const std::string& level = options.level;
    const unsigned long long seed = options.seed;
    const double timeout = options.timeout;
    PluginReport report;
    report.file = path;
    const double started = seconds();
    // Missing files and folders are settled before any child starts, which leaves runner empty in
    // their report.
    const BinaryKind kind = binaryKind(path);
    report.kind = binaryKindName(kind);
    if (kind == BinaryKind::Missing || kind == BinaryKind::Folder) {
        report.error = path + (kind == BinaryKind::Folder ? ": is a folder, not a plug-in file" : ": not found");
        return report;
    }
    // The words that start the checker: this executable itself for a native file, or Wine followed
    // by the Windows host. The arguments added to them later are the same in both cases.
    std::vector<std::string> prefix;
    Environment environment;
    std::string pluginArgument = path;
    double startup = timeout;
    if (needsWine(path)) {
        WineRunner wine;
        std::string error;
        if (!findWineRunner(path, options.windowsHost, options.wine, &wine, &error)) {
            report.error = error;
            return report;
        }
        report.runner = "wine";
        prefix = {wine.wine, wine.windowsHost};
        environment = wine.environment;
        // The host under Wine is a Windows program, so it is given the path in Windows form, while
        // the report keeps the path as the user gave it.
        pluginArgument = windowsPath(path);
        startup = std::max(timeout, 180.0);  // a first start of Wine sets up its prefix
    } else {
        report.runner = "native";
        prefix = {selfExecutable()};
    }
    // The checks still without a result. A child gets exactly these through --only, and a new
    // child starts only while some are left. The loop must not run with an empty list, because an
    // empty --only selects every check.
    std::vector<std::string> remaining = checks;
    while (!remaining.empty()) {
        std::vector<std::string> argv = prefix;
        // The "--" ends the options, so a plug-in path that begins with a dash is still read as a
        // path.
        for (const std::string& a : {std::string("__validate-one"), std::string("--level"), level, std::string("--seed"),
                                     std::to_string(seed), std::string("--only"), join(remaining, ","), std::string("--"), pluginArgument})
            argv.push_back(a);
        ChildProcess child;
        std::string error;
        if (!child.start(argv, environment, &error)) {
            report.error = error;
            return report;
        }
        // The check that has begun but has no result yet. It decides whom to blame if the child
        // ends early; empty means that no check was running.
        std::string current;
        bool done = false, sawAnything = false;
        // The first reads allow for startup and loading; the first "begin" lowers the limit to the
        // one for a check. With a timeout of 60 under Wine, that is 180 seconds at first and 60
        // from then on.
        double limit = startup;
        for (;;) {
            std::string line;
            const ChildProcess::Read got = child.readLine(&line, limit);
            if (got == ChildProcess::Timeout) {
                child.kill();
                break;
            }
            if (got == ChildProcess::End) break;
            const std::vector<std::string> f = protocol::fields(line);
            if (f.empty()) continue;
            sawAnything = true;
            // A record with an unknown first field or too few fields falls through the whole chain
            // and is ignored. Additional fields at the end are ignored too.
            if (f[0] == "plugin" && f.size() >= 2) report.kind = f[1];
            else if (f[0] == "info" && f.size() >= 3) {
                report.name = f[1];
                report.id = f[2];
            } else if (f[0] == "loaderror" && f.size() >= 2) report.error = f[1];
            else if (f[0] == "begin" && f.size() >= 2) {
                current = f[1];
                limit = timeout;
            } else if (f[0] == "result" && f.size() >= 5) {
                CheckReport c;
                c.id = f[1];
                c.title = titleOf(c.id);
                // A severity word that is not recognised counts as a failure rather than as a
                // pass.
                c.severity = f[2] == "pass" ? Severity::Pass : f[2] == "warn" ? Severity::Warn : f[2] == "skip" ? Severity::Skip : Severity::Fail;
                c.seconds = std::atof(f[3].c_str());
                c.summary = f[4];
                report.checks.push_back(c);
                // Removed as soon as the result arrives, so a later crash does not make the next
                // child repeat this check.
                for (size_t k = 0; k < remaining.size(); ++k)
                    if (remaining[k] == c.id) {
                        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
                        break;
                    }
                current.clear();
            } else if (f[0] == "detail" && f.size() >= 3 && !report.checks.empty() && report.checks.back().id == f[1]) {
                // Details are accepted only for the latest result, so the child must send them
                // right after it and before the next check's result.
                report.checks.back().details.push_back(f[2]);
            } else if (f[0] == "done") {
                // Reading goes on until the stream ends. If the child then crashes or hangs while
                // exiting, its results still stand, because done is tested before the exit status
                // is looked at.
                done = true;
            }
        }
        // Needed after a normal end and after a kill alike: the exit status tells a hang from a
        // crash in the messages below.
        const ExitStatus status = child.wait();
        if (done && report.error.empty()) break;
        // A load error ends the work even when the child also said "done". Starting another child
        // would meet the same file again. Results already received stay in the report.
        if (!report.error.empty()) return report;
        const std::string stderrTail = lastLines(child.errorOutput(), 3);
        // Under Wine the exit status keeps only the low byte of an exception code; the child said it.
        std::string how = status.describe();
        // Looks for the text that reportCrash prints in the child. The two must keep the same
        // wording, or the code would be lost and the message would fall back to the plain exit
        // status.
        const size_t exception = child.errorOutput().find("exception 0x");
        if (!status.timedOut && exception != std::string::npos) {
            ExitStatus crashed;
            crashed.exited = true;
            // Skips the 10 characters of "exception " and parses from "0x", a prefix that strtoul
            // accepts in base 16. "exception 0xC0000005 at ..." thus gives 0xC0000005, described
            // below as an access violation.
            crashed.code = static_cast<int>(std::strtoul(child.errorOutput().c_str() + exception + 10, nullptr, 16));
#if defined(_WIN32)
            how = crashed.describe();
#else
            how = format("crashed (exception 0x%08X%s)", static_cast<unsigned>(crashed.code),
                         static_cast<unsigned>(crashed.code) == 0xC0000005u ? ", access violation" : "");
#endif
        }
        if (current.empty()) {
            // Died before or between checks: nothing to blame it on.
            report.error = "the checking process " + how + (sawAnything ? " between checks" : " before the first check") +
                           (stderrTail.empty() ? std::string() : ": " + stderrTail);
            return report;
        }
        // The child died inside a check and so could not send its result; a failing one is made up
        // here in its place.
        CheckReport c;
        c.id = current;
        c.title = titleOf(current);
        c.severity = Severity::Fail;
        c.summary = status.timedOut ? format("no result within %.0f s: the module hangs (killed)", timeout)
                                    : "the module " + how + " during this check";
        if (!stderrTail.empty()) c.details.push_back("its last words: " + stderrTail);
        c.details.push_back(format("the remaining checks ran in a new process; reproduce with --seed %llu --only %s", seed, current.c_str()));
        report.checks.push_back(c);
        // Dropping the check that failed is what lets the loop end: each restart has at least one
        // check fewer. Left in the list, it would crash or hang every new child in the same way.
        // If it was the last one, no further child starts.
        for (size_t k = 0; k < remaining.size(); ++k)
            if (remaining[k] == current) {
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
    }
    // Report in battery order whatever order crashes produced.
    std::vector<CheckReport> ordered;
    for (const std::string& id : checks)
        for (const CheckReport& c : report.checks)
            if (c.id == id) ordered.push_back(c);
    report.checks = ordered;
    report.seconds = seconds() - started;
    return report;
}

std::string allChecks() {
    std::vector<std::string> all;
    for (const CheckInfo& c : battery()) all.push_back(c.id);
    return join(all, ", ");
}

// The checks named in a comma-separated text (several texts for a repeated option).
bool namedChecks(const std::vector<std::string>& texts, const char* option, std::vector<std::string>* ids, std::string* error) {
    // Parts are trimmed and empty ones skipped, so "a, b,," names two checks. The first unknown
    // name stops the search with an error that lists the valid ones. Names given twice are added
    // twice, which does no harm because chooseChecks only looks them up.
    for (const std::string& text : texts)
        for (const std::string& part : split(text, ',')) {
            const std::string id = trim(part);
            if (id.empty()) continue;
            if (!findCheck(id)) {
                *error = std::string(option) + ": no check " + quoted(id) + " (checks: " + allChecks() + "; sehost validate --list says what each checks)";
                return false;
            }
            ids->push_back(id);
        }
    return true;
}

// Every check, or those of --only, less those of --skip, in battery order.
bool chooseChecks(const std::string& only, const std::vector<std::string>& skip, std::vector<std::string>* checks, std::string* error) {
    std::vector<std::string> wanted, skipped;
    if (!namedChecks({only}, "--only", &wanted, error) || !namedChecks(skip, "--skip", &skipped, error)) return false;
    checks->clear();
    for (const CheckInfo& c : battery()) {
        // Tests the text of --only, not the parsed list: a text of nothing but commas selects no
        // check and ends in the error below, instead of running everything.
        const bool inOnly = only.empty() || std::find(wanted.begin(), wanted.end(), c.id) != wanted.end();
        const bool inSkip = std::find(skipped.begin(), skipped.end(), c.id) != skipped.end();
        if (inOnly && !inSkip) checks->push_back(c.id);
    }
    if (checks->empty()) {
        *error = "no check is left to run (--only and --skip leave none)";
        return false;
    }
    return true;
}

// Sends one record to the parent. The flush matters because output to a pipe is buffered: without
// it a crash would lose the "begin" record that names the guilty check, and the parent's time
// limit would run against lines still held back here.
void emit(const std::vector<std::string>& fields) {
    const std::string l = protocol::line(fields);
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

#if defined(_WIN32)
// A crash in the module ends the child quietly with its exception code (no dialog, no debugger).
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    // validateOne searches the child's error output for this text, so the "exception 0x" part is
    // fixed. It is flushed before the process is terminated on the next lines, which would
    // otherwise discard anything still buffered.
    std::fprintf(stderr, "exception 0x%08lX at %p\n", info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// What validateOne passes to the child. There is no skip list, since the parent has already taken
// the skipped checks out of --only.
struct ChildOptions {
    std::string plugin;
    std::string level = "standard";
    unsigned long long seed = 1;
    std::string only;
};

int runValidateChild(const ChildOptions& o) {
#if defined(_WIN32)
    // Keeps Windows from opening error dialogs, which would wait for a click and make a crash look
    // like a hang.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    // Binary mode stops the C runtime from writing each line feed as carriage return and line feed
    // in the records.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A crashing module should not leave core files behind.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
    std::string error;
    std::vector<std::string> checks;
    Level level;
    if (!levelByName(o.level, &level) || !chooseChecks(o.only, {}, &checks, &error)) {
        // The error is empty only if the level was the problem, because chooseChecks then never
        // ran. Even these errors travel as records, so the parent can show their text as the
        // plug-in's error.
        emit({"loaderror", error.empty() ? "no level " + quoted(o.level) : error});
        emit({"done"});
        return 2;
    }
    const std::string path = explicitPath(o.plugin);
    emit({"plugin", binaryKindName(binaryKind(path))});
    CheckContext ctx;
    ctx.path = path;
    ctx.level = level;
    ctx.seed = o.seed;
    ctx.library = Library::load(path, &error);
    // The exit code is 0 because the failure has been fully told in the records; the parent reads
    // the text and starts no further child.
    if (!ctx.library) {
        emit({"loaderror", error});
        emit({"done"});
        return 0;
    }
    // A failure here does not stop the checks, but the parent keeps the text as the plug-in's
    // error, so the plug-in fails whatever the checks say.
    if (!hooks::attach(reinterpret_cast<const void*>(ctx.library->getModuleProperties), &error)) emit({"loaderror", error});
    ModuleInfo info;
    if (ctx.library->readInfo(&info, &error)) emit({"info", info.name, info.id});
    for (const std::string& id : checks) {
        const CheckInfo* check = findCheck(id);
        // Must be sent before the check runs: it tells the parent whom to blame and restricts the
        // wait to the limit for a single check.
        emit({"begin", id});
        const double t0 = seconds();
        const CheckResult r = check->run(ctx);
        // The result goes before its details, because the parent attaches details to the result it
        // received last.
        emit({"result", id, severityName(r.severity), format("%.3f", seconds() - t0), r.summary});
        for (const std::string& d : r.details) emit({"detail", id, d});
    }
    emit({"done"});
    return 0;
}

int runValidate(const ValidateOptions& o) {
    std::string error;
    if (o.list) {
        // Finds the longest id first, so that the descriptions line up two spaces after it.
        size_t width = 0;
        for (const CheckInfo& c : battery()) width = std::max(width, std::strlen(c.id));
        for (const CheckInfo& c : battery()) {
            std::string id = c.id;
            id.resize(width + 2, ' ');
            std::printf("%s%s\n", id.c_str(), c.what);
        }
        return 0;
    }
    // Everything that can be refused is tested before the first plug-in runs: check names, a
    // missing plug-in and the report targets. A long run is then not wasted on a mistake in the
    // command line. These cases return 2.
    std::vector<std::string> checks;
    if (!chooseChecks(o.only, o.skip, &checks, &error)) {
        printError("validate", error);
        return 2;
    }
    if (o.plugins.empty()) {
        printError("validate", "no plug-in given (usage: sehost validate [options] PLUGIN...)");
        return 2;
    }
    // Reports go to files of their own: never onto a plug-in, never both into one file.
    std::vector<std::pair<std::string, std::string>> outputs, inputs;
    if (!o.json.empty()) outputs.emplace_back(o.json, "--json");
    if (!o.junitXml.empty()) outputs.emplace_back(o.junitXml, "--junit-xml");
    for (const std::string& p : o.plugins) inputs.emplace_back(p, "a plug-in being validated");
    if (!checkOutputsApart(outputs, inputs, &error)) {
        printError("validate", error);
        return 2;
    }
    for (const auto& out : outputs)
        if (!OutputFile::checkTarget(out.first, o.force, Content::Text, &error)) {
            printError("validate", out.second + ": " + error);
            return 2;
        }
    ValidationReport report;
    report.level = o.level;
    report.seed = o.seed;
    // If a report takes standard output, the text moves to standard error so that the JSON or XML
    // can be piped on its own.
    const bool reportsOnStdout = o.json == "-" || o.junitXml == "-";
    FILE* text = reportsOnStdout ? stderr : stdout;
    for (const std::string& path : o.plugins) {
        report.plugins.push_back(validateOne(path, checks, o));
        const std::string t = textReport(report.plugins.back(), o.verbose, o.quiet);
        // Printed and flushed after each plug-in, so progress shows during a long run.
        std::fputs(t.c_str(), text);
        std::fflush(text);
    }
    if (!o.quiet || !report.passed()) std::fputs(textSummary(report).c_str(), text);
    if (!o.json.empty() && !OutputFile::writeText(o.json, jsonReport(report), o.force, &error)) {
        printError("validate", error);
        return 2;
    }
    if (!o.junitXml.empty() && !OutputFile::writeText(o.junitXml, junitReport(report), o.force, &error)) {
        printError("validate", error);
        return 2;
    }
    // 0 means that every plug-in passed and 1 that some failed. A report that cannot be written
    // has already returned 2, whatever the verdict.
    return report.passed() ? 0 : 1;
}

}  // namespace

CommandRun defineValidate(CLI::App& command) {
    // The parser stores references to these fields and fills them after this function has
    // returned. The shared pointer captured by the returned callback keeps them alive until the
    // command runs.
    auto o = std::make_shared<ValidateOptions>();
    command.footer("Runs the conformance battery on each plug-in, each in a process of its own.");
    command.add_option("plugins", o->plugins, "plug-in files to check")->type_name("PLUGIN...");
    command.add_option("--level", o->level, "quick, standard (default) or strict (more runs; warnings fail)")->check(levelCheck());
    command.add_option("--seed", o->seed, "random seed (default 1); the same seed repeats the same battery")->transform(numberCheck(kSeed));
    command.add_option("--only", o->only, "comma-separated checks to run (default all)")->type_name("CHECKS");
    // Takes one value per --skip. Without this the list option would go on to swallow the plug-in
    // paths that follow it.
    command.add_option("--skip", o->skip, "checks not to run, comma-separated (repeatable)")->allow_extra_args(false)->type_name("CHECKS");
    command.add_flag("--list", o->list, "list every check with what it checks, and stop");
    command.add_option("--json", o->json, "also write the report as JSON (\"-\": standard output)");
    command.add_option("--junit-xml", o->junitXml, "also write the report as JUnit XML (\"-\": standard output)");
    command.add_flag("--force", o->force, "overwrite existing report files");
    command.add_option("--timeout", o->timeout, "time limit per check in seconds (default 60)")->transform(numberCheck(kCheckTimeout));
    command.add_option("--windows-host", o->windowsHost, "sehost.exe, for Windows DLLs on Linux");
    command.add_option("--wine", o->wine, "the Wine emulator (default: wine on PATH)");
    command.add_flag("-q,--quiet", o->quiet, "print only the checks that fail (and their plug-in)");
    command.add_flag("-v,--verbose", o->verbose, "every detail of every check");
    return CommandRun{[o] { return runValidate(*o); }, nullptr};
}

CommandRun defineValidateChild(CLI::App& command) {
    // Kept alive by the callback, as in defineValidate. The level is not checked at parsing;
    // runValidateChild tests it and reports a bad one as a record.
    auto o = std::make_shared<ChildOptions>();
    command.add_option("plugin", o->plugin)->required();
    command.add_option("--level", o->level);
    command.add_option("--seed", o->seed);
    command.add_option("--only", o->only);
    return CommandRun{[o] { return runValidateChild(*o); }, nullptr};
}

}  // namespace sehost::tool
