// `sehost render PLUGIN|PATCH.toml -o OUT.wav`.
#include <cstdio>

#include "AudioFile.h"
#include "Render.h"
#include "RenderSpec.h"
#include "../Commands.h"
#include "../common/Args.h"
#include "../common/OutputFile.h"
#include "../common/PinValues.h"
#include "../common/Process.h"
#include "../common/Text.h"
#include "../plot/Plotter.h"

namespace sehost::tool {

namespace {

const std::vector<OptionSpec>& renderOptions() {
    static const std::vector<OptionSpec> specs = {
        {"--output", "-o", 1, false, "FILE  the WAV file to write"},
        {"--set", "", 1, true, "PIN=VALUE  an input's value: volts for streams, entry text or index for lists"},
        {"--at", "", 2, true, "SECONDS PIN=VALUE  change an input at a time"},
        {"--ramp", "", 3, true, "START END PIN=FROM:TO  sweep a stream input linearly (seconds, volts)"},
        {"--channel", "", 1, true, "PIN  an output to write, one channel each in order (default: every output)"},
        {"--seconds", "", 1, false, "S  duration (default 2; a patch's [render] otherwise)"},
        {"--rate", "", 1, false, "HZ  sample rate (default 44100)"},
        {"--block", "", 1, false, "N  block size (default 256)"},
        {"--format", "", 1, false, "F  float (default), pcm16 or pcm24"},
        {"--plot", "", 1, false, "FILE  also draw the result as a PNG"},
        {"--plugin-dir", "", 1, true, "DIR  where a patch's plug-in names are looked for first"},
        {"--force", "", 0, false, "overwrite existing output files"},
        {"--quiet", "-q", 0, false, "no progress bar and no summary"},
        {"--help", "-h", 0, false, "this help"},
    };
    return specs;
}

std::string optionText(const std::string& option, const std::vector<std::string>& values) {
    std::vector<std::string> q;
    for (const std::string& v : values) q.push_back(quoted(v));
    return option + " " + join(q, " ");
}

bool number(const Args& args, const char* option, double* out, std::string* error) {
    if (!args.has(option)) return true;
    if (!parseDouble(args.value(option), out)) {
        *error = std::string(option) + " " + quoted(args.value(option)) + " is not a number";
        return false;
    }
    return true;
}

// A single plug-in: its pins name the settings.
bool singleModuleSpec(const Args& args, const std::string& path, RenderSpec* plan, std::string* error) {
    auto library = Library::load(path, error);
    if (!library) return false;
    Instance probe(library);
    if (!probe.create(error)) return false;
    const std::vector<HostPin>& pins = probe.pins();
    ModuleSpec m;
    m.plugin = path;
    m.label = baseName(path);
    if (m.label.find('.') != std::string::npos) m.label = m.label.substr(0, m.label.rfind('.'));
    auto assignment = [&](const std::string& where, const std::string& text, Setting* s) {
        int pin;
        std::string value;
        if (!splitAssignment(pins, text, &pin, &value, error)) {
            *error = where + ": " + *error;
            return false;
        }
        s->pin = pins[static_cast<size_t>(pin)].description.name;
        s->value.kind = Value::Text;
        s->value.text = value;
        s->where = where;
        return true;
    };
    for (const auto& v : args.all("--set")) {
        Setting s;
        if (!assignment(optionText("--set", v), v[0], &s)) return false;
        m.settings.push_back(s);
    }
    plan->modules.push_back(m);
    for (const auto& v : args.all("--at")) {
        const std::string where = optionText("--at", v);
        ChangeSpec c;
        c.module = m.label;
        if (!parseDouble(v[0], &c.at)) {
            *error = where + ": " + quoted(v[0]) + " is not a number of seconds";
            return false;
        }
        if (!assignment(where, v[1], &c.setting)) return false;
        plan->changes.push_back(c);
    }
    for (const auto& v : args.all("--ramp")) {
        const std::string where = optionText("--ramp", v);
        RampSpec r;
        r.module = m.label;
        r.where = where;
        if (!parseDouble(v[0], &r.start) || !parseDouble(v[1], &r.end)) {
            *error = where + ": START and END must be numbers of seconds";
            return false;
        }
        Setting s;
        if (!assignment(where, v[2], &s)) return false;
        r.pin = s.pin;
        const size_t colon = s.value.text.find(':');
        if (colon == std::string::npos || !parseDouble(s.value.text.substr(0, colon), &r.from) ||
            !parseDouble(s.value.text.substr(colon + 1), &r.to)) {
            *error = where + ": expected FROM:TO in volts, got " + quoted(s.value.text);
            return false;
        }
        plan->ramps.push_back(r);
    }
    for (const auto& v : args.all("--channel")) {
        OutputSpec o;
        o.module = m.label;
        o.pin = v[0];
        o.where = optionText("--channel", v);
        plan->outputs.push_back(o);
    }
    plan->source = path;
    return true;
}

}  // namespace

int renderCommand(const std::vector<std::string>& argv) {
    Args args;
    std::string error;
    if (!args.parse(argv, renderOptions(), &error)) {
        printError("render", error + " (see sehost render --help)");
        return 2;
    }
    if (args.has("--help")) {
        std::printf(
            "usage: sehost render [options] PLUGIN|PATCH.toml -o OUT.wav\n\n"
            "Plays a plug-in, or a patch file of wired plug-ins, into an audio file.\n\n%s",
            Args::describe(renderOptions()).c_str());
        return 0;
    }
    if (args.positionals().size() != 1) {
        printError("render", "expected one plug-in or patch file (usage: sehost render [options] PLUGIN|PATCH.toml -o OUT.wav)");
        return 2;
    }
    if (!args.has("--output")) {
        printError("render", "no output file: give -o OUT.wav");
        return 2;
    }
    const std::string source = args.positionals()[0];
    RenderSpec plan;
    const bool isPatch = endsWith(lower(source), ".toml");
    if (isPatch) {
        for (const char* option : {"--set", "--at", "--ramp", "--channel"})
            if (args.has(option)) {
                printError("render", std::string(option) + " applies to a single plug-in; for a patch, write it in " + source);
                return 2;
            }
        if (!loadPatchFile(source, &plan, &error)) {
            printError("render", error);
            return 1;
        }
    }
    // Command-line settings override the patch's [render] table.
    RenderSettings& s = plan.settings;
    double block = s.block;
    if (!number(args, "--seconds", &s.seconds, &error) || !number(args, "--rate", &s.rate, &error) || !number(args, "--block", &block, &error)) {
        printError("render", error);
        return 2;
    }
    for (const char* option : {"--seconds", "--rate", "--block"})
        if (args.has(option)) s.where.clear();
    if (block != static_cast<double>(static_cast<int>(block))) {
        printError("render", "--block " + quoted(args.value("--block")) + " is not a whole number");
        return 2;
    }
    s.block = static_cast<int>(block);
    if (args.has("--format")) {
        s.format = args.value("--format");
        s.where.clear();
    }
    const bool force = args.has("--force");
    const std::string plot = args.value("--plot");
    if (!plot.empty() && !OutputFile::checkTarget(plot, force, &error)) {
        printError("render", error);
        return 1;
    }
    if (!OutputFile::checkTarget(args.value("--output"), force, &error)) {
        printError("render", error);
        return 1;
    }
    if (!isPatch && !singleModuleSpec(args, explicitPath(source), &plan, &error)) {
        printError("render", error);
        return 1;
    }
    RenderOptions options;
    options.output = args.value("--output");
    options.force = force;
    options.progress = !args.has("--quiet");
    for (const auto& v : args.all("--plugin-dir")) options.pluginDirs.push_back(v[0]);
    std::string summary;
    if (!render(plan, options, &summary, &error)) {
        printError("render", error);
        return 1;
    }
    if (!args.has("--quiet")) std::printf("%s\n", summary.c_str());
    if (!plot.empty()) {
        PlotOptions po;
        if (!plotFile(options.output, plot, po, force, &error)) {
            printError("render", error);
            return 1;
        }
        if (!args.has("--quiet")) std::printf("%s: waveform and spectrum of %s\n", plot.c_str(), options.output.c_str());
    }
    return 0;
}

}  // namespace sehost::tool
