// `sehost validate PLUGIN...`: every plug-in's checks run in a child process of their own, under
// a time limit, so that a crash or a hang is reported as the failure of the check it happened in
// and the remaining checks still run in a fresh child.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include "Commands.h"
#include "common/Cli.h"
#include "common/OutputFile.h"
#include "common/Process.h"
#include "common/Wine.h"
#include "Text.h"
#include "validate/Battery.h"
#include "validate/Hooks.h"
#include "validate/Protocol.h"
#include "validate/Report.h"

namespace sehost::tool {

namespace {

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

const NumberRule kSeed{"", 0.0, 9007199254740991.0, true};
const NumberRule kCheckTimeout{"seconds", 0.0, 86400.0, false, true};

CLI::Validator levelCheck() {
    return CLI::Validator(
        [](std::string& name) -> std::string {
            Level level;
            return levelByName(name, &level) ? std::string() : "no level " + quoted(name) + " (quick, standard or strict)";
        },
        "", "level");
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

// How the checks of a plug-in are run: this executable, or the Windows build under Wine.
struct Checker {
    std::vector<std::string> prefix;  // the program and what comes before its arguments
    Environment environment;
    std::string plugin;               // the plug-in as the checker names it
    double startup = 0.0;             // the time limit until the first check begins
};

bool findChecker(const std::string& path, const ValidateOptions& options, Checker* checker, PluginReport* report) {
    checker->plugin = path;
    checker->startup = options.timeout;
    if (!needsWine(path)) {
        report->runner = "native";
        checker->prefix = {selfExecutable()};
        return true;
    }
    WineRunner wine;
    std::string error;
    if (!findWineRunner(path, options.windowsHost, options.wine, &wine, &error)) {
        report->error = error;
        return false;
    }
    report->runner = "wine";
    checker->prefix = {wine.wine, wine.windowsHost};
    checker->environment = wine.environment;
    checker->plugin = windowsPath(path);
    checker->startup = std::max(options.timeout, 180.0);  // a first start of Wine sets up its prefix
    return true;
}

// What one checking process did before it ended.
struct ChildRun {
    bool done = false;         // it said every check had run
    bool saidAnything = false;
    std::string current;       // the check it had begun and not finished
    unsigned long crash = 0;   // the exception code it said it crashed with (Windows), 0 if none
    ExitStatus status;
    std::string lastWords;     // the end of its standard error
};

void removeCheck(std::vector<std::string>* checks, const std::string& id) {
    auto it = std::find(checks->begin(), checks->end(), id);
    if (it != checks->end()) checks->erase(it);
}

CheckReport resultOf(const std::vector<std::string>& f) {
    CheckReport c;
    c.id = f[1];
    c.title = titleOf(c.id);
    c.severity = f[2] == "pass" ? Severity::Pass : f[2] == "warn" ? Severity::Warn : f[2] == "skip" ? Severity::Skip : Severity::Fail;
    c.seconds = std::atof(f[3].c_str());
    c.summary = f[4];
    return c;
}

// Runs the remaining checks in one child, reading its protocol lines into the report.
bool runChild(const Checker& checker, const ValidateOptions& options, std::vector<std::string>* remaining, PluginReport* report,
              ChildRun* run) {
    std::vector<std::string> argv = checker.prefix;
    for (const std::string& a : {std::string("__validate-one"), std::string("--level"), options.level, std::string("--seed"),
                                 std::to_string(options.seed), std::string("--only"), join(*remaining, ","), std::string("--"), checker.plugin})
        argv.push_back(a);
    ChildProcess child;
    std::string error;
    if (!child.start(argv, checker.environment, &error)) {
        report->error = error;
        return false;
    }
    double limit = checker.startup;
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
        run->saidAnything = true;
        if (f[0] == "plugin" && f.size() >= 2) report->kind = f[1];
        else if (f[0] == "info" && f.size() >= 3) {
            report->name = f[1];
            report->id = f[2];
        } else if (f[0] == "loaderror" && f.size() >= 2) report->error = f[1];
        else if (f[0] == "begin" && f.size() >= 2) {
            run->current = f[1];
            limit = options.timeout;
        } else if (f[0] == "result" && f.size() >= 5) {
            report->checks.push_back(resultOf(f));
            removeCheck(remaining, f[1]);
            run->current.clear();
        } else if (f[0] == "detail" && f.size() >= 3 && !report->checks.empty() && report->checks.back().id == f[1]) {
            report->checks.back().details.push_back(f[2]);
        } else if (f[0] == "crash" && f.size() >= 2) {
            run->crash = std::strtoul(f[1].c_str(), nullptr, 16);
        } else if (f[0] == "done") {
            run->done = true;
        }
    }
    run->status = child.wait();
    run->lastWords = lastLines(child.errorOutput(), 3);
    return true;
}

// How the child ended, in words. Under Wine the exit status keeps only the low byte of an
// exception code: the child's own word for it counts.
std::string howItEnded(const ChildRun& run) {
    if (run.crash != 0 && !run.status.timedOut) return exceptionText(static_cast<unsigned>(run.crash));
    return run.status.describe();
}

// Runs the checks of one plug-in in children until every check has a result: a crash or a hang
// fails the check it happened in, and a new child goes on with the rest.
PluginReport validateOne(const std::string& path, const std::vector<std::string>& checks, const ValidateOptions& options) {
    PluginReport report;
    report.file = path;
    const double started = monotonicSeconds();
    const BinaryKind kind = binaryKind(path);
    report.kind = binaryKindName(kind);
    if (kind == BinaryKind::Missing || kind == BinaryKind::Folder) {
        report.error = path + (kind == BinaryKind::Folder ? ": is a folder, not a plug-in file" : ": not found");
        return report;
    }
    Checker checker;
    if (!findChecker(path, options, &checker, &report)) return report;
    std::vector<std::string> remaining = checks;
    while (!remaining.empty()) {
        ChildRun run;
        if (!runChild(checker, options, &remaining, &report, &run)) return report;
        if (run.done && report.error.empty()) break;
        if (!report.error.empty()) return report;
        const std::string how = howItEnded(run);
        if (run.current.empty()) {
            // Died before or between checks: nothing to blame it on.
            report.error = "the checking process " + how + (run.saidAnything ? " between checks" : " before the first check") +
                           (run.lastWords.empty() ? std::string() : ": " + run.lastWords);
            return report;
        }
        CheckReport c;
        c.id = run.current;
        c.title = titleOf(run.current);
        c.severity = Severity::Fail;
        c.summary = run.status.timedOut ? format("no result within %.0f s: the module hangs (killed)", options.timeout)
                                        : "the module " + how + " during this check";
        if (!run.lastWords.empty()) c.details.push_back("its last words: " + run.lastWords);
        c.details.push_back(format("the remaining checks ran in a new process; reproduce with --seed %llu --only %s", options.seed,
                                   run.current.c_str()));
        report.checks.push_back(c);
        removeCheck(&remaining, run.current);
    }
    // Report in battery order whatever order crashes produced.
    std::vector<CheckReport> ordered;
    for (const std::string& id : checks)
        for (const CheckReport& c : report.checks)
            if (c.id == id) ordered.push_back(c);
    report.checks = ordered;
    report.seconds = monotonicSeconds() - started;
    return report;
}

std::string allChecks() {
    std::vector<std::string> all;
    for (const CheckInfo& c : battery()) all.push_back(c.id);
    return join(all, ", ");
}

// The checks named in a comma-separated text (several texts for a repeated option).
bool namedChecks(const std::vector<std::string>& texts, const char* option, std::vector<std::string>* ids, std::string* error) {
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

void emit(const std::vector<std::string>& fields) {
    const std::string l = protocol::line(fields);
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

// A crash in the module: the parent is told its exception code, which under Wine the exit status
// cuts to its low byte; and a line on standard error, its last words. The protocol's own lines
// are flushed as they are written, so nothing of ours is half-way through standard output here.
void reportException(unsigned long code, const void* address) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "crash\t%08lX\n", code);
    if (n > 0) std::fwrite(line, 1, static_cast<size_t>(n), stdout);
    std::fflush(stdout);
    std::fprintf(stderr, "exception 0x%08lX at %p\n", code, address);
    std::fflush(stderr);
}

struct ChildOptions {
    std::string plugin;
    std::string level = "standard";
    unsigned long long seed = 1;
    std::string only;
};

int runValidateChild(const ChildOptions& o) {
    endCrashesQuietly(reportException);
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::string error;
    std::vector<std::string> checks;
    Level level;
    if (!levelByName(o.level, &level) || !chooseChecks(o.only, {}, &checks, &error)) {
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
        const double t0 = monotonicSeconds();
        const CheckResult r = check->run(ctx);
        emit({"result", id, severityName(r.severity), format("%.3f", monotonicSeconds() - t0), r.summary});
        for (const std::string& d : r.details) emit({"detail", id, d});
    }
    emit({"done"});
    return 0;
}

int runValidate(const ValidateOptions& o) {
    std::string error;
    if (o.list) {
        size_t width = 0;
        for (const CheckInfo& c : battery()) width = std::max(width, std::strlen(c.id));
        for (const CheckInfo& c : battery()) {
            std::string id = c.id;
            id.resize(width + 2, ' ');
            std::printf("%s%s\n", id.c_str(), c.what);
        }
        return 0;
    }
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
    const bool reportsOnStdout = o.json == "-" || o.junitXml == "-";
    FILE* text = reportsOnStdout ? stderr : stdout;
    for (const std::string& path : o.plugins) {
        report.plugins.push_back(validateOne(path, checks, o));
        const std::string t = textReport(report.plugins.back(), o.verbose, o.quiet);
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
    return report.passed() ? 0 : 1;
}

}  // namespace

CommandRun defineValidate(CLI::App& command) {
    auto o = std::make_shared<ValidateOptions>();
    command.footer("Runs the conformance battery on each plug-in, each in a process of its own.");
    command.add_option("plugins", o->plugins, "plug-in files to check")->type_name("PLUGIN...");
    command.add_option("--level", o->level, "quick, standard (default) or strict (more runs; warnings fail)")->check(levelCheck());
    command.add_option("--seed", o->seed, "random seed (default 1); the same seed repeats the same battery")->transform(numberCheck(kSeed));
    command.add_option("--only", o->only, "comma-separated checks to run (default all)")->type_name("CHECKS");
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
    auto o = std::make_shared<ChildOptions>();
    command.add_option("plugin", o->plugin)->required();
    command.add_option("--level", o->level);
    command.add_option("--seed", o->seed);
    command.add_option("--only", o->only);
    return CommandRun{[o] { return runValidateChild(*o); }, nullptr};
}

}  // namespace sehost::tool
