// Linux: the executable defines the heap and mutex functions, so a plug-in loaded later binds to
// these (they are in the executable's dynamic symbol table, see hooks.list) and every call made by
// its code, or by the C++ runtime on its behalf, is counted. They forward to glibc.
#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "validate/Hooks.h"

extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace hooks = sehost::tool::hooks;

namespace {
inline void count(hooks::Kind kind) {
    hooks::g_totals[kind] = hooks::g_totals[kind] + 1;
    if (hooks::g_active) hooks::g_counts[kind] = hooks::g_counts[kind] + 1;
}

using MutexFn = int (*)(pthread_mutex_t*);
using RwFn = int (*)(pthread_rwlock_t*);
MutexFn realMutexLock = nullptr;
MutexFn realMutexTrylock = nullptr;
RwFn realRdlock = nullptr;
RwFn realWrlock = nullptr;

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void resolveLocks() {
    realMutexLock = next<MutexFn>("pthread_mutex_lock");
    realMutexTrylock = next<MutexFn>("pthread_mutex_trylock");
    realRdlock = next<RwFn>("pthread_rwlock_rdlock");
    realWrlock = next<RwFn>("pthread_rwlock_wrlock");
}

// A lock call counted, then made by the library's own function (found on first use when a call
// comes before the constructors have run).
template <class Fn, class Lock>
int forwardLock(const Fn& real, Lock* lock) {
    count(hooks::Lock);
    if (real == nullptr) resolveLocks();
    return real(lock);
}
}  // namespace

extern "C" {

void* malloc(size_t size) {
    count(hooks::Allocation);
    return __libc_malloc(size);
}

void free(void* p) {
    if (p) count(hooks::Release);
    __libc_free(p);
}

void* calloc(size_t n, size_t size) {
    count(hooks::Allocation);
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
    if (p == nullptr) count(hooks::Allocation);
    else if (size == 0) count(hooks::Release);
    else if (hooks::g_active) hooks::g_counts[hooks::Allocation] = hooks::g_counts[hooks::Allocation] + 1;
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    count(hooks::Allocation);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count(hooks::Allocation);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    count(hooks::Allocation);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) {
    count(hooks::Allocation);
    return __libc_memalign(4096, size);
}

int pthread_mutex_lock(pthread_mutex_t* m) { return forwardLock(realMutexLock, m); }
int pthread_mutex_trylock(pthread_mutex_t* m) { return forwardLock(realMutexTrylock, m); }
int pthread_rwlock_rdlock(pthread_rwlock_t* l) { return forwardLock(realRdlock, l); }
int pthread_rwlock_wrlock(pthread_rwlock_t* l) { return forwardLock(realWrlock, l); }

}  // extern "C"

namespace sehost::tool::hooks {

bool available() { return true; }
std::string coverage() {
    return "malloc, calloc, realloc, free, aligned allocation, operator new/delete (through malloc), "
           "pthread mutex and rwlock locking";
}
bool attach(const void*, std::string*) { return true; }

}  // namespace sehost::tool::hooks
