#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "music/audiodecoder.h"
#include "music/audioengine.h"
#include "music/beatreplay.h"
#include "music/beattracking.h"
#include "support/testaudio.h"

namespace {

std::vector<double> after(const std::vector<double>& v, double from) {
    std::vector<double> out;
    for (double x : v)
        if (x >= from) out.push_back(x);
    return out;
}

class BeatMapTempo : public ::testing::TestWithParam<double> {};

TEST_P(BeatMapTempo, MapFindsTheBeatsOfAClickTrack) {
    QTemporaryDir dir;
    const auto track = testaudio::clickTrack(GetParam(), 20);
    const QString wav = dir.filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, track.stereo));
    const BeatMapResult map = computeBeatMap(wav);
    ASSERT_EQ(map.error, AudioError::Ok);
    EXPECT_NEAR(map.seconds, 20.0, 0.01);
    const double f = testaudio::fMeasure(track.beats, map.beats);
    EXPECT_GE(f, 0.95) << "bpm " << GetParam();
    // the reported tempo from the map is the track's (or half/double of it)
    const float bpm = bpmFromBeats(map.beats, 6, 14);
    const double ratio = bpm / GetParam();
    EXPECT_TRUE(std::fabs(ratio - 1) < 0.04 || std::fabs(ratio - 2) < 0.08 ||
                std::fabs(ratio - 0.5) < 0.02)
        << bpm;
}

INSTANTIATE_TEST_SUITE_P(Tempi, BeatMapTempo, ::testing::Values(80.0, 120.0, 140.0, 174.0));

// Grooves whose beat can be mistaken by an octave: a slow beat with hats between must
// stay slow, a half-time groove (kick and snare at half the beat) and a fast one must
// keep their beat, and a tempo change is followed.
TEST(BeatMap, KeepsTheBeatOfAGroove) {
    struct Case {
        double bpm;
        bool halfTime;
        double bpm2;  // from 20 s on (0: none)
    };
    QTemporaryDir dir;
    for (const Case c : {Case{72, false, 0}, Case{95, false, 0}, Case{90, true, 0},
                         Case{140, true, 0}, Case{180, true, 0}, Case{174, false, 0},
                         Case{100, false, 128}}) {
        const auto track = testaudio::drumTrack(c.bpm, 40, c.bpm2, 20, c.halfTime);
        const QString wav = dir.filePath(QStringLiteral("groove %1.wav").arg(c.bpm));
        ASSERT_TRUE(testaudio::writeWav(wav, track.stereo));
        const BeatMapResult map = computeBeatMap(wav);
        EXPECT_GE(testaudio::fMeasure(track.beats, map.beats), 0.95)
            << c.bpm << (c.halfTime ? " half-time" : "") << " -> " << c.bpm2 << ": "
            << map.beats.size() << " beats for " << track.beats.size();
    }
}

// A swing groove whose swung eighth is louder than its beat: the map stays on the beat.
TEST(BeatMap, KeepsTheBeatOfASwingGroove) {
    QTemporaryDir dir;
    for (const double bpm : {100.0, 135.0}) {
        const auto track = testaudio::swingTrack(bpm, 30);
        const QString wav = dir.filePath(QStringLiteral("swing %1.wav").arg(bpm));
        ASSERT_TRUE(testaudio::writeWav(wav, track.stereo));
        EXPECT_GE(testaudio::fMeasure(track.beats, computeBeatMap(wav).beats), 0.9) << bpm;
    }
}

// The same file gives the same map every time.
TEST(BeatMap, IsTheSameOnEveryRun) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("groove.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, testaudio::drumTrack(118, 20).stereo));
    const BeatMapResult a = computeBeatMap(wav), b = computeBeatMap(wav);
    ASSERT_FALSE(a.beats.empty());
    EXPECT_EQ(a.beats, b.beats);
}

// Freeing a stream cancels its beat map and does not wait for it, however long the
// map takes: here one that never looks at the cancel flag and ends only when the
// test lets it (or after 10 s).
TEST(BeatMap, FreeingAStreamDoesNotWaitForItsMap) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("track.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, testaudio::clickTrack(120, 3).stereo));
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool started = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    AudioEngine engine;
    ASSERT_TRUE(engine.init(AudioEngine::Output::Silent));
    engine.setBeatMapBuilder([gate](const QString&, const std::atomic<bool>*) {
        std::unique_lock lock(gate->m);
        gate->started = true;
        gate->cv.notify_all();
        gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->open; });
        return BeatMapResult{};
    });
    const uint32_t h = engine.streamCreateFile(wav);
    ASSERT_NE(h, 0u);
    {
        std::unique_lock lock(gate->m);
        ASSERT_TRUE(
            gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->started; }));
    }
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(engine.streamFree(h));
    const qint64 freeMs = t.elapsed();
    {
        std::lock_guard lock(gate->m);
        gate->open = true;
    }
    gate->cv.notify_all();
    EXPECT_LT(freeMs, 2000) << "freeing the stream waited for its beat map";
    EXPECT_FALSE(engine.beatMapReady(h));
}

