/*
 * Hosts one plug-in module: builds it, gives its pins buffers and values, runs it block by block
 * and answers the calls it makes back. create() must succeed before open(), and runBlock() then
 * splits each block at the times of queued events, alternating event delivery with process().
 * Calls into the module pass through an Enter scope, and its calls back arrive in hostCallback(),
 * which finds the instance through the record and hands over to answer(). Both directions share
 * m_clock, so it is set before the module gets control. A null m_record marks a module that cannot
 * be called and turns dispatch, events and processing into no-ops.
 */
#include "Instance.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

namespace sehost {

namespace {
// Logs are preallocated so that answering a host call inside a block routine never allocates.
constexpr size_t kCallLogCapacity = 1 << 16;
constexpr size_t kStatusLogCapacity = 1 << 14;
// 2^26 floats is 67,108,864 samples, or 256 MiB; larger shared memory requests are refused before
// anything is allocated.
constexpr intptr_t kMaxSharedFloats = intptr_t(1) << 26;

// One table for the whole process, so modules in different instances that ask for the same name
// get the same floats. The mutex guards the map, not the samples inside the blocks.
struct SharedBlocks {
    std::mutex mutex;
    std::map<std::string, std::vector<float>> blocks;  // never freed: plug-ins keep the addresses
};
// Allocated with new and not deleted, so static destruction at exit cannot pull the blocks from
// under a module that still holds an address.
SharedBlocks& sharedBlocks() {
    static SharedBlocks* blocks = new SharedBlocks();
    return *blocks;
}
}  // namespace

// Items without a number count on from the previous value: "a,b=5,c" gives a=0, b=5, c=6. Empty
// items count too, so "a,,b" yields three entries with values 0, 1 and 2, and a trailing comma
// adds an empty last entry. An empty list gives no entries.
std::vector<ListEntry> parseList(const std::string& list) {
    std::vector<ListEntry> entries;
    if (list.empty()) return entries;
    int32_t next = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ListEntry entry{item, next};
        // The last '=' splits the item, so "x=1=2" becomes the text "x=1" with value 2.
        const size_t eq = item.rfind('=');
        if (eq != std::string::npos) {
            char* end = nullptr;
            const std::string number = item.substr(eq + 1);
            errno = 0;
            const long v = std::strtol(number.c_str(), &end, 10);
            // The number must fill the rest of the item. Otherwise, as in "a=z", the '=' is taken
            // as part of the text and the entry keeps its running value.
            if (!number.empty() && end && *end == '\0' && errno == 0) {
                entry.text = item.substr(0, eq);
                entry.value = static_cast<int32_t>(v);
            }
        }
        next = entry.value + 1;
        entries.push_back(entry);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entries;
}

// Ten volts is a sample value of 1.0, so "5" gives 0.5. Trailing spaces and tabs are accepted, but
// "5 V", empty text, infinities and NaN return false and leave *sampleValue untouched.
bool parseVolts(const std::string& text, float* sampleValue) {
    if (text.empty()) return false;
    char* end = nullptr;
    const double volts = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || !std::isfinite(volts)) return false;
    *sampleValue = static_cast<float>(volts / 10.0);
    return true;
}

// Brackets a call into the module for the observer; the destructor reports the end on every way
// out of the scope. The observer pointer is copied, so enter and leave reach the same one even if
// the instance's observer changes during the call.
struct Instance::Enter {
    Enter(Instance& instance, ModuleCallObserver::Kind kind) : m_observer(instance.m_observer), m_kind(kind) {
        if (m_observer) m_observer->enter(kind);
    }
    ~Enter() {
        if (m_observer) m_observer->leave(m_kind);
    }
    ModuleCallObserver* m_observer;
    ModuleCallObserver::Kind m_kind;
};

