/*
 * Drives one module instance through blocks of samples and records in Findings whatever breaks the
 * rules for a well-behaved module. start() opens the instance, sorts its pins and sends the first
 * statuses; until it has succeeded, runBlock() does nothing. A block is prepared by writing the
 * inputs in full, then cut at event offsets and split points, with deliver() and call() taking
 * turns along it. Both copy the outputs first and compare afterwards, so a stray write is pinned
 * to the step that made it. The source of each stream input, the sleep state and the block time
 * carry over from one block to the next.
 */
#include "validate/Harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PinText.h"
#include "Text.h"

namespace sehost::tool {

namespace {
// Samples are compared by bit pattern here, so a NaN that stays put equals itself and the
// unwritten marker can be recognised. Copying with memcpy is the defined way to reinterpret the
// bytes.
uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float fromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}
std::string sampleText(float v) {
    if (bitsOf(v) == Harness::kUnwritten) return "the unwritten pattern";
    // Nine significant digits are enough to tell any two different floats apart.
    return format("%.9g", static_cast<double>(v));
}
}  // namespace

// Names just the pins that depart from the defaults, so a label stays short yet tells how to
// repeat the run. Pin numbers index pins directly. Stream values are in units of 10 V: a stored
// 0.5 prints as "5 V".
std::string Setup::describe(const std::vector<HostPin>& pins) const {
    const Setup base = Harness::defaults(pins);
    std::vector<std::string> parts;
    for (const auto& [pin, value] : lists) {
        auto it = base.lists.find(pin);
        if (it != base.lists.end() && it->second == value) continue;
        const PinDescription& d = pins[static_cast<size_t>(pin)].description;
        const int index = listIndexOfValue(d, value);
        const std::vector<ListEntry> entries = parseList(d.listOrRange);
        // A value that matches no entry of the list is printed as its number.
        const std::string text = index >= 0 ? trim(entries[static_cast<size_t>(index)].text) : std::to_string(value);
        parts.push_back(d.name + "=" + text);
    }
    for (const auto& [pin, s] : streams) {
        auto it = base.streams.find(pin);
        // A streaming input is listed even if the default has the same range, as its samples are
        // not the default's steady value.
        if (it != base.streams.end() && !s.streaming && !it->second.streaming && bitsOf(it->second.value) == bitsOf(s.value))
            continue;
        const std::string name = pins[static_cast<size_t>(pin)].description.name;
        if (s.streaming)
            parts.push_back(name + format(" streaming %g..%g V", s.low * 10.0, s.high * 10.0));
        else
            parts.push_back(name + "=" + format("%.6g V", static_cast<double>(s.value) * 10.0));
    }
    return parts.empty() ? "defaults" : join(parts, ", ");
}

// Creates no module yet; that is left to start(). The findings object belongs to the caller and
// must outlive the harness. It is kept twice so that setChecked() can divert messages and later
// come back to it.
Harness::Harness(std::shared_ptr<Library> library, HarnessOptions options, Findings* findings)
    : m_library(std::move(library)), m_options(std::move(options)), m_findings(findings), m_checkFindings(findings) {}

// Switches the destination of findings and the observer of module calls together. Unchecked, the
// checks still run, but their messages land in m_unchecked and the calls go to m_fpGuard instead
// of the shared Watch. Before an instance exists only the destination changes, so start() calls
// this again once it has made one.
void Harness::setChecked(bool checked) {
    m_findings = checked ? m_checkFindings : &m_unchecked;
    if (m_instance) m_instance->setObserver(checked ? static_cast<ModuleCallObserver*>(&Watch::instance()) : &m_fpGuard);
}

