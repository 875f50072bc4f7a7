// The simulator's request router: whatever a client sends to /api must get a
// JSON reply, never an exception or a crash. Input: up to eight requests split
// by 0x1e, each "METHOD PATH" on its first line and the body after it; they run
// in order on one fresh datastore, so a create can be followed by its use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "datastore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    sim::BridgeOptions options;
    options.journal = false;
    options.linkButtonPressed = true;
    sim::Datastore store(options);

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; n < 8 && !rest.empty(); ++n) {
        const std::size_t end = rest.find('\x1e');
        std::string_view request = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        const std::size_t eol = request.find('\n');
        const std::string_view line = request.substr(0, eol);
        const std::string body(eol == std::string_view::npos ? std::string_view() : request.substr(eol + 1));
        const std::size_t space = line.find(' ');
        const std::string method(line.substr(0, space));
        std::string path(space == std::string_view::npos ? std::string_view("/api") : line.substr(space + 1));
        // "@" stands for the fixture's user so the fuzzer reaches the authorised routes.
        if (const std::size_t at = path.find('@'); at != std::string::npos)
            path.replace(at, 1, sim::kLumoraKey);

        const std::string reply = store.handle(method, path, body);
        if (!nlohmann::json::accept(reply)) __builtin_trap();
        store.tick();
    }
    return 0;
}
