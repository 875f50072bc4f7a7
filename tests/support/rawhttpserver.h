#pragma once

// A loopback HTTP peer driven byte by byte, for behaviour no well-behaved
// server shows: keeping a connection open and then stalling, trickling a
// reply, or accepting nothing at all. One connection at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

class RawHttpServer {
public:
    // Called for each request head read on a connection; `index` counts the
    // requests of that connection from 0. Write with send(); return false to
    // close the connection.
    using Script = std::function<bool(RawHttpServer& server, int fd, int index)>;

    explicit RawHttpServer(Script script, int backlog = 8) : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, backlog);
        if (m_script) m_thread = std::thread([this] { serve(); });
    }
    ~RawHttpServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    bool stopping() const { return m_stop; }
    int requests() const { return m_requests; }
    int connections() const { return m_connections; }

    static void send(int fd, const std::string& text) {
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // Sleeps in small steps; false when the server is stopping.
    bool pause(std::chrono::milliseconds d) const {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            if (m_stop) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !m_stop;
    }

private:
    bool readable(int fd) const {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    void serve() {
        while (!m_stop) {
            if (!readable(m_listen)) return;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++m_connections;
            std::string pending;
            for (int index = 0; !m_stop;) {
                const auto end = pending.find("\r\n\r\n");
                if (end != std::string::npos) {
                    pending.erase(0, end + 4);
                    ++m_requests;
                    if (!m_script(*this, fd, index++)) break;
                    continue;
                }
                if (!readable(fd)) break;
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                pending.append(buffer, static_cast<size_t>(n));
            }
            ::close(fd);
        }
    }

    Script m_script;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