// Gives an entry to each list or stream input and skips outputs. Other functions rely on that:
// start() looks up a missing stream source here with at(), which would throw if the pin had no
// entry.
Setup Harness::defaults(const std::vector<HostPin>& pins) {
    Setup setup;
    for (const HostPin& p : pins) {
        const PinDescription& d = p.description;
        if (!d.isInput()) continue;
        if (d.isList()) {
            long long v = 0;
            // A list without a declared default starts at 0.
            if (d.hasDefault) parseInt(d.defaultValue, &v);
            setup.lists[p.index] = static_cast<int16_t>(v);
        } else if (d.isStream()) {
            StreamSource s;
            const StreamRange range = streamRange(d);
            s.low = range.low;
            s.high = range.high;
            float value = 0.0f;
            // Without a default that parses, the value StreamSource starts with stays.
            if (d.hasDefault && parseVolts(d.defaultValue, &value)) s.value = value;
            setup.streams[p.index] = s;
        }
    }
    return setup;
}

// Starts from the defaults so that ranges and pins are filled in, then redraws the values. A list
// without entries keeps its default. The streaming draw is skipped when streaming is not allowed,
// so the same seed gives different setups for the two settings.
Setup Harness::randomSetup(const std::vector<HostPin>& pins, Rng& rng, bool allowStreaming) {
    Setup setup = defaults(pins);
    for (auto& [pin, value] : setup.lists) {
        const std::vector<ListEntry> entries = parseList(pins[static_cast<size_t>(pin)].description.listOrRange);
        if (!entries.empty()) value = static_cast<int16_t>(entries[static_cast<size_t>(rng.below(static_cast<int>(entries.size())))].value);
    }
    for (auto& [pin, s] : setup.streams) {
        (void)pin;
        s.streaming = allowStreaming && rng.chance(0.3);
        s.value = rng.between(s.low, s.high);
    }
    return setup;
}

// Draws a change for one input without applying it: m_sources moves on in deliver(). Events drawn
// together for one block therefore do not see one another.
HarnessEvent Harness::randomEvent(Rng& rng, bool allowStreaming, int offset) {
    HarnessEvent e;
    e.offset = offset;
    if (!m_started) {
        // Pin -1 marks an event that deliver() drops, used before the start and for a module
        // without inputs to change.
        e.pin = -1;
        return e;
    }
    const int total = static_cast<int>(m_streamInputs.size() + m_listInputs.size());
    if (total == 0) {
        e.kind = HarnessEvent::Status;
        e.pin = -1;
        return e;
    }
    // One draw covers both kinds, lists first. With 2 lists and 3 streams, 0 and 1 pick a list,
    // while 3 picks the stream at index 3 - 2 = 1.
    const int pick = rng.below(total);
    if (pick < static_cast<int>(m_listInputs.size())) {
        e.pin = m_listInputs[static_cast<size_t>(pick)];
        e.kind = HarnessEvent::List;
        const std::vector<ListEntry> entries = parseList(m_instance->pins()[static_cast<size_t>(e.pin)].description.listOrRange);
        e.list = entries.empty() ? 0 : static_cast<int16_t>(entries[static_cast<size_t>(rng.below(static_cast<int>(entries.size())))].value);
        return e;
    }
    e.pin = m_streamInputs[static_cast<size_t>(pick - static_cast<int>(m_listInputs.size()))];
    StreamSource s = m_sources[e.pin];
    if (rng.chance(0.1)) {
        // The same status again: the value did not change.
        e.kind = HarnessEvent::Status;
        // An unchanged steady input may be announced by either status; a streaming one must go on
        // saying that it streams.
        e.status = s.streaming ? PS_STREAMING : (rng.chance(0.5) ? PS_STEADY : PS_CHANGED_ONCE);
        return e;
    }
    s.streaming = allowStreaming && rng.chance(0.3);
    s.value = rng.between(s.low, s.high);
    e.kind = s.streaming ? HarnessEvent::Stream : HarnessEvent::Value;
    e.source = s;
    e.status = s.streaming ? PS_STREAMING : PS_CHANGED_ONCE;
    return e;
}

// Falls back to the bare number when there is no instance or the pin is out of range, so a message
// about a bad pin can still be written.
std::string Harness::pinName(int pin) const {
    if (!m_instance || pin < 0 || pin >= static_cast<int>(m_instance->pins().size())) return "pin " + std::to_string(pin);
    return quoted(m_instance->pins()[static_cast<size_t>(pin)].description.name);
}

