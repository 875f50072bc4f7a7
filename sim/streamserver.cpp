/*
 * Runs a DTLS server for one session at a time on a loopback UDP socket, in a worker thread of its
 * own. start builds the OpenSSL context (DTLS 1.2, one PSK cipher), binds the socket and starts
 * run, which polls the socket and an eventfd that wake and stop write to. Each datagram is first
 * peeked: a ClientHello can replace the current session and other strangers are discarded. The
 * rest drive the handshake, or are read, decoded and passed to hooks.message with the session's
 * generation. Counters sit behind a mutex, and stop joins the worker before closing the socket and
 * freeing the context.
 */
#include "streamserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// Drains the whole OpenSSL error queue into one text, so a later call does not report these errors
// again.
std::string sslErrors()
{
    std::string out;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!out.empty())
            out += "; ";
        out += buf;
    }
    return out.empty() ? "no reason given" : out;
}

std::string peerText(const sockaddr_in &a)
{
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool samePeer(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// A DTLS record of epoch 0 carrying a ClientHello: someone starts a session.
bool isClientHello(const unsigned char *p, ssize_t n)
{
    return n > 13 && p[0] == 22 && p[1] == 0xfe && p[3] == 0 && p[4] == 0 && p[13] == 1;
}

// Retransmissions start after 100 ms (loopback answers in well under that) and
// double up to 800 ms, so a handshake survives a lost datagram inside its limit.
unsigned int timerCallback(SSL *, unsigned int us)
{
    // Example: the first call gets 0 and returns 100 ms, then 200, 400, 800, and 800 from then on.
    return us == 0 ? 100000u : std::min(us * 2, 800000u);
}

} // namespace

struct StreamServer::Impl {
    StreamHooks hooks;
    int fd = -1;
    // Atomic because wake reads it on the owner's thread while stop swaps it out.
    std::atomic<int> wakeFd{-1};
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<double> drop{0.0};
    // A fixed seed gives the same drop decisions for the same sequence of datagrams.
    std::mt19937 random{2100};
    SSL_CTX *ctx = nullptr;

    enum class State { Idle, Handshake, Up };
    State state = State::Idle;
    SSL *ssl = nullptr;
    sockaddr_in peer{};
    Clock::time_point began{};
    // 0 until pskCallback accepts an identity; run skips the hooks.current check while it is 0.
    std::uint64_t generation = 0;
    std::string identity;
    std::string refusal; // why the key callback said no

    mutable std::mutex countMutex;
    Counters counts;

    void log(const std::string &line)
    {
        if (hooks.log)
            hooks.log(line);
    }

    void count(std::uint64_t Counters::*field)
    {
        std::lock_guard<std::mutex> lock(countMutex);
        ++(counts.*field);
    }

    // OpenSSL calls this during the handshake. It finds the Impl through the app data set in
    // beginSession, asks hooks.psk for the key and copies it out, returning its length or 0 to
    // refuse. The refusal text is kept so that handshake and the time limit report it in place of
    // the OpenSSL error queue.
    static unsigned int pskCallback(SSL *s, const char *id, unsigned char *psk, unsigned int max)
    {
        auto *self = static_cast<Impl *>(SSL_get_app_data(s));
        std::uint64_t gen = 0;
        const std::string who = id ? id : "";
        const std::string key = self->hooks.psk ? self->hooks.psk(who, gen) : std::string();
        // A key longer than the buffer OpenSSL offers is refused just like an empty one.
        if (key.empty() || key.size() > max) {
            self->refusal = "no active stream is owned by \"" + who.substr(0, 64) + "\"";
            return 0;
        }
        std::memcpy(psk, key.data(), key.size());
        self->generation = gen;
        self->identity = who;
        return unsigned(key.size());
    }

    void endSession(bool notify, const std::string &why)
    {
        if (!ssl)
            return;
        // Only a session that is up gets a close notify; a half-done handshake is simply dropped.
        if (notify && state == State::Up)
            SSL_shutdown(ssl); // the close notify; the peer's answer is not awaited
        log("stream session " + peerText(peer) + " ended: " + why);
        SSL_free(ssl);
        ssl = nullptr;
        state = State::Idle;
        identity.clear();
        // Cleared so errors of the ended session do not appear in the next sslErrors.
        ERR_clear_error();
    }

    void beginSession(const sockaddr_in &from)
    {
        ssl = SSL_new(ctx);
        // BIO_NOCLOSE because every session shares the one socket, which only stop closes.
        BIO *bio = BIO_new_dgram(fd, BIO_NOCLOSE);
        if (!ssl || !bio) {
            if (bio)
                BIO_free(bio);
            if (ssl)
                SSL_free(ssl);
            ssl = nullptr;
            log("stream session from " + peerText(from) + " not started: " + sslErrors());
            return;
        }
        BIO_ADDR *addr = BIO_ADDR_new();
        // The BIO sends to this peer but reads whatever datagram is queued on the socket, which is
        // why datagram peeks and discards strangers before SSL reads.
        BIO_ADDR_rawmake(addr, AF_INET, &from.sin_addr, sizeof from.sin_addr, from.sin_port);
        BIO_dgram_set_peer(bio, addr);
        BIO_ADDR_free(addr);
        SSL_set_bio(ssl, bio, bio);
        SSL_set_app_data(ssl, this);
        // Records and handshake fragments are sized for a fixed 1200-byte MTU, not one asked of
        // the socket.
        SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
        DTLS_set_link_mtu(ssl, 1200);
        DTLS_set_timer_cb(ssl, timerCallback);
        SSL_set_accept_state(ssl);
        peer = from;
        // Reset so the previous session's generation is not checked against the owner before this
        // one's key is given.
        generation = 0;
        began = Clock::now();
        state = State::Handshake;
        refusal.clear();
    }

    void failHandshake(const std::string &why)
    {
        count(&Counters::refused);
        endSession(false, "handshake failed: " + why);
    }

    void handshake()
    {
        ERR_clear_error();
        // Each call advances the handshake with whatever datagram is waiting; WANT_READ or
        // WANT_WRITE means waiting for the next datagram or a retransmission timeout.
        const int r = SSL_do_handshake(ssl);
        if (r == 1) {
            state = State::Up;
            count(&Counters::handshakes);
            log("stream session " + peerText(peer) + " of " + identity + " is up");
            return;
        }
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            return;
        failHandshake(refusal.empty() ? sslErrors() : refusal);
    }

    void receive(Clock::time_point arrival)
    {
        count(&Counters::datagrams);
        // The drop is decided before decryption. A recv into a 1-byte buffer removes the whole
        // datagram, because UDP discards the part that does not fit.
        const double share = drop.load();
        if (share > 0 && std::uniform_real_distribution<double>(0, 1)(random) < share) {
            unsigned char sink[1];
            ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            count(&Counters::dropped);
            return;
        }
        unsigned char buf[2048];
        ERR_clear_error();
        // 2048 bytes is well above the largest valid message, 16 + 20 * 9 = 196 bytes.
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n > 0) {
            StreamFrame frame;
            std::string error;
            const bool ok = decodeStreamFrame(buf, std::size_t(n), frame, &error);
            // Messages that fail to decode are reported too, with a null frame and the reason.
            if (hooks.message)
                hooks.message(generation, ok ? &frame : nullptr, error, arrival);
            return;
        }
        const int e = SSL_get_error(ssl, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            return;
        // ZERO_RETURN is the app's own close notify; every other error ends the session without
        // sending one.
        if (e == SSL_ERROR_ZERO_RETURN)
            endSession(false, "the app closed it");
        else
            endSession(false, sslErrors());
    }

    // Looks at the next datagram without taking it: datagrams of strangers are
    // thrown away, a ClientHello starts a new session (the newest app wins).
    void datagram()
    {
        unsigned char head[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // 64 bytes is enough for the 14 bytes isClientHello inspects. MSG_PEEK leaves the datagram
        // queued for SSL to read through the BIO.
        const ssize_t n =
            ::recvfrom(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0)
            return;
        const auto arrival = Clock::now();
        const bool hello = isClientHello(head, n);
        const bool ours = ssl && samePeer(from, peer);
        // A ClientHello from the current peer during its own handshake is a retransmission and
        // goes to that handshake. A hello from the current peer once it is up, or from anyone
        // else, starts over. Example: app A is up and app B sends a hello; A gets a close notify
        // and B's handshake begins.
        if (hello && (!ours || state == State::Up)) {
            endSession(true, "a new session begins");
            beginSession(from);
            // beginSession failed: the datagram is taken off the queue so poll does not report it
            // again at once.
            if (!ssl) {
                ::recv(fd, head, 1, MSG_DONTWAIT);
                return;
            }
        } else if (!ours) {
            ::recv(fd, head, 1, MSG_DONTWAIT);
            return;
        }
        if (state == State::Handshake)
            handshake();
        else
            receive(arrival);
    }

    void run()
    {
        while (!stopping) {
            // The 20 ms poll bounds how long an ended stream can run without a wake. During a
            // handshake the retransmission deadline may shorten it, and the extra 1 ms makes sure
            // that deadline has passed.
            int timeout = 20;
            if (state == State::Handshake) {
                timeval tv{};
                if (DTLSv1_get_timeout(ssl, &tv))
                    timeout = std::min<int>(timeout, int(tv.tv_sec * 1000 + tv.tv_usec / 1000) + 1);
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd.load(), POLLIN, 0}};
            ::poll(fds, 2, timeout);
            // Drains the eventfd counter so the next poll does not return at once.
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                (void)!::read(fds[1].fd, &v, sizeof v);
            }
            if (stopping)
                break;
            // Asks the owner whether this session's stream still runs; a refusal during the
            // handshake counts as a failed handshake.
            if (ssl && state != State::Idle && generation != 0 && hooks.current && !hooks.current(generation)) {
                if (state == State::Handshake)
                    failHandshake("the stream was ended before the handshake completed");
                else
                    endSession(true, "the stream was ended");
            }
            if (ssl && state == State::Handshake) {
                if (Clock::now() - began > kHandshakeLimit) {
                    failHandshake(refusal.empty() ? "not complete within 2 s" : refusal);
                } else if (DTLSv1_handle_timeout(ssl) < 0) {
                    failHandshake(sslErrors());
                }
            }
            // Handled after the checks above, so a datagram from a session ended there is
            // discarded as a stranger unless it is a new ClientHello.
            if (fds[0].revents & POLLIN)
                datagram();
        }
        endSession(true, "the bridge stops");
    }
};

