/*
 * Runs a Builder on its own thread against a Slot that the job and the thread share, so the thread
 * can store its result after the job is gone. A dropped job sets the slot's cancel flag and parks
 * the slot in a process-wide list. Later constructions and destructions join the parked threads
 * that have finished, and joinDropped collects the rest at shutdown.
 */
#include "music/beatmapjob.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct BeatMapJob::Slot {
    std::mutex mutex;
    std::condition_variable doneCv;
    bool done = false;
    bool taken = false;
    std::vector<double> beats;
    bool cancelledMap = false;
    std::atomic<bool> cancel{false};
    std::thread thread;
};

namespace {
// Threads of dropped jobs, until they are joined. Never destroyed: a thread may still
// end after static destruction began.
struct Dropped {
    std::mutex mutex;
    std::vector<std::shared_ptr<BeatMapJob::Slot>> slots;
};
Dropped& dropped() {
    static auto* d = new Dropped;
    return *d;
}

bool isDone(BeatMapJob::Slot& s) {
    std::lock_guard lock(s.mutex);
    return s.done;
}

// Joins the dropped threads that have ended (join returns at once).
void reap() {
    std::vector<std::shared_ptr<BeatMapJob::Slot>> ended;
    {
        Dropped& d = dropped();
        std::lock_guard lock(d.mutex);
        // Finished slots are moved out under the list lock and joined after it is released, so a
        // join never blocks other jobs' use of the list.
        auto it = std::partition(d.slots.begin(), d.slots.end(),
                                 [](const auto& s) { return !isDone(*s); });
        ended.assign(it, d.slots.end());
        d.slots.erase(it, d.slots.end());
    }
    for (auto& s : ended)
        if (s->thread.joinable()) s->thread.join();
}
}  // namespace

BeatMapJob::BeatMapJob(const QString& path, Builder builder) : m_slot(std::make_shared<Slot>()) {
    reap();
    // the thread holds the slot too: one left to end on its own still has it
    m_slot->thread = std::thread([slot = m_slot, path, builder = std::move(builder)] {
        BeatMapResult r = builder(path, &slot->cancel);
        std::lock_guard lock(slot->mutex);
        slot->beats = std::move(r.beats);
        slot->cancelledMap = r.cancelled;
        slot->done = true;
        slot->doneCv.notify_all();
    });
}

BeatMapJob::~BeatMapJob() {
    m_slot->cancel = true;
    {
        Dropped& d = dropped();
        std::lock_guard lock(d.mutex);
        d.slots.push_back(m_slot);
    }
    // A thread that has already finished is joined right here; one still running waits for a later
    // reap or for joinDropped.
    reap();
}

std::optional<std::vector<double>> BeatMapJob::take() {
    std::lock_guard lock(m_slot->mutex);
    // Gives nothing before completion, after a first take, or when the builder reported
    // cancellation. The beats are moved out, so the slot keeps none.
    if (!m_slot->done || m_slot->taken || m_slot->cancelledMap) return std::nullopt;
    m_slot->taken = true;
    return std::move(m_slot->beats);
}

void BeatMapJob::joinDropped(int timeoutMs) {
    // One deadline covers all slots, so timeoutMs bounds the whole wait rather than each thread's.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::shared_ptr<Slot>> all;
    {
        Dropped& d = dropped();
        std::lock_guard lock(d.mutex);
        all.swap(d.slots);
    }
    for (auto& s : all) {
        bool ended = false;
        {
            std::unique_lock lock(s->mutex);
            ended = s->doneCv.wait_until(lock, deadline, [&] { return s->done; });
        }
        if (ended) {
            s->thread.join();
        } else {
            qWarning("Beat map: a cancelled map did not end within %d ms; left to end on its own",
                     timeoutMs);
            s->thread.detach();
        }
    }
}
