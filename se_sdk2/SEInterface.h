// The binary interface between the host and a plug-in library: exports, records, opcodes, constants.
//
// Every record below crosses the library boundary. On 32-bit x86 (the real target) each has the
// exact layout the host expects, checked by the static_asserts at the end of this file. A 64-bit
// build has no host to match: the same fields in the same order, pointer-sized where a field holds
// an address, a host value or an event target, 32-bit elsewhere, naturally aligned.
//
// Comment form: "// who -> whom, when" says who calls an entry or sends an opcode, and when.
#pragma once

#include <cstddef>
#include <cstdint>

// C calling convention for every entry and callback on 32-bit x86; empty elsewhere.
#if defined(__i386__) || defined(_M_IX86)
#define SE_CALL __attribute__((cdecl))
#define SE_32BIT 1
#else
#define SE_CALL
#define SE_32BIT 0
#endif

#if defined(_WIN32)
#define SE_EXPORT extern "C" __declspec(dllexport)
#else
#define SE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct SEHostRecord;
struct SEEvent;

// The interface version every deliverable reports in SEModuleInfo::interfaceNumber.
constexpr int32_t SE_INTERFACE_NUMBER = 2230;

// host -> module, any time: (record, opcode, index, value, ptr, opt) -> 32-bit result (may carry a pointer).
using SEDispatcherEntry = intptr_t(SE_CALL*)(SEHostRecord* record, int32_t opcode, intptr_t index,
                                             intptr_t value, void* ptr, float opt);
// module -> host, from open, events and block routines: same arguments as the dispatcher.
using SEHostCallback = intptr_t(SE_CALL*)(SEHostRecord* record, int32_t opcode, intptr_t index,
                                          intptr_t value, void* ptr, float opt);
// host -> module, once per block or part of one: (object, buffer offset, sample count).
using SEProcessEntry = void(SE_CALL*)(void* object, int32_t bufferOffset, int32_t sampleCount);
// host -> module, between block calls, when the sample clock equals the event's stamp.
using SEEventEntry = void(SE_CALL*)(void* object, SEEvent* event);
// host -> module (EV_CALL): a module routine without arguments, called on the object.
using SECallEntry = void(SE_CALL*)(void* object);

// Module description, owned by the host, filled by getModuleProperties(0, info).
struct SEModuleInfo {
    const char* name;         // written by the module
    const char* id;           // written by the module
    const char* about;        // written by the module, "\n" separates lines
    uint32_t untouched12;     // never written by the module
    uint32_t untouched16;     // never written by the module
    int32_t interfaceNumber;  // written by the module: SE_INTERFACE_NUMBER
};

// The record inside every audio object; makeModule(0, 1, ...) returns its address.
struct SEHostRecord {
    uint32_t magic;                // per deliverable, never read back by the module
    int32_t version;               // 1
    intptr_t hostValue;            // makeModule's fourth argument, never read by the module
    void* object;                  // the owning SEModule_base
    uint32_t reserved16;           // 0
    SEDispatcherEntry dispatcher;  // host -> module: every request
    SEProcessEntry processEntry;   // host -> module: the installed block routine
    SEEventEntry eventEntry;       // host -> module: one time-stamped event
    uint32_t reserved32[4];        // 0
};

// The record inside every GUI object; makeModule(0, 2, ...) returns its address.
struct SEGuiHostRecord {
    uint32_t magic;                // SE_GUI_MAGIC
    int32_t version;               // 1
    SEDispatcherEntry dispatcher;  // host -> GUI object
    intptr_t hostValue;            // makeModule's fourth argument
    void* object;                  // the owning SEGUI_base
    uint32_t reserved20[5];        // 0
};

constexpr uint32_t SE_GUI_MAGIC = 0x5345504D;  // 'SEPM': bytes 4D 50 45 53 in memory

// makeModule's type argument.
enum SEModuleType : int32_t { SE_TYPE_AUDIO = 1, SE_TYPE_GUI = 2 };

