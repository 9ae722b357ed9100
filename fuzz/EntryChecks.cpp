/*
 * Compares a slot's buffers with the copies the host keeps and reports a mismatch through finding,
 * which aborts, so the first failure ends the run. The caller takes a snapshot before entering the
 * module and runs the matching check right afterwards, before it writes inputs again. Both sides
 * share m_compared: once it passes the budget, snapshots stop and the checks stop reading them.
 */
#include "EntryChecks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Findings.h"

namespace sefuzz {

namespace {

// Floats compared by the full-buffer checks per input (about 64 MB).
constexpr int64_t kCompareBudget = int64_t(1) << 24;

bool sameBits(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

}  // namespace

void EntryChecks::snapshot(Slot& slot) {
    if (m_compared > kCompareBudget) return;
    for (OutputPin& output : slot.outputs) {
        const float* data = slot.instance->buffer(output.pin);
        std::copy(data, data + slot.bufferSize, output.before.begin());
    }
}

void EntryChecks::hostErrors(Slot& slot, const char* what) {
    if (!slot.instance->errors().empty())
        finding("host library refused a host call during %s: %s", what, slot.instance->errors().front().c_str());
}

void EntryChecks::guards(Slot& slot, const char* what) {
    for (const sehost::HostPin& pin : slot.instance->pins())
        if (pin.data != nullptr && !slot.instance->guardsIntact(pin.index))
            finding("canary around the buffer of pin %d overwritten during %s", pin.index, what);
}

void EntryChecks::afterEntry(Slot& slot, const char* what) {
    hostErrors(slot, what);
    guards(slot, what);
    if (m_compared > kCompareBudget) return;
    for (const InputPin& input : slot.inputs)
        if (!sameBits(slot.instance->buffer(input.pin), input.expected.data(), input.expected.size()))
            finding("input buffer of pin %d written during %s", input.pin, what);
    for (const OutputPin& output : slot.outputs)
        if (!sameBits(slot.instance->buffer(output.pin), output.before.data(), output.before.size()))
            finding("output buffer of pin %d written during %s", output.pin, what);
    // Counts floats, not bytes: two inputs and one output of 64 samples add 192 per check, so
    // 87382 such checks run in full.
    m_compared += static_cast<int64_t>(slot.inputs.size() + slot.outputs.size()) * slot.bufferSize;
}

void EntryChecks::afterCall(Slot& slot, int32_t offset, int32_t count) {
    hostErrors(slot, "a block call");
    guards(slot, "a block call");
    const size_t o = static_cast<size_t>(offset), end = static_cast<size_t>(offset + count);
    if (m_compared <= kCompareBudget) {
        for (const InputPin& input : slot.inputs)
            if (!sameBits(slot.instance->buffer(input.pin), input.expected.data(), input.expected.size()))
                finding("block call %d + %d wrote the input buffer of pin %d", offset, count, input.pin);
        for (const OutputPin& output : slot.outputs) {
            const float* data = slot.instance->buffer(output.pin);
            // A call at 16 + 8 in a 64-sample buffer compares samples 0 to 15 and 24 to 63. The
            // end must not exceed the buffer, or the unsigned length of the second part would
            // wrap.
            if (!sameBits(data, output.before.data(), o) ||
                !sameBits(data + end, output.before.data() + end, output.before.size() - end))
                finding("block call %d + %d wrote pin %d outside its samples", offset, count, output.pin);
        }
        m_compared += static_cast<int64_t>(slot.inputs.size() + slot.outputs.size()) * slot.bufferSize;
    } else {
        // The output copies are stale past the budget, so only the inputs are compared here, over
        // the call's span.
        for (const InputPin& input : slot.inputs)
            if (!sameBits(slot.instance->buffer(input.pin) + o, input.expected.data() + o, end - o))
                finding("block call %d + %d wrote the input buffer of pin %d", offset, count, input.pin);
    }
    if (count > 0) outputRule(slot, offset, count);
}

void EntryChecks::afterClose(Slot& slot) { hostErrors(slot, "MO_CLOSE"); }

void EntryChecks::outputRule(Slot& slot, int32_t offset, int32_t count) {
    if (!outputRuleApplies(slot, offset, count)) return;
    // The bound for the other kinds is the largest finite float, which leaves room for any finite
    // sample.
    const double bound = m_kind == ModuleKind::Oscillator ? 4.0 : 3.4028234663852886e38;
    for (const OutputPin& output : slot.outputs) {
        const float* data = slot.instance->buffer(output.pin) + offset;
        if (!allWithin(data, count, bound)) {
            // Finds the first offending sample for the message. A NaN fails the comparison too, so
            // the scan stops on it.
            int32_t at = 0;
            while (at < count && std::fabs(static_cast<double>(data[at])) <= bound) ++at;
            finding("%s output pin %d sample %d of call %d + %d is %g, outside its range",
                    moduleKindName(m_kind), output.pin, offset + at, offset, count, static_cast<double>(data[at]));
        }
    }
}

// The filter's rule depends on the slot's band state, the panner's on input samples within 1e6
// over this span; kinds without a rule are skipped.
bool EntryChecks::outputRuleApplies(const Slot& slot, int32_t offset, int32_t count) const {
    switch (m_kind) {
        case ModuleKind::Oscillator: return true;
        case ModuleKind::Filter: return slot.band.inside();
        case ModuleKind::Panner:
            for (const InputPin& input : slot.inputs)
                if (!allWithin(input.expected.data() + offset, count, 1e6)) return false;
            return true;
        default: return false;
    }
}

}  // namespace sefuzz
