// `sehost plot IN.wav -o OUT.png`.
#include <cstdio>

#include "Plotter.h"
#include "../Commands.h"
#include "../common/Args.h"
#include "../common/Text.h"

namespace sehost::tool {

namespace {
const std::vector<OptionSpec>& plotOptions() {
    static const std::vector<OptionSpec> specs = {
        {"--output", "-o", 1, false, "FILE  the PNG to write"},
        {"--width", "", 1, false, "PIXELS  picture width (default 1200)"},
        {"--height", "", 1, false, "PIXELS  picture height (default 800)"},
        {"--cycles", "", 1, false, "N  periods of the waveform to show (default 4)"},
        {"--force", "", 0, false, "overwrite an existing picture"},
        {"--help", "-h", 0, false, "this help"},
    };
    return specs;
}

bool whole(const Args& args, const char* option, int* out, std::string* error) {
    if (!args.has(option)) return true;
    long long v;
    if (!parseInt(args.value(option), &v) || v < 1 || v > 100000) {
        *error = std::string(option) + " " + quoted(args.value(option)) + " is not a whole number from 1 up";
        return false;
    }
    *out = static_cast<int>(v);
    return true;
}
}  // namespace

int plotCommand(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, plotOptions(), &error)) {
        printError("plot", error + " (see sehost plot --help)");
        return 2;
    }
    if (args.has("--help")) {
        std::printf("usage: sehost plot IN.wav -o OUT.png\n\nThe waveform of the first cycles and the spectrum of an audio file.\n\n%s",
                    Args::describe(plotOptions()).c_str());
        return 0;
    }
    if (args.positionals().size() != 1 || !args.has("--output")) {
        printError("plot", "expected one audio file and -o OUT.png (usage: sehost plot IN.wav -o OUT.png)");
        return 2;
    }
    PlotOptions options;
    if (!whole(args, "--width", &options.width, &error) || !whole(args, "--height", &options.height, &error) ||
        !whole(args, "--cycles", &options.cycles, &error)) {
        printError("plot", error);
        return 2;
    }
    if (!plotFile(args.positionals()[0], args.value("--output"), options, args.has("--force"), &error)) {
        printError("plot", error);
        return 1;
    }
    return 0;
}

}  // namespace sehost::tool
