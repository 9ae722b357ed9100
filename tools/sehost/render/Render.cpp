#include "Render.h"

#include <cmath>
#include <map>
#include <memory>

#include "AudioFile.h"
#include "Patch.h"
#include "Progress.h"
#include "../common/OutputFile.h"
#include "../common/PinValues.h"
#include "../common/Process.h"
#include "../common/Text.h"

namespace sehost::tool {

namespace {

bool bareName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

std::string dbfs(double level) {
    if (!(level > 0.0)) return "-inf";
    const double db = 20.0 * std::log10(level);
    return format("%.1f", std::fabs(db) < 0.05 ? 0.0 : db);  // never "-0.0"
}

class Builder {
public:
    Builder(const RenderSpec& plan, const RenderOptions& options, Patch& patch, std::string* error)
        : m_spec(plan), m_options(options), m_patch(patch), m_error(error) {}

    bool fail(const std::string& where, const std::string& message) {
        *m_error = (where.empty() ? std::string() : where + ": ") + message;
        return false;
    }

    bool modules() {
        for (const ModuleSpec& m : m_spec.modules) {
            if (m_ids.count(m.label)) return fail(m.where, "module " + quoted(m.label) + " is named twice");
            std::vector<std::string> looked;
            const std::string path = resolvePlugin(m.plugin, m.baseDir, m_options.pluginDirs, &looked);
            if (path.empty())
                return fail(m.where, "module " + quoted(m.label) + ": plug-in " + quoted(m.plugin) + " not found (looked for " + join(looked, ", ") + ")");
            std::string error;
            auto library = Library::load(path, &error);
            if (!library) return fail(m.where, "module " + quoted(m.label) + ": " + error);
            const int id = m_patch.add(library, m.label, &error);
            if (id < 0) return fail(m.where, "module " + quoted(m.label) + ": " + error);
            m_ids[m.label] = id;
            m_labels.push_back(m.label);
        }
        return true;
    }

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

    bool pin(int id, const std::string& name, const std::string& where, int* pin) {
        std::string error;
        *pin = findPin(m_patch.instance(id).pins(), name, &error);
        if (*pin < 0) return fail(where, m_patch.label(id) + ": " + error);
        return true;
    }

    const PinDescription& description(int id, int pin) { return m_patch.instance(id).pins()[static_cast<size_t>(pin)].description; }

    bool wires() {
        for (const WireSpec& w : m_spec.wires) {
            int from, to, out, in;
            if (!module(w.from, w.where, &from) || !module(w.to, w.where, &to) || !pin(from, w.output, w.where, &out) ||
                !pin(to, w.input, w.where, &in))
                return false;
            std::string error;
            if (!m_patch.connect(from, out, to, in, &error)) return fail(w.where, error);
        }
        return true;
    }

