// Running the Windows build of this tool under Wine, for a Windows plug-in given on Linux.
#pragma once

#include <string>

#include "common/Process.h"

namespace sehost::tool {

struct WineRunner {
    std::string wine;         // the emulator
    std::string windowsHost;  // sehost.exe
    Environment environment;  // WINEDEBUG and friends
};

// True when the file is a Windows DLL and this build cannot load it itself.
bool needsWine(const std::string& pluginPath);
// Finds the emulator and the Windows build (options first, then SEHOST_WINE / SEHOST_WINDOWS_HOST,
// then the usual places). *error says plainly what is missing and how to provide it.
bool findWineRunner(const std::string& pluginPath, const std::string& hostOption, const std::string& wineOption,
                    WineRunner* runner, std::string* error);
// The path as the Windows program sees it through Wine's Z: drive.
std::string windowsPath(const std::string& unixPath);

}  // namespace sehost::tool
