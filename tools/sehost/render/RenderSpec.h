// What to render, from the command line or a patch file: modules with their settings, wires,
// timed changes, ramps and the outputs that become the channels. Every item remembers where it
// was written, so that an error names the place.
#pragma once

#include <string>
#include <vector>

namespace sehost::tool {

struct Value {
    enum Kind { Text, Integer, Number };
    Kind kind = Text;
    std::string text;  // as written (numbers too)
    double number = 0.0;
};

struct Setting {
    std::string pin;
    Value value;
    std::string where;
};

struct ModuleSpec {
    std::string label;
    std::string plugin;       // path, or a bare plug-in name looked up beside sehost
    std::string baseDir;      // relative plug-in paths start here
    std::vector<Setting> settings;
    std::string where;
};

struct WireSpec {
    std::string from, output, to, input;
    std::string where;
};

struct ChangeSpec {
    double at = 0.0;  // seconds
    std::string module;
    Setting setting;
};

struct RampSpec {
    std::string module, pin;
    double from = 0.0, to = 0.0;    // volts
    double start = 0.0, end = 0.0;  // seconds
    std::string where;
};

// A stream input fed from a sound file: one channel of it, its samples as they are.
struct InputSpec {
    std::string module, pin;  // pin empty: the module's first stream input
    std::string file;
    int channel = 1;          // 1 for the first
    std::string where;
};

struct OutputSpec {
    std::string module, pin;
    std::string where;
};

struct RenderSettings {
    double seconds = 2.0;
    double rate = 44100.0;
    int block = 256;
    std::string format = "float";  // float, pcm16, pcm24
    // Set when written (on the command line or in the patch); otherwise an input file decides.
    bool secondsGiven = false;
    bool rateGiven = false;
    std::string where;
};

struct RenderSpec {
    std::string source;  // the patch file, or the plug-in for a single-module render
    RenderSettings settings;
    std::vector<ModuleSpec> modules;
    std::vector<WireSpec> wires;
    std::vector<ChangeSpec> changes;
    std::vector<RampSpec> ramps;
    std::vector<InputSpec> inputs;
    std::vector<OutputSpec> outputs;
};

// Reads a patch file. *error is one line naming the file and line.
bool loadPatchFile(const std::string& path, RenderSpec* plan, std::string* error);

}  // namespace sehost::tool
