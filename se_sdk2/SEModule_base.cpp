/*
 * Carries the common half of an audio object: it answers the host's requests and events, binds the
 * pins and publishes the block routine. The host holds a record embedded in the object, and the
 * static entries lead from it back to the object. Block size has to be set before open, which
 * takes a copy, asks the host for its pin count and walks describePin to bind each pin. Status
 * events then reach those pins by index. Changing the block routine updates both the object and
 * the record, then notifies the host.
 */
#include "SEModule_base.h"

#include <cassert>
#include <cstring>
#include <new>

#include "SEPin.h"

namespace {
// One record per library, rewritten by every MO_PROCESS_INFO request.
ProcessFunctionInfo processFunctionInfo = {1, 12, nullptr, 0};
}  // namespace

// The rate and block size here are defaults that hold until the host sends its own. The record
// gets a do-nothing routine, so processEntry is callable from the start.
SEModule_base::SEModule_base(SEHostCallback callback, intptr_t hostValue)
    : m_hostCallback(callback),
      m_sampleRate(44100.0f),
      m_hostBlockSize(1024),
      m_pins(nullptr),
      m_processFunction(routine<SEModule_base, &SEModule_base::defaultProcess>()),
      m_pinCount(0),
      m_openBlockSize(0) {
    std::memset(&m_hostRecord, 0, sizeof m_hostRecord);
    m_hostRecord.magic = seModuleMagic;
    m_hostRecord.processEntry = m_processFunction.code;
    m_hostRecord.eventEntry = &SEModule_base::eventEntry;
    m_hostRecord.dispatcher = &SEModule_base::dispatcherEntry;
    m_hostRecord.hostValue = hostValue;
    m_hostRecord.object = this;
    m_hostRecord.version = 1;
}

// Also correct for an object that was never opened, since deleting a null array does nothing.
SEModule_base::~SEModule_base() { delete[] m_pins; }

intptr_t SE_CALL SEModule_base::dispatcherEntry(SEHostRecord* record, int32_t opcode, intptr_t index,
                                                intptr_t value, void* ptr, float opt) {
    return static_cast<SEModule_base*>(record->object)->dispatch(opcode, index, value, ptr, opt);
}

// Unlike the dispatcher, this entry receives the object itself, not the record.
void SE_CALL SEModule_base::eventEntry(void* object, SEEvent* event) {
    static_cast<SEModule_base*>(object)->handleEvent(event);
}

intptr_t SEModule_base::dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case MO_OPEN:
            open();
            return 0;
        case MO_CLOSE:
            close();
            // The record lies inside the object, so the host's pointer to it ends here too.
            delete this;
            return 1;
        case MO_SET_SAMPLE_RATE:
            setSampleRate(opt);
            return 0;
        case MO_SET_BLOCK_SIZE:
            setBlockSize(static_cast<int32_t>(value));
            return 0;
        case MO_DESCRIBE_PIN: {
            if (ptr == nullptr) return 0;
            const bool described = describePin(static_cast<int32_t>(index), static_cast<SEPinProperties*>(ptr));
            // The rule checks a module's description. Past the last pin the record still holds
            // whatever the host left in it, which is the host's business.
            if (described)
                assert((((SEPinProperties*)ptr)->flags & IO_PATCH_STORE) == 0 || (((SEPinProperties*)ptr)->flags & IO_PRIVATE) != 0 || ((SEPinProperties*)ptr)->direction == DR_OUT || ( ( (SEPinProperties*)ptr)->flags & IO_UI_COMMUNICATION) != 0);
            return described ? 1 : 0;
        }
        case MO_INVALID_7:
        case MO_INVALID_10:
            assert(false);
            return 0;
        case MO_RESET:
            onResetNotice();
            // An index of 0 or less gives only the notice above.
            if (index > 0) resetState(static_cast<int32_t>(index));
            return 0;
        case MO_HOST_MESSAGE:
            onHostMessage(static_cast<int32_t>(value), static_cast<int32_t>(index), ptr);
            return 0;
        case MO_PROCESS_INFO:
            processFunctionInfo.one = 1;
            processFunctionInfo.size = 12;
            // Points at the member, not a copy, so a later setProcessFunction shows through it.
            // The outer record is shared, so the host must read it before asking about another
            // object.
            processFunctionInfo.function = &m_processFunction;
            processFunctionInfo.zero = 0;
            return reinterpret_cast<intptr_t>(&processFunctionInfo);
        default:
            return 0;
    }
}