// Dispatch opcodes, host -> module through SEHostRecord::dispatcher.
enum SEDispatchOpcode : int32_t {
    MO_OPEN = 0,             // host -> module, after rate and block size: create and bind pins
    MO_CLOSE = 1,            // host -> module, last call: close, then the object deletes itself; result 1
    MO_SET_SAMPLE_RATE = 2,  // host -> module, before open: rate in opt
    MO_SET_BLOCK_SIZE = 3,   // host -> module, before open: size in value
    MO_DESCRIBE_PIN = 6,     // host -> module, any time: fill *ptr (SEPinProperties) for pin index
    MO_RESET = 8,            // host -> module: onResetNotice, then resetState(index) if index > 0
    MO_HOST_MESSAGE = 12,    // host -> module: onHostMessage(value, index, ptr)
    MO_PROCESS_INFO = 13,    // host -> module: result is the address of ProcessFunctionInfo
};

// Host-call opcodes, module -> host through the host callback.
enum SEHostOpcode : int32_t {
    HC_PIN_STATUS = 0,         // module -> host: output pin index, status in value, clock in ptr
    HC_SAMPLE_CLOCK = 3,       // module -> host: result is the current sample clock
    HC_PIN_BUFFER = 7,         // module -> host, during open: result is the buffer of pin index
    HC_PIN_BUFFER_CLOCK = 8,   // module -> host: result is the clock of element 0 of pin index's buffer
    HC_SLEEP = 10,             // module -> host, from a block routine: the output has settled
    HC_PIN_COUNT = 14,         // module -> host, during open: result is the number of pins held
    HC_SHARED_MEMORY = 20,     // module -> host, during open: index = address of a pointer slot,
                               //   value = size in floats, ptr = name; nonzero: created, fill it
    HC_PROCESS_CHANGED = 22,   // module -> host: processEntry in the record has changed
};

// Pin directions.
enum SEDirection : int32_t { DR_IN = 0, DR_OUT = 1 };

// Pin datatypes.
enum SEDatatype : int32_t {
    DT_LIST = 0,     // 16-bit list index
    DT_BYTE = 4,     // 8-bit value
    DT_FSAMPLE = 5,  // buffer of 32-bit floats
    DT_WORD = 6,     // 32-bit value
    DT_WORD_B = 8,   // 32-bit value
};

// Pin flags.
enum SEPinFlags : uint32_t {
    IO_REPEAT_LAST = 0x8,          // on the last description: every further pin is bound like it
    IO_PRIVATE = 0x100,
    IO_HOST_HINT = 0x200,
    IO_UI_COMMUNICATION = 0x400,   // no SEPin in the audio object unless IO_UI_ALSO_AUDIO too
    IO_UI_ALSO_AUDIO = 0x8000,
    IO_PATCH_STORE = 0x10000,
};

// Pin statuses: set by the host for inputs, sent by the module for outputs.
enum SEPinStatus : int32_t {
    PS_STEADY = 0,        // constant, nothing pending
    PS_CHANGED_ONCE = 1,  // changed once, constant from now on
    PS_STREAMING = 2,     // may change from sample to sample
};

// Event types.
enum SEEventType : int32_t { EV_PIN_STATUS = 0, EV_DATA = 2, EV_CALL = 21 };

// Pin description, filled by describePin (host passes its own record for MO_DESCRIBE_PIN).
struct SEPinProperties {
    void* variable;           // module member bound to the pin, or null
    int32_t direction;        // SEDirection
    int32_t datatype;         // SEDatatype
    const char* name;
    const char* defaultValue;
    const char* listOrRange;  // list entries "a,b,c" or range "hi,lo,hi,lo"
    uint32_t flags;           // SEPinFlags
    uint32_t reserved;        // cleared by fetchPinDescription
};

