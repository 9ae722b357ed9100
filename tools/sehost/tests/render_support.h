// What the render, plot and file tests share: WAV files read back, the one-line error check, and a
// snapshot of a folder to show that a refused command changed nothing on disk.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace setool {

struct Wav {
    int channels = 0, rate = 0, subtype = 0, major = 0;
    long frames = 0;
    std::vector<float> samples;
    float at(long frame, int channel = 0) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};
// The samples too, unless only the header is wanted.
Wav readWav(const std::string& path, bool samples = true);

bool contains(const std::string& text, const std::string& part);
// One error line, naming the culprit and the reason, a failing exit status and no crash.
void expectOneErrorLine(const Result& r, const std::string& culprit, const std::string& reason);

// Every entry under a folder with its type, size and content, to compare before and after.
std::string snapshot(const std::string& dir);

// A tool that is not ours, run with its standard output captured (sox, xmllint); -1 when it
// cannot be started. An empty path when the program is not installed.
std::string program(const std::string& name);
Result run(const std::vector<std::string>& argv);

}  // namespace setool
