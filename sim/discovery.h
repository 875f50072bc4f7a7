#pragma once
// Loopback stand-ins for the two LAN discovery means: an SSDP responder that
// answers M-SEARCH like a bridge, and an mDNS responder for _hue._tcp.local.
// Both reply unicast to the sender of the query.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct DiscoveryTarget {
    std::string bridgeId; // upper case, "001788FFFEA1B2C3"
    std::string serial;   // MAC without colons, lower case
    std::uint16_t port = 0; // the bridge's HTTP port on 127.0.0.1
};

using TargetProvider = std::function<std::vector<DiscoveryTarget>()>;

class UdpService;

class SsdpResponder {
public:
    explicit SsdpResponder(TargetProvider targets);
    ~SsdpResponder();
    bool start(std::uint16_t port = 0); // binds 127.0.0.1
    void stop();
    std::uint16_t port() const;

    void setReplyDelay(std::chrono::milliseconds delay); // before the first reply
    // 1: ST upnp:rootdevice only; 3: also uuid and basic:1 as some bridges do.
    void setRepliesPerBridge(int n);
    // Extra datagrams sent after the bridges' replies, e.g. a media server's.
    void addForeignReply(const std::string &datagram);
    void clearForeignReplies();
    std::size_t searchesSeen() const;

    static std::string reply(const DiscoveryTarget &t, int variant);
    static std::string mediaServerReply(std::uint16_t port);

private:
    std::unique_ptr<UdpService> m_udp;
    TargetProvider m_targets;
    struct State;
    std::shared_ptr<State> m_state;
};

class MdnsResponder {
public:
    explicit MdnsResponder(TargetProvider targets);
    ~MdnsResponder();
    bool start(std::uint16_t port = 0); // binds 127.0.0.1
    void stop();
    std::uint16_t port() const;
    std::size_t queriesSeen() const;

    // The answer to a query datagram, or empty when it is not a query for
    // _hue._tcp.local (PTR or ANY). Exposed for tests.
    static std::string answer(const std::string &query, const std::vector<DiscoveryTarget> &targets);

private:
    std::unique_ptr<UdpService> m_udp;
    TargetProvider m_targets;
    std::shared_ptr<std::atomic<std::size_t>> m_seen;
};

} // namespace sim
