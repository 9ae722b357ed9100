// One pin of an audio object: its binding to a module variable, its status, and the status it reports.
#pragma once

#include "SEInterface.h"

class SEModule_base;

class SEPin {
public:
    SEPin();
    virtual ~SEPin();

    // framework -> module, open, may allocate: binds the pin to its variable, or to its own value
    // slot (a stream pin's buffer from HC_PIN_BUFFER); status PS_STEADY.
    void init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);
    // framework -> module, events, real-time (EV_PIN_STATUS): stores the status, calls
    // onPinStatusChange, then turns PS_CHANGED_ONCE back into PS_STEADY.
    void setStatus(int32_t status);
    // module -> host, open, events, block, real-time (HC_PIN_STATUS): this output's status from
    // clock on; clock is SampleClock() or later.
    void sendStatus(int32_t clock, int32_t status);
    // module -> host, events, block, real-time: the value of a DT_FSAMPLE pin at SampleClock();
    // asserts "m_datatype == DT_FSAMPLE".
    float getValue();
    // module -> framework, after open, real-time: what the pin holds.
    int32_t getIndex() const { return m_index; }
    int32_t getStatus() const { return m_status; }
    bool isStreaming() const { return m_status == PS_STREAMING; }  // any other status: constant
    int32_t getDatatype() const { return m_datatype; }
    void* getVariable() const { return m_variable; }

private:
    void* m_variable;
    SEModule_base* m_module;
    int32_t m_index;
    int32_t m_status;
    int32_t m_datatype;
    union {
        int16_t asList;
        uint8_t asByte;
        int32_t asWord;
        float* asBuffer;
        unsigned char bytes[sizeof(void*)];
    } m_storage;

    SEPin(const SEPin&) = delete;
    SEPin& operator=(const SEPin&) = delete;
};
