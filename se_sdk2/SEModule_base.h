// Base of every audio module: owns the host record, routes dispatch opcodes to virtual operations,
// calls back into the host, creates the pins at open and holds the installed block routine.
#pragma once

#include "SEInterface.h"

class SEPin;

// The deliverable's SEHostRecord magic word (defined once per plug-in by SE_DECLARE_PLUGIN).
extern const uint32_t seModuleMagic;

class SEModule_base {
public:
    // host -> library (makeModule), may allocate: fills the record; no pins until open.
    SEModule_base(SEHostCallback callback, intptr_t hostValue);

    // Virtual operations, in slot order: a host reaches them by slot, so none moves. Contract
    // notes in the form of SEInterface.h.

    // 0. host -> module, close (MO_CLOSE), may allocate: frees the pins.
    virtual ~SEModule_base();
    // 1. framework -> module, events, real-time: an input's status changed (pin->getStatus()); its
    //    variable holds its value. Modules override: choose the routine, send output statuses.
    virtual void onPinStatusChange(SEPin* pin);
    // 2. host -> module, events, real-time (eventEntry): one event at its stamp; asserts the stamp
    //    is SampleClock() and routes EV_PIN_STATUS, EV_DATA and EV_CALL.
    virtual void handleEvent(SEEvent* e);
    // 3. host -> module, any time (dispatcher): one MO_ request; the opcodes say their cost.
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr, float opt);
    // 4. host -> module, open (MO_OPEN), may allocate: the base creates and binds the pins (anew
    //    on a second open); a module's override calls it first, then takes rate, block size and
    //    its pins.
    virtual void open();
    // 5. host -> module, close (MO_CLOSE), may allocate: nothing in the base; destruction follows.
    virtual void close();
    // 6. never called, by the host or the framework; kept for its slot. Does nothing.
    virtual void spareHook();
    // 7. host -> module, before open, real-time (MO_SET_SAMPLE_RATE): stores the rate; open reads it.
    virtual void setSampleRate(float rate);
    // 8. host -> module, before open, real-time (MO_SET_BLOCK_SIZE): stores the block size; open
    //    reads it.
    virtual void setBlockSize(int32_t size);
    // 9. module -> framework, any time, real-time: the rate (44100 until the host sets one).
    virtual float getSampleRate();
    // 10. module -> framework, any time, real-time: the block size (1024 until the host sets one).
    virtual int32_t getBlockSize();
    // 11. host -> module, any time, real-time (MO_DESCRIBE_PIN; and the framework at open): fill
    //     the record for pin index and return true, or return false past the last pin. Modules
    //     override, with the helpers of SEPinDescription.h.
    virtual bool describePin(int32_t index, SEPinProperties* properties);
    // 12. never called, by the host or the framework; kept for its slot; 0.
    virtual int32_t spareQueryA();
    // 13. never called, by the host or the framework; kept for its slot; 0.
    virtual int32_t spareQueryB();
    // 14. host -> module, any time, real-time (MO_RESET): nothing in the base.
    virtual void onResetNotice();
    // 15. host -> module, any time, real-time (MO_RESET with index > 0): clear the module's
    //     signal memory; nothing in the base.
    virtual void resetState(int32_t index);
    // 16. host -> module, events, real-time (EV_DATA): nothing in the base.
    virtual void handleDataEvent(int32_t timeStamp, int32_t value, int16_t value16);
    // 17. host -> module, any time, real-time (MO_HOST_MESSAGE): nothing in the base.
    virtual void onHostMessage(int32_t value, int32_t index, void* ptr);

    // Services for modules.

    // module -> host, open, events, block: the host callback with this object's record; 0 when
    // there is no callback. Real-time as far as the opcode is (all but HC_SHARED_MEMORY).
    intptr_t hostCall(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    // module -> host, open, events, block, real-time: the current sample clock (HC_SAMPLE_CLOCK).
    // Named as the framework's assertion "e->time_stamp == SampleClock()" spells it.
    int32_t SampleClock();
    // module -> framework, after open, real-time: pin index (null outside the array); asserts
    // "m_pins != 0" before open.
    SEPin* getPin(int32_t index);
    // module -> framework, after open, real-time: pin index if the host holds that many pins,
    // else null (a host may hold fewer pins than the module describes).
    SEPin* heldPin(int32_t index);
    // module -> framework, after open, real-time: the number of pins the host holds.
    int32_t pinCount() const { return m_pinCount; }
    // framework -> framework, after open, real-time: the block size the module was opened with,
    // which the host's buffers hold; a later MO_SET_BLOCK_SIZE does not resize them.
    int32_t openBlockSize() const { return m_openBlockSize; }
    // framework -> module, open, real-time: describePin(index) on a cleared record.
    bool fetchPinDescription(int32_t index, SEPinProperties* properties);
    // module -> framework, open, events, block, real-time: installs a block routine; tells the
    // host (HC_PROCESS_CHANGED) only when it differs from the installed one, so installing the
    // same routine again is a comparison.
    void setProcessFunction(const ProcessFunction& fn);

    // library -> framework, any time: the record makeModule returns.
    SEHostRecord* hostRecord() { return &m_hostRecord; }

    // host -> module, block, real-time: the base's routine, installed until a module installs
    // its own; does nothing.
    void defaultProcess(int32_t bufferOffset, int32_t sampleCount);

    // The code address of a module routine, callable by the host as a plain C function with
    // (object, offset, count). One static trampoline is generated per routine.
    template <class M, void (M::*Routine)(int32_t, int32_t)>
    static void SE_CALL processTrampoline(void* object, int32_t bufferOffset, int32_t sampleCount) {
        (static_cast<M*>(static_cast<SEModule_base*>(object))->*Routine)(bufferOffset, sampleCount);
    }

    // module -> framework, compile time: the ProcessFunction of a routine of module class M, for
    // setProcessFunction: routine<Module, &Module::processX>().
    template <class M, void (M::*Routine)(int32_t, int32_t)>
    static constexpr ProcessFunction routine() {
        return ProcessFunction{&processTrampoline<M, Routine>, 0, 0};
    }

    // Entries placed in the record: they recover the object and forward.
    // host -> module, any time: to dispatch.
    static intptr_t SE_CALL dispatcherEntry(SEHostRecord* record, int32_t opcode, intptr_t index,
                                            intptr_t value, void* ptr, float opt);
    // host -> module, events, real-time: to handleEvent.
    static void SE_CALL eventEntry(void* object, SEEvent* event);

protected:
    SEHostCallback m_hostCallback;
    SEHostRecord m_hostRecord;
    float m_sampleRate;
    int32_t m_hostBlockSize;
    SEPin* m_pins;
    ProcessFunction m_processFunction;

private:
    int32_t m_pinCount;  // length of m_pins, for bounds checks on host-supplied pin indices
    int32_t m_openBlockSize;  // the block size at the last open: what the host's buffers hold

    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;
};
