// Base of every audio module: owns the host record, routes dispatch opcodes to virtual operations,
// calls back into the host, creates the pins at open and holds the installed block routine.
#pragma once

#include "SEInterface.h"

class SEPin;

// The deliverable's SEHostRecord magic word (defined once per plug-in by SE_DECLARE_PLUGIN).
extern const uint32_t seModuleMagic;

class SEModule_base {
public:
    SEModule_base(SEHostCallback callback, intptr_t hostValue);

    // Virtual operations, in slot order.
    virtual ~SEModule_base();                                              // 0
    virtual void onPinStatusChange(SEPin* pin);                            // 1
    virtual void handleEvent(SEEvent* e);                                  // 2
    virtual intptr_t dispatch(int32_t opcode, intptr_t index, intptr_t value, void* ptr,
                              float opt);                                  // 3
    virtual void open();                                                   // 4
    virtual void close();                                                  // 5
    virtual void spareHook();                                              // 6
    virtual void setSampleRate(float rate);                                // 7
    virtual void setBlockSize(int32_t size);                               // 8
    virtual float getSampleRate();                                         // 9
    virtual int32_t getBlockSize();                                        // 10
    virtual bool describePin(int32_t index, SEPinProperties* properties);  // 11
    virtual int32_t spareQueryA();                                         // 12
    virtual int32_t spareQueryB();                                         // 13
    virtual void onResetNotice();                                          // 14
    virtual void resetState(int32_t index);                                // 15
    virtual void handleDataEvent(int32_t timeStamp, int32_t value, int16_t value16);  // 16
    virtual void onHostMessage(int32_t value, int32_t index, void* ptr);  // 17

    intptr_t hostCall(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    int32_t SampleClock();
    SEPin* getPin(int32_t index);
    int32_t pinCount() const { return m_pinCount; }
    bool fetchPinDescription(int32_t index, SEPinProperties* properties);
    void setProcessFunction(const ProcessFunction& fn);

    SEHostRecord* hostRecord() { return &m_hostRecord; }

    // The base's routine: does nothing.
    void defaultProcess(int32_t bufferOffset, int32_t sampleCount);

    // The code address of a module routine, callable by the host as a plain C function with
    // (object, offset, count). One static trampoline is generated per routine.
    template <class M, void (M::*Routine)(int32_t, int32_t)>
    static void SE_CALL processTrampoline(void* object, int32_t bufferOffset, int32_t sampleCount) {
        (static_cast<M*>(static_cast<SEModule_base*>(object))->*Routine)(bufferOffset, sampleCount);
    }

    template <class M, void (M::*Routine)(int32_t, int32_t)>
    static constexpr ProcessFunction routine() {
        return ProcessFunction{&processTrampoline<M, Routine>, 0, 0};
    }

    // Entries placed in the record: they recover the object and forward.
    static intptr_t SE_CALL dispatcherEntry(SEHostRecord* record, int32_t opcode, intptr_t index,
                                            intptr_t value, void* ptr, float opt);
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

    SEModule_base(const SEModule_base&) = delete;
    SEModule_base& operator=(const SEModule_base&) = delete;
};
