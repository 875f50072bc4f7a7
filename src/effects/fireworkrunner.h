#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "effects/fireworkplan.h"

class TBridge;
class Worker;

// Runs a drawn fireworks show on a bridge, one step after the other, on the
// GUI thread: waits are timers, so the window stays responsive without nested
// event loops. Requests go through the bridge's spacing rule. Whatever ends the
// show (its last step, Stop, a lost connection, the program closing), the
// chosen group is turned back on; a turn-on the bridge does not confirm is
// tried again for a while, and the user is told when it could not be done.
class FireworkRunner : public QObject {
    Q_OBJECT
public:
    FireworkRunner(TBridge* bridge, FireworkPlan plan, int turnOnGroup, QObject* parent = nullptr);
    // A show or turn-on still under way sends the turn-on at once (bounded).
    ~FireworkRunner() override;

    void start();
    // Ends the show after the step under way: a lit flare is put out, then the
    // group is turned on.
    void stop();
    bool showRunning() const { return m_state == State::Running || m_state == State::Draining; }

    // Waits and delay arguments are multiplied by this (tests run shows faster).
    static void setTimeScale(double scale);
    static double timeScale();

    // The turn-on waits this long at most for the show's earlier requests to be
    // answered, so that it reaches the bridge last.
    static constexpr int kDrainLimitMs = 3000;
    static constexpr int kTurnOnRetryMs = 1000;
    static constexpr int kTurnOnGiveUpMs = 60000;
    // The turn-on sent while the program closes.
    static constexpr int kClosingConnectMs = 1000;
    static constexpr int kClosingTotalMs = 2000;

Q_SIGNALS:
    // The show's steps are over and the turn-on has been sent once.
    void showEnded();
    // Nothing more to do: the group is on, or the user has been told it is not.
    void finished();

private:
    enum class State { Idle, Running, Draining, TurningOn, Done };

    void next();
    void send(const FireworkStep& step);
    void noteReply(Worker* w);
    void drain();
    void sendTurnOn();
    void turnOnReturn(Worker* w);
    void finish();
    int scaled(int ms) const;
    void log(const QString& text) const;

    QPointer<TBridge> m_bridge;
    FireworkPlan m_plan;
    int m_turnOnGroup;
    QString m_turnOnUrl;
    QString m_turnOnBody;
    State m_state = State::Idle;
    int m_index = 0;
    bool m_stopRequested = false;
    int m_litFlare = -1;  // the flare-off step owed by a flare that is on, or -1
    QTimer m_timer;
    QElapsedTimer m_drainClock;
    QElapsedTimer m_turnOnClock;
    int m_outstanding = 0;
    int m_sent = 0;
    int m_refused = 0;
    QString m_firstRefusal;
    bool m_toldRetrying = false;
};
