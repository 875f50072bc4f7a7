/*
 * Holds the process-wide shutdown flag; request() sets it and wakes every waitFor() sleeper.
 */
#include "bridge_api/shutdown.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
std::atomic<bool> g_flag{false};
std::mutex g_mutex;
std::condition_variable g_cv;
}  // namespace

namespace Shutdown {

void request() {
    {
        // The flag is set under the mutex so a waiter cannot miss the wake between checking the
        // flag and sleeping.
        std::lock_guard lock(g_mutex);
        g_flag.store(true);
    }
    g_cv.notify_all();
}

bool isRequested() {
    return g_flag.load(std::memory_order_relaxed);
}

void reset() {
    std::lock_guard lock(g_mutex);
    g_flag.store(false);
}

bool waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(g_mutex);
    return g_cv.wait_for(lock, duration, [] { return g_flag.load(); });
}

}  // namespace Shutdown
