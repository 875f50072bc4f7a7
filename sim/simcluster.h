#pragma once
// Several simulated bridges in one process, plus the discovery means that
// point at them: /api/nupnp on every bridge (and over HTTPS on its own port
// when asked), an SSDP responder and an mDNS responder.
#include "bridgesim.h"
#include "discovery.h"

#include <memory>
#include <string>
#include <vector>

namespace sim {

class SimCluster {
public:
    explicit SimCluster(std::vector<BridgeOptions> bridges);
    ~SimCluster();

    // n bridges named "Lumora Sim A", "Lumora Sim B", ... with distinct MACs.
    static std::vector<BridgeOptions> numbered(int n, const BridgeOptions &base = {});

    // firstPort 0: ephemeral ports; else firstPort, firstPort+1, ...
    bool start(std::uint16_t firstPort = 0);
    void stop();

    std::size_t size() const { return m_bridges.size(); }
    BridgeSim &bridge(std::size_t i) { return *m_bridges.at(i); }
    std::string nupnpJson() const; // [{"id":...,"internalipaddress":"127.0.0.1:PORT","port":PORT},...]
    std::vector<DiscoveryTarget> targets() const;

    bool startSsdp(std::uint16_t port = 0);
    SsdpResponder *ssdp() { return m_ssdp.get(); }
    bool startMdns(std::uint16_t port = 0);
    MdnsResponder *mdns() { return m_mdns.get(); }

    // HTTPS discovery service with a fresh self-signed certificate for
    // 127.0.0.1; the certificate PEM goes to certFile (usable as a CA file).
    bool startHttpsDiscovery(std::uint16_t port, const std::string &certFile, const std::string &keyFile);
    std::uint16_t httpsPort() const;

private:
    std::vector<std::unique_ptr<BridgeSim>> m_bridges;
    std::unique_ptr<SsdpResponder> m_ssdp;
    std::unique_ptr<MdnsResponder> m_mdns;
    struct Https;
    std::unique_ptr<Https> m_https;
};

// Writes a self-signed certificate (SAN IP:127.0.0.1, DNS:localhost) and its key.
bool writeSelfSignedCert(const std::string &certFile, const std::string &keyFile, std::string *error = nullptr);

} // namespace sim
