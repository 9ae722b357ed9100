// Helpers shared by the test suites: load a plug-in built beside the test, make an instance,
// and read the test plug-in's probe block.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Instance.h"
#include "Library.h"

namespace setest {

inline std::shared_ptr<sehost::Library> loadPlugin(const std::string& name) {
    std::string error;
    auto library = sehost::Library::load(sehost::pluginBesideExecutable(name), &error);
    EXPECT_TRUE(library) << error;
    return library;
}

// A created (not yet opened) instance; fails the test on error.
inline std::unique_ptr<sehost::Instance> makeInstance(const std::shared_ptr<sehost::Library>& library,
                                                      sehost::InstanceOptions options = {}) {
    std::unique_ptr<sehost::Instance> instance(new sehost::Instance(library, options));
    std::string error;
    EXPECT_TRUE(instance->create(&error)) << error;
    return instance;
}

inline std::unique_ptr<sehost::Instance> openInstance(const std::shared_ptr<sehost::Library>& library,
                                                      sehost::InstanceOptions options = {}) {
    auto instance = makeInstance(library, options);
    std::string error;
    instance->applyDefaults();
    EXPECT_TRUE(instance->open(&error)) << error;
    return instance;
}

// The probe block the test module writes (see tests/support/probe_layout.h).
inline float* probeOf(const sehost::Instance& instance) {
    char name[64];
    std::snprintf(name, sizeof name, "probe:%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(instance.record())));
    return sehost::Instance::sharedBlock(name);
}

}  // namespace setest
