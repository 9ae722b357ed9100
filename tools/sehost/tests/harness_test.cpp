// The validator's harness on its own: runs that cross the module clock's wrap (2^31, where the
// signed 32-bit clock turns negative, and 2^32, where it starts again), which a real host reaches
// after 13 and 27 hours at 44.1 kHz and no battery run lasts long enough to reach.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bit_compare.h"
#include "plugin_fixture.h"
#include "validate/Harness.h"

namespace {

using sehost::tool::Findings;
using sehost::tool::Harness;
using sehost::tool::HarnessEvent;
using sehost::tool::HarnessOptions;
using sehost::tool::Rng;

std::string firstMessages(const Findings& f) {
    std::string text;
    for (const auto& [category, entry] : f.failureEntries())
        for (const std::string& m : entry.first) text += category + ": " + m + "\n";
    return text;
}

struct WrapCase {
    const char* plugin;
    const char* fault;  // the category the harness must find, or nullptr
};

TEST(Harness, ChecksEveryCallAcrossTheClocksWrap) {
    const int64_t twoTo31 = int64_t(1) << 31, twoTo32 = int64_t(1) << 32;
    const std::vector<WrapCase> cases = {{"sane_module", nullptr}, {"panner2", nullptr}, {"broken_outside", "outside"}};
    for (const WrapCase& c : cases) {
        auto library = setest::loadPlugin(c.plugin);
        ASSERT_TRUE(library);
        const std::vector<sehost::HostPin> pins = setest::makeInstance(library)->pins();
        for (const int64_t start : {int64_t(0), twoTo31 - 150, twoTo32 - 150, 5 * twoTo32 + twoTo31 - 150}) {
            SCOPED_TRACE(std::string(c.plugin) + " from host time " + std::to_string(start));
            HarnessOptions o;
            o.blockSize = 64;
            o.startTime = start;
            o.record = true;
            Findings f;
            // The same run in whole blocks and split at random with zero-length calls: both
            // modules without a fault give the same samples however the blocks are split.
            Harness whole(library, o, &f), split(library, o, &f);
            const sehost::tool::Setup setup = Harness::defaults(pins);
            ASSERT_TRUE(whole.start(setup) && split.start(setup)) << firstMessages(f);
            Rng rng(11), splitRng(12);
            for (int block = 0; block < 6; ++block) {
                std::vector<HarnessEvent> events{whole.randomEvent(rng, false, rng.below(64))};
                whole.runBlock(events);
                split.runRandomBlock(splitRng, events, 6, true);
            }
            if (c.fault) {
                EXPECT_GT(f.failureEntries().count(c.fault), 0u) << firstMessages(f);
                continue;
            }
            EXPECT_FALSE(f.failed()) << firstMessages(f);
            for (int pin : whole.outputs()) EXPECT_EQ(setest::firstDifference(whole.recorded(pin), split.recorded(pin)), -1);
        }
    }
}

}  // namespace
