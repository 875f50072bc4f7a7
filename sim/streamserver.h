#pragma once
// The bridge's entertainment stream endpoint: a DTLS 1.2 server with pre-shared
// keys (TLS_PSK_WITH_AES_128_GCM_SHA256) on UDP 127.0.0.1, one session at a time.
// The user name is the PSK identity and the client key the key. Decoded messages
// go to the owner; the owner decides which identity may stream and when a session
// has to end.
#include "streamframe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim {

struct StreamHooks {
    // The 16-byte key of `identity` and the stream generation it belongs to; an empty
    // key refuses the handshake.
    std::function<std::string(const std::string &identity, std::uint64_t &generation)> psk;
    // Whether the stream of `generation` still runs.
    std::function<bool(std::uint64_t generation)> current;
    // One datagram of an established session: the decoded message (or the reason it
    // could not be read) with its arrival time, for the stream of `generation`.
    std::function<void(std::uint64_t generation, const StreamFrame *frame, const std::string &error,
                       std::chrono::steady_clock::time_point arrival)>
        message;
    std::function<void(const std::string &)> log;
};

class StreamServer {
public:
    explicit StreamServer(StreamHooks hooks);
    ~StreamServer();
    StreamServer(const StreamServer &) = delete;
    StreamServer &operator=(const StreamServer &) = delete;

    // Binds UDP 127.0.0.1:port; false (with *error) when it cannot.
    bool start(std::uint16_t port, std::string *error = nullptr);
    void stop();

    // Share of datagrams lost once a session is up, 0..1 (the handshake is spared).
    void setDropShare(double share);
    // The owner's stream changed: the session is checked again at once.
    void wake();

    struct Counters {
        std::uint64_t handshakes = 0; // sessions set up
        std::uint64_t refused = 0;    // handshakes that failed
        std::uint64_t datagrams = 0;  // datagrams of established sessions
        std::uint64_t dropped = 0;    // of those, lost by the drop share
    };
    Counters counters() const;

    static constexpr std::chrono::milliseconds kHandshakeLimit{2000};

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace sim