std::string Harness::where(int32_t offset, int32_t count) const {
    return format("call (offset %d, count %d) at clock %d; block size %d, rate %g", offset, count, moduleClock(offset),
                  m_options.blockSize, static_cast<double>(m_options.sampleRate)) +
           (m_options.label.empty() ? std::string() : "; " + m_options.label);
}

// Call once per harness, since the pin lists are appended to. On failure the reason is in the
// findings and m_started stays false. The steps depend on each other: list values are set before
// open(), and buffers are filled before the first status is delivered.
bool Harness::start(const Setup& setup) {
    InstanceOptions io;
    io.sampleRate = m_options.sampleRate;
    io.blockSize = m_options.blockSize;
    io.guardSamples = kGuard;
    // Requests to sleep do not stop the calls: call() goes on processing, which lets checkHeld()
    // see whether the outputs really stay put.
    io.honourSleep = false;
    m_instance.reset(new Instance(m_library, io));
    setChecked(m_options.checked);
    std::string error;
    if (!m_instance->create(&error)) {
        m_findings->fail("create", error);
        return false;
    }
    // Sorts pins by how they are driven. A stream input for which the instance owns no buffer is
    // left out, so it gets no samples and no random events, just the plain first status below.
    for (const HostPin& p : m_instance->pins()) {
        const PinDescription& d = p.description;
        if (d.isStream() && !d.isInput()) m_outputs.push_back(p.index);
        else if (d.isStream() && m_instance->ownsBuffer(p.index)) m_streamInputs.push_back(p.index);
        else if (d.isList() && d.isInput()) m_listInputs.push_back(p.index);
    }
    m_instance->applyDefaults();
    for (const auto& [pin, value] : setup.lists)
        if (pin >= 0 && pin < static_cast<int>(m_instance->pins().size())) m_instance->pins()[static_cast<size_t>(pin)].listValue = value;
    // Stream inputs that the setup does not mention take their default source.
    const Setup base = defaults(m_instance->pins());
    for (int pin : m_streamInputs) {
        auto it = setup.streams.find(pin);
        m_sources[pin] = it != setup.streams.end() ? it->second : base.streams.at(pin);
    }
    // Set before the call, so that whatever the watch records during it names this step.
    Watch::instance().setContext("open; " + m_options.label);
    if (!m_instance->open(&error)) {
        m_findings->fail("open", error);
        return false;
    }
    checkProtocol("open");
    // Marks the output samples that no one has written yet; checkWritten() looks for this pattern.
    const float unwritten = fromBits(kUnwritten);
    for (int pin : m_outputs) std::fill(m_instance->buffer(pin), m_instance->buffer(pin) + m_options.blockSize, unwritten);
    m_time = m_options.startTime;
    m_instance->setBufferTime(m_time);
    // Must come before the first statuses: it also fills m_expected, against which deliver() has
    // the inputs compared.
    fillInputs({});
    // Every input's first status, in pin order, at the first sample.
    for (const HostPin& p : m_instance->pins()) {
        if (!p.description.isInput()) continue;
        HarnessEvent e;
        e.offset = 0;
        e.pin = p.index;
        if (p.description.isList()) {
            e.kind = HarnessEvent::List;
            e.list = p.listValue;
        } else if (p.description.isStream() && m_sources.count(p.index)) {
            e.kind = m_sources[p.index].streaming ? HarnessEvent::Stream : HarnessEvent::Value;
            e.source = m_sources[p.index];
            e.status = e.source.streaming ? PS_STREAMING : PS_CHANGED_ONCE;
        } else {
            e.kind = HarnessEvent::Status;
            e.status = PS_CHANGED_ONCE;
        }
        deliver(e);
    }
    // Set last, because it opens the way for runBlock() and randomEvent().
    m_started = true;
    return true;
}

