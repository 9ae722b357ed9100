// The lock that serialises the oscillator's table work at open: the system's own plain lock,
// initialised as a constant, so nothing runs when the library loads, nothing can throw, and
// nothing needs tearing down when it unloads. (MinGW's std::mutex needs code at load and
// reports failure by exception.) Never taken by a routine or an event.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace osc {

class TableLock {
public:
    constexpr TableLock() = default;
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

#if defined(_WIN32)
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    SRWLOCK m_lock = SRWLOCK_INIT;
#else
    void lock() { pthread_mutex_lock(&m_lock); }
    void unlock() { pthread_mutex_unlock(&m_lock); }

private:
    pthread_mutex_t m_lock = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Holds the lock for a scope.
class TableLockHold {
public:
    explicit TableLockHold(TableLock& lock) : m_lock(lock) { m_lock.lock(); }
    ~TableLockHold() { m_lock.unlock(); }
    TableLockHold(const TableLockHold&) = delete;
    TableLockHold& operator=(const TableLockHold&) = delete;

private:
    TableLock& m_lock;
};

}  // namespace osc
