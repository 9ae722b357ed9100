/*
 * Runs one module instance behind the LV2 C interface. Plugin::create finds and loads the bundle's
 * module and maps its pins to ports; activate opens the instance and sorts the ports into stream
 * inputs, controls and outputs; run cuts the host's block into slices, copying samples in,
 * reporting changed inputs, processing and copying samples out. A port number indexes the map, the
 * port states and the held samples alike. Until an activate has succeeded, run writes silence. The
 * free functions at the end turn the host's handle back into a Plugin.
 */
#include "Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "Bundle.h"
#include "Numbers.h"

namespace se_lv2 {

namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// bufsz:maxBlockLength from the host's options, 0 when it gives none.
int32_t maxBlockLength(const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    // The feature list ends with a null pointer. Both features are needed: the options name their
    // keys by numbers that only the host's URID map can give.
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (map == nullptr || options == nullptr) return 0;
    const LV2_URID key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    // A zero key ends the options array. Type and size are both checked before the value is read
    // as an int32_t.
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != key || o->type != intType || o->size != sizeof(int32_t) || o->value == nullptr) continue;
        int32_t value;
        std::memcpy(&value, o->value, sizeof value);
        return value > 0 ? value : 0;
    }
    return 0;
}

// Failures outside run() go to stderr: LV2 gives instantiate and activate no other channel.
void report(const char* what, bool ok, const std::string& error) {
    if (!ok) std::fprintf(stderr, "se_lv2: %s: %s\n", what, error.c_str());
}

}  // namespace

Plugin* Plugin::create(const char* uri, double sampleRate, const std::string& bundleDir,
                       const LV2_Feature* const* features, std::string* error) {
    // Owned here until release(), so each early return frees the half-made plug-in.
    std::unique_ptr<Plugin> plugin(new (std::nothrow) Plugin());
    if (!plugin) {
        *error = "out of memory";
        return nullptr;
    }
    // Written as a negated test so that NaN, which fails every comparison, is refused along with
    // zero and negative rates.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate) || sampleRate > 1.0e7) {
        *error = "sample rate " + std::to_string(sampleRate) + " out of range";
        return nullptr;
    }
    if (!findModule(bundleDir, baseName(wrapperPath()), &plugin->m_modulePath, error)) return nullptr;
    plugin->m_library = sehost::Library::load(plugin->m_modulePath, error);
    if (!plugin->m_library) return nullptr;
    sehost::ModuleInfo info;
    if (!plugin->m_library->readInfo(&info, error)) return nullptr;
    // The folder's module may not be the one the host asked for, so the URI made from its own info
    // has to match.
    if (uri == nullptr || pluginUri(info) != uri) {
        *error = plugin->m_modulePath + " is " + pluginUri(info) + ", not " + (uri ? uri : "(no URI)");
        return nullptr;
    }
    const int32_t given = maxBlockLength(features);
    // This is the largest slice run() hands to the instance, not a limit on the host: longer
    // blocks are cut up.
    plugin->m_block = given > 0 ? std::min(given, kLargestBlock) : kDefaultBlock;
    plugin->m_sampleRate = static_cast<float>(sampleRate);
    if (!plugin->makeInstance(error)) return nullptr;
    if (!mapPorts(plugin->m_instance->pins(), &plugin->m_map, error)) {
        *error = plugin->m_modulePath + ": " + *error;
        return nullptr;
    }
    plugin->m_ports.assign(plugin->m_map.ports.size(), PortState());
    plugin->m_held.assign(plugin->m_map.ports.size(), 0.0f);
    return plugin.release();
}

// Replaces the instance with a new, unopened one. On failure m_instance is null, which makes the
// next activate try again.
bool Plugin::makeInstance(std::string* error) {
    sehost::InstanceOptions options;
    options.sampleRate = m_sampleRate;
    options.blockSize = m_block;
    options.recordCalls = false;
    m_instance.reset();  // closes the previous object first
    m_instance.reset(new sehost::Instance(m_library, options));
    if (!m_instance->create(error)) {
        m_instance.reset();
        return false;
    }
    // The map is still empty when create() calls this. Later calls reuse the map's pin numbers, so
    // a different pin count is refused.
    if (!m_map.ports.empty() && m_instance->pins().size() != m_map.ports.size()) {
        *error = m_modulePath + ": the module has changed its pins";
        m_instance.reset();
        return false;
    }
    return true;
}

