// The engine on a real audio path: a PulseAudio server of the test's own with a null
// sink (skipped where PulseAudio is not installed).
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>

#include "music/audioengine.h"
#include "support/qtwait.h"
#include "support/spawn.h"
#include "support/testaudio.h"

namespace {

class AudioDevice : public ::testing::Test {
protected:
    void SetUp() override {
        const QString pulse = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        const QString pacat = QStandardPaths::findExecutable(QStringLiteral("pacat"));
        if (pulse.isEmpty() || pacat.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
            GTEST_SKIP() << "PulseAudio is not installed";
        // this process and the server meet in a runtime folder of their own
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qunsetenv("PULSE_SERVER");
        // helpers start without QProcess, so the race checker can run this test
        ASSERT_EQ(
            spawn::run({pulse.toStdString(), "-n", "-D", "--exit-idle-time=-1", "-L",
                        "module-native-protocol-unix", "-L", "module-null-sink sink_name=null"},
                       10000),
            0);
        started = true;
        // a silent stream keeps the null sink from stalling at each stream start
        ASSERT_TRUE(keepAlive.start({pacat.toStdString(), "--latency-msec=20", "--raw",
                                     "--format=s16le", "--rate=44100", "--channels=2"},
                                    "/dev/zero"));
        // ... once it really plays
        const std::string pactl =
            QStandardPaths::findExecutable(QStringLiteral("pactl")).toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                std::string inputs;
                spawn::run({pactl, "list", "short", "sink-inputs"}, 2000, &inputs);
                return inputs.find_first_not_of(" \t\n") != std::string::npos;
            },
            5000));
        QThread::msleep(300);
    }
    void TearDown() override {
        engine.free();
        keepAlive.stop();
        if (started) stopServer();
    }
    // Ends the sound server; its exit code.
    int stopServer() {
        started = false;
        return spawn::run(
            {QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).toStdString(), "-k"},
            5000);
    }
    QTemporaryDir runtime;
    QTemporaryDir dir;
    spawn::Process keepAlive;
    bool started = false;
    AudioEngine engine;
};

TEST_F(AudioDevice, PlaysThroughTheDeviceWithPositionLevelsAndBeats) {
    ASSERT_FALSE(QMediaDevices::defaultAudioOutput().isNull());
    ASSERT_TRUE(engine.init(AudioEngine::Output::Device));
    ASSERT_TRUE(engine.usingDevice());
    const auto click = testaudio::clickTrack(120, 4);
    const QString wav = dir.filePath(QStringLiteral("click.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, click.stereo));
    const uint32_t h = engine.streamCreateFile(wav);
    ASSERT_GE(h, 100u);
    std::mutex m;
    std::vector<std::pair<double, double>> beats;  // (beat, played position then)
    engine.beatCallbackSet(h, [&](uint32_t, double at) {
        const double played = double(engine.channelGetPosition(h)) / 4 / 44100;
        std::lock_guard lock(m);
        beats.emplace_back(at, played);
    });
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(engine.channelPlay(h, true));
    const auto played = [&] { return double(engine.channelGetPosition(h)) / 4 / 44100; };
    // the device may take a moment to start (the server's first stream)
    ASSERT_TRUE(waitUntil([&] { return played() > 0.1; }, 4000));
    // from then on the played position follows the clock
    QElapsedTimer second;
    second.start();
    const double p0 = played();
    uint32_t loudest = 0;
    waitUntil(
        [&] {
            const uint32_t level = engine.channelGetLevel(h);
            if (level != 0xFFFFFFFFu) loudest = std::max(loudest, level & 0xFFFF);
            return second.elapsed() >= 1000;
        },
        2000);
    EXPECT_NEAR(played() - p0, second.elapsed() / 1000.0, 0.15);
    EXPECT_GT(loudest, 10000u);
    EXPECT_TRUE(waitUntil([&] { return engine.channelIsActive(h) == AudioEngine::Stopped; }, 8000));
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(engine.channelGetPosition(h), engine.channelGetLength(h));
    std::lock_guard lock(m);
    EXPECT_GE(beats.size(), 3u);
    // never before it is heard; the bound on lateness leaves room for a busy machine
    for (const auto& [at, pos] : beats) {
        EXPECT_GE(pos, at - 0.001);
        EXPECT_LT(pos, at + 0.1);
    }
}

// The sound server goes away while a track plays: the stream ends (the playlist can go
// on) instead of playing forever at a frozen position, and playing again says why not.
TEST_F(AudioDevice, ALostServerEndsTheStream) {
    ASSERT_TRUE(engine.init(AudioEngine::Output::Device));
    const QString wav = dir.filePath(QStringLiteral("long.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, testaudio::clickTrack(120, 20).stereo));
    const uint32_t h = engine.streamCreateFile(wav);
    ASSERT_GE(h, 100u);
    ASSERT_TRUE(engine.channelPlay(h, true));
    ASSERT_TRUE(waitUntil([&] { return engine.channelGetPosition(h) > 44100 * 4 / 2; }, 4000));
    keepAlive.stop();
    ASSERT_EQ(stopServer(), 0);
    EXPECT_TRUE(waitUntil([&] { return engine.channelIsActive(h) != AudioEngine::Playing; }, 3000))
        << "state " << engine.channelIsActive(h);
    const int64_t at = engine.channelGetPosition(h);
    EXPECT_GT(at, 44100 * 4 / 2);  // where it was heard, not the end
    EXPECT_LT(at, engine.channelGetLength(h));
    EXPECT_FALSE(engine.channelPlay(h, false));
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Start);
}

}  // namespace
