/*
 * Loads a plug-in binary into the process and hands out its two entry points. The file's headers
 * are read and judged first, so the system loader is only asked to open a file of the right kind
 * with no damage found. A Library returned by load therefore has an open handle and two non-null
 * functions. The destructor unloads the plug-in, so function pointers and texts taken from it must
 * not outlive the last shared pointer; readInfo copies the texts for that reason. The remaining
 * functions put binary kinds into words and build paths.
 */
#include "Library.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace sehost {

#if defined(_WIN32)
namespace {
// LoadLibrary's failure in words: the common ones ours, the rest the system's own text.
std::string windowsLoadError(DWORD code) {
    std::string text;
    switch (code) {
        case ERROR_BAD_EXE_FORMAT: text = "not a valid DLL for this system"; break;
        case ERROR_MOD_NOT_FOUND: text = "a DLL it needs is missing"; break;
        case ERROR_PROC_NOT_FOUND: text = "a DLL it needs lacks a function it imports"; break;
        case ERROR_DLL_INIT_FAILED: text = "its start-up code failed"; break;
        case ERROR_ACCESS_DENIED: text = "access denied"; break;
        default: {
            char buffer[512] = {};
            // No arguments are passed for placeholders such as %1, so the message must be taken
            // with its inserts ignored. The result is the number of characters written, 0 on
            // failure, which leaves the text empty for the fallback below.
            const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                           sizeof buffer, nullptr);
            text.assign(buffer, n);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) text.pop_back();
            if (text.empty()) text = "the system gave no reason";
        }
    }
    return text + " (Windows error " + std::to_string(code) + ")";
}
}  // namespace
#endif

BinaryKind binaryKind(const std::string& path) { return readBinaryImage(path).kind; }

const char* binaryKindName(BinaryKind kind) {
    switch (kind) {
        case BinaryKind::Missing: return "missing file";
        case BinaryKind::Unreadable: return "unreadable file";
        case BinaryKind::Folder: return "folder";
        case BinaryKind::Unknown: return "not a plug-in library";
        case BinaryKind::Elf32x86: return "Linux x86 (32-bit) library";
        case BinaryKind::Elf64x86: return "Linux x86-64 library";
        case BinaryKind::ElfOther: return "Linux library for another processor";
        case BinaryKind::Pe32x86: return "Windows x86 (32-bit) DLL";
        case BinaryKind::PeOther: return "Windows DLL for another processor";
    }
    // Answers a value that has no case above. With no default label, a compiler can warn when a
    // kind is added without a name.
    return "unknown";
}

// Settled at compile time, because a library can only be loaded into a process of its own
// architecture.
BinaryKind nativeBinaryKind() {
#if defined(_WIN32)
    return BinaryKind::Pe32x86;
#elif defined(__x86_64__)
    return BinaryKind::Elf64x86;
#else
    return BinaryKind::Elf32x86;
#endif
}

std::shared_ptr<Library> Library::load(const std::string& path, std::string* error) {
    // Accepts a null error pointer. The empty pointer it returns is the failure result of load.
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return std::shared_ptr<Library>();
    };
    // The file is examined once, and kind, reason and damage all come from that result. The kinds
    // with a plainer explanation are tested first, so a folder is not reported as a wrong
    // architecture.
    const BinaryImage image = readBinaryImage(path);
    const BinaryKind kind = image.kind;
    if (kind == BinaryKind::Missing) return fail("not found");
    if (kind == BinaryKind::Folder) return fail("is a folder, not a plug-in file");
    if (kind == BinaryKind::Unreadable) return fail("cannot be read: " + image.reason);
    if (kind == BinaryKind::Unknown) return fail("not a plug-in library (no ELF or PE header)");
    if (kind != nativeBinaryKind())
        return fail(std::string("wrong architecture: a ") + binaryKindName(kind) + ", this host loads a " +
                    binaryKindName(nativeBinaryKind()));
    // The system loader faults on a file whose headers reach past its end; refuse it first.
    if (!image.damage.empty()) return fail("cannot be loaded: " + image.damage);

    // The constructor is private, so make_shared cannot be used. From here on an early return
    // destroys this object, which also closes the handle once m_handle is set.
    std::shared_ptr<Library> library(new Library());
    library->m_path = path;
