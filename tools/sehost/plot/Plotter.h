// A picture of an audio file: the waveform of its first cycles and its spectrum on a
// logarithmic frequency axis in dB, drawn with Cairo, the spectrum computed with FFTW.
#pragma once

#include <string>

namespace sehost::tool {

struct PlotOptions {
    int width = 1200;
    int height = 800;
    int cycles = 4;  // periods of the waveform shown, when the signal has a pitch
};

bool plotFile(const std::string& input, const std::string& output, const PlotOptions& options, bool force, std::string* error);

}  // namespace sehost::tool
