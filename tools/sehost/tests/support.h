// Running the sehost executable from the tests, and the files they need.
#pragma once

#include <string>
#include <vector>

namespace setool {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
    bool crashed = false;
};

// sehost (beside the test executable) with these arguments, in the given working folder.
Result tool(const std::vector<std::string>& args);
// A plug-in of this build beside the test.
std::string plugin(const std::string& name);
// A fresh empty folder for one test, under the build's bin folder.
std::string scratch(const std::string& name);
std::string join(const std::string& dir, const std::string& file);
bool exists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
// Files in a folder (to see that nothing partial was left behind).
std::vector<std::string> listFolder(const std::string& dir);
// A file with the header of a library this build cannot load (the other word size).
std::string foreignLibraryHeader();
// A file with the header of a 32-bit Windows DLL and nothing else.
std::string windowsDllHeader();
#if !defined(_WIN32)
// sehost with its standard output into a file (or "/dev/null"), standard error kept; in a process
// group of its own, as a terminal's job. start returns the process id; finish waits for it.
int startTool(const std::vector<std::string>& args, const std::string& stdoutPath, const std::string& stderrPath);
struct Ending {
    bool exited = false;
    int code = -1;
    int signal = 0;
};
Ending finishTool(int pid);
#endif
// Width and height from a PNG's header; false when it is no PNG.
bool pngSize(const std::string& path, int* width, int* height);
// The lines of a text.
std::vector<std::string> lines(const std::string& text);

}  // namespace setool
