// One audio object of a plug-in, driven exactly as the host drives it: created with makeModule,
// described, given its rate, block size and buffers, opened, fed time-stamped status events and
// called block by block. Every host call it receives is answered and recorded.
//
// Time. The host counts samples from the start of its run in 64 bits (host time); that count never
// wraps, and everything the host schedules is at host times. The module sees only the low 32 bits
// (its sample clock: HC_SAMPLE_CLOCK, HC_PIN_BUFFER_CLOCK, event and status stamps), which wrap
// after 2^32 samples as the interface's clock does. A module's 32-bit stamp is turned back into a
// host time as the nearest one to the current clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../se_sdk2/SEInterface.h"
#include "Library.h"

namespace sehost {

// One pin description, copied out of the plug-in.
struct PinDescription {
    int32_t descriptionIndex = 0;  // j, the describePin index
    void* variable = nullptr;
    int32_t direction = DR_IN;
    int32_t datatype = DT_FSAMPLE;
    std::string name;
    std::string defaultValue;
    std::string listOrRange;
    bool hasDefault = false;
    bool hasListOrRange = false;
    uint32_t flags = 0;

    bool isStream() const { return datatype == DT_FSAMPLE; }
    bool isList() const { return datatype == DT_LIST; }
    bool isInput() const { return direction == DR_IN; }
};

// An entry of a list pin: "PhaseDist Ext=7" has text "PhaseDist Ext" and value 7.
struct ListEntry {
    std::string text;
    int32_t value;
};
// Entries of a list text, in index order (white space around entries is part of the text).
std::vector<ListEntry> parseList(const std::string& list);
// A stream default or range number written in volts ("5.000") as a sample value (0.5).
bool parseVolts(const std::string& text, float* sampleValue);

// A pin as the host holds it for an audio object (indices skip IO_UI_COMMUNICATION descriptions).
struct HostPin {
    int32_t index = 0;
    PinDescription description;
    bool repeated = false;        // bound by IO_REPEAT_LAST from the last description
    float* data = nullptr;        // element 0 of the pin's buffer (own or another instance's)
    int16_t listValue = 0;        // what the host writes into a list pin's variable
    int32_t inputStatus = PS_STEADY;
    int32_t outputStatus = -1;    // last status the module reported, -1 before any
    int32_t outputStatusClock = 0;
    int64_t outputStatusTime = 0;  // the same as a host time
};

struct InstanceOptions {
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t extraPins = 0;          // pins held past the described ones (bound by IO_REPEAT_LAST)
    int32_t pinCountOverride = -1;  // answer HC_PIN_COUNT with this instead, when >= 0
    bool refuseSharedMemory = false;  // leave HC_SHARED_MEMORY slots null and answer 0
    int32_t guardSamples = 0;       // canary floats before and after every buffer
    bool honourSleep = true;        // stop calling a module that asked to sleep
    int32_t maxDescriptions = 1024; // a describePin that never ends is an error past this
    int32_t maxPins = 4096;
    bool recordCalls = true;        // keep calls() and statusReports(); off, nothing is logged
};

// A host call as received.
struct HostCall {
    int32_t opcode;
    intptr_t index;
    intptr_t value;
    intptr_t ptr;
    float opt;
    int32_t clock;
};

// Called around every entry into the module (dispatch, event, block) and out of it (host calls).
class ModuleCallObserver {
public:
    enum Kind { Dispatch, Event, Block, HostCallback };
    virtual ~ModuleCallObserver() = default;
    virtual void enter(Kind kind) = 0;
    virtual void leave(Kind kind) = 0;
};

class Instance {
public:
    Instance(std::shared_ptr<Library> library, InstanceOptions options = {});
    ~Instance();  // closes the object if it still exists

    // makeModule(0, 1), then the pin descriptions and the host's pins and buffers.
    bool create(std::string* error);
    // Share another buffer for an input pin (a wire); before open.
    void connectInput(int32_t pin, float* buffer);
    // Rate, block size, variables written, MO_OPEN.
    bool open(std::string* error);
    // MO_CLOSE; the record is gone afterwards.
    void close();

    // Raw access to the interface.
    SEHostRecord* record() const { return m_record; }
    intptr_t dispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void deliverEvent(SEEvent event);  // at the event's stamp (the clock is moved there)
    // One block call at the given offset; the clock is the buffer clock plus the offset.
    void process(int32_t offset, int32_t count);

    // Pins.
    const std::vector<PinDescription>& descriptions() const { return m_descriptions; }
    std::vector<HostPin>& pins() { return m_pins; }
    const std::vector<HostPin>& pins() const { return m_pins; }
    int32_t pinByName(const std::string& name) const;  // -1 when absent
    float* buffer(int32_t pin) { return m_pins.at(static_cast<size_t>(pin)).data; }
    bool ownsBuffer(int32_t pin) const;
    void fill(int32_t pin, float value);
    // Write the value into the pin's variable and report the status now.
    void setList(int32_t pin, int16_t value, int32_t status = PS_CHANGED_ONCE);
    void setStream(int32_t pin, float value, int32_t status = PS_CHANGED_ONCE);
    void setStatus(int32_t pin, int32_t status);
    // Default values of every host-owned input (volt texts, list indices).
    void applyDefaults();
    // Report every input's status once (list values written first), in pin order.
    void sendInitialStatuses(int32_t streamStatus = PS_CHANGED_ONCE);

