// `sehost validate PLUGIN...`: every plug-in's checks run in a child process of their own, under
// a time limit, so that a crash or a hang is reported as the failure of the check it happened in
// and the remaining checks still run in a fresh child.
#include <chrono>
#include <cstdio>
#include <cstdlib>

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
#include "../common/Args.h"
#include "../common/OutputFile.h"
#include "../common/Process.h"
#include "../common/Text.h"
#include "../common/Wine.h"

namespace sehost::tool {

namespace {

const std::vector<OptionSpec>& validateOptions() {
    static const std::vector<OptionSpec> specs = {
        {"--level", "", 1, false, "LEVEL  quick, standard (default) or strict (more runs; warnings fail)"},
        {"--seed", "", 1, false, "N  random seed (default 1); the same seed repeats the same battery"},
        {"--only", "", 1, false, "CHECKS  comma-separated checks to run (default all)"},
        {"--json", "", 1, false, "FILE  also write the report as JSON (\"-\": standard output)"},
        {"--junit-xml", "", 1, false, "FILE  also write the report as JUnit XML"},
        {"--force", "", 0, false, "overwrite existing report files"},
        {"--timeout", "", 1, false, "SECONDS  time limit per check (default 60)"},
        {"--windows-host", "", 1, false, "PATH  sehost.exe, for Windows DLLs on Linux"},
        {"--wine", "", 1, false, "PATH  the Wine emulator (default: wine on PATH)"},
        {"--verbose", "-v", 0, false, "every detail of every check"},
        {"--help", "-h", 0, false, "this help"},
    };
    return specs;
}

double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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
PluginReport validateOne(const std::string& path, const std::vector<std::string>& checks, const Args& args, const std::string& level,
                         unsigned long long seed, double timeout) {
    PluginReport report;
    report.file = path;
    const double started = seconds();
    const BinaryKind kind = binaryKind(path);
    report.kind = binaryKindName(kind);
    if (kind == BinaryKind::Missing) {
        report.error = path + ": not found";
        return report;
    }
    std::vector<std::string> prefix;
    Environment environment;
    std::string pluginArgument = path;
    double startup = timeout;
    if (needsWine(path)) {
        WineRunner wine;
        std::string error;
        if (!findWineRunner(path, args.value("--windows-host"), args.value("--wine"), &wine, &error)) {
            report.error = error;
            return report;
        }
        report.runner = "wine";
        prefix = {wine.wine, wine.windowsHost};
        environment = wine.environment;
        pluginArgument = windowsPath(path);
        startup = std::max(timeout, 180.0);  // a first start of Wine sets up its prefix
    } else {
        report.runner = "native";
        prefix = {selfExecutable()};
    }
    std::vector<std::string> remaining = checks;
    while (!remaining.empty()) {
        std::vector<std::string> argv = prefix;
        for (const std::string& a : {std::string("__validate-one"), std::string("--level"), level, std::string("--seed"),
                                     std::to_string(seed), std::string("--only"), join(remaining, ","), std::string("--"), pluginArgument})
            argv.push_back(a);
        ChildProcess child;
        std::string error;
        if (!child.start(argv, environment, &error)) {
            report.error = error;
            return report;
        }
        std::string current;
        bool done = false, sawAnything = false;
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
                c.severity = f[2] == "pass" ? Severity::Pass : f[2] == "warn" ? Severity::Warn : f[2] == "skip" ? Severity::Skip : Severity::Fail;
                c.seconds = std::atof(f[3].c_str());
                c.summary = f[4];
                report.checks.push_back(c);
                for (size_t k = 0; k < remaining.size(); ++k)
                    if (remaining[k] == c.id) {
                        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(k));
                        break;
                    }
                current.clear();
            } else if (f[0] == "detail" && f.size() >= 3 && !report.checks.empty() && report.checks.back().id == f[1]) {
                report.checks.back().details.push_back(f[2]);
            } else if (f[0] == "done") {
                done = true;
            }
        }
        const ExitStatus status = child.wait();
        if (done && report.error.empty()) break;
        if (!report.error.empty()) return report;
        const std::string stderrTail = lastLines(child.errorOutput(), 3);
        // Under Wine the exit status keeps only the low byte of an exception code; the child said it.
        std::string how = status.describe();
        const size_t exception = child.errorOutput().find("exception 0x");
        if (!status.timedOut && exception != std::string::npos) {
            ExitStatus crashed;
            crashed.exited = true;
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
        CheckReport c;
        c.id = current;
        c.title = titleOf(current);
        c.severity = Severity::Fail;
        c.summary = status.timedOut ? format("no result within %.0f s: the module hangs (killed)", timeout)
                                    : "the module " + how + " during this check";
        if (!stderrTail.empty()) c.details.push_back("its last words: " + stderrTail);
        c.details.push_back(format("the remaining checks ran in a new process; reproduce with --seed %llu --only %s", seed, current.c_str()));
        report.checks.push_back(c);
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

bool parseChecks(const Args& args, std::vector<std::string>* checks, std::string* error) {
    checks->clear();
    if (!args.has("--only")) {
        for (const CheckInfo& c : battery()) checks->push_back(c.id);
        return true;
    }
    for (const std::string& part : split(args.value("--only"), ',')) {
        const std::string id = trim(part);
        if (id.empty()) continue;
        if (!findCheck(id)) {
            std::vector<std::string> all;
            for (const CheckInfo& c : battery()) all.push_back(c.id);
            *error = "no check " + quoted(id) + " (checks: " + join(all, ", ") + ")";
            return false;
        }
        checks->push_back(id);
    }
    if (checks->empty()) {
        *error = "--only names no check";
        return false;
    }
    return true;
}

bool parseCommon(const Args& args, Level* level, unsigned long long* seed, std::string* error) {
    const std::string name = args.value("--level", "standard");
    if (!levelByName(name, level)) {
        *error = "no level " + quoted(name) + " (quick, standard or strict)";
        return false;
    }
    long long s = 1;
    if (args.has("--seed") && (!parseInt(args.value("--seed"), &s) || s < 0)) {
        *error = "seed " + quoted(args.value("--seed")) + " is not a non-negative whole number";
        return false;
    }
    *seed = static_cast<unsigned long long>(s);
    return true;
}

void emit(const std::vector<std::string>& fields) {
    const std::string l = protocol::line(fields);
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

#if defined(_WIN32)
// A crash in the module ends the child quietly with its exception code (no dialog, no debugger).
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "exception 0x%08lX at %p\n", info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int validateChild(const std::vector<std::string>& argv) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A crashing module should not leave core files behind.
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
#endif
    Args args;
    std::string error;
    std::vector<std::string> checks;
    Level level;
    unsigned long long seed = 1;
    if (!args.parse(argv, validateOptions(), &error) || !parseCommon(args, &level, &seed, &error) || !parseChecks(args, &checks, &error) ||
        args.positionals().size() != 1) {
        emit({"loaderror", error.empty() ? "expected one plug-in" : error});
        emit({"done"});
        return 2;
    }
    const std::string path = explicitPath(args.positionals()[0]);
    emit({"plugin", binaryKindName(binaryKind(path))});
    CheckContext ctx;
    ctx.path = path;
    ctx.level = level;
    ctx.seed = seed;
    ctx.library = Library::load(path, &error);
    if (!ctx.library) {
        emit({"loaderror", error});
        emit({"done"});
        return 0;
    }
    if (!hooks::attach(reinterpret_cast<const void*>(ctx.library->getModuleProperties), &error)) emit({"loaderror", error});
    ModuleInfo info;
    if (ctx.library->readInfo(&info, &error)) emit({"info", info.name, info.id});
    for (const std::string& id : checks) {
        const CheckInfo* check = findCheck(id);
        emit({"begin", id});
        const double t0 = seconds();
        const CheckResult r = check->run(ctx);
        emit({"result", id, severityName(r.severity), format("%.3f", seconds() - t0), r.summary});
        for (const std::string& d : r.details) emit({"detail", id, d});
    }
    emit({"done"});
    return 0;
}

int validateCommand(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, validateOptions(), &error)) {
        printError("validate", error + " (see sehost validate --help)");
        return 2;
    }
    if (args.has("--help")) {
        std::printf("usage: sehost validate [options] PLUGIN...\n\nRuns the conformance battery on each plug-in, each in a process of its own.\n\n%s",
                    Args::describe(validateOptions()).c_str());
        return 0;
    }
    Level level;
    unsigned long long seed = 1;
    std::vector<std::string> checks;
    if (!parseCommon(args, &level, &seed, &error) || !parseChecks(args, &checks, &error)) {
        printError("validate", error);
        return 2;
    }
    double timeout = 60.0;
    if (args.has("--timeout") && (!parseDouble(args.value("--timeout"), &timeout) || timeout <= 0)) {
        printError("validate", "timeout " + quoted(args.value("--timeout")) + " is not a positive number of seconds");
        return 2;
    }
    if (args.positionals().empty()) {
        printError("validate", "no plug-in given (usage: sehost validate [options] PLUGIN...)");
        return 2;
    }
    const bool force = args.has("--force");
    const bool jsonToStdout = args.value("--json") == "-";
    for (const char* option : {"--json", "--junit-xml"}) {
        if (!args.has(option) || args.value(option) == "-") continue;
        if (!OutputFile::checkTarget(args.value(option), force, &error)) {
            printError("validate", error);
            return 2;
        }
    }
    ValidationReport report;
    report.level = level.name;
    report.seed = seed;
    FILE* text = jsonToStdout ? stderr : stdout;
    for (const std::string& path : args.positionals()) {
        report.plugins.push_back(validateOne(path, checks, args, level.name, seed, timeout));
        const std::string t = textReport(report.plugins.back(), args.has("--verbose"));
        std::fputs(t.c_str(), text);
        std::fflush(text);
    }
    std::fputs(textSummary(report).c_str(), text);
    if (args.has("--json")) {
        const std::string json = jsonReport(report);
        if (jsonToStdout) std::fputs(json.c_str(), stdout);
        else if (!OutputFile::writeText(args.value("--json"), json, force, &error)) {
            printError("validate", error);
            return 2;
        }
    }
    if (args.has("--junit-xml") && !OutputFile::writeText(args.value("--junit-xml"), junitReport(report), force, &error)) {
        printError("validate", error);
        return 2;
    }
    return report.passed() ? 0 : 1;
}

}  // namespace sehost::tool
