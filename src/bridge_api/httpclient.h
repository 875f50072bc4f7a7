#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct HttpResponse {
    bool ok = false;    // a reply with a status below 400 arrived whole
    long status = 0;    // HTTP status, 0 when none arrived
    std::string body;   // the reply body (also kept for error statuses)
    std::string error;  // what went wrong, readable, when !ok
};

// A blocking HTTP client on one libcurl handle. The GUI thread's shared client
// and every request worker own one each; a client is never shared between threads.
//
// Time-outs follow the classic socket-client model: the connect time-out bounds
// the connection set-up, the read time-out bounds every wait for reply data,
// counted from the moment the request is sent (on a new connection and on a
// kept-alive one alike). The reply deadline bounds the whole reply from that
// moment, so a peer that trickles a byte just inside each read time-out cannot
// hold the caller either; by default it is kReadsPerReply read time-outs. The
// total limit bounds the whole request, connecting included.
// 0 means no limit of our own.
class HttpClient {
public:
    static constexpr int kReadsPerReply = 4;
    // The client's own failure texts; callers' formats add the full stop.
    static constexpr const char* kReadTimedOut = "Read timed out";
    static constexpr const char* kReplyTooSlow = "Reply not complete in time";
    static constexpr const char* kTotalLimitReached = "Request not complete in time";

    // Bridges answer in well under a megabyte; anything this large is not a bridge.
    static constexpr std::size_t kMaxReplyBytes = std::size_t{32} << 20;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setReadTimeout(int ms) { m_readTimeoutMs = ms; }
    int readTimeout() const { return m_readTimeoutMs; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int connectTimeout() const { return m_connectTimeoutMs; }
    // 0: kReadsPerReply times the read time-out (none without a read time-out).
    void setReplyDeadline(int ms) { m_replyDeadlineMs = ms; }
    int replyDeadline() const;
    void setTotalLimit(int ms) { m_totalLimitMs = ms; }
    int totalLimit() const { return m_totalLimitMs; }
    void setAccept(std::string accept) { m_accept = std::move(accept); }
    void setFollowRedirects(bool on) { m_followRedirects = on; }
    void setKeepCookies(bool on) { m_keepCookies = on; }
    // Extra certificate authorities for HTTPS (tests use a self-signed one);
    // the system's trust store is always used.
    void setCaFile(std::string path) { m_caFile = std::move(path); }
    // Abort a running request once the program shuts down.
    void setAbortOnShutdown(bool on) { m_abortOnShutdown = on; }
    void setMaxReplyBytes(std::size_t bytes) { m_maxReplyBytes = bytes; }

    // method is "GET", "PUT", "POST" or "DELETE"; body is sent with PUT and POST only.
    HttpResponse request(std::string_view method, const std::string& url,
                         const std::string& body = {});
    HttpResponse get(const std::string& url) { return request("GET", url); }
    HttpResponse put(const std::string& url, const std::string& body) {
        return request("PUT", url, body);
    }
    HttpResponse post(const std::string& url, const std::string& body) {
        return request("POST", url, body);
    }
    HttpResponse del(const std::string& url) { return request("DELETE", url); }

    // libcurl's process-wide set-up; call once before any thread starts a request.
    static void globalInit();

private:
    struct Transfer;
    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* user);
    static int onRequestSent(void* user, char* primaryIp, char* localIp, int primaryPort,
                             int localPort);

    void* m_easy = nullptr;
    void* m_multi = nullptr;
    int m_readTimeoutMs = 0;
    int m_connectTimeoutMs = 0;
    int m_replyDeadlineMs = 0;
    int m_totalLimitMs = 0;
    std::string m_accept;
    std::string m_caFile;
    bool m_followRedirects = false;
    bool m_abortOnShutdown = true;
    bool m_keepCookies = false;
    bool m_cookiesOn = false;
    std::size_t m_maxReplyBytes = kMaxReplyBytes;
};
