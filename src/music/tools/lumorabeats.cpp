// lumora-beats FILE [--map | --bpm]: the beats the music player would fire while
// playing FILE, one per line in seconds, worked out faster than real time. The same
// file gives the same output on every run: the replay takes the beat map as ready
// after a fixed second of playing, not after the time it took on this machine.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "music/beatreplay.h"
#include "music/beattracking.h"

namespace {
// When the replay takes the beat map as ready, in seconds of playing: about when the
// player has it for a song of a few minutes.
constexpr double kMapReadyAt = 1.0;
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString file;
    bool map = false, bpm = false;
    const QStringList args = app.arguments().mid(1);
    for (const QString& a : args) {
        if (a == QLatin1String("--map")) {
            map = true;
        } else if (a == QLatin1String("--bpm")) {
            bpm = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::printf(
                "Usage: lumora-beats [--map | --bpm] FILE\n"
                "Prints, one per line in seconds, the beats the music player fires while\n"
                "playing FILE (live beats until the beat map is ready, here after 1 s of\n"
                "playing, then the map).\n"
                "  --map  the whole-track beat map only (the map alone is built)\n"
                "  --bpm  the BPM reports: seconds and BPM\n");
            return 0;
        } else if (file.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            file = a;
        } else {
            std::fprintf(stderr, "lumora-beats: unexpected argument \"%s\"\n", qPrintable(a));
            return 2;
        }
    }
    if (file.isEmpty() || (map && bpm)) {
        std::fprintf(stderr, "Usage: lumora-beats [--map | --bpm] FILE\n");
        return 2;
    }
    const auto fail = [&](AudioError e) {
        std::fprintf(stderr, "lumora-beats: %s: %s (error code %d)\n", qPrintable(file),
                     qPrintable(audioErrorName(e)), int(e));
        return 1;
    };
    if (map) {
        const BeatMapResult m = computeBeatMap(file);
        if (m.error != AudioError::Ok) return fail(m.error);
        for (double b : m.beats) std::printf("%.3f\n", b);
        return 0;
    }
    const BeatReplay r = replayBeats(file, kMapReadyAt);
    if (r.error != AudioError::Ok) return fail(r.error);
    if (bpm) {
        for (const auto& [at, value] : r.bpm) std::printf("%.3f %.1f\n", at, double(value));
    } else {
        for (double b : r.fired) std::printf("%.3f\n", b);
    }
    return 0;
}
