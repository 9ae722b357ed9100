// sehost: load a plug-in, see what it is, hear it, look at it, and check that it keeps the
// host's rules.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "Commands.h"
#include "common/Cli.h"
#include "common/Supervise.h"
#include "common/Text.h"

#ifndef SEHOST_VERSION
#define SEHOST_VERSION "unknown"
#endif
#ifndef SEHOST_TARGET
#define SEHOST_TARGET "unknown target"
#endif

namespace sehost::tool {

void printError(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "sehost %s: %s\n", command.c_str(), message.c_str());
}

}  // namespace sehost::tool

#if SEHOST_SANITIZE
// Fontconfig (behind Cairo's text) keeps its caches until exit; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

#if defined(_WIN32)
// A crash in a plug-in ends the command with one line, not a dialog or a debugger.
std::string g_crashCommand;
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "sehost %s: the plug-in crashed (exception 0x%08lX at %p)\n", g_crashCommand.c_str(),
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    // TerminateProcess does not flush stdio buffers, so the message has to be pushed out first.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace sehost::tool;
    std::vector<std::string> args(argv + 1, argv + argc);
    bool child = false;
    // With "__child 9 info x.so" the descriptor 9 goes to becomeChild and the arguments left are
    // "info x.so", so everything below parses the same command line in parent and child. This
    // comes before parsing so that the child can report from the start.
    if (args.size() >= 2 && args[0] == "__child") {
        supervise::becomeChild(std::atoi(args[1].c_str()));
        args.erase(args.begin(), args.begin() + 2);
        child = true;
    }

    CLI::App app{"Loads a plug-in, shows what it is, plays it, draws it, and checks that it keeps the host's rules.", "sehost"};
    app.set_version_flag("--version", std::string("sehost ") + SEHOST_VERSION + " (" + SEHOST_TARGET + " build, plug-in interface 2230)");
    app.set_help_flag("-h,--help", "this help; sehost COMMAND --help shows a command's options");
    app.require_subcommand(0, 1);
    struct Command {
        const char* name;
        CLI::App* app;
        CommandRun run;
    };
    std::vector<Command> commands;
    // Each define function runs here, whichever command is chosen: it registers its options on the
    // subcommand and returns the functions to call later. An empty group name hides the subcommand
    // from the help.
    auto add = [&](const char* name, const char* about, CommandRun (*define)(CLI::App&), bool hidden = false) {
        CLI::App* sub = app.add_subcommand(name, about);
        sub->set_help_flag("-h,--help", "this help");
        if (hidden) sub->group("");
        commands.push_back(Command{name, sub, define(*sub)});
    };
    add("info", "name, id, about text and pins of a plug-in", defineInfo);
#if SEHOST_FULL
    add("render", "play a plug-in or a patch of plug-ins into an audio file", defineRender);
    add("plot", "draw an audio file: waveform, spectrum, spectrogram", definePlot);
#endif
    add("validate", "check plug-ins against the host's rules", defineValidate);
    add("__validate-one", "", defineValidateChild, true);

    // A command name that is not one: say so rather than CLI11's "not expected".
    if (!args.empty() && !startsWith(args[0], "-")) {
        bool known = false;
        for (const Command& c : commands) known = known || args[0] == c.name;
        if (!known) {
#if !SEHOST_FULL
            if (args[0] == "render" || args[0] == "plot") {
                std::fprintf(stderr, "sehost: %s is not part of this build (it needs libsndfile, toml++, Cairo and FFTW; use the linux-x64 build)\n",
                             args[0].c_str());
                return 2;
            }
#endif
            std::fprintf(stderr, "sehost: unknown command \"%s\" (commands: info, %svalidate; see sehost --help)\n", args[0].c_str(),
                         SEHOST_FULL ? "render, plot, " : "");
            return 2;
        }
    }
    // Stays empty when the first argument is an option; parse errors are then reported for the
    // tool as a whole.
    const std::string commandName = args.empty() || startsWith(args[0], "-") ? std::string() : args[0];
    try {
        // CLI11 takes a vector of arguments last first, as it consumes them from the back. The
        // args vector itself stays in order, since runInChild needs it below.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        // The help and version exceptions derive from ParseError, so their handlers must stand
        // before that one; otherwise a request for help would be reported as a usage error and end
        // with 2.
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::printf("%s\n", e.what());
        return 0;
    } catch (const CLI::ParseError& e) {
        if (commandName.empty()) std::fprintf(stderr, "sehost: %s (see sehost --help)\n", usageError(e).c_str());
        else printError(commandName, usageError(e) + " (see sehost " + commandName + " --help)");
        return 2;
    }
    for (const Command& c : commands) {
        if (!c.app->parsed()) continue;
        // A command with a childTimeout is run again in a child, with its time limit taken from
        // that function after parsing. The child flag stops the child from starting a child of its
        // own.
        if (c.run.childTimeout && !child) {
            const int code = supervise::runInChild(c.name, args, c.run.childTimeout());
            // A negative code means that no child could be used, as on Windows; the command then
            // runs in this process, with the crash filter installed first.
            if (code >= 0) return code;
#if defined(_WIN32)
            g_crashCommand = c.name;
            SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
            SetUnhandledExceptionFilter(reportCrash);
#endif
        }
        return c.run.run();
    }
    // Reached when no subcommand was given: the help goes to stderr and the exit code is that of a
    // usage error.
    std::fputs(app.help().c_str(), stderr);
    return 2;
}
