/*
 * Tracks started workers with their owner and the end of their start delay; each worker's
 * destroyed signal removes its entry, so count() and longestWaitMs() only scan live requests.
 */
#include "bridge_api/pendingrequests.h"

#include <QThread>

#include "bridge_api/worker.h"

void PendingRequests::track(Worker* worker, const QObject* owner) {
    if (!worker || QThread::currentThread() != thread()) return;
    // The worker is freed on this thread, after its handler, never before
    // control returns to the event loop.
    m_entries.insert(worker, {owner, Clock::now() + std::chrono::milliseconds(worker->FDelay)});
    connect(worker, &QObject::destroyed, this, [this, worker] { m_entries.remove(worker); });
}

int PendingRequests::count(const QObject* owner) const {
    int n = 0;
    for (const Entry& e : m_entries)
        if (!owner || e.owner == owner) ++n;
    return n;
}

qint64 PendingRequests::longestWaitMs(const QObject* owner) const {
    const auto now = Clock::now();
    qint64 longest = -1;
    for (const Entry& e : m_entries) {
        if (owner && e.owner != owner) continue;
        // Still inside its start delay, so not waiting yet: a request due 120 ms ago yields 120,
        // and one due ahead is skipped.
        if (e.due > now) continue;
        longest = std::max<qint64>(
            longest, std::chrono::duration_cast<std::chrono::milliseconds>(now - e.due).count());
    }
    return longest;
}