// Depends on nothing but the seed, pin, clock and source, with no running generator. Two harnesses
// with the same options thus get the same signal however their blocks are split. Jitter touches
// steady inputs alone.
float Harness::streamSample(int pin, const StreamSource& s, int32_t clock) const {
    if (!s.streaming) return m_options.jitter ? jittered(pin, s.value, clock) : s.value;
    const uint64_t h = Rng::hash(m_options.seed, static_cast<uint64_t>(pin), static_cast<uint64_t>(static_cast<uint32_t>(clock)));
    if (s.pattern == 1) return (h & 1) ? s.high : s.low;
    // The shift leaves 53 bits, and the factor is 1 / 2^53, so u lies in [0, 1). With low -1, high
    // 1 and u 0.25 the sample is -0.5.
    const double u = static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
    return static_cast<float>(s.low + (static_cast<double>(s.high) - s.low) * u);
}

// Moves a value by one float step, up or down by a hash bit: 1.0 becomes about 1.00000012 or
// 0.99999994. Zero stays, since its neighbour would be a subnormal, and so do infinities and NaN.
float Harness::jittered(int pin, float value, int32_t clock) const {
    if (value == 0.0f || !std::isfinite(value)) return value;
    const uint64_t h = Rng::hash(m_options.seed ^ 0x717E5ull, static_cast<uint64_t>(pin), static_cast<uint64_t>(static_cast<uint32_t>(clock)));
    return std::nextafter(value, (h & 1) ? INFINITY : -INFINITY);
}

// Writes the whole block ahead of any call, changing source where an event falls. With a block of
// 64 and a Value event at 20, samples 0 to 19 follow the old source and 20 to 63 the new. Events
// must be sorted by offset, as filling does not go back. The working copy leaves m_sources to
// deliver().
void Harness::fillInputs(const std::vector<HarnessEvent>& events) {
    const int B = m_options.blockSize;
    for (int pin : m_streamInputs) {
        StreamSource state = m_sources[pin];
        float* data = m_instance->buffer(pin);
        int at = 0;
        auto fillTo = [&](int end) {
            for (; at < end; ++at) data[at] = streamSample(pin, state, moduleClock(at));
        };
        for (const HarnessEvent& e : events) {
            if (e.pin != pin || (e.kind != HarnessEvent::Value && e.kind != HarnessEvent::Stream)) continue;
            fillTo(e.offset);
            state = e.source;
        }
        fillTo(B);
        // Kept as the reference by which inputChanged() notices a module writing to its input.
        m_expected[pin].assign(data, data + B);
    }
}

// Sends one event at its own clock, checks what the module did during it and ends any sleep.
void Harness::deliver(const HarnessEvent& e) {
    if (e.pin < 0) return;
    snapshotOutputs();
    m_instance->setClock(moduleClock(e.offset));
    std::string what = format("status event for pin %s at clock %d", pinName(e.pin).c_str(), moduleClock(e.offset));
    Watch::instance().setContext(what + "; " + m_options.label);
    switch (e.kind) {
        case HarnessEvent::List: m_instance->setList(e.pin, e.list, PS_CHANGED_ONCE); break;
        case HarnessEvent::Value:
        case HarnessEvent::Stream:
            // From here on the source is the pin's current one, so the next block goes on from it.
            m_sources[e.pin] = e.source;
            m_instance->setStatus(e.pin, e.source.streaming ? PS_STREAMING : e.status);
            break;
        case HarnessEvent::Status: {
            // The same status again, made to agree with what the host is sending by then.
            int status = e.status;
            // The status was chosen when the event was drawn, and an earlier event in the block
            // may have started or stopped the stream since.
            auto it = m_sources.find(e.pin);
            if (it != m_sources.end()) {
                if (it->second.streaming) status = PS_STREAMING;
                else if (status == PS_STREAMING) status = PS_CHANGED_ONCE;
            }
            m_instance->setStatus(e.pin, status);
            break;
        }
    }
    // Any delivered event, even a repeated status, frees the module to change its outputs until it
    // asks to sleep again.
    m_sleeping = false;
    checkAfterEvent(what);
}