void SEModule_base::open() {
    // A host that opens the object again gets its pins made anew (it may hold another number of
    // them); the earlier array is freed, not leaked. Modules take their pins again in their open.
    delete[] m_pins;
    // Cleared before the early returns below, so a failed open leaves no pins and the destructor
    // frees nothing twice.
    m_pins = nullptr;
    m_pinCount = 0;
    // setBlockSize changes only m_hostBlockSize, so this keeps the size the object was opened
    // with.
    m_openBlockSize = m_hostBlockSize;

    const intptr_t count = hostCall(HC_PIN_COUNT);
    // A missing callback also ends here, because hostCall then answers 0.
    if (count <= 0 || count > INT32_MAX / 2) return;
    m_pins = new (std::nothrow) SEPin[count];
    if (m_pins == nullptr) return;
    m_pinCount = static_cast<int32_t>(count);

    auto bindable = [](uint32_t flags) {
        return (flags & IO_UI_COMMUNICATION) == 0 || (flags & IO_UI_ALSO_AUDIO) != 0;
    };
    SEPinProperties properties;
    // i counts bound pins and j counts descriptions. They part when a description is for the user
    // interface only: with descriptions audio, UI, audio, pins 0 and 1 come from descriptions 0
    // and 2.
    int32_t i = 0;
    int32_t j = 0;
    for (;;) {
        if (!fetchPinDescription(j, &properties)) break;
        if (i >= m_pinCount) break;
        if (bindable(properties.flags)) {
            m_pins[i].init(this, i, properties.datatype, properties.variable);
            ++i;
        }
        ++j;
    }
    if (j > 0) {
        // Fetched again because the failed fetch that ended the loop has cleared properties. j - 1
        // is the last description the loop consumed.
        fetchPinDescription(j - 1, &properties);
        if (bindable(properties.flags) && (properties.flags & IO_REPEAT_LAST) != 0) {
            // The repeated pins get no variable, as the described member belongs to one pin. With
            // 2 described pins and a host count of 5, pins 2 to 4 are made here. If the array is
            // already full, nothing happens.
            for (; i < m_pinCount; ++i) m_pins[i].init(this, i, properties.datatype, nullptr);
        }
    }
}

void SEModule_base::onPinStatusChange(SEPin*) {}

void SEModule_base::handleEvent(SEEvent* e) {
    // An event must be delivered exactly at its stamp, neither early nor late; checked only in
    // builds with asserts.
    assert(e->time_stamp == SampleClock());
    switch (e->type) {
        case EV_PIN_STATUS:
            // A pin index the host never bound is ignored rather than read out of bounds; so is a
            // pin held past the described ones without IO_REPEAT_LAST (never initialised).
            if (e->target >= 0 && e->target < m_pinCount) {
                SEPin* pin = getPin(static_cast<int32_t>(e->target));
                if (pin->getIndex() == e->target) pin->setStatus(e->arg1);
            }
            break;
        case EV_DATA:
            // The low half is read as signed: 0xFFFF is passed on as -1.
            handleDataEvent(e->time_stamp, e->arg1, static_cast<int16_t>(e->arg2 & 0xFFFF));
            break;
        case EV_CALL:
            if (e->target != 0) reinterpret_cast<SECallEntry>(e->target)(this);
            break;
        default:
            break;
    }
}

void SEModule_base::close() {}
void SEModule_base::spareHook() {}
void SEModule_base::setSampleRate(float rate) { m_sampleRate = rate; }
void SEModule_base::setBlockSize(int32_t size) { m_hostBlockSize = size; }
float SEModule_base::getSampleRate() { return m_sampleRate; }
int32_t SEModule_base::getBlockSize() { return m_hostBlockSize; }
// False means there is no such description, which ends the walk in open; without an override no
// pin is bound.
bool SEModule_base::describePin(int32_t, SEPinProperties*) { return false; }
int32_t SEModule_base::spareQueryA() { return 0; }
int32_t SEModule_base::spareQueryB() { return 0; }
void SEModule_base::onResetNotice() {}
void SEModule_base::resetState(int32_t) {}
void SEModule_base::handleDataEvent(int32_t, int32_t, int16_t) {}
void SEModule_base::onHostMessage(int32_t, int32_t, void*) {}
void SEModule_base::defaultProcess(int32_t, int32_t) {}

intptr_t SEModule_base::hostCall(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt) {
    // Without a callback every question is answered 0, including the sample clock and the pin
    // count.
    if (m_hostCallback == nullptr) return 0;
    return m_hostCallback(&m_hostRecord, opcode, index, value, ptr, opt);
}

int32_t SEModule_base::SampleClock() { return static_cast<int32_t>(hostCall(HC_SAMPLE_CLOCK)); }

SEPin* SEModule_base::getPin(int32_t index) {
    assert(m_pins != 0);
    // Outside the array (only a broken host or module asks) there is no pin to hand out.
    if (index < 0 || index >= m_pinCount) return nullptr;
    return &m_pins[index];
}

// The quiet counterpart of getPin: it may be asked before open, when the count is 0, and answers
// null without asserting.
SEPin* SEModule_base::heldPin(int32_t index) {
    return index >= 0 && index < m_pinCount ? &m_pins[index] : nullptr;
}

bool SEModule_base::fetchPinDescription(int32_t index, SEPinProperties* properties) {
    // Fields that describePin leaves unset therefore read as 0 or null, not as remains of the
    // previous description.
    std::memset(properties, 0, sizeof *properties);
    return describePin(index, properties);
}

void SEModule_base::setProcessFunction(const ProcessFunction& fn) {
    // Installing the current routine again returns early, so the host is told only about real
    // changes.
    if (fn.code == m_processFunction.code && fn.word1 == m_processFunction.word1 &&
        fn.word2 == m_processFunction.word2)
        return;
    m_processFunction = fn;
    // Both copies are updated before the call, so a host that reads the record during the notice
    // finds the new routine.
    m_hostRecord.processEntry = fn.code;
    hostCall(HC_PROCESS_CHANGED);
}
