#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "music/audiodecoder.h"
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

struct TempoCase {
    double bpm;
};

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

// Grooves whose beat the tracker can get wrong by an octave: a slow beat with hats
// between must stay slow; a half-time groove and a fast one must not be halved.
TEST(BeatMap, KeepsTheBeatOfAGroove) {
    struct Case {
        double bpm;
        bool halfTime;
    };
    QTemporaryDir dir;
    for (const Case c : {Case{80, false}, Case{95, false}, Case{140, true}, Case{174, false}}) {
        const auto track = testaudio::drumTrack(c.bpm, 30, 0, 0, c.halfTime);
        const QString wav = dir.filePath(QStringLiteral("groove %1.wav").arg(c.bpm));
        ASSERT_TRUE(testaudio::writeWav(wav, track.stereo));
        const BeatMapResult map = computeBeatMap(wav);
        EXPECT_GE(testaudio::fMeasure(track.beats, map.beats), 0.95)
            << c.bpm << (c.halfTime ? " half-time" : "") << ": " << map.beats.size() << " beats for "
            << track.beats.size();
    }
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

// A track too short for the whole-track tracker: its live beats carry it.
TEST(BeatReplay, AShortTrackKeepsItsLiveBeats) {
    const auto track = testaudio::clickTrack(120, 6);
    const BeatReplay r = replayClicks(track, 0.5);
    ASSERT_EQ(r.error, AudioError::Ok);
    EXPECT_TRUE(r.map.empty());
    EXPECT_GE(testaudio::fMeasure(after(track.beats, 2.5), after(r.fired, 2.5)), 0.9);
    ASSERT_EQ(r.bpm.size(), 1u);
    EXPECT_NEAR(r.bpm[0].second, 120, 120 * 0.04);
}
}  // namespace
