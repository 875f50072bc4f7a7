#include "discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace sim {

// One UDP socket on 127.0.0.1 with a receive thread and delayed sends.
class UdpService {
public:
    using Handler = std::function<void(const std::string &data, const sockaddr_in &from)>;

    // Stopping here joins the receive thread before the socket, handler and queue it uses are
    // destroyed.
    ~UdpService() { stop(); }

    // Returns false if the socket cannot be created or bound. The handler runs on the receive
    // thread, so it must not call stop(), which would join the calling thread.
    bool start(std::uint16_t port, Handler handler)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // Binding only the loopback address keeps the service reachable from this host alone.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return false;
        }
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_handler = std::move(handler);
        // Cleared before the thread starts so that a service stopped earlier can run again.
        m_stop = false;
        // The thread reads m_fd and m_handler, so both are assigned above, before it is created.
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        // Setting the flag first lets the loop exit within one 5 ms poll timeout. The join comes
        // before close, so the thread never polls or sends on a closed descriptor.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        // Reset so that a second stop(), such as the destructor's after an explicit stop, does not
        // close the descriptor again.
        m_fd = -1;
    }

    std::uint16_t port() const { return m_port; }

    // Only queues the datagram. It goes out from the receive thread on the first loop pass at or
    // after now + delay, so timing is only as fine as the 5 ms poll plus handling time. This can
    // be called from the handler, because the handler runs while m_mutex is not held.
    void sendLater(const std::string &data, const sockaddr_in &to, std::chrono::milliseconds delay)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.push_back({std::chrono::steady_clock::now() + delay, data, to});
    }

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::string data;
        sockaddr_in to;
    };

    // stable_partition keeps the entries not yet due at the front, in their order. The due tail is
    // moved out and erased under the lock, then sent after the lock is released, so sendto never
    // blocks sendLater. Due entries go out in the order they were queued.
    void flushDue()
    {
        std::vector<Pending> due;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto now = std::chrono::steady_clock::now();
            auto it = std::stable_partition(m_pending.begin(), m_pending.end(),
                                            [&](const Pending &p) { return p.due > now; });
            due.assign(std::make_move_iterator(it), std::make_move_iterator(m_pending.end()));
            m_pending.erase(it, m_pending.end());
        }
        for (const auto &p : due)
            ::sendto(m_fd, p.data.data(), p.data.size(), 0, reinterpret_cast<const sockaddr *>(&p.to), sizeof p.to);
    }

    void run()
    {
        // Fixed 9000-byte buffer; recvfrom truncates a longer datagram to its first 9000 bytes.
        std::string buf(9000, '\0');
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            // The 5 ms timeout bounds both how long stop() waits and how late a queued send can go
            // out while no datagrams arrive.
            int r = ::poll(&pfd, 1, 5);
            if (r > 0 && (pfd.revents & POLLIN)) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &len);
                // Empty datagrams and receive errors are skipped. Only the received bytes are
                // passed on, not the whole buffer.
                if (n > 0)
                    m_handler(buf.substr(0, std::size_t(n)), from);
            }
            // Runs after every wake-up, whether or not a datagram arrived, so delayed replies
            // still go out while the socket is idle.
            flushDue();
        }
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    // Atomic because stop() writes it from another thread while run() reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    Handler m_handler;
    // Guards only m_pending; the handler and the sends run outside it.
    std::mutex m_mutex;
    std::vector<Pending> m_pending;
};

// ---------------------------------------------------------------- SSDP

struct SsdpResponder::State {
    // Guards every field below. It is taken both by the handler on the receive thread and by the
    // setters on other threads.
    std::mutex mutex;
    std::chrono::milliseconds delay{0};
    // Kept within 1..3 by setRepliesPerBridge.
    int perBridge = 1;
    std::vector<std::string> foreign;
    // Counts every M-SEARCH, including those that arrive while the provider returns no targets.
    std::size_t searches = 0;
};

// State sits in a shared_ptr so the handler lambda holds its own reference to it.
SsdpResponder::SsdpResponder(TargetProvider targets)
    : m_udp(std::make_unique<UdpService>()), m_targets(std::move(targets)), m_state(std::make_shared<State>())
{
}

