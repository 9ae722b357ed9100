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

// A program with its standard output and error captured (argv[0] is its path).
Result run(const std::vector<std::string>& argv);
// sehost (beside the test executable) with these arguments.
Result tool(const std::vector<std::string>& args);
// A program that is not ours (sox, xmllint) on PATH; an empty path when it is not installed.
std::string program(const std::string& name);

bool contains(const std::string& text, const std::string& part);
// One error line, naming the culprit and the reason, a failing exit status and no crash.
void expectOneErrorLine(const Result& r, const std::string& culprit, const std::string& reason);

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
// A file with the header of a library of this build's kind and nothing else.
std::string nativeLibraryHeader();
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
