// The fuzzer's input read front to back as a host script: every read takes the next bytes, and
// reads past the end give zeros, so any input is a complete script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sefuzz {

class ByteSource {
public:
    ByteSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_at >= m_size; }

    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

    uint16_t u16() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }

    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }

    // Any 32-bit pattern, NaN payloads and subnormals included.
    float rawFloat() {
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A small deterministic generator for stream contents (xorshift32; never 0).
class Random {
public:
    explicit Random(uint32_t seed = 1) : m_state(seed != 0 ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Uniform in [0, 1).
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }

private:
    uint32_t m_state;
};

}  // namespace sefuzz
