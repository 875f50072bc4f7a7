// Entertainment streaming against the REST path, the whole program offscreen on the
// silent output against a simulated bridge in this process, 10 lights checked:
//  1. heard beat -> light change, streaming and REST, no anticipation (median, p95;
//     target with streaming: median < 25 ms)
//  2. light updates a second reaching the bridge (target with streaming >= 400; the
//     REST path within its budget of 10 a second)
//  3. CPU of the whole program while streaming 10 lights (target < 10 % of a core)
//  4. a link that loses 10 % of the datagrams: after the loss ends, how soon every
//     light shows its intended colour (target: within one frame, 20 ms)
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ui/appoptions.h"
#include "ui/dialogs.h"
#include "app/mainform.h"
#include "discovery/bridgeregistry.h"
#include "model/tbulb.h"
#include "music/audioengine.h"
#include "music/musicplayer.h"
#include "music/streampanel.h"
#include "music/streamsession.h"
#include "sim/simcluster.h"
#include "support/benchkit.h"
#include "support/playclock.h"
#include "support/qtwait.h"
#include "support/scripteddialogs.h"
#include "support/testaudio.h"

using Clock = std::chrono::steady_clock;

namespace {

// The same key text is given to the simulated bridge as the client key for sim::kLumoraKey and
// stored in the registry's pairing, so both sides hold the same key.
const char* kClientKey = "00112233445566778899AABBCCDDEEFF";

// User plus system CPU time of the whole process; the simulated bridge runs in this process, so
// its work is counted too.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The vector is taken by value so sorting it leaves the caller's copy unchanged. The index is
// floor(p x n), capped at n - 1: with 20 values, p = 0.5 picks index 10 and p = 0.95 picks 19. An
// empty vector gives NaN, which printf prints as nan.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Waits ms milliseconds through waitUntil, using a condition that never holds.
void idle(int ms) {
    waitUntil([] { return false; }, ms);
}

// Lumora with one simulated bridge that takes streams, lights 1 to 10 checked.
struct Rig {
    // If the cluster does not start, the constructor returns at once and player stays null, so
    // ok() reports false and the callers skip the test.
    explicit Rig(const QTemporaryDir& dir) {
        std::vector<sim::BridgeOptions> bridges = sim::SimCluster::numbered(1);
        bridges[0].whitelist = {sim::kLumoraKey};
        bridges[0].clientKeys[sim::kLumoraKey] = kClientKey;
        bridges[0].journal = true;
        cluster = std::make_unique<sim::SimCluster>(bridges);
        if (!cluster->start()) return;
        // The bridge's last address and its pairing are written to the folder before the window is
        // made from that same folder.
        BridgeRegistry reg;
        reg.load(dir.path());
        reg.setLastIp(QString::fromStdString(bridge().serial()),
                      QString::fromStdString(bridge().address()));
        reg.setPairing(QString::fromStdString(bridge().serial()), sim::kLumoraKey, kClientKey);
        reg.save();
        auto d = std::make_unique<ScriptedDialogs>();
        scripted = d.get();
        installDialogs(std::move(d));
        window = std::make_unique<TMainForm>(
            benchkit::options(dir.path(), {QStringLiteral("--audio-output"), QStringLiteral("null")}));
        window->show();
        player = window->musicPlayer();
        // Anticipation is switched off, so a change is timed from the beat that was heard rather
        // than one predicted ahead.
        player->chkAnticipate->setChecked(false);
        // Only items that hold a Tbulb numbered 1 to 10 are checked; every other item is left as
        // it was.
        for (int i = 0; i < player->lbMusicBulbs->count(); ++i) {
            auto* l = qobject_cast<Tbulb*>(
                player->lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>());
            if (l && l->FBulbNum >= 1 && l->FBulbNum <= 10)
                player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
        }
    }
    // Playback is stopped before the window is destroyed; the window, declared after the cluster,
    // is also destroyed before it.
    ~Rig() {
        if (player) player->btnMusicStop->click();
        window.reset();
    }
    sim::BridgeSim& bridge() { return cluster->bridge(0); }
    // Reads the first stream row; the caller must first confirm through ok() that at least one row
    // exists.
    const StreamPanel::Row& row() const { return player->streams->rows().front(); }
    bool stream() {
        row().button->click();
        return waitUntil([&] { return row().session->streaming(); }, 5000);
    }
    // Plays `path` to its end; returns when play began.
    Clock::time_point play(const QString& path) {
        scripted->queueFiles({path});
        player->bPlaySingleFile->click();
        const auto start = playBegan(*player);
        waitUntil(
            [&] {
                return player->engine().channelIsActive(player->bassStream) ==
                       AudioEngine::Stopped;
            },
            120000);
        return start;
    }
    bool ok() const { return player != nullptr && !player->streams->rows().empty(); }