Instance::Instance(std::shared_ptr<Library> library, InstanceOptions options)
    : m_library(std::move(library)), m_options(options) {
    // Without reserved room the logs stay empty: answer() only appends within the capacity.
    if (m_options.recordCalls) {
        m_calls.reserve(kCallLogCapacity);
        m_statusReports.reserve(kStatusLogCapacity);
    }
    // Room for 256 queued events before schedule() has to reallocate.
    m_pending.reserve(256);
}

Instance::~Instance() { close(); }

// Keeps the first 256 messages and drops the rest, so a module that misbehaves in every block
// cannot grow the list without end.
void Instance::error(const std::string& text) {
    if (m_errors.size() < 256) m_errors.push_back(text);
}

// Builds the module, reads its pin descriptions, then derives host pins and buffers from them. A
// failure after the record has been accepted leaves m_record set, so close() still sends MO_CLOSE
// to the half-prepared module.
bool Instance::create(std::string* errorText) {
    auto fail = [&](const std::string& why) {
        error(why);
        if (errorText) *errorText = m_library->path() + ": " + why;
        return false;
    };
    // Checked before the module is built, because the buffer sizes below are computed from it.
    if (m_options.blockSize <= 0 || m_options.blockSize > (1 << 24)) return fail("block size out of range");
    void* record;
    {
        Enter enter(*this, ModuleCallObserver::Dispatch);
        // The address of this instance travels as the host value, and hostCallback() reads it back
        // from the record's hostValue.
        record = m_library->makeModule(0, SE_TYPE_AUDIO, &Instance::hostCallback, reinterpret_cast<intptr_t>(this));
    }
    if (record == nullptr) return fail("makeModule(0, 1) returned null");
    m_record = static_cast<SEHostRecord*>(record);
    if (m_record->hostValue != reinterpret_cast<intptr_t>(this)) error("record hostValue is not makeModule's host value");
    // A version mismatch is only recorded; creation goes on.
    if (m_record->version != 1) error("record version is " + std::to_string(m_record->version) + ", not 1");
    if (m_record->object == nullptr || m_record->dispatcher == nullptr || m_record->processEntry == nullptr ||
        m_record->eventEntry == nullptr) {
        m_record = nullptr;  // unusable: nothing can be called, not even close
        return fail("record has a null object, dispatcher, processEntry or eventEntry");
    }

    // Descriptions until describePin says there are no more.
    m_descriptions.clear();
    bool ended = false;
    for (int32_t j = 0; j < m_options.maxDescriptions; ++j) {
        SEPinProperties raw;
        // Zeroed for each index, so a field the module leaves alone reads as null or 0 instead of
        // the previous pin's value.
        std::memset(&raw, 0, sizeof raw);
        if (dispatch(MO_DESCRIBE_PIN, j, 0, &raw) == 0) {
            ended = true;
            break;
        }
        PinDescription d;
        d.descriptionIndex = j;
        d.variable = raw.variable;
        d.direction = raw.direction;
        d.datatype = raw.datatype;
        d.name = pluginText(raw.name);
        // Kept apart from the text, since a string cannot tell a null default from an empty one.
        d.hasDefault = raw.defaultValue != nullptr;
        d.defaultValue = pluginText(raw.defaultValue);
        d.hasListOrRange = raw.listOrRange != nullptr;
        d.listOrRange = pluginText(raw.listOrRange);
        d.flags = raw.flags;
        if (d.direction != DR_IN && d.direction != DR_OUT)
            error("pin " + std::to_string(j) + " has direction " + std::to_string(d.direction));
        m_descriptions.push_back(d);
    }
    if (!ended) return fail("describePin never returned false (more than " + std::to_string(m_options.maxDescriptions) + " pins)");

    // The host's pins: bound descriptions, then the repeated ones.
    m_pins.clear();
    // Pins used only by the user interface get no host pin; IO_UI_ALSO_AUDIO brings one back in.
    auto bindable = [](uint32_t flags) {
        return (flags & IO_UI_COMMUNICATION) == 0 || (flags & IO_UI_ALSO_AUDIO) != 0;
    };
    for (const PinDescription& d : m_descriptions) {
        if (!bindable(d.flags)) continue;
        HostPin pin;
        // Host indices close up over skipped descriptions: with an audio, an interface-only and
        // another audio pin, the host pins are 0 and 1 while their description indices are 0 and
        // 2.
        pin.index = static_cast<int32_t>(m_pins.size());
        pin.description = d;
        m_pins.push_back(pin);
    }
    // Only the last description can repeat, and only if it got a host pin itself.
    if (m_options.extraPins > 0 && !m_descriptions.empty() && bindable(m_descriptions.back().flags) &&
        (m_descriptions.back().flags & IO_REPEAT_LAST) != 0) {
        for (int32_t k = 0; k < m_options.extraPins; ++k) {
            HostPin pin;
            pin.index = static_cast<int32_t>(m_pins.size());
            pin.description = m_descriptions.back();
            // The copies share one description but not its variable; with null here,
            // writeVariable() cannot overwrite the original pin's variable with a copy's value.
            pin.description.variable = nullptr;
            pin.repeated = true;
            m_pins.push_back(pin);
        }
    }
    if (static_cast<int32_t>(m_pins.size()) > m_options.maxPins) return fail("more than " + std::to_string(m_options.maxPins) + " pins");

    // One buffer per stream pin, with canaries on both sides.
    const size_t guard = static_cast<size_t>(std::max(0, m_options.guardSamples));
    // One entry per pin, left empty for pins that are not streams. The pins point into these
    // vectors, so resizing one later would leave its pin's data pointer dangling.
    m_storage.assign(m_pins.size(), std::vector<float>());
    for (HostPin& pin : m_pins) {
        if (!pin.description.isStream()) continue;
        std::vector<float>& storage = m_storage[static_cast<size_t>(pin.index)];
        // With 16 guard samples and a block of 96 this is 128 floats, and the module's pointer
        // starts at element 16.
        storage.assign(guard * 2 + static_cast<size_t>(m_options.blockSize), 0.0f);
        pin.data = storage.data() + guard;
    }
    resetGuards();
    return true;
}

