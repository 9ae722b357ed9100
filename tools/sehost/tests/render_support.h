// What the render, plot and file tests share beside support.h: WAV files read back, and a snapshot
// of a folder to show that a refused command changed nothing on disk.
#pragma once

#include <string>
#include <vector>

#include "tests/support.h"

namespace setool {

struct Wav {
    int channels = 0, rate = 0, subtype = 0, major = 0;
    long frames = 0;
    std::vector<float> samples;
    float at(long frame, int channel = 0) const { return samples[static_cast<size_t>(frame * channels + channel)]; }
};
// The samples too, unless only the header is wanted.
Wav readWav(const std::string& path, bool samples = true);

// Every entry under a folder with its type, size and content, to compare before and after.
std::string snapshot(const std::string& dir);

}  // namespace setool
