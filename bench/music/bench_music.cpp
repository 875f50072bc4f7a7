// Music figures on tracks generated with known beat times (drums, bass, pads, noise):
//  1. beat F-measure at +-70 ms of the beats the player fires (target >= 0.95)
//  2. tempo: when the BPM report is first within 4 % of the truth (or half/double),
//     from the start (target 3 s) and after a tempo step (target 6 s)
//  3. beat timing: distance between the moment a true beat is heard and the moment the
//     player's GUI thread starts its request (silent output; target median < 20 ms)
//  4. CPU of the program while playing with 6 lights checked (target < 10 % of a core),
//     and the time to have the beat map of a 4-minute MP3
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/mainform.h"
#include "discovery/bridgeregistry.h"
#include "music/audioengine.h"
#include "music/beatreplay.h"
#include "music/beattracking.h"
#include "music/musicplayer.h"
#include "sim/simcluster.h"
#include "support/playclock.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "support/testaudio.h"
#include "ui/appoptions.h"
#include "ui/dialogs.h"

using Clock = std::chrono::steady_clock;

namespace {

struct TrackCase {
    const char* name;
    double bpm;
    double bpm2;
    double changeAt;
    bool halfTime;
};

const TrackCase kTracks[] = {
    {"80 BPM", 80, 0, 0, false},
    {"100 BPM", 100, 0, 0, false},
    {"120 BPM", 120, 0, 0, false},
    {"128 BPM", 128, 0, 0, false},
    {"140 BPM half-time", 140, 0, 0, true},
    {"174 BPM", 174, 0, 0, false},
    {"100 -> 128 BPM at 30 s", 100, 128, 30, false},
};

bool tempoFits(double reported, double truth) {
    for (double k : {1.0, 0.5, 2.0})
        if (std::fabs(reported - truth * k) <= 0.04 * truth * k) return true;
    return false;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void accuracy(const QTemporaryDir& dir) {
    std::printf("%-24s %9s %9s %12s %12s %9s\n", "track", "F(fired)", "F(map)", "tempo@start",
                "tempo@step", "map ms");
    for (const TrackCase& c : kTracks) {
        const auto track = testaudio::drumTrack(c.bpm, 60, c.bpm2, c.changeAt, c.halfTime);
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(c.name));
        testaudio::writeWav(path, track.stereo);
        const BeatReplay r = replayBeats(path);
        // the half-time track's truth is its 140 BPM beat grid
        const double fFired = testaudio::fMeasure(track.beats, r.fired);
        const double fMap = testaudio::fMeasure(track.beats, r.map);
        double atStart = NAN, atStep = NAN;
        for (const auto& [at, bpm] : r.bpm) {
            const bool afterStep = c.bpm2 > 0 && at >= c.changeAt;
            const double truth = afterStep ? c.bpm2 : c.bpm;
            if (!afterStep && std::isnan(atStart) && tempoFits(bpm, truth)) atStart = at;
            if (afterStep && std::isnan(atStep) && tempoFits(bpm, truth)) atStep = at - c.changeAt;
        }
        std::printf("%-24s %9.3f %9.3f %10.1f s %10.1f s %9.0f\n", c.name, fFired, fMap, atStart,
                    atStep, r.mapSeconds * 1000);
    }
}

void mapOfFourMinuteMp3(const QTemporaryDir& dir) {
    const QString mp3 = dir.filePath(QStringLiteral("four minutes.mp3"));
    const std::string err = testaudio::encode(mp3, testaudio::drumTrack(126, 240).stereo);
    if (!err.empty()) {
        std::printf("4-minute MP3: could not encode (%s)\n", err.c_str());
        return;
    }
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        const BeatMapResult m = computeBeatMap(mp3);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (m.beats.empty()) std::printf("4-minute MP3: no beats found\n");
    }
    std::printf("beat map of a 4-minute MP3 ready after: median %.0f ms (3 runs)\n", median(ms));
}

// Beat calls handed to the GUI thread as the player does, against the true beats'
// heard moments on the clock-paced silent output.
void beatTiming(const QTemporaryDir& dir) {
    const auto track = testaudio::drumTrack(120, 30);
    const QString path = dir.filePath(QStringLiteral("timing.wav"));
    testaudio::writeWav(path, track.stereo);
    AudioEngine engine;
    engine.init(AudioEngine::Output::Silent);
    const uint32_t h = engine.streamCreateFile(path);
    QObject receiver;
    std::vector<double> handled;  // seconds after play started
    Clock::time_point start;
    engine.beatCallbackSet(h, [&](uint32_t, double) {
        QMetaObject::invokeMethod(
            &receiver,
            [&] { handled.push_back(std::chrono::duration<double>(Clock::now() - start).count()); },
            Qt::QueuedConnection);
    });
    start = Clock::now();
    engine.channelPlay(h, true);
    waitUntil([&] { return engine.channelIsActive(h) == AudioEngine::Stopped; }, 40000);
    std::vector<double> dist;
    for (double t : track.beats) {
        if (t < 3) continue;  // the live tracker's first seconds
        double best = 1e9;
        for (double x : handled) best = std::min(best, std::fabs(x - t));
        if (best < 0.2) dist.push_back(best * 1000);
    }
    std::printf(
        "beat timing (heard -> request starts, no anticipation): median %.1f ms, %zu of %zu "
        "beats after 3 s within 200 ms\n",
        median(dist), dist.size(),
        size_t(std::count_if(track.beats.begin(), track.beats.end(),
                             [](double t) { return t >= 3; })));
}

