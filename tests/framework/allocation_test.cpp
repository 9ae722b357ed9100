// makeModule and the base open under failing allocation: null from makeModule, no pin array from
// open, nothing left behind. On Linux the plug-in's non-throwing operator new resolves to the one
// defined here; a Windows DLL carries its own runtime, and the sanitizers bring their own allocator.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#include <cstdlib>
#include <new>

#include "plugin_fixture.h"
#include "probe_layout.h"

namespace {
bool failNothrowNew = false;
int failedAllocations = 0;

void* nothrowAllocate(std::size_t size) noexcept {
    if (failNothrowNew) {
        ++failedAllocations;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }

namespace {

intptr_t SE_CALL silentHost(SEHostRecord*, int32_t, intptr_t, intptr_t, void*, float) { return 0; }

struct FailingAllocation {
    FailingAllocation() { failNothrowNew = true; failedAllocations = 0; }
    ~FailingAllocation() { failNothrowNew = false; }
};

TEST(Allocation, MakeModuleReturnsNullWhenAllocationFails) {
    auto library = setest::loadPlugin("test_module");
    void* audio;
    void* gui;
    {
        FailingAllocation failing;
        audio = library->makeModule(0, SE_TYPE_AUDIO, &silentHost, 0);
        gui = library->makeModule(0, SE_TYPE_GUI, &silentHost, 0);
        EXPECT_EQ(failedAllocations, 2);
    }
    EXPECT_EQ(audio, nullptr);
    EXPECT_EQ(gui, nullptr);
}

TEST(Allocation, OpenWithoutMemoryForPinsLeavesNoPinArray) {
    auto library = setest::loadPlugin("test_module");
    auto instance = setest::makeInstance(library);
    {
        FailingAllocation failing;
        std::string error;
        ASSERT_TRUE(instance->open(&error)) << error;
        EXPECT_EQ(failedAllocations, 1);
    }
    const float* p = setest::probeOf(*instance);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[probe::kPinCount], 0.0f);
    instance->close();  // the destructor frees no array that was never made
    EXPECT_EQ(p[probe::kDestroyed], 1.0f);
}

}  // namespace
#endif