// Stores the address without copying samples, so the buffer must outlive its use. The module's own
// variable keeps the old address until the next writeVariable() for this pin. An index outside the
// pins throws.
void Instance::connectInput(int32_t pin, float* buffer) { m_pins.at(static_cast<size_t>(pin)).data = buffer; }

// True while the pin still points at its own storage, false once connectInput() has put another
// buffer there or if the pin is not a stream.
bool Instance::ownsBuffer(int32_t pin) const {
    const std::vector<float>& storage = m_storage.at(static_cast<size_t>(pin));
    return !storage.empty() && m_pins[static_cast<size_t>(pin)].data == storage.data() + std::max(0, m_options.guardSamples);
}

// Writes straight into the module's memory: the buffer's address for DT_FSAMPLE, the list value
// for the other handled types. Other datatypes are left untouched.
void Instance::writeVariable(const HostPin& pin) {
    void* variable = pin.description.variable;
    if (variable == nullptr || pin.repeated) return;
    switch (pin.description.datatype) {
        case DT_FSAMPLE: std::memcpy(variable, &pin.data, sizeof pin.data); break;
        case DT_LIST: std::memcpy(variable, &pin.listValue, sizeof pin.listValue); break;
        case DT_BYTE: {
            // Keeps the low eight bits, so a list value of 300 arrives as 44.
            const uint8_t byte = static_cast<uint8_t>(pin.listValue);
            std::memcpy(variable, &byte, 1);
            break;
        }
        case DT_WORD:
        case DT_WORD_B: {
            // Widened to 32 bits, so four bytes are written for either word type.
            const int32_t word = pin.listValue;
            std::memcpy(variable, &word, sizeof word);
            break;
        }
        default: break;
    }
}

