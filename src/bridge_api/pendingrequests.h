#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <chrono>

class Worker;

// The requests of one bridge that have been started and not yet answered, by
// the object each reports to, so that a page can show that it waits for the
// bridge. Kept on the GUI thread: requests started on other threads (effects)
// are not tracked. An entry ends when its worker is freed, whether its handler
// ran or not.
class PendingRequests : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit PendingRequests(QObject* parent = nullptr) : QObject(parent) {}

    // Notes `worker` (just started, reporting to `owner`); its wait counts from
    // the end of its start delay.
    void track(Worker* worker, const QObject* owner);
    // Requests outstanding for `owner` (nullptr: any owner).
    int count(const QObject* owner = nullptr) const;
    // How long the longest-waiting request of `owner` (nullptr: any owner) has
    // waited past its start delay, in ms; -1 when none has started.
    qint64 longestWaitMs(const QObject* owner = nullptr) const;

private:
    struct Entry {
        QPointer<const QObject> owner;
        Clock::time_point due;
    };
    QHash<const Worker*, Entry> m_entries;
};
