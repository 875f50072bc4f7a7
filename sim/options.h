#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace sim {

// The fixed user name the desktop program sends to every bridge.
inline constexpr const char *kLumoraKey = "Tq9PlumbRay357746";

struct BridgeOptions {
    std::string name = "Lumora Sim";
    std::string mac = "00:17:88:a1:b2:c3"; // lower case with colons
    // "small", "large", "empty", or a datastore: a file path or JSON text
    // (text starting with '{'), shaped like GET /api/<user>.
    std::string fixture = "small";
    std::vector<std::string> whitelist; // keys accepted besides the fixture's own
    // A bridge before interface 1.31 deletes whitelist entries through its local
    // interface; a later one refuses with "unauthorized user".
    bool oldWhitelistDelete = false;
    bool linkButtonPressed = false;     // pressed for the whole run
    std::chrono::milliseconds linkWindow{30000};
    std::chrono::milliseconds searchDuration{40000};
    // When above 0, a search answers "active" to this many polls of /new and
    // ends at the next one, whatever the time (tests count polls with it).
    int searchActivePolls = 0;
    int newLightsPerSearch = 1;
    int newSensorsPerSearch = 1;
    bool updateAvailable = false; // swupdate.updatestate 2 at start
    std::chrono::milliseconds updateDuration{10000};
    std::chrono::milliseconds latency{0}; // added to every reply
    bool consoleLog = false;              // one stdout line per state change
    bool journal = true;
    // The bridge's time zone (config "timezone"): a zone name such as
    // "Europe/Amsterdam" or a POSIX TZ text; empty keeps the datastore's.
    std::string timezone;
    // Client keys (32 hexadecimal digits) of whitelisted users, the secrets of their
    // entertainment streams; pairing with "generateclientkey" adds one.
    std::map<std::string, std::string> clientKeys;
    // A stream that sends nothing this long is ended, as a bridge does.
    std::chrono::milliseconds streamTimeout{10000};
    // Refuse REST commands beyond the bridge's budget with HTTP 429: more than 10
    // light commands or 1 group command (writes) in a second.
    bool rateLimit = false;
    // Share of the stream's datagrams that are lost once a session is up (0..1).
    double streamDrop = 0.0;
};

} // namespace sim
