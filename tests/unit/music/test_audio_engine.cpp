/*
 * Tests the decoder and the playback engine against generated audio that is written to a temporary
 * folder. A WAV is written directly and every other format goes through testaudio::encode, which
 * returns an empty string on success. AudioDecoder is driven directly: open returns an AudioError,
 * read appends interleaved stereo floats and returns how much it added, and seek and the length
 * and position calls work in frames. AudioEngine runs with silent output, is driven through
 * handles from streamCreateFile, and reports each call's failure through the static errorGetCode.
 * Engine positions are divided by 4 and then by 44100 to give seconds, and callback results are
 * gathered under a mutex.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <random>

#include <sys/stat.h>

#include "music/audiodecoder.h"
#include "music/audioengine.h"
#include "support/testaudio.h"

namespace {

// Every listed format decodes to the audio that was encoded.
class DecodeFormat : public ::testing::TestWithParam<const char*> {};

// Reading 4096 frames at a time until read returns 0 collects the whole file. Dividing the sample
// count by 2 channels and kRate gives seconds.
TEST_P(DecodeFormat, DecodesToTheRightLengthAndLevel) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tone.") + QLatin1String(GetParam()));
    const auto track = testaudio::toneTrack(3.0, 0.5f);
    if (QLatin1String(GetParam()) == QLatin1String("wav")) {
        ASSERT_TRUE(testaudio::writeWav(path, track.stereo));
    } else {
        const std::string err = testaudio::encode(path, track.stereo);
        ASSERT_EQ(err, "");
    }
    AudioDecoder dec;
    ASSERT_EQ(dec.open(path), AudioError::Ok);
    std::vector<float> pcm;
    while (dec.read(pcm, 4096) > 0) {
    }
    const double seconds = double(pcm.size()) / 2 / AudioDecoder::kRate;
    // lossy codecs add their priming and padding
    EXPECT_NEAR(seconds, 3.0, 0.1);
    // Once the end has been read, lengthFrames matches the frames delivered exactly, even where a
    // lossy codec makes the audio longer than 3 s.
    EXPECT_EQ(dec.lengthFrames() * 2, int64_t(pcm.size()));
    float peak = 0;
    // The peak is taken over the middle half only, away from whatever a codec does at either end;
    // the 0.5 tone should come back at about 0.5.
    for (size_t i = pcm.size() / 4; i < pcm.size() * 3 / 4; ++i)
        peak = std::max(peak, std::fabs(pcm[i]));
    EXPECT_NEAR(peak, 0.5, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFormat,
                         ::testing::Values("wav", "mp3", "m4a", "mp4", "ogg", "flac", "wma"));

TEST(AudioDecoder, RefusesWhatIsNotAudio) {
    QTemporaryDir dir;
    AudioDecoder dec;
    // A missing file is FileOpen. A file that opens but holds 5000 bytes of 'x' is FileForm.
    EXPECT_EQ(dec.open(dir.filePath(QStringLiteral("missing.mp3"))), AudioError::FileOpen);
    QFile junk(dir.filePath(QStringLiteral("junk.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'x'));
    junk.close();
    EXPECT_EQ(dec.open(junk.fileName()), AudioError::FileForm);

    // A WAV that claims 1 Hz would resample each block of it into hundreds of
    // megabytes; rates outside what audio uses are refused, the edges are kept.
    const auto tone = testaudio::toneTrack(0.5, 0.5f);
    for (const auto& [rate, expected] :
         {std::pair{1u, AudioError::FileForm}, std::pair{999u, AudioError::FileForm},
          std::pair{1000u, AudioError::Ok}, std::pair{768000u, AudioError::Ok},
          std::pair{768001u, AudioError::FileForm}}) {
        const QString path = dir.filePath(QStringLiteral("rate %1.wav").arg(rate));
        ASSERT_TRUE(testaudio::writeWav(path, tone.stereo));
        QFile wav(path);
        ASSERT_TRUE(wav.open(QIODevice::ReadWrite));
        // Offset 24 of the standard 44-byte WAV header holds the sample rate, followed by the byte
        // rate. Writing rate*4 keeps the two consistent for 16-bit stereo, so only the rate itself
        // decides. Rates from 1000 to 768000 Hz, both ends included, are accepted.
        const uint32_t fields[] = {rate, rate * 4};  // sample rate, byte rate
        wav.seek(24);
        wav.write(reinterpret_cast<const char*>(fields), sizeof fields);  // little-endian host
        wav.close();
        EXPECT_EQ(dec.open(path), expected) << rate << " Hz";
    }
}

namespace {
// Decodes a whole file. If open fails, the result is an empty vector, which callers see as zero
// length.
std::vector<float> decodeAll(const QString& path) {
    AudioDecoder dec;
    std::vector<float> pcm;
    if (dec.open(path) != AudioError::Ok) return pcm;
    while (dec.read(pcm, 4096) > 0) {
    }
    return pcm;
}

// Peak of one channel (0 is left, 1 is right) over the frames from "from" up to, but not
// including, "to", stepping through interleaved samples. The index is kept inside pcm, so a range
// past the decoded audio is cut to what exists.
float peakOf(const std::vector<float>& pcm, size_t from, size_t to, size_t channel) {
    float peak = 0;
    for (size_t i = from * 2 + channel; i < to * 2 && i < pcm.size(); i += 2)
        peak = std::max(peak, std::fabs(pcm[i]));
    return peak;
}
}  // namespace

// A chained Ogg file (a stereo part, then a mono one) changes its frames midway.
TEST(AudioDecoder, FollowsAFileWhoseChannelsChangeMidway) {
    QTemporaryDir dir;
    const QString stereoPart = dir.filePath(QStringLiteral("stereo.ogg"));
    const QString monoPart = dir.filePath(QStringLiteral("mono.ogg"));
    const auto tone = testaudio::toneTrack(1.5, 0.5f);
    ASSERT_EQ(testaudio::encode(stereoPart, tone.stereo), "");
    // Here the trailing 1 asks for a one-channel encoding. The two files are then joined byte for
    // byte into one chained file of about 3 s.
    ASSERT_EQ(testaudio::encode(monoPart, tone.stereo, 1), "");
    QFile chained(dir.filePath(QStringLiteral("chained.ogg")));
    ASSERT_TRUE(chained.open(QIODevice::WriteOnly));
    for (const QString& part : {stereoPart, monoPart}) {
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        chained.write(f.readAll());
    }
    chained.close();
    const auto pcm = decodeAll(chained.fileName());
    const size_t frames = pcm.size() / 2;
    EXPECT_NEAR(double(frames) / AudioDecoder::kRate, 3.0, 0.15);
    // the mono part plays on both sides
    const size_t lastQuarter = frames * 3 / 4;
    EXPECT_GT(peakOf(pcm, lastQuarter, frames, 0), 0.3f);
    EXPECT_GT(peakOf(pcm, lastQuarter, frames, 1), 0.3f);
}

// Damage in the middle of a file loses the audio around it, not the rest.
TEST(AudioDecoder, DamageLosesOnlyTheAudioAroundIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.flac"));
    ASSERT_EQ(testaudio::encode(path, testaudio::toneTrack(3.0, 0.5f).stereo), "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The fixed seed makes the noise the same on every run. It overwrites 2000 bytes a third of
    // the way in, and more than 2.5 of the 3 s must still decode.
    std::mt19937 gen(7);
    QByteArray noise(2000, '\0');
    for (char& c : noise) c = char(gen());
    file.seek(file.size() / 3);
    file.write(noise);
    file.close();
    const auto pcm = decodeAll(path);
    EXPECT_GT(double(pcm.size()) / 2 / AudioDecoder::kRate, 2.5);
}

// Only regular files open: a named pipe would block the engine's thread for good,
// and a name FFmpeg reads as a network address never reaches the network.
// An RF64 file says how many frames it holds in 64 bits; a claim beyond any
// real track is not believed, so the length in bytes cannot pass 64 bits.
TEST(AudioDecoder, ALengthTheFileClaimsIsBounded) {
    QTemporaryDir dir;
    // Builds an RF64 file by hand, and le writes v little-endian in the given number of bytes. The
    // 32-bit sizes are all ones, so the ds64 chunk carries the real ones. The data size is capped
    // at 2^60 frames times 4 so that it fits 64 bits. For example, a claim of 2^62 frames gives
    // 2^62 bytes, and ten minutes gives 26460000 frames and 105840000 bytes. Only one second of
    // silence actually follows.
    const auto write = [&](const QString& name, std::uint64_t claimedFrames) {
        QByteArray data(44100 * 4, '\0');  // one second of 16-bit stereo silence
        auto le = [](std::uint64_t v, int bytes) {
            QByteArray b;
            for (int i = 0; i < bytes; ++i) b.append(char((v >> (8 * i)) & 0xFF));
            return b;
        };
        QByteArray f = "RF64" + le(0xFFFFFFFFu, 4) + "WAVE";
        // the count of frames is the claim, the data's size as much of it as fits 64 bits
        const std::uint64_t bytes = std::min(claimedFrames, std::uint64_t(1) << 60) * 4;
        f += "ds64" + le(28, 4) + le(0xFFFFFFFFFFFFull, 8) + le(bytes, 8) + le(claimedFrames, 8) +
             le(0, 4);
        f += "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) +
             le(16, 2);
        f += "data" + le(0xFFFFFFFFu, 4) + data;
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f);
        return out.fileName();
    };
    struct Case {
        std::uint64_t claim;
        int64_t lowest, highest;  // frames
    } cases[] = {
        {std::uint64_t(1) << 62, 0, AudioDecoder::kMaxClaimedFrames},  // 2^64 bytes
        {std::uint64_t(1) << 40, 0, AudioDecoder::kMaxClaimedFrames},  // 800 years
        {600 * 44100, 600 * 44100, 600 * 44100},                       // ten minutes: believed
    };
    // Claims of 2^62 and 2^40 frames must come out at or below kMaxClaimedFrames, while ten
    // minutes is believed exactly. Whatever the claim, reading yields exactly the second that is
    // present: 44100 frames, 88200 samples.
    for (const Case& c : cases) {
        AudioDecoder dec;
        ASSERT_EQ(dec.open(write(QStringLiteral("claim.wav"), c.claim)), AudioError::Ok) << c.claim;
        EXPECT_GE(dec.lengthFrames(), c.lowest) << c.claim;
        EXPECT_LE(dec.lengthFrames(), c.highest) << c.claim;
        // what the file holds is played whatever it claims
        std::vector<float> pcm;
        while (dec.read(pcm, 8192) > 0) {
        }
        EXPECT_EQ(pcm.size(), 44100u * 2) << c.claim;
        // After the whole file has been read, the length is never below the frames actually
        // delivered.
        EXPECT_GE(dec.lengthFrames(), 44100) << c.claim;
    }
}

// A named pipe, a folder and a tcp address all give FileOpen. The whole check must finish within a
// second, so opening the pipe does not wait for a writer.
TEST(AudioDecoder, OpensOnlyRegularFiles) {
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.mp3")));
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    AudioDecoder dec;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(dec.open(QFile::decodeName(fifo)), AudioError::FileOpen);
    EXPECT_EQ(dec.open(dir.path()), AudioError::FileOpen);
    EXPECT_EQ(dec.open(QStringLiteral("tcp://127.0.0.1:9")), AudioError::FileOpen);
    EXPECT_LT(t.elapsed(), 1000);
}

TEST(AudioDecoder, SeeksToTheExactFrame) {
    QTemporaryDir dir;
    // a ramp: every frame's value tells where it is
    std::vector<float> ramp(size_t(AudioDecoder::kRate) * 2 * 2);
    for (size_t f = 0; f * 2 < ramp.size(); ++f)
        ramp[f * 2] = ramp[f * 2 + 1] = float(f) / 100000.0f;
    const QString wav = dir.filePath(QStringLiteral("ramp.wav"));
    ASSERT_TRUE(testaudio::writeWav(wav, ramp));
    AudioDecoder dec;
    ASSERT_EQ(dec.open(wav), AudioError::Ok);
    ASSERT_TRUE(dec.seek(50000));
    std::vector<float> pcm;
    ASSERT_EQ(dec.read(pcm, 10), 10);
    EXPECT_NEAR(pcm[0], 0.5f, 0.0001f);
    // After reading 10 frames from frame 50000, the position has moved on to 50010.
    EXPECT_EQ(dec.positionFrames(), 50010);
}

// Silent output lets these tests run with no sound device. Each test starts from the click track
// written to track.wav.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.init(AudioEngine::Output::Silent));
        EXPECT_FALSE(engine.usingDevice());
        wav = dir.filePath(QStringLiteral("track.wav"));
        track = testaudio::clickTrack(120, 6);
        ASSERT_TRUE(testaudio::writeWav(wav, track.stereo));
    }
    static void sleepMs(int ms) { QThread::msleep(ms); }
    QTemporaryDir dir;
    AudioEngine engine;
    QString wav;
    testaudio::Track track;
};

TEST_F(EngineTest, PlayPauseResumeStopAndPositions) {
    const uint32_t h = engine.streamCreateFile(wav);
    ASSERT_GE(h, 100u);
    // The length is the frame count (interleaved samples divided by 2) times 4, the same unit as
    // the positions.
    EXPECT_EQ(engine.channelGetLength(h), int64_t(track.stereo.size() / 2) * 4);
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Stopped);
    ASSERT_TRUE(engine.channelPlay(h, true));
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Playing);
    sleepMs(300);
    const int64_t p1 = engine.channelGetPosition(h);
    // 300 ms after play starts, the position is near 0.3 s. With silent output it advances with
    // the clock.
    EXPECT_NEAR(double(p1) / 4 / 44100, 0.3, 0.15);
    ASSERT_TRUE(engine.channelPause(h));
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Paused);
    const int64_t paused = engine.channelGetPosition(h);
    sleepMs(200);
    EXPECT_EQ(engine.channelGetPosition(h), paused);
    // level calls fail while paused, with "not playing"
    EXPECT_EQ(engine.channelGetLevel(h), 0xFFFFFFFFu);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::NoPlay);
    ASSERT_TRUE(engine.channelPlay(h, false));
    sleepMs(200);
    EXPECT_GT(engine.channelGetPosition(h), paused);
    ASSERT_TRUE(engine.channelStop(h));
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Stopped);
    // seek, then play on from there
    ASSERT_TRUE(engine.channelSetPosition(h, 44100 * 4 * 4));
    EXPECT_EQ(engine.channelGetPosition(h), 44100 * 4 * 4);
    // A position 4000 past the length is refused, with Position as the error.
    EXPECT_FALSE(engine.channelSetPosition(h, engine.channelGetLength(h) + 4000));
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Position);
    ASSERT_TRUE(engine.channelPlay(h, false));
    sleepMs(100);
    EXPECT_GE(engine.channelGetPosition(h), 44100 * 4 * 4);
    // After streamFree the handle is unknown: asking about it reports Stopped and sets the Handle
    // error.
    EXPECT_TRUE(engine.streamFree(h));
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Stopped);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Handle);
}

TEST_F(EngineTest, LevelFollowsTheAudio) {
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(testaudio::writeWav(tone, testaudio::toneTrack(2, 0.5f).stereo));
    const uint32_t h = engine.streamCreateFile(tone);
    ASSERT_TRUE(engine.channelPlay(h, true));
    sleepMs(200);
    const uint32_t level = engine.channelGetLevel(h);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Ok);
    // A tone at amplitude 0.5 gives about 0.5 × 32768 = 16384 in each 16-bit half of the level:
    // the low half is the left channel and the high half the right.
    EXPECT_NEAR(double(level & 0xFFFF), 16384, 400);
    EXPECT_NEAR(double(level >> 16), 16384, 400);
}

TEST_F(EngineTest, EndsByItselfAndFailsClearly) {
    const QString shortWav = dir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(testaudio::writeWav(shortWav, testaudio::toneTrack(0.3, 0.2f).stereo));
    const uint32_t h = engine.streamCreateFile(shortWav);
    ASSERT_TRUE(engine.channelPlay(h, true));
    QElapsedTimer t;
    t.start();
    while (engine.channelIsActive(h) == AudioEngine::Playing && t.elapsed() < 3000) sleepMs(10);
    EXPECT_EQ(engine.channelIsActive(h), AudioEngine::Stopped);
    EXPECT_NEAR(double(t.elapsed()), 300, 150);
    EXPECT_EQ(engine.channelGetPosition(h), engine.channelGetLength(h));

    // A missing file gives handle 0 with FileOpen, and an unknown handle gives Handle.
    EXPECT_EQ(engine.streamCreateFile(dir.filePath(QStringLiteral("none.mp3"))), 0u);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::FileOpen);
    EXPECT_FALSE(engine.channelPlay(12345, true));
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Handle);
    AudioEngine idle;
    // An engine never initialised hands out no handle and reports Init. A second init of a running
    // engine reports Already.
    EXPECT_EQ(idle.streamCreateFile(wav), 0u);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Init);
    EXPECT_FALSE(engine.init(AudioEngine::Output::Silent));
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Already);
}

TEST_F(EngineTest, BeatsFireWhenHeardAndBpmIsReported) {
    const QString longWav = dir.filePath(QStringLiteral("long.wav"));
    const auto click = testaudio::clickTrack(120, 10);
    ASSERT_TRUE(testaudio::writeWav(longWav, click.stereo));
    const uint32_t h = engine.streamCreateFile(longWav);
    std::mutex m;
    std::vector<std::pair<double, double>> beats;  // (beat time, played position then)
    std::vector<std::pair<float, double>> bpms;    // (BPM, played position then)
    // Each beat records the beat's time and the position heard at that moment, so the check can
    // show it is never early and at most 0.1 s late.
    ASSERT_TRUE(engine.beatCallbackSet(h, [&](uint32_t, double at) {
        const double played = double(engine.channelGetPosition(h)) / 4 / 44100;
        std::lock_guard lock(m);
        beats.emplace_back(at, played);
    }));
    ASSERT_TRUE(engine.bpmCallbackSet(
        h,
        [&](uint32_t, float bpm) {
            const double played = double(engine.channelGetPosition(h)) / 4 / 44100;
            std::lock_guard lock(m);
            bpms.emplace_back(bpm, played);
        },
        4.0, 0x00C8002D));
    ASSERT_TRUE(engine.channelPlay(h, true));
    // until the beats up to 6.5 s have been heard and the second BPM report came
    const auto heard = [&] {
        const bool far = engine.channelGetPosition(h) >= int64_t(6.6 * 44100) * 4;
        std::lock_guard lock(m);  // never held while calling the engine
        return far && bpms.size() >= 2;
    };
    QElapsedTimer waited;
    waited.start();
    while (!heard() && engine.channelIsActive(h) == AudioEngine::Playing &&
           waited.elapsed() < 30000)
        sleepMs(20);
    std::lock_guard lock(m);
    std::vector<double> times;
    for (const auto& [at, played] : beats) {
        times.push_back(at);
        EXPECT_GE(played, at - 0.001);  // never before it is heard
        EXPECT_LT(played, at + 0.1);    // and soon after, also on a busy machine
    }
    std::vector<double> truth;
    // Only beats between 2 and 6.5 s are compared with the click track's true beats, and fMeasure
    // must reach 0.95.
    for (double b : click.beats)
        if (b > 2 && b < 6.5) truth.push_back(b);
    std::vector<double> found;
    for (double b : times)
        if (b > 2 && b < 6.5) found.push_back(b);
    EXPECT_GE(testaudio::fMeasure(truth, found), 0.95);
    // as soon as the tempo is known (the map is made in the first second), then every
    // 4 s of the track
    ASSERT_GE(bpms.size(), 2u);
    // The first BPM report comes before 3 s of audio has played, and later reports are 4 s apart
    // within 0.25 s. Each report is within 4% of 120.
    EXPECT_LT(bpms[0].second, 3.0);
    for (std::size_t i = 1; i < bpms.size(); ++i)
        EXPECT_NEAR(bpms[i].second - bpms[i - 1].second, 4.0, 0.25) << i;
    for (const auto& [bpm, played] : bpms) EXPECT_NEAR(bpm, 120, 120 * 0.04) << played;
    EXPECT_TRUE(engine.beatMapReady(h));
}

}  // namespace