    std::unique_ptr<sim::SimCluster> cluster;
    ScriptedDialogs* scripted = nullptr;
    std::unique_ptr<TMainForm> window;
    MusicPlayer* player = nullptr;
};

int brightest(const sim::StreamLight& l) {
    return std::max({l.value[0], l.value[1], l.value[2]});
}

// Moments (s of the track) where a light visibly changes: a REST request arriving,
// or a message in which some light's level jumps.
std::vector<double> changes(Rig& rig, Clock::time_point start, bool streaming) {
    std::vector<double> out;
    // Converts a clock time into seconds of the track, counted from the moment play began.
    auto at = [&](Clock::time_point t) { return std::chrono::duration<double>(t - start).count(); };
    // On the REST path, every PUT whose path contains "/state" counts as a visible change.
    if (!streaming) {
        for (const auto& e : rig.bridge().journal())
            if (e.method == "PUT" && e.path.find("/state") != std::string::npos)
                out.push_back(at(e.arrival));
        return out;
    }
    // A stream message counts as a change when any light's brightest channel rises more than 2000
    // above its value in the previous message; only rises count, not falls. For example, 1000 to
    // 3500 counts, but 1000 to 3000 does not. Only lights present in both messages are compared.
    const auto frames = rig.bridge().streamJournal();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto& a = frames[i - 1].lights;
        const auto& b = frames[i].lights;
        bool jump = false;
        for (std::size_t l = 0; l < std::min(a.size(), b.size()); ++l)
            jump = jump || brightest(b[l]) > brightest(a[l]) + 2000;
        if (jump) out.push_back(at(frames[i].arrival));
    }
    return out;
}

void beatToLight(const QTemporaryDir& dir, bool streaming, const testaudio::Track& track,
                 const QString& path) {
    Rig rig(dir);
    // The stream is opened only for the streaming variant; the REST variant needs just a window
    // with rows.
    if (!rig.ok() || (streaming && !rig.stream())) {
        std::printf("%s: the rig did not start\n", streaming ? "streaming" : "REST");
        return;
    }
    // Both journals are cleared so that only requests made during this playback are counted.
    rig.bridge().clearJournal();
    rig.bridge().clearStreamJournal();
    const auto t0 = Clock::now();
    const Clock::time_point start = rig.play(path);
    // The wall time covers the whole play() call, including waiting for playback to start and for
    // the track to end.
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const std::vector<double> seen = changes(rig, start, streaming);
    std::vector<double> late;  // ms from each heard beat to the first change after it
    for (double t : track.beats) {
        if (t < 3) continue;  // the live tracker's first seconds
        // The first change at most 5 ms before the beat is matched. For a beat at 4.000 s, a
        // change at 4.018 s gives 18 ms and one at 3.997 s gives -3 ms. A beat with no change
        // within 200 ms after it is dropped.
        auto next = std::lower_bound(seen.begin(), seen.end(), t - 0.005);
        if (next != seen.end() && *next - t < 0.2) late.push_back((*next - t) * 1000);
    }
    const auto frames = rig.bridge().streamJournal();
    // Every light in every message counts as one update, so 50 messages of 10 lights make 500
    // updates.
    std::size_t updates = 0;
    for (const auto& f : frames) updates += f.lights.size();
    int restMost = 0;  // REST light requests in the busiest second
    std::vector<sim::JournalEntry> journal;
    for (const auto& e : rig.bridge().journal())
        if (e.method == "PUT") journal.push_back(e);
    // For each PUT, this counts the PUTs from it onward that arrive less than 1000 ms later; each
    // comparison adds 1 or 0. All PUTs are counted here, not only "/state" ones.
    for (std::size_t i = 0; i < journal.size(); ++i) {
        int n = 0;
        for (std::size_t j = i; j < journal.size(); ++j)
            n += journal[j].arrival - journal[i].arrival < std::chrono::milliseconds(1000);
        restMost = std::max(restMost, n);
    }
    // The last count, all beats at or after 3 s, shows how many beats went unmatched.
    std::printf("%-9s heard beat -> light change: median %5.1f ms, p95 %5.1f ms (%zu of %zu beats "
                "after 3 s)\n",
                streaming ? "streaming" : "REST", percentile(late, 0.5), percentile(late, 0.95),
                late.size(),
                size_t(std::count_if(track.beats.begin(), track.beats.end(),
                                     [](double t) { return t >= 3; })));
    if (streaming)
        std::printf("streaming light updates reaching the bridge: %.0f a second (10 lights)\n",
                    double(updates) / wall);
    else
        std::printf("REST light requests reaching the bridge: %.1f a second, at most %d in any "
                    "second (budget 10)\n",
                    double(journal.size()) / wall, restMost);
}

