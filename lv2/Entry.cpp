// The wrapper's two exports. lv2_lib_descriptor is what lilv-based hosts use: it is given the
// bundle folder. lv2_descriptor serves hosts that only know the older entry; it finds the bundle
// from the wrapper's own file. Each bundle has one plug-in, at index 0.
#include <lv2/core/lv2.h>

#include <cstdio>
#include <new>
#include <string>

#include "Bundle.h"

namespace {

const LV2_Descriptor* describe(const std::string& bundleDir) {
    std::string error;
    const LV2_Descriptor* descriptor = nullptr;
    try {
        descriptor = se_lv2::descriptorFor(bundleDir, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (descriptor == nullptr) std::fprintf(stderr, "se_lv2: %s\n", error.c_str());
    return descriptor;
}

// The handle is the plug-in's descriptor itself, which lives as long as the wrapper: nothing to
// allocate per call, nothing to free.
void libCleanup(LV2_Lib_Handle) {}

const LV2_Descriptor* libPlugin(LV2_Lib_Handle handle, uint32_t index) {
    return index == 0 ? static_cast<const LV2_Descriptor*>(handle) : nullptr;
}

}  // namespace

extern "C" {

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    const std::string self = se_lv2::wrapperPath();
    const size_t slash = self.find_last_of('/');
    return describe(slash == std::string::npos ? std::string(".") : self.substr(0, slash));
}

LV2_SYMBOL_EXPORT const LV2_Lib_Descriptor* lv2_lib_descriptor(const char* bundlePath, const LV2_Feature* const*) {
    if (bundlePath == nullptr) return nullptr;
    const LV2_Descriptor* plugin = describe(bundlePath);
    if (plugin == nullptr) return nullptr;
    // One per bundle, kept beside its descriptor (a host asks once per load of the binary).
    return se_lv2::libDescriptorFor(plugin, &libCleanup, &libPlugin);
}

}  // extern "C"
