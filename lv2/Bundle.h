// The bundle a copy of the wrapper serves: its folder, the one module file in it, and the LV2
// descriptor whose URI comes from that module's own id.
#pragma once

#include <lv2/core/lv2.h>

#include <string>

namespace se_lv2 {

// The module of a bundle: the only "*.so" in the folder besides the wrapper's own file.
// False and *error when there is none or more than one.
bool findModule(const std::string& bundleDir, const std::string& wrapperFile, std::string* modulePath,
                std::string* error);

// The path of the file holding this code (the wrapper), for lv2_descriptor, which gets no bundle.
std::string wrapperPath();

// The descriptor for a bundle folder, made once and kept while the wrapper is loaded; null and
// *error when the bundle has no usable module. Thread-safe; not for the audio thread.
const LV2_Descriptor* descriptorFor(const std::string& bundleDir, std::string* error);

// The LV2_Lib_Descriptor of a descriptor made by descriptorFor, kept with it.
const LV2_Lib_Descriptor* libDescriptorFor(const LV2_Descriptor* descriptor, void (*cleanup)(LV2_Lib_Handle),
                                           const LV2_Descriptor* (*getPlugin)(LV2_Lib_Handle, uint32_t));

}  // namespace se_lv2
