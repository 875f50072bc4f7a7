#pragma once

#include "lampstate.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

// Polls one bridge's datastore a few times a second and keeps what it read.
// One request at a time; each has a deadline and a size cap, and any failure
// marks the bridge as not answering (its last lamps stay, to be shown grey).
class BridgeWatcher : public QObject {
    Q_OBJECT
public:
    BridgeWatcher(const QString& address, const QString& key, QObject* parent = nullptr);
    ~BridgeWatcher() override;

    void start(int intervalMs = 250);
    void stop();
    // Starts a poll unless one is under way.
    void pollNow();

    void setTimeout(int ms) { m_timeoutMs = ms; }
    void setMaxReplyBytes(qint64 bytes) { m_maxReply = bytes; }

    const BridgeView& view() const { return m_view; }
    // Polls answered (readable or not) since the start.
    int polls() const { return m_polls; }

Q_SIGNALS:
    // After a poll that changed the view.
    void changed();

private:
    void finish(QNetworkReply* reply);
    void fail(const QString& problem);

    QNetworkAccessManager m_net;
    QTimer m_timer;
    QPointer<QNetworkReply> m_reply;
    QString m_key;
    BridgeView m_view;
    int m_timeoutMs = 1500;
    qint64 m_maxReply = 4 * 1024 * 1024;
    bool m_tooLarge = false;
    bool m_timedOut = false;
    int m_polls = 0;
};
