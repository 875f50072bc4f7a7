/*
 * begin registers the thread, queues its end handling on the application object, then starts it.
 * That handler joins the thread, runs onEnd only while the owner still exists, and deletes the
 * object. requestStop sets m_stop under m_mutex and wakes any pause; pause waits on the condition
 * variable in slices of at most 50 ms.
 */
#include "effects/effectthread.h"

#include <QCoreApplication>

#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"

EffectThread::EffectThread() = default;

EffectThread::~EffectThread() {
    ThreadRegistry::remove(this);
}

void EffectThread::begin(QObject* owner, std::function<void()> onEnd) {
    m_owner = owner;
    m_onEnd = std::move(onEnd);
    ThreadRegistry::add(this);
    connect(
        this, &QThread::finished, QCoreApplication::instance(),
        [this] {
            // Joins the thread so run has fully returned before the object is deleted.
            wait();
            if (m_owner && m_onEnd) m_onEnd();
            delete this;
        },
        Qt::QueuedConnection);
    start();
    // Neither running nor finished after start means no thread was created.
    if (!isRunning() && !isFinished()) {
        // No thread could be created: nothing ran, and `finished` will not come.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this] {
                if (m_owner && m_onEnd) m_onEnd();
                delete this;
            },
            Qt::QueuedConnection);
    }
}

void EffectThread::requestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool EffectThread::stopRequested() const {
    std::lock_guard lock(m_mutex);
    return m_stop || Shutdown::isRequested();
}

bool EffectThread::pause(std::chrono::milliseconds ms) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + ms;
    std::unique_lock lock(m_mutex);
    // Rechecked after every wake-up, since wait_until may also return spuriously. For example,
    // pause(120 ms) waits in slices of about 50, 50 and 20 ms.
    while (!m_stop) {
        if (Shutdown::isRequested()) return false;
        const auto now = Clock::now();
        if (now >= end) return true;
        // The shutdown flag has its own wake-up; looked at every 50 ms.
        m_wake.wait_until(lock, std::min(end, now + std::chrono::milliseconds(50)));
    }
    return false;
}
