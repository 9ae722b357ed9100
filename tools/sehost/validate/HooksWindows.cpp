// Windows: the plug-in's C and C++ runtimes are linked into it statically, but they reach the
// heap and the locks through imports of msvcrt.dll and KERNEL32.dll. attach() rewrites those
// entries of the loaded plug-in's import address table to counting wrappers that call the real
// functions. Locks taken entirely in user mode without a system call cannot be seen.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "validate/Hooks.h"

namespace hooks = sehost::tool::hooks;

namespace {

// Each wrapper calls this before the real function, so a call that then fails still counts.
inline void count(hooks::Kind kind) {
    hooks::g_totals[kind] = hooks::g_totals[kind] + 1;
    if (hooks::g_active) hooks::g_counts[kind] = hooks::g_counts[kind] + 1;
}

// The real functions, taken from the first import entry that names them.
void* (__cdecl* real_malloc)(size_t);
void* (__cdecl* real_calloc)(size_t, size_t);
void* (__cdecl* real_realloc)(void*, size_t);
void(__cdecl* real_free)(void*);
void* (__cdecl* real_aligned_malloc)(size_t, size_t);
void* (__cdecl* real_aligned_realloc)(void*, size_t, size_t);
void(__cdecl* real_aligned_free)(void*);
char* (__cdecl* real_strdup)(const char*);
LPVOID(WINAPI* real_HeapAlloc)(HANDLE, DWORD, SIZE_T);
LPVOID(WINAPI* real_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
BOOL(WINAPI* real_HeapFree)(HANDLE, DWORD, LPVOID);
HLOCAL(WINAPI* real_LocalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI* real_GlobalAlloc)(UINT, SIZE_T);
LPVOID(WINAPI* real_VirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);
void(WINAPI* real_EnterCriticalSection)(LPCRITICAL_SECTION);
BOOL(WINAPI* real_TryEnterCriticalSection)(LPCRITICAL_SECTION);
void(WINAPI* real_AcquireSRWLockExclusive)(PSRWLOCK);
void(WINAPI* real_AcquireSRWLockShared)(PSRWLOCK);
DWORD(WINAPI* real_WaitForSingleObject)(HANDLE, DWORD);
DWORD(WINAPI* real_WaitForSingleObjectEx)(HANDLE, DWORD, BOOL);
DWORD(WINAPI* real_WaitForMultipleObjects)(DWORD, const HANDLE*, BOOL, DWORD);
void(WINAPI* real_Sleep)(DWORD);

// The wrappers forward without a null check: attach() stores the real pointer before it redirects
// a slot, so no import reaches a wrapper whose pointer is unset. Signatures and calling
// conventions must match the real functions exactly, because the plug-in's compiled calls stay as
// they are.
void* __cdecl hook_malloc(size_t n) { count(hooks::Allocation); return real_malloc(n); }
void* __cdecl hook_calloc(size_t n, size_t s) { count(hooks::Allocation); return real_calloc(n, s); }
// msvcrt frees a non-null block resized to zero, so realloc(p, 0) counts as a Release, while
// realloc(nullptr, 64) counts as an Allocation.
void* __cdecl hook_realloc(void* p, size_t n) { count(p && n == 0 ? hooks::Release : hooks::Allocation); return real_realloc(p, n); }
void __cdecl hook_free(void* p) { if (p) count(hooks::Release); real_free(p); }
void* __cdecl hook_aligned_malloc(size_t n, size_t a) { count(hooks::Allocation); return real_aligned_malloc(n, a); }
void* __cdecl hook_aligned_realloc(void* p, size_t n, size_t a) { count(hooks::Allocation); return real_aligned_realloc(p, n, a); }
void __cdecl hook_aligned_free(void* p) { if (p) count(hooks::Release); real_aligned_free(p); }
char* __cdecl hook_strdup(const char* s) { count(hooks::Allocation); return real_strdup(s); }
LPVOID WINAPI hook_HeapAlloc(HANDLE h, DWORD f, SIZE_T n) { count(hooks::Allocation); return real_HeapAlloc(h, f, n); }
LPVOID WINAPI hook_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { count(hooks::Allocation); return real_HeapReAlloc(h, f, p, n); }
BOOL WINAPI hook_HeapFree(HANDLE h, DWORD f, LPVOID p) { if (p) count(hooks::Release); return real_HeapFree(h, f, p); }
HLOCAL WINAPI hook_LocalAlloc(UINT f, SIZE_T n) { count(hooks::Allocation); return real_LocalAlloc(f, n); }
HGLOBAL WINAPI hook_GlobalAlloc(UINT f, SIZE_T n) { count(hooks::Allocation); return real_GlobalAlloc(f, n); }
LPVOID WINAPI hook_VirtualAlloc(LPVOID a, SIZE_T n, DWORD t, DWORD p) { count(hooks::Allocation); return real_VirtualAlloc(a, n, t, p); }
void WINAPI hook_EnterCriticalSection(LPCRITICAL_SECTION c) { count(hooks::Lock); real_EnterCriticalSection(c); }
BOOL WINAPI hook_TryEnterCriticalSection(LPCRITICAL_SECTION c) { count(hooks::Lock); return real_TryEnterCriticalSection(c); }
void WINAPI hook_AcquireSRWLockExclusive(PSRWLOCK l) { count(hooks::Lock); real_AcquireSRWLockExclusive(l); }
void WINAPI hook_AcquireSRWLockShared(PSRWLOCK l) { count(hooks::Lock); real_AcquireSRWLockShared(l); }
// Waits and Sleep share the Lock counter because, like a contended lock, they can suspend the
// calling thread. A wait with a zero timeout counts too.
DWORD WINAPI hook_WaitForSingleObject(HANDLE h, DWORD t) { count(hooks::Lock); return real_WaitForSingleObject(h, t); }
DWORD WINAPI hook_WaitForSingleObjectEx(HANDLE h, DWORD t, BOOL a) { count(hooks::Lock); return real_WaitForSingleObjectEx(h, t, a); }
DWORD WINAPI hook_WaitForMultipleObjects(DWORD n, const HANDLE* h, BOOL all, DWORD t) { count(hooks::Lock); return real_WaitForMultipleObjects(n, h, all, t); }
void WINAPI hook_Sleep(DWORD ms) { count(hooks::Lock); real_Sleep(ms); }

// One row per function: the import name to look for, the address of the real_ pointer to fill, and
// the wrapper to install.
struct Hook {
    const char* name;
    void** real;
    void* replacement;
};

// HOOK(malloc) gives "malloc", &real_malloc and &hook_malloc, with casts. Names that begin with an
// underscore are written out in the table, since their pointers and wrappers are named without it.
#define HOOK(fn) {#fn, reinterpret_cast<void**>(&real_##fn), reinterpret_cast<void*>(&hook_##fn)}
const Hook kHooks[] = {
    HOOK(malloc), HOOK(calloc), HOOK(realloc), HOOK(free), {"_aligned_malloc", reinterpret_cast<void**>(&real_aligned_malloc), reinterpret_cast<void*>(&hook_aligned_malloc)},
    {"_aligned_realloc", reinterpret_cast<void**>(&real_aligned_realloc), reinterpret_cast<void*>(&hook_aligned_realloc)},
    {"_aligned_free", reinterpret_cast<void**>(&real_aligned_free), reinterpret_cast<void*>(&hook_aligned_free)},
    {"_strdup", reinterpret_cast<void**>(&real_strdup), reinterpret_cast<void*>(&hook_strdup)},
    HOOK(HeapAlloc), HOOK(HeapReAlloc), HOOK(HeapFree), HOOK(LocalAlloc), HOOK(GlobalAlloc), HOOK(VirtualAlloc),
    HOOK(EnterCriticalSection), HOOK(TryEnterCriticalSection), HOOK(AcquireSRWLockExclusive),
    HOOK(AcquireSRWLockShared), HOOK(WaitForSingleObject), HOOK(WaitForSingleObjectEx),
    HOOK(WaitForMultipleObjects), HOOK(Sleep),
};
#undef HOOK

}  // namespace

namespace sehost::tool::hooks {

bool available() { return true; }

std::string coverage() {
    return "the plug-in's imports of malloc, calloc, realloc, free, _aligned_*, HeapAlloc/ReAlloc/Free, "
           "LocalAlloc, GlobalAlloc, VirtualAlloc, critical sections, SRW locks, waits and Sleep "
           "(user-mode-only locks are not visible)";
}

// Patches every matching import slot of the module that contains the address. It returns false,
// and writes *error, only when that module cannot be found; true does not mean that a slot was
// patched. Only this module's table changes, so calls made from other DLLs, or through addresses
// from GetProcAddress, are not counted.
bool attach(const void* addressInPlugin, std::string* error) {
    HMODULE module = nullptr;
    // The first flag makes the second argument an address instead of a module name; the other
    // leaves the reference count alone, so there is nothing to release afterwards.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(addressInPlugin), &module) ||
        module == nullptr) {
        *error = "cannot find the loaded plug-in module";
        return false;
    }
    // A module handle is the image's load address, and the offsets in the headers are relative to
    // it.
    unsigned char* base = reinterpret_cast<unsigned char*>(module);
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return true;  // imports nothing
    // One descriptor per imported DLL, ended by one with a zero Name. The DLL's name is not
    // compared: functions match by their own name alone.
    for (const IMAGE_IMPORT_DESCRIPTOR* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        if (d->OriginalFirstThunk == 0) continue;  // no name table to match against
        // The loader overwrites the FirstThunk array with resolved addresses, so names are read
        // from the OriginalFirstThunk array. Entry i of one belongs to entry i of the other, so
        // both pointers must advance together.
        const IMAGE_THUNK_DATA* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        IMAGE_THUNK_DATA* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            const char* name = reinterpret_cast<const char*>(byName->Name);
            for (const Hook& hook : kHooks) {
                if (std::strcmp(hook.name, name) != 0) continue;
                void* current = reinterpret_cast<void*>(slots->u1.Function);
                // Already patched, for instance by an earlier attach(). Saving the wrapper as the
                // real function would make it call itself without end.
                if (current == hook.replacement) break;
                // One real function per name: an entry bound elsewhere (a second runtime) stays as it is.
                if (*hook.real != nullptr && *hook.real != current) break;
                DWORD old;
                // The import table may lie in read-only pages. If the change is refused, the slot
                // keeps its old address and the walk goes on.
                if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) break;
                *hook.real = current;
                // Comes after the real pointer is stored, so a call arriving through the new
                // address can be forwarded at once.
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
                // Restores the earlier protection; old is passed again because VirtualProtect
                // fails without a valid place to write the previous value.
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
                break;
            }
        }
    }
    return true;
}

}  // namespace sehost::tool::hooks
