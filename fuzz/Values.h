// What a host can put on a pin, as the script chooses it: values worth trying (volt-scale points
// the modules treat specially, and every kind of float a host may pass on), sample rates, block
// sizes, list indices, statuses and the contents of a streaming input.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "ByteSource.h"
#include "SEInterface.h"

namespace sefuzz {

// A float: one of the table's values, a step of 1/32 in [-1, 1), or any 32-bit pattern.
float pickValue(ByteSource& in);

// A sample rate for MO_SET_SAMPLE_RATE: usual rates, odd ones, and any float.
float pickSampleRate(ByteSource& in);

// A block size for the host's buffers: 1 to 4096, odd sizes included.
int32_t pickBlockSize(ByteSource& in);

// A list pin value: mostly one of the list's own values (entry values, "=7" included), sometimes
// an index past either end or any 16-bit value.
int16_t pickListValue(ByteSource& in, const std::vector<int32_t>& entryValues);

// An input status: the three the interface defines, now and then a value outside them.
int32_t pickStatus(ByteSource& in);

// The contents of a streaming input, continued from block to block.
class Stream {
public:
    enum Kind : uint8_t { Constant, Noise, Specials, Ramp, Square, Kinds };

    static Stream constant(float value);
    static Stream read(ByteSource& in);

    float next();
    bool isConstant() const { return m_kind == Constant; }

private:
    Kind m_kind = Constant;
    float m_a = 0.0f;
    float m_b = 0.0f;
    double m_step = 0.0;
    double m_ramp = 0.0;
    uint32_t m_period = 1;
    uint32_t m_count = 0;
    Random m_random;
};

}  // namespace sefuzz
