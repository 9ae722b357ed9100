// The framework's contract checks: each violation stops the process with its assertion text and
// the framework file. The test plug-ins are built with assertions on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugin_fixture.h"
#include "probe_layout.h"

namespace {

using setest::loadPlugin;
using setest::makeInstance;
using setest::openInstance;

// glibc reports "file:line: function: Assertion `expr' failed", msvcrt "Assertion failed: expr, file F".
#if defined(_WIN32)
#define ASSERTION(expr, file) expr ".*" file
#else
#define ASSERTION(expr, file) file ".*" expr
#endif

class ContractDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ContractDeathTest, GetPinBeforeOpen) {
    auto library = loadPlugin("test_module");
    auto instance = makeInstance(library);
    EXPECT_DEATH(instance->dispatch(MO_HOST_MESSAGE, 0, probe::kMessageGetPin), ASSERTION("m_pins != 0", "SEModule_base"));
}

TEST_F(ContractDeathTest, GetValueOfANonStreamPin) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    EXPECT_DEATH(instance->dispatch(MO_HOST_MESSAGE, 2, probe::kMessageGetValue), ASSERTION("m_datatype == DT_FSAMPLE", "SEPin"));
}

TEST_F(ContractDeathTest, EventOffItsClock) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    instance->setClock(10);
    SEEvent event{11, EV_PIN_STATUS, PS_STREAMING, 0, 0};
    SEHostRecord* record = instance->record();
    EXPECT_DEATH(record->eventEntry(record->object, &event), ASSERTION("e->time_stamp == SampleClock\\(\\)", "SEModule_base"));
}

TEST_F(ContractDeathTest, OpcodesSevenAndTen) {
    auto library = loadPlugin("test_module");
    auto instance = openInstance(library);
    EXPECT_DEATH(instance->dispatch(7), ASSERTION("false", "SEModule_base"));
    EXPECT_DEATH(instance->dispatch(10), ASSERTION("false", "SEModule_base"));
}

TEST_F(ContractDeathTest, PatchStoreOnAnInputPin) {
    auto library = loadPlugin("test_module");
    auto instance = makeInstance(library);
    instance->dispatch(MO_HOST_MESSAGE, 0, probe::kMessageBadDescription);
    SEPinProperties record{};
    EXPECT_DEATH(instance->dispatch(MO_DESCRIBE_PIN, 0, 0, &record),
                 ASSERTION("flags & IO_PATCH_STORE\\) == 0 \\|\\| \\(\\(\\(SEPinProperties\\*\\)ptr\\)->flags & IO_PRIVATE\\) != 0", "SEModule_base"));
    // Pins that keep the rule pass.
    EXPECT_EQ(instance->dispatch(MO_DESCRIBE_PIN, 1, 0, &record), 1);
}

// Past the last pin the module writes nothing: whatever the host's own record holds is no
// module's description, so the rule does not judge it (the host asks there to find the end).
TEST_F(ContractDeathTest, PinRuleLeavesTheHostsRecordPastTheLastPinAlone) {
    auto library = loadPlugin("test_module");
    auto instance = makeInstance(library);
    const int32_t pastTheEnd = static_cast<int32_t>(instance->descriptions().size());
    EXPECT_EXIT(
        {
            SEPinProperties record{};
            record.direction = DR_IN;
            record.flags = IO_PATCH_STORE;
            const intptr_t described = instance->dispatch(MO_DESCRIBE_PIN, pastTheEnd, 0, &record);
            std::exit(described == 0 && record.flags == IO_PATCH_STORE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
