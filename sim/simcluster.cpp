/*
 * Runs a set of simulated bridges in one process together with the discovery services that point
 * at them. The constructor builds one BridgeSim per options entry and gives each a callback to
 * nupnpJson, so every bridge's discovery route lists the whole cluster. The SSDP and mDNS
 * responders get targets() the same way. Both lists leave out bridges whose port is still 0, so
 * they fill only after start. stop tears down HTTPS discovery first, then the two responders, then
 * the bridges, and the destructor calls it.
 */
#include "simcluster.h"

#include <cstdio>
#include <random>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace sim {

// Makes a P-256 key and a certificate whose subject is also its issuer, valid for a year. Because
// it is marked CA:TRUE, the certificate file also serves as a CA file. On failure the reason goes
// to *error when one is given.
bool writeSelfSignedCert(const std::string &certFile, const std::string &keyFile, std::string *error)
{
    auto fail = [&](const char *what) {
        if (error)
            *error = what;
        return false;
    };
    EVP_PKEY *key = EVP_EC_gen("P-256");
    if (!key)
        return fail("key generation failed");
    X509 *x = X509_new();
    bool ok = x != nullptr;
    if (ok) {
        X509_set_version(x, 2);
        // The serial number is a random positive 31-bit value.
        ASN1_INTEGER_set(X509_get_serialNumber(x), long(std::random_device{}() & 0x7fffffff));
        // Validity starts an hour in the past, so a client whose clock runs slightly behind still
        // accepts the certificate.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
        X509_set_pubkey(x, key);
        X509_NAME *name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1,
                                   -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("Lumora bridge simulator"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        const std::pair<int, const char *> exts[] = {{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                                     {NID_basic_constraints, "critical,CA:TRUE"},
                                                     {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                                     {NID_ext_key_usage, "serverAuth"}};
        for (const auto &[nid, value] : exts) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // Once one extension fails, ok stays false: the remaining ones are still built and
            // freed but never added.
            ok = ok && ext && X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
    }
    if (ok) {
        BIO *c = BIO_new_file(certFile.c_str(), "w");
        BIO *k = BIO_new_file(keyFile.c_str(), "w");
        // Both files are opened before anything is written, and failing to open or write either
        // one fails the whole call.
        ok = c && k && PEM_write_bio_X509(c, x) && PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        BIO_free(c);
        BIO_free(k);
        if (!ok && error)
            *error = "cannot write " + certFile + " or " + keyFile;
    } else if (error) {
        *error = "certificate creation failed";
    }
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

// The destructor stops the server before joining, because the thread sits in listen_after_bind
// until stop is called.
struct SimCluster::Https {
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    ~Https()
    {
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }
};

SimCluster::SimCluster(std::vector<BridgeOptions> bridges)
{
    for (auto &o : bridges)
        m_bridges.push_back(std::make_unique<BridgeSim>(std::move(o)));
    for (auto &b : m_bridges)
        b->setDiscoveryProvider([this] { return nupnpJson(); });
}

SimCluster::~SimCluster() { stop(); }

std::vector<BridgeOptions> SimCluster::numbered(int n, const BridgeOptions &base)
{
    std::vector<BridgeOptions> out;
    for (int i = 0; i < n; ++i) {
        BridgeOptions o = base;
        // Letters repeat after 26 bridges with a number added: i=0 gives "Lumora Sim A", and i=27
        // gives 'B' plus "1", which is "Lumora Sim B1".
        o.name = "Lumora Sim " + std::string(1, char('A' + i % 26)) + (i >= 26 ? std::to_string(i / 26) : "");
        char mac[32];
        // The last byte is 0xc3+i wrapped to one byte. i=60 gives ff and i=61 gives 00, so the
        // MACs are distinct for up to 256 bridges. The fifth byte changes only from i=256 on.
        std::snprintf(mac, sizeof mac, "00:17:88:a1:%02x:%02x", 0xb2 + (i >> 8) % 0x40, (0xc3 + i) & 0xff);
        o.mac = mac;
        out.push_back(std::move(o));
    }
    return out;
}

bool SimCluster::start(std::uint16_t firstPort)
{
    for (std::size_t i = 0; i < m_bridges.size(); ++i) {
        std::uint16_t p = firstPort ? std::uint16_t(firstPort + i) : 0;
        // Stops at the first bridge that cannot listen. Bridges started before it keep running
        // until stop.
        if (!m_bridges[i]->start(p))
            return false;
    }
    return true;
}

void SimCluster::stop()
{
    m_https.reset();
    if (m_ssdp)
        m_ssdp->stop();
    if (m_mdns)
        m_mdns->stop();
    for (auto &b : m_bridges)
        b->stop();
}

std::string SimCluster::nupnpJson() const
{
    Json a = Json::array();
    for (const auto &b : m_bridges)
        if (b->port())
            a.push_back(b->discoveryEntry());
    return compact(a);
}

std::vector<DiscoveryTarget> SimCluster::targets() const
{
    std::vector<DiscoveryTarget> out;
    for (const auto &b : m_bridges)
        if (b->port())
            out.push_back({b->bridgeId(), b->serial(), b->port()});
    return out;
}

bool SimCluster::startSsdp(std::uint16_t port)
{
    m_ssdp = std::make_unique<SsdpResponder>([this] { return targets(); });
    return m_ssdp->start(port);
}

bool SimCluster::startMdns(std::uint16_t port)
{
    m_mdns = std::make_unique<MdnsResponder>([this] { return targets(); });
    return m_mdns->start(port);
}

bool SimCluster::startHttpsDiscovery(std::uint16_t port, const std::string &certFile, const std::string &keyFile)
{
    if (!writeSelfSignedCert(certFile, keyFile))
        return false;
    auto h = std::make_unique<Https>();
    h->server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    if (!h->server->is_valid())
        return false;
    auto &s = *h->server;
    s.set_keep_alive_timeout(0);
    s.set_tcp_nodelay(true);
    auto serve = [this](const httplib::Request &, httplib::Response &res) {
        res.set_content(nupnpJson(), "application/json");
    };
    s.Get("/", serve);
    s.Get("/api/nupnp", serve);
    // bind_to_port only reports success, so the requested port is used as the result.
    // bind_to_any_port returns the chosen port, or -1.
    int bound = port ? (s.bind_to_port("127.0.0.1", port) ? port : -1) : s.bind_to_any_port("127.0.0.1");
    if (bound <= 0)
        return false;
    h->port = std::uint16_t(bound);
    h->thread = std::thread([srv = h->server.get()] { srv->listen_after_bind(); });
    // Waits up to 5 s, checking every millisecond, for the listening thread to report that it
    // runs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Kept even when the server never came up, so that the Https destructor still stops and joins
    // the thread.
    m_https = std::move(h);
    return m_https->server->is_running();
}

std::uint16_t SimCluster::httpsPort() const { return m_https ? m_https->port : 0; }

} // namespace sim
