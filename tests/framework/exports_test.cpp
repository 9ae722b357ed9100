// The two exports and the records they hand out, read byte by byte as the host sees them.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin_fixture.h"
#include "probe_layout.h"

namespace {

// Stands in for the host callback where a test calls makeModule directly, without an Instance; it
// ignores its arguments and answers 0 to every call.
intptr_t SE_CALL silentHost(SEHostRecord*, int32_t, intptr_t, intptr_t, void*, float) { return 0; }

class Exports : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can dereference
    // library without checking it again.
    void SetUp() override { library = setest::loadPlugin("test_module"); ASSERT_TRUE(library); }
    std::shared_ptr<sehost::Library> library;
};

TEST_F(Exports, ModulePropertiesForIndexZeroKeepTheHostWords) {
    SEModuleInfo info;
    // The fill makes untouched words recognisable: a field the plug-in leaves alone still reads
    // 0xCCCCCCCC afterwards, while one it cleared would read 0.
    std::memset(&info, 0xCC, sizeof info);
    ASSERT_EQ(library->getModuleProperties(0, &info), 1);
    EXPECT_STREQ(info.name, "SE Test Module");
    EXPECT_STREQ(info.id, "SE_Test_Module");
    EXPECT_STREQ(info.about, "A module for testing the framework.\nIt reports to a probe.");
    EXPECT_EQ(info.interfaceNumber, 2230);
    EXPECT_EQ(info.untouched12, 0xCCCCCCCCu);
    EXPECT_EQ(info.untouched16, 0xCCCCCCCCu);
}

TEST_F(Exports, ModulePropertiesForOtherIndicesWriteNothing) {
    for (int32_t index : {1, 2, -1, 1000}) {
        SEModuleInfo info, before;
        // A nonzero fill also catches a plug-in that merely clears the record before it refuses
        // the index.
        std::memset(&info, 0x5A, sizeof info);
        before = info;
        EXPECT_EQ(library->getModuleProperties(index, &info), 0) << index;
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << index;
    }
}

TEST_F(Exports, MakeModuleRefusesOtherIndicesAndTypes) {
    // The first three pairs use index 0, which makeModule accepts elsewhere, so only the type can
    // cause the refusal; the last three use another index.
    struct Case { int32_t index, type; } cases[] = {{0, 0}, {0, 3}, {0, -1}, {1, 1}, {1, 2}, {-1, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(library->makeModule(c.index, c.type, &silentHost, 7), nullptr) << c.index << "," << c.type;
}

TEST_F(Exports, AudioRecordsAreFreshAndIndependent) {
    // Both records exist before either is checked, and their host values differ: if the two calls
    // shared one record, a->hostValue would read 222 instead of 111.
    auto* a = static_cast<SEHostRecord*>(library->makeModule(0, SE_TYPE_AUDIO, &silentHost, 111));
    auto* b = static_cast<SEHostRecord*>(library->makeModule(0, SE_TYPE_AUDIO, &silentHost, 222));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->object, b->object);
    EXPECT_EQ(a->hostValue, 111);
    EXPECT_EQ(b->hostValue, 222);
    for (SEHostRecord* r : {a, b}) {
        EXPECT_EQ(r->magic, 0x54455354u);
        EXPECT_EQ(r->version, 1);
        EXPECT_EQ(r->reserved16, 0u);
        for (uint32_t word : r->reserved32) EXPECT_EQ(word, 0u);
        ASSERT_NE(r->dispatcher, nullptr);
        ASSERT_NE(r->eventEntry, nullptr);
        ASSERT_NE(r->processEntry, nullptr);
        r->processEntry(r->object, 0, 16);  // the base routine: does nothing, touches no buffer
    }
#if SE_32BIT
    // The words at their interface offsets.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(a);
    // memcpy reads each word without alignment or aliasing trouble. The offsets hold only for
    // 32-bit builds, where pointers and intptr_t take four bytes.
    uint32_t word;
    std::memcpy(&word, bytes + 4, 4);
    EXPECT_EQ(word, 1u);
    std::memcpy(&word, bytes + 8, 4);
    EXPECT_EQ(word, 111u);
    std::memcpy(&word, bytes + 12, 4);
    EXPECT_EQ(word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a->object)));
#endif
    // Closing objects that were never opened: no pin array to free.
    EXPECT_EQ(a->dispatcher(a, MO_CLOSE, 0, 0, nullptr, 0.0f), 1);
    // b still answers after a is closed, so neither object depends on the other's lifetime.
    EXPECT_EQ(b->dispatcher(b, MO_CLOSE, 0, 0, nullptr, 0.0f), 1);
}

TEST_F(Exports, GuiRecordAndItsDispatchTable) {
    auto* gui = static_cast<SEGuiHostRecord*>(library->makeModule(0, SE_TYPE_GUI, &silentHost, 333));
    ASSERT_NE(gui, nullptr);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(gui);
    // Checking single bytes fixes their order in memory; a little-endian read of the same four
    // gives 0x5345504D.
    EXPECT_EQ(bytes[0], 0x4D);
    EXPECT_EQ(bytes[1], 0x50);
    EXPECT_EQ(bytes[2], 0x45);
    EXPECT_EQ(bytes[3], 0x53);
    EXPECT_EQ(gui->version, 1);
    EXPECT_EQ(gui->hostValue, 333);
    EXPECT_NE(gui->object, nullptr);
    for (uint32_t word : gui->reserved20) EXPECT_EQ(word, 0u);
    auto* record = reinterpret_cast<SEHostRecord*>(gui);
    int32_t position[2] = {0, 0};
    // Opcode 1 is left out because it ends the object, and later passes would then dispatch to a
    // destroyed one; it has to come last.
    for (int32_t opcode : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 50, -1})
        EXPECT_EQ(gui->dispatcher(record, opcode, 1, 2, position, 0.5f), 0) << opcode;
    EXPECT_EQ(gui->dispatcher(record, 1, 0, 0, nullptr, 0.0f), 1);  // destroys the object
}

}  // namespace
