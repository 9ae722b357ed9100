// Loads bundles with lilv, the library the Linux LV2 hosts use, and drives one plug-in instance
// as such a host does: a buffer per port, control values, run(n).
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test {

// One lilv world over the given bundle folders (each holding *.lv2 bundles).
class World {
public:
    // Loads every entry ending in .lv2 directly under each root. A root that cannot be opened sets
    // the error code and yields no entries, so it is skipped without a message.
    explicit World(const std::vector<std::string>& roots) : m_world(lilv_world_new()) {
        for (const std::string& root : roots) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
                if (entry.path().extension() != ".lv2") continue;
                // lilv takes a bundle as a directory URI, which must end in a slash.
                const std::string path = "file://" + entry.path().string() + "/";
                LilvNode* uri = lilv_new_uri(m_world, path.c_str());
                lilv_world_load_bundle(m_world, uri);
                lilv_node_free(uri);
            }
        }
    }
    ~World() { lilv_world_free(m_world); }
    // A copy would free the same lilv world twice.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* get() const { return m_world; }
    // Null when no loaded bundle has this URI. The plug-in belongs to the world and must not be
    // freed by the caller.
    const LilvPlugin* plugin(const std::string& uri) const {
        LilvNode* node = lilv_new_uri(m_world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
        lilv_node_free(node);
        return p;
    }
    bool isA(const LilvPlugin* p, const LilvPort* port, const char* classUri) const {
        LilvNode* node = lilv_new_uri(m_world, classUri);
        const bool is = lilv_port_is_a(p, port, node);
        lilv_node_free(node);
        return is;
    }

private:
    LilvWorld* m_world;
};

// A URID map as hosts give it.
class UridMap {
public:
    UridMap() {
        // The handle points at this object, so it must stay at its address for as long as a
        // plug-in may call the map.
        m_map.handle = this;
        m_map.map = &UridMap::map;
    }
    LV2_URID_Map* feature() { return &m_map; }
    LV2_URID id(const char* uri) { return map(this, uri); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        auto it = self->m_ids.find(uri);
        if (it != self->m_ids.end()) return it->second;
        // Ids count from 1 because LV2 reserves 0 for "no URID". A URI seen before gets its
        // earlier id, so the first two distinct URIs are 1 and 2 however often they are asked for.
        const LV2_URID id = static_cast<LV2_URID>(self->m_ids.size() + 1);
        self->m_ids[uri] = id;
        return id;
    }
    LV2_URID_Map m_map;
    std::map<std::string, LV2_URID> m_ids;
};

