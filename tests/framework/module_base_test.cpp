// The module base seen through the dispatcher, the event entry and the host calls: opcodes, pin
// binding, statuses, values and events. The test module reports what it saw in its probe block.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_fixture.h"
#include "probe_layout.h"

namespace {

using setest::loadPlugin;
using setest::makeInstance;
using setest::openInstance;
using setest::probeOf;

// Per-pin snapshot in the probe.
struct PinSeen {
    int datatype, status, variableKind, check;
};
// Each pin occupies four consecutive floats from probe::kPins on, so pin 3 starts at kPins + 12.
// The values are small whole numbers stored as floats, which the casts turn back exactly. The pin
// index is not checked here, and p must not be null.
PinSeen pinSeen(const float* p, int pin) {
    const float* slot = p + probe::kPins + pin * 4;
    return PinSeen{int(slot[0]), int(slot[1]), int(slot[2]), int(slot[3])};
}
// The values of PinSeen::variableKind: no variable bound, a member variable of the module, or the
// slot that the pin carries itself.
enum { kNull = 0, kMember = 1, kOwnSlot = 2 };

// The defaults can be seen only because this test opens the instance with a bare MO_OPEN.
TEST(Dispatcher, SampleRateAndBlockSizeDefaultsAndChanges) {
    auto library = loadPlugin("test_module");
    auto instance = makeInstance(library);
    instance->dispatch(MO_OPEN);  // no rate or size given: the framework's defaults
    float* p = probeOf(*instance);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[probe::kSampleRate], 44100.0f);
    EXPECT_EQ(p[probe::kBlockSize], 1024.0f);
    // The rate travels in the float argument and the block size in the integer value. The half in
    // 96000.5 would be lost if the rate passed through an integer on its way.
    EXPECT_EQ(instance->dispatch(MO_SET_SAMPLE_RATE, 0, 0, nullptr, 96000.5f), 0);
    EXPECT_EQ(instance->dispatch(MO_SET_BLOCK_SIZE, 0, 77), 0);
    // The new values are looked up in the probe after this message, not straight after the two set
    // opcodes.
    instance->dispatch(MO_HOST_MESSAGE, 0, 0);
    EXPECT_EQ(p[probe::kSampleRate], 96000.5f);
    EXPECT_EQ(p[probe::kBlockSize], 77.0f);
}

// One instance runs through the four cases in order, so the expected numbers build on each other.
TEST(Dispatcher, ResetCallsResetStateOnlyForPositiveIndices) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    float* p = probeOf(*instance);
    ASSERT_NE(p, nullptr);
    // The notice count rises with every reset, 1 to 4, while the state moves only for a positive
    // index: 0 and -4 leave it at 0, then 3 and 1 are stored as they come. Reordering the cases
    // changes the expected values.
    struct Case { int32_t index; float notices; float state; } cases[] = {{0, 1, 0}, {-4, 2, 0}, {3, 3, 3}, {1, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(instance->dispatch(MO_RESET, c.index), 0);
        EXPECT_EQ(p[probe::kResetNotices], c.notices) << c.index;
        EXPECT_EQ(p[probe::kResetState], c.state) << c.index;
    }
}

TEST(Dispatcher, HostMessageReachesTheModuleWithItsArguments) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    EXPECT_EQ(instance->dispatch(MO_HOST_MESSAGE, 12, 9), 0);
    // The probe packs both arguments into one number, value * 1000 + index: 9 * 1000 + 12 = 9012.
    // Swapped arguments would give 12009.
    EXPECT_EQ(probeOf(*instance)[probe::kHostMessage], 9012.0f);
}

TEST(Dispatcher, DescribePinFillsTheHostRecordAndEndsWithZero) {
    auto library = loadPlugin("test_module");
    // The instance is created but not opened by this test: describing pins needs no MO_OPEN here.
    auto instance = makeInstance(library);
    SEPinProperties record;
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(instance->dispatch(MO_DESCRIBE_PIN, 2, 0, &record), 1);
    EXPECT_STREQ(record.name, "Mode");
    EXPECT_EQ(record.datatype, DT_LIST);
    EXPECT_STREQ(record.listOrRange, "Copy,Negate,Sleep,Late");
    // Past the last pin: 0, and the record stays as describePin left it.
    std::memset(&record, 0xAB, sizeof record);
    // The record is filled with a pattern instead of zeros, so that a stray write of zeros shows
    // in the byte comparison too.
    SEPinProperties before = record;
    // Descriptions are counted with the UI-only pin included: five bound pins and "Hidden" take
    // the indices 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(instance->dispatch(MO_DESCRIBE_PIN, 6, 0, &record), 0);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
}

