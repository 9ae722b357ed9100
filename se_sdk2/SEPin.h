// One pin of an audio object: its binding to a module variable, its status, and the status it reports.
#pragma once

#include "SEInterface.h"

class SEModule_base;

class SEPin {
public:
    SEPin();
    virtual ~SEPin();

    void init(SEModule_base* module, int32_t index, int32_t datatype, void* variable);
    void setStatus(int32_t status);
    void sendStatus(int32_t clock, int32_t status);
    float getValue();
    int32_t getIndex() const { return m_index; }
    int32_t getStatus() const { return m_status; }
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
