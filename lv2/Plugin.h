// One LV2 instance: a plug-in of this interface driven through the host library. Ports are read
// at the start of every run(): a control port whose value changed is written into its pin and
// reported PS_CHANGED_ONCE at that frame; connected audio and CV inputs stream. run() splits the
// host's frames into blocks of at most the module's block size and never allocates, locks or
// calls the system.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Instance.h"
#include "Library.h"
#include "PortMap.h"

namespace se_lv2 {

// The block size a module gets when the host does not say its maximum (bufsz:maxBlockLength),
// and the largest one it gets whatever the host says; run() splits longer runs.
constexpr int32_t kDefaultBlock = 4096;
constexpr int32_t kLargestBlock = 8192;

class Plugin {
public:
    // Null and *error when the module cannot be loaded, is not the one the URI names, or has a
    // pin without a port.
    static Plugin* create(const char* uri, double sampleRate, const std::string& bundleDir,
                          const LV2_Feature* const* features, std::string* error);

    void connect(uint32_t port, void* data);
    // Opens a fresh instance of the module (a re-activation starts over).
    bool activate(std::string* error);
    void run(uint32_t frames);

private:
    Plugin() = default;
    bool makeInstance(std::string* error);
    void deliverChanges();
    void deliver(size_t port, bool first);
    void silence(uint32_t frames);

    struct PortState {
        void* data = nullptr;
        bool streaming = false;  // audio and CV inputs: connected, so the pin streams
        float value = 0.0f;      // control ports: the value last given to the module
        int32_t index = 0;       // enumeration ports: the entry last given
        uint32_t raw = 0;        // control ports: the bits the host's value last had
    };

    std::shared_ptr<sehost::Library> m_library;
    std::unique_ptr<sehost::Instance> m_instance;
    PortMap m_map;
    std::vector<PortState> m_ports;
    std::vector<float> m_held;  // per port: an output's last sample, held while the module sleeps
    // Worked out at activation so that run() only walks what it moves.
    struct Stream {
        size_t port;
        float* buffer;  // the module's pin buffer
    };
    std::vector<Stream> m_streamInputs, m_outputs;
    std::vector<size_t> m_controls;  // control and enumeration ports
    std::string m_modulePath;
    float m_sampleRate = 44100.0f;
    int32_t m_block = kDefaultBlock;
    uint32_t m_clock = 0;       // the module's sample clock, counted modulo 2^32
    bool m_active = false;
    bool m_started = false;     // every input's first status sent
    bool m_opened = false;
};

// The descriptor's entries (URI left null: the bundle fills it from the module's id).
LV2_Descriptor pluginDescriptor();

}  // namespace se_lv2
