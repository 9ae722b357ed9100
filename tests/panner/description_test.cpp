// What panner2 says about itself: module description and the seven pins.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "panner_fixture.h"

namespace {

using namespace pantest;

// Compares what the module reports with tables of literal values, then renders one block on its
// defaults. The first test reads the module info straight from the library. The second makes an
// instance, walks its pin descriptions in index order and then asks for indices outside the table.
// The third goes through startPanner, so defaults and first statuses are in place before it sets
// the input and renders. The helper here cuts the about text at newlines: an empty line inside the
// text counts as an entry, a newline at the very end adds none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream stream(text);
    while (std::getline(stream, line)) out.push_back(line);
    return out;
}

TEST(PannerDescription, ModuleInfo) {
    auto library = pannerLibrary();
    ASSERT_TRUE(library);
    sehost::ModuleInfo info;
    std::string error;
    ASSERT_TRUE(library->readInfo(&info, &error)) << error;
    EXPECT_EQ(info.name, "ZW_Panner2");
    EXPECT_EQ(info.id, "Pan_Lin_Vol_ZW2003");
    EXPECT_EQ(info.interfaceNumber, 2230);

    const std::vector<std::string> about = lines(info.about);
    // Fatal on a mismatch, because the checks below index up to about[14].
    ASSERT_EQ(about.size(), 15u) << info.about;
    const char* fixed[] = {"Panner", nullptr, "", "Features:", "Volume Modes:",
                           "   Linear: +/- multiplication (*for dB control use ZW_dB_to_Level)",
                           "   Analogue: Exponential (Exp of -ve Vol = +ve)", "Pan Modes:-", "   Balanced",
                           "   Analogue", "   Peak1: Linear Rolloff", "   Peak2: Fast Analogue Rolloff",
                           "   Peak3: Slow Analogue Rolloff", ""};
    for (size_t i = 0; i < 14; ++i)
        if (fixed[i]) {
            EXPECT_EQ(about[i], fixed[i]) << "about line " << i + 1;
        }
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and whatever follows the version is free.
    EXPECT_EQ(about[1].rfind("Ver:2.0", 0), 0u) << about[1];
    EXPECT_FALSE(about[14].empty());
    EXPECT_EQ(info.about.find('\r'), std::string::npos);
}

TEST(PannerDescription, PinTable) {
    struct Row {
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* defaultValue;  // null: none
        const char* listOrRange;   // null: none
        uint32_t flags;
    };
    // A row's position is the pin index, in the same order as the fixture's Pin enum.
    const Row rows[] = {
        {"Audio_In", DR_IN, DT_FSAMPLE, "0", nullptr, IO_HOST_HINT},
        {"Volume", DR_IN, DT_FSAMPLE, "10.00", nullptr, 0},
        {"Pan +/-5", DR_IN, DT_FSAMPLE, "0.00", "5,-5,5,-5", 0},
        {"Left", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
        {"Right", DR_OUT, DT_FSAMPLE, nullptr, nullptr, 0},
        {"Pan_Mode", DR_IN, DT_LIST, "0", "Balanced,Analogue,Peak1,Peak2,Peak3", 0},
        {"Volume Mode", DR_IN, DT_LIST, "0", "Linear,Analogue", 0},
    };
    auto instance = setest::makeInstance(pannerLibrary());
    const auto& pins = instance->descriptions();
    ASSERT_EQ(pins.size(), 7u);
    std::vector<void*> variables;
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(rows[i].name);
        const sehost::PinDescription& d = pins[i];
        EXPECT_EQ(d.name, rows[i].name);
        EXPECT_EQ(d.direction, rows[i].direction);
        EXPECT_EQ(d.datatype, rows[i].datatype);
        EXPECT_EQ(d.hasDefault, rows[i].defaultValue != nullptr);
        if (rows[i].defaultValue) {
            EXPECT_EQ(d.defaultValue, rows[i].defaultValue);
        }
        EXPECT_EQ(d.hasListOrRange, rows[i].listOrRange != nullptr);
        if (rows[i].listOrRange) {
            EXPECT_EQ(d.listOrRange, rows[i].listOrRange);
        }
        EXPECT_EQ(d.flags, rows[i].flags);
        EXPECT_NE(d.variable, nullptr);
        variables.push_back(d.variable);
    }
    // Sorting brings equal pointers side by side, so adjacent_find reaches the end only if all
    // seven differ.
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(std::adjacent_find(variables.begin(), variables.end()), variables.end()) << "two pins share a variable";

    SEPinProperties record;
    // 7 is the first index past the last pin. The record is cleared for each query so nothing
    // carries over from the one before.
    for (intptr_t index : {intptr_t(7), intptr_t(8), intptr_t(-1), intptr_t(1000)}) {
        std::memset(&record, 0, sizeof record);
        EXPECT_EQ(instance->dispatch(MO_DESCRIBE_PIN, index, 0, &record), 0) << "index " << index;
    }
    EXPECT_TRUE(instance->errors().empty());
}

// The defaults: Balanced, Linear, unity volume, centre; a constant input splits in half.
TEST(PannerDescription, DefaultsRenderHalfOnEachSide) {
    auto p = startPanner(sehost::InstanceOptions{44100.0f, 32});
    p->setStream(kAudioIn, 0.6f);
    p->process(0, 32);
    for (int32_t i = 0; i < 32; ++i) {
        // The Volume default of "10.00" has to act as a gain of 1: 0.6 * 1 * (0 + 0.5) = 0.3 on
        // both sides.
        EXPECT_TRUE(nearValue(p->buffer(kLeft)[i], 0.3)) << i;
        EXPECT_TRUE(nearValue(p->buffer(kRight)[i], 0.3)) << i;
    }
    EXPECT_EQ(p->pins()[kLeft].outputStatus, PS_CHANGED_ONCE);
    EXPECT_EQ(p->pins()[kRight].outputStatus, PS_CHANGED_ONCE);
    EXPECT_TRUE(p->errors().empty());
}

}  // namespace
