// Light track files and lines: any bytes as a ".huelighttrack" file; what
// reads is played by the player (sends counted, pauses skipped), every body
// it would send must be a JSON object, and the lines write out and read back.
#include <cstddef>
#include <cstdint>

#include "bridge_api/bridgereply.h"
#include "effects/lighttrackfile.h"
#include "effects/lighttrackline.h"
#include "effects/lighttrackplayer.h"

namespace {
void checkBody(const QString& body) {
    const auto json = parseJson(body);
    if (!json || !json->is_object()) __builtin_trap();
    // A switched-off target gets nothing but the switch and the transition time.
    if (json->contains("on") && !(*json)["on"].get<bool>() && json->size() > 2) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines;
    if (!LightTrackFile::parse(bytes, QStringLiteral("fuzz"), lines).isEmpty()) {
        if (!lines.isEmpty()) __builtin_trap();  // a refused file gives nothing
        return 0;
    }
    QStringList back;
    if (!LightTrackFile::parse(LightTrackFile::toByteArray(lines), QStringLiteral("again"), back)
             .isEmpty() ||
        back != lines)
        __builtin_trap();

    const RandomRange lowest = [](qint64 lo, qint64) { return lo; };
    const RandomRange highest = [](qint64, qint64 hi) { return hi - 1; };
    lighttrack::LineValues v;
    for (const QString& line : lines) {
        if (lighttrack::classify(line) != lighttrack::LineKind::Play) continue;
        lighttrack::readLine(line, v);
        if (v.nextBulbIn < 100 || v.nextGroupIn < 1000 || v.repeat < 0 || v.repeatIn < 100 ||
            v.nextLineIn < 100)
            __builtin_trap();
        const QString a = lighttrack::buildBody(v, lowest);
        const QString b = lighttrack::buildBody(v, highest);
        if (a != QLatin1String("{}")) checkBody(a);
        if (b != QLatin1String("{}")) checkBody(b);
    }

    // The player over the whole track, bounded by a count of steps.
    TrackLines track(lines);
    int steps = 0;
    LightTrackPlayer::Hooks hooks;
    hooks.send = [&steps](bool, int, const QString& body) {
        ++steps;
        checkBody(body);
    };
    hooks.wait = [&steps](int ms) {
        ++steps;
        if (ms < 100) __builtin_trap();
    };
    hooks.stopRequested = [&steps] { return steps >= 2000; };
    hooks.random = lowest;
    LightTrackPlayer(track, hooks).run();
    return 0;
}