// Only stores the pointer; the data is read or written in run(). Null disconnects the port, and a
// port number past the end is ignored.
void Plugin::connect(uint32_t port, void* data) {
    if (port < m_ports.size()) m_ports[port].data = data;
}

bool Plugin::activate(std::string* error) {
    // Cleared first, so any failure below leaves run() writing silence.
    m_active = false;
    // The first activation uses the instance from create(); one that has been opened before is
    // replaced, so the module starts afresh.
    if ((m_opened || !m_instance) && !makeInstance(error)) return false;
    m_instance->applyDefaults();
    if (!m_instance->open(error)) return false;
    m_opened = true;
    m_clock = 0;
    m_instance->setBufferClock(0);
    for (PortState& s : m_ports) {
        s.streaming = false;
        s.value = 0.0f;
        s.index = 0;
    }
    std::fill(m_held.begin(), m_held.end(), 0.0f);
    m_streamInputs.clear();
    m_outputs.clear();
    m_controls.clear();
    for (size_t i = 0; i < m_map.ports.size(); ++i) {
        const Port& port = m_map.ports[i];
        // Fetched again at each activation, since buffers from an earlier instance went with it.
        float* buffer = m_instance->buffer(port.pin);
        if (!port.input) m_outputs.push_back(Stream{i, buffer});
        else if (port.kind == PortKind::Audio || port.kind == PortKind::CV) m_streamInputs.push_back(Stream{i, buffer});
        else m_controls.push_back(i);
    }
    // Makes the next run report every input, changed or not.
    m_started = false;
    m_active = true;
    return true;
}

void Plugin::silence(uint32_t frames) {
    for (size_t i = 0; i < m_map.ports.size(); ++i) {
        float* out = static_cast<float*>(m_ports[i].data);
        if (!m_map.ports[i].input && out) std::fill(out, out + frames, 0.0f);
    }
}

// Every input's first status (in pin order, as the host reports them after open), then on later
// runs only what changed. All at the first frame of the run, after its input samples are written.
void Plugin::deliverChanges() {
    if (!m_started) {
        m_started = true;
        for (size_t i = 0; i < m_map.ports.size(); ++i)
            if (m_map.ports[i].input) deliver(i, true);
        return;
    }
    // Later runs: a connection that came or went, a control value whose bits changed.
    for (const Stream& s : m_streamInputs)
        if ((m_ports[s.port].data != nullptr) != m_ports[s.port].streaming) deliver(s.port, false);
    // Bits are compared because NaN never equals itself and would count as a change on every run.
    // A disconnected control is skipped and keeps its last value.
    for (size_t i : m_controls) {
        const float* data = static_cast<const float*>(m_ports[i].data);
        if (data == nullptr) continue;
        uint32_t bits;
        std::memcpy(&bits, data, sizeof bits);
        if (bits != m_ports[i].raw) deliver(i, false);
    }
}

// Reports one input to the module. With first set, it reports even an unchanged value and starts
// from the port's default; otherwise it starts from the value held.
void Plugin::deliver(size_t i, bool first) {
    sehost::Instance& instance = *m_instance;
    const Port& port = m_map.ports[i];
    PortState& s = m_ports[i];
    const float* data = static_cast<const float*>(s.data);
    switch (port.kind) {
        case PortKind::Audio:
        case PortKind::CV: {
            const bool connected = data != nullptr;
            s.streaming = connected;
            // With no host data to copy, run() leaves this buffer alone, so the default stays in
            // it for later slices.
            if (!connected) instance.fill(port.pin, port.defaultSample);
            instance.setStatus(port.pin, connected ? PS_STREAMING : PS_CHANGED_ONCE);
            break;
        }
        case PortKind::Control: {
            float value = first ? port.defaultValue : s.value;
            float given;
            // Noted even if the value is then refused, so the same bits are not looked at again on
            // the next run.
            if (data) std::memcpy(&s.raw, data, sizeof s.raw);
            if (data && clampControl(port, *data, &given)) value = given;
            // The raw bits changed but the resulting value may not have: a refused value leaves
            // the held one, and the module hears nothing.
            if (!first && sehost::sameBits(value, s.value)) break;
            s.value = value;
            instance.fill(port.pin, sampleFromVolts(port, value));
            instance.setStatus(port.pin, PS_CHANGED_ONCE);
            break;
        }
        case PortKind::Enumeration: {
            int32_t index = first ? static_cast<int32_t>(port.defaultValue) : s.index;
            if (data) std::memcpy(&s.raw, data, sizeof s.raw);
            // NaN picks no entry, so the default or the held index stays.
            if (data && !std::isnan(*data)) index = enumerationIndex(port, *data);
            if (!first && index == s.index) break;
            s.index = index;
            // The module gets the value stored at the chosen point, not the index itself.
            instance.setList(port.pin, static_cast<int16_t>(port.points[static_cast<size_t>(index)].value), PS_CHANGED_ONCE);
            break;
        }
    }
}