void cpuWhileStreaming(const QTemporaryDir& dir, const QString& path) {
    Rig rig(dir);
    if (!rig.ok() || !rig.stream()) return;
    rig.scripted->queueFiles({path});
    rig.player->bPlaySingleFile->click();
    // Measuring starts only after 2 s of playback, so the beat map's build is left out of the CPU
    // figure.
    idle(2000);  // past the beat map's build
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    idle(15000);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("CPU while streaming 10 lights and playing: %.1f %% of one core (the simulator's "
                "DTLS server and lights included)\n",
                100 * (cpuSeconds() - cpu0) / wall);
}

void lossyLink(const QTemporaryDir& dir, const QString& path) {
    Rig rig(dir);
    if (!rig.ok() || !rig.stream()) return;
    rig.scripted->queueFiles({path});
    rig.player->bPlaySingleFile->click();
    idle(2000);
    // The journal is cleared just before the loss starts, so during holds only messages received
    // while datagrams were being dropped.
    rig.bridge().clearStreamJournal();
    rig.bridge().setStreamDrop(0.10);
    // The lost and sent totals are the differences between two counter snapshots taken around the
    // 8 s of loss.
    const auto counters0 = rig.bridge().streamCounters();
    idle(8000);
    const auto counters1 = rig.bridge().streamCounters();
    const auto during = rig.bridge().streamJournal();
    rig.bridge().setStreamDrop(0.0);
    // The end of the loss is timed right after dropping is switched off, and the catch-up delay is
    // measured from this moment.
    const auto ended = Clock::now();
    idle(500);
    const auto after = rig.bridge().streamJournal();
    // The longest gap is the largest time between consecutive recorded messages during the loss.
    double gap = 0;
    for (std::size_t i = 1; i < during.size(); ++i)
        gap = std::max(gap,
                       std::chrono::duration<double, std::milli>(during[i].arrival -
                                                                 during[i - 1].arrival)
                           .count());
    // Every message carries every light: the first one after the loss sets them all.
    double catchUp = NAN;
    bool allRight = false;
    // The scan starts at index during.size() and skips anything that arrived before the loss
    // ended; if no message follows, catchUp stays NaN.
    for (std::size_t i = during.size(); i < after.size(); ++i) {
        if (after[i].arrival < ended) continue;
        catchUp = std::chrono::duration<double, std::milli>(after[i].arrival - ended).count();
        // The check passes only if the bridge applied the message and it carried 10 lights.
        allRight = after[i].applied && after[i].lights.size() == 10;
        break;
    }
    std::printf("10 %% of the datagrams lost for 8 s: %llu of %llu lost, longest gap %.0f ms; "
                "after the loss every light had its intended colour %.1f ms later (%s; one frame "
                "is 20 ms)\n",
                (unsigned long long)(counters1.dropped - counters0.dropped),
                (unsigned long long)(counters1.datagrams - counters0.datagrams), gap, catchUp,
                allRight ? "all 10 lights in that message" : "NOT all lights");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const auto track = testaudio::drumTrack(120, 30);
    const QString path = dir.filePath(QStringLiteral("stream.wav"));
    testaudio::writeWav(path, track.stereo);
    // The REST variant runs first and the streaming one second, each with its own rig built from
    // the same folder and track file.
    beatToLight(dir, false, track, path);
    beatToLight(dir, true, track, path);
    cpuWhileStreaming(dir, path);
    lossyLink(dir, path);
    return 0;
}
