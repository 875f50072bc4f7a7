/*
 * Runs the stream's thread: run() performs the DTLS handshake through handshake() and, once it
 * succeeds, hands the Session to stream(), which sends a frame every kFrameMs until stopped or the
 * link fails. Both loops sleep in ppoll on the socket and on an eventfd, and stop() and sendAt()
 * write to that eventfd to wake them early. sendAt() keeps the earliest requested beat in the
 * atomic m_due, which stream() reads and clears when it sends that beat's frame.
 */
#include "stream/dtlsstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"
#include "stream/streammessage.h"

namespace {
using Clock = DtlsStream::Clock;

// Drains OpenSSL's per-thread error queue into one line joined by "; ", so a later call sees only
// newer errors; an empty queue gives an empty string.
QString sslErrors() {
    QStringList out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        out << QString::fromLatin1(buf);
    }
    return out.isEmpty() ? QString() : out.join(QStringLiteral("; "));
}

// What went wrong in a call that failed with SSL_ERROR_SYSCALL or SSL_ERROR_SSL.
QString failure(int error, const QString& where) {
    // errno is saved first because the OpenSSL and Qt calls below could change it.
    const int code = errno;
    const QString ssl = sslErrors();
    // OpenSSL's own reasons take precedence over errno.
    if (!ssl.isEmpty()) return ssl;
    // On a connected UDP socket, ECONNREFUSED reports a port-unreachable reply to an earlier
    // datagram.
    if (error == SSL_ERROR_SYSCALL && code == ECONNREFUSED)
        return QStringLiteral("nothing takes the stream at %1 (connection refused)").arg(where);
    if (error == SSL_ERROR_SYSCALL && code != 0) return QString::fromLocal8Bit(std::strerror(code));
    return QStringLiteral("the connection broke");
}

// Retransmissions after 100 ms, doubling to 800 ms: a lost datagram costs little of
// the 2 s the handshake may take.
unsigned int timerCallback(SSL*, unsigned int us) {
    // `us` is the previous timeout (0 at first), so the waits run 100000, 200000, 400000, 800000
    // and then stay at 800000.
    return us == 0 ? 100000u : std::min(us * 2, 800000u);
}

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Turns an absolute deadline into the relative timespec ppoll wants, clamped at zero so a passed
// deadline polls without waiting; 1.25 s left gives {1, 250000000}.
timespec until(Clock::time_point t) {
    const auto left = std::max(Clock::duration::zero(), t - Clock::now());
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(left);
    return {time_t(s.count()), long(std::chrono::nanoseconds(left - s).count())};
}
}  // namespace

// The destructor frees the SSL object before its context and closes the socket last, each only if
// it was created, so a handshake that fails halfway is cleaned up when run() returns.
struct DtlsStream::Session {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    std::string identity;
    std::string key;
    QString where;
    ~Session() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
    }
    static unsigned int psk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity,
                            unsigned char* psk, unsigned int maxPsk) {
        // Finds the Session through the app data set in handshake(), copies the identity with its
        // NUL and the raw key, and returns the key length; returning 0 when either does not fit
        // makes the handshake fail.
        auto* s = static_cast<Session*>(SSL_get_app_data(ssl));
        if (s->identity.size() + 1 > maxIdentity || s->key.size() > maxPsk) return 0;
        std::memcpy(identity, s->identity.c_str(), s->identity.size() + 1);
        std::memcpy(psk, s->key.data(), s->key.size());
        return unsigned(s->key.size());
    }
};

DtlsStream::DtlsStream(Config config, std::shared_ptr<StreamScene> scene)
    : m_config(std::move(config)), m_scene(std::move(scene)) {
    // If eventfd fails, m_wakeFd stays negative and wake() does nothing.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ThreadRegistry::add(this);
}

