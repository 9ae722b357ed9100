// Loading a plug-in file and reading what it says about itself.
#pragma once

#include <memory>
#include <string>

#include "../se_sdk2/SEInterface.h"
#include "BinaryFile.h"

namespace sehost {

// What getModuleProperties(0) wrote, copied out of the plug-in.
struct ModuleInfo {
    std::string name;
    std::string id;
    std::string about;
    int32_t interfaceNumber = 0;
    uint32_t word12 = 0;  // the untouched words after the call (the host pre-fills them)
    uint32_t word16 = 0;
};

BinaryKind binaryKind(const std::string& path);
const char* binaryKindName(BinaryKind kind);
// The kind of plug-in this build can load.
BinaryKind nativeBinaryKind();

class Library {
public:
    // Checks the file's headers against its size, opens it and finds both exports. On failure
    // returns null and says why in *error, naming the file ("not found", "is a folder",
    // "wrong architecture", "damaged: ...", "missing export ...").
    static std::shared_ptr<Library> load(const std::string& path, std::string* error);
    ~Library();

    const std::string& path() const { return m_path; }
    // getModuleProperties(0) into a pre-filled record; false (and *error) when the plug-in refuses.
    bool readInfo(ModuleInfo* info, std::string* error) const;

    SEGetModulePropertiesFn getModuleProperties = nullptr;
    SEMakeModuleFn makeModule = nullptr;

private:
    Library() = default;
    std::string m_path;
    void* m_handle = nullptr;
};

// Directory of the running executable (for finding plug-ins built beside it).
std::string executableDir();
// A plug-in of this build beside the executable: "<dir>/<name>.dll" or "<dir>/<name>.so".
std::string pluginBesideExecutable(const std::string& name);
// A file name as given, or with the current folder put in front when it has no folder part, so
// that the loader never searches its library path for a bare name.
std::string explicitPath(const std::string& path);
// Safe copy of a plug-in's text (null stays empty; stops at a bound).
std::string pluginText(const char* text);

}  // namespace sehost
