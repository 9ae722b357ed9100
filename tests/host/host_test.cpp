// What the reference host promises the plug-ins: load errors named, events delivered at their
// sample with the block split there, statuses forwarded along wires (also future ones), sleeping
// instances left alone until an input changes, and protocol faults reported instead of crashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "Patch.h"
#include "plugin_fixture.h"
#include "probe_layout.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using setest::loadPlugin;
using setest::openInstance;
using setest::probeOf;

// One call of a processing routine as the module recorded it: the first sample within the block,
// the number of samples, the clock at that point and the routine that ran, where 1 is Copy and 2
// is Negate.
struct Call {
    int offset, count, clock, routine;
};
// kBlockCalls goes on counting after the probe's call table is full, so the loop also stops at
// kMaxCalls. With more calls than that the result holds the earliest ones, and its last element is
// not the latest call.
std::vector<Call> callsSeen(const float* p) {
    std::vector<Call> calls;
    const int n = int(p[probe::kBlockCalls]);
    for (int i = 0; i < n && i < probe::kMaxCalls; ++i) {
        const float* slot = p + probe::kCalls + i * 4;
        calls.push_back(Call{int(slot[0]), int(slot[1]), int(slot[2]), int(slot[3])});
    }
    return calls;
}

// Files made by these tests go beside the test executable, so a test has to remove what it writes.
std::string tempPath(const std::string& name) {
    return sehost::executableDir() + "/" + name;
}

TEST(Library, LoadErrorsNameTheFileAndTheReason) {
    const std::string text = tempPath("host_test_text.so");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the library load reads it.
    std::ofstream(text) << "this is not a library, just some text to fill the header\n";
    const std::string foreign = tempPath("host_test_foreign.so");
    {
        // A header of the other kind of binary than this build loads.
        unsigned char elf32[64] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        elf32[18] = 3;
        unsigned char elf64[64] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
        elf64[18] = 62;
        std::ofstream out(foreign, std::ios::binary);
        // The header written is the one this build does not load: the 32-bit one on a 64-bit x86
        // build, the 64-bit one otherwise. The enclosing braces close the stream, and so flush it,
        // before the cases run.
        const bool native64 = sehost::nativeBinaryKind() == sehost::BinaryKind::Elf64x86;
        out.write(reinterpret_cast<const char*>(native64 ? elf32 : elf64), 64);
    }
    struct Case { std::string path; std::string reason; } cases[] = {
        {tempPath("no_such_plugin.so"), "not found"},
        {text, "not a plug-in library"},
        {foreign, "wrong architecture"},
        {sehost::pluginBesideExecutable("not_a_plugin"), "missing export getModuleProperties"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(sehost::Library::load(c.path, &error)) << c.path;
        // The message must hold both the path and the reason. The checks are EXPECT and not
        // ASSERT, so a failing case does not skip the removal of the files below.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::remove(text.c_str());
    std::remove(foreign.c_str());
}

TEST(Library, ReadsModuleInfo) {
    auto library = loadPlugin("test_module");
    sehost::ModuleInfo info;
    std::string error;
    // A failed read ends the test here, since the fields compared below would mean nothing.
    ASSERT_TRUE(library->readInfo(&info, &error)) << error;
    EXPECT_EQ(info.name, "SE Test Module");
    EXPECT_EQ(info.interfaceNumber, 2230);
}

// The module answers every MO_DESCRIBE_PIN as if more pins followed. The host has to give up after
// some number of them and fail create, or this test would never end.
TEST(Instance, ADescribePinWithoutEndIsAnError) {
    auto library = loadPlugin("test_module_endless");
    sehost::Instance instance(library);
    std::string error;
    EXPECT_FALSE(instance.create(&error));
    EXPECT_NE(error.find("describePin never returned false"), std::string::npos) << error;
}

TEST(Instance, UnknownHostCallIsReportedAndAnsweredZero) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    // This message value makes the module itself issue a host call with an opcode the host does
    // not know, so the fault takes the same way in as a real call.
    instance->dispatch(MO_HOST_MESSAGE, 0, probe::kMessageUnknownHostCall);
    ASSERT_FALSE(instance->errors().empty());
    EXPECT_NE(instance->errors().back().find("unknown host-call opcode 99"), std::string::npos);
}

// The instance is made first and opened later, because a block left from an earlier object has to
// be marked before the module can ask for it.
TEST(Instance, RefusedSharedMemoryLeavesTheSlotNull) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.refuseSharedMemory = true;
    auto instance = setest::makeInstance(library, options);
    // An earlier object at the same address may have left its block: the module must not get it.
    float* earlier = probeOf(*instance);
    // The mark is a value the module would overwrite on opening if it were handed this block.
    // Finding -5 afterwards shows that the refused request did not give out the old memory.
    if (earlier) earlier[probe::kOpened] = -5.0f;
    std::string error;
    ASSERT_TRUE(instance->open(&error)) << error;
    if (earlier) {
        EXPECT_EQ(earlier[probe::kOpened], -5.0f);
    }
    // The module did ask, once, so the null slot comes from the refusal and not from a request
    // that was never made.
    EXPECT_EQ(instance->countCalls(HC_SHARED_MEMORY), 1);
    instance->sendInitialStatuses();
    instance->runBlock(64);  // the module copes without its block
    EXPECT_TRUE(instance->errors().empty());
}