TEST(Dispatcher, OpcodesWithoutActionAnswerZeroAndChangeNothing) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    // Both the host record and the probe are copied before the loop and compared byte for byte
    // after it, so a side effect in any field of either counts, not just in the fields the other
    // tests read.
    SEHostRecord before = *instance->record();
    float probeBefore[probe::kSize];
    std::memcpy(probeBefore, probeOf(*instance), sizeof probeBefore);
    // The list mixes small numbers, numbers far above them and a negative one, so a lookup by
    // opcode has to hold at both ends.
    for (int32_t opcode : {4, 5, 9, 11, 14, 15, 40, 1000, -3})
        EXPECT_EQ(instance->dispatch(opcode, 1, 2, nullptr, 3.0f), 0) << opcode;
    EXPECT_EQ(std::memcmp(&before, instance->record(), sizeof before), 0);
    EXPECT_EQ(std::memcmp(probeBefore, probeOf(*instance), sizeof probeBefore), 0);
}

TEST(Dispatcher, ProcessInfoNamesTheInstalledRoutine) {
    auto library = loadPlugin("test_module");
    auto a = openInstance(library);
    auto b = openInstance(library);
    a->sendInitialStatuses();
    // dispatch answers with an integer; for this opcode it carries the address of the info record.
    auto* infoA = reinterpret_cast<ProcessFunctionInfo*>(a->dispatch(MO_PROCESS_INFO));
    ASSERT_NE(infoA, nullptr);
    EXPECT_EQ(infoA->one, 1);
    EXPECT_EQ(infoA->size, 12);
    EXPECT_EQ(infoA->zero, 0);
    ASSERT_NE(infoA->function, nullptr);
    EXPECT_EQ(infoA->function->code, a->processEntry());
    EXPECT_EQ(infoA->function->word1, 0u);
    EXPECT_EQ(infoA->function->word2, 0u);
    // infoA is read again without a second MO_PROCESS_INFO. The new entry must show through the
    // pointer obtained earlier, so the record has to refer to the object's current routine and not
    // to a copy taken when it was asked.
    a->setList(2, 1);  // another routine
    EXPECT_EQ(infoA->function->code, a->processEntry());
    // One record per library, rewritten for the object that asks.
    auto* infoB = reinterpret_cast<ProcessFunctionInfo*>(b->dispatch(MO_PROCESS_INFO));
    // Both answers are the same address, so what a caller got for one object describes another as
    // soon as that one asks. Read the record before dispatching MO_PROCESS_INFO to a different
    // instance.
    EXPECT_EQ(infoB, infoA);
    EXPECT_EQ(infoB->function->code, b->processEntry());
    // a runs the routine of list value 1 while b still has the one it was opened with. Without
    // this difference the check above could pass with a's entry left in the record.
    EXPECT_NE(b->processEntry(), a->processEntry());
}

// The count is of HC_PROCESS_CHANGED calls. It starts at 0 because openInstance sends no initial
// statuses, which would let the module choose a routine before the first setList.
TEST(Dispatcher, ProcessChangedOnlyOnARealChange) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    EXPECT_EQ(instance->countCalls(HC_PROCESS_CHANGED), 0);
    instance->setList(2, 0);  // Copy replaces the base routine
    instance->setList(2, 0);  // the same again: nothing to tell
    EXPECT_EQ(instance->countCalls(HC_PROCESS_CHANGED), 1);
    instance->setList(2, 1);
    instance->setList(2, 0);
    instance->setList(2, 1);
    // The first setList counted one and its repeat none; the three switches to 1, 0 and 1 add one
    // each, which makes 4.
    EXPECT_EQ(instance->countCalls(HC_PROCESS_CHANGED), 4);
}

