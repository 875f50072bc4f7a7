#include "bridge_api/threadregistry.h"

#include <QDeadlineTimer>
#include <QThread>
#include <mutex>
#include <set>
#include <vector>

namespace {
std::mutex g_mutex;
std::set<QThread*> g_threads;
}  // namespace

namespace ThreadRegistry {

void add(QThread* thread) {
    std::lock_guard lock(g_mutex);
    g_threads.insert(thread);
}

void remove(QThread* thread) {
    std::lock_guard lock(g_mutex);
    g_threads.erase(thread);
}

int count() {
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_threads.size());
}

bool waitForAll(std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    std::vector<QThread*> snapshot;
    {
        std::lock_guard lock(g_mutex);
        snapshot.assign(g_threads.begin(), g_threads.end());
    }
    // Listed threads are deleted only on the GUI thread, which is the caller,
    // so the pointers stay valid while we wait.
    bool all = true;
    for (QThread* t : snapshot) {
        if (!t->wait(deadline)) all = false;
    }
    return all;
}

}  // namespace ThreadRegistry
