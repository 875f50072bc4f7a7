/*
 * Implements SleepX as a loop of short condition-variable waits against a fixed end time.
 */
#include "bridge_api/sleepx.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "bridge_api/shutdown.h"

void SleepX(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    auto* app = QCoreApplication::instance();
    const bool guiThread = app && QThread::currentThread() == app->thread();
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        if (Shutdown::isRequested()) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // Clamped to 1..50 ms: with 120 ms left it waits 50, 50, then 20, and a remainder that
        // truncates to 0 ms still waits 1 ms.
        const auto step =
            std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50));
        if (Shutdown::waitFor(step)) return;
        if (guiThread) QCoreApplication::processEvents();
    }
}
