/*
 * Turns a render plan into a finished sound file. It finds the plug-ins and probes the sound
 * files, settles rate and length, and checks the output paths before any module is loaded. Builder
 * then fills a Patch in stages, each relying on the labels, wires and fed pins recorded by the
 * ones before. After that the patch runs block by block, its output buffers are interleaved,
 * measured and written, and the file is committed. Levels and warnings are gathered last, since
 * some depend on where the patch's clock stopped.
 */
#include "render/Render.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "common/OutputFile.h"
#include "common/Process.h"
#include "common/Supervise.h"
#include "Numbers.h"
#include "Patch.h"
#include "PinText.h"
#include "render/AudioFile.h"
#include "render/Progress.h"
#include "Text.h"

namespace sehost::tool {

namespace {

// Tells a name to be searched for in the plug-in folders from a path. A dot or slash is enough to
// make it a path, so "echo-2" is bare and "echo.so" is not. Only ASCII letters and digits count,
// whatever the locale.
bool bareName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

std::string dbfs(double level) {
    // Written as a negated comparison so that NaN also ends here, and zero never reaches the
    // logarithm. A level of 0.5 gives 20 * log10(0.5) = -6.02, printed as "-6.0".
    if (!(level > 0.0)) return "-inf";
    const double db = 20.0 * std::log10(level);
    return format("%.1f", std::fabs(db) < 0.05 ? 0.0 : db);  // never "-0.0"
}

std::string secondsText(double s) { return format("%g s", s); }

// A module's plug-in file, found before anything is loaded.
struct ResolvedModule {
    // Points into the plan's module list, so the plan must outlive this record.
    const ModuleSpec* entry;
    std::string path;
};

// A sound file feeding an input, as far as its header tells.
struct ProbedInput {
    const InputSpec* entry;
    AudioInfo info;
};

// Fills the patch from the plan, one stage per method. A stage that fails writes its message to
// the caller's error string and returns false, leaving the patch partly built, so the caller must
// stop there. The plan, module list and patch are held by reference and must outlive the builder.
class Builder {
public:
    Builder(const RenderSpec& plan, const std::vector<ResolvedModule>& modules, double rate, int64_t frames, Patch& patch,
            std::vector<std::string>* warnings, std::string* error)
        : m_plan(plan), m_modules(modules), m_rate(rate), m_frames(frames), m_patch(patch), m_warnings(warnings), m_error(error) {}

    // Returns false in every case, so a stage can report and leave in one statement. An empty
    // place drops the "where: " prefix.
    bool fail(const std::string& where, const std::string& message) {
        *m_error = (where.empty() ? std::string() : where + ": ") + message;
        return false;
    }

    bool modules() {
        for (const ResolvedModule& r : m_modules) {
            const ModuleSpec& m = *r.entry;
            // Checked before loading, because a second module under the same label would replace
            // the first one's id in the map and leave the first unreachable by name.
            if (m_ids.count(m.label)) return fail(m.where, "module " + quoted(m.label) + " is named twice");
            std::string error;
            supervise::doing("loading " + r.path);
            auto library = Library::load(r.path, &error);
            if (!library) return fail(m.where, "module " + quoted(m.label) + ": " + error);
            supervise::doing("creating a module of " + r.path);
            const int id = m_patch.add(library, m.label, &error);
            if (id < 0) return fail(m.where, "module " + quoted(m.label) + ": " + error);
            m_ids[m.label] = id;
            // The map sorts its labels, so this list keeps them in plan order for error messages.
            m_labels.push_back(m.label);
        }
        return true;
    }

    // Turns a label into a patch id. The id is written only on success; on failure the message
    // lists the known labels so that a misspelling is easy to spot.
    bool module(const std::string& label, const std::string& where, int* id) {
        auto it = m_ids.find(label);
        if (it == m_ids.end()) {
            std::vector<std::string> q;
            for (const std::string& l : m_labels) q.push_back(quoted(l));
            return fail(where, "no module " + quoted(label) + " (modules: " + join(q, ", ") + ")");
        }
        *id = it->second;
        return true;
    }

    // Turns a pin name into its index within module id, which must already be valid. A negative
    // index from findPin means failure, and its reason is passed on with the module's label in
    // front.
    bool pin(int id, const std::string& name, const std::string& where, int* pin) {
        std::string error;
        *pin = findPin(m_patch.instance(id).pins(), name, &error);
        if (*pin < 0) return fail(where, m_patch.label(id) + ": " + error);
        return true;
    }