SsdpResponder::~SsdpResponder() { stop(); }

std::string SsdpResponder::reply(const DiscoveryTarget &t, int variant)
{
    const std::string uuid = "uuid:2f402f80-da50-11e1-9b23-" + t.serial;
    std::string st, usn;
    if (variant == 1) {
        st = uuid;
        usn = uuid;
    } else if (variant == 2) {
        st = "urn:schemas-upnp-org:device:basic:1";
        usn = uuid;
    } else {
        st = "upnp:rootdevice";
        usn = uuid + "::upnp:rootdevice";
    }
    return "HTTP/1.1 200 OK\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "EXT:\r\n"
           "CACHE-CONTROL: max-age=100\r\n"
           "LOCATION: http://127.0.0.1:" + std::to_string(t.port) + "/description.xml\r\n"
           "SERVER: Linux/3.14.0 UPnP/1.0 IpBridge/1.17.0\r\n"
           "hue-bridgeid: " + t.bridgeId + "\r\n"
           "ST: " + st + "\r\n"
           "USN: " + usn + "\r\n\r\n";
}

// A fixed reply for an unrelated device type in which only the LOCATION port varies. It is meant
// to be passed to addForeignReply.
std::string SsdpResponder::mediaServerReply(std::uint16_t port)
{
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=1800\r\n"
           "EXT:\r\n"
           "LOCATION: http://127.0.0.1:" + std::to_string(port) + "/rootDesc.xml\r\n"
           "SERVER: Linux/5.10 UPnP/1.0 MiniDLNA/1.3.0\r\n"
           "ST: urn:schemas-upnp-org:device:MediaServer:1\r\n"
           "USN: uuid:4d696e69-444c-164e-9d41-b827eb3c0a1e::urn:schemas-upnp-org:device:MediaServer:1\r\n\r\n";
}

bool SsdpResponder::start(std::uint16_t port)
{
    // The handler captures copies, so it never touches this object's members. udp stays valid
    // because stop() joins the thread before m_udp is released.
    auto state = m_state;
    auto targets = m_targets;
    UdpService *udp = m_udp.get();
    return m_udp->start(port, [state, targets, udp](const std::string &data, const sockaddr_in &from) {
        // a bridge answers any M-SEARCH, whatever its ST
        if (data.rfind("M-SEARCH", 0) != 0)
            return;
        // Held for the whole loop, so settings cannot change midway and a setter waits until every
        // reply to this search is queued.
        std::lock_guard<std::mutex> lock(state->mutex);
        ++state->searches;
        auto delay = state->delay;
        // The provider is called on the receive thread, once for each search.
        for (const auto &t : targets()) {
            for (int v = 0; v < state->perBridge; ++v) {
                udp->sendLater(reply(t, v), from, delay);
                // Each reply is due 1 ms after the previous one. With a delay of 10 ms, two
                // targets and perBridge 3, replies are due at 10 to 15 ms and foreign datagrams at
                // 16 ms.
                delay += std::chrono::milliseconds(1);
            }
        }
        // Foreign datagrams all share the delay after the last bridge reply and go out in the
        // order they were added. With no targets they use the base delay.
        for (const auto &f : state->foreign)
            udp->sendLater(f, from, delay);
    });
}

void SsdpResponder::stop() { m_udp->stop(); }
std::uint16_t SsdpResponder::port() const { return m_udp->port(); }

void SsdpResponder::setReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->delay = delay;
}

void SsdpResponder::setRepliesPerBridge(int n)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Out-of-range values are clamped, e.g. 0 becomes 1 and 5 becomes 3, so the reply loop only
    // produces variants 0 to 2.
    m_state->perBridge = std::clamp(n, 1, 3);
}

void SsdpResponder::addForeignReply(const std::string &datagram)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->foreign.push_back(datagram);
}

void SsdpResponder::clearForeignReplies()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->foreign.clear();
}

std::size_t SsdpResponder::searchesSeen() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->searches;
}

// ---------------------------------------------------------------- mDNS

