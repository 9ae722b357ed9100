// `sehost render PLUGIN|PATCH.toml -o OUT.wav`.
#include <cstdio>
#include <memory>

#include "AudioFile.h"
#include "Render.h"
#include "RenderSpec.h"
#include "../Commands.h"
#include "../common/Cli.h"
#include "../common/OutputFile.h"
#include "../common/PinValues.h"
#include "../common/Process.h"
#include "../common/Supervise.h"
#include "../common/Text.h"
#include "../plot/Plotter.h"

namespace sehost::tool {

namespace {

// Carries the options of `sehost render` from the command line to a finished file. defineRender
// binds CLI11's options to these fields, and once they are parsed runRender turns them into a
// RenderSpec: a .toml source goes through loadPatchFile, any other through singleModuleSpec, which
// loads the plug-in to match option texts against its pins. The plan then goes to render(), and
// the written file to plotFile() when a plot was asked for. The exit status is 2 for options that
// do not go together, 1 for a failure and 0 otherwise.
struct RenderCli {
    std::string source;
    std::string output;
    std::vector<std::string> sets, ats, ramps, inputs, channels;
    double seconds = 0.0, rate = 0.0;
    int block = 0;
    std::string format;
    std::string plot;
    std::vector<std::string> pluginDirs;
    bool force = false, quiet = false;
    double timeout = 0.0;
    // Kept so that count() can tell an option that was given from one left out, which the value
    // alone cannot. CLI11's App owns them; runRender dereferences all four without a null test, so
    // defineRender must set them and the App must outlive the run.
    CLI::Option *secondsOption = nullptr, *rateOption = nullptr, *blockOption = nullptr, *formatOption = nullptr;
};

const NumberRule kTimeout{"seconds", 0.0, 1e9, false, true};

std::string optionText(const std::string& option, const std::vector<std::string>& values) {
    std::vector<std::string> q;
    for (const std::string& v : values) q.push_back(quoted(v));
    return option + " " + join(q, " ");
}

// Every group of `size` values of a repeated option, in order (CLI11 keeps them flat).
std::vector<std::vector<std::string>> groups(const std::vector<std::string>& flat, size_t size) {
    // size must be above 0, or i never advances. An incomplete group at the end is dropped, so
    // callers can index v[0] to v[size - 1]; six ramp strings with size 3 give [0,3) and [3,6).
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i + size <= flat.size(); i += size) out.emplace_back(flat.begin() + static_cast<std::ptrdiff_t>(i), flat.begin() + static_cast<std::ptrdiff_t>(i + size));
    return out;
}

// "FILE" or "FILE:N": the channel suffix is taken only when the whole text is not a file.
void splitChannel(const std::string& text, std::string* file, int* channel) {
    *file = text;
    *channel = 1;
    // Tested first so that an existing file called "take:2" is read whole, as channel 1, and not
    // as channel 2 of "take".
    if (fileExists(text)) return;
    // The last colon counts, which leaves a drive letter alone: in "C:\a.wav:2" the cut falls
    // before the 2, and in "C:\a.wav" the text after the colon is no number, so the whole stays.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) return;
    long long n;
    if (!parseInt(text.substr(colon + 1), &n) || n < 1 || n > 65535 || text.substr(colon + 1).find_first_not_of("0123456789") != std::string::npos) return;
    *file = text.substr(0, colon);
    *channel = static_cast<int>(n);
}

// --input PIN=FILE[:N] or FILE[:N]: the pin names the split (pin names may hold '='), and only a
// split whose file exists is taken; a bare file feeds the first stream input.
bool parseInput(const std::vector<HostPin>& pins, const std::string& text, InputSpec* in, std::string* error) {
    // Each '=' in turn is tried as the end of the pin name. If findPin knows "A=B" but not "A",
    // the text "A=B=x.wav" fails at the first '=' and splits at the second. The null error pointer
    // keeps the failed tries silent.
    for (size_t at = text.find('='); at != std::string::npos; at = text.find('=', at + 1)) {
        const int pin = findPin(pins, text.substr(0, at), nullptr);
        if (pin < 0) continue;
        std::string file;
        int channel;
        splitChannel(text.substr(at + 1), &file, &channel);
        // A file really called "In=take.wav" wins over pin In when there is no "take.wav": the
        // loop is left and the whole text is handled as a bare file below.
        if (!fileExists(file) && fileExists(text)) break;
        in->pin = pins[static_cast<size_t>(pin)].description.name;
        in->file = file;
        in->channel = channel;
        return true;
    }
    std::string file;
    int channel;
    splitChannel(text, &file, &channel);
    if (!fileExists(file)) {
        // With an '=' in the text, an unknown pin is the likelier mistake, so findPin runs once
        // more, this time with error, to supply the message: "Gian=a.wav" is answered about the
        // pin, not about a missing file.
        const size_t eq = text.find('=');
        if (eq != std::string::npos && findPin(pins, text.substr(0, eq), nullptr) < 0) {
            findPin(pins, text.substr(0, eq), error);
            return false;
        }
        *error = "cannot read " + (eq != std::string::npos ? text.substr(eq + 1) : text) + ": no such file";
        return false;
    }
    in->pin.clear();
    in->file = file;
    in->channel = channel;
    return true;
}

// A single plug-in: its pins name the settings.
bool singleModuleSpec(const RenderCli& cli, const std::string& path, RenderSpec* plan, std::string* error) {
    supervise::doing("loading " + path);
    auto library = Library::load(path, error);
    if (!library) return false;
    Instance probe(library);
    supervise::doing("reading the pins of " + path);
    if (!probe.create(error)) return false;
    const std::vector<HostPin>& pins = probe.pins();
    ModuleSpec m;
    m.plugin = path;
    m.label = baseName(path);
    // Cuts at the last dot: "my.gain.so" becomes "my.gain". The label is what ties the changes,
    // ramps, inputs and outputs below to this module, so they must all carry the same one.
    if (m.label.find('.') != std::string::npos) m.label = m.label.substr(0, m.label.rfind('.'));
    // Shared by --set, --at and --ramp. The pin is resolved against the plug-in's table at once,
    // but the value stays text, even for "3.5", because its meaning depends on the kind of pin. On
    // failure error already holds the option's text, so callers just return.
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
    for (const std::string& v : cli.sets) {
        Setting s;
        if (!assignment(optionText("--set", {v}), v, &s)) return false;
        m.settings.push_back(s);
    }
    // The module is copied into the plan here, so its settings must be complete by now; m is used
    // further on for its label alone.
    plan->modules.push_back(m);
    for (const auto& v : groups(cli.ats, 2)) {
        const std::string where = optionText("--at", v);
        ChangeSpec c;
        c.module = m.label;
        std::string why;
        double at = 0.0;
        if (!parseNumber(v[0], rules::time, &at, &why)) {
            *error = where + ": " + why;
            return false;
        }
        c.at = at;
        if (!assignment(where, v[1], &c.setting)) return false;
        plan->changes.push_back(c);
    }
    for (const auto& v : groups(cli.ramps, 3)) {
        const std::string where = optionText("--ramp", v);
        RampSpec r;
        r.module = m.label;
        r.where = where;
        std::string why;
        if (!parseNumber(v[0], rules::time, &r.start, &why) || !parseNumber(v[1], rules::time, &r.end, &why)) {
            *error = where + ": START and END are seconds: " + why;
            return false;
        }
        // FROM:TO passes through the same PIN=VALUE split first: `--ramp 0 2 Gain=0:5` yields pin
        // Gain and the text "0:5", which the first colon then divides into from 0 and to 5 volts.
        Setting s;
        if (!assignment(where, v[2], &s)) return false;
        r.pin = s.pin;
        const size_t colon = s.value.text.find(':');
        if (colon == std::string::npos) {
            *error = where + ": expected FROM:TO in volts, got " + quoted(s.value.text);
            return false;
        }
        if (!parseNumber(s.value.text.substr(0, colon), rules::volts, &r.from, &why) ||
            !parseNumber(s.value.text.substr(colon + 1), rules::volts, &r.to, &why)) {
            *error = where + ": expected FROM:TO in volts: " + why;
            return false;
        }
        plan->ramps.push_back(r);
    }
    for (const std::string& v : cli.inputs) {
        InputSpec in;
        in.module = m.label;
        in.where = optionText("--input", {v});
        if (!parseInput(pins, v, &in, error)) {
            *error = in.where + ": " + *error;
            return false;
        }
        plan->inputs.push_back(in);
    }
    // Output names go in as typed, without a look at the pins, and in the order of the options.
    // Without --channel the list stays empty.
    for (const std::string& v : cli.channels) {
        OutputSpec o;
        o.module = m.label;
        o.pin = v;
        o.where = optionText("--channel", {v});
        plan->outputs.push_back(o);
    }
    plan->source = path;
    return true;
}

int runRender(const RenderCli& cli) {
    std::string error;
    const std::string& source = cli.source;
    RenderSpec plan;
    const bool isPatch = endsWith(lower(source), ".toml");
    if (isPatch) {
        const std::pair<const char*, bool> singleOnly[] = {{"--set", !cli.sets.empty()}, {"--at", !cli.ats.empty()}, {"--ramp", !cli.ramps.empty()},
                                                           {"--channel", !cli.channels.empty()}, {"--input", !cli.inputs.empty()}};
        for (const auto& [option, given] : singleOnly)
            if (given) {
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
    // Runs after the patch is loaded so that the command line wins: with 5 s in the patch,
    // `--seconds 3` gives 3. The given flags keep an input file from deciding length or rate;
    // where is emptied because the value no longer comes from the place it names.
    if (cli.secondsOption->count()) s.seconds = cli.seconds, s.secondsGiven = true, s.where.clear();
    if (cli.rateOption->count()) s.rate = cli.rate, s.rateGiven = true, s.where.clear();
    if (cli.blockOption->count()) s.block = cli.block, s.where.clear();
    if (cli.formatOption->count()) s.format = cli.format, s.where.clear();
    if (!cli.plot.empty() && cli.output == "-") {
        printError("render", "--plot draws the written file, and -o - writes to standard output; give -o a file name");
        return 2;
    }
    RenderOptions options;
    options.output = cli.output;
    options.plot = cli.plot;
    options.force = cli.force;
    options.progress = !cli.quiet;
    options.pluginDirs = cli.pluginDirs;
    // Left until the option checks have passed, since loading runs the plug-in's code. The
    // settings written above survive: singleModuleSpec fills the lists and the source of the plan
    // and leaves plan.settings alone.
    if (!isPatch && !singleModuleSpec(cli, explicitPath(source), &plan, &error)) {
        printError("render", error);
        return 1;
    }
    RenderResult result;
    const bool ok = render(plan, options, &result, &error);
    // Warnings come out before the result is looked at, so a failed render shows them too, and
    // --quiet does not hold them back.
    for (const std::string& w : result.warnings) printError("render", "warning: " + w);
    if (!ok) {
        printError("render", error);
        return 1;
    }
    // With the sound on standard output, what is said goes to standard error.
    FILE* say = cli.output == "-" ? stderr : stdout;
    if (!cli.quiet) std::fprintf(say, "%s\n", result.summary.c_str());
    if (!cli.plot.empty()) {
        supervise::doing("drawing " + cli.plot);
        PlotOptions po;
        // A plot that fails gives status 1 although the sound file is already written, and that
        // file is left in place.
        if (!plotFile(options.output, cli.plot, po, cli.force, &error)) {
            printError("render", error);
            return 1;
        }
        if (!cli.quiet) std::fprintf(say, "%s: waveform, spectrum and spectrogram of %s\n", cli.plot.c_str(), options.output.c_str());
    }
    return 0;
}

// CLI11 takes an empty string as accepted and other text as the error message. The test runs while
// the options are parsed, so a wrong --format never reaches runRender; a format written in a patch
// does not pass through here.
CLI::Validator formatCheck() {
    return CLI::Validator(
        [](std::string& f) -> std::string {
            return AudioWriter::knownFormat(f) ? std::string() : "format " + quoted(f) + " is not float, pcm16 or pcm24";
        },
        "", "format");
}

}  // namespace

CommandRun defineRender(CLI::App& command) {
    // On the heap and shared because CLI11 writes into these fields after defineRender has
    // returned. Both functions in the returned CommandRun hold a reference, which keeps the struct
    // alive until they are gone.
    auto o = std::make_shared<RenderCli>();
    command.footer(
        "Plays a plug-in, or a patch file of wired plug-ins, into an audio file. Values are volts for stream pins "
        "(1.0 in a buffer is 10 V), entry texts or indexes for list pins. Loading a patch runs the code of every plug-in it names.");
    command.add_option("source", o->source, "a plug-in file, or a patch file (.toml)")->required()->type_name("PLUGIN|PATCH.toml");
    command.add_option("-o,--output", o->output, "the WAV file to write (RF64 past 4 GiB); \"-\": standard output, when it is a file")
        ->required()
        ->type_name("OUT.wav");
    // Without allow_extra_args(false) a vector option would swallow the words after it, so that in
    // `--set Gain=3 gain.so` the plug-in's name would become a second setting.
    command.add_option("--set", o->sets, "an input's value: volts for streams, entry text or index for lists (repeatable)")
        ->allow_extra_args(false)
        ->type_name("PIN=VALUE");
    command.add_option("--at", o->ats, "change an input at a time (repeatable)")->expected(2)->allow_extra_args(false)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)->type_name("SECONDS PIN=VALUE");
    command.add_option("--ramp", o->ramps, "sweep a stream input linearly: seconds, volts (repeatable)")
        ->expected(3)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->type_name("START END PIN=FROM:TO");
    command.add_option("--input", o->inputs,
                       "feed channel N (default 1) of a sound file into a stream input, its samples as they are (1.0 is 10 V); "
                       "a bare FILE.wav feeds the first stream input (repeatable)")
        ->allow_extra_args(false)
        ->type_name("[PIN=]FILE.wav[:N]");
    command.add_option("--channel", o->channels, "an output to write, one channel each in order (default: every output)")
        ->allow_extra_args(false)
        ->type_name("PIN");
    o->secondsOption = command.add_option("--seconds", o->seconds, "duration (default: the input file's, or 2; a patch's [render] otherwise)")
                           ->transform(numberCheck(rules::renderSeconds))
                           ->type_name("SECONDS");
    o->rateOption = command.add_option("--rate", o->rate, "sample rate in Hz (default: the input file's, or 44100)")->transform(numberCheck(rules::sampleRate))->type_name("HZ");
    o->blockOption = command.add_option("--block", o->block, "block size in samples (default 256)")->transform(numberCheck(rules::blockSize))->type_name("N");
    o->formatOption = command.add_option("--format", o->format, "float (default), pcm16 or pcm24")->check(formatCheck())->type_name("FORMAT");
    command.add_option("--plot", o->plot, "also draw the result (PNG, SVG or PDF by the extension)")->type_name("FILE");
    command.add_option("--plugin-dir", o->pluginDirs, "where a patch's plug-in names are looked for first (repeatable)")->allow_extra_args(false)->type_name("DIR");
    command.add_flag("--force", o->force, "overwrite existing output files");
    command.add_option("--timeout", o->timeout, "seconds the render may take before it is stopped as hung (default: no limit)")
        ->transform(numberCheck(kTimeout))
        ->type_name("SECONDS");
    command.add_flag("-q,--quiet", o->quiet, "no progress bar and no summary");
    // The timeout is handed over as a function because its value is not known until the command
    // line has been parsed; it stays 0 when the option is absent.
    return CommandRun{[o] { return runRender(*o); }, [o] { return o->timeout; }};
}

}  // namespace sehost::tool
