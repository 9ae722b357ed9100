/*
 * Decides whether a plug-in has to run under Wine and gathers what that takes. needsWine compares
 * the file's kind with this build's own; findWineRunner then looks for the emulator and the
 * Windows build, and fills the runner with both paths and the extra environment variables.
 * windowsPath turns file names into the form the Windows program can open.
 */
#include "common/Wine.h"

#include <cstdlib>

#include "Library.h"
#include "Text.h"

namespace sehost::tool {

bool needsWine(const std::string& pluginPath) {
    return binaryKind(pluginPath) == BinaryKind::Pe32x86 && nativeBinaryKind() != BinaryKind::Pe32x86;
}

std::string windowsPath(const std::string& unixPath) {
    // Wine maps Z: to the Unix root, so the path must be absolute first: /tmp/a.dll becomes
    // Z:\tmp\a.dll.
    std::string path = "Z:" + absolutePath(unixPath);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool findWineRunner(const std::string& pluginPath, const std::string& hostOption, const std::string& wineOption,
                    WineRunner* runner, std::string* error) {
    const std::string what = pluginPath + " is a Windows x86 (32-bit) DLL; running it on Linux needs ";
    // The emulator.
    std::string wine = wineOption;
    // The search on PATH comes last. A path given by option or variable that does not exist is an
    // error, with no fallback to the next source.
    if (wine.empty() && std::getenv("SEHOST_WINE")) wine = std::getenv("SEHOST_WINE");
    if (wine.empty()) wine = findOnPath("wine");
    if (wine.empty() || !fileExists(wine)) {
        *error = what + "Wine, which was not found" + (wine.empty() ? std::string(" on PATH") : " at " + wine) +
                 " (install the Debian packages wine and wine32, or give --wine PATH)";
        return false;
    }
    // The Windows build of this tool.
    std::vector<std::string> candidates;
    if (!hostOption.empty()) candidates.push_back(hostOption);
    else if (std::getenv("SEHOST_WINDOWS_HOST")) candidates.push_back(std::getenv("SEHOST_WINDOWS_HOST"));
    else {
#ifdef SEHOST_DEFAULT_WINDOWS_HOST
        candidates.push_back(SEHOST_DEFAULT_WINDOWS_HOST);
#endif
        const std::string dir = executableDir();
        candidates.push_back(dir + "/sehost.exe");
        candidates.push_back(dir + "/../../win32/bin/sehost.exe");
    }
    std::string found;
    // The first existing candidate wins, so the order above is the order of preference.
    for (const std::string& c : candidates)
        if (!c.empty() && fileExists(c)) {
            found = c;
            break;
        }
    if (found.empty()) {
        *error = what + "the Windows build of sehost (sehost.exe), not found at " + join(candidates, ", ") +
                 " (build the win32 preset, or give --windows-host PATH)";
        return false;
    }
    // The runner is written after both searches have succeeded; on failure it keeps its old
    // contents.
    runner->wine = wine;
    runner->windowsHost = found;
    runner->environment.clear();
    runner->environment.emplace_back("WINEDEBUG", "-all");
    if (!std::getenv("WINEPREFIX")) {
        // The same private prefix the test runner uses, so that one is set up once.
        std::string prefix;
        if (std::getenv("SE_WINEPREFIX")) prefix = std::getenv("SE_WINEPREFIX");
        else if (std::getenv("HOME")) prefix = std::string(std::getenv("HOME")) + "/.cache/se-modules-wine";
        if (!prefix.empty()) runner->environment.emplace_back("WINEPREFIX", prefix);
    }
    // An empty load order disables these two DLLs, so Wine does not offer to install Mono or
    // Gecko.
    if (!std::getenv("WINEDLLOVERRIDES")) runner->environment.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml=");
    return true;
}

}  // namespace sehost::tool
