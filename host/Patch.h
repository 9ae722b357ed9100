// Instances wired output to input and run on one sample clock, as the host runs a patch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Instance.h"

namespace sehost {

class Patch {
public:
    Patch(float sampleRate, int32_t blockSize, int32_t guardSamples = 0);

    // Creates an instance of the library (makeModule and pin descriptions); -1 and *error on failure.
    int32_t add(std::shared_ptr<Library> library, const std::string& label, std::string* error);
    Instance& instance(int32_t id) { return *m_nodes.at(static_cast<size_t>(id)).instance; }
    const std::string& label(int32_t id) const { return m_nodes.at(static_cast<size_t>(id)).label; }
    int32_t size() const { return static_cast<int32_t>(m_nodes.size()); }

    // A wire from an output stream pin to an input stream pin; refused (with *error) when it starts
    // at an input, ends at an output, feeds an input twice or closes a cycle. Before start.
    bool connect(int32_t from, int32_t outPin, int32_t to, int32_t inPin, std::string* error);
    bool isConnected(int32_t id, int32_t inPin) const;

    // Values of unconnected inputs. At clock 0 before start they are the starting values; later
    // clocks are timed changes, delivered as status events with the block split at that sample.
    void setStream(int32_t id, int32_t pin, float value, int32_t clock = 0);
    void rampStream(int32_t id, int32_t pin, float from, float to, int32_t startClock, int32_t endClock);
    void setList(int32_t id, int32_t pin, int16_t value, int32_t clock = 0);
    // Feeds an unconnected stream input from sample data, from clock 0 (before start): the samples
    // go into the buffer as they are, the input streams while they play, and after the last one it
    // holds 0.0 and reports PS_CHANGED_ONCE. A later timed change or ramp of the pin ends the data.
    void playStream(int32_t id, int32_t pin, std::shared_ptr<const std::vector<float>> samples);

    // Dependency order, open, defaults and the first status of every input.
    bool start(std::string* error);
    // One block of count samples (at most the block size), every instance in dependency order.
    void runBlock(int32_t count);
    int32_t clock() const { return m_clock; }
    int32_t blockSize() const { return m_blockSize; }
    float sampleRate() const { return m_sampleRate; }
    // Flush denormals to zero during runBlock (the host's choice; restored after every block).
    void setFlushToZero(bool on) { m_flushToZero = on; }
    const std::vector<int32_t>& order() const { return m_order; }

private:
    struct Change {
        int32_t clock;
        bool ramp;
        float from;
        float to;
        int32_t end;
        uint64_t sequence;
    };
    struct Source {
        int32_t pin;
        float value = 0.0f;
        bool ramping = false;
        float rampFrom = 0.0f, rampTo = 0.0f;
        int32_t rampStart = 0, rampEnd = 0;
        bool streamingAtStart = false;
        bool set = false;
        std::shared_ptr<const std::vector<float>> samples;  // played from clock 0, then 0.0
        std::vector<Change> changes;
    };
    struct Wire {
        int32_t from, outPin, to, inPin;
    };
    struct Node {
        std::unique_ptr<Instance> instance;
        std::string label;
        std::vector<Source> sources;
        std::vector<std::pair<int32_t, int16_t>> startLists;
    };
    Source& source(int32_t id, int32_t pin);
    void fillSources(Node& node, int32_t count);
    void forwardStatuses(int32_t id);
    bool reaches(int32_t from, int32_t to) const;

    float m_sampleRate;
    int32_t m_blockSize;
    int32_t m_guardSamples;
    int32_t m_clock = 0;
    bool m_started = false;
    bool m_flushToZero = false;
    uint64_t m_sequence = 0;
    std::vector<Node> m_nodes;
    std::vector<Wire> m_wires;
    std::vector<int32_t> m_order;
};

}  // namespace sehost
