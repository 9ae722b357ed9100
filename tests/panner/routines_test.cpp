// Routine choice: the mode pins install one routine per combination and tell the host only on a
// real change.
#include <set>

#include "panner_fixture.h"

namespace {

using namespace pantest;

constexpr int32_t kBlock = 16;

sehost::InstanceOptions options() {
    sehost::InstanceOptions o;
    o.blockSize = kBlock;
    return o;
}

TEST(PannerRoutines, NothingRendersBeforeAModePinReports) {
    auto p = setest::openInstance(pannerLibrary(), options());
    const SEProcessEntry initial = p->processEntry();
    p->setStream(kAudioIn, 0.5f);
    p->setStream(kVolume, 1.0f);
    p->fill(kLeft, kUntouched);
    p->process(0, kBlock);
    EXPECT_EQ(p->processEntry(), initial);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 0);
    EXPECT_EQ(p->buffer(kLeft)[0], kUntouched);
    p->setList(kVolumeMode, kLinear);
    EXPECT_NE(p->processEntry(), initial);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 1);
}

TEST(PannerRoutines, TenDistinctRoutinesOneNoticeEach) {
    auto p = startPanner(options());
    std::set<SEProcessEntry> seen;
    for (int16_t pan = 0; pan < 5; ++pan) {
        for (int16_t volume = 0; volume < 2; ++volume) {
            p->setList(kPanMode, pan);
            p->clearCalls();
            const SEProcessEntry before = p->processEntry();
            p->setList(kVolumeMode, volume);
            const bool changed = p->processEntry() != before;
            EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), changed ? 1 : 0) << panModeName(pan) << " " << volume;
            seen.insert(p->processEntry());
        }
    }
    EXPECT_EQ(seen.size(), 10u);
}

// Switching only Pan_Mode to Peak2 with Volume Mode Analogue installs the Peak2/Analogue routine;
// re-reporting a mode, any nonzero Volume Mode, or a Pan_Mode past the list changes nothing.
TEST(PannerRoutines, ModeChangesInstallTheRightRoutineOnlyOnRealChanges) {
    auto p = startPanner(options());
    Controls c;
    c.volumeMode = kAnalogueVolume;
    c.volume = -0.5f;
    c.pan = 0.25f;
    c.in = 0.8f;
    apply(*p, c);
    auto render = [&](double left, double right) {
        p->process(0, kBlock);
        EXPECT_TRUE(nearValue(p->buffer(kLeft)[kBlock - 1], left));
        EXPECT_TRUE(nearValue(p->buffer(kRight)[kBlock - 1], right));
    };
    render(0.8 * 0.25 * 0.25, 0.8 * 0.25 * 0.75);  // Balanced, Analogue volume

    p->clearCalls();
    p->setList(kPanMode, kPeak2);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 1);
    const SEProcessEntry peak2Analogue = p->processEntry();
    render(0.8 * 0.25 * 0.25, 0.8 * 0.25);

    struct Report {
        const char* name;
        int32_t pin;
        int16_t value;
    };
    const Report same[] = {
        {"Pan_Mode again", kPanMode, kPeak2},   {"Volume Mode again", kVolumeMode, kAnalogueVolume},
        {"Volume Mode 2", kVolumeMode, 2},      {"Volume Mode -1", kVolumeMode, -1},
        {"Pan_Mode 5", kPanMode, 5},            {"Pan_Mode -1", kPanMode, -1},
        {"Pan_Mode 32767", kPanMode, 32767},    {"Pan_Mode -32768", kPanMode, -32768},
    };
    for (const Report& r : same) {
        SCOPED_TRACE(r.name);
        p->clearCalls();
        p->setList(r.pin, r.value);
        EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 0);
        EXPECT_EQ(p->processEntry(), peak2Analogue);
        EXPECT_EQ(p->countCalls(HC_PIN_STATUS), 2);  // the common tail still runs
        render(0.8 * 0.25 * 0.25, 0.8 * 0.25);
    }

    // Stream pins never change the routine.
    p->clearCalls();
    p->setStream(kPan, 0.25f, PS_STREAMING);
    p->setStream(kVolume, -0.5f, PS_STREAMING);
    p->setStream(kAudioIn, 0.8f, PS_STREAMING);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 0);
    render(0.8 * 0.25 * 0.25, 0.8 * 0.25);

    // A Pan_Mode past the list also blocks a Volume Mode change, until a listed one returns.
    p->clearCalls();
    p->setList(kVolumeMode, kLinear);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 0);
    EXPECT_EQ(p->processEntry(), peak2Analogue);
    p->setList(kPanMode, kPeak2);
    EXPECT_EQ(p->countCalls(HC_PROCESS_CHANGED), 1);
    render(0.8 * -0.5 * 0.25, 0.8 * -0.5);
    EXPECT_TRUE(p->errors().empty());
}

}  // namespace