bool Instance::open(std::string* errorText) {
    if (m_record == nullptr) {
        if (errorText) *errorText = m_library->path() + ": open before create";
        return false;
    }
    // Sample rate, block size and pin variables go in before MO_OPEN, so the module's open handler
    // finds them in place.
    dispatch(MO_SET_SAMPLE_RATE, 0, 0, nullptr, m_options.sampleRate);
    dispatch(MO_SET_BLOCK_SIZE, 0, m_options.blockSize);
    for (const HostPin& pin : m_pins) writeVariable(pin);
    dispatch(MO_OPEN);
    m_opened = true;
    return true;
}

// Safe to repeat: the first call clears m_record and later ones return at once, so an explicit
// close followed by the destructor sends a single MO_CLOSE. It is sent even if open() was never
// called.
void Instance::close() {
    if (m_record == nullptr) return;
    const intptr_t result = dispatch(MO_CLOSE);
    if (result != 1) error("MO_CLOSE returned " + std::to_string(result) + ", not 1");
    m_record = nullptr;
}

// Returns 0 when there is no record, which a caller cannot tell from a module that answered 0.
intptr_t Instance::dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    if (m_record == nullptr) return 0;
    Enter enter(*this, ModuleCallObserver::Dispatch);
    return m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
}

void Instance::deliverEvent(SEEvent event) {
    if (m_record == nullptr) return;
    // A module that asks for HC_SAMPLE_CLOCK inside its event handler gets the event's own time.
    m_clock = event.time_stamp;
    Enter enter(*this, ModuleCallObserver::Event);
    // The module receives the address of this by-value parameter, which is valid only until the
    // call returns.
    m_record->eventEntry(m_record->object, &event);
}

void Instance::process(int32_t offset, int32_t count) {
    if (m_record == nullptr) return;
    // The clock counts samples modulo 2^32, like the host's; no signed overflow for any offset.
    m_clock = clockOfTime(m_bufferTime + offset);
    // Cleared first, so only a request made during this processEntry call can put the module to
    // sleep.
    m_sleepRequested = false;
    {
        Enter enter(*this, ModuleCallObserver::Block);
        m_record->processEntry(m_record->object, offset, count);
    }
    // At buffer time 1000, offset 10 and count 86, the clock reads 1010 during the call and 1096
    // after it.
    m_clock = clockOfTime(m_bufferTime + offset + count);
    if (m_sleepRequested && m_options.honourSleep) m_asleep = true;
}

// The first match wins, so a name shared with repeated pins finds the original. Returns -1 when no
// pin has the name.
int32_t Instance::pinByName(const std::string& name) const {
    for (const HostPin& pin : m_pins)
        if (pin.description.name == name) return pin.index;
    return -1;
}

// Writes a full blockSize samples, however short the next runBlock() may be.
void Instance::fill(int32_t pin, float value) {
    float* data = buffer(pin);
    if (data) std::fill(data, data + m_options.blockSize, value);
}

void Instance::setList(int32_t pin, int16_t value, int32_t status) {
    HostPin& p = m_pins.at(static_cast<size_t>(pin));
    // The variable is updated before the status event, so the module reads the new value when it
    // handles the event.
    p.listValue = value;
    writeVariable(p);
    setStatus(pin, status);
}

void Instance::setStream(int32_t pin, float value, int32_t status) {
    fill(pin, value);
    setStatus(pin, status);
}

void Instance::setStatus(int32_t pin, int32_t status) {
    m_pins.at(static_cast<size_t>(pin)).inputStatus = status;
    // Any status wakes a sleeping module, so the next stretch of the block is processed again.
    m_asleep = false;
    SEEvent event{m_clock, EV_PIN_STATUS, status, 0, pin};
    deliverEvent(event);
}