void Harness::checkAfterEvent(const std::string& what) {
    for (int pin : m_outputs) {
        // An empty range excludes nothing, so the whole buffer is compared.
        const int changed = firstChangeOutside(pin, 0, 0);
        if (changed >= 0)
            m_findings->fail("outside", format("output %s sample %d written during a ", pinName(pin).c_str(), changed) + what +
                                            "; outputs belong to block calls");
        if (guardsBroken(pin))
            m_findings->fail("guard", "output " + pinName(pin) + ": guard samples around the buffer overwritten during a " + what);
    }
    for (int pin : m_streamInputs)
        if (inputChanged(pin)) m_findings->fail("input", "input " + pinName(pin) + " changed by the module during a " + what);
    checkProtocol(what);
}

// m_errorsSeen remembers how far the instance's error list has been read, so an error is reported
// once, with the step in which it appeared. Status reports are cleared after reading for the same
// reason.
void Harness::checkProtocol(const std::string& where) {
    const std::vector<std::string>& errors = m_instance->errors();
    for (; m_errorsSeen < errors.size(); ++m_errorsSeen) m_findings->fail("protocol", errors[m_errorsSeen] + " (" + where + ")");
    for (const Instance::StatusReport& r : m_instance->statusReports())
        if (r.status < PS_STEADY || r.status > PS_STREAMING)
            m_findings->fail("protocol", format("reported status %d on pin %s, which is no pin status (", r.status,
                                                pinName(r.pin).c_str()) + where + ")");
    m_instance->statusReports().clear();
    // The instance keeps a record of calls; dropping it now and then stops long runs from using
    // ever more memory.
    if (m_instance->calls().size() > 60000) m_instance->clearCalls();
}

// Must run right before each event or call, or a change made by an earlier step would be blamed on
// the next one.
void Harness::snapshotOutputs() {
    const int B = m_options.blockSize;
    for (int pin : m_outputs) m_before[pin].assign(m_instance->buffer(pin), m_instance->buffer(pin) + B);
}

// Returns the first sample outside [from, to) that differs from the snapshot, or -1. For a call of
// 16 samples at offset 16 in a block of 64, it compares 0 to 15, jumps to 32 and goes on to 63.
int Harness::firstChangeOutside(int pin, int32_t from, int32_t to) const {
    const float* data = m_instance->buffer(pin);
    const std::vector<float>& before = m_before.at(pin);
    for (int i = 0; i < m_options.blockSize; ++i) {
        if (i == from) i = to;
        if (i >= m_options.blockSize) break;
        if (bitsOf(data[i]) != bitsOf(before[i])) return i;
    }
    return -1;
}

bool Harness::guardsBroken(int pin) {
    if (m_instance->guardsIntact(pin)) return false;
    // Restored after a break, so the same damage is not reported again by later steps.
    m_instance->resetGuards();
    return true;
}

bool Harness::inputChanged(int pin) {
    float* data = m_instance->buffer(pin);
    const std::vector<float>& expected = m_expected[pin];
    const size_t bytes = static_cast<size_t>(m_options.blockSize) * 4;
    if (std::memcmp(data, expected.data(), bytes) == 0) return false;
    std::memcpy(data, expected.data(), bytes);  // what the host wrote, for the calls after
    return true;
}

// Reports after scanning the whole range, so a written sample counts even if it follows a gap: a
// first call that fills 4 to 15 but skips 0 to 3 is reported at sample 0.
void Harness::checkWritten(int pin, int32_t offset, int32_t count, const std::string& at) {
    // A module may read back its own output (a hold repeats the last sample): until it has
    // written anything, what it repeats is the host's initial fill, which is no fault of it.
    const float* data = m_instance->buffer(pin);
    int unwritten = -1;
    for (int i = offset; i < offset + count; ++i) {
        if (bitsOf(data[i]) == kUnwritten) {
            if (unwritten < 0) unwritten = i;
        } else {
            m_written[pin] = true;
        }
    }
    if (unwritten >= 0 && m_written[pin])
        m_findings->fail("unwritten", format("output %s sample %d left unwritten: ", pinName(pin).c_str(), unwritten) + at);
}

