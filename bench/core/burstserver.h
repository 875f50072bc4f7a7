/*
 * Runs a loopback HTTP server on a port the kernel picks, with an accept queue of 4096 and eight
 * threads that each poll the one listening socket. Each accepted connection is read until its head
 * and any Content-Length body have arrived, then gets the same fixed 200 JSON reply and is closed.
 * The port can be read as soon as the constructor returns. The destructor sets the stop flag,
 * shuts the socket down and joins every thread, and m_served counts answered connections across
 * all threads.
 */
#pragma once

// A loopback HTTP responder with a deep accept queue, so that a burst of
// hundreds of simultaneous connections measures the workers, not the server
// (cpp-httplib's compiled listen backlog is 5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class BurstServer {
public:
    BurstServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port is left at zero so the kernel picks one; getsockname then reads it back into a.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4096);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // The threads start only after m_fd and m_port are set, because serve() reads m_fd at
        // once.
        for (int i = 0; i < 8; ++i) m_threads.emplace_back([this] { serve(); });
    }
    ~BurstServer() {
        // The stop flag alone is enough to end the threads, since each one wakes from poll at
        // least every 100 ms and checks it; shutdown also wakes any thread waiting on the socket.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        for (auto& t : m_threads) t.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    int served() const { return m_served; }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 100 ms timeout lets the loop check m_stop again; a timeout or an error just goes
            // round again.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            // A failed accept, for example when another thread took the connection first, is
            // skipped.
            if (c < 0) continue;
            // Read the head and a Content-Length body, then answer and close.
            std::string in;
            char buf[4096];
            // need stays npos until the blank line after the head is seen, and is then set once to
            // head + 4 + body length. For example, a head ending at offset 100 with Content-Length
            // 11 gives need = 115.
            size_t need = std::string::npos;
            while (in.size() < need) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // If the peer closes or recv fails, reading stops and the fixed reply is still
                // sent.
                if (n <= 0) break;
                in.append(buf, static_cast<size_t>(n));
                const auto head = in.find("\r\n\r\n");
                if (head != std::string::npos && need == std::string::npos) {
                    size_t length = 0;
                    const auto cl = in.find("Content-Length: ");
                    // Only a "Content-Length: " found before the blank line counts, so a match
                    // inside the body is ignored; the match is case-sensitive.
                    if (cl != std::string::npos && cl < head)
                        length = std::stoul(in.substr(cl + 16));
                    need = head + 4 + length;
                }
            }
            // The reply is the same whatever the request path, and its body is exactly the 41
            // bytes its header declares.
            static const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                "close\r\nContent-Length: 41\r\n\r\n"
                "[{\"success\":{\"/lights/1/state/on\":true}}]";
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(c);
            // Counted after the connection is closed; the counter is atomic because all eight
            // threads add to it.
            ++m_served;
        }
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_served{0};
    std::vector<std::thread> m_threads;
};