// Sets values only and sends no event; sendInitialStatuses() announces them. Stream defaults are
// read as volts, so "5" fills the buffer with 0.5, and text that does not parse leaves it
// unchanged.
void Instance::applyDefaults() {
    for (HostPin& pin : m_pins) {
        const PinDescription& d = pin.description;
        if (!d.isInput() || !d.hasDefault) continue;
        if (d.isStream()) {
            float value = 0.0f;
            // Buffers attached through connectInput() belong to someone else and are not
            // overwritten.
            if (pin.data && ownsBuffer(pin.index) && parseVolts(d.defaultValue, &value)) fill(pin.index, value);
        } else {
            // Text that does not begin with a number gives 0.
            pin.listValue = static_cast<int16_t>(std::atoi(d.defaultValue.c_str()));
            writeVariable(pin);
        }
    }
}

// Variables are written again before each event, which also passes on buffers connected since
// open(). Inputs that are not streams get PS_CHANGED_ONCE whatever streamStatus is.
void Instance::sendInitialStatuses(int32_t streamStatus) {
    for (HostPin& pin : m_pins) {
        if (!pin.description.isInput()) continue;
        writeVariable(pin);
        setStatus(pin.index, pin.description.isStream() ? streamStatus : PS_CHANGED_ONCE);
    }
}

bool Instance::guardsIntact(int32_t pin) const {
    const std::vector<float>& storage = m_storage.at(static_cast<size_t>(pin));
    const size_t guard = static_cast<size_t>(std::max(0, m_options.guardSamples));
    if (storage.empty() || guard == 0) return true;
    const uint32_t pattern = guardPattern();
    // Each pass checks one sample from either end: with 2 guards and a block of 4, elements 0 and
    // 7, then 1 and 6. Comparing bits rather than floats keeps the test exact even for a pattern
    // that reads as NaN.
    for (size_t i = 0; i < guard; ++i) {
        uint32_t before, after;
        std::memcpy(&before, &storage[i], 4);
        std::memcpy(&after, &storage[storage.size() - 1 - i], 4);
        if (before != pattern || after != pattern) return false;
    }
    return true;
}

void Instance::resetGuards() {
    const size_t guard = static_cast<size_t>(std::max(0, m_options.guardSamples));
    const uint32_t pattern = guardPattern();
    float value;
    std::memcpy(&value, &pattern, 4);
    for (std::vector<float>& storage : m_storage) {
        if (storage.empty()) continue;
        for (size_t i = 0; i < guard; ++i) storage[i] = storage[storage.size() - 1 - i] = value;
    }
}

// std::greater turns the standard max-heap into one with the earliest event at the front. The
// sequence number keeps events of equal time in the order they were scheduled.
void Instance::schedule(const ScheduledEvent& event) {
    m_pending.push_back(PendingEvent{event, m_sequence++});
    std::push_heap(m_pending.begin(), m_pending.end(), std::greater<PendingEvent>());
}

void Instance::scheduleStatus(int64_t time, int32_t pin, int32_t status) {
    schedule(ScheduledEvent{time, pin, status, false, 0});
}

void Instance::scheduleList(int64_t time, int32_t pin, int16_t value) {
    // The true flag makes deliverScheduled() store the value before it sends the status.
    schedule(ScheduledEvent{time, pin, PS_CHANGED_ONCE, true, value});
}

// An empty queue answers INT64_MAX, so the minimum taken in runBlock() falls on the block's end.
int64_t Instance::nextEventTime() const { return m_pending.empty() ? INT64_MAX : m_pending.front().event.time; }

std::vector<Instance::ScheduledEvent> Instance::pendingEvents() const {
    // Sorts a copy, because a heap's storage is only partly ordered and the live queue must stay a
    // heap.
    std::vector<PendingEvent> sorted = m_pending;
    std::sort(sorted.begin(), sorted.end(), [](const PendingEvent& a, const PendingEvent& b) { return b > a; });
    std::vector<ScheduledEvent> events;
    events.reserve(sorted.size());
    for (const PendingEvent& e : sorted) events.push_back(e.event);
    return events;
}

