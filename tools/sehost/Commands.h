// The sub-commands. Each takes the arguments after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool {

int infoCommand(const std::vector<std::string>& args);
int validateCommand(const std::vector<std::string>& args);
int validateChild(const std::vector<std::string>& args);  // hidden: one plug-in, line protocol
int renderCommand(const std::vector<std::string>& args);
int plotCommand(const std::vector<std::string>& args);

// One error line on standard error: "sehost <command>: <message>".
void printError(const std::string& command, const std::string& message);

}  // namespace sehost::tool
