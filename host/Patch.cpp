/*
 * Runs a graph of plug-in instances as one patch, block by block. Nodes are added, wired and given
 * values first; start then sorts them by dependency, opens them and reports their first statuses,
 * which gives runBlock its order. In each block a node's own inputs are filled, its module runs,
 * and the statuses it reported are passed to the inputs wired to it, so a source has finished
 * before its readers begin. Samples are not copied along a wire, as the input shares the output's
 * buffer. Input values are kept per pin as a current state with queued changes, while the matching
 * status events wait in the instance.
 */
#include "Patch.h"

#include <algorithm>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define SEHOST_HAVE_MXCSR 1
#endif

namespace sehost {

namespace {
// Saves the SSE control word, optionally sets flush-to-zero and denormals-are-zero, restores it.
class FlushToZeroScope {
public:
    explicit FlushToZeroScope(bool on) : m_on(on) {
#if SEHOST_HAVE_MXCSR
        if (m_on) {
            m_saved = _mm_getcsr();
            // 0x8000 is flush-to-zero and 0x0040 is denormals-are-zero. The other bits, such as
            // rounding and exception masks, stay as they were.
            _mm_setcsr(m_saved | 0x8040u);
        }
#endif
    }
    ~FlushToZeroScope() {
#if SEHOST_HAVE_MXCSR
        // Restores the whole word, so anything a module changed in it during the block is undone
        // as well.
        if (m_on) _mm_setcsr(m_saved);
#endif
    }

private:
    bool m_on;
    unsigned m_saved = 0;
};
}  // namespace

Patch::Patch(float sampleRate, int32_t blockSize, int32_t guardSamples)
    : m_sampleRate(sampleRate), m_blockSize(blockSize), m_guardSamples(guardSamples) {}

// The id returned is the node's index in m_nodes. A node whose create fails is not stored, so it
// uses up no id. The instance lives on the heap and keeps its address when the node is moved.
int32_t Patch::add(std::shared_ptr<Library> library, const std::string& label, std::string* error) {
    InstanceOptions options;
    options.sampleRate = m_sampleRate;
    options.blockSize = m_blockSize;
    options.guardSamples = m_guardSamples;
    Node node;
    node.instance.reset(new Instance(std::move(library), options));
    node.label = label;
    if (!node.instance->create(error)) return -1;
    m_nodes.push_back(std::move(node));
    return static_cast<int32_t>(m_nodes.size()) - 1;
}

// Walks the wires depth first. The seen flags keep a node where several paths join from being
// expanded twice.
bool Patch::reaches(int32_t from, int32_t to) const {
    if (from == to) return true;
    std::vector<int32_t> stack{from};
    std::vector<bool> seen(m_nodes.size(), false);
    while (!stack.empty()) {
        const int32_t at = stack.back();
        stack.pop_back();
        if (at == to) return true;
        if (seen[static_cast<size_t>(at)]) continue;
        seen[static_cast<size_t>(at)] = true;
        for (const Wire& w : m_wires)
            if (w.from == at) stack.push_back(w.to);
    }
    return false;
}

bool Patch::isConnected(int32_t id, int32_t inPin) const {
    for (const Wire& w : m_wires)
        if (w.to == id && w.inPin == inPin) return true;
    return false;
}

// All checks come before the first change, so a refused wire leaves the patch as it was.
bool Patch::connect(int32_t from, int32_t outPin, int32_t to, int32_t inPin, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (from < 0 || from >= size() || to < 0 || to >= size()) return fail("wire names a module that does not exist");
    Instance& a = instance(from);
    Instance& b = instance(to);
    if (outPin < 0 || outPin >= static_cast<int32_t>(a.pins().size())) return fail(label(from) + ": no pin " + std::to_string(outPin));
    if (inPin < 0 || inPin >= static_cast<int32_t>(b.pins().size())) return fail(label(to) + ": no pin " + std::to_string(inPin));
    const PinDescription& out = a.pins()[static_cast<size_t>(outPin)].description;
    const PinDescription& in = b.pins()[static_cast<size_t>(inPin)].description;
    if (out.direction != DR_OUT) return fail("wire starts at input \"" + out.name + "\" of " + label(from) + "; a wire starts at an output");
    if (in.direction != DR_IN) return fail("wire ends at output \"" + in.name + "\" of " + label(to) + "; a wire ends at an input");
    if (!out.isStream() || !in.isStream()) return fail("wire from \"" + out.name + "\" to \"" + in.name + "\": only stream pins can be wired");
    // An input has a single buffer pointer and nothing here sums signals, so it takes one wire. An
    // output may feed many inputs.
    if (isConnected(to, inPin)) return fail("input \"" + in.name + "\" of " + label(to) + " is wired twice");
    // The new wire closes a loop when its end already leads back to its start: with A to B and B
    // to C in place, C to A is refused because A reaches C. A module wired to itself is refused
    // too, since reaches is true for equal ids.
    if (reaches(to, from)) return fail("wire from " + label(from) + " to " + label(to) + " closes a cycle");
    m_wires.push_back(Wire{from, outPin, to, inPin});
    b.connectInput(inPin, a.buffer(outPin));
    return true;
}

// Finds the pin's source or creates an empty one. Use the reference before adding another source
// to the same node, as growing the list can move its elements. An unknown id throws.
Patch::Source& Patch::source(int32_t id, int32_t pin) {
    Node& node = m_nodes.at(static_cast<size_t>(id));
    for (Source& s : node.sources)
        if (s.pin == pin) return s;
    node.sources.push_back(Source());
    node.sources.back().pin = pin;
    return node.sources.back();
}

// Set this before any values: the setters compare their times with m_startTime when they are
// called, and what they have already sorted into initial or later is not judged again.
void Patch::setStartTime(int64_t time) {
    if (!m_started) m_startTime = m_clock = time;
}

// Appending is enough here because fillSources sorts when needed. Times 100, 300, 200 clear the
// flag at the third; equal times leave it set.
void Patch::addChange(Source& s, const Change& c) {
    if (!s.changes.empty() && c.time < s.changes.back().time) s.sorted = false;
    s.changes.push_back(c);
}

void Patch::setStream(int32_t id, int32_t pin, float value, int64_t time) {
    Source& s = source(id, pin);
    // A value due by the start becomes the initial state and replaces an earlier value, ramp or
    // playback. It needs no event, because start reports a first status for the input.
    if (!m_started && time <= m_startTime) {
        s.state = SourceState();
        s.state.value = value;
        s.set = true;
        s.streamingAtStart = false;
        return;
    }
    // The value and its status take separate paths: the source writes the samples and the instance
    // delivers the event. Both carry the same time, so the module is told at the sample where the
    // value changes.
    addChange(s, Change{time, false, value, value, time, m_sequence++});
    m_changes.push_back(ScheduledChange{id, pin, time, time, false});
    instance(id).scheduleStatus(time, pin, PS_CHANGED_ONCE);
}

void Patch::rampStream(int32_t id, int32_t pin, float from, float to, int64_t startTime, int64_t endTime) {
    // A ramp without length would divide by zero in valueAt, so it becomes a step to its end
    // value.
    if (endTime <= startTime) {
        setStream(id, pin, to, startTime);
        return;
    }
    Source& s = source(id, pin);
    // The ramp keeps its true start even when that lies before the patch's. From 0 to 1 over times
    // 0 to 100, with the patch starting at 50, the first sample is 0.5.
    if (!m_started && startTime <= m_startTime) {
        s.set = true;
        s.state = SourceState();
        s.state.value = from;
        s.state.ramping = true;
        s.state.rampFrom = from;
        s.state.rampTo = to;
        s.state.rampStart = startTime;
        s.state.rampEnd = endTime;
        s.streamingAtStart = true;
    } else {
        addChange(s, Change{startTime, true, from, to, endTime, m_sequence++});
        instance(id).scheduleStatus(startTime, pin, PS_STREAMING);
    }
    m_changes.push_back(ScheduledChange{id, pin, startTime, endTime, true});
    // Needed in both cases: from endTime on the input holds its final value, and this event ends
    // the streaming status.
    instance(id).scheduleStatus(endTime, pin, PS_CHANGED_ONCE);
}

void Patch::setList(int32_t id, int32_t pin, int16_t value, int64_t time) {
    Node& node = m_nodes.at(static_cast<size_t>(id));
    // Held back until start, which writes these after the defaults so that the defaults cannot
    // replace them. The last entry for a pin wins.
    if (!m_started && time <= m_startTime) {
        node.startLists.emplace_back(pin, value);
        return;
    }
    m_changes.push_back(ScheduledChange{id, pin, time, time, false});
    node.instance->scheduleList(time, pin, value);
}

void Patch::playStream(int32_t id, int32_t pin, std::shared_ptr<const std::vector<float>> samples) {
    if (m_started || !samples) return;
    Source& s = source(id, pin);
    s.set = true;
    s.state = SourceState();
    s.state.playing = true;
    s.samples = std::move(samples);
    // Sample 0 falls on the start time and the input is 0 after the last one. With 1000 samples
    // from time 0, the event at 1000 announces that final step to 0. An empty list is silent from
    // the start and schedules nothing.
    s.streamingAtStart = !s.samples->empty();
    if (!s.samples->empty())
        instance(id).scheduleStatus(m_startTime + static_cast<int64_t>(s.samples->size()), pin, PS_CHANGED_ONCE);
}

std::vector<Patch::ScheduledChange> Patch::changesFrom(int64_t time) const {
    std::vector<ScheduledChange> later;
    for (const ScheduledChange& c : m_changes)
        if (c.time >= time) later.push_back(c);
    // The log is in order of calls, not of time. A stable sort keeps changes at the same time in
    // the order they were made.
    std::stable_sort(later.begin(), later.end(),
                     [](const ScheduledChange& a, const ScheduledChange& b) { return a.time < b.time; });
    return later;
}

size_t Patch::pendingChanges() const {
    size_t count = 0;
    // m_clock is the first sample not yet run, so a change exactly there still counts. A ramp
    // counts by its start, so one under way does not.
    for (const ScheduledChange& c : m_changes) count += c.time >= m_clock ? 1 : 0;
    return count;
}

bool Patch::start(std::string* error) {
    // Dependency order (Kahn); connect already refused cycles.
    std::vector<int32_t> indegree(m_nodes.size(), 0);
    // Counted per wire, not per module. Two wires between the same pair add 2 here and take off 2
    // below.
    for (const Wire& w : m_wires) ++indegree[static_cast<size_t>(w.to)];
    m_order.clear();
    std::vector<int32_t> ready;
    for (int32_t i = 0; i < size(); ++i)
        if (indegree[static_cast<size_t>(i)] == 0) ready.push_back(i);
    while (!ready.empty()) {
        const int32_t at = ready.front();
        ready.erase(ready.begin());
        m_order.push_back(at);
        for (const Wire& w : m_wires)
            if (w.from == at && --indegree[static_cast<size_t>(w.to)] == 0) ready.push_back(w.to);
    }
    // Nodes on a cycle never get down to zero open inputs, so they would be absent from the order.
    if (static_cast<int32_t>(m_order.size()) != size()) {
        if (error) *error = "the patch has a cycle";
        return false;
    }
    // Sources are opened before their readers, so a reader's first statuses can depend on what its
    // sources have already reported.
    for (int32_t id : m_order) {
        Node& node = m_nodes[static_cast<size_t>(id)];
        Instance& inst = *node.instance;
        // Defaults go in first, then the values set by the caller on top. All of this precedes
        // open, so the module finds its initial values in place.
        inst.applyDefaults();
        for (auto& entry : node.startLists) inst.pins().at(static_cast<size_t>(entry.first)).listValue = entry.second;
        for (Source& s : node.sources)
            if (s.set && inst.ownsBuffer(s.pin)) inst.fill(s.pin, s.state.value);
        inst.setBufferTime(m_startTime);
        if (!inst.open(error)) return false;
        // The first block is written before the statuses go out, so a module that looks at its
        // input on a status event sees the right samples.
        fillSources(node, m_blockSize);
        // Every input's first status. A wired input hears from its source instead (forwarded as
        // an event at clock 0); one whose source has said nothing is taken as streaming.
        for (HostPin& pin : inst.pins()) {
            if (!pin.description.isInput()) continue;
            int32_t status = PS_CHANGED_ONCE;
            if (pin.description.isStream()) {
                if (isConnected(id, pin.index)) {
                    bool sourceReported = false;
                    for (const Wire& w : m_wires)
                        if (w.to == id && w.inPin == pin.index &&
                            instance(w.from).pins()[static_cast<size_t>(w.outPin)].outputStatus >= 0)
                            sourceReported = true;
                    // The source's status is already queued for this pin, and reporting another
                    // here would give the input two first statuses.
                    if (sourceReported) continue;
                    status = PS_STREAMING;
                } else {
                    for (const Source& s : node.sources)
                        if (s.pin == pin.index && s.streamingAtStart) status = PS_STREAMING;
                }
            }
            if (pin.description.isList()) inst.setList(pin.index, pin.listValue, status);
            else inst.setStatus(pin.index, status);
        }
        // Queued now, before the readers' turn in this loop.
        forwardStatuses(id);
    }
    m_started = true;
    m_clock = m_startTime;
    return true;
}

namespace {
// A template, so that this free function need not name the types nested in Patch. A change of
// either kind ends playback for good; a ramp leaves the old value alone, since it is not read
// while ramping.
template <class StateT, class ChangeT>
void applyChange(StateT& s, const ChangeT& c) {
    s.playing = false;
    if (c.ramp) {
        s.ramping = true;
        s.rampFrom = c.from;
        s.rampTo = c.to;
        s.rampStart = c.time;
        s.rampEnd = c.end;
    } else {
        s.ramping = false;
        s.value = c.to;
    }
}
}  // namespace

// Can modify the state: a ramp that is over is turned into a plain value, so later samples take
// the short way out. Times must not run backwards on one state, or that ramp is lost.
float Patch::valueAt(const Source& s, SourceState& state, int64_t t) const {
    if (state.playing) {
        const int64_t i = t - m_startTime;
        if (i >= 0 && static_cast<uint64_t>(i) < s.samples->size()) return (*s.samples)[static_cast<size_t>(i)];
        return 0.0f;
    }
    if (!state.ramping) return state.value;
    if (t >= state.rampEnd) {
        state.ramping = false;
        state.value = state.rampTo;
        return state.value;
    }
    // Linear, and worked in double to keep precision over long ramps. From 0 to 1 over times 100
    // to 200, time 150 gives 0.5; time 200 is caught above and gives the end value exactly.
    const double u = static_cast<double>(t - state.rampStart) / static_cast<double>(state.rampEnd - state.rampStart);
    return static_cast<float>(state.rampFrom + (static_cast<double>(state.rampTo) - state.rampFrom) * u);
}

// Writes the values of [bufferTime, bufferTime + count) into every host-owned input. Changes
// before the buffer time are folded into the source for good; the block itself is evaluated on a
// copy of the state, so filling the same block twice gives the same samples. Each block walks
// only the changes that fall inside it.
void Patch::fillSources(Node& node, int32_t count) {
    Instance& inst = *node.instance;
    const int64_t base = inst.bufferTime();
    for (Source& s : node.sources) {
        if (!inst.ownsBuffer(s.pin)) continue;
        if (!s.sorted) {
            // Entries before next have been applied already and must stay out of the sort. The
            // sequence number lets the later call win at equal times.
            std::stable_sort(s.changes.begin() + static_cast<std::ptrdiff_t>(s.next), s.changes.end(),
                             [](const Change& a, const Change& b) {
                                 return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
                             });
            s.sorted = true;
        }
        while (s.next < s.changes.size() && s.changes[s.next].time < base) applyChange(s.state, s.changes[s.next++]);
        // Once all changes are used up the list is emptied, so a long run does not keep them.
        if (s.next == s.changes.size()) {
            s.changes.clear();
            s.next = 0;
        }
        // Called for its effect on the state, not for its result. It looks only as far as the
        // sample before the block, so a ramp ending exactly at base is still settled on the copy.
        if (base > m_startTime) valueAt(s, s.state, base - 1);  // a ramp that ended is a value now
        SourceState local = s.state;
        float* data = inst.buffer(s.pin);
        size_t next = s.next;
        for (int32_t i = 0; i < count; ++i) {
            const int64_t t = base + i;
            while (next < s.changes.size() && s.changes[next].time <= t) applyChange(local, s.changes[next++]);
            // Changes due at t have been applied by now, so a step at t shows in sample t itself.
            data[i] = valueAt(s, local, t);
        }
    }
}

void Patch::forwardStatuses(int32_t id) {
    Instance& from = instance(id);
    for (const Instance::StatusReport& report : from.statusReports()) {
        for (const Wire& w : m_wires) {
            if (w.from != id || w.outPin != report.pin) continue;
            Instance& to = instance(w.to);
            // A stamp earlier than the reader's block moves to its first sample: with the reader
            // at 1024, a report at 1000 arrives at 1024 and one at 1100 stays there. The source
            // has run already and the reader has not, so the event still falls in this block.
            to.scheduleStatus(std::max(report.time, to.bufferTime()), w.inPin, report.status);
        }
    }
    // Emptied so that the next call does not forward the same reports again.
    from.statusReports().clear();
}

void Patch::runBlock(int32_t count) {
    if (count <= 0) return;
    // The instances were set up for m_blockSize, so a longer request runs only that many samples
    // and the clock advances by the shortened count.
    if (count > m_blockSize) count = m_blockSize;
    FlushToZeroScope ftz(m_flushToZero);
    for (int32_t id : m_order) {
        Node& node = m_nodes[static_cast<size_t>(id)];
        // The inputs must be written first, because the instance advances its buffer time by count
        // when it runs and fillSources starts from that time.
        fillSources(node, count);
        node.instance->runBlock(count);
        forwardStatuses(id);
    }
    m_clock += count;
}

}  // namespace sehost
