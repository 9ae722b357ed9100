/*
 * Turns bytes of the fuzz input into pin values, sample rates, block sizes, list values, statuses
 * and streams. Apart from pickStatus, each picker spends one byte on the choice: some byte values
 * lead to a table or a computed range, the others read further bytes for a free value. A Stream is
 * set up once and then gives one sample per next(), carrying its ramp, square count and random
 * state along. Table lengths and the order of reads decide what a stored input means.
 */
#include "Values.h"

#include <cstring>

namespace sefuzz {

namespace {

float fromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Index order is part of the corpus format (fuzz/make_corpus.py names them): append, never reorder.
const float kValues[] = {
    0.0f,        // 0
    0.5f,        // 1: 5 V, the oscillator's 440 Hz, the filter's default cutoff
    1.0f,        // 2: 10 V
    -1.0f,       // 3
    0.05f,       // 4
    0.1f,        // 5: 1 V
    -0.1f,       // 6
    0.25f,       // 7
    -0.5f,       // 8: pan hard left
    0.3f,        // 9
    2.0f,        // 10
    3.0f,        // 11: 30 V, the end of the oscillator's pitch tables
    3.1f,        // 12
    -3.0f,       // 13
    -3.1f,       // 14
    2000.0f,     // 15: Freq Limit 20000 Hz
    -0.0f,       // 16
    1e30f,       // 17
    -1e30f,      // 18
    std::numeric_limits<float>::max(),      // 19
    -std::numeric_limits<float>::max(),     // 20
    kInf,        // 21
    -kInf,       // 22
    fromBits(0x7FC00000u),                  // 23: quiet NaN
    fromBits(0xFFC00000u),                  // 24: negative NaN
    fromBits(0x7F800001u),                  // 25: signalling NaN
    fromBits(0x7FC0DEADu),                  // 26: the host library's canary pattern
    fromBits(0x00000001u),                  // 27: smallest subnormal
    fromBits(0x80000001u),                  // 28
    fromBits(0x007FFFFFu),                  // 29: largest subnormal
    std::numeric_limits<float>::min(),      // 30
    1e-20f,      // 31
    0.999999f,   // 32
    1.0000001f,  // 33
    100.0f,      // 34
    1e9f,        // 35
    -1e9f,       // 36
    0.0001f,     // 37
    2.2e9f,      // 38: past the 32-bit integer range
    -2.2e9f,     // 39
    0.75f,       // 40
    -0.25f,      // 41
    1024.0f,     // 42
    1025.0f,     // 43
    0.001f,      // 44
    5.0f,        // 45
};
// One byte does the selecting, so a table must stay below 256 entries, and this one must also
// leave room for the step range behind it.
constexpr uint8_t kValueCount = sizeof kValues / sizeof kValues[0];
constexpr uint8_t kStepCount = 64;  // [-1, 1) in steps of 1/32

const float kRates[] = {
    44100.0f, 48000.0f, 96000.0f, 192000.0f, 32000.0f, 22050.0f, 8000.0f, 11025.0f,
    1.0f, 0.0f, -44100.0f, fromBits(0x7FC00000u), kInf, fromBits(0x00000001u), 1e30f, 7.5f,
    std::numeric_limits<float>::max(), 100000.5f, 1e-30f, -0.0f,
};
constexpr uint8_t kRateCount = sizeof kRates / sizeof kRates[0];

const int32_t kBlockSizes[] = {
    1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 32, 63, 64, 100, 127, 128, 255, 256, 257, 511, 512, 1000, 1023, 1024, 2048, 4096,
};
constexpr uint8_t kBlockSizeCount = sizeof kBlockSizes / sizeof kBlockSizes[0];

const int16_t kOddListValues[] = {-1, -2, -32768, 32767, 255, 256, 300, 6, 8, 11, 12, 1000};
constexpr uint8_t kOddListCount = sizeof kOddListValues / sizeof kOddListValues[0];

}  // namespace

float pickValue(ByteSource& in) {
    const uint8_t b = in.byte();
    if (b < kValueCount) return kValues[b];
    // With 46 table values, bytes 46 to 109 select steps: 46 gives -32/32 = -1, 78 gives 0 and 109
    // gives 31/32. The range moves when kValues grows.
    if (b < kValueCount + kStepCount) return static_cast<float>(b - kValueCount - 32) / 32.0f;
    return in.rawFloat();
}

float pickSampleRate(ByteSource& in) {
    const uint8_t b = in.byte();
    if (b < kRateCount) return kRates[b];
    return in.rawFloat();
}

int32_t pickBlockSize(ByteSource& in) {
    const uint8_t b = in.byte();
    if (b < kBlockSizeCount) return kBlockSizes[b];
    // The remainder is 0 to 4095, so the size is never 0.
    return 1 + in.u16() % 4096;
}

int16_t pickListValue(ByteSource& in, const std::vector<int32_t>& entryValues) {
    const uint8_t b = in.byte();
    // With three entry values, byte 7 picks entry 1. The emptiness test keeps the remainder from
    // dividing by 0; for an empty list, every byte below 250 picks an odd value instead.
    if (b < 200 && !entryValues.empty()) return static_cast<int16_t>(entryValues[b % entryValues.size()]);
    if (b < 250) return kOddListValues[b % kOddListCount];
    return static_cast<int16_t>(in.u16());
}

int32_t pickStatus(ByteSource& in) {
    switch (in.byte() % 8) {
        case 0: case 3: return PS_CHANGED_ONCE;
        case 1: case 4: case 7: return PS_STREAMING;
        case 2: return PS_STEADY;
        case 5: return 3;
        default: return -1;
    }
}

Stream Stream::constant(float value) {
    Stream s;
    s.m_kind = Constant;
    s.m_a = value;
    return s;
}

Stream Stream::read(ByteSource& in) {
    Stream s;
    // All fields are read whatever the kind, so changing the kind byte alone leaves the meaning of
    // the bytes after it as it was.
    s.m_kind = static_cast<Kind>(in.byte() % Kinds);
    s.m_a = pickValue(in);
    s.m_b = pickValue(in);
    // The multiplication wraps at 32 bits, and because the factor is odd, different 16-bit inputs
    // always give different seeds.
    s.m_random = Random(in.u16() * 2654435761u + 1u);
    // 1 to 256, never 0, because next() divides by it.
    s.m_period = 1u + in.byte();
    s.m_ramp = s.m_a;
    s.m_step = static_cast<double>(s.m_b) / 1024.0;
    return s;
}

float Stream::next() {
    switch (m_kind) {
        case Constant: return m_a;
        // Worked out in double: between the largest float and its negative, a float difference
        // would overflow to infinity.
        case Noise: return static_cast<float>(m_a + (static_cast<double>(m_b) - m_a) * m_random.unit());
        case Specials: return kValues[m_random.next() % kValueCount];
        case Ramp: {
            const float v = static_cast<float>(m_ramp);
            // Summed in double so that small steps are not lost to float rounding; 1024 samples
            // add m_b once.
            m_ramp += m_step;
            return v;
        }
        default: {
            // Square: m_a for m_period samples, then m_b for as many (sync edges, pan flips).
            const float v = (m_count / m_period) % 2 == 0 ? m_a : m_b;
            ++m_count;
            return v;
        }
    }
}

}  // namespace sefuzz