// A time-stamped event, built by the host and passed to eventEntry.
struct SEEvent {
    int32_t time_stamp;  // sample clock at which it applies
    int32_t type;        // SEEventType
    int32_t arg1;        // EV_PIN_STATUS: new status; EV_DATA: a 32-bit value
    int32_t arg2;        // EV_DATA: low 16 bits passed on
    intptr_t target;     // EV_PIN_STATUS: pin index; EV_CALL: code address of a routine
};

// A block routine as the interface holds it: code address followed by two zero words.
struct ProcessFunction {
    SEProcessEntry code;
    uint32_t word1;
    uint32_t word2;
};

// The record MO_PROCESS_INFO returns: 1, 12, address of the object's m_processFunction, 0.
struct ProcessFunctionInfo {
    int32_t one;
    int32_t size;
    ProcessFunction* function;
    int32_t zero;
};

// The two exports of every deliverable.
// host -> library, after load: fill info for module index 0; 1 on success, 0 otherwise.
using SEGetModulePropertiesFn = int32_t(SE_CALL*)(int32_t index, SEModuleInfo* info);
// host -> library, per instance: create object of the given type; record address or null.
using SEMakeModuleFn = void*(SE_CALL*)(int32_t index, int32_t type, SEHostCallback callback,
                                       intptr_t hostValue);

#if SE_32BIT
static_assert(sizeof(void*) == 4, "32-bit layout");
static_assert(sizeof(SEModuleInfo) == 24, "SEModuleInfo is 24 bytes");
static_assert(offsetof(SEModuleInfo, about) == 8 && offsetof(SEModuleInfo, untouched12) == 12 &&
                  offsetof(SEModuleInfo, untouched16) == 16 &&
                  offsetof(SEModuleInfo, interfaceNumber) == 20,
              "SEModuleInfo layout");
static_assert(sizeof(SEHostRecord) == 48, "SEHostRecord is 48 bytes");
static_assert(offsetof(SEHostRecord, version) == 4 && offsetof(SEHostRecord, hostValue) == 8 &&
                  offsetof(SEHostRecord, object) == 12 && offsetof(SEHostRecord, reserved16) == 16 &&
                  offsetof(SEHostRecord, dispatcher) == 20 &&
                  offsetof(SEHostRecord, processEntry) == 24 &&
                  offsetof(SEHostRecord, eventEntry) == 28 && offsetof(SEHostRecord, reserved32) == 32,
              "SEHostRecord layout");
static_assert(sizeof(SEGuiHostRecord) == 40, "SEGuiHostRecord is 40 bytes");
static_assert(offsetof(SEGuiHostRecord, version) == 4 && offsetof(SEGuiHostRecord, dispatcher) == 8 &&
                  offsetof(SEGuiHostRecord, hostValue) == 12 &&
                  offsetof(SEGuiHostRecord, object) == 16 &&
                  offsetof(SEGuiHostRecord, reserved20) == 20,
              "SEGuiHostRecord layout");
static_assert(sizeof(SEPinProperties) == 32, "SEPinProperties is 32 bytes");
static_assert(offsetof(SEPinProperties, direction) == 4 && offsetof(SEPinProperties, datatype) == 8 &&
                  offsetof(SEPinProperties, name) == 12 &&
                  offsetof(SEPinProperties, defaultValue) == 16 &&
                  offsetof(SEPinProperties, listOrRange) == 20 &&
                  offsetof(SEPinProperties, flags) == 24 && offsetof(SEPinProperties, reserved) == 28,
              "SEPinProperties layout");
static_assert(sizeof(SEEvent) == 20, "SEEvent is five words");
static_assert(offsetof(SEEvent, type) == 4 && offsetof(SEEvent, arg1) == 8 &&
                  offsetof(SEEvent, arg2) == 12 && offsetof(SEEvent, target) == 16,
              "SEEvent layout");
static_assert(sizeof(ProcessFunction) == 12, "ProcessFunction is 12 bytes");
static_assert(sizeof(ProcessFunctionInfo) == 16, "ProcessFunctionInfo is four words");
#endif