TEST(Instance, EventsSplitTheBlockAtTheirSample) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.blockSize = 256;
    auto instance = openInstance(library, options);
    instance->sendInitialStatuses();
    float* in = instance->buffer(0);
    // Each sample holds its own index, so the output tells both which input sample was used and
    // where its sign changes.
    for (int i = 0; i < 256; ++i) in[i] = float(i);
    instance->scheduleStatus(100, 0, PS_STREAMING);
    instance->scheduleList(140, 2, 1);  // Negate from sample 140
    instance->runBlock(256);
    const float* p = probeOf(*instance);
    const std::vector<Call> calls = callsSeen(p);
    ASSERT_EQ(calls.size(), 3u);
    // The events at 100 and 140 cut the block into 0 to 99, 100 to 139 and 140 to 255, and 100 +
    // 40 + 116 = 256. The status at 100 splits the block although the routine stays the same; the
    // list change at 140 switches it to Negate.
    const Call expected[] = {{0, 100, 0, 1}, {100, 40, 100, 1}, {140, 116, 140, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].offset, expected[i].offset) << i;
        EXPECT_EQ(calls[i].count, expected[i].count) << i;
        EXPECT_EQ(calls[i].clock, expected[i].clock) << i;
        EXPECT_EQ(calls[i].routine, expected[i].routine) << i;
    }
    const float* out = instance->buffer(1);
    // 139 is the last sample before the change and 140 the first after it, so being off by one in
    // either direction fails here.
    EXPECT_EQ(out[139], 139.0f);
    EXPECT_EQ(out[140], -140.0f);
    EXPECT_EQ(instance->bufferClock(), 256);
}

// An event at the end of a block is not delivered with that block: the module would read the old
// input there. It goes out first thing in the next block, once that block's inputs are written.
TEST(Instance, AnEventAtTheEndOfABlockWaitsForTheNextBlock) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.blockSize = 64;
    auto instance = openInstance(library, options);
    instance->sendInitialStatuses();
    const float* p = probeOf(*instance);
    instance->fill(0, 1.0f);
    // The block covers the times 0 to 63, so 64 is its end and already belongs to the next one.
    instance->scheduleStatus(64, 0, PS_CHANGED_ONCE);
    // The count is taken after the initial statuses, which raise it as well; what follows is
    // measured against it.
    const float changes = p[probe::kStatusChanges];
    instance->runBlock(64);
    EXPECT_EQ(p[probe::kStatusChanges], changes);
    EXPECT_EQ(instance->pendingEventCount(), 1u);
    EXPECT_EQ(instance->nextEventTime(), 64);
    // The input changes between the blocks from 1.0 to 0.25. Seeing 0.25 in the notification shows
    // that the event waited until the new input was in place.
    instance->fill(0, 0.25f);
    instance->runBlock(64);
    EXPECT_EQ(p[probe::kStatusChanges], changes + 1);
    EXPECT_EQ(p[probe::kValueSeen], 0.25f);
    EXPECT_EQ(p[probe::kClockSeen], 64.0f);
    EXPECT_EQ(instance->pendingEventCount(), 0u);
    // INT64_MAX stands for an empty queue, so a search for the earliest time needs no special
    // case.
    EXPECT_EQ(instance->nextEventTime(), INT64_MAX);
}

