// Beat map against the truth: the tuning set (MIDI pieces rendered by scripts/tuning-set,
// true beats from their tempo maps) and generated grooves from 70 to 180 BPM, normal and
// half-time. Per piece: beat F-measure (+-70 ms) and the tempo found against the true
// tempo, for the beat map and for qm-dsp's tracker alone, side by side; then the means,
// the tuning part and the held-out part apart, and the CPU time per minute of audio.
//   bench_tuning [--no-qm] [--grooves-only | --set-only] [NAME...]
// The set is read from $LUMORA_TUNING_DIR (default ~/.cache/lumora/tuning).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "music/beattracking.h"
#include "qmdsptracker.h"
#include "support/testaudio.h"

namespace {

// Counts the user and system time of the calling thread only, so work done on any other thread of
// the process is left out of the figures.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The tempo of a beat list: the median spacing, unfolded (the truth's own octave).
double tempoOf(const std::vector<double>& beats) {
    // Gaps between neighbouring beats; nth_element takes the upper median on an even count. For
    // example, beats 0, 0.5, 1.0, 1.5 give gaps of 0.5 s and a tempo of 120. With fewer than two
    // beats the result is NaN.
    std::vector<double> gaps;
    for (size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
    if (gaps.empty()) return NAN;
    std::nth_element(gaps.begin(), gaps.begin() + ptrdiff_t(gaps.size() / 2), gaps.end());
    return 60.0 / gaps[gaps.size() / 2];
}

// "ok", or the octave error: "x2", "/2", "x3/2", ... ("?" when it fits none).
const char* tempoVerdict(double found, double truth) {
    // A NaN tempo (too few beats) shows as "-".
    if (std::isnan(found)) return "-";
    struct Level {
        double k;
        const char* name;
    };
    // Levels are tried in order and the first fit wins, each within 4 % of the truth scaled by k.
    // For example, truth 120 and found 238 fail "ok" but fall within 240 ± 9.6, so the verdict is
    // "x2". A NaN truth fits no level and gives "?".
    for (const Level l : {Level{1, "ok"}, Level{2, "x2"}, Level{0.5, "/2"}, Level{1.5, "x3/2"},
                          Level{2.0 / 3, "x2/3"}, Level{3, "x3"}, Level{1.0 / 3, "/3"}})
        if (std::fabs(found - truth * l.k) <= 0.04 * truth * l.k) return l.name;
    return "?";
}

// part is the index's second column; "held-out" sends the piece to its own tally.
struct Piece {
    QString name, part, path;
    std::vector<double> truth;
};

// Reads one number per line and skips lines that do not parse, such as blank ones. An unreadable
// file gives an empty truth, so tempoOf returns NaN.
std::vector<double> readBeats(const QString& path) {
    std::vector<double> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& l : f.readAll().split('\n')) {
        bool ok = false;
        const double v = l.trimmed().toDouble(&ok);
        if (ok) out.push_back(v);
    }
    return out;
}

// Holds the per-piece F-measures of each tracker and the count of verdicts other than "ok". It
// also holds the audio seconds and CPU seconds of the beat map alone.
struct Tally {
    std::vector<double> ours, qm;
    int octaveOurs = 0, octaveQm = 0;
    double audio = 0, cpu = 0;
};

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? NAN : s / double(v.size());
}

void header() {
    std::printf("%-26s %-8s %6s | %6s %7s %-5s | %6s %7s %-5s | %6s\n", "piece", "part", "truth",
                "F", "tempo", "", "F(qm)", "tempo", "", "cpu/min");
}

void run(const Piece& p, bool withQm, Tally& t) {
    // Only computeBeatMap is timed; the qm-dsp run below is outside the CPU figure.
    const double c0 = cpuSeconds();
    const BeatMapResult map = computeBeatMap(p.path);
    const double cpu = cpuSeconds() - c0;
    // A piece that cannot be read is printed but left out of every tally.
    if (map.error != AudioError::Ok) {
        std::printf("%-26s could not be read (%s)\n", qPrintable(p.name),
                    qPrintable(audioErrorName(map.error)));
        return;
    }
    const double truth = tempoOf(p.truth);
    const double f = testaudio::fMeasure(p.truth, map.beats);
    const double tempo = tempoOf(map.beats);
    const char* v = tempoVerdict(tempo, truth);
    t.ours.push_back(f);
    // Anything but "ok" counts, so "-" and "?" are tallied as octave errors too.
    t.octaveOurs += std::string(v) != "ok";
    t.audio += map.seconds;
    t.cpu += cpu;
    // These stay NaN when qm-dsp is off, and are printed as nan.
    double fq = NAN, tq = NAN;
    const char* vq = "";
    if (withQm) {
        const std::vector<double> qm = qmDspBeats(p.path);
        fq = testaudio::fMeasure(p.truth, qm);
        tq = tempoOf(qm);
        vq = tempoVerdict(tq, truth);
        t.qm.push_back(fq);
        t.octaveQm += std::string(vq) != "ok";
    }
    std::printf("%-26s %-8s %6.1f | %6.3f %7.1f %-5s | %6.3f %7.1f %-5s | %6.2f\n",
                qPrintable(p.name), qPrintable(p.part), truth, f, tempo, v, fq, tq, vq,
                map.seconds > 0 ? cpu / map.seconds * 60 : NAN);
    // Flushes so each row shows up as soon as its piece is done.
    std::fflush(stdout);
}

