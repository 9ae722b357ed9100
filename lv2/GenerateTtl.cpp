// se-lv2-ttl PLUGIN BUNDLE_DIR WRAPPER_FILE: writes BUNDLE_DIR/manifest.ttl and
// BUNDLE_DIR/<plug-in name>.ttl from what the plug-in says about itself, through the host library
// and the same port map the wrapper uses. Each file is written under a temporary name and renamed
// when complete, so a failed run leaves the previous files as they were.
#include <cstdio>
#include <string>

#include "Instance.h"
#include "Library.h"
#include "PortMap.h"
#include "Ttl.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "se-lv2-ttl: %s\n", message.c_str());
    return 1;
}

bool writeFile(const std::string& path, const std::string& text, std::string* error) {
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        *error = path + ": cannot be written";
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

std::string stem(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: se-lv2-ttl PLUGIN BUNDLE_DIR WRAPPER_FILE");
    const std::string pluginPath = argv[1], bundleDir = argv[2], wrapperFile = argv[3];
    std::string error;
    auto library = sehost::Library::load(sehost::explicitPath(pluginPath), &error);
    if (!library) return fail(error);
    sehost::ModuleInfo info;
    if (!library->readInfo(&info, &error)) return fail(error);
    sehost::Instance instance(library);
    if (!instance.create(&error)) return fail(error);
    se_lv2::PortMap map;
    if (!se_lv2::mapPorts(instance.pins(), &map, &error)) return fail(pluginPath + ": " + error);
    const std::string ttlFile = stem(pluginPath) + ".ttl";
    if (!writeFile(bundleDir + "/" + ttlFile, se_lv2::pluginTtl(info, map), &error) ||
        !writeFile(bundleDir + "/manifest.ttl", se_lv2::manifestTtl(info, wrapperFile, ttlFile), &error))
        return fail(error);
    return 0;
}
