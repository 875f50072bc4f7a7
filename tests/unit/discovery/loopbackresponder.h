/*
 * Provides a scripted UDP peer for the discovery tests. LoopbackSocket wraps a datagram socket
 * bound to a kernel-chosen loopback port, and LoopbackResponder owns two of them plus a worker
 * thread. The thread waits for the first datagram on the main socket and stores it for received().
 * It then sends each script step back to that sender at the step's time, from the main or the
 * second socket, and can keep resending the last step. The destructor raises an atomic stop flag
 * and joins the thread.
 */
#pragma once

// A scripted UDP peer on 127.0.0.1 for the discovery tests: it waits for the
// search datagram, then sends the scripted replies back to its sender.

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackSocket {
public:
    LoopbackSocket() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // sin_port stays 0 so the kernel picks a free port, which getsockname then reads back for
        // port().
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    quint16 port() const { return m_port; }

    bool receive(int timeoutMs, QByteArray* data, sockaddr_in* from) {
        pollfd waiter{m_fd, POLLIN, 0};
        // Returns false on a timeout as well as on a poll error, leaving data and from untouched.
        if (::poll(&waiter, 1, timeoutMs) != 1) return false;
        // 65536 bytes exceeds the largest UDP payload, so a datagram is not cut short.
        char buffer[65536];
        socklen_t length = sizeof *from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(from), &length);
        if (n < 0) return false;
        *data = QByteArray(buffer, n);
        return true;
    }
    void sendTo(const sockaddr_in& to, const QByteArray& data) {
        ::sendto(m_fd, data.constData(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class LoopbackResponder {
public:
    struct Step {
        int atMs;  // after the search arrived
        QByteArray data;
        int fromSocket = 0;  // 0: the socket the search went to; 1: a second one
    };

    // repeatEveryMs > 0: after the script, resend its last step at that pace
    // until the responder is destroyed.
    explicit LoopbackResponder(std::vector<Step> script, int repeatEveryMs = 0)
        : m_script(std::move(script)), m_repeatEveryMs(repeatEveryMs) {
        // Started in the constructor body, after every member the thread reads has been
        // initialised.
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackResponder() {
        m_stop = true;
        m_thread.join();
    }

    quint16 port() const { return m_main.port(); }
    QByteArray received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void serve() {
        using namespace std::chrono;
        QByteArray search;
        sockaddr_in peer{};
        // Polls in 50 ms slices so that a stop request is noticed while no search has arrived.
        while (!m_stop && !m_main.receive(50, &search, &peer)) {
        }
        // A responder destroyed before any search arrives sends nothing, and received() stays
        // empty.
        if (m_stop) return;
        {
            std::lock_guard lock(m_mutex);
            m_received = search;
        }
        const auto start = steady_clock::now();
        // Times count from the search's arrival, not from the previous step, so a step whose time
        // has already passed is sent at once. Sleeping in 5 ms slices keeps the destructor's join
        // short.
        auto sleepUntil = [&](int ms) {
            while (!m_stop && steady_clock::now() < start + milliseconds(ms))
                std::this_thread::sleep_for(milliseconds(5));
        };
        int lastAt = 0;
        for (const Step& step : m_script) {
            sleepUntil(step.atMs);
            if (m_stop) return;
            (step.fromSocket == 0 ? m_main : m_second).sendTo(peer, step.data);
            lastAt = step.atMs;
        }
        if (m_repeatEveryMs <= 0 || m_script.empty()) return;
        // Repeats are spaced from the last step's time: a last step at 100 ms with a pace of 30 ms
        // gives 130, 160, 190 ms and so on. Repeats always go out from the main socket.
        for (int at = lastAt + m_repeatEveryMs; !m_stop; at += m_repeatEveryMs) {
            sleepUntil(at);
            if (!m_stop) m_main.sendTo(peer, m_script.back().data);
        }
    }

    LoopbackSocket m_main;
    LoopbackSocket m_second;
    std::vector<Step> m_script;
    int m_repeatEveryMs;
    std::atomic<bool> m_stop{false};
    // Guards m_received, which the worker thread writes and received() reads from the test thread.
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};