    // The index is used as it stands, so it must come from pin() or from a HostPin of the same
    // module.
    const PinDescription& description(int id, int pin) { return m_patch.instance(id).pins()[static_cast<size_t>(pin)].description; }

    bool wires() {
        for (const WireSpec& w : m_plan.wires) {
            int from, to, out, in;
            // The order of this chain matters: each pin lookup needs the module id that the
            // earlier calls fill in, and the short circuit keeps an unset id from being used.
            if (!module(w.from, w.where, &from) || !module(w.to, w.where, &to) || !pin(from, w.output, w.where, &out) ||
                !pin(to, w.input, w.where, &in))
                return false;
            std::string error;
            if (!m_patch.connect(from, out, to, in, &error)) return fail(w.where, error);
        }
        return true;
    }

    // Sound files into stream inputs, from clock 0 (they hold 0 V after their last sample).
    bool inputs() {
        for (const InputSpec& in : m_plan.inputs) {
            int id, p = -1;
            if (!module(in.module, in.where, &id)) return false;
            // With no pin named, the module's first stream input is taken, without looking for a
            // free one. If that pin is wired or already fed, the checks below refuse it rather
            // than moving on to the next.
            if (in.pin.empty()) {
                for (const HostPin& hp : m_patch.instance(id).pins())
                    if (hp.description.isInput() && hp.description.isStream()) {
                        p = hp.index;
                        break;
                    }
                if (p < 0) return fail(in.where, m_patch.label(id) + " has no stream input to feed");
            } else if (!pin(id, in.pin, in.where, &p)) {
                return false;
            }
            const PinDescription& d = description(id, p);
            const std::string name = m_patch.label(id) + ": pin " + quoted(d.name);
            // Reached with a wrong kind of pin only when the plan named it, since the default
            // search accepts stream inputs alone.
            if (!d.isStream() || !d.isInput()) return fail(in.where, name + " is not a stream input; only those take a sound file");
            if (m_patch.isConnected(id, p)) return fail(in.where, name + " is wired; a wired input cannot also take a sound file");
            if (m_fed.count({id, p})) return fail(in.where, name + " takes " + m_fed[{id, p}] + " already");
            auto samples = std::make_shared<std::vector<float>>();
            std::string error;
            supervise::doing("reading " + in.file);
            if (!readChannel(in.file, in.channel, samples.get(), &error)) return fail(in.where, error);
            // Dividing by the render rate gives the right time because render() has already
            // required the files to have that rate. For example, 72000 samples at 48000 Hz are
            // reported as ending at 1.500 s.
            if (static_cast<int64_t>(samples->size()) < m_frames)
                m_warnings->push_back(in.where + ": " + in.file + format(" ends at %.3f s, before the end of the render; ", samples->size() / m_rate) +
                                      quoted(d.name) + " holds 0 V after it");
            // Marks the pin as taken, so that a second file, a setting or a ramp on it is refused.
            // The text kept here is what those messages show; the channel is named only above 1.
            m_fed[{id, p}] = in.file + (in.channel > 1 ? format(" (channel %d)", in.channel) : std::string());
            m_patch.playStream(id, p, samples);
        }
        return true;
    }