// With m_block at 256, 1000 frames run as slices of 256, 256, 256 and 232. Zero frames do nothing,
// so the first statuses wait for a run that has samples.
void Plugin::run(uint32_t frames) {
    if (!m_active) {
        silence(frames);
        return;
    }
    sehost::Instance& instance = *m_instance;
    uint32_t done = 0;
    while (done < frames) {
        const int32_t length = static_cast<int32_t>(std::min<uint32_t>(frames - done, static_cast<uint32_t>(m_block)));
        const size_t bytes = static_cast<size_t>(length) * sizeof(float);
        for (const Stream& s : m_streamInputs) {
            const float* in = static_cast<const float*>(m_ports[s.port].data);
            if (in) std::memcpy(s.buffer, in + done, bytes);
        }
        // Port pointers and control values are looked at once per run, so later slices have
        // nothing new to report.
        if (done == 0) deliverChanges();
        // A module that asked to sleep is not called; its outputs hold their last sample.
        const bool called = !instance.asleep();
        if (called) instance.process(0, length);
        for (const Stream& s : m_outputs) {
            float* out = static_cast<float*>(m_ports[s.port].data);
            if (out == nullptr) continue;
            if (called) {
                std::memcpy(out + done, s.buffer, bytes);
                // Kept for slices where the module sleeps. A slice has at least one sample, so the
                // index is valid.
                m_held[s.port] = s.buffer[length - 1];
            } else {
                std::fill(out + done, out + done + length, m_held[s.port]);
            }
        }
        // Moved on after processing, so the next slice begins where this one ended: 0, 256, 512
        // and so on.
        m_clock += static_cast<uint32_t>(length);
        instance.setBufferClock(static_cast<int32_t>(m_clock));
        done += static_cast<uint32_t>(length);
    }
}

namespace {

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundle,
                       const LV2_Feature* const* features) {
    std::string error;
    Plugin* plugin = nullptr;
    try {
        // Exceptions must not cross into the host's C code, so they become a message and a null
        // handle, which LV2 takes as failure.
        plugin = Plugin::create(descriptor ? descriptor->URI : nullptr, rate, bundle ? bundle : "", features, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    report("instantiate", plugin != nullptr, error);
    return plugin;
}

void connectPort(LV2_Handle h, uint32_t port, void* data) { static_cast<Plugin*>(h)->connect(port, data); }

void activate(LV2_Handle h) {
    std::string error;
    bool ok = false;
    try {
        ok = static_cast<Plugin*>(h)->activate(&error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // LV2's activate returns nothing, so a failure shows up as this message and as silent output
    // from run().
    report("activate", ok, error);
}

void run(LV2_Handle h, uint32_t frames) { static_cast<Plugin*>(h)->run(frames); }

// Nothing is closed here; the instance stays until the next activate replaces it or cleanup
// deletes the plug-in.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle h) { delete static_cast<Plugin*>(h); }

const void* extensionData(const char*) { return nullptr; }

}  // namespace

LV2_Descriptor pluginDescriptor() {
    LV2_Descriptor d;
    // Left for the caller to set, as the URI depends on the bundle's module; descriptorFor points
    // it at the string in its entry.
    d.URI = nullptr;
    d.instantiate = &instantiate;
    d.connect_port = &connectPort;
    d.activate = &activate;
    d.run = &run;
    d.deactivate = &deactivate;
    d.cleanup = &cleanup;
    d.extension_data = &extensionData;
    return d;
}

}  // namespace se_lv2