// The whole program, offscreen, against two simulated bridges in this process, playing
// a generated track on the silent output with 6 lights checked.
struct Rig {
    explicit Rig(const QTemporaryDir& dir, int putLatencyMs = 0) {
        std::vector<sim::BridgeOptions> bridges = sim::SimCluster::numbered(2);
        for (auto& b : bridges) {
            b.fixture = "small";
            b.whitelist = {sim::kLumoraKey};
        }
        cluster = std::make_unique<sim::SimCluster>(bridges);
        if (!cluster->start()) return;
        BridgeRegistry reg;
        reg.load(dir.path());
        for (std::size_t i = 0; i < cluster->size(); ++i) {
            reg.setLastIp(QString::fromStdString(cluster->bridge(i).serial()),
                          QString::fromStdString(cluster->bridge(i).address()));
            if (putLatencyMs > 0) {
                sim::Fault f;
                f.kind = sim::FaultKind::Latency;
                f.path = "/lights/[0-9]+/state";
                f.method = "PUT";
                f.latencyMs = putLatencyMs;
                cluster->bridge(i).setFault(f);
            }
        }
        reg.save();
        auto d = std::make_unique<ScriptedDialogs>();
        scripted = d.get();
        installDialogs(std::move(d));
        const AppOptions o =
            AppOptions::parse({"lumora", "--audio-output", "null", "--data-dir", dir.path(),
                               "--discovery-url", "http://127.0.0.1:9/api/nupnp", "--ssdp-target",
                               "127.0.0.1:9", "--mdns-target", "127.0.0.1:9"},
                              {}, dir.path());
        window = std::make_unique<TMainForm>(o);
        window->show();
        player = window->musicPlayer();
        for (int i = 0; i < player->lbMusicBulbs->count() && i < 6; ++i)
            player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
        lights = std::min(6, player->lbMusicBulbs->count());
    }
    // Starts `path`; returns when play began on the monotonic clock.
    Clock::time_point play(const QString& path) {
        scripted->queueFiles({path});
        player->bPlaySingleFile->click();
        return playBegan(*player);
    }
    std::vector<Clock::time_point> lightArrivals() const {
        std::vector<Clock::time_point> out;
        for (std::size_t i = 0; i < cluster->size(); ++i)
            for (const auto& e : cluster->bridge(i).journal())
                if (e.method == "PUT" && e.path.find("/state") != std::string::npos)
                    out.push_back(e.arrival);
        return out;
    }
    bool ok() const { return player != nullptr; }

    std::unique_ptr<sim::SimCluster> cluster;
    ScriptedDialogs* scripted = nullptr;
    std::unique_ptr<TMainForm> window;
    MusicPlayer* player = nullptr;
    int lights = 0;
};

// CPU while a track plays (the simulators' share included).
void cpuWhilePlaying(const QTemporaryDir& dir) {
    Rig rig(dir);
    if (!rig.ok()) {
        std::printf("CPU: the simulator did not start\n");
        return;
    }
    const QString path = dir.filePath(QStringLiteral("cpu.wav"));
    testaudio::writeWav(path, testaudio::drumTrack(128, 25).stereo);
    rig.play(path);
    waitUntil([] { return false; }, 2000);  // past the beat map's build
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    waitUntil([] { return false; }, 20000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    std::printf(
        "CPU while playing with %d lights checked: %.1f %% of one core (%zu light "
        "requests, simulators included)\n",
        rig.lights, 100 * cpu / wall, rig.lightArrivals().size());
    rig.player->btnMusicStop->click();
}

// Heard beat against the light: without anticipation, the request's arrival; with it
// and an 80 ms bridge, the light change (arrival plus the bridge's 80 ms).
void lightTiming(const QTemporaryDir& dir, bool anticipate) {
    const int latency = anticipate ? 80 : 0;
    Rig rig(dir, latency);
    if (!rig.ok()) return;
    rig.player->chkAnticipate->setChecked(anticipate);
    const auto track = testaudio::drumTrack(120, 30);
    const QString path = dir.filePath(QStringLiteral("light timing.wav"));
    testaudio::writeWav(path, track.stereo);
    const Clock::time_point start = rig.play(path);
    waitUntil(
        [&] {
            return rig.player->engine().channelIsActive(rig.player->bassStream) ==
                   AudioEngine::Stopped;
        },
        40000);
    waitUntil([] { return false; }, 300);
    std::vector<double> changes;  // seconds of the track
    for (const auto& a : rig.lightArrivals())
        changes.push_back(std::chrono::duration<double>(a - start).count() + latency / 1000.0);
    std::vector<double> dist;
    for (double t : track.beats) {
        if (t < 3) continue;
        double best = 1e9;
        for (double c : changes) best = std::min(best, std::fabs(c - t));
        if (best < 0.2) dist.push_back(best * 1000);
    }
    std::printf("%s: median %.1f ms over %zu beats after 3 s\n",
                anticipate ? "heard beat -> light change, anticipation on, bridge 80 ms"
                           : "heard beat -> request arrives, anticipation off",
                median(dist), dist.size());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    accuracy(dir);
    mapOfFourMinuteMp3(dir);
    beatTiming(dir);
    cpuWhilePlaying(dir);
    lightTiming(dir, false);
    lightTiming(dir, true);
    return 0;
}
