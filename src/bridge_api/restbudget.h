#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

#include "bridge_api/worker.h"

class QTimer;

// The traffic budget of one bridge. Every request to the bridge passes here: light
// commands leave at most kLightPerSecond a second and group commands at most
// kGroupPerSecond (each kind evenly paced), in the order of their planned start; a newer state for a light (or a
// newer action for a group) replaces the one still waiting for it; an overloaded
// bridge (HTTP 503 or 429) is left alone for 1 s, then 2, 4 and at most 8 s, and
// the refused request is sent again after the pause.
//
// Lives on the GUI thread; submit() may be called from any thread.
class RestBudget : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kLightPerSecond = 10;
    static constexpr int kGroupPerSecond = 1;
    static constexpr int kWindowMs = 1000;
    static constexpr int kFirstBackoffMs = 1000;
    static constexpr int kMaxBackoffMs = 8000;
    // A request refused this often is given up; its handler gets the refusal.
    static constexpr int kMaxAttempts = 5;
    // Requests waiting beyond this are refused at once (a runaway effect must not
    // eat the memory); newer states of queued lights never count twice.
    static constexpr int kMaxQueued = 2000;

    // Group commands are the writes to /groups but a group's point-symbol
    // transmission; everything else counts as a light command (GETs included: each
    // is one more request the bridge must serve).
    enum class Kind { Light, Group };
    static Kind kindOf(const QString& url, const QString& method);
    // The key under which a newer request replaces a waiting one: the URL of a PUT
    // of a light's state or a group's action; empty for every other request.
    static QString replaceKey(const QString& url, const QString& method);
    // `newer`'s members laid over `older`'s (both JSON objects); `newer` when either
    // is not an object.
    static QString mergeBodies(const QString& older, const QString& newer);
    // A state that switches off takes a waiting one's place whole: the colour members
    // of the older one would be refused by a light that is off.
    static bool replacesWhole(const QString& body);
    // A request planned to leave within this much is meant for now.
    static constexpr int kForNowMs = 200;

    struct Status {
        int perSecond = 0;  // requests that left in the last second
        int queued = 0;     // waiting for their turn
        int backoffMs = 0;  // > 0: the bridge is left alone this much longer
        long backoffStatus = 0;
    };

    // `name` names the bridge in the log line; `log` runs on the GUI thread.
    explicit RestBudget(QString name, std::function<void(const QString&)> log = {},
                        QObject* parent = nullptr);
    ~RestBudget() override;

    // Queues a request planned to leave `delayMs` from now. The handler runs on the
    // GUI thread like a worker's, skipped when `owner` is gone. Returns the worker
    // when it was started at once, else nullptr.
    Worker* submit(const QString& url, const QString& method, const QString& params, int delayMs,
                   QObject* owner, Worker::Handler handler);

    // Drops what `owner` queued here and has not been sent yet (a request that others
    // asked for too stays, without `owner`'s handler). Their handlers do not run.
    // Returns how many of `owner`'s requests were dropped.
    int withdraw(const QObject* owner);

    Status status() const;
    // How far past its planned start the longest-waiting request of `owner` (nullptr:
    // any) is, waiting here or on its way to the bridge; -1 when none is late.
    qint64 longestWaitMs(const QObject* owner = nullptr) const;
    // "12 requests/s, 3 queued" and, while backing off, "; bridge busy (HTTP 429),
    // waiting 2 s".
    static QString statusText(const Status& s);
    void setName(const QString& name) { m_name = name; }

Q_SIGNALS:
    // The queue, the rate or the back-off changed (at most a few times a second
    // while requests flow).
    void statusChanged();

private:
    struct Entry {
        QString url;
        QString method;
        QString body;
        Clock::time_point due;
        quint64 seq = 0;
        Kind kind = Kind::Light;
        QString key;
        int attempts = 0;
        Clock::time_point sentAt{};
        struct Reply {
            QPointer<QObject> owner;
            bool hasOwner = false;
            Worker::Handler handler;
        };
        std::vector<Reply> replies;
    };

    void enqueue(Entry entry);
    Worker* pump();
    // The earliest moment at or after `t` at which one more request of `kind` may leave.
    Clock::time_point slotFor(Kind kind, Clock::time_point t);
    Worker* launch(Entry entry);
    void finished(const Entry& entry, Worker* w);
    void prune(Clock::time_point now);
    void changed();

    QString m_name;
    std::function<void(const QString&)> m_log;
    std::deque<Entry> m_queue;  // by (due, seq)
    // Sent and not answered yet: who waits for each, and when it was planned to leave.
    struct InFlight {
        std::vector<const QObject*> owners;
        Clock::time_point due;
    };
    QHash<const Worker*, InFlight> m_inFlight;
    std::deque<Clock::time_point> m_sent[2];  // the last second's, for the rate shown
    Clock::time_point m_last[2]{};
    quint64 m_nextSeq = 0;
    Clock::time_point m_backoffUntil{};
    Clock::time_point m_backoffBegan{};
    int m_backoffMs = 0;  // 0: no busy spell running
    long m_backoffStatus = 0;
    QTimer* m_timer = nullptr;
    QTimer* m_rateTimer = nullptr;  // the rate falls back to 0 while nothing leaves
};
