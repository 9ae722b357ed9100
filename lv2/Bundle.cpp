/*
 * Finds the one module file in a bundle folder and makes the LV2 descriptor for it, once per
 * folder. descriptorFor looks the folder up in a process-wide registry and, on a miss, loads the
 * module, reads its info and stores a new entry. libDescriptorFor then finds that entry by the
 * descriptor's address, so it has to come second. One mutex guards the registry for both.
 */
#include "Bundle.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "Library.h"
#include "Plugin.h"
#include "PortMap.h"

namespace se_lv2 {

namespace {

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes "/a/b/" and "/a/b" the same registry key; the root "/" keeps its slash.
std::string withoutSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// descriptor.URI points into uri, so an entry must stay at one address; the registry holds it by
// pointer for that reason.
struct Entry {
    std::string uri;
    LV2_Descriptor descriptor;
    LV2_Lib_Descriptor lib;
};

// Hosts unload a plug-in binary when its last instance goes and load it again for the next. The
// wrapper stays: the process-wide blocks it keeps for its modules (the oscillator's tables) must
// outlive any one instance, as in the modular host, instead of being built and lost each time.
void stayLoaded() {
    // The static runs this once. RTLD_NOLOAD loads nothing new: it finds the copy already in
    // memory, and RTLD_NODELETE marks that copy to stay.
    static const bool done = [] {
        const std::string self = wrapperPath();
        return !self.empty() && dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)done;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Entry>> entries;  // by bundle folder; never freed
};
Registry& registry() {
    // Allocated and not deleted, so no destructor at exit takes away descriptors a host may still
    // hold.
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

bool findModule(const std::string& bundleDir, const std::string& wrapperFile, std::string* modulePath,
                std::string* error) {
    const std::string dir = withoutSlash(bundleDir);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        *error = dir + ": the bundle folder cannot be read";
        return false;
    }
    std::string found;
    int count = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 4 || name.compare(name.size() - 3, 3, ".so") != 0 || name == wrapperFile) continue;
        struct stat st;
        // stat follows links, so a link to a regular file counts as a module, while a folder named
        // "x.so" does not.
        if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found = dir + "/" + name;
        ++count;
    }
    closedir(d);
    if (count != 1) {
        *error = dir + (count == 0 ? ": no module file (*.so) beside the wrapper"
                                   : ": more than one module file (*.so) beside the wrapper; a bundle holds one");
        return false;
    }
    *modulePath = found;
    return true;
}

std::string wrapperPath() {
    Dl_info info;
    // Looks up its own address, which lies in the wrapper's binary and not in the host's.
    if (dladdr(reinterpret_cast<void*>(&wrapperPath), &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

const LV2_Descriptor* descriptorFor(const std::string& bundleDir, std::string* error) {
    const std::string dir = withoutSlash(bundleDir);
    stayLoaded();
    Registry& r = registry();
    // Held through the loading too, so two threads asking for the same folder make one entry.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.entries.find(dir);
    if (it != r.entries.end()) return &it->second->descriptor;

    std::string modulePath;
    if (!findModule(dir, baseName(wrapperPath()), &modulePath, error)) return nullptr;
    auto library = sehost::Library::load(modulePath, error);
    // A failure is not stored, so the next call for the folder tries again.
    if (!library) return nullptr;
    sehost::ModuleInfo info;
    if (!library->readInfo(&info, error)) return nullptr;

    std::unique_ptr<Entry> entry(new Entry());
    entry->uri = pluginUri(info);
    entry->descriptor = pluginDescriptor();
    entry->descriptor.URI = entry->uri.c_str();
    // Taken before the move, which hands over the pointer but leaves the entry where it is.
    const LV2_Descriptor* descriptor = &entry->descriptor;
    r.entries[dir] = std::move(entry);
    return descriptor;
}

}  // namespace se_lv2

namespace se_lv2 {

const LV2_Lib_Descriptor* libDescriptorFor(const LV2_Descriptor* descriptor, void (*cleanup)(LV2_Lib_Handle),
                                           const LV2_Descriptor* (*getPlugin)(LV2_Lib_Handle, uint32_t)) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& e : r.entries) {
        if (&e.second->descriptor != descriptor) continue;
        LV2_Lib_Descriptor& lib = e.second->lib;
        lib.handle = const_cast<LV2_Descriptor*>(descriptor);
        lib.size = sizeof(LV2_Lib_Descriptor);
        lib.cleanup = cleanup;
        lib.get_plugin = getPlugin;
        return &lib;
    }
    return nullptr;
}

}  // namespace se_lv2