namespace {

// Standard DNS record type codes; 255 is the ANY query type.
constexpr std::uint16_t kPtr = 12, kTxt = 16, kSrv = 33, kA = 1, kAny = 255;

// Network byte order, high byte first.
void put16(std::string &o, std::uint16_t v)
{
    o += char(v >> 8);
    o += char(v & 0xff);
}

void put32(std::string &o, std::uint32_t v)
{
    put16(o, std::uint16_t(v >> 16));
    put16(o, std::uint16_t(v & 0xffff));
}

// Writes uncompressed labels, each prefixed by its length and cut to 63 bytes, then the zero root
// byte. For example, {"a","local"} becomes 1 a 5 local 0.
void putName(std::string &o, const std::vector<std::string> &labels)
{
    for (const auto &l : labels) {
        o += char(std::min<std::size_t>(l.size(), 63));
        o += l.substr(0, 63);
    }
    o += '\0';
}

// rdlength is written as 16 bits, so rdata must stay under 65536 bytes.
void putRecord(std::string &o, const std::vector<std::string> &name, std::uint16_t type, std::uint32_t ttl,
               const std::string &rdata)
{
    putName(o, name);
    put16(o, type);
    put16(o, 1); // IN; no cache-flush bit in a unicast answer
    put32(o, ttl);
    put16(o, std::uint16_t(rdata.size()));
    o += rdata;
}

// Reads a possibly compressed name at pos; false on malformed input.
bool readName(const std::string &m, std::size_t &pos, std::string &out)
{
    // p walks the name while pos is the caller's cursor. pos moves once: to just after the first
    // compression pointer, or just after the terminating zero when no pointer was followed. The
    // caller therefore resumes at the bytes after the name as it sits in place.
    std::size_t p = pos;
    bool jumped = false;
    int hops = 0;
    out.clear();
    while (true) {
        if (p >= m.size())
            return false;
        auto len = std::uint8_t(m[p]);
        // Both top bits set marks a pointer whose low 14 bits are an offset from the message
        // start, e.g. bytes C0 0C point to offset 12, the first question. At most 16 jumps are
        // followed, so a pointer loop ends with false.
        if ((len & 0xc0) == 0xc0) {
            if (p + 1 >= m.size() || ++hops > 16)
                return false;
            std::size_t target = ((len & 0x3f) << 8) | std::uint8_t(m[p + 1]);
            if (!jumped)
                pos = p + 2;
            jumped = true;
            p = target;
            continue;
        }
        // A length byte with only one of the two top bits set is a reserved form and is rejected.
        if (len & 0xc0)
            return false;
        if (len == 0) {
            if (!jumped)
                pos = p + 1;
            return true;
        }
        // Rejects a label that runs past the end, and stops once the dotted name already exceeds
        // 255 characters.
        if (p + 1 + len > m.size() || out.size() > 255)
            return false;
        if (!out.empty())
            out += '.';
        out += m.substr(p + 1, len);
        p += 1 + len;
    }
}

// Used for case-insensitive name matching. The unsigned char cast keeps tolower defined for bytes
// above 127.
std::string lower(std::string s)
{
    for (auto &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// The counter sits in a shared_ptr so the handler keeps its own reference to it.
MdnsResponder::MdnsResponder(TargetProvider targets)
    : m_udp(std::make_unique<UdpService>()), m_targets(std::move(targets)), m_seen(std::make_shared<std::atomic<std::size_t>>(0))
{
}

MdnsResponder::~MdnsResponder() { stop(); }

// Parses the header and every question. If any question asks for the service name below with type
// PTR or ANY and class IN or ANY, it builds a response with one PTR answer per target and three
// additional records per target.
std::string MdnsResponder::answer(const std::string &q, const std::vector<DiscoveryTarget> &targets)
{
    // Shorter than the 12-byte DNS header, so it cannot be a query.
    if (q.size() < 12)
        return {};
    auto u16 = [&](std::size_t p) { return std::uint16_t((std::uint8_t(q[p]) << 8) | std::uint8_t(q[p + 1])); };
    std::uint16_t id = u16(0), flags = u16(2), qd = u16(4);
    // The top flag bit marks a response. Datagrams with no questions, or with more than 16, are
    // dropped to bound the parsing.
    if ((flags & 0x8000) || qd == 0 || qd > 16)
        return {}; // a response, or no question
    std::size_t pos = 12;
    bool match = false;
    std::uint16_t qtype = kPtr;
    for (int i = 0; i < qd; ++i) {
        std::string name;
        // A malformed name or a truncated type/class field leaves the whole datagram unanswered,
        // even if an earlier question matched.
        if (!readName(q, pos, name) || pos + 4 > q.size())
            return {};
        // The top class bit is the mDNS unicast-response request. It is masked off so that class 1
        // or 255 compares the same with or without it.
        std::uint16_t t = u16(pos), cls = u16(pos + 2) & 0x7fff;
        pos += 4;
        if (lower(name) == "_hue._tcp.local" && (t == kPtr || t == kAny) && (cls == 1 || cls == 255)) {
            match = true;
            // The type of the last matching question is the one echoed back.
            qtype = t;
        }
    }
    // An empty result is what the handler treats as nothing to send.
    if (!match || targets.empty())
        return {};
    const std::vector<std::string> service = {"_hue", "_tcp", "local"};
    std::string o;
    // Header: the query id echoed, one question, one PTR answer per target, no authority records,
    // and SRV, TXT and A records per target as additionals. Two targets give counts 1, 2, 0, 6.
    put16(o, id);
    put16(o, 0x8400); // response, authoritative
    put16(o, 1);
    put16(o, std::uint16_t(targets.size()));
    put16(o, 0);
    put16(o, std::uint16_t(targets.size() * 3));
    // The question is echoed with class 1, whatever class was asked.
    putName(o, service);
    put16(o, qtype);
    put16(o, 1);
    // The instance label ends with the last six characters of bridgeId, or the whole id when it is
    // shorter. An id ending A1B2C3 gives a label ending "- A1B2C3".
    auto instance = [&](const DiscoveryTarget &t) {
        std::string tail = t.bridgeId.size() >= 6 ? t.bridgeId.substr(t.bridgeId.size() - 6) : t.bridgeId;
        return std::vector<std::string>{"Hue Bridge - " + tail, "_hue", "_tcp", "local"};
    };
    // All PTR answers come before the additional records so the sections match the header counts.
    for (const auto &t : targets) {
        std::string rd;
        putName(rd, instance(t));
        putRecord(o, service, kPtr, 120, rd);
    }
    for (const auto &t : targets) {
        std::vector<std::string> host = {t.serial, "local"};
        std::string srv;
        // SRV rdata: priority 0, weight 0, the target's HTTP port, then the host name
        // <serial>.local.
        put16(srv, 0);
        put16(srv, 0);
        put16(srv, t.port);
        putName(srv, host);
        putRecord(o, instance(t), kSrv, 120, srv);
        std::string txt;
        // TXT rdata is a run of length-prefixed strings; the bridge id is lowercased here.
        for (std::string s : {"bridgeid=" + lower(t.bridgeId), std::string("modelid=BSB002")}) {
            txt += char(s.size());
            txt += s;
        }
        // TXT gets a TTL of 4500 s, while the PTR, SRV and A records use 120 s.
        putRecord(o, instance(t), kTxt, 4500, txt);
        std::string a = {char(127), char(0), char(0), char(1)};
        putRecord(o, host, kA, 120, a);
    }
    return o;
}

bool MdnsResponder::start(std::uint16_t port)
{
    auto targets = m_targets;
    auto seen = m_seen;
    UdpService *udp = m_udp.get();
    return m_udp->start(port, [targets, seen, udp](const std::string &data, const sockaddr_in &from) {
        std::string reply = answer(data, targets());
        if (reply.empty())
            return;
        // Counts only datagrams that got an answer, so other mDNS traffic is not included in
        // queriesSeen().
        ++*seen;
        // With delay 0 the reply goes out in the flushDue of the same loop pass, right after this
        // handler returns. It is sent unicast to the sender.
        udp->sendLater(reply, from, std::chrono::milliseconds(0));
    });
}

void MdnsResponder::stop() { m_udp->stop(); }
std::uint16_t MdnsResponder::port() const { return m_udp->port(); }
std::size_t MdnsResponder::queriesSeen() const { return m_seen->load(); }

} // namespace sim
