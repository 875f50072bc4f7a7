/*
 * Wraps a single-shot precise timer owned by the object. The two start methods differ only in
 * whether a timer that is already waiting gets pushed back.
 */
#include "bridge_api/deferredcommand.h"

DeferredCommand::DeferredCommand(int intervalMs, std::function<void()> onFire, QObject* parent)
    : QObject(parent), m_timer(this), m_onFire(std::move(onFire)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // With no callback set, firing does nothing.
        if (m_onFire) m_onFire();
    });
}

void DeferredCommand::restart() {
    m_timer.stop();
    m_timer.start();
}

void DeferredCommand::startIfStopped() {
    if (!m_timer.isActive()) m_timer.start();
}
