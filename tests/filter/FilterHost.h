// A filter instance driven through the host library, with the few moves the tests repeat.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FilterReference.h"
#include "Instance.h"
#include "Library.h"
#include "bit_compare.h"
#include "plugin_fixture.h"

namespace filtertest {

// These values are the pin indices handed to the host calls, so they must follow the order in
// which the filter describes its pins. The four stream pins come first, 0 to 3, and the
// destructor's loop from IN to OUT depends on that.
enum Pin : int32_t { IN = 0, CUTOFF = 1, RES = 2, OUT = 3, CHOICE = 4, CASCADE = 5, ACTIVE = 6, BALANCE = 7 };
// The first six values equal the Tap values of FilterReference.h and index Routines::filter;
// C_BYPASS (6) and C_OFF (7) lie past that array and have fields of their own.
enum Choice : int16_t { C_LPF = 0, C_HPF, C_BPF, C_NOTCH, C_PEAK_A, C_PEAK_B, C_BYPASS, C_OFF };
enum Balance : int16_t { MANUAL = 0, AUTO = 1 };

// The static keeps one loaded library for the whole run. Tests compare routine addresses taken
// from different instances, which only works while all of them come from the same load.
inline std::shared_ptr<sehost::Library> filterLibrary() {
    static std::shared_ptr<sehost::Library> library = setest::loadPlugin("svar_filter_cascade");
    return library;
}

using setest::firstDifference;
using setest::sameBits;

struct FilterStageValues {
    float low;
    float band;
};

class FilterHost {
public:
    // Opens the instance but sends no pin statuses, so a test still sees the state that open left.
    // The checks are EXPECT because gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    explicit FilterHost(int32_t blockSize = 64, int32_t guardSamples = 8, bool honourSleep = false) {
        sehost::InstanceOptions options;
        options.blockSize = blockSize;
        options.guardSamples = guardSamples;
        options.honourSleep = honourSleep;
        m_instance.reset(new sehost::Instance(filterLibrary(), options));
        std::string error;
        EXPECT_TRUE(m_instance->create(&error)) << error;
        m_instance->applyDefaults();
        EXPECT_TRUE(m_instance->open(&error)) << error;
    }
    // Every test ends with these checks, whatever else it looks at. The front() call is evaluated
    // only when the expectation fails, that is, when there is an error to show.
    ~FilterHost() {
        for (int32_t pin = IN; pin <= OUT; ++pin) EXPECT_TRUE(m_instance->guardsIntact(pin)) << "pin " << pin;
        EXPECT_TRUE(m_instance->errors().empty()) << m_instance->errors().front();
    }

    sehost::Instance& host() { return *m_instance; }
    int32_t block() const { return m_instance->options().blockSize; }

    // Switches the filter on with the given settings; all streams static, Audio_in as given.
    void on(int16_t choice, int stages = 1, float cutoff = 0.5f, float res = 0.0f, int16_t balance = AUTO,
            int32_t inputStatus = PS_STREAMING) {
        m_instance->fill(CUTOFF, cutoff);
        m_instance->fill(RES, res);
        m_instance->setList(CHOICE, choice);
        // The list index is one below the stage count: 3 stages are entry 2.
        m_instance->setList(CASCADE, static_cast<int16_t>(stages - 1));
        m_instance->setList(BALANCE, balance);
        m_instance->setStatus(CUTOFF, PS_CHANGED_ONCE);
        m_instance->setStatus(RES, PS_CHANGED_ONCE);
        m_instance->setStatus(IN, inputStatus);
        // Active goes last: while it is OFF the other changes install nothing, so on a fresh
        // instance the routine is chosen once, with all settings in place.
        m_instance->setList(ACTIVE, 1);
    }

    float* in() { return m_instance->buffer(IN); }
    float* out() { return m_instance->buffer(OUT); }
    float* cutoff() { return m_instance->buffer(CUTOFF); }
    float* res() { return m_instance->buffer(RES); }
    SEProcessEntry routine() const { return m_instance->processEntry(); }

    // Renders a signal through block calls of the given lengths (cycled), returning Out.
    std::vector<float> render(const std::vector<float>& signal, const std::vector<int32_t>& splits = {}) {
        std::vector<float> result;
        const size_t n = static_cast<size_t>(block());
        // Each chunk starts at offset 0 of the buffers: 150 samples with a block of 64 are
        // rendered as 64, 64 and 22. The split cycle starts afresh in every chunk.
        for (size_t start = 0; start < signal.size(); start += n) {
            const size_t len = std::min(n, signal.size() - start);
            std::copy(signal.begin() + static_cast<long>(start), signal.begin() + static_cast<long>(start + len), in());
            runSplit(static_cast<int32_t>(len), splits);
            result.insert(result.end(), out(), out() + len);
        }
        return result;
    }

    void runSplit(int32_t len, const std::vector<int32_t>& splits) {
        int32_t offset = 0, k = 0;
        while (offset < len) {
            // A length of 64 with splits {10, 20} gives calls of 10, 20, 10, 20 and 4. The lengths
            // must be positive, since the loop ends only when offset reaches len.
            int32_t count = splits.empty() ? len : splits[static_cast<size_t>(k++) % splits.size()];
            count = std::min(count, len - offset);
            m_instance->process(offset, count);
            offset += count;
        }
    }

    // The memory of stage s (0-based), read without changing it: with cutoff 0 a stage keeps L and
    // B, so Lpf outputs L and Bpf outputs B. Leaves Cutoff at 0, Audio_in at 0 and Cascade at s.
    FilterStageValues stage(int s);

private:
    std::unique_ptr<sehost::Instance> m_instance;
};

// The filter must be switched on, since with Active OFF a new Filter Choice installs nothing.
inline FilterStageValues FilterHost::stage(int s) {
    m_instance->fill(IN, 0.0f);
    m_instance->setStatus(IN, PS_STREAMING);
    m_instance->setStream(CUTOFF, 0.0f, PS_CHANGED_ONCE);
    // Index s runs s + 1 stages, so Out is the output of stage s itself. At cutoff 0 that stage
    // ignores what the earlier ones feed it.
    m_instance->setList(CASCADE, static_cast<int16_t>(s));
    FilterStageValues v{};
    m_instance->setList(CHOICE, C_LPF);
    m_instance->process(0, 1);
    v.low = out()[0];
    m_instance->setList(CHOICE, C_BPF);
    m_instance->process(0, 1);
    v.band = out()[0];
    return v;
}

// Addresses of the routines, learned once from scratch instances.
struct Routines {
    SEProcessEntry filter[6];
    SEProcessEntry bypass, silence, settled;
};

// The addresses outlive the scratch instances because they belong to the library's code, not to an
// object.
inline const Routines& routines() {
    static Routines r = [] {
        Routines x{};
        for (int16_t c = C_LPF; c <= C_PEAK_B; ++c) {
            FilterHost f;
            f.on(c);
            x.filter[c] = f.routine();
        }
        {
            FilterHost f;
            f.on(C_BYPASS);
            x.bypass = f.routine();
        }
        {
            FilterHost f;
            f.on(C_OFF);
            x.silence = f.routine();
        }
        {
            FilterHost f;
            f.on(C_LPF, 1, 0.5f, 0.0f, AUTO, PS_CHANGED_ONCE);
            f.host().fill(IN, 0.0f);
            // The settled routine appears only after a static input has been rendered for a block,
            // so the address is read after this call.
            f.host().process(0, f.block());
            x.settled = f.routine();
        }
        return x;
    }();
    return r;
}

}  // namespace filtertest
