// One pin description in one call, for a module's describePin.
//
// The host passes its own SEPinProperties to MO_DESCRIBE_PIN and need not clear it between pins,
// so a describePin that leaves a field alone hands the host the previous pin's text or flags.
// These helpers write every field a module describes (variable, direction, datatype, name,
// defaultValue, listOrRange, flags) on every call; `reserved` is the host's and is left alone.
// Texts are static and zero-terminated; null means none. Each helper returns true, the answer
// describePin gives for a pin it described:
//
//   case kPitch: return describeStreamIn(p, &m_pitchBuffer, "Pitch", "5.000");
//
// module -> framework, any time, real-time: from a module's describePin.
#pragma once

#include "SEInterface.h"

inline bool describePinFields(SEPinProperties* p, void* variable, int32_t direction, int32_t datatype,
                              const char* name, const char* defaultValue, const char* listOrRange,
                              uint32_t flags) {
    p->variable = variable;
    p->direction = direction;
    p->datatype = datatype;
    p->name = name;
    p->defaultValue = defaultValue;
    p->listOrRange = listOrRange;
    p->flags = flags;
    return true;
}

// A stream input: default in volts ("5.000"), an optional range text ("5,-5,5,-5").
inline bool describeStreamIn(SEPinProperties* p, float** variable, const char* name, const char* defaultValue,
                             const char* range = nullptr, uint32_t flags = 0) {
    return describePinFields(p, variable, DR_IN, DT_FSAMPLE, name, defaultValue, range, flags);
}

// A stream output: no default, no range.
inline bool describeStreamOut(SEPinProperties* p, float** variable, const char* name, uint32_t flags = 0) {
    return describePinFields(p, variable, DR_OUT, DT_FSAMPLE, name, nullptr, nullptr, flags);
}

// A list input: the default entry's index as text ("0"), the entries in index order ("OFF,ON").
inline bool describeListIn(SEPinProperties* p, int16_t* variable, const char* name, const char* defaultIndex,
                           const char* entries, uint32_t flags = 0) {
    return describePinFields(p, variable, DR_IN, DT_LIST, name, defaultIndex, entries, flags);
}
