// MO_DESCRIBE_PIN hands the module the host's own record, which the host need not clear: a host
// that reuses one record for every pin, in any order, must read the same description of each pin
// as from a fresh cleared record. Run on every plug-in of the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace {

// The fields a description consists of; `reserved` belongs to the host.
struct Fields {
    void* variable;
    int32_t direction, datatype;
    const char *name, *defaultValue, *listOrRange;
    uint32_t flags;
    bool operator==(const Fields& o) const {
        return variable == o.variable && direction == o.direction && datatype == o.datatype && name == o.name &&
               defaultValue == o.defaultValue && listOrRange == o.listOrRange && flags == o.flags;
    }
};

Fields fieldsOf(const SEPinProperties& r) {
    return Fields{r.variable, r.direction, r.datatype, r.name, r.defaultValue, r.listOrRange, r.flags};
}

// A description for a message; a text is shown only where the pointer is one the module gave in
// a fresh record (anything else may be the host's junk and is shown as an address).
std::string show(const Fields& f, const std::vector<Fields>& known) {
    auto text = [&](const char* t) {
        if (!t) return std::string("null");
        for (const Fields& k : known)
            if (t == k.name || t == k.defaultValue || t == k.listOrRange) return "\"" + sehost::pluginText(t).substr(0, 40) + "\"";
        char address[32];
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(t));
        return std::string(address);
    };
    return "name " + text(f.name) + ", default " + text(f.defaultValue) + ", list " + text(f.listOrRange) +
           ", flags " + std::to_string(f.flags) + ", direction " + std::to_string(f.direction) + ", datatype " +
           std::to_string(f.datatype);
}

class DescribePin : public ::testing::TestWithParam<const char*> {};

TEST_P(DescribePin, EveryFieldIsWrittenOnEveryCall) {
    auto library = setest::loadPlugin(GetParam());
    ASSERT_TRUE(library);
    auto instance = setest::makeInstance(library);
    // One cleared record per pin: the reference.
    std::vector<Fields> reference;
    for (int32_t j = 0;; ++j) {
        SEPinProperties fresh;
        std::memset(&fresh, 0, sizeof fresh);
        if (instance->dispatch(MO_DESCRIBE_PIN, j, 0, &fresh) == 0) break;
        reference.push_back(fieldsOf(fresh));
    }
    const int32_t count = static_cast<int32_t>(reference.size());
    ASSERT_GT(count, 0);

    // One record, filled with junk once, then handed to every pin in several orders, with
    // requests past the last pin (which leave the record as it is) in between.
    SEPinProperties shared;
    std::memset(&shared, 0xA5, sizeof shared);
    std::vector<std::vector<int32_t>> orders;
    std::vector<int32_t> forward(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) forward[static_cast<size_t>(j)] = j;
    orders.push_back(forward);
    orders.emplace_back(forward.rbegin(), forward.rend());
    std::mt19937 random(7);
    for (int k = 0; k < 8; ++k) {
        std::vector<int32_t> order = forward;
        std::shuffle(order.begin(), order.end(), random);
        order.insert(order.begin() + static_cast<long>(random() % order.size()), count + static_cast<int32_t>(random() % 3));
        orders.push_back(order);
    }
    for (const std::vector<int32_t>& order : orders) {
        for (const int32_t j : order) {
            const SEPinProperties before = shared;
            const intptr_t described = instance->dispatch(MO_DESCRIBE_PIN, j, 0, &shared);
            if (j >= count) {
                EXPECT_EQ(described, 0);
                EXPECT_EQ(std::memcmp(&before, &shared, sizeof shared), 0) << "pin " << j << " past the last";
                continue;
            }
            EXPECT_EQ(described, 1);
            const Fields got = fieldsOf(shared);
            const Fields& want = reference[static_cast<size_t>(j)];
            EXPECT_TRUE(got == want) << GetParam() << " pin " << j << ":\n  reused record: " << show(got, reference)
                                     << "\n  fresh record:  " << show(want, reference);
            EXPECT_EQ(shared.reserved, before.reserved) << "the reserved word is the host's";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plugins, DescribePin, ::testing::Values("panner2", "svar_filter_cascade", "audio_osc_a"));

}  // namespace
