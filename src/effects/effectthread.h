#pragma once

#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// A thread that runs one light effect until it is asked to stop or the
// program shuts down. Its pauses end at once on a stop request; the end of the
// thread is reported on the GUI thread, then the thread object frees itself.
class EffectThread : public QThread {
    Q_OBJECT
public:
    EffectThread();
    ~EffectThread() override;

    // Starts the thread. `onEnd` runs on the GUI thread once the thread has
    // ended, unless `owner` is gone by then; the object is deleted after it.
    void begin(QObject* owner, std::function<void()> onEnd);
    // Any thread: the effect ends at its next step, a pause at once.
    void requestStop();
    // Asked to stop, or the program shuts down.
    bool stopRequested() const;

protected:
    // Waits `ms` from now; false when a stop came first (shutdown ends it
    // within 50 ms).
    bool pause(std::chrono::milliseconds ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    QPointer<QObject> m_owner;
    std::function<void()> m_onEnd;
};
