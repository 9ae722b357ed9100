// Running the same kind of work on several threads at once, released together so that their
// first calls into a plug-in overlap as closely as the machine allows.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace setest {

// prepare(i) runs on thread i first; once every thread has prepared, all of them run(i) together.
inline void runTogether(size_t threads, const std::function<void(size_t)>& prepare,
                        const std::function<void(size_t)>& run) {
    std::atomic<size_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t i = 0; i < threads; ++i)
        pool.emplace_back([&, i] {
            prepare(i);
            ready.fetch_add(1, std::memory_order_acq_rel);
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            run(i);
        });
    while (ready.load(std::memory_order_acquire) < threads) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (std::thread& t : pool) t.join();
}

}  // namespace setest
