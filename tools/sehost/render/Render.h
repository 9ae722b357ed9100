// Rendering a RenderSpec: the modules loaded and wired into a host patch, their settings,
// changes, ramps and sound-file inputs scheduled on the sample clock, the chosen outputs written
// as channels.
#pragma once

#include <string>
#include <vector>

#include "RenderSpec.h"

namespace sehost::tool {

struct RenderOptions {
    std::string output;
    std::string plot;  // drawn afterwards by the caller; checked here, before any work
    bool force = false;
    bool progress = true;
    std::vector<std::string> pluginDirs;  // where bare plug-in names are looked for, before sehost's own folders
};

struct RenderResult {
    std::string summary;                // one line: the file, its length, format and levels
    std::vector<std::string> warnings;  // what the user must know: clipping, silence, lost changes
};

// Renders to options.output; *error is one line naming the culprit. Warnings come with success
// and failure alike.
bool render(const RenderSpec& plan, const RenderOptions& options, RenderResult* result, std::string* error);

// A bare plug-in name ("panner2") resolved to a file, or a path taken relative to baseDir.
std::string resolvePlugin(const std::string& plugin, const std::string& baseDir, const std::vector<std::string>& dirs,
                          std::vector<std::string>* looked);

}  // namespace sehost::tool
