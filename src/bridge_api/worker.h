#pragma once

#include <QPointer>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>

#include "bridge_api/requestspacer.h"

// One HTTP request on a thread of its own: optional start delay, one request,
// and, when the bridge says a light is off, one extra request switching it on.
// The completion handler runs on the GUI thread; then the worker deletes itself.
class Worker : public QThread {
    Q_OBJECT
public:
    using Handler = std::function<void(Worker* sender)>;

    // The exact reply kept after any failure; shaped like a bridge error.
    static const QString kSyntheticErrorReply;
    // A bridge that accepts connections and then stalls must not collect one
    // thread per request: connecting and the whole request are bounded.
    static constexpr int kConnectTimeoutMs = 7500;
    static constexpr int kTotalLimitMs = 60000;
    // Changes both limits for workers started from now on (tests use short ones).
    static void setRequestLimits(int connectTimeoutMs, int totalLimitMs);

    Worker(QString url, QString method, QString params, int delayMs = 0);
    ~Worker() override;

    // The handler is skipped when `owner` is gone by the time the reply arrives.
    // With no owner the handler always runs (use only for handlers that touch
    // nothing that can be deleted). May be called from any thread while the
    // owner is alive; the owner is tracked on its own (the GUI) thread.
    void setCompletion(QObject* owner, Handler handler);
    // Runs on the GUI thread before the handler, whether or not the owner is still
    // there (the bridge's traffic budget reads the HTTP status here).
    void setObserver(Handler observer) { m_observer = std::move(observer); }

    // Creates, configures and starts a worker from any thread; the caller must
    // not touch it after. The handler runs on the GUI thread, also with the
    // synthetic error reply when the thread cannot start.
    static Worker* launch(const QString& url, const QString& method, const QString& params,
                          int delayMs, QObject* owner, Handler handler);

    // Starts the thread; listed for the bounded wait at the end of the program.
    // When no thread can be started, the handler still runs, with
    // kSyntheticErrorReply, and the worker is freed.
    void begin();

    QString FUrl;
    QString FMethod;
    QString FParams;
    QString FResult = QStringLiteral("{}");
    int FDelay = 0;
    long FStatus = 0;     // HTTP status of the reply; 0 when none arrived
    int FRoundTripMs = -1;  // from sending the request to its whole reply; -1: none

protected:
    void run() override;

private:
    void complete();

    // Set last by run(): a fence the GUI thread reads before it touches the
    // results (Qt's own hand-over on wait() is invisible to race checkers).
    std::atomic<bool> m_ran{false};
    // When the start delay ends, fixed when the worker is started, so that the
    // time the thread takes to start does not add to it.
    std::chrono::steady_clock::time_point m_due;
    QPointer<QObject> m_owner;
    bool m_hasOwner = false;
    Handler m_handler;
    Handler m_observer;
};

// A DoWorker of an owner: plans the start delay on the bridge's spacer as the
// owner's rule says, then launches the worker, through the bridge's traffic budget
// when the spacer has one (the worker is then nullptr while the request waits).
Worker* startSpacedWorker(RequestSpacer& spacer, RequestSpacer::Owner ownerKind, const QString& url,
                          const QString& method, const QString& params, int idelay, QObject* owner,
                          Worker::Handler handler);