    // A setting of an input at a clock: stream values in volts, list values by entry or index.
    bool set(int id, const Setting& s, int64_t clock) {
        // Needs wires() and inputs() to have run, since the conflict checks below read the
        // connections and m_fed. Clock 0 is a starting value; a later clock is a timed change
        // whose place in the plan is remembered.
        int p;
        if (!pin(id, s.pin, s.where, &p)) return false;
        const PinDescription& d = description(id, p);
        const std::string name = m_patch.label(id) + ": pin " + quoted(d.name);
        if (!d.isInput()) return fail(s.where, name + " is an output; only inputs can be set");
        if (m_patch.isConnected(id, p)) return fail(s.where, name + " is wired; a wired input cannot also be set");
        if (m_fed.count({id, p})) return fail(s.where, name + " takes " + m_fed[{id, p}] + "; it cannot also be set");
        std::string error;
        const std::vector<HostPin>& pins = m_patch.instance(id).pins();
        if (d.isStream()) {
            float sample = 0.0f;
            // Text is read with the module's whole pin list at hand, while a number goes straight
            // to the conversion for this pin. Both leave the resulting sample in the same
            // variable.
            const bool ok = s.value.kind == Value::Text ? parseStreamValue(pins, d, s.value.text, &sample, &error)
                                                        : streamSample(d, s.value.number, s.value.text, &sample, &error);
            if (!ok) return fail(s.where, m_patch.label(id) + ": " + error);
            m_patch.setStream(id, p, sample, clock);
            // Kept so that a change the render never reaches can be reported by its place in the
            // plan. The false marks a plain change; ramps use true, so the two never share a key.
            if (clock > 0) m_where.emplace(std::make_tuple(id, p, clock, false), s.where);
            return true;
        }
        if (d.isList()) {
            int16_t value = 0;
            // A whole number means what the same number in quotes means.
            if (s.value.kind == Value::Number)
                return fail(s.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is a list; give an entry text or an index, not " + s.value.text);
            if (!parseListValue(d, s.value.text, &value, &error)) return fail(s.where, m_patch.label(id) + ": " + error);
            m_patch.setList(id, p, value, clock);
            if (clock > 0) m_where.emplace(std::make_tuple(id, p, clock, false), s.where);
            return true;
        }
        return fail(s.where, name + " has a datatype that cannot be set");
    }

    bool settings() {
        // Starting values go in first, all at clock 0. Every label is in m_ids by now, because
        // modules() registered each of them or stopped the build.
        for (const ModuleSpec& m : m_plan.modules)
            for (const Setting& s : m.settings)
                if (!set(m_ids[m.label], s, 0)) return false;
        for (const ChangeSpec& c : m_plan.changes) {
            int id;
            if (!module(c.module, c.setting.where, &id)) return false;
            // The negated test refuses NaN as well as negative times.
            if (!(c.at >= 0.0)) return fail(c.setting.where, format("a change at %g s is before the start", c.at));
            // Seconds become a count of samples here, so 0.5 s at 48000 Hz is clock 24000.
            if (!set(id, c.setting, clockAt(c.at, m_rate))) return false;
        }
        for (const RampSpec& r : m_plan.ramps) {
            int id, p;
            if (!module(r.module, r.where, &id) || !pin(id, r.pin, r.where, &p)) return false;
            const PinDescription& d = description(id, p);
            const std::string name = m_patch.label(id) + ": pin " + quoted(d.name);
            if (!d.isStream() || !d.isInput()) return fail(r.where, name + " is not a stream input; only those ramp");
            if (m_patch.isConnected(id, p)) return fail(r.where, name + " is wired; a wired input cannot ramp");
            if (m_fed.count({id, p})) return fail(r.where, name + " takes " + m_fed[{id, p}] + "; it cannot also ramp");
            // Both tests are negated so that NaN in either time is refused too. Equal times fail
            // as well, so a ramp always has a length in seconds.
            if (!(r.start >= 0.0) || !(r.end > r.start))
                return fail(r.where, format("a ramp runs from %g s to %g s; it must start at 0 s or later and end after it starts", r.start, r.end));
            float from = 0.0f, to = 0.0f;
            std::string error;
            // Both ends are converted before anything is scheduled, so a bad end value leaves no
            // half-made ramp in the patch.
            if (!streamSample(d, r.from, format("%g", r.from), &from, &error) || !streamSample(d, r.to, format("%g", r.to), &to, &error))
                return fail(r.where, m_patch.label(id) + ": " + error);
            const int64_t start = clockAt(r.start, m_rate), end = clockAt(r.end, m_rate);
            m_patch.rampStream(id, p, from, to, start, end);
            // Keyed by the start alone: a ramp that has begun but runs past the end of the render
            // is not looked up under its end time.
            if (start > 0) m_where.emplace(std::make_tuple(id, p, start, true), r.where);
        }
        return true;
    }

    // Changes the host never reached: scheduled at or after the end of the render. They are
    // never applied early; the user hears of each.
    void warnOfChangesNeverMade() {
        // Everything from the clock where the patch stopped onwards was not applied, so this must
        // be called after the last block has run. Called earlier, it would report changes still to
        // come.
        const std::vector<Patch::ScheduledChange> never = m_patch.changesFrom(m_patch.clock());
        constexpr size_t kNamed = 10;  // a long list says no more than its first few and its length
        for (size_t k = 0; k < never.size() && k < kNamed; ++k) {
            const Patch::ScheduledChange& c = never[k];
            // Equal keys keep the order they were scheduled in, as the host's list does.
            const auto key = std::make_tuple(c.id, c.pin, c.time, c.ramp);
            auto it = m_where.lower_bound(key);
            // The module's label stands in when no place in the plan is found for this change.
            std::string where = m_patch.label(c.id);
            if (it != m_where.end() && it->first == key) {
                where = it->second;
                // Removing the entry lets the next change with an equal key find its own place.
                // With two changes of one pin at the same clock, the first takes the earlier entry
                // and the second the later one.
                m_where.erase(it);
            }
            m_warnings->push_back(where + (c.ramp ? ": a ramp starting at " : ": a change at ") + secondsText(static_cast<double>(c.time) / m_rate) +
                                  ", after the end of the render (" + secondsText(static_cast<double>(m_frames) / m_rate) + "): not applied");
        }
        // With 13 changes left over, ten get a line each and this one line covers the other 3.
        if (never.size() > kNamed)
            m_warnings->push_back(format("%zu more changes and ramps come after the end of the render (", never.size() - kNamed) +
                                  secondsText(static_cast<double>(m_frames) / m_rate) + "): not applied");
    }

    // Fills two lists in step: entry c of names describes entry c of channels, and both become
    // channel c of the file. Outputs named in the plan keep the plan's order, and a repeated one
    // is written again as a further channel.
    bool outputs(std::vector<std::pair<int, int>>* channels, std::vector<std::string>* names) {
        for (const OutputSpec& o : m_plan.outputs) {
            int id, p;
            if (!module(o.module, o.where, &id) || !pin(id, o.pin, o.where, &p)) return false;
            const PinDescription& d = description(id, p);
            if (!d.isStream() || d.isInput()) return fail(o.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is not a stream output");
            channels->emplace_back(id, p);
            names->push_back(m_patch.label(id) + "." + d.name);
        }
        // One output named in the plan is enough to switch off the default choice below.
        if (!channels->empty()) return true;
        // By default every output that feeds nothing, module by module.
        for (int id = 0; id < m_patch.size(); ++id)
            for (const HostPin& hp : m_patch.instance(id).pins()) {
                if (!hp.description.isStream() || hp.description.isInput()) continue;
                bool feeds = false;
                // The wire's pin text is resolved with findPin and compared by index, so it is
                // matched just as wires() matched it. No error text is needed, because wires() has
                // already resolved each of these names.
                for (const WireSpec& w : m_plan.wires) feeds = feeds || (w.from == m_patch.label(id) && findPin(m_patch.instance(id).pins(), w.output, nullptr) == hp.index);
                if (feeds) continue;
                channels->emplace_back(id, hp.index);
                names->push_back(m_patch.label(id) + "." + hp.description.name);
            }
        if (channels->empty()) return fail(m_plan.source, "nothing to write: no module has a stream output");
        return true;
    }

    // Modules whose "Active" switch stands at OFF: the likely reason for a silent render.
    std::vector<std::string> switchedOff() {
        // Reads the list values as they stand when called. After the render that includes timed
        // changes made along the way, so a module switched on late is not reported.
        std::vector<std::string> off;
        for (int id = 0; id < m_patch.size(); ++id)
            for (const HostPin& hp : m_patch.instance(id).pins()) {
                const PinDescription& d = hp.description;
                if (!d.isList() || !d.isInput() || lower(trim(d.name)) != "active") continue;
                const int index = listIndexOfValue(d, hp.listValue);
                const std::vector<ListEntry> entries = parseList(d.listOrRange);
                // A negative index means the value matches no entry of the list; such a pin is
                // passed over. Case and outer spaces are ignored, so " Off" counts as off.
                if (index >= 0 && lower(trim(entries[static_cast<size_t>(index)].text)) == "off") off.push_back(quoted(m_patch.label(id)));
            }
        return off;
    }

private:
    const RenderSpec& m_plan;
    const std::vector<ResolvedModule>& m_modules;
    double m_rate;
    int64_t m_frames;
    Patch& m_patch;
    std::vector<std::string>* m_warnings;
    std::string* m_error;
    // Label to patch id, filled by modules() and read by every later lookup.
    std::map<std::string, int> m_ids;
    std::vector<std::string> m_labels;
    std::map<std::pair<int, int>, std::string> m_fed;  // inputs that take a sound file, and which
    // Where each timed change was written, in the order scheduled (two may share a pin and a time).
    std::multimap<std::tuple<int, int, int64_t, bool>, std::string> m_where;
};

// Levels of one written channel, and what a user must hear about it.
struct ChannelLevels {
    // Held in double because energy sums the squares of a whole channel, where a float would soon
    // lose the small terms. Neither figure takes in NaN or infinite samples, which are only
    // counted.
    double peak = 0.0, energy = 0.0;
    long nonFinite = 0;
    long clipped = 0;
    double clippedPeak = 0.0;
};

}  // namespace

// Returns the path of an existing plug-in file, or an empty string. Each path tried is added to
// looked in order, so the caller can say where it searched.
std::string resolvePlugin(const std::string& plugin, const std::string& baseDir, const std::vector<std::string>& dirs,
                          std::vector<std::string>* looked) {
    if (!bareName(plugin)) {
        // A path is tried in one place only, with no folder search and no suffix added. A relative
        // one is taken from baseDir when there is one, otherwise from the current directory.
        const std::string path = (plugin[0] == '/' || baseDir.empty()) ? plugin : baseDir + "/" + plugin;
        looked->push_back(path);
        return fileExists(path) ? path : std::string();
    }
    // The first match wins, so the caller's folders override the modules beside the program, and
    // baseDir comes last.
    std::vector<std::string> search = dirs;
    // Beside sehost in a build; in the lib folder of an installed copy.
    search.push_back(executableDir());
    search.push_back(executableDir() + "/../lib/se-modules");
    if (!baseDir.empty()) search.push_back(baseDir);
    const std::string suffix = nativeBinaryKind() == BinaryKind::Pe32x86 ? ".dll" : ".so";
    for (const std::string& dir : search) {
        const std::string candidate = dir + "/" + plugin + suffix;
        looked->push_back(candidate);
        if (fileExists(candidate)) return candidate;
    }
    return std::string();
}

// Returns false with the reason in error at the first problem. Warnings are added to result as
// they arise, so a failed render may leave some there. Everything that can be refused from the
// plan and file headers is refused before modules are loaded, and the output is opened only once
// the patch has started.
bool render(const RenderSpec& plan, const RenderOptions& options, RenderResult* result, std::string* error) {
    // A copy, because the rate and length may be filled in from the sound files while the plan
    // stays as given.
    RenderSettings s = plan.settings;
    const std::string at = s.where;
    auto fail = [&](const std::string& message) {
        *error = (at.empty() ? std::string() : at + ": ") + message;
        return false;
    };
    std::string why;
    if (!AudioWriter::knownFormat(s.format)) return fail("format " + quoted(s.format) + " is not float, pcm16 or pcm24");

    // Every file the render reads, found before anything runs.
    std::vector<ResolvedModule> modules;
    for (const ModuleSpec& m : plan.modules) {
        std::vector<std::string> looked;
        const std::string path = resolvePlugin(m.plugin, m.baseDir, options.pluginDirs, &looked);
        if (path.empty())
            return fail(m.where + ": module " + quoted(m.label) + ": plug-in " + quoted(m.plugin) + " not found (looked for " + join(looked, ", ") + ")");
        modules.push_back(ResolvedModule{&m, path});
    }
    std::vector<ProbedInput> inputs;
    for (const InputSpec& in : plan.inputs) {
        ProbedInput p{&in, {}};
        if (!probeAudio(in.file, &p.info, error)) return fail(in.where + ": " + *error);
        if (in.channel > p.info.channels)
            return fail(in.where + ": " + in.file + format(" has %d channel%s; there is no channel %d", p.info.channels, p.info.channels == 1 ? "" : "s", in.channel));
        inputs.push_back(p);
    }

    // No output may be one of these, nor the other output.
    std::vector<std::pair<std::string, std::string>> outs{{options.output, "-o"}}, ins;
    if (!options.plot.empty()) outs.emplace_back(options.plot, "--plot");
    // The plan's source counts as a file to protect only when it ends in .toml, in any letter
    // case.
    if (endsWith(lower(plan.source), ".toml")) ins.emplace_back(plan.source, "the patch");
    for (const ResolvedModule& m : modules) ins.emplace_back(m.path, "the plug-in of module " + quoted(m.entry->label));
    for (const ProbedInput& p : inputs) ins.emplace_back(p.entry->file, "a sound file the render reads");
    if (!checkOutputsApart(outs, ins, error)) return false;
    // Asked here, long before the file is opened, so that a refused target ends the run without
    // first loading modules and rendering.
    if (!OutputFile::checkTarget(options.output, options.force, Content::Rewritten, error)) return false;
    if (!options.plot.empty() && !OutputFile::checkTarget(options.plot, options.force, Content::Binary, error)) return false;

    // The render follows its sound files: their rate unless one is given (then they must have it),
    // their length unless one is given.
    for (const ProbedInput& p : inputs) {
        // Comparing each file with the first is enough to prove that all share one rate, which
        // lets the first file's rate stand for the render below.
        if (p.info.rate != inputs.front().info.rate)
            return fail(p.entry->where + ": " + p.entry->file + format(" is at %d Hz and ", p.info.rate) + inputs.front().entry->file +
                        format(" at %d Hz; resample one (sox IN.wav -r %d OUT.wav)", inputs.front().info.rate, inputs.front().info.rate));
        if (s.rateGiven && p.info.rate != s.rate)
            return fail(p.entry->where + ": " + p.entry->file + format(" is at %d Hz, the render at %.0f Hz; leave out the rate to follow the file, or resample it (sox %s -r %.0f OUT.wav)",
                                                                     p.info.rate, s.rate, p.entry->file.c_str(), s.rate));
    }
    if (!inputs.empty()) {
        if (!s.rateGiven) {
            // The rate must be settled before the length, because the length in seconds is worked
            // out from it.
            if (!checkNumber(inputs.front().info.rate, rules::sampleRate, &why))
                return fail(inputs.front().entry->where + ": " + inputs.front().entry->file + format(" is at %d Hz, which ", inputs.front().info.rate) + why);
            s.rate = inputs.front().info.rate;
        }
        if (!s.secondsGiven) {
            int64_t longest = 0;
            // The longest file sets the length: files of 2 s and 5 s give 5 s, and the shorter
            // input gets the warning that it holds 0 V from 2 s on.
            for (const ProbedInput& p : inputs) longest = std::max(longest, p.info.frames);
            if (longest == 0) return fail(inputs.front().entry->where + ": " + inputs.front().entry->file + " holds no samples; give --seconds");
            s.seconds = static_cast<double>(longest) / s.rate;
            if (!checkNumber(s.seconds, rules::renderSeconds, &why))
                return fail(inputs.front().entry->where + ": the sound lasts " + secondsText(s.seconds) + ", which " + why + "; give --seconds");
        }
    }
    // These checks also cover values given in the plan, which the steps above leave alone. Patch,
    // the buffer size and the block loop below rely on them.
    if (!checkNumber(s.seconds, rules::renderSeconds, &why)) return fail(format("seconds is %g, which ", s.seconds) + why);
    if (!checkNumber(s.rate, rules::sampleRate, &why)) return fail(format("rate is %g, which ", s.rate) + why);
    if (!checkNumber(s.block, rules::blockSize, &why)) return fail(format("block is %d, which ", s.block) + why);
    // The length in frames. From here on it governs the loop, the writer and the averages, not the
    // seconds.
    const int64_t total = clockAt(s.seconds, s.rate);

    Patch patch(static_cast<float>(s.rate), s.block);
    Builder build(plan, modules, s.rate, total, patch, &result->warnings, error);
    std::vector<std::pair<int, int>> channels;
    std::vector<std::string> names;
    // The order is fixed: wires need the module ids, sound files must see the wires, and settings
    // must see both to refuse a pin already taken. The chain stops at the first stage that fails.
    if (!build.modules() || !build.wires() || !build.inputs() || !build.settings() || !build.outputs(&channels, &names)) return false;
    supervise::doing("opening the modules");
    if (!patch.start(error)) return false;

    OutputFile out;
    if (!out.open(options.output, options.force, Content::Rewritten, error)) return false;
    AudioWriter writer;
    const int nch = static_cast<int>(channels.size());
    // The writer works on the descriptor that out owns, so out must stay open until the writer is
    // closed.
    if (!writer.open(out.descriptor(), options.output, nch, static_cast<int>(s.rate), s.format, total, error)) return false;
    std::vector<ChannelLevels> levels(static_cast<size_t>(nch));
    const bool pcm = s.format != "float";
    // Sized for a full block and reused; a shorter last block fills only its front part.
    std::vector<float> interleaved(static_cast<size_t>(s.block) * static_cast<size_t>(nch));
    Progress progress(options.progress);
    supervise::doing("rendering");
    for (int64_t done = 0; done < total;) {
        // The last block is cut to what is left. With 1000 frames and a block of 96, ten full
        // blocks make 960 and the last has 40, so the patch's clock never runs past the end.
        const int n = static_cast<int>(std::min<int64_t>(s.block, total - done));
        patch.runBlock(n);
        for (int c = 0; c < nch; ++c) {
            // Read after the whole block has run, from the module's own output buffer for that
            // pin.
            const float* data = patch.instance(channels[static_cast<size_t>(c)].first).buffer(channels[static_cast<size_t>(c)].second);
            ChannelLevels& l = levels[static_cast<size_t>(c)];
            for (int i = 0; i < n; ++i) {
                float v = data[i];
                if (!std::isfinite(v)) {
                    ++l.nonFinite;
                    if (pcm) v = 0.0f;  // PCM has no NaN; keep the file playable
                } else {
                    const double a = std::fabs(static_cast<double>(v));
                    l.peak = std::max(l.peak, a);
                    l.energy += static_cast<double>(v) * v;
                    // Only PCM formats clip, as float files can hold values beyond 1. The sample
                    // goes to the writer unchanged; here it is just counted, and a peak of exactly
                    // 1.0 does not count.
                    if (pcm && a > 1.0) {
                        ++l.clipped;
                        l.clippedPeak = std::max(l.clippedPeak, a);
                    }
                }
                // Samples are grouped by frame. With two channels, frame 3 of the second channel
                // goes to 3 * 2 + 1 = 7.
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(nch) + static_cast<size_t>(c)] = v;
            }
        }
        // Leaving here skips the commit, and the destructor of progress wipes the bar before the
        // error is shown.
        if (!writer.write(interleaved.data(), n, error)) return false;
        done += n;
        progress.update(static_cast<double>(done), static_cast<double>(total));
    }
    progress.finish();
    // The writer must finish its file before out commits it; a failed close therefore never
    // reaches the commit.
    if (!writer.close(error) || !out.commit(error)) return false;
    build.warnOfChangesNeverMade();

