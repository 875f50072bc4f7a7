#pragma once

// A tiny loopback HTTP server for tests that need replies a bridge would never
// give (huge bodies, error statuses) or exact arrival times of raw requests.
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
public:
    using Clock = std::chrono::steady_clock;
    struct Hit {
        std::string method;
        std::string path;
        std::string body;
        Clock::time_point arrival;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    TestHttpServer() {
        m_server.set_tcp_nodelay(true);
        // One request per connection, as a bridge answers; a short keep-alive
        // wait only so that a client slow to send its request is not dropped.
        m_server.set_keep_alive_max_count(1);
        m_server.set_keep_alive_timeout(1);
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            Handler h;
            {
                std::lock_guard lock(m_mutex);
                m_hits.push_back({req.method, req.path, req.body, Clock::now()});
                h = m_handler;
            }
            if (h)
                h(req, res);
            else
                res.set_content("[]", "application/json");
        };
        m_server.Get(".*", route);
        m_server.Put(".*", route);
        m_server.Post(".*", route);
        m_server.Delete(".*", route);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestHttpServer() {
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void setHandler(Handler h) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(h);
    }
    std::vector<Hit> hits() const {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Hit> m_hits;
    Handler m_handler;
};
