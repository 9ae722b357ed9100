// The sub-commands. Each defines its options on its CLI11 sub-command and returns what runs it
// once the command line is parsed; the runner returns the exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace sehost::tool {

struct CommandRun {
    std::function<int()> run;
    // Seconds the command may run when it runs a plug-in's code in a child (0: no limit); null
    // for commands that run here.
    std::function<double()> childTimeout;
};

CommandRun defineInfo(CLI::App& command);
CommandRun defineRender(CLI::App& command);
CommandRun definePlot(CLI::App& command);
CommandRun defineValidate(CLI::App& command);
CommandRun defineValidateChild(CLI::App& command);  // hidden: one plug-in, line protocol

// One error line on standard error: "sehost <command>: <message>".
void printError(const std::string& command, const std::string& message);

}  // namespace sehost::tool
