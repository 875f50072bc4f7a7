/*
 * Drives one bridge's entertainment stream in a fixed sequence. start() sends a REST PUT that
 * switches the group's stream on. activated() reads the reply and builds the DTLS stream from the
 * bridge's address and keys. established() marks the session streaming and starts a one-second
 * timer, whose watch() and watched() pair polls the group for loss or takeover. stop(), failed()
 * and the destructor all go through endStream(), which tears down the DTLS stream and switches the
 * group's stream off again through deactivate(). m_state gates every step, so a reply that arrives
 * after a stop or a failure is ignored.
 */
#include "music/streamsession.h"

#include <QTimer>

#include "bridge_api/bridgereply.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/worker.h"
#include "discovery/bridgeaddress.h"
#include "model/appcontext.h"
#include "model/tbridge.h"

namespace {
// The REST bodies that switch the group's stream on and off; both go to the group URL with PUT.
const QString kOn = QStringLiteral(R"({"stream":{"active":true}})");
const QString kOff = QStringLiteral(R"({"stream":{"active":false}})");
}  // namespace

StreamSession::StreamSession(TBridge* bridge, QObject* parent)
    : QObject(parent), m_bridge(bridge) {
    m_watch = new QTimer(this);
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, [this] { watch(); });
}

StreamSession::~StreamSession() {
    const bool held = m_activated;
    m_activated = false;  // told below, not through the bridge's queue that ends with it
    endStream();
    // The bridge would end a silent stream after about 10 s by itself; telling it
    // now frees the group at once. Bounded: the program is closing.
    if (held && m_bridge && m_group >= 0) {
        // Not aborted at shutdown, so the PUT can still go out while the program closes; the two
        // timeouts cap it at about a second.
        HttpClient http;
        http.setAbortOnShutdown(false);
        http.setConnectTimeout(500);
        http.setTotalLimit(1000);
        http.put(groupUrl().toStdString(), kOff.toStdString());
    }
}

QString StreamSession::bridgeName() const {
    return m_bridge ? m_bridge->F_Name : QString();
}

QString StreamSession::groupUrl() const {
    return m_bridge ? m_bridge->apiUrl(QStringLiteral("/groups/%1").arg(m_group)) : QString();
}

void StreamSession::log(const QString& line) const {
    if (m_bridge) m_bridge->context().Add2Log(line);
}

void StreamSession::setState(State s, const QString& status) {
    m_state = s;
    m_status = status;
    Q_EMIT changed();
}

void StreamSession::start(int groupId,
                          const std::vector<std::pair<int, StreamScene::Rgb>>& lights) {
    // Ignored while a start is pending or a stream runs; from Off or Failed, endStream() first
    // clears any stream and activation left over.
    if (!m_bridge || m_state == State::Starting || m_state == State::Streaming) return;
    endStream();
    m_group = groupId;
    m_lights = int(lights.size());
    m_scene->setLights(lights);
    setState(State::Starting, QStringLiteral("Starting the stream..."));
    QPointer<StreamSession> self(this);
    m_bridge->DoWorker(
        groupUrl(), QStringLiteral("PUT"), kOn,
        [self](Worker* w) {
            if (self) self->activated(w);
        },
        0, this);
}

