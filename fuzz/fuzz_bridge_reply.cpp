// Reading bridge replies: the reply walk, its errors and success values, and
// JSON paths. Input: a path, a NUL byte, then the reply body (no NUL: the whole
// input is the reply and a fixed set of paths is read).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge_api/bridgereply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto nul = input.find('\0');
    const std::string_view path =
        nul == std::string_view::npos ? std::string_view() : input.substr(0, nul);
    const std::string_view body = nul == std::string_view::npos ? input : input.substr(nul + 1);
    const QString reply = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));

    int elements = 0;
    const bool walked = walkReply(
        reply, [&](const QString&, const OrderedJson& value) { ++elements, (void)jsonText(value); },
        [&](const ReplyError& e) { ++elements, (void)e.description.size(); });
    const auto errors = replyErrors(reply);
    (void)successValue(reply, QStringLiteral("/lights/1/name"));

    const auto doc = parseJson(body);
    // Whatever parses is nested no deeper than the guard allows.
    if (doc && !jsonNestingWithin(body, kMaxJsonDepth)) __builtin_trap();
    if (!doc && (walked || !errors.isEmpty())) __builtin_trap();
    if (doc) {
        (void)jsonText(*doc);
        for (const char* fixed : {"[0].error.description", "[0].success", "config.mac",
                                  "lights.\"1\".state.on", "[0999999999999999999999]"})
            if (const OrderedJson* v = jsonAt(*doc, fixed)) (void)jsonText(*v);
        if (!path.empty())
            if (const OrderedJson* v = jsonAt(*doc, path)) (void)jsonText(*v);
        if (doc->is_array() && !doc->empty()) (void)hasAddressedError((*doc)[0]);
    }
    if (!path.empty()) (void)jsonAt(OrderedJson::array({1, OrderedJson::object({{"a", 2}})}), path);
    return 0;
}
