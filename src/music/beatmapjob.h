#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "music/beattracking.h"

// Builds one track's beat map on a thread of its own. Dropping the job cancels the map
// and does not wait for it: the thread ends by itself soon after (the map looks at the
// cancel flag between small steps) and is joined later, so freeing a stream never
// holds up the engine or the GUI, however long the track.
class BeatMapJob {
public:
    using Builder = std::function<BeatMapResult(const QString&, const std::atomic<bool>*)>;

    BeatMapJob(const QString& path, Builder builder);
    ~BeatMapJob();
    BeatMapJob(const BeatMapJob&) = delete;
    BeatMapJob& operator=(const BeatMapJob&) = delete;

    // The map once it is ready (once: later calls give nothing).
    std::optional<std::vector<double>> take();

    // Joins the threads of dropped jobs, waiting at most `timeoutMs` for those still
    // running; a thread that does not end by then is left to end on its own (and
    // logged). The engine calls this when it ends.
    static void joinDropped(int timeoutMs);

    struct Slot;

private:
    std::shared_ptr<Slot> m_slot;
};
