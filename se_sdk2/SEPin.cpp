#include "SEPin.h"

#include <cassert>
#include <cstring>

#include "SEModule_base.h"

SEPin::SEPin()
    : m_variable(nullptr), m_module(nullptr), m_index(-1), m_status(PS_STEADY), m_datatype(-1) {
    std::memset(&m_storage, 0, sizeof m_storage);
}

SEPin::~SEPin() = default;

void SEPin::init(SEModule_base* module, int32_t index, int32_t datatype, void* variable) {
    m_module = module;
    m_index = index;
    m_datatype = datatype;
    m_status = PS_STEADY;
    m_variable = variable;
    std::memset(&m_storage, 0, sizeof m_storage);
    if (variable != nullptr) return;
    switch (datatype) {
        case DT_LIST:
        case DT_BYTE:
        case DT_WORD:
        case DT_WORD_B:
            m_variable = &m_storage;
            break;
        case DT_FSAMPLE:
            // The host keeps the buffer; the slot holds its address.
            m_storage.asBuffer = reinterpret_cast<float*>(module->hostCall(HC_PIN_BUFFER, index));
            m_variable = &m_storage;
            break;
        default:
            break;  // no value slot for other datatypes
    }
}

void SEPin::setStatus(int32_t status) {
    m_status = status;
    m_module->onPinStatusChange(this);
    if (m_status == PS_CHANGED_ONCE) m_status = PS_STEADY;
}

void SEPin::sendStatus(int32_t clock, int32_t status) {
    m_module->hostCall(HC_PIN_STATUS, m_index, status,
                       reinterpret_cast<void*>(static_cast<intptr_t>(clock)), 0.0f);
}

float SEPin::getValue() {
    assert(m_datatype == DT_FSAMPLE);
    if (m_datatype != DT_FSAMPLE || m_variable == nullptr) return 0.0f;
    float* buffer = *static_cast<float**>(m_variable);
    if (buffer == nullptr) return 0.0f;
    // Clocks count samples modulo 2^32: the position is the difference of their low 32 bits, so a
    // block that straddles the wrap reads the right element whatever the width of the host's word.
    const uint32_t bufferClock = static_cast<uint32_t>(m_module->hostCall(HC_PIN_BUFFER_CLOCK, m_index));
    const uint32_t position = static_cast<uint32_t>(m_module->SampleClock()) - bufferClock;
    // A host that reports a clock outside the block cannot make us read outside the buffer. The
    // buffers hold the block size of the open, whatever block size the host announces later.
    const int32_t blockSize = m_module->openBlockSize();
    if (blockSize <= 0 || position >= static_cast<uint32_t>(blockSize)) return buffer[0];
    return buffer[position];
}
