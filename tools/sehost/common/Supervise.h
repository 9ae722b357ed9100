// Commands that run a plug-in's code (info, render) run it in a child: the tool starts itself
// again with the same arguments, waits for it under an optional time limit, and turns a crash or
// a hang of the plug-in into one error line, as validate does for each check. The child tells the
// parent, on a pipe of their own, which temporary files it has made and what it is doing, so that
// the parent removes what a crashed or killed child left behind and says where it died.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool::supervise {

// In the child: called by main with the descriptor the parent passed ("__child FD ...").
void becomeChild(int reportDescriptor);
bool isChild();

// Child to parent (nothing happens when not a child). A temporary file exists from
// temporaryMade until temporaryDone (renamed into place or removed).
void temporaryMade(const std::string& path);
void temporaryDone(const std::string& path);
// What the child is doing now, for the parent's message: "loading x.so", "rendering".
void doing(const std::string& what);

// In the parent: runs `sehost __child FD <args>` and waits at most `seconds` (0: no limit). The
// child's own exit code is returned; a death by SIGINT, SIGTERM, SIGHUP or SIGPIPE is passed on
// by dying of the same signal; a crash or a time-out prints "sehost <command>: ..." and gives 1.
// Where a child cannot be used (Windows) the command runs in this process: returns -1 then.
int runInChild(const std::string& command, const std::vector<std::string>& args, double seconds);

}  // namespace sehost::tool::supervise