    std::vector<std::string> levelTexts;
    bool silent = true;
    long nonFinite = 0;
    for (int c = 0; c < nch; ++c) {
        const ChannelLevels& l = levels[static_cast<size_t>(c)];
        const std::string channel = format("channel %d (", c + 1) + names[static_cast<size_t>(c)] + ")";
        // The mean is taken over every frame, so a NaN or infinite sample weighs as a zero. A
        // steady 0.5 gives an RMS of 0.5, shown as -6.0.
        const double rms = std::sqrt(l.energy / static_cast<double>(total));
        levelTexts.push_back(names[static_cast<size_t>(c)] + " " + dbfs(l.peak) + "/" + dbfs(rms));
        // Silence means exact zeros in every channel. One tiny sample, or a single NaN, is enough
        // to rule it out.
        silent = silent && l.peak == 0.0 && l.nonFinite == 0;
        nonFinite += l.nonFinite;
        if (l.clipped > 0)
            result->warnings.push_back(options.output + format(": %ld samples clipped in ", l.clipped) + channel + format(", peak %.3g (%+.1f dBFS); ", l.clippedPeak, 20.0 * std::log10(l.clippedPeak)) +
                                       AudioWriter::formatName(s.format) + " holds -1 to 1: lower the level or write --format float");
        if (l.nonFinite > 0)
            result->warnings.push_back(options.output + format(": %ld samples of ", l.nonFinite) + channel + " are NaN or infinite" +
                                       (pcm ? " (written as 0)" : ""));
    }
    if (silent) {
        // Asked only for a silent render, when a module left switched off is worth mentioning.
        const std::vector<std::string> off = build.switchedOff();
        result->warnings.push_back(options.output + ": every output is silent" +
                                   (off.empty() ? std::string()
                                                : "; the \"Active\" pin of module " + join(off, ", ") + " is OFF (set Active=ON)"));
    }
    *result = RenderResult{options.output + format(": %.2f s, %d channel%s at %.0f Hz, ", static_cast<double>(total) / s.rate, nch, nch == 1 ? "" : "s", s.rate) +
                               AudioWriter::formatName(s.format) + (writer.rf64() ? " RF64" : "") + "; peak/RMS dBFS: " + join(levelTexts, ", ") +
                               (nonFinite ? format("; %ld non-finite samples", nonFinite) : std::string()),
                           result->warnings};
    // The new result took over a copy of the warnings gathered so far, so replacing the old one
    // loses none of them.
    return true;
}

}  // namespace sehost::tool