// Events go out in time order however they were scheduled, and at one time in the order
// scheduled; one scheduled before the block goes out at its first sample.
TEST(Instance, EventsGoOutInTimeThenSchedulingOrder) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.blockSize = 256;
    auto instance = openInstance(library, options);
    instance->sendInitialStatuses();
    // The block now covers the times 1000 to 1255. An event time is absolute, and the offset in
    // the buffer is the time minus 1000.
    instance->setBufferTime(1000);
    float* in = instance->buffer(0);
    for (int i = 0; i < 256; ++i) in[i] = float(i + 1);
    instance->scheduleList(1200, 2, 0);  // Copy at 1200
    instance->scheduleList(1100, 2, 1);  // Negate at 1100 ...
    instance->scheduleList(1100, 2, 0);  // ... and Copy again at once: the later one wins
    instance->scheduleList(1150, 2, 1);
    instance->scheduleStatus(900, 0, PS_STREAMING);  // already past: at the block's start
    const std::vector<sehost::Instance::ScheduledEvent> pending = instance->pendingEvents();
    ASSERT_EQ(pending.size(), 5u);
    const int64_t order[] = {900, 1100, 1100, 1150, 1200};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(pending[i].time, order[i]) << i;
    // Both events are at 1100, where sorting by time alone could swap them. They must stay in
    // scheduling order, since the last value applied decides which routine runs.
    EXPECT_EQ(pending[1].listValue, 1);
    EXPECT_EQ(pending[2].listValue, 0);
    instance->runBlock(256);
    const float* out = instance->buffer(1);
    for (int i = 0; i < 256; ++i) {
        // Negate holds from 1150 to 1199, which are the offsets 150 to 199. The Negate at 1100
        // leaves no trace, because Copy replaces it before a sample is processed.
        const bool negated = i >= 150 && i < 200;
        ASSERT_EQ(out[i], negated ? -in[i] : in[i]) << i;
    }
    const std::vector<Call> calls = callsSeen(probeOf(*instance));
    // The calls are checked from the end, so the test does not depend on how the part before
    // offset 100 was called.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].offset, 100);
    EXPECT_EQ(calls[calls.size() - 2].offset, 150);
    EXPECT_EQ(calls.back().offset, 200);
    // The 64-bit time and the clock handed to the module both move on by the block length, 1000 +
    // 256.
    EXPECT_EQ(instance->bufferTime(), 1256);
    EXPECT_EQ(instance->bufferClock(), 1256);
}

TEST(Instance, ASleepingModuleIsNotCalledUntilAnInputChanges) {
    auto library = loadPlugin("test_module");
    sehost::InstanceOptions options;
    options.blockSize = 64;
    auto instance = openInstance(library, options);
    instance->sendInitialStatuses();
    // List value 2 is Sleep. The request is made by the routine during processing, so the instance
    // falls asleep in the block below and not at this call.
    instance->setList(2, 2);  // the routine that asks to sleep
    instance->runBlock(64);
    EXPECT_TRUE(instance->asleep());
    const float* p = probeOf(*instance);
    EXPECT_EQ(p[probe::kBlockCalls], 1.0f);
    instance->runBlock(64);
    instance->runBlock(64);
    // The count stays at 1 over two more blocks: the host skips a sleeping instance entirely and
    // does not call it with nothing to do.
    EXPECT_EQ(p[probe::kBlockCalls], 1.0f);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(instance->buffer(1)[i], 0.25f) << "the buffer kept its contents";
    // An input change wakes it at the change's sample.
    instance->scheduleStatus(instance->bufferClock() + 10, 0, PS_CHANGED_ONCE);
    instance->runBlock(64);
    const std::vector<Call> calls = callsSeen(p);
    // One call from before the sleep and one after the change. The ten samples before the change
    // are not made up for, so the second call covers 64 - 10 = 54 samples.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].offset, 10);
    EXPECT_EQ(calls[1].count, 54);
}

// Three instances of one library in a fresh patch for each test, not yet wired or started. Pin 0
// is the input and pin 1 the output that the tests connect. Members are destroyed in reverse
// order, so the patch goes before this reference to the library.
class Wires : public ::testing::Test {
protected:
    void SetUp() override {
        library = loadPlugin("test_module");
        ASSERT_TRUE(library);
        std::string error;
        a = patch.add(library, "a", &error);
        b = patch.add(library, "b", &error);
        c = patch.add(library, "c", &error);
        ASSERT_GE(c, 0) << error;
    }
    std::shared_ptr<sehost::Library> library;
    sehost::Patch patch{44100.0f, 1024};
    int32_t a = -1, b = -1, c = -1;
};