TEST(Pins, BindingSkipsUiOnlyPinsAndUsesOwnSlots) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    ASSERT_EQ(instance->pins().size(), 5u);  // "Hidden" takes no index
    EXPECT_EQ(instance->pins()[3].description.name, "Shown");
    const float* p = probeOf(*instance);
    EXPECT_EQ(p[probe::kPinCount], 5.0f);
    // A check of 1 means that the module found the expected content in the pin's own slot. Pins
    // bound to members have no such slot to verify and report 0.
    struct Case { int pin, datatype, kind, check; } cases[] = {
        {0, DT_FSAMPLE, kMember, 0},  {1, DT_FSAMPLE, kMember, 0}, {2, DT_LIST, kMember, 0},
        {3, DT_FSAMPLE, kOwnSlot, 1},  // its slot holds the address HC_PIN_BUFFER gave
        {4, DT_FSAMPLE, kMember, 0}};
    for (const Case& c : cases) {
        const PinSeen seen = pinSeen(p, c.pin);
        EXPECT_EQ(seen.datatype, c.datatype) << c.pin;
        EXPECT_EQ(seen.variableKind, c.kind) << c.pin;
        EXPECT_EQ(seen.check, c.check) << c.pin;
        // No status has been sent since the open, so every pin still has the steady status it
        // starts with.
        EXPECT_EQ(seen.status, PS_STEADY) << c.pin;
    }
}

// The module describes three pins and the host adds two, so indices 3 and 4 have no description of
// their own and must be bound from the one for pin 2.
TEST(Pins, RepeatLastBindsTheExtraPinsLikeTheLastDescription) {
    auto library = loadPlugin("test_module_repeat");
    sehost::InstanceOptions options;
    options.extraPins = 2;
    auto instance = openInstance(library, options);
    ASSERT_EQ(instance->pins().size(), 5u);
    const float* p = probeOf(*instance);
    ASSERT_NE(p, nullptr);
    // Pin 0 shows that an unsupported datatype is still recorded while its variable stays null; it
    // must not stop the pins after it from being bound.
    struct Case { int pin, datatype, kind, check; } cases[] = {
        {0, 7, kNull, 0},                // a datatype without a value slot
        {1, DT_WORD, kOwnSlot, 1},       // own slot, starts at 0
        {2, DT_FSAMPLE, kOwnSlot, 1},    // own slot holding its host buffer
        {3, DT_FSAMPLE, kOwnSlot, 1},    // repeated: own slot, HC_PIN_BUFFER for index 3
        {4, DT_FSAMPLE, kOwnSlot, 1}};
    for (const Case& c : cases) {
        const PinSeen seen = pinSeen(p, c.pin);
        EXPECT_EQ(seen.datatype, c.datatype) << c.pin;
        EXPECT_EQ(seen.variableKind, c.kind) << c.pin;
        EXPECT_EQ(seen.check, c.check) << c.pin;
    }
    EXPECT_TRUE(instance->errors().empty());
}

TEST(Pins, WithoutRepeatLastExtraPinsAreNeverBound) {
    auto library = loadPlugin("test_module_norepeat");
    sehost::InstanceOptions options;
    // The host claims five pins although the module describes three. The module believes the
    // count, as kPinCount shows, but has nothing to bind the last two with.
    options.pinCountOverride = 5;
    auto instance = openInstance(library, options);
    const float* p = probeOf(*instance);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[probe::kPinCount], 5.0f);
    // Pin 2 is the last described pin. It is checked so that a binding loop that stops one pin
    // early does not pass unnoticed.
    EXPECT_EQ(pinSeen(p, 2).datatype, DT_FSAMPLE);
    for (int pin : {3, 4}) {
        const PinSeen seen = pinSeen(p, pin);
        EXPECT_EQ(seen.datatype, -1) << pin;  // init never ran
        EXPECT_EQ(seen.variableKind, kNull) << pin;
        EXPECT_EQ(seen.status, PS_STEADY) << pin;
    }
}

TEST(Pins, AHostWithFewerPinsBindsOnlyThatMany) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    // Here the host reports fewer pins than the five this module binds otherwise, so binding has
    // to stop at the host's count and not at the end of the descriptions.
    options.pinCountOverride = 2;
    auto instance = openInstance(library, options);
    const float* p = probeOf(*instance);
    EXPECT_EQ(p[probe::kPinCount], 2.0f);
    EXPECT_EQ(pinSeen(p, 0).variableKind, kMember);
    EXPECT_EQ(pinSeen(p, 1).variableKind, kMember);
}

