// Beats on real recordings from Debian's packages (game music: asc-music's MP3s,
// drascula-music's Ogg Vorbis tracks). There is no ground truth, so the beat map is
// compared with the other beat trackers Debian packages: aubio's `aubiotrack` (beats)
// and the tempo of `aubio tempo`, bpm-tools' `bpm` and SoundTouch's `soundstretch`.
// Figures per recording: the tempo of each, whether ours agrees with the others (within
// 4 %, or half/double), the beat F-measure (+-70 ms) of our map against aubiotrack's
// beats (as they are, and at aubiotrack's best metrical level: double, half or the
// off-beat), and how long each took. Two trackers that agree on the tempo can still
// sit on opposite off-beats for whole sections; no ground truth says which is right.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "music/audiodecoder.h"
#include "music/beattracking.h"
#include "support/testaudio.h"

namespace {

// Recordings from the packages scripts/bench installs; the longest drascula tracks
// are the rhythmic ones.
const char* const kRecordings[] = {
    "/usr/share/games/asc/music/frontiers.mp3",
    "/usr/share/games/asc/music/machine_wars.mp3",
    "/usr/share/games/asc/music/time_to_strike.mp3",
    "/usr/share/scummvm/drascula/audio/track1.ogg",
    "/usr/share/scummvm/drascula/audio/track2.ogg",
    "/usr/share/scummvm/drascula/audio/track23.ogg",
    "/usr/share/scummvm/drascula/audio/track26.ogg",
    "/usr/share/scummvm/drascula/audio/track30.ogg",
};

constexpr int kToolTimeoutMs = 120000;

struct ToolRun {
    QByteArray out;
    double ms = 0;
    bool ok = false;
};

ToolRun runTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    ToolRun r;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForStarted(10000)) return r;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(kToolTimeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.ms = double(t.nsecsElapsed()) / 1e6;
    // soundstretch prints its results on stderr
    r.out = p.readAllStandardOutput() + p.readAllStandardError();
    r.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return r;
}

double firstNumberAfter(const QByteArray& text, const QString& pattern) {
    const auto m = QRegularExpression(pattern).match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toDouble() : NAN;
}

std::vector<double> lines(const QByteArray& text) {
    std::vector<double> v;
    for (const QByteArray& l : text.split('\n')) {
        bool ok = false;
        const double x = l.trimmed().toDouble(&ok);
        if (ok) v.push_back(x);
    }
    return v;
}

bool sameTempo(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    for (double k : {1.0, 0.5, 2.0})
        if (std::fabs(a - b * k) <= 0.04 * b * k) return true;
    return false;
}

// aubiotrack's beats at the other metrical levels: twice their rate, half (either
// phase), and on the off-beat.
std::vector<std::vector<double>> levels(const std::vector<double>& beats) {
    std::vector<double> twice, halfA, halfB, off;
    for (size_t i = 0; i < beats.size(); ++i) {
        if (i > 0) {
            twice.push_back((beats[i - 1] + beats[i]) / 2);
            off.push_back((beats[i - 1] + beats[i]) / 2);
        }
        twice.push_back(beats[i]);
        (i % 2 ? halfB : halfA).push_back(beats[i]);
    }
    return {beats, twice, halfA, halfB, off};
}

bool decodeWhole(const QString& path, std::vector<float>& stereo) {
    AudioDecoder dec;
    if (dec.open(path) != AudioError::Ok) return false;
    while (dec.read(stereo, 65536) > 0) {
    }
    return !stereo.empty();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    for (const char* tool : {"aubiotrack", "aubio", "bpm", "soundstretch"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            std::printf("note: %s is not installed; its columns stay empty\n", tool);

    QTemporaryDir dir;
    std::printf("%-20s %6s | %7s %7s %7s %7s | %5s | %6s %6s | %7s %7s\n", "recording", "length",
                "ours", "aubio", "bpm", "stretch", "agree", "F", "F(lvl)", "ours ms",
                "aubio ms");
    int found = 0, agreeing = 0;
    std::vector<double> fs, fLevel;
    for (const char* file : kRecordings) {
        const QString path = QString::fromLatin1(file);
        if (!QFileInfo::exists(path)) {
            std::printf("%-20s missing (package not installed)\n", qPrintable(QFileInfo(path).fileName()));
            continue;
        }
        ++found;
        QElapsedTimer t;
        t.start();
        const BeatMapResult map = computeBeatMap(path);
        const double oursMs = double(t.nsecsElapsed()) / 1e6;
        // the tempo the player would report, over the whole track
        const float reported = bpmFromBeats(map.beats, 0, map.seconds);
        const double ours = reported > 0 ? reported : NAN;

        // The other tools get the same decoded samples: a WAV file, or raw mono floats.
        std::vector<float> stereo;
        if (!decodeWhole(path, stereo)) {
            std::printf("%-20s could not be decoded\n", qPrintable(QFileInfo(path).fileName()));
            continue;
        }
        const QString wav = dir.filePath(QStringLiteral("%1.wav").arg(found));
        testaudio::writeWav(wav, stereo);
        QByteArray mono(qsizetype(stereo.size() / 2 * sizeof(float)), Qt::Uninitialized);
        auto* m = reinterpret_cast<float*>(mono.data());
        for (size_t i = 0; i * 2 + 1 < stereo.size(); ++i) m[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);

        const ToolRun track = runTool(QStringLiteral("aubiotrack"), {QStringLiteral("-i"), wav});
        const std::vector<double> aubioBeats = lines(track.out);
        const ToolRun tempo = runTool(QStringLiteral("aubio"), {QStringLiteral("tempo"), wav});
        const double aubio = firstNumberAfter(tempo.out, QStringLiteral("([0-9.]+) bpm"));
        const ToolRun bpmRun = runTool(QStringLiteral("bpm"), {}, mono);
        const double bpmTools = firstNumberAfter(bpmRun.out, QStringLiteral("^\\s*([0-9.]+)"));
        const ToolRun stretch = runTool(QStringLiteral("soundstretch"), {wav, QStringLiteral("-bpm")});
        const double soundstretch =
            firstNumberAfter(stretch.out, QStringLiteral("Detected BPM rate ([0-9.]+)"));

        // Ours agrees when it matches at least two of the three others' tempi.
        const int matches = int(sameTempo(ours, aubio)) + int(sameTempo(ours, bpmTools)) +
                            int(sameTempo(ours, soundstretch));
        const bool agrees = matches >= 2;
        agreeing += agrees;
        const double f = testaudio::fMeasure(aubioBeats, map.beats);
        double best = 0;
        for (const auto& o : levels(aubioBeats)) best = std::max(best, testaudio::fMeasure(o, map.beats));
        fs.push_back(f);
        fLevel.push_back(best);
        std::printf("%-20s %5.0fs | %7.1f %7.1f %7.1f %7.1f | %2d/3%s | %6.3f %6.3f | %7.0f %7.0f\n",
                    qPrintable(QFileInfo(path).fileName()), map.seconds, ours, aubio, bpmTools,
                    soundstretch, matches, agrees ? " " : "!", f, best, oursMs, track.ms);
    }
    if (found == 0) {
        std::printf("no recordings found: install asc-music and drascula-music\n");
        return 0;
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return v.empty() ? NAN : s / double(v.size());
    };
    std::printf("tempo agrees with at least two of the three other tools on %d of %d recordings\n",
                agreeing, found);
    std::printf("beat F-measure against aubiotrack: mean %.3f as found, %.3f at its best metrical level\n",
                mean(fs), mean(fLevel));
    return 0;
}