// One instance with a buffer of `frames` samples per audio/CV port and a float per control port.
class Rig {
public:
    // maxBlock > 0 passes bufsz:maxBlockLength through the options feature.
    Rig(const World& world, const std::string& uri, double rate, uint32_t frames, int32_t maxBlock = 0)
        : m_world(world), m_frames(frames) {
        m_plugin = world.plugin(uri);
        // On this return and the one after instantiation m_instance stays null; callers check ok()
        // before using anything else.
        if (m_plugin == nullptr) return;
        m_block = maxBlock;
        m_mapFeature = {LV2_URID__map, m_urids.feature()};
        // The keys come from the same map the plug-in is handed, so its own lookup of these URIs
        // gives equal ids.
        const LV2_URID key = m_urids.id(LV2_BUF_SIZE__maxBlockLength), intType = m_urids.id(LV2_ATOM__Int);
        // The option holds the address of m_block, not its value, so m_block is set before
        // instantiation and lives as long as the rig.
        m_options[0] = {LV2_OPTIONS_INSTANCE, 0, key, sizeof(int32_t), intType, &m_block};
        // An entry with zero key and null value ends the options array.
        m_options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        m_optionsFeature = {LV2_OPTIONS__options, m_options};
        m_features[0] = &m_mapFeature;
        // Without a block size this null ends the feature list early, and the plug-in sees only
        // the URID map.
        m_features[1] = maxBlock > 0 ? &m_optionsFeature : nullptr;
        m_features[2] = nullptr;
        m_instance = lilv_plugin_instantiate(m_plugin, rate, m_features);
        if (m_instance == nullptr) return;
        const uint32_t ports = lilv_plugin_get_num_ports(m_plugin);
        // Sized once, before any port is connected: the plug-in keeps pointers into these vectors,
        // and a later reallocation would leave them dangling.
        m_buffers.resize(ports);
        m_controls.assign(ports, 0.0f);
        m_detached.assign(ports, false);
        std::vector<float> defaults(ports, 0.0f);
        // The two nulls skip minimum and maximum. Only control ports use the result below.
        lilv_plugin_get_port_ranges_float(m_plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(m_plugin, i);
            m_symbols[lilv_node_as_string(lilv_port_get_symbol(m_plugin, port))] = i;
            if (world.isA(m_plugin, port, LV2_CORE__ControlPort)) {
                m_controls[i] = defaults[i];
                lilv_instance_connect_port(m_instance, i, &m_controls[i]);
            } else {
                // Control ports keep an empty buffer, which is how attach() tells them apart.
                m_buffers[i].assign(frames, 0.0f);
                lilv_instance_connect_port(m_instance, i, m_buffers[i].data());
            }
        }
        // Activated last, when every port has a buffer or a control value.
        lilv_instance_activate(m_instance);
    }
    ~Rig() {
        if (m_instance) {
            // Runs before the members are destroyed, so the buffers outlive the instance.
            lilv_instance_deactivate(m_instance);
            lilv_instance_free(m_instance);
        }
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool ok() const { return m_instance != nullptr; }
    const LilvPlugin* plugin() const { return m_plugin; }
    LilvInstance* instance() const { return m_instance; }
    // Throws std::out_of_range for an unknown symbol, so a misspelt name fails at once.
    uint32_t port(const std::string& symbol) const { return m_symbols.at(symbol); }
    float& control(const std::string& symbol) { return m_controls.at(port(symbol)); }
    float* controlAt(uint32_t i) { return &m_controls.at(i); }
    std::vector<float>& buffer(const std::string& symbol) { return m_buffers.at(port(symbol)); }
    // Disconnects (null) or reconnects an optional port.
    void connect(const std::string& symbol, bool connected) { connectIndex(port(symbol), connected); }
    // For audio and CV ports only, since a control port has no buffer here. The choice is
    // remembered so that attach() does not reconnect a detached port.
    void connectIndex(uint32_t i, bool connected) {
        m_detached.resize(m_buffers.size(), false);
        m_detached[i] = !connected;
        lilv_instance_connect_port(m_instance, i, connected ? m_buffers[i].data() : nullptr);
    }
    void run(uint32_t frames) { lilv_instance_run(m_instance, frames); }
    // Runs `frames` at `offset` of the buffers (ports reconnected there), as a host with one long
    // buffer and several run() calls.
    void runAt(uint32_t offset, uint32_t frames) {
        // offset + frames must stay within the buffer length. With 64-sample buffers, runAt(16,
        // 32) covers samples 16 to 47.
        attach(offset);
        lilv_instance_run(m_instance, frames);
        // Back to the start, so that a plain run() afterwards uses the buffers from sample 0.
        attach(0);
    }
    // Ports are not reconnected: connections and control values carry over the restart.
    void reactivate() {
        lilv_instance_deactivate(m_instance);
        lilv_instance_activate(m_instance);
    }

private:
    void attach(uint32_t offset) {
        m_detached.resize(m_buffers.size(), false);
        for (size_t i = 0; i < m_buffers.size(); ++i)
            if (!m_buffers[i].empty() && !m_detached[i])
                lilv_instance_connect_port(m_instance, static_cast<uint32_t>(i), m_buffers[i].data() + offset);
    }

    const World& m_world;
    uint32_t m_frames;
    // Owned by the World, which must outlive this rig.
    const LilvPlugin* m_plugin = nullptr;
    LilvInstance* m_instance = nullptr;
    UridMap m_urids;
    int32_t m_block = 0;
    LV2_Options_Option m_options[2];
    LV2_Feature m_mapFeature, m_optionsFeature;
    const LV2_Feature* m_features[3];
    std::vector<std::vector<float>> m_buffers;
    std::vector<float> m_controls;
    std::map<std::string, uint32_t> m_symbols;
    std::vector<bool> m_detached;
};

}  // namespace lv2test
