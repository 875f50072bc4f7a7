// Starting helper programs from a test without QProcess. QProcess runs Qt code in a
// child that shares the parent's memory until exec, which corrupts ThreadSanitizer's
// record of the parent's thread (every later lock of the main thread goes unseen), so
// a test checked for races starts its helpers with posix_spawn instead.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace spawn {

// A started program; stopped and reaped when it goes.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { stop(); }

    // Starts `argv` (argv[0] a full path) with stdin from `input` and stdout to a pipe
    // (or to /dev/null when `capture` is false).
    bool start(const std::vector<std::string>& argv, const char* input = "/dev/null", bool capture = false) {
        if (argv.empty() || m_pid > 0) return false;
        int out[2] = {-1, -1};
        if (capture && pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
        if (capture)
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // a daemon left behind by a crashed test must not hold the test runner's pipe
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (capture) {
            close(out[1]);
            m_out = out[0];
        }
        if (rc != 0) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    // Reads what it writes and waits for its end, for at most `ms`; its exit code,
    // or -1 when it did not end in time (it is then killed).
    int finish(int ms, std::string* output = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (m_out >= 0) {
                pollfd p{m_out, POLLIN, 0};
                if (poll(&p, 1, 10) > 0) {
                    char buf[4096];
                    const ssize_t n = read(m_out, buf, sizeof buf);
                    if (n > 0 && output) output->append(buf, std::size_t(n));
                    if (n <= 0) closeOutput();
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            int status = 0;
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                // what it wrote just before its end is still in the pipe
                for (pollfd p{m_out, POLLIN, 0}; m_out >= 0 && poll(&p, 1, 0) > 0;) {
                    char buf[4096];
                    const ssize_t n = read(m_out, buf, sizeof buf);
                    if (n <= 0) break;
                    if (output) output->append(buf, std::size_t(n));
                }
                closeOutput();
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                stop();
                return -1;
            }
        }
    }

    void stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        closeOutput();
    }

    bool running() const { return m_pid > 0; }

private:
    void closeOutput() {
        if (m_out >= 0) close(m_out);
        m_out = -1;
    }
    pid_t m_pid = -1;
    int m_out = -1;
};

// Runs a program to its end (at most `ms`): its exit code, or -1.
inline int run(const std::vector<std::string>& argv, int ms, std::string* output = nullptr) {
    Process p;
    if (!p.start(argv, "/dev/null", output != nullptr)) return -1;
    return p.finish(ms, output);
}

}  // namespace spawn
