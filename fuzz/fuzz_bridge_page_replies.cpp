// Reading what a bridge answers to its settings page, its searches, a new group
// or scene and a scene's read-back. Input: the reply body.
#include <cstddef>
#include <cstdint>

#include "model/bridgeconfig.h"
#include "model/newobjects.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString reply =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    BridgeConfig held;
    bool readable = false;
    const QStringList log = applyConfigReply(reply, held, readable);
    // Every change reads as one line at most, and a port stays a port.
    if (held.proxyport < 0 || held.proxyport > 65535) __builtin_trap();
    if (held.name.size() > 1024 || held.gateway.size() > 1024) __builtin_trap();
    (void)log;

    const WhitelistDeleteResult wl = readWhitelistDelete(reply);
    if (wl.log.isEmpty() && (wl.removed || wl.portalOnly)) __builtin_trap();

    const SearchStart start = readSearchStart(reply, QStringLiteral("/lights"));
    if (start.started && !start.found) __builtin_trap();
    const SearchPoll poll = readSearchPoll(reply);
    if ((poll.kind == SearchPoll::Failed) == poll.error.isEmpty()) __builtin_trap();

    const QList<CreatedId> ids = readCreateReply(reply, QStringLiteral("/groups/"), readable);
    if (ids.size() > 100) __builtin_trap();

    QString error;
    const QList<SceneLight> lights = readScene(reply, 50, readable, &error);
    if (lights.size() > 50) __builtin_trap();
    for (const SceneLight& l : lights)
        if (l.state.FState_bri < 0 || l.state.FState_bri > 255) __builtin_trap();
    return 0;
}
