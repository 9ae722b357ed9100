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

    // Host time (64 bits, never wraps) of the run's first sample: 0 unless set, before start.
    // Every module clock starts at its low 32 bits, so a run can begin just before the 32-bit
    // clock wraps without playing the hours before.
    void setStartTime(int64_t time);
    int64_t startTime() const { return m_startTime; }

    // Values of unconnected inputs, at host times. Before start, a value at or before the start
    // time is the starting value; any other is a timed change, delivered as a status event with
    // the block split at its sample. A change scheduled at or past the end of what is run never
    // happens (pendingChanges and changesFrom tell which).
    void setStream(int32_t id, int32_t pin, float value, int64_t time = 0);
    void rampStream(int32_t id, int32_t pin, float from, float to, int64_t startTime, int64_t endTime);
    void setList(int32_t id, int32_t pin, int16_t value, int64_t time = 0);
    // Feeds an unconnected stream input from sample data, from the start (before start): the
    // samples go into the buffer as they are, the input streams while they play, and after the
    // last one it holds 0.0 and reports PS_CHANGED_ONCE. A later timed change or ramp of the pin
    // ends the data.
    void playStream(int32_t id, int32_t pin, std::shared_ptr<const std::vector<float>> samples);

    // A timed change as scheduled (starting values are not changes): for a ramp, time is its
    // start and endTime its end; otherwise the two are equal.
    struct ScheduledChange {
        int32_t id;
        int32_t pin;
        int64_t time;
        int64_t endTime;
        bool ramp;
    };
    // Timed changes whose time is at or after the given one, in time order (stable).
    std::vector<ScheduledChange> changesFrom(int64_t time) const;
    // How many timed changes have not begun: their time is at or after clock().
    size_t pendingChanges() const;

    // Dependency order, open, defaults and the first status of every input.
    bool start(std::string* error);
    // One block of count samples (at most the block size), every instance in dependency order.
    void runBlock(int32_t count);
    // The host time of the next sample to run.
    int64_t clock() const { return m_clock; }
    int32_t blockSize() const { return m_blockSize; }
    float sampleRate() const { return m_sampleRate; }
    // Flush denormals to zero during runBlock (the host's choice; restored after every block).
    void setFlushToZero(bool on) { m_flushToZero = on; }
    const std::vector<int32_t>& order() const { return m_order; }

private:
    struct Change {
        int64_t time;
        bool ramp;
        float from;
        float to;
        int64_t end;
        uint64_t sequence;
    };
    // What an input holds at a time, between changes.
    struct SourceState {
        float value = 0.0f;
        bool ramping = false;
        float rampFrom = 0.0f, rampTo = 0.0f;
        int64_t rampStart = 0, rampEnd = 0;
        bool playing = false;  // the sample data, from the start time
    };
    struct Source {
        int32_t pin;
        SourceState state;
        bool streamingAtStart = false;
        bool set = false;
        std::shared_ptr<const std::vector<float>> samples;
        // Changes in (time, sequence) order from `next` on; those before it are applied. Kept
        // sorted as they come (in order, usually), so a block only walks the ones inside it.
        std::vector<Change> changes;
        size_t next = 0;
        bool sorted = true;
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
    void addChange(Source& s, const Change& c);
    float valueAt(const Source& s, SourceState& state, int64_t time) const;
    void fillSources(Node& node, int32_t count);
    void forwardStatuses(int32_t id);
    bool reaches(int32_t from, int32_t to) const;

    float m_sampleRate;
    int32_t m_blockSize;
    int32_t m_guardSamples;
    int64_t m_startTime = 0;
    int64_t m_clock = 0;
    bool m_started = false;
    bool m_flushToZero = false;
    uint64_t m_sequence = 0;
    std::vector<Node> m_nodes;
    std::vector<Wire> m_wires;
    std::vector<ScheduledChange> m_changes;  // every timed change, as scheduled
    std::vector<int32_t> m_order;
};

}  // namespace sehost
