#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// A user change that arrives in bursts restarts this one-shot timer; only its
// firing builds and sends the request, with the values the controls hold then.
class DeferredCommand : public QObject {
    Q_OBJECT
public:
    DeferredCommand(int intervalMs, std::function<void()> onFire, QObject* parent = nullptr);

    // A user change: stop and start again, so a burst fires once, one interval after the last.
    void restart();
    // Tree selection reloads: start only when not already waiting.
    void startIfStopped();
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    int interval() const { return m_timer.interval(); }
    QTimer* timer() { return &m_timer; }

private:
    QTimer m_timer;
    std::function<void()> m_onFire;
};