// Two moments are compared: kStatusSeen is what the module saw inside the notification, and the
// pin snapshot is what a later process call finds. Only PS_CHANGED_ONCE differs between them,
// falling back to PS_STEADY.
TEST(Pins, ChangedOnceLastsOnlyForTheNotification) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    const float* p = probeOf(*instance);
    struct Case { int32_t status; int32_t after; } cases[] = {
        {PS_CHANGED_ONCE, PS_STEADY}, {PS_STREAMING, PS_STREAMING}, {PS_STEADY, PS_STEADY}};
    for (const Case& c : cases) {
        instance->setStatus(0, c.status);
        EXPECT_EQ(p[probe::kStatusSeen], float(c.status));
        instance->process(0, 4);  // snapshots the pins outside the notification
        EXPECT_EQ(pinSeen(p, 0).status, c.after) << c.status;
    }
}

// The element at the distance between the clock and the buffer's clock, counted modulo 2^32 like
// the clock itself, also in a block that straddles the wrap at 2^31 or 2^32 (on every build); a
// clock outside the block reads element 0 instead of outside the buffer.
TEST(Pins, GetValueReadsTheBufferAtTheClockOffset) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    float* in = instance->buffer(0);
    // Each element is half its index, so the value seen tells which element was read: 2.5 is
    // element 5 and 511.5 is element 1023. Element 0 holds 0.0, the answer expected for a clock
    // outside the block.
    for (int i = 0; i < 1024; ++i) in[i] = float(i) * 0.5f;
    const float* p = probeOf(*instance);
    struct Case { int32_t bufferClock; int64_t offset; float value; } cases[] = {
        {1000, 5, 2.5f},
        {INT32_MAX - 10, 20, 10.0f},   // the clock is negative, the buffer's positive
        {-10, 20, 10.0f},              // the clock is past 2^32
        {INT32_MIN, 1023, 511.5f},
        {1000, 1024, 0.0f},            // one past the block
        {1000, -1, 0.0f},              // before the buffer
        {INT32_MAX - 10, -20, 0.0f},
    };
    for (const Case& c : cases) {
        // The sum is made in unsigned arithmetic, where wrapping is defined; a signed sum would
        // overflow. INT32_MAX - 10 plus 20 becomes -2147483639, which is still 20 samples after
        // the buffer's clock.
        const int32_t clock = static_cast<int32_t>(static_cast<uint32_t>(c.bufferClock) + static_cast<uint32_t>(c.offset));
        // The buffer clock must be set before the event is delivered, because the module reads its
        // value during the notification and measures the distance from this clock.
        instance->setBufferClock(c.bufferClock);
        instance->deliverEvent(SEEvent{clock, EV_PIN_STATUS, PS_CHANGED_ONCE, 0, 0});
        EXPECT_EQ(p[probe::kValueSeen], c.value) << c.bufferClock << " + " << c.offset;
    }
}

// The buffers are those of the open: a block size announced later neither hides their end (a
// smaller one) nor lets the read run past it (a larger one; the sanitizer build would see it).
TEST(Pins, GetValueKeepsToTheBuffersOfTheOpen) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.blockSize = 64;
    auto instance = openInstance(library, options);
    float* in = instance->buffer(0);
    // The values start at 1, so that element 0, read for a clock past the buffer, differs from
    // memory that merely holds zero.
    for (int i = 0; i < 64; ++i) in[i] = float(i) + 1.0f;
    const float* p = probeOf(*instance);
    // The buffers have 64 elements throughout. Offset 40 lies past the announced 16 but inside the
    // buffer, so element 40 with the value 41 is right; offset 64 lies inside the announced
    // 1048576 but past the buffer, so element 0 is read.
    struct Case { int32_t announced; int32_t offset; float value; } cases[] = {
        {16, 40, 41.0f},
        {16, 63, 64.0f},
        {1 << 20, 63, 64.0f},
        {1 << 20, 64, 1.0f},      // past the buffer of the open: element 0
        {1 << 20, 5000, 1.0f},
    };
    for (const Case& c : cases) {
        instance->dispatch(MO_SET_BLOCK_SIZE, 0, c.announced);
        instance->setBufferClock(1000);
        instance->deliverEvent(SEEvent{1000 + c.offset, EV_PIN_STATUS, PS_CHANGED_ONCE, 0, 0});
        EXPECT_EQ(p[probe::kValueSeen], c.value) << c.announced << " @ " << c.offset;
    }
}

