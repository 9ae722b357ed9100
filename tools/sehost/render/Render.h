// Rendering a RenderSpec: the modules loaded and wired into a host patch, their settings,
// changes and ramps scheduled on the sample clock, the chosen outputs written as channels.
#pragma once

#include <string>
#include <vector>

#include "RenderSpec.h"

namespace sehost::tool {

struct RenderOptions {
    std::string output;
    bool force = false;
    bool progress = true;
    std::vector<std::string> pluginDirs;  // where bare plug-in names are looked for, before sehost's own folder
};

// Renders to options.output; *summary is the one-line result, *error one line naming the culprit.
bool render(const RenderSpec& plan, const RenderOptions& options, std::string* summary, std::string* error);

// A bare plug-in name ("panner2") resolved to a file, or a path taken relative to baseDir.
std::string resolvePlugin(const std::string& plugin, const std::string& baseDir, const std::vector<std::string>& dirs,
                          std::vector<std::string>* looked);

}  // namespace sehost::tool