    // A setting of an input at a clock: stream values in volts, list values by entry or index.
    bool set(int id, const Setting& s, int32_t clock) {
        int p;
        if (!pin(id, s.pin, s.where, &p)) return false;
        const PinDescription& d = description(id, p);
        const std::string name = m_patch.label(id) + ": pin " + quoted(d.name);
        if (!d.isInput()) return fail(s.where, name + " is an output; only inputs can be set");
        if (m_patch.isConnected(id, p)) return fail(s.where, name + " is wired; a wired input cannot also be set");
        std::string error;
        if (d.isStream()) {
            float sample = 0.0f;
            if (s.value.kind == Value::Text) {
                if (!parseStreamValue(d, s.value.text, &sample, &error)) return fail(s.where, m_patch.label(id) + ": " + error);
            } else {
                sample = static_cast<float>(s.value.number / 10.0);
            }
            m_patch.setStream(id, p, sample, clock);
            return true;
        }
        if (d.isList()) {
            int16_t value = 0;
            if (s.value.kind == Value::Integer) {
                const std::vector<ListEntry> entries = parseList(d.listOrRange);
                const long long index = static_cast<long long>(s.value.number);
                if (index < 0 || index >= static_cast<long long>(entries.size()))
                    return fail(s.where, m_patch.label(id) + ": index " + s.value.text + " is not in the list of pin " + quoted(d.name) + " (" +
                                             listForMessage(d) + format(", or an index 0 to %zu)", entries.empty() ? 0 : entries.size() - 1));
                value = static_cast<int16_t>(entries[static_cast<size_t>(index)].value);
            } else if (s.value.kind == Value::Number) {
                return fail(s.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is a list; give an entry text or an index, not " + s.value.text);
            } else if (!parseListValue(d, s.value.text, &value, &error)) {
                return fail(s.where, m_patch.label(id) + ": " + error);
            }
            m_patch.setList(id, p, value, clock);
            return true;
        }
        return fail(s.where, name + " has a datatype that cannot be set");
    }

    int32_t clockAt(double seconds) const { return static_cast<int32_t>(std::llround(seconds * m_spec.settings.rate)); }

    bool settings() {
        for (const ModuleSpec& m : m_spec.modules)
            for (const Setting& s : m.settings)
                if (!set(m_ids[m.label], s, 0)) return false;
        for (const ChangeSpec& c : m_spec.changes) {
            int id;
            if (!module(c.module, c.setting.where, &id)) return false;
            if (!(c.at >= 0.0)) return fail(c.setting.where, format("a change at %g s is before the start", c.at));
            if (!set(id, c.setting, clockAt(c.at))) return false;
        }
        for (const RampSpec& r : m_spec.ramps) {
            int id, p;
            if (!module(r.module, r.where, &id) || !pin(id, r.pin, r.where, &p)) return false;
            const PinDescription& d = description(id, p);
            if (!d.isStream() || !d.isInput()) return fail(r.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is not a stream input; only those ramp");
            if (m_patch.isConnected(id, p)) return fail(r.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is wired; a wired input cannot ramp");
            if (!(r.start >= 0.0) || !(r.end > r.start))
                return fail(r.where, format("a ramp runs from %g s to %g s; it must start at 0 s or later and end after it starts", r.start, r.end));
            m_patch.rampStream(id, p, static_cast<float>(r.from / 10.0), static_cast<float>(r.to / 10.0), clockAt(r.start), clockAt(r.end));
        }
        return true;
    }

    bool outputs(std::vector<std::pair<int, int>>* channels, std::vector<std::string>* names) {
        for (const OutputSpec& o : m_spec.outputs) {
            int id, p;
            if (!module(o.module, o.where, &id) || !pin(id, o.pin, o.where, &p)) return false;
            const PinDescription& d = description(id, p);
            if (!d.isStream() || d.isInput()) return fail(o.where, m_patch.label(id) + ": pin " + quoted(d.name) + " is not a stream output");
            channels->emplace_back(id, p);
            names->push_back(m_patch.label(id) + "." + d.name);
        }
        if (!channels->empty()) return true;
        // By default every output that feeds nothing, module by module.
        for (int id = 0; id < m_patch.size(); ++id)
            for (const HostPin& hp : m_patch.instance(id).pins()) {
                if (!hp.description.isStream() || hp.description.isInput()) continue;
                bool feeds = false;
                for (const WireSpec& w : m_spec.wires) feeds = feeds || (w.from == m_patch.label(id) && findPin(m_patch.instance(id).pins(), w.output, nullptr) == hp.index);
                if (feeds) continue;
                channels->emplace_back(id, hp.index);
                names->push_back(m_patch.label(id) + "." + hp.description.name);
            }
        if (channels->empty()) return fail(m_spec.source, "nothing to write: no module has a stream output");
        return true;
    }

private:
    const RenderSpec& m_spec;
    const RenderOptions& m_options;
    Patch& m_patch;
    std::string* m_error;
    std::map<std::string, int> m_ids;
    std::vector<std::string> m_labels;
};

}  // namespace

std::string resolvePlugin(const std::string& plugin, const std::string& baseDir, const std::vector<std::string>& dirs,
                          std::vector<std::string>* looked) {
    if (!bareName(plugin)) {
        const std::string path = (plugin[0] == '/' || baseDir.empty()) ? plugin : baseDir + "/" + plugin;
        looked->push_back(path);
        return fileExists(path) ? path : std::string();
    }
    std::vector<std::string> search = dirs;
    search.push_back(executableDir());
    if (!baseDir.empty()) search.push_back(baseDir);
    const std::string suffix = nativeBinaryKind() == BinaryKind::Pe32x86 ? ".dll" : ".so";
    for (const std::string& dir : search) {
        const std::string candidate = dir + "/" + plugin + suffix;
        looked->push_back(candidate);
        if (fileExists(candidate)) return candidate;
    }
    return std::string();
}

bool render(const RenderSpec& plan, const RenderOptions& options, std::string* summary, std::string* error) {
    const RenderSettings& s = plan.settings;
    const std::string at = s.where;
    auto fail = [&](const std::string& message) {
        *error = (at.empty() ? std::string() : at + ": ") + message;
        return false;
    };
    if (!(s.seconds > 0.0) || s.seconds > 3600.0) return fail(format("seconds is %g; give more than 0 and at most 3600", s.seconds));
    if (!(s.rate >= 1000.0 && s.rate <= 768000.0) || s.rate != std::floor(s.rate))
        return fail(format("rate is %g; give a whole number of Hz from 1000 to 768000", s.rate));
    if (s.block < 1 || s.block > 65536) return fail(format("block is %d; give 1 to 65536 samples", s.block));
    if (!AudioWriter::knownFormat(s.format)) return fail("format " + quoted(s.format) + " is not float, pcm16 or pcm24");
    const double frames = std::llround(s.seconds * s.rate);
    if (frames + s.block >= 2147483647.0) return fail("the render is longer than the host's sample clock counts");
    if (!OutputFile::checkTarget(options.output, options.force, error)) return false;

    Patch patch(static_cast<float>(s.rate), s.block);
    Builder build(plan, options, patch, error);
    std::vector<std::pair<int, int>> channels;
    std::vector<std::string> names;
    if (!build.modules() || !build.wires() || !build.settings() || !build.outputs(&channels, &names)) return false;
    if (!patch.start(error)) return false;

    OutputFile out;
    if (!out.open(options.output, options.force, error)) return false;
    AudioWriter writer;
    const int nch = static_cast<int>(channels.size());
    if (!writer.open(out.descriptor(), options.output, nch, static_cast<int>(s.rate), s.format, error)) return false;
    std::vector<double> peak(static_cast<size_t>(nch), 0.0), energy(static_cast<size_t>(nch), 0.0);
    long nonFinite = 0;
    std::vector<float> interleaved(static_cast<size_t>(s.block) * static_cast<size_t>(nch));
    Progress progress(options.progress);
    const long total = static_cast<long>(frames);
    for (long done = 0; done < total;) {
        const int n = static_cast<int>(std::min<long>(s.block, total - done));
        patch.runBlock(n);
        for (int c = 0; c < nch; ++c) {
            const float* data = patch.instance(channels[static_cast<size_t>(c)].first).buffer(channels[static_cast<size_t>(c)].second);
            for (int i = 0; i < n; ++i) {
                float v = data[i];
                if (!std::isfinite(v)) {
                    ++nonFinite;
                    if (s.format != "float") v = 0.0f;  // PCM has no NaN; keep the file playable
                } else {
                    peak[static_cast<size_t>(c)] = std::max(peak[static_cast<size_t>(c)], std::fabs(static_cast<double>(v)));
                    energy[static_cast<size_t>(c)] += static_cast<double>(v) * v;
                }
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(nch) + static_cast<size_t>(c)] = v;
            }
        }
        if (!writer.write(interleaved.data(), n, error)) return false;
        done += n;
        progress.update(static_cast<double>(done), static_cast<double>(total));
    }
    progress.finish();
    if (!writer.close(error) || !out.commit(error)) return false;
    std::vector<std::string> levels;
    for (int c = 0; c < nch; ++c) {
        const double rms = std::sqrt(energy[static_cast<size_t>(c)] / static_cast<double>(total));
        levels.push_back(names[static_cast<size_t>(c)] + " " + dbfs(peak[static_cast<size_t>(c)]) + "/" + dbfs(rms));
    }
    *summary = options.output + format(": %.2f s, %d channel%s at %.0f Hz, ", static_cast<double>(total) / s.rate, nch, nch == 1 ? "" : "s", s.rate) +
               AudioWriter::formatName(s.format) + "; peak/RMS dBFS: " + join(levels, ", ") +
               (nonFinite ? format("; %ld non-finite samples", nonFinite) : std::string());
    return true;
}

}  // namespace sehost::tool