StreamServer::StreamServer(StreamHooks hooks) : d(std::make_unique<Impl>())
{
    d->hooks = std::move(hooks);
}

StreamServer::~StreamServer()
{
    stop();
}

bool StreamServer::start(std::uint16_t port, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        // stop releases whatever was set up so far; the thread has not started yet, so the join is
        // skipped.
        stop();
        return false;
    };
    d->ctx = SSL_CTX_new(DTLS_server_method());
    if (!d->ctx)
        return fail("no DTLS context: " + sslErrors());
    // Minimum and maximum are both 1.2, so no other DTLS version is negotiated.
    SSL_CTX_set_min_proto_version(d->ctx, DTLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(d->ctx, DTLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(d->ctx, "PSK-AES128-GCM-SHA256") != 1)
        return fail("cipher PSK-AES128-GCM-SHA256 not available: " + sslErrors());
    SSL_CTX_set_psk_server_callback(d->ctx, &Impl::pskCallback);

    d->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->fd < 0 || d->wakeFd < 0)
        return fail(std::string("no socket: ") + std::strerror(errno));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return fail("UDP port " + std::to_string(port) + ": " + std::strerror(errno));
    // Reset so that start after stop runs the loop again.
    d->stopping = false;
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void StreamServer::stop()
{
    // Order: set the flag, wake the poll, join, and only then close descriptors the worker was
    // polling.
    d->stopping = true;
    wake();
    if (d->thread.joinable())
        d->thread.join();
    if (d->fd >= 0)
        ::close(d->fd);
    // exchange leaves -1 behind, so later wake calls write nothing.
    if (const int w = d->wakeFd.exchange(-1); w >= 0)
        ::close(w);
    d->fd = -1;
    if (d->ctx)
        SSL_CTX_free(d->ctx);
    d->ctx = nullptr;
}

void StreamServer::setDropShare(double share)
{
    d->drop = std::clamp(share, 0.0, 1.0);
}

void StreamServer::wake()
{
    if (const int w = d->wakeFd.load(); w >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(w, &one, sizeof one);
    }
}

StreamServer::Counters StreamServer::counters() const
{
    std::lock_guard<std::mutex> lock(d->countMutex);
    // Returns a copy taken under the lock, so the worker may go on counting.
    return d->counts;
}

} // namespace sim