TEST_F(Wires, RefusedWiresSayWhy) {
    std::string error;
    // These two wires form the chain a to b to c, which the refusals below depend on.
    ASSERT_TRUE(patch.connect(a, 1, b, 0, &error)) << error;
    ASSERT_TRUE(patch.connect(b, 1, c, 0, &error)) << error;
    // Each case breaks one rule: starting at an input, ending at an output, feeding an input that
    // already has a wire, closing the chain from c back to a, and wiring a to itself, which is the
    // shortest cycle.
    struct Case { int32_t from, outPin, to, inPin; const char* why; } cases[] = {
        {a, 0, c, 4, "starts at input"},
        {a, 1, c, 1, "ends at output"},
        {a, 1, b, 0, "wired twice"},
        {c, 1, a, 0, "cycle"},
        {a, 1, a, 4, "cycle"},
    };
    for (const Case& k : cases) {
        // Clearing the text first makes sure that the reason found belongs to this case and was
        // not left by the one before.
        error.clear();
        EXPECT_FALSE(patch.connect(k.from, k.outPin, k.to, k.inPin, &error)) << k.why;
        EXPECT_NE(error.find(k.why), std::string::npos) << error;
    }
}

TEST_F(Wires, StatusesAndSamplesFollowTheWire) {
    std::string error;
    ASSERT_TRUE(patch.connect(a, 1, b, 0, &error)) << error;
    patch.setStream(a, 0, 0.5f);
    // The ramp runs from 0 at sample 300 to 1 at sample 600. It replaces the constant 0.5 from 300
    // on and leaves its end value standing afterwards.
    patch.rampStream(a, 0, 0.0f, 1.0f, 300, 600);
    ASSERT_TRUE(patch.start(&error)) << error;
    patch.runBlock(1024);
    const float* pb = probeOf(patch.instance(b));
    // b heard the ramp's end from a, at its sample, after the streaming status at 300.
    EXPECT_EQ(pb[probe::kClockSeen], 600.0f);
    EXPECT_EQ(pb[probe::kStatusSeen], float(PS_CHANGED_ONCE));
    const std::vector<Call> calls = callsSeen(pb);
    ASSERT_GE(calls.size(), 3u);
    // The second and third calls of b start where the ramp starts and ends. The statuses that a
    // reports during its own processing therefore have to reach b before b runs the same block.
    EXPECT_EQ(calls[1].offset, 300);
    EXPECT_EQ(calls[2].offset, 600);
    const float* out = patch.instance(b).buffer(1);
    // These samples are read from b's output, two copies away from the stream: the old constant up
    // to 299, the ramp's first value at 300 and its end value still held at 700.
    EXPECT_EQ(out[299], 0.5f);
    EXPECT_EQ(out[300], 0.0f);
    EXPECT_EQ(out[700], 1.0f);
}

TEST_F(Wires, AStatusStampedLaterArrivesAtItsSample) {
    std::string error;
    ASSERT_TRUE(patch.connect(a, 1, b, 0, &error)) << error;
    patch.setList(a, 2, 3);  // "Late": a stamps its output status ahead
    // The change comes four samples before the end of the first block, so the status that a stamps
    // kLateDelay samples later falls into the second one.
    patch.setStream(a, 0, 0.25f, 1020);
    ASSERT_TRUE(patch.start(&error)) << error;
    patch.runBlock(1024);
    // The second block is needed for the delivery: the status reported during the first has to be
    // kept until its time comes.
    patch.runBlock(1024);
    const float* pb = probeOf(patch.instance(b));
    EXPECT_EQ(pb[probe::kClockSeen], float(1020 + probe::kLateDelay));
    const std::vector<Call> calls = callsSeen(pb);
    ASSERT_GE(calls.size(), 3u);
    // b starts the second block at 1024 as usual and is called again at the stamped sample, so the
    // late status splits the block like any other event.
    EXPECT_EQ(calls[calls.size() - 2].clock, 1024);
    EXPECT_EQ(calls.back().clock, 1020 + probe::kLateDelay);
}

