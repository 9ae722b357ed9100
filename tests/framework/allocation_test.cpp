// makeModule and the base open under failing allocation: null from makeModule, no pin array from
// open, nothing left behind; and every pin array freed by the time its object is gone. On Linux
// the plug-in's non-throwing operator new and its deletes resolve to the ones defined here; a
// Windows DLL carries its own runtime, and the sanitizers bring their own allocator.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#include <cstdlib>
#include <new>

#include "plugin_fixture.h"
#include "probe_layout.h"

namespace {
bool failNothrowNew = false;
int failedAllocations = 0;

// What the plug-in made with non-throwing new (its objects and pin arrays) and has not deleted.
constexpr int kTracked = 256;
void* liveAllocations[kTracked];

int liveCount() {
    int n = 0;
    for (void* p : liveAllocations) n += p != nullptr;
    return n;
}

void* nothrowAllocate(std::size_t size) noexcept {
    if (failNothrowNew) {
        ++failedAllocations;
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    for (void*& slot : liveAllocations)
        if (slot == nullptr) {
            slot = p;
            break;
        }
    return p;
}

// Every operator new of this process allocates with malloc, so every delete frees with free.
void release(void* p) noexcept {
    if (p == nullptr) return;
    for (void*& slot : liveAllocations)
        if (slot == p) slot = nullptr;
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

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

// A host may open an object again (it re-reads rate and block size, and the host may hold another
// number of pins): the pins are made anew and work, and the first array is not left behind.
TEST(Allocation, ASecondOpenFreesTheFirstPinArray) {
    auto library = setest::loadPlugin("test_module");
    const int before = liveCount();
    {
        auto instance = setest::openInstance(library);
        instance->dispatch(MO_OPEN);
        const float* p = setest::probeOf(*instance);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[probe::kOpened], 1.0f);  // the probe starts over at every open
        EXPECT_EQ(p[probe::kPinCount], static_cast<float>(instance->pins().size()));
        instance->setStatus(0, PS_STREAMING);
        EXPECT_EQ(p[probe::kStatusChanges], 1.0f);
        EXPECT_EQ(p[probe::kStatusSeen], static_cast<float>(PS_STREAMING));
        instance->close();
    }
    EXPECT_EQ(liveCount(), before);
}

}  // namespace
#endif