void summary(const char* what, const Tally& t) {
    // Prints nothing for an empty tally; the qm-dsp mean is NaN under --no-qm.
    if (t.ours.empty()) return;
    std::printf(
        "%-16s %2zu pieces: mean F %.3f (qm-dsp %.3f); tempo off the truth's level on %d "
        "(qm-dsp %d); %.2f CPU-s per minute of audio\n",
        what, t.ours.size(), mean(t.ours), mean(t.qm), t.octaveOurs, t.octaveQm,
        t.audio > 0 ? t.cpu / t.audio * 60 : NAN);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool withQm = true, grooves = true, set = true;
    QStringList only;
    // Any argument that is not a flag is a piece name to keep. Giving both --grooves-only and
    // --set-only runs nothing.
    for (const QString& a : app.arguments().mid(1)) {
        if (a == QLatin1String("--no-qm"))
            withQm = false;
        else if (a == QLatin1String("--grooves-only"))
            set = false;
        else if (a == QLatin1String("--set-only"))
            grooves = false;
        else
            only << a;
    }
    if (set) {
        QString dir = qEnvironmentVariable("LUMORA_TUNING_DIR");
        if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.cache/lumora/tuning");
        QFile index(dir + QStringLiteral("/index.tsv"));
        if (!index.open(QIODevice::ReadOnly)) {
            std::printf("tuning set: no %s (build it with scripts/tuning-set)\n",
                        qPrintable(index.fileName()));
        } else {
            std::printf("tuning set in %s\n", qPrintable(dir));
            header();
            Tally tuning, heldOut;
            // Each index line is name<TAB>part; lines with fewer than two fields, including the
            // empty one after a final newline, are skipped.
            for (const QByteArray& line : index.readAll().split('\n')) {
                const QList<QByteArray> f = line.split('\t');
                if (f.size() < 2) continue;
                Piece p{QString::fromUtf8(f[0]), QString::fromUtf8(f[1]), {}, {}};
                if (!only.isEmpty() && !only.contains(p.name)) continue;
                p.path = dir + QLatin1Char('/') + p.name + QStringLiteral(".wav");
                p.truth = readBeats(dir + QLatin1Char('/') + p.name + QStringLiteral(".beats"));
                // Both the audio and its truth are found by the piece's name in the same
                // directory.
                run(p, withQm, p.part == QLatin1String("held-out") ? heldOut : tuning);
            }
            summary("tuning part", tuning);
            summary("held-out part", heldOut);
            // The whole-set tally is a copy of the tuning tally with the held-out figures
            // appended.
            Tally all = tuning;
            all.ours.insert(all.ours.end(), heldOut.ours.begin(), heldOut.ours.end());
            all.qm.insert(all.qm.end(), heldOut.qm.begin(), heldOut.qm.end());
            all.octaveOurs += heldOut.octaveOurs;
            all.octaveQm += heldOut.octaveQm;
            all.audio += heldOut.audio;
            all.cpu += heldOut.cpu;
            summary("whole set", all);
        }
    }
    if (grooves) {
        std::printf("generated grooves (60 s each)\n");
        header();
        // The generated WAV files live only as long as this directory.
        QTemporaryDir tmp;
        Tally t;
        for (const bool half : {false, true}) {
            for (const double bpm : {70.0, 80.0, 90.0, 100.0, 110.0, 120.0, 128.0, 140.0, 150.0,
                                     160.0, 174.0, 180.0}) {
                // Names look like "groove 128" or "groove 128 half"; these are the names the
                // command-line filter matches.
                const QString name = QStringLiteral("groove %1%2")
                                         .arg(bpm)
                                         .arg(half ? QStringLiteral(" half") : QString());
                if (!only.isEmpty() && !only.contains(name)) continue;
                const auto track = testaudio::drumTrack(bpm, 60, 0, 0, half, unsigned(bpm));
                Piece p{name, QStringLiteral("groove"), tmp.filePath(name + QStringLiteral(".wav")),
                        track.beats};
                testaudio::writeWav(p.path, track.stereo);
                run(p, withQm, t);
            }
        }
        summary("grooves", t);
    }
    return 0;
}