TEST_F(Wires, SampleDataPlaysIntoAnInputThenHoldsZero) {
    // 1500 samples over two blocks of 1024: the data as it is, then 0.0 once it has run out.
    auto samples = std::make_shared<std::vector<float>>(1500);
    // The data ends at 1499 * 0.5 - 3 = 746.5, far from zero, so neither holding the last sample
    // nor stopping one sample early can pass for the 0.0 expected afterwards.
    for (size_t i = 0; i < samples->size(); ++i) (*samples)[i] = float(i) * 0.5f - 3.0f;
    patch.playStream(a, 0, samples);
    std::string error;
    ASSERT_TRUE(patch.start(&error)) << error;
    const float* pa = probeOf(patch.instance(a));
    // The second of a pin's four probe floats is its status. It is streaming once start has
    // returned, before any block has run.
    EXPECT_EQ(pa[probe::kPins + 1], float(PS_STREAMING)) << "pin 0's status before the run";
    std::vector<float> out;
    for (int block = 0; block < 2; ++block) {
        patch.runBlock(1024);
        const float* o = patch.instance(a).buffer(1);
        // The output buffer is written anew by each block, so its samples are collected before the
        // next one runs.
        out.insert(out.end(), o, o + 1024);
    }
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < samples->size() ? (*samples)[i] : 0.0f) << "sample " << i;
    // The data runs out at sample 1500, which is offset 476 in the second block. The module is
    // told there with PS_CHANGED_ONCE, as the input is constant from then on.
    EXPECT_EQ(pa[probe::kClockSeen], 1500.0f);
    EXPECT_EQ(pa[probe::kStatusSeen], float(PS_CHANGED_ONCE));
}

// A change reaches the module with its own value whether it falls on a block boundary or not: at
// every block size the module reads the new value at the change's sample, and nothing before.
TEST(PatchTiming, AChangeIsSeenWithItsValueOnAndOffBlockBoundaries) {
    auto library = loadPlugin("test_module");
    // Together with the change times these sizes give both situations: with blocks of 3 the change
    // at 63 is on a boundary and the one at 64 is not, with 64 it is the other way round, and with
    // 1 every time is a boundary.
    for (const int32_t block : {1, 3, 64, 1024}) {
        for (const int64_t at : {int64_t(63), int64_t(64), int64_t(1024), int64_t(1025)}) {
            SCOPED_TRACE(::testing::Message() << "block " << block << ", change at " << at);
            sehost::Patch patch(44100.0f, block);
            std::string error;
            const int32_t id = patch.add(library, "a", &error);
            ASSERT_GE(id, 0) << error;
            patch.setStream(id, 0, 0.5f);
            // The last argument is the sample at which the new value begins; the call above it
            // sets the value from the start.
            patch.setStream(id, 0, 0.25f, at);
            ASSERT_TRUE(patch.start(&error)) << error;
            const float* p = probeOf(patch.instance(id));
            // Starting the patch sends statuses of its own, so the count is taken after start and
            // before the first block.
            const float changes = p[probe::kStatusChanges];
            // The loop ends with the block that contains the change. With blocks of 64, a change
            // at 63 needs one block and a change at 64 needs two, and the check inside runs before
            // each of them.
            while (patch.clock() <= at) {
                EXPECT_EQ(p[probe::kStatusChanges], changes) << "before the change, at " << patch.clock();
                patch.runBlock(block);
            }
            EXPECT_EQ(p[probe::kStatusChanges], changes + 1);
            EXPECT_EQ(p[probe::kLastPin], 0.0f);
            EXPECT_EQ(p[probe::kValueSeen], 0.25f);
            EXPECT_EQ(p[probe::kClockSeen], float(at));
            // The change has been used up, so nothing is left that could be delivered a second
            // time.
            EXPECT_EQ(patch.pendingChanges(), 0u);
        }
    }
}

TEST_F(Wires, FlushToZeroIsTheHostsAndIsRestored) {
    std::string error;
    ASSERT_TRUE(patch.start(&error)) << error;
    patch.setFlushToZero(true);
#if defined(__SSE__) || defined(__x86_64__)
    // The register is read after setFlushToZero, so the comparison covers runBlock alone: whatever
    // it sets for the modules has to be put back before it returns. The register exists only with
    // SSE; other builds just run the block.
    const unsigned before = _mm_getcsr();
    patch.runBlock(1024);
    EXPECT_EQ(_mm_getcsr(), before);
#else
    patch.runBlock(1024);
#endif
}

}  // namespace