// Adds to totals that the checks read after the run; just the first NaN and the first infinity
// leave a note saying where. Unwritten samples are skipped, as that marker is not a value the
// module produced.
void Harness::countValues(int pin, int32_t offset, int32_t count, const std::string& at) {
    const float* data = m_instance->buffer(pin);
    for (int i = offset; i < offset + count; ++i) {
        const float v = data[i];
        if (bitsOf(v) == kUnwritten) continue;
        if (std::isnan(v)) {
            if (nanCount++ == 0) m_findings->note(format("first NaN on output %s at sample %d: ", pinName(pin).c_str(), i) + at);
        } else if (std::isinf(v)) {
            if (infCount++ == 0) m_findings->note(format("first infinity on output %s at sample %d: ", pinName(pin).c_str(), i) + at);
        } else if (v != 0.0f && std::fabs(v) < 1.17549435e-38f) {
            // Below the smallest normal float but not zero.
            ++subnormalCount;
        }
    }
    samplesCounted += count;
}

// The tolerance is absolute up to a magnitude of 1 and relative above it: a held 0.2 may move by
// sleepTolerance, a held 5 by five times that. Two NaNs count as equal.
void Harness::checkHeld(int pin, int32_t offset, int32_t count, const std::string& at) {
    const float* data = m_instance->buffer(pin);
    const float held = m_held[pin];
    const float tolerance = m_options.sleepTolerance * std::max(1.0f, std::fabs(held));
    for (int i = offset; i < offset + count; ++i) {
        const float v = data[i];
        const bool same = bitsOf(v) == bitsOf(held) || (std::isnan(v) && std::isnan(held)) || std::fabs(v - held) <= tolerance;
        if (same) continue;
        m_findings->fail("sleep", format("output %s changed after the module asked to sleep (in the %s, its output being %s): "
                                         "sample %d is %s; ",
                                         pinName(pin).c_str(), m_sleepAskedIn.c_str(), sampleText(held).c_str(), i, sampleText(v).c_str()) +
                                      at);
        m_held[pin] = v;  // report each change once
        return;
    }
}

// Runs after the checks in call(), so the call that asks to sleep may still change the outputs;
// holding starts with the next one. Repeated requests keep the first held values.
void Harness::followSleep(bool asked, int32_t offset, int32_t count, const std::string& at) {
    if (asked) {
        if (m_sleeping) return;
        m_sleeping = true;
        m_sleepAskedIn = format("call (offset %d, count %d) at clock %d", offset, count, moduleClock(offset));
        const int B = m_options.blockSize;
        for (int pin : m_outputs) {
            auto it = m_last.find(pin);
            // Holds the last sample produced: after a call of 32 samples at offset 16 that is
            // sample 47. If no call has produced samples yet, the buffer is read instead, with the
            // offset limited because a zero-length call can sit at the block's end.
            m_held[pin] = it != m_last.end() ? it->second : m_instance->buffer(pin)[offset < B ? offset : B - 1];
        }
    } else if (m_sleeping && count > 0 && !m_warnedStopAsking) {
        // Warned of once per harness. The sleep goes on, as no input has changed, so the outputs
        // are still held to their values.
        m_warnedStopAsking = true;
        m_findings->warn("sleep-repeat", "asked to sleep, then made a call without asking again although no input changed: " + at);
    }
}

