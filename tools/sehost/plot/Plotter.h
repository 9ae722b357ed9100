// A picture of an audio file, drawn with Cairo (spectra computed with FFTW): the waveform of a
// time window (by default the first cycles), the averaged spectrum on a logarithmic frequency axis,
// and a spectrogram of the whole file (time across, log frequency up, dB as colour with a legend),
// so that a filter sweep or a phrase can be seen. PNG, SVG or PDF.
#pragma once

#include <string>

namespace sehost::tool {

struct PlotOptions {
    int width = 1200;
    int height = 800;
    int cycles = 4;          // periods of the waveform shown, when the signal has a pitch
    double start = -1.0;     // waveform window in seconds; < 0: where the sound starts
    double length = -1.0;    // < 0: the cycles above, or 20 ms
    std::string format;      // "png", "svg", "pdf"; empty: from the output's extension
};

// The picture format for an output name and an optional --format: "png", "svg" or "pdf", or an
// error when neither says.
bool plotFormat(const std::string& output, const std::string& format, std::string* chosen, std::string* error);

bool plotFile(const std::string& input, const std::string& output, const PlotOptions& options, bool force, std::string* error);

}  // namespace sehost::tool