TEST(LiveBeatTracker, FollowsAClickTrackAfterItsFirstSeconds) {
    const auto track = testaudio::clickTrack(120, 20);
    LiveBeatTracker live;
    std::vector<double> beats;
    for (size_t at = 0; at < track.stereo.size(); at += 2 * 1000) {
        const size_t frames = std::min<size_t>(1000, (track.stereo.size() - at) / 2);
        live.process(track.stereo.data() + at, frames, beats);
    }
    EXPECT_GE(testaudio::fMeasure(after(track.beats, 4), after(beats, 4)), 0.9);
}

TEST(BeatSchedule, LiveUntilTheMapThenTheMapWithoutDoubles) {
    BeatSchedule s;
    s.reset(0);
    s.addLive(0.50);
    s.addLive(1.02);
    EXPECT_EQ(s.due(0.4), std::vector<double>{});
    EXPECT_EQ(s.due(0.6), std::vector<double>{0.50});
    EXPECT_EQ(s.due(1.1), std::vector<double>{1.02});
    s.setMap({0.5, 1.0, 1.5, 2.0, 2.5});
    // 1.0 is the live beat already fired; 1.5 comes when heard
    EXPECT_EQ(s.due(1.4), std::vector<double>{});
    EXPECT_EQ(s.due(1.5), std::vector<double>{1.5});
    // map beats may be taken ahead by a lead
    EXPECT_EQ(s.due(1.9, 0.1), std::vector<double>{2.0});
    // a seek: only beats after the new position
    s.reset(0.7);
    EXPECT_EQ(s.due(1.0), std::vector<double>{1.0});
    // a beat long behind the played position is dropped, not fired late
    s.reset(0);
    EXPECT_EQ(s.due(2.6), std::vector<double>{2.5});
}

TEST(BeatSchedule, BpmFromBeatsFoldsIntoRange) {
    std::vector<double> beats;
    for (int i = 0; i < 20; ++i) beats.push_back(i * 0.25);  // 240 BPM -> 120
    EXPECT_NEAR(bpmFromBeats(beats, 0, 10), 120.0, 0.5);
    beats.clear();
    for (int i = 0; i < 20; ++i) beats.push_back(i * 1.5);  // 40 BPM -> 80
    EXPECT_NEAR(bpmFromBeats(beats, 0, 40), 80.0, 0.5);
    EXPECT_EQ(bpmFromBeats({1.0, 2.0}, 0, 10), 0.0f);
}

// The replay of a click track, the beat map ready at `mapAt` seconds of playing.
BeatReplay replayClicks(const testaudio::Track& track, double mapAt) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("click.wav"));
    EXPECT_TRUE(testaudio::writeWav(wav, track.stereo));
    return replayBeats(wav, mapAt);
}

TEST(BeatReplay, FiresLiveBeatsThenTheMap) {
    const auto track = testaudio::clickTrack(120, 20);
    const BeatReplay r = replayClicks(track, 5.0);
    ASSERT_EQ(r.error, AudioError::Ok);
    EXPECT_NEAR(r.length, 20.0, 0.01);
    EXPECT_GE(testaudio::fMeasure(after(track.beats, 5), after(r.fired, 5)), 0.97);
    for (size_t i = 1; i < r.fired.size(); ++i) EXPECT_GT(r.fired[i], r.fired[i - 1]);
    ASSERT_FALSE(r.bpm.empty());
    EXPECT_NEAR(r.bpm.back().second, 120.0, 120 * 0.04);
    // from the live beats, within the first seconds; then every 4 s
    EXPECT_LT(r.bpm.front().first, 3.0);
    EXPECT_NEAR(r.bpm.front().second, 120.0, 120 * 0.04);
    ASSERT_GE(r.bpm.size(), 2u);
    EXPECT_NEAR(r.bpm[1].first, r.bpm[0].first + 4.0, 0.01);
}

// A track of a few seconds: the live beats until the map, then the map, keep its beat
// and its tempo.
TEST(BeatReplay, AShortTrackKeepsItsBeat) {
    const auto track = testaudio::clickTrack(120, 6);
    const BeatReplay r = replayClicks(track, 0.5);
    ASSERT_EQ(r.error, AudioError::Ok);
    EXPECT_GE(testaudio::fMeasure(after(track.beats, 2.5), after(r.fired, 2.5)), 0.9);
    ASSERT_FALSE(r.bpm.empty());
    for (const auto& [at, bpm] : r.bpm) EXPECT_NEAR(bpm, 120, 120 * 0.04) << "at " << at;
}
}  // namespace
