/*
 * Runs one blocking HTTP request at a time on an easy handle driven through a multi handle, so the
 * loop in request can check its own clocks every 10 ms while libcurl works. The libcurl callbacks
 * onRequestSent and onData write into a Transfer on request's stack. The first starts the read
 * clocks, and the second collects the body under a size limit. The outcome becomes an
 * HttpResponse, and an aborted transfer replaces the easy handle.
 */
#include "bridge_api/httpclient.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "bridge_api/shutdown.h"

namespace {
using Clock = std::chrono::steady_clock;

CURL* easy(void* p) {
    return static_cast<CURL*>(p);
}
CURLM* multi(void* p) {
    return static_cast<CURLM*>(p);
}
}  // namespace

struct HttpClient::Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    // Set when libcurl is about to send the request (after connecting, or at
    // once on a kept-alive connection); the read clocks run from here.
    bool sent = false;
    Clock::time_point sentAt;
    Clock::time_point lastData;
};

// For example, a read time-out of 1000 with no deadline set gives 4000 ms, and a read time-out of
// 0 gives 0, meaning no deadline.
int HttpClient::replyDeadline() const {
    if (m_replyDeadlineMs > 0) return m_replyDeadlineMs;
    return m_readTimeoutMs > 0 ? kReadsPerReply * m_readTimeoutMs : 0;
}

// libcurl calls this just before sending, and each call restarts both read clocks.
int HttpClient::onRequestSent(void* user, char*, char*, int, int) {
    auto* t = static_cast<Transfer*>(user);
    t->sent = true;
    t->sentAt = Clock::now();
    t->lastData = t->sentAt;
    return CURL_PREREQFUNC_OK;
}

// call_once keeps concurrent first calls from initialising libcurl twice.
void HttpClient::globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpClient::HttpClient() {
    globalInit();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    if (m_easy) curl_easy_cleanup(easy(m_easy));
    if (m_multi) curl_multi_cleanup(multi(m_multi));
}

// Returning less than n makes libcurl fail with a write error, and tooLarge lets request report
// the size instead. For example, with 31.9 MiB held, a 200 KiB chunk is refused under the 32 MiB
// limit.
std::size_t HttpClient::onData(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->limit) {
        t->tooLarge = true;
        return 0;  // makes libcurl fail the transfer
    }
    t->body.append(data, n);
    t->lastData = Clock::now();
    return n;
}

HttpResponse HttpClient::request(std::string_view method, const std::string& url,
                                 const std::string& body) {
    HttpResponse r;
    if (!m_easy || !m_multi) {
        r.error = "HTTP client could not be created";
        return r;
    }
    CURL* h = easy(m_easy);
    Transfer t;
    t.limit = m_maxReplyBytes;

    // Options persist on the handle, so this runs once per handle. A replaced handle clears
    // m_cookiesOn, which switches cookies on again for the new one.
    if (m_keepCookies && !m_cookiesOn) {
        // An empty cookie file switches libcurl's in-memory cookie engine on.
        curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
        m_cookiesOn = true;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpClient::onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &HttpClient::onRequestSent);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CAINFO, m_caFile.empty() ? nullptr : m_caFile.c_str());
    // Refuses a body early when its announced length is too large; onData covers bodies that
    // announce no length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxReplyBytes));

    curl_slist* headers = nullptr;
    if (!m_accept.empty()) headers = curl_slist_append(headers, ("Accept: " + m_accept).c_str());
    // An empty Expect header stops libcurl from waiting for a 100-continue before it sends a body.
    headers = curl_slist_append(headers, "Expect:");

    // The handle keeps the previous request's options, so each branch resets both the method and
    // the custom verb. Any method other than PUT, POST or DELETE goes out as GET.
    const bool sendsBody = method == "PUT" || method == "POST";
    if (sendsBody) {
        headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "PUT" ? "PUT" : nullptr);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method == "DELETE" ? "DELETE" : nullptr);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    curl_multi_add_handle(multi(m_multi), h);
    const auto start = Clock::now();
    t.lastData = start;
    const auto readTimeout = std::chrono::milliseconds(m_readTimeoutMs);
    const auto deadline = std::chrono::milliseconds(replyDeadline());
    const auto totalLimit = std::chrono::milliseconds(m_totalLimitMs);
    std::string abortReason;
    int running = 1;
    CURLcode result = CURLE_OK;
    // Each pass lets libcurl work, checks the limits in order, then waits up to 10 ms for socket
    // activity.
    while (running) {
        if (curl_multi_perform(multi(m_multi), &running) != CURLM_OK) {
            abortReason = "network layer failure";
            break;
        }
        if (!running) break;
        const auto now = Clock::now();
        if (m_abortOnShutdown && Shutdown::isRequested()) {
            abortReason = "the program is shutting down";
            break;
        }
        if (m_totalLimitMs > 0 && now - start >= totalLimit) {
            abortReason = kTotalLimitReached;
            break;
        }
        // Before the request is sent, only the connect and total limits apply. For example, with a
        // read time-out of 500, sending at 0 and data at 300, the request aborts at 800 if nothing
        // more arrives.
        if (t.sent && m_readTimeoutMs > 0 && now - std::max(t.sentAt, t.lastData) >= readTimeout) {
            abortReason = kReadTimedOut;
            break;
        }
        if (t.sent && deadline.count() > 0 && now - t.sentAt >= deadline) {
            abortReason = kReplyTooSlow;
            break;
        }
        curl_multi_poll(multi(m_multi), nullptr, 0, 10, nullptr);
    }
    // An aborted transfer has no result to read.
    if (abortReason.empty()) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi(m_multi), &left)) {
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi(m_multi), h);
    // The handle drops its pointer to the header list before the list is freed.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    // Read even after an abort, and 0 when no status line arrived.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
    if (!abortReason.empty()) {
        r.error = abortReason;
        // A handle whose transfer was cut off midway is not reused.
        curl_easy_cleanup(h);
        // If this returns null, the next request reports that the client could not be created.
        m_easy = curl_easy_init();
        m_cookiesOn = false;
        return r;
    }
    // Checked before result, because a refused write otherwise shows up only as a write error.
    if (t.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        r.error = "reply larger than " + std::to_string(m_maxReplyBytes) + " bytes";
        return r;
    }
    if (result != CURLE_OK) {
        r.error = curl_easy_strerror(result);
        return r;
    }
    r.body = std::move(t.body);
    if (r.status >= 400) {
        r.error = "HTTP status " + std::to_string(r.status);
        return r;
    }
    r.ok = true;
    return r;
}