    // Canaries around owned buffers.
    static uint32_t guardPattern() { return 0x7FC0DEADu; }  // a quiet NaN with a payload
    bool guardsIntact(int32_t pin) const;
    void resetGuards();

    // The module's 32-bit clock: now, and of element 0 of every buffer.
    int32_t clock() const { return m_clock; }
    int32_t bufferClock() const { return static_cast<int32_t>(static_cast<uint32_t>(m_bufferTime)); }
    // Element 0 of the buffers at a module clock, the clock moved there; the host time becomes
    // that clock counted from 0 (0 to 2^32 - 1). For driving the module by hand.
    void setBufferClock(int32_t clock) { setBufferTime(static_cast<int64_t>(static_cast<uint32_t>(clock))); }
    void setClock(int32_t clock) { m_clock = clock; }

    // Host time (64 bits, never wraps): of element 0 of every buffer, and of the current clock.
    int64_t bufferTime() const { return m_bufferTime; }
    int64_t time() const { return timeOfClock(m_clock); }
    // Element 0 of the buffers at a host time, the clock moved there.
    void setBufferTime(int64_t time) {
        m_bufferTime = time;
        m_clock = bufferClock();
    }
    // The host time of a module clock: the one nearest the buffer's time with those low 32 bits.
    int64_t timeOfClock(int32_t clock) const {
        return m_bufferTime + static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(bufferClock()));
    }
    static int32_t clockOfTime(int64_t time) { return static_cast<int32_t>(static_cast<uint32_t>(time)); }

    // Scheduled events, at host times: delivered by runBlock when the buffers hold the sample of
    // their time (one scheduled before the block goes out at its first sample), the call split
    // there; at one time in the order scheduled. An event at or past the end of a block waits.
    struct ScheduledEvent {
        int64_t time;
        int32_t pin;
        int32_t status;
        bool setsList;
        int16_t listValue;
    };
    void scheduleStatus(int64_t time, int32_t pin, int32_t status);
    void scheduleList(int64_t time, int32_t pin, int16_t value);
    size_t pendingEventCount() const { return m_pending.size(); }
    // The earliest pending event's time, INT64_MAX when none is pending.
    int64_t nextEventTime() const;
    // Every pending event, in the order it will be delivered.
    std::vector<ScheduledEvent> pendingEvents() const;
    // Run [bufferTime, bufferTime + count) from offset 0, delivering due events, skipping the
    // calls of a sleeping module; afterwards the buffer time has advanced by count.
    void runBlock(int32_t count);

    // What the module did.
    std::vector<HostCall>& calls() { return m_calls; }
    int32_t countCalls(int32_t opcode) const;
    void clearCalls() { m_calls.clear(); }
    struct StatusReport {
        int32_t pin;
        int32_t status;
        int32_t clock;  // the module's stamp
        int64_t time;   // the same as a host time
    };
    std::vector<StatusReport>& statusReports() { return m_statusReports; }
    bool asleep() const { return m_asleep; }
    void wake() { m_asleep = false; }
    bool sleepRequested() const { return m_sleepRequested; }
    const std::vector<std::string>& errors() const { return m_errors; }
    void setObserver(ModuleCallObserver* observer) { m_observer = observer; }
    SEProcessEntry processEntry() const { return m_record ? m_record->processEntry : nullptr; }
    const InstanceOptions& options() const { return m_options; }
    const std::shared_ptr<Library>& library() const { return m_library; }

    // Named shared blocks, process-wide, as the host keeps them (null when absent).
    static float* sharedBlock(const std::string& name, size_t* size = nullptr);

private:
    static intptr_t SE_CALL hostCallback(SEHostRecord* record, int32_t opcode, intptr_t index,
                                         intptr_t value, void* ptr, float opt);
    intptr_t answer(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt);
    void error(const std::string& text);
    void writeVariable(const HostPin& pin);
    struct Enter;

    // A min-heap on (time, sequence): the next event is always at the front.
    struct PendingEvent {
        ScheduledEvent event;
        uint64_t sequence;
        bool operator>(const PendingEvent& other) const {
            return event.time != other.event.time ? event.time > other.event.time : sequence > other.sequence;
        }
    };
    void schedule(const ScheduledEvent& event);
    void deliverScheduled(const ScheduledEvent& event);

    std::shared_ptr<Library> m_library;
    InstanceOptions m_options;
    SEHostRecord* m_record = nullptr;
    std::vector<PinDescription> m_descriptions;
    std::vector<HostPin> m_pins;
    std::vector<std::vector<float>> m_storage;  // own buffers, with guards
    std::vector<HostCall> m_calls;
    std::vector<StatusReport> m_statusReports;
    std::vector<PendingEvent> m_pending;
    std::vector<std::string> m_errors;
    uint64_t m_sequence = 0;
    int32_t m_clock = 0;
    int64_t m_bufferTime = 0;
    bool m_opened = false;
    bool m_asleep = false;
    bool m_sleepRequested = false;
    ModuleCallObserver* m_observer = nullptr;
};

}  // namespace sehost
