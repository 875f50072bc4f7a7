/*
 * Keeps one bridge's view current by fetching its whole datastore over HTTP on a timer. pollNow
 * starts a GET only when no reply is outstanding. The reply's own handlers set the size and
 * deadline flags, and finish checks them before the HTTP status and the body, then passes the body
 * to readDatastore. A good read replaces m_view and emits changed only when it differs. Every
 * failure goes through fail, which leaves the last lamps in place.
 */
#include "bridgewatcher.h"

#include "datastorereader.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

BridgeWatcher::BridgeWatcher(const QString& address, const QString& key, QObject* parent)
    : QObject(parent), m_key(key) {
    m_view.address = address;
    m_view.problem = QStringLiteral("waiting for the first reply");
    // Bridges are on the local network; a proxy from the environment must not step in.
    m_net.setProxy(QNetworkProxy::NoProxy);
    connect(&m_timer, &QTimer::timeout, this, &BridgeWatcher::pollNow);
}

BridgeWatcher::~BridgeWatcher() {
    // A poll under way must not report to a watcher being torn down.
    if (m_reply) {
        // Disconnecting before the abort keeps finish, which the abort would set off, from running
        // on an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void BridgeWatcher::start(int intervalMs) {
    m_timer.start(intervalMs);
    pollNow();
}

void BridgeWatcher::stop() {
    m_timer.stop();
    // With the timer already stopped, finish takes the resulting cancellation as a stop and
    // returns without marking the bridge as failing.
    if (m_reply) m_reply->abort();
}

void BridgeWatcher::pollNow() {
    if (m_reply) return;
    const QUrl url(QStringLiteral("http://%1/api/%2").arg(m_view.address, m_key));
    if (!url.isValid() || url.host().isEmpty()) {
        fail(QStringLiteral("not an address: %1").arg(m_view.address));
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // Compressing the datastore several times a second costs the bridge far
    // more than sending it plainly over the local network.
    request.setRawHeader("Accept-Encoding", "identity");
    m_tooLarge = false;
    m_timedOut = false;
    QNetworkReply* reply = m_net.get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 received, qint64 total) {
                // total is the announced length, so an oversized reply with a known size is
                // stopped before its body arrives. received catches replies sent without a length,
                // where total is not known.
                if (received > m_maxReply || total > m_maxReply) {
                    m_tooLarge = true;
                    reply->abort();
                }
            });
    // One deadline for the whole poll, however slowly the bytes come.
    QTimer::singleShot(m_timeoutMs, reply, [this, reply] {
        m_timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void BridgeWatcher::finish(QNetworkReply* reply) {
    reply->deleteLater();
    m_reply.clear();
    ++m_polls;
    // Both flags come first because each of them aborted the reply, which would otherwise look
    // like a plain stop or cancellation.
    if (m_tooLarge) return fail(QStringLiteral("reply larger than %1 bytes").arg(m_maxReply));
    if (m_timedOut) return fail(QStringLiteral("no reply within %1 ms").arg(m_timeoutMs));
    if (reply->error() == QNetworkReply::OperationCanceledError && !m_timer.isActive())
        return;  // stopped
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 with an error means no HTTP answer at all, so Qt's error text is used. An error
    // with a status, such as 404, falls through to the status message.
    if (reply->error() != QNetworkReply::NoError && status == 0) return fail(reply->errorString());
    if (status != 200) return fail(QStringLiteral("HTTP status %1").arg(status));
    // Reading one byte past the cap reveals a body that grew too large without the progress check
    // seeing it.
    const QByteArray body = reply->read(m_maxReply + 1);
    if (body.size() > m_maxReply)
        return fail(QStringLiteral("reply larger than %1 bytes").arg(m_maxReply));

    BridgeView next = m_view;
    const QString problem = readDatastore(body, next);
    if (!problem.isEmpty()) return fail(problem);
    next.answering = true;
    next.problem.clear();
    if (next == m_view) return;
    m_view = next;
    Q_EMIT changed();
}

void BridgeWatcher::fail(const QString& problem) {
    if (!m_view.answering && m_view.problem == problem) return;
    m_view.answering = false;
    m_view.problem = problem;
    Q_EMIT changed();
}
