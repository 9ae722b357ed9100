// `sehost plot IN.wav -o OUT.png`.
#include <cfloat>
#include <cstdio>
#include <memory>

#include "Plotter.h"
#include "../Commands.h"
#include "../common/Cli.h"
#include "../common/Text.h"

namespace sehost::tool {

namespace {

// The option fields are bound by reference while the command is defined, filled during parsing and
// read when the command runs. A shared pointer held by the run function keeps them alive in
// between.
struct PlotCli {
    std::string input, output;
    PlotOptions options;
    bool force = false;
};

// The same limits of 200 and 10000 are tested again in plotFile, so a change here needs one there.
const NumberRule kPixels{"pixels", 200.0, 10000.0, true};
const NumberRule kCycles{"cycles", 1.0, 1000.0, true};
// The lower limit of 0 matters: drawWaveform takes a negative start to mean that none was given.
// The file's length is not known yet, so plotFile rejects a start past the end.
const NumberRule kStart{"seconds", 0.0, DBL_MAX};
const NumberRule kLength{"seconds", 0.0, DBL_MAX, false, true};

}  // namespace

CommandRun definePlot(CLI::App& command) {
    auto o = std::make_shared<PlotCli>();
    command.footer("Draws an audio file: the waveform of a time window (the first cycles by default), the spectrum, "
                        "and a spectrogram of the whole file. The format follows the extension: PNG, SVG or PDF.");
    command.add_option("input", o->input, "the audio file")->required();
    command.add_option("-o,--output", o->output, "the picture to write (.png, .svg or .pdf); \"-\": standard output")->required();
    command.add_option("--format", o->options.format, "png, svg or pdf, whatever the name says (default: from the extension; PNG for -)");
    command.add_option("--width", o->options.width, "picture width in pixels (default 1200)")->transform(numberCheck(kPixels));
    command.add_option("--height", o->options.height, "picture height in pixels (default 800)")->transform(numberCheck(kPixels));
    command.add_option("--cycles", o->options.cycles, "periods of the waveform to show (default 4)")->transform(numberCheck(kCycles));
    command.add_option("--start", o->options.start, "the waveform from this time, in seconds (default: where the sound starts)")
        ->transform(numberCheck(kStart));
    command.add_option("--length", o->options.length, "the waveform for this long, in seconds (default: the cycles, or 20 ms)")
        ->transform(numberCheck(kLength));
    command.add_flag("--force", o->force, "overwrite an existing picture");
    // The lambda's copy of the pointer owns the parsed values. The nullptr after it is the
    // childTimeout that main looks at: without one, the command runs directly in the calling
    // process.
    return CommandRun{[o] {
                          std::string error;
                          if (!plotFile(o->input, o->output, o->options, o->force, &error)) {
                              printError("plot", error);
                              return 1;
                          }
                          return 0;
                      },
                      nullptr};
}

}  // namespace sehost::tool