void Instance::deliverScheduled(const ScheduledEvent& e) {
    // Events for a pin that does not exist are dropped silently, whereas setStatus() would throw.
    if (e.pin < 0 || e.pin >= static_cast<int32_t>(m_pins.size())) return;
    HostPin& pin = m_pins[static_cast<size_t>(e.pin)];
    if (e.setsList) {
        pin.listValue = e.listValue;
        writeVariable(pin);
    }
    setStatus(e.pin, e.status);
}

void Instance::runBlock(int32_t count) {
    // A block never runs past the buffers.
    if (count > m_options.blockSize) count = m_options.blockSize;
    // A negative count becomes an empty block: no events, no processing, and the buffer time stays
    // where it is.
    if (count < 0) count = 0;
    const int64_t end = m_bufferTime + count;
    int32_t position = 0;
    while (position < count) {
        // Every event due by now, in time then arrival order. The buffers already hold this
        // block's samples, so a module reading an input at the event sees the value of its time.
        // An event at the block's end is left for the next block, whose inputs are not written yet.
        const int64_t now = m_bufferTime + position;
        // From buffer time 0 with a count of 96 and events at 10 and 96, the module processes 0 to
        // 10, gets the first event, then processes 10 to 96. The second event waits for the next
        // block.
        while (!m_pending.empty() && m_pending.front().event.time <= now) {
            std::pop_heap(m_pending.begin(), m_pending.end(), std::greater<PendingEvent>());
            const ScheduledEvent e = m_pending.back().event;
            m_pending.pop_back();
            // A late event is stamped with the current time, not its own: one meant for 5 but
            // found at 10 arrives with clock 10.
            m_clock = clockOfTime(now);
            deliverScheduled(e);
        }
        // Events due by now are gone from the queue, so next lies after now and each pass moves at
        // least one sample forward.
        const int64_t next = std::min(end, nextEventTime());
        const int32_t length = static_cast<int32_t>(next - now);
        // Time advances even while the module sleeps; its output buffers then keep what they last
        // held.
        if (!m_asleep) process(position, length);
        position += length;
    }
    setBufferTime(end);
}