#if defined(_WIN32)
    HMODULE handle = LoadLibraryA(explicitPath(path).c_str());
    if (handle == nullptr) return fail("cannot be loaded: " + windowsLoadError(GetLastError()));
    library->m_handle = handle;
    // The detour through void* avoids compiler warnings about casting between unlike function
    // types. A missing export gives null, which is checked below for both systems.
    library->getModuleProperties =
        reinterpret_cast<SEGetModulePropertiesFn>(reinterpret_cast<void*>(GetProcAddress(handle, "getModuleProperties")));
    library->makeModule =
        reinterpret_cast<SEMakeModuleFn>(reinterpret_cast<void*>(GetProcAddress(handle, "makeModule")));
#else
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of during a later
    // call. RTLD_LOCAL keeps the plug-in's names from later libraries, which matters because every
    // plug-in exports the same two.
    void* handle = dlopen(explicitPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        // The loader quotes names from the file itself, which a damaged file fills with anything.
        std::string text = why ? why : "unknown reason";
        // Without the cast, a signed char from 0x80 up would be negative, count as below 0x20 and
        // turn accented file names into question marks.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        return fail("cannot be loaded: " + text);
    }
    library->m_handle = handle;
    library->getModuleProperties = reinterpret_cast<SEGetModulePropertiesFn>(dlsym(handle, "getModuleProperties"));
    library->makeModule = reinterpret_cast<SEMakeModuleFn>(dlsym(handle, "makeModule"));
#endif
    if (library->getModuleProperties == nullptr) return fail("missing export getModuleProperties");
    if (library->makeModule == nullptr) return fail("missing export makeModule");
    return library;
}

// The handle is null when the loader refused the file. The system counts openings of one file, so
// another Library on the same path keeps it mapped.
Library::~Library() {
#if defined(_WIN32)
    if (m_handle) FreeLibrary(static_cast<HMODULE>(m_handle));
#else
    if (m_handle) dlclose(m_handle);
#endif
}

bool Library::readInfo(ModuleInfo* info, std::string* error) const {
    SEModuleInfo raw;
    // Zeroed so that a text the plug-in does not set reads as null and comes back empty.
    std::memset(&raw, 0, sizeof raw);
    // Two unlike patterns let the caller see whether the plug-in wrote to these words: an
    // unchanged pattern means it left them alone.
    raw.untouched12 = 0xA5A5A5A5u;
    raw.untouched16 = 0x5A5A5A5Au;
    if (getModuleProperties(0, &raw) == 0) {
        if (error) *error = m_path + ": getModuleProperties(0) returned 0";
        return false;
    }
    info->name = pluginText(raw.name);
    info->id = pluginText(raw.id);
    info->about = pluginText(raw.about);
    info->interfaceNumber = raw.interfaceNumber;
    info->word12 = raw.untouched12;
    info->word16 = raw.untouched16;
    return true;
}

std::string explicitPath(const std::string& path) {
    // "a.so" becomes "./a.so", while "fx/a.so" is returned as given.
    if (path.empty() || path.find_first_of("/\\") != std::string::npos) return path;
#if defined(_WIN32)
    // "C:a.dll" already names a drive, and a prefix would make it invalid.
    if (path.size() >= 2 && path[1] == ':') return path;
    return ".\\" + path;
#else
    return "./" + path;
#endif
}

std::string pluginText(const char* text) {
    if (text == nullptr) return std::string();
    // A text with no terminator in its first 1048576 bytes is cut there.
    constexpr size_t bound = 1 << 20;
    size_t n = 0;
    while (n < bound && text[n] != '\0') ++n;
    return std::string(text, n);
}

std::string executableDir() {
#if defined(_WIN32)
    char buffer[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string path(buffer, n);
    const size_t slash = path.find_last_of("\\/");
#else
    char buffer[4096];
    // readlink adds no terminator, so the length comes from its result; a failure falls back to
    // the current folder.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(".");
    const size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string pluginBesideExecutable(const std::string& name) {
#if defined(_WIN32)
    return executableDir() + "\\" + name + ".dll";
#else
    return executableDir() + "/" + name + ".so";
#endif
}

}  // namespace sehost