// stop() then wait(), so the thread has left run() before the eventfd it polls is closed.
DtlsStream::~DtlsStream() {
    stop();
    wait();
    ThreadRegistry::remove(this);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void DtlsStream::wake() {
    if (m_wakeFd < 0) return;
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

void DtlsStream::stop() {
    m_stop = true;
    wake();
}

void DtlsStream::sendAt(Clock::time_point at) {
    // 0 means no beat, so a time at the clock's epoch is raised to 1. The loop only lowers m_due
    // or fills an empty one: with 500 held, 300 replaces it and 700 leaves it; a failed exchange
    // reloads `held` and re-checks.
    const Clock::rep want = std::max<Clock::rep>(1, at.time_since_epoch().count());
    Clock::rep held = m_due.load();
    while ((held == 0 || want < held) && !m_due.compare_exchange_weak(held, want)) {
    }
    wake();
}

bool DtlsStream::handshake(Session& s, QString& why) {
    s.where = QStringLiteral("UDP %1:%2").arg(m_config.host).arg(m_config.port);
    if (m_config.keyHex.size() != 32) {
        why = QStringLiteral("the client key is not 32 hexadecimal digits");
        return false;
    }
    // Two digits per byte, 16 bytes in all; "4f" gives 4 * 16 + 15 = 79.
    for (int i = 0; i < 32; i += 2) {
        const int hi = hexDigit(m_config.keyHex[i]), lo = hexDigit(m_config.keyHex[i + 1]);
        if (hi < 0 || lo < 0) {
            why = QStringLiteral("the client key is not 32 hexadecimal digits");
            return false;
        }
        s.key.push_back(char(hi * 16 + lo));
    }
    s.identity = m_config.identity.toStdString();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_config.port);
    // Only a literal IPv4 address is accepted; host names are not resolved.
    if (::inet_pton(AF_INET, m_config.host.toLatin1().constData(), &to.sin_addr) != 1) {
        why = QStringLiteral("streaming needs the bridge's IPv4 address, not \"%1\"")
                  .arg(m_config.host.left(64));
        return false;
    }
    s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Connecting the UDP socket fixes the peer, so socket errors such as a refused datagram come
    // back on it.
    if (s.fd < 0 || ::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    s.ctx = SSL_CTX_new(DTLS_client_method());
    if (!s.ctx) {
        why = sslErrors();
        return false;
    }
    SSL_CTX_set_min_proto_version(s.ctx, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(s.ctx, DTLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(s.ctx, "PSK-AES128-GCM-SHA256") != 1) {
        why = QStringLiteral("the cipher PSK-AES128-GCM-SHA256 is not available: ") + sslErrors();
        return false;
    }
    SSL_CTX_set_psk_client_callback(s.ctx, &Session::psk);
    s.ssl = SSL_new(s.ctx);
    // BIO_NOCLOSE leaves the socket to the Session's destructor.
    BIO* bio = s.ssl ? BIO_new_dgram(s.fd, BIO_NOCLOSE) : nullptr;
    if (!bio) {
        why = sslErrors();
        return false;
    }
    BIO_ADDR* peer = BIO_ADDR_new();
    BIO_ADDR_rawmake(peer, AF_INET, &to.sin_addr, sizeof to.sin_addr, to.sin_port);
    BIO_ctrl_set_connected(bio, peer);
    BIO_ADDR_free(peer);
    SSL_set_bio(s.ssl, bio, bio);
    // Lets Session::psk find this Session.
    SSL_set_app_data(s.ssl, &s);
    SSL_set_options(s.ssl, SSL_OP_NO_QUERY_MTU);
    DTLS_set_link_mtu(s.ssl, 1200);
    DTLS_set_timer_cb(s.ssl, timerCallback);
    SSL_set_connect_state(s.ssl);

    // Each turn tries the handshake and, on WANT_READ or WANT_WRITE, sleeps until a datagram, a
    // wake, the retransmission timer or the overall deadline, whichever comes first.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHandshakeLimitMs);
    for (;;) {
        // Clearing both first makes failure() report only this call.
        ERR_clear_error();
        errno = 0;
        const int r = SSL_do_handshake(s.ssl);
        if (r == 1) return true;
        const int e = SSL_get_error(s.ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            why = failure(e, s.where);
            return false;
        }
        auto wakeAt = deadline;
        timeval tv{};
        if (DTLSv1_get_timeout(s.ssl, &tv))
            wakeAt = std::min(wakeAt, Clock::now() + std::chrono::seconds(tv.tv_sec) +
                                          std::chrono::microseconds(tv.tv_usec));
        pollfd fds[2] = {{s.fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const timespec ts = until(wakeAt);
        ::ppoll(fds, 2, &ts, nullptr);
        if (m_stop || Shutdown::isRequested()) {
            why = QStringLiteral("stopped");
            return false;
        }
        if (Clock::now() >= deadline) {
            why = QStringLiteral(
                      "the handshake did not complete within 2 s (a wrong client key, or no stream "
                      "at %1)")
                      .arg(s.where);
            return false;
        }
        // Without incoming data, let OpenSSL retransmit if its timer has run out; with data, the
        // next SSL_do_handshake reads it.
        if (!(fds[0].revents & POLLIN) && DTLSv1_handle_timeout(s.ssl) < 0) {
            why = failure(SSL_ERROR_SSL, s.where);
            return false;
        }
    }
}

QString DtlsStream::stream(Session& s) {
    // One byte, wrapping from 255 to 0.
    std::uint8_t sequence = 0;
    auto next = Clock::now();
    for (;;) {
        Clock::rep due = m_due.load();
        auto wakeAt = next;
        if (due != 0) wakeAt = std::min(wakeAt, Clock::time_point(Clock::duration(due)));
        pollfd fds[2] = {{s.fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const timespec ts = until(wakeAt);
        ::ppoll(fds, 2, &ts, nullptr);
        // Drains the eventfd's counter so the next ppoll does not return at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            (void)!::read(m_wakeFd, &v, sizeof v);
        }
        if (m_stop || Shutdown::isRequested()) return QString();
        // POLLERR is included so a pending socket error surfaces through SSL_read and failure().
        if (fds[0].revents & (POLLIN | POLLERR)) {
            // The bridge sends nothing but alerts: a close notify ends the stream.
            unsigned char buf[512];
            ERR_clear_error();
            errno = 0;
            const int n = SSL_read(s.ssl, buf, sizeof buf);
            if (n <= 0) {
                const int e = SSL_get_error(s.ssl, n);
                if (e == SSL_ERROR_ZERO_RETURN) return QStringLiteral("the bridge ended the stream");
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                    return failure(e, s.where);
            }
        }
        // The same `now` serves the beat test, the render and the next frame time: a beat restarts
        // the cadence at now + 20 ms; otherwise `next` steps by 20 ms (1000 to 1020), unless it
        // lags by more than 20 ms (now 1045, next 1020), when it restarts at 1065 instead of
        // sending a burst.
        const auto now = Clock::now();
        due = m_due.load();
        const bool beat = due != 0 && Clock::time_point(Clock::duration(due)) <= now;
        if (!beat && now < next) continue;
        // Clears only the beat being served; sendAt() can only lower m_due, so a failed exchange
        // means a still earlier beat is waiting.
        if (beat) m_due.compare_exchange_strong(due, 0);
        const QByteArray m = StreamMessage::encode(sequence++, m_scene->render(now));
        ERR_clear_error();
        errno = 0;
        // A write that would block drops this frame uncounted; the next frame carries newer
        // colours anyway.
        const int w = SSL_write(s.ssl, m.constData(), int(m.size()));
        if (w <= 0) {
            const int e = SSL_get_error(s.ssl, w);
            if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return failure(e, s.where);
        } else {
            ++m_sent;
        }
        // Steady frames; a beat's frame sets the beat of the ones that follow.
        next = beat || now - next > std::chrono::milliseconds(kFrameMs)
                   ? now + std::chrono::milliseconds(kFrameMs)
                   : next + std::chrono::milliseconds(kFrameMs);
    }
}

// A failed handshake emits failed(why, true) unless a stop or the program's end caused it, which
// emits closed(); a lost stream emits failed(lost, false) without a close notify.
void DtlsStream::run() {
    // The Session lives on this thread's stack, so its destructor releases the connection on every
    // return.
    Session s;
    QString why;
    if (!handshake(s, why)) {
        if (m_stop || Shutdown::isRequested())
            Q_EMIT closed();
        else
            Q_EMIT failed(why, true);
        return;
    }
    Q_EMIT established();
    const QString lost = stream(s);
    if (!lost.isEmpty()) {
        Q_EMIT failed(lost, false);
        return;
    }
    SSL_shutdown(s.ssl);  // the close notify; no answer is awaited
    Q_EMIT closed();
}
