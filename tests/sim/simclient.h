/*
 * Sends one blocking HTTP request to a local simulated bridge and reduces the outcome to a Reply.
 * A Reply carries a flag for whether any reply arrived, plus the status and raw body. Every call
 * builds its own client, so calls share no connection or state. `api` prefixes a resource path
 * with `/api/` and the shared test key `kKey`.
 */
#pragma once
// A tiny blocking HTTP client for the simulator tests.
#include <chrono>
#include <cstdint>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace simtest {

using Json = nlohmann::ordered_json;
inline const std::string kKey = "Tq9PlumbRay357746";

struct Reply {
    bool ok = false; // false: no HTTP reply at all (refused, dropped, timed out)
    int status = 0;
    std::string body;
    // Parsing with exceptions off means a non-JSON body yields a discarded value instead of
    // throwing, so tests can index into a bad reply and simply fail their checks.
    Json json() const { return Json::parse(body, nullptr, false); }
};

inline Reply call(std::uint16_t port, const std::string &method, const std::string &path,
                  const std::string &body = std::string(),
                  std::chrono::milliseconds readTimeout = std::chrono::milliseconds(5000))
{
    httplib::Client cli("127.0.0.1", port);
    // Keep-alive is off, so each call opens and closes its own connection.
    cli.set_keep_alive(false);
    cli.set_connection_timeout(std::chrono::seconds(2));
    cli.set_read_timeout(readTimeout);
    // Any method other than PUT, POST or DELETE is sent as GET. The body is used only by PUT and
    // POST.
    auto send = [&]() -> httplib::Result {
        if (method == "PUT")
            return cli.Put(path.c_str(), body, "application/json");
        if (method == "POST")
            return cli.Post(path.c_str(), body, "application/json");
        if (method == "DELETE")
            return cli.Delete(path.c_str());
        return cli.Get(path.c_str());
    };
    httplib::Result r = send();
    Reply out;
    // An empty Result means no reply reached the client, so `ok`, `status` and `body` keep their
    // defaults of false, 0 and empty.
    if (r) {
        out.ok = true;
        out.status = r->status;
        out.body = r->body;
    }
    return out;
}

inline std::string api(const std::string &rest) { return "/api/" + kKey + rest; }

} // namespace simtest