// Makes one process call with the checks around it. A count of 0 is allowed: then no output sample
// may change at all.
void Harness::call(int32_t offset, int32_t count) {
    snapshotOutputs();
    const std::string at = where(offset, count);
    Watch::instance().setContext(at);
    m_instance->process(offset, count);
    const bool asked = m_instance->sleepRequested();
    for (int pin : m_outputs) {
        const int changed = firstChangeOutside(pin, offset, offset + count);
        if (changed >= 0)
            m_findings->fail("outside", format("output %s sample %d written outside the call's range: ", pinName(pin).c_str(), changed) + at);
        checkWritten(pin, offset, count, at);
        if (guardsBroken(pin)) m_findings->fail("guard", "output " + pinName(pin) + ": guard samples past the buffer overwritten: " + at);
        if (m_options.inRange) countValues(pin, offset, count, at);
        if (m_sleeping) checkHeld(pin, offset, count, at);
        // Updated after the checks and before followSleep(), which takes its held values from
        // here. A zero-length call leaves it alone.
        if (count > 0) m_last[pin] = m_instance->buffer(pin)[offset + count - 1];
    }
    for (int pin : m_streamInputs) {
        if (inputChanged(pin)) m_findings->fail("input", "input " + pinName(pin) + " changed by the module: " + at);
        if (guardsBroken(pin)) m_findings->fail("guard", "input " + pinName(pin) + ": guard samples around the buffer overwritten: " + at);
    }
    checkProtocol(at);
    followSleep(asked, offset, count, at);
}

// Runs one block. With 64 samples, an event at 20 and splits at 20, 40 and 64, the cut points are
// 0, 20 and 40, giving calls of 20, 20 and 24 samples. zeroCalls adds an empty call before each of
// them and one at 64.
void Harness::runBlock(std::vector<HarnessEvent> events, const std::vector<int>& splits, bool zeroCalls) {
    if (!m_started) return;
    const int B = m_options.blockSize;
    for (HarnessEvent& e : events) e.offset = std::min(std::max(e.offset, 0), B - 1);
    // A stable sort keeps events at the same offset in the caller's order, so the later one
    // decides the value in both fillInputs() and deliver().
    std::stable_sort(events.begin(), events.end(), [](const HarnessEvent& a, const HarnessEvent& b) { return a.offset < b.offset; });
    m_instance->setBufferTime(m_time);
    fillInputs(events);
    std::vector<int> points{0};
    // Each event offset becomes a cut, so a status arrives just before the call that starts at its
    // sample.
    for (const HarnessEvent& e : events) points.push_back(e.offset);
    for (int s : splits)
        if (s > 0 && s < B) points.push_back(s);
    std::sort(points.begin(), points.end());
    // Duplicates must go, or a repeated point would make an unasked zero-length call.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    size_t next = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        const int at = points[k];
        while (next < events.size() && events[next].offset == at) deliver(events[next++]);
        if (zeroCalls) call(at, 0);
        const int end = k + 1 < points.size() ? points[k + 1] : B;
        call(at, end - at);
    }
    if (zeroCalls) call(B, 0);
    if (m_options.record)
        for (int pin : m_outputs) {
            // Appended once the block is complete, so recordings line up sample for sample however
            // the blocks were split.
            std::vector<float>& r = m_recorded[pin];
            r.insert(r.end(), m_instance->buffer(pin), m_instance->buffer(pin) + B);
        }
    m_time += B;
}

// Runs whole blocks without events, rounding up: 256 samples in blocks of 17 take 16 blocks, or
// 272 samples. Recording goes on, but findings are set aside.
void Harness::runOn(int samples) {
    setChecked(false);
    for (int done = 0; done < samples; done += m_options.blockSize) runBlock({});
    // Returns to the option's setting, so a harness that was made unchecked stays so.
    setChecked(m_options.checked);
}

void Harness::runRandomBlock(Rng& rng, std::vector<HarnessEvent> events, int maxSplits, bool zeroCalls) {
    const int B = m_options.blockSize;
    std::vector<int> splits;
    // A block of one sample has no inner point to split at, and the range B - 1 for the draw below
    // would be empty.
    const int n = B > 1 ? rng.below(maxSplits + 1) : 0;
    // Points lie between 1 and B - 1. Equal draws merge in runBlock(), so there may be fewer
    // splits than drawn.
    for (int i = 0; i < n; ++i) splits.push_back(1 + rng.below(B - 1));
    // Where zero-length calls are allowed, about half of the blocks get them, so both forms are
    // exercised.
    runBlock(std::move(events), splits, zeroCalls && rng.chance(0.5));
}

}  // namespace sehost::tool