// Counts logged calls only, so the result is 0 without recordCalls and stops growing once the log
// is full.
int32_t Instance::countCalls(int32_t opcode) const {
    return static_cast<int32_t>(std::count_if(m_calls.begin(), m_calls.end(), [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

// Looks up without creating: an unknown name returns null and leaves *size alone. The pointer
// stays usable after the lock is released because blocks are neither resized nor erased.
float* Instance::sharedBlock(const std::string& name, size_t* size) {
    SharedBlocks& shared = sharedBlocks();
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto it = shared.blocks.find(name);
    if (it == shared.blocks.end()) return nullptr;
    if (size) *size = it->second.size();
    return it->second.data();
}

intptr_t SE_CALL Instance::hostCallback(SEHostRecord* record, int32_t opcode, intptr_t index, intptr_t value,
                                        void* ptr, float opt) {
    if (record == nullptr) return 0;
    Instance* instance = reinterpret_cast<Instance*>(record->hostValue);
    if (instance == nullptr) return 0;
    ModuleCallObserver* observer = instance->m_observer;
    // The reverse of Enter: the module's span is suspended while the host answers and resumed
    // before returning, so the host's own work is not counted as the module's.
    if (observer) observer->leave(ModuleCallObserver::HostCallback);
    const intptr_t result = instance->answer(opcode, index, value, ptr, opt);
    if (observer) observer->enter(ModuleCallObserver::HostCallback);
    return result;
}

intptr_t Instance::answer(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    // Logged before the opcode is examined, so unknown and rejected calls appear too.
    if (m_calls.size() < m_calls.capacity())
        m_calls.push_back(HostCall{opcode, index, value, reinterpret_cast<intptr_t>(ptr), opt, m_clock});
    const int32_t pinCount = static_cast<int32_t>(m_pins.size());
    const bool pinInRange = index >= 0 && index < pinCount;
    switch (opcode) {
        case HC_PIN_STATUS: {
            if (!pinInRange) {
                error("HC_PIN_STATUS for pin " + std::to_string(index) + ", which does not exist");
                return 0;
            }
            // The time stamp arrives in the pointer argument, as a number and not an address.
            const int32_t clock = static_cast<int32_t>(reinterpret_cast<intptr_t>(ptr));
            HostPin& pin = m_pins[static_cast<size_t>(index)];
            if (pin.description.direction != DR_OUT)
                error("HC_PIN_STATUS for input pin " + std::to_string(index));
            // Clocks count modulo 2^32: "earlier" is a negative wrapped difference.
            if (static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(m_clock)) < 0) error("HC_PIN_STATUS stamped " + std::to_string(clock) + ", before the clock " + std::to_string(m_clock));
            // The stamp as a host time, counted from the current clock across any wrap.
            const int64_t time = this->time() + static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(m_clock));
            // Stored even when an error was recorded above. The wrapped difference keeps the time
            // right across the limit: a stamp of -2147483648 against a clock of 2147483647 is one
            // sample later.
            pin.outputStatus = static_cast<int32_t>(value);
            pin.outputStatusClock = clock;
            pin.outputStatusTime = time;
            if (m_statusReports.size() < m_statusReports.capacity())
                m_statusReports.push_back(StatusReport{static_cast<int32_t>(index), static_cast<int32_t>(value), clock, time});
            return 0;
        }
        case HC_SAMPLE_CLOCK: return m_clock;
        case HC_PIN_BUFFER:
            if (!pinInRange || !m_pins[static_cast<size_t>(index)].description.isStream()) {
                error("HC_PIN_BUFFER for pin " + std::to_string(index) + ", which has no buffer");
                return 0;
            }
            return reinterpret_cast<intptr_t>(m_pins[static_cast<size_t>(index)].data);
        case HC_PIN_BUFFER_CLOCK: return bufferClock();
        case HC_SLEEP: m_sleepRequested = true; return 0;
        // The override changes only this answer, and 0 is a valid one; range checks on pin indices
        // still use the real count.
        case HC_PIN_COUNT: return m_options.pinCountOverride >= 0 ? m_options.pinCountOverride : pinCount;
        case HC_SHARED_MEMORY: {
            // Here index carries the address of the caller's pointer, ptr the name and value the
            // size in floats.
            float** slot = reinterpret_cast<float**>(index);
            if (slot == nullptr || ptr == nullptr || value <= 0 || value > kMaxSharedFloats) {
                error("HC_SHARED_MEMORY with a null slot or name, or a size of " + std::to_string(value));
                return 0;
            }
            // Refusal returns 0 just as finding an existing block does; the null slot is what
            // tells them apart.
            if (m_options.refuseSharedMemory) {
                *slot = nullptr;
                return 0;
            }
            const std::string name = pluginText(static_cast<const char*>(ptr));
            SharedBlocks& shared = sharedBlocks();
            std::lock_guard<std::mutex> lock(shared.mutex);
            auto it = shared.blocks.find(name);
            if (it != shared.blocks.end()) {
                // A larger request still gets the existing block at its old size, since growing it
                // could move samples other modules point to.
                if (it->second.size() < static_cast<size_t>(value))
                    error("HC_SHARED_MEMORY \"" + name + "\" asks for more than the existing block holds");
                *slot = it->second.data();
                return 0;
            }
            std::vector<float>& block = shared.blocks[name];
            block.assign(static_cast<size_t>(value), 0.0f);
            *slot = block.data();
            // Only the call that creates the block returns 1, which tells the module that the
            // samples are new and all zero.
            return 1;
        }
        case HC_PROCESS_CHANGED: return 0;
        default:
            error("unknown host-call opcode " + std::to_string(opcode));
            return 0;
    }
}

}  // namespace sehost
