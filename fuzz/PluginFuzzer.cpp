// libFuzzer entry points for one plug-in (SE_FUZZ_PLUGIN, built beside this executable in the
// same preset, or the file named by SE_FUZZ_PLUGIN_FILE). The plug-in stays loaded for the whole
// run, as in a host: its plug-in-wide tables and the host's shared blocks outlive each input.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "HostScript.h"
#include "Library.h"

namespace {

std::shared_ptr<sehost::Library> plugin;
sefuzz::ModuleKind kind = sefuzz::ModuleKind::Other;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* file = std::getenv("SE_FUZZ_PLUGIN_FILE");
    const std::string path = file ? file : sehost::pluginBesideExecutable(SE_FUZZ_PLUGIN);
    std::string error;
    plugin = sehost::Library::load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    sehost::ModuleInfo info;
    if (!plugin->readInfo(&info, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    kind = sefuzz::moduleKindOf(info.name);
    std::fprintf(stderr, "INFO: fuzzing %s (%s, %s rules)\n", path.c_str(), info.name.c_str(),
                 sefuzz::moduleKindName(kind));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sefuzz::runScript(plugin, kind, data, size);
    return 0;
}
