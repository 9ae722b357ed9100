// The Turtle texts of a bundle, written from a module's own description and its port map.
#pragma once

#include <string>

#include "Library.h"
#include "PortMap.h"

namespace se_lv2 {

// manifest.ttl: the plug-in, the wrapper binary and the plug-in's own TTL file.
std::string manifestTtl(const sehost::ModuleInfo& info, const std::string& binaryFile, const std::string& pluginTtlFile);
// The plug-in's description: name, about text, features, one port per pin.
std::string pluginTtl(const sehost::ModuleInfo& info, const PortMap& map);
// A Turtle string literal with its quotes; bytes that are not UTF-8 are taken as Latin-1.
std::string ttlString(const std::string& text);

}  // namespace se_lv2
