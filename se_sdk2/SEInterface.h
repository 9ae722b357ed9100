// The binary interface between the host and a plug-in library: exports, records, opcodes, constants.
//
// Every record below crosses the library boundary. On 32-bit x86 (the real target) each has the
// exact layout the host expects, checked by the static_asserts at the end of this file. A 64-bit
// build has no host to match: the same fields in the same order, pointer-sized where a field holds
// an address, a host value or an event target, 32-bit elsewhere, naturally aligned.
//
// Contract notes. Every entry, opcode, callback and framework operation carries one comment of the
// form "// who -> whom, when[, cost]: what", e.g. "// host -> module, events, real-time: ...".
// who, whom: host, library (the exports), module (the audio object), GUI (the GUI object),
// framework (se_sdk2's own code, called by the module or calling it).
// when, in an object's life:
//   before open   after makeModule, before MO_OPEN: sample rate, block size, pin descriptions
//   open          inside MO_OPEN
//   events        between block calls: eventEntry, and dispatch requests after open
//   block         inside processEntry, the installed block routine
//   close         inside MO_CLOSE
//   any time      any of these
// cost:
//   real-time     no allocation, lock, system call or I/O: the host may be on its audio thread,
//                 where any of them can stall every module
//   may allocate  allocation and locks are allowed (open and close only)
// The host drives one object from one thread at a time; calls for one object never overlap.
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

// host -> module, any time: (record, opcode, index, value, ptr, opt) -> 32-bit result (may carry
// a pointer); the opcodes below say the cost of each.
using SEDispatcherEntry = intptr_t(SE_CALL*)(SEHostRecord* record, int32_t opcode, intptr_t index,
                                             intptr_t value, void* ptr, float opt);
// module -> host, open, events, block: same arguments as the dispatcher; the host answers at once.
using SEHostCallback = intptr_t(SE_CALL*)(SEHostRecord* record, int32_t opcode, intptr_t index,
                                          intptr_t value, void* ptr, float opt);
// host -> module, block, real-time: (object, buffer offset, sample count), once per block or part
// of one; offset + count never exceeds the block size.
using SEProcessEntry = void(SE_CALL*)(void* object, int32_t bufferOffset, int32_t sampleCount);
// host -> module, events, real-time: one event, when the sample clock equals its stamp.
using SEEventEntry = void(SE_CALL*)(void* object, SEEvent* event);
// host -> module, events, real-time (EV_CALL): a module routine without arguments, on the object.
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

// Dispatch opcodes, host -> module through SEHostRecord::dispatcher; each answer is 0 unless given.
enum SEDispatchOpcode : int32_t {
    MO_OPEN = 0,             // host -> module, open, may allocate: open(); creates and binds the pins
                             //   (anew, freeing the old ones, if the host opens the object again)
    MO_CLOSE = 1,            // host -> module, close, may allocate: close(), then the object deletes
                             //   itself; 1
    MO_SET_SAMPLE_RATE = 2,  // host -> module, before open, real-time: setSampleRate(opt); open reads it
    MO_SET_BLOCK_SIZE = 3,   // host -> module, before open, real-time: setBlockSize(value); open reads it
    MO_DESCRIBE_PIN = 6,     // host -> module, any time, real-time: describePin(index, ptr); for a
                             //   described pin the IO_PATCH_STORE rule is asserted; 1 if described
    MO_INVALID_7 = 7,        // host -> module, never: the framework asserts "false" (a host fault)
    MO_RESET = 8,            // host -> module, any time, real-time: onResetNotice(), then
                             //   resetState(index) if index > 0
    MO_INVALID_10 = 10,      // host -> module, never: the framework asserts "false" (a host fault)
    MO_HOST_MESSAGE = 12,    // host -> module, any time, real-time: onHostMessage(value, index, ptr)
    MO_PROCESS_INFO = 13,    // host -> module, any time, real-time: fills the library's one
                             //   ProcessFunctionInfo for this object; its address
};
// Opcodes 4, 5, 9, 11 and above 13 do nothing and answer 0.

// Host-call opcodes, module -> host through the host callback (SEModule_base::hostCall).
enum SEHostOpcode : int32_t {
    HC_PIN_STATUS = 0,         // module -> host, open, events, block: output pin index, status in
                               //   value, the clock it applies from in ptr
    HC_SAMPLE_CLOCK = 3,       // module -> host, open, events, block: the current sample clock
    HC_PIN_BUFFER = 7,         // module -> host, open: the buffer of pin index (a pin with no variable)
    HC_PIN_BUFFER_CLOCK = 8,   // module -> host, events, block: the clock of element 0 of pin index's buffer
    HC_SLEEP = 10,             // module -> host, block: the output has settled; repeated on every call
    HC_PIN_COUNT = 14,         // module -> host, open: the number of pins the host holds
    HC_SHARED_MEMORY = 20,     // module -> host, open: index = address of a pointer slot,
                               //   value = size in floats, ptr = name; nonzero: created, fill it
    HC_PROCESS_CHANGED = 22,   // module -> host, open, events, block: processEntry in the record changed
};

// GUI dispatch opcodes, host -> GUI through SEGuiHostRecord::dispatcher. What the host means by
// 2 to 12 is its own; the GUI object routes each to an operation that does nothing. Answer 0
// unless given.
enum SEGuiOpcode : int32_t {
    GO_OPEN = 0,       // host -> GUI, any time: guiOpen(index == 1)
    GO_CLOSE = 1,      // host -> GUI, last: guiClose(), then the object deletes itself; 1
    GO_OPCODE2 = 2,    // host -> GUI, any time: onGuiOpcode2(index, ptr)
    GO_OPCODE3 = 3,    // host -> GUI, any time: onGuiOpcode3(ptr, opt as its raw word, {index, value})
    GO_OPCODE4 = 4,    // host -> GUI, any time: onGuiOpcode4(ptr, opt as its raw word, {index, value})
    GO_OPCODE5 = 5,    // host -> GUI, any time: onGuiOpcode5(ptr, opt as its raw word, {index, value})
    GO_OPCODE6 = 6,    // host -> GUI, any time: onGuiOpcode6(value, index, ptr)
    GO_OPCODE7 = 7,    // host -> GUI, any time: onGuiOpcode7(a temporary {index, GUI object} pair)
    GO_OPCODE8 = 8,    // host -> GUI, any time: onGuiOpcode8(ptr)
    GO_OPCODE9 = 9,    // host -> GUI, any time: onGuiOpcode9(ptr)
    GO_OPCODE10 = 10,  // host -> GUI, any time: onGuiOpcode10(); its result as 0 or 1
    GO_OPCODE11 = 11,  // host -> GUI, any time: onGuiOpcode11(index)
    GO_OPCODE12 = 12,  // host -> GUI, any time: onGuiOpcode12(index)
};
// GUI opcodes above 12 do nothing and answer 0.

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
// host -> library, after load, real-time: fill info for module index 0; 1 on success, 0 otherwise.
using SEGetModulePropertiesFn = int32_t(SE_CALL*)(int32_t index, SEModuleInfo* info);
// host -> library, per instance, may allocate: create an object of the given type; its record
// address, or null (also when out of memory; no exception leaves the library).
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