TEST(Pins, OutputStatusGoesToTheHostAtTheClock) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    // The buffer's clock and the current clock are set apart, 64 and 70, so that the report shows
    // which of them the module stamps on its output status: the current one.
    instance->setBufferClock(64);
    instance->setClock(70);
    // The module answers a status on input 0 by setting the same status on output 1, which is the
    // one report expected below.
    instance->setStatus(0, PS_STREAMING);
    ASSERT_EQ(instance->statusReports().size(), 1u);
    EXPECT_EQ(instance->statusReports()[0].pin, 1);
    EXPECT_EQ(instance->statusReports()[0].status, PS_STREAMING);
    EXPECT_EQ(instance->statusReports()[0].clock, 70);
    EXPECT_EQ(instance->pins()[1].outputStatus, PS_STREAMING);
}

TEST(Events, HandledByType) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    const float* p = probeOf(*instance);
    uint32_t low, high;
    // The module's call address is stored as raw bits in two float slots, low half first. Copying
    // the bytes keeps them; converting the floats to integers would change them.
    std::memcpy(&low, &p[probe::kCallAddressLow], 4);
    std::memcpy(&high, &p[probe::kCallAddressHigh], 4);
    const intptr_t callAddress = static_cast<intptr_t>((static_cast<uint64_t>(high) << 32) | low);

    float before[probe::kSize];
    std::memcpy(before, p, sizeof before);
    // These types must leave the whole probe block as it was. The snapshot is therefore taken
    // directly before, with no other event in between.
    for (int32_t type : {6, 7, 1, 99}) instance->deliverEvent(SEEvent{0, type, 1, 2, 0});
    EXPECT_EQ(std::memcmp(before, p, sizeof before), 0) << "ignored types changed something";

    instance->deliverEvent(SEEvent{0, EV_DATA, 123456, 0x12345678, 0});
    EXPECT_EQ(p[probe::kDataEvents], 1.0f);
    EXPECT_EQ(p[probe::kDataValue], 123456.0f);
    // Only the low half of 0x12345678 counts, which is 0x5678 or 22136. The next event has 0xFFFF
    // there, which must read as -1 and not as 65535, while the bit above it is dropped.
    EXPECT_EQ(p[probe::kDataValue16], float(0x5678));
    instance->deliverEvent(SEEvent{0, EV_DATA, -1, 0x0001FFFF, 0});
    EXPECT_EQ(p[probe::kDataValue16], -1.0f);  // the low 16 bits, signed

    // The last event field carries the address for EV_CALL and the pin index for EV_PIN_STATUS, so
    // its meaning depends on the type. Delivering the event twice shows that each delivery makes
    // one call.
    instance->deliverEvent(SEEvent{0, EV_CALL, 0, 0, callAddress});
    instance->deliverEvent(SEEvent{0, EV_CALL, 0, 0, callAddress});
    EXPECT_EQ(p[probe::kCallEvents], 2.0f);

    instance->deliverEvent(SEEvent{0, EV_PIN_STATUS, PS_STREAMING, 0, 0});
    EXPECT_EQ(p[probe::kLastPin], 0.0f);
    EXPECT_EQ(p[probe::kStatusSeen], float(PS_STREAMING));
    // A pin the host never bound is not read past the pin array.
    const float changes = p[probe::kStatusChanges];
    // One index lies above the bound pins and one below zero; a check against the upper end alone
    // would let -1 through.
    instance->deliverEvent(SEEvent{0, EV_PIN_STATUS, PS_STREAMING, 0, 99});
    instance->deliverEvent(SEEvent{0, EV_PIN_STATUS, PS_STREAMING, 0, -1});
    EXPECT_EQ(p[probe::kStatusChanges], changes);
}

TEST(Lifecycle, CloseCallsCloseThenDestroys) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    // The pointer is fetched before the close and read after it. The probe block belongs to the
    // host's shared memory and not to the module object, so the marks written while the object is
    // closed and destroyed can still be read.
    const float* p = probeOf(*instance);
    instance->close();
    EXPECT_EQ(p[probe::kClosed], 1.0f);
    EXPECT_EQ(p[probe::kDestroyed], 1.0f);
    EXPECT_TRUE(instance->errors().empty());
}

}  // namespace