void StreamSession::activated(Worker* w) {
    // A reply that comes after stop() or a failure finds the state no longer Starting and is
    // dropped.
    if (m_state != State::Starting || !m_bridge) return;
    const auto on =
        successValue(w->FResult, QStringLiteral("/groups/%1/stream/active").arg(m_group));
    // Success needs the reply to confirm the stream path set to true; otherwise the first error's
    // description, cut to 200 characters, or a generic reason is reported.
    if (!on || !on->is_boolean() || !on->get<bool>()) {
        const QList<ReplyError> errors = replyErrors(w->FResult);
        const QString why = errors.isEmpty() ? QStringLiteral("the bridge did not switch it on")
                                             : errors.first().description.left(200);
        failed(why, false);
        return;
    }
    // Set before the DTLS handshake, so a handshake failure still switches the group's stream off
    // through endStream().
    m_activated = true;
    // The stream goes to UDP 2100, or to the port the bridge's address carries.
    const auto address = BridgeAddress::parse(m_bridge->BridgeIP);
    DtlsStream::Config config;
    config.host = address ? address->host() : m_bridge->BridgeIP;
    // The name localhost is handed on as the numeric loopback address.
    if (config.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        config.host = QStringLiteral("127.0.0.1");
    if (address && address->hasPort()) config.port = address->port();
    config.identity = m_bridge->BridgeKey;
    config.keyHex = m_bridge->ClientKey;
    m_stream = new DtlsStream(config, m_scene);
    connect(m_stream, &DtlsStream::established, this, [this] { established(); });
    connect(m_stream, &DtlsStream::failed, this,
            [this](const QString& why, bool handshake) { failed(why, handshake); });
    m_stream->start();
}

void StreamSession::established() {
    if (m_state != State::Starting) return;
    log(QStringLiteral("Streaming to group %1 of bridge %2 (%3 lights, 50 frames a second).")
            .arg(m_group)
            .arg(bridgeName())
            .arg(m_lights));
    setState(State::Streaming,
             QStringLiteral("Streaming to %1 lights, 50 frames a second.").arg(m_lights));
    m_watch->start();
}

void StreamSession::failed(const QString& why, bool duringHandshake) {
    // Read first because it chooses the wording: a handshake failure says No stream, a loss after
    // streaming says Stream lost, and anything else says Not started.
    const bool wasStreaming = m_state == State::Streaming;
    // A repeated failure, or one after stop(), is ignored, so each stream logs at most one
    // failure.
    if (m_state == State::Off || m_state == State::Failed) return;
    endStream();
    log(QStringLiteral("Stream to bridge %1 %2: %3. Its lights follow the beats by REST.")
            .arg(bridgeName(), wasStreaming ? QStringLiteral("lost") : QStringLiteral("failed"),
                 why));
    setState(State::Failed, QStringLiteral("%1: %2. Beats go by REST.")
                                .arg(duringHandshake ? QStringLiteral("No stream")
                                     : wasStreaming  ? QStringLiteral("Stream lost")
                                                     : QStringLiteral("Not started"),
                                     why));
}

void StreamSession::stop() {
    if (m_state == State::Off) return;
    // Only a stream that was starting or running is logged; stopping a failed session just clears
    // its status.
    const bool was = m_state == State::Streaming || m_state == State::Starting;
    endStream();
    if (was)
        log(QStringLiteral("Streaming to bridge %1 stopped after %2 frames; its lights keep the "
                           "last frame's colours.")
                .arg(bridgeName())
                .arg(m_framesSent));
    setState(State::Off, QString());
}

void StreamSession::endStream() {
    m_watch->stop();
    if (m_stream) {
        m_framesSent = m_stream->framesSent();
        m_stream->disconnect(this);
        m_stream->stop();
        // The wait is bounded by the handshake limit plus a second, so a stuck handshake cannot
        // hold the GUI thread longer than that.
        m_stream->wait(DtlsStream::kHandshakeLimitMs + 1000);
        delete m_stream;
        m_stream = nullptr;
    }
    deactivate();
}

void StreamSession::deactivate() {
    if (!m_activated || !m_bridge) return;
    m_activated = false;
    m_bridge->DoWorker(groupUrl(), QStringLiteral("PUT"), kOff, nullptr, 0, this);
}

void StreamSession::frameAt(StreamScene::Clock::time_point at) {
    if (m_stream && m_state == State::Streaming) m_stream->sendAt(at);
}

void StreamSession::watch() {
    // Skips a tick while the previous poll is still out, so a slow bridge never gets overlapping
    // GETs.
    if (m_watching || !m_bridge || m_state != State::Streaming) return;
    m_watching = true;
    QPointer<StreamSession> self(this);
    m_bridge->DoWorker(
        groupUrl(), QStringLiteral("GET"), QString(),
        [self](Worker* w) {
            if (self) self->watched(w);
        },
        0, this);
}

void StreamSession::watched(Worker* w) {
    m_watching = false;
    if (m_state != State::Streaming || !m_bridge) return;
    // An unreadable reply or an unreachable bridge says nothing about the stream.
    const auto group = parseJson(w->FResult);
    if (!group || !group->is_object()) return;
    const OrderedJson* active = jsonAt(*group, "stream.active");
    const OrderedJson* owner = jsonAt(*group, "stream.owner");
    if (!active || !active->is_boolean()) return;
    // An inactive stream ends the session. An active one whose owner differs from this app's
    // bridge key means another app holds it. A missing owner is taken as ours.
    if (!active->get<bool>())
        failed(QStringLiteral("the bridge ended the stream"), false);
    else if (owner && owner->is_string() &&
             QString::fromStdString(owner->get<std::string>()) != m_bridge->BridgeKey)
        failed(QStringLiteral("another app took the stream over"), false);
}
