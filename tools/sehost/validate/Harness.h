// One audio object under test, driven block by block the way the host drives it, with every
// call checked: outputs pre-filled with a NaN pattern (a sample left unwritten shows), samples
// outside [offset, offset + count) and guard samples past each buffer compared before and after,
// inputs compared with what the host wrote, output values counted (NaN, infinity, subnormal),
// and the sleep protocol followed (after HC_SLEEP the output must stay where it was).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Instance.h"
#include "PinText.h"
#include "validate/Findings.h"
#include "validate/Rng.h"
#include "validate/Watch.h"

namespace sehost::tool {

// The host's state of one stream input: a constant value, or a stream of varying samples.
struct StreamSource {
    bool streaming = false;
    float value = 0.0f;
    float low = -1.0f, high = 1.0f;  // range of the streamed samples
    int pattern = 0;                 // 0 noise, 1 alternating extremes
};

// Starting values of every input.
struct Setup {
    std::map<int, int16_t> lists;
    std::map<int, StreamSource> streams;
    std::string describe(const std::vector<HostPin>& pins) const;
};

struct HarnessEvent {
    enum Kind { List, Value, Stream, Status };
    int offset = 0;
    int pin = 0;
    Kind kind = Status;
    int16_t list = 0;
    StreamSource source;  // Value and Stream
    int status = PS_CHANGED_ONCE;
};

struct HarnessOptions {
    float sampleRate = 44100.0f;
    int blockSize = 64;
    uint64_t seed = 1;
    int64_t startTime = 0;         // host time of the first block (a run across the clock's wrap starts late)
    float sleepTolerance = 1e-6f;  // relative to max(1, |held value|)
    bool inRange = true;           // inputs finite and in range: output values are counted
    bool record = false;           // keep every output block (for comparisons)
    bool checked = true;           // false: a measuring run, neither checked nor watched
    bool jitter = false;           // static inputs one step of a float up or down, sample by sample
    std::string label;             // what this run is, for messages
};

class Harness {
public:
    static constexpr uint32_t kUnwritten = 0x7FD5A5A5u;  // quiet NaN with a payload
    static constexpr int kGuard = 16;

    Harness(std::shared_ptr<Library> library, HarnessOptions options, Findings* findings);

    // Create, set the starting values, open, and report every input's status once.
    bool start(const Setup& setup);
    // One block: events at their offsets, extra split points, optionally zero-length calls.
    void runBlock(std::vector<HarnessEvent> events, const std::vector<int>& splits = {}, bool zeroCalls = false);
    // A block with random splits (and zero-length calls when asked).
    void runRandomBlock(Rng& rng, std::vector<HarnessEvent> events = {}, int maxSplits = 4, bool zeroCalls = true);
    // Whole blocks of at least this many samples, the inputs as they are: what the output does after
    // the checked blocks, recorded, but neither checked nor watched (it is no part of the run).
    void runOn(int samples);

    bool started() const { return m_started; }
    Instance& instance() { return *m_instance; }
    const std::vector<int>& outputs() const { return m_outputs; }
    const std::vector<int>& streamInputs() const { return m_streamInputs; }
    const std::vector<float>& recorded(int pin) { return m_recorded[pin]; }
    bool sleeping() const { return m_sleeping; }
    const HarnessOptions& options() const { return m_options; }

    // Value counts over output samples written with finite inputs in range.
    long nanCount = 0, infCount = 0, subnormalCount = 0, samplesCounted = 0;

    // Random starting values and events over the inputs.
    static Setup defaults(const std::vector<HostPin>& pins);
    static Setup randomSetup(const std::vector<HostPin>& pins, Rng& rng, bool allowStreaming);
    HarnessEvent randomEvent(Rng& rng, bool allowStreaming, int offset);

private:
    // One block call, then every check of it, in this order for each output: nothing written
    // outside the call, every sample of the call written, the guards intact, the values counted,
    // a sleeping module's output held; then the inputs, the host calls, and the sleep request.
    void call(int32_t offset, int32_t count);
    void deliver(const HarnessEvent& e);
    void fillInputs(const std::vector<HarnessEvent>& events);
    void checkAfterEvent(const std::string& what);
    void checkProtocol(const std::string& where);

    // The checks of a call (at: where() of the call, for messages).
    void snapshotOutputs();  // the outputs before a call or an event, for firstChangeOutside
    int firstChangeOutside(int pin, int32_t from, int32_t to) const;  // -1: nothing outside [from, to) changed
    bool guardsBroken(int pin);   // and restores them
    bool inputChanged(int pin);   // and restores what the host wrote
    void checkWritten(int pin, int32_t offset, int32_t count, const std::string& at);
    void countValues(int pin, int32_t offset, int32_t count, const std::string& at);
    void checkHeld(int pin, int32_t offset, int32_t count, const std::string& at);
    void followSleep(bool asked, int32_t offset, int32_t count, const std::string& at);
    float streamSample(int pin, const StreamSource& s, int32_t clock) const;
    // A static value one step of a float up or down, at random by pin and clock (options.jitter).
    float jittered(int pin, float value, int32_t clock) const;
    // The module's 32-bit clock at an offset into the current block (it wraps; the host's time does not).
    int32_t moduleClock(int32_t offset) const { return Instance::clockOfTime(m_time + offset); }
    std::string pinName(int pin) const;
    std::string where(int32_t offset, int32_t count) const;

    // Unchecked: findings go nowhere, and the module's calls are not watched (only the host's
    // floating-point environment is kept).
    void setChecked(bool checked);

    std::shared_ptr<Library> m_library;
    HarnessOptions m_options;
    Findings* m_findings;
    Findings* m_checkFindings;
    Findings m_unchecked;
    FpGuard m_fpGuard;
    std::unique_ptr<Instance> m_instance;
    std::vector<int> m_outputs, m_streamInputs, m_listInputs;
    std::map<int, StreamSource> m_sources;           // host state of stream inputs
    std::map<int, std::vector<float>> m_expected;    // what each input buffer holds this block
    std::map<int, std::vector<float>> m_recorded;
    std::map<int, std::vector<float>> m_before;      // scratch
    std::map<int, float> m_held;                     // value each output holds while asleep
    std::string m_sleepAskedIn;                      // the call that asked to sleep
    std::map<int, float> m_last;                     // last sample written on each output
    std::map<int, bool> m_written;                   // the output has held a sample the module wrote
    size_t m_errorsSeen = 0;
    int64_t m_time = 0;  // host time of the current block's first sample
    bool m_started = false;
    bool m_sleeping = false;
    bool m_warnedStopAsking = false;
};

}  // namespace sehost::tool
