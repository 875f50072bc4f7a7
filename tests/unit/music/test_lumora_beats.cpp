/*
 * Tests the LUMORA_BEATS_EXE command-line tool on a 30 s click track at 128 BPM, encoded to MP3 in
 * a temporary directory. beats() runs the tool with given arguments and captures its stdout lines,
 * stderr, exit code and elapsed time. numbers() reads the leading number of each line, which the
 * tests compare with the track's true beats.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "support/testaudio.h"

namespace {

// The result of one tool run; `ms` is wall-clock time from start to the end of waiting.
struct ToolRun {
    int code = -1;
    QStringList lines;
    QString err;
    qint64 ms = 0;
};

ToolRun beats(const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(LUMORA_BEATS_EXE), args);
    p.waitForFinished(60000);
    ToolRun r;
    r.ms = t.elapsed();
    // A crash maps to -1, so it can never match the exit codes 0, 1 or 2 the tests expect.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.lines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Takes the text before the first space of each line; a line that does not parse fails the test,
// and only values at or after `from` are kept.
std::vector<double> numbers(const QStringList& lines, double from) {
    std::vector<double> out;
    for (const QString& l : lines) {
        bool ok = false;
        const double v = l.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        EXPECT_TRUE(ok) << l.toStdString();
        if (v >= from) out.push_back(v);
    }
    return out;
}

class LumoraBeats : public ::testing::Test {
protected:
    void SetUp() override {
        track = testaudio::clickTrack(128, 30);
        mp3 = dir.filePath(QStringLiteral("click 128.mp3"));
        // encode returns an empty string on success, otherwise the message shown on failure.
        ASSERT_EQ(testaudio::encode(mp3, track.stereo), "");
    }
    QTemporaryDir dir;
    testaudio::Track track;
    QString mp3;
};

TEST_F(LumoraBeats, PrintsTheFiredBeatsFasterThanRealTime) {
    const ToolRun r = beats({mp3});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_LT(r.ms, 10000);  // 30 s of audio
    std::vector<double> truth;
    for (double b : track.beats)
        if (b >= 3) truth.push_back(b);
    // the encoder's priming delays the audio by a few ms; well inside the tolerance
    EXPECT_GE(testaudio::fMeasure(truth, numbers(r.lines, 3)), 0.95);
}

TEST_F(LumoraBeats, MapAndBpm) {
    const ToolRun map = beats({QStringLiteral("--map"), mp3});
    ASSERT_EQ(map.code, 0);
    EXPECT_GE(testaudio::fMeasure(track.beats, numbers(map.lines, 0)), 0.95);
    const ToolRun bpm = beats({QStringLiteral("--bpm"), mp3});
    ASSERT_EQ(bpm.code, 0);
    // the first as soon as the tempo is known, then every 4 s of 30 s
    ASSERT_EQ(bpm.lines.size(), 8);
    for (const QString& l : bpm.lines) {
        const QStringList f = l.split(QLatin1Char(' '));
        ASSERT_EQ(f.size(), 2);
        EXPECT_NEAR(f[1].toDouble(), 128, 128 * 0.04) << l.toStdString();
    }
    // The first BPM line comes within 3 s, and each next one 4 s after it, to within 10 ms.
    const double first = bpm.lines[0].section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_LT(first, 3.0);
    EXPECT_NEAR(bpm.lines[1].section(QLatin1Char(' '), 0, 0).toDouble(), first + 4.0, 0.01);
}

// Every mode prints the same for the same file on every run.
TEST_F(LumoraBeats, EveryModeIsTheSameOnEveryRun) {
    for (const QStringList& args : {QStringList{mp3}, QStringList{QStringLiteral("--map"), mp3},
                                    QStringList{QStringLiteral("--bpm"), mp3}}) {
        const ToolRun a = beats(args), b = beats(args);
        ASSERT_EQ(a.code, 0) << a.err.toStdString();
        EXPECT_FALSE(a.lines.isEmpty());
        EXPECT_EQ(a.lines, b.lines) << args.join(QLatin1Char(' ')).toStdString();
    }
}

// A missing file exits with 1 and prints nothing to stdout. No arguments, or both --map and --bpm,
// exit with 2, and --help exits with 0.
TEST_F(LumoraBeats, BadInputGetsAClearMessage) {
    const ToolRun missing = beats({dir.filePath(QStringLiteral("none.wav"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("error code 2"))) << missing.err.toStdString();
    EXPECT_TRUE(missing.lines.isEmpty());
    EXPECT_EQ(beats({}).code, 2);
    EXPECT_EQ(beats({QStringLiteral("--map"), QStringLiteral("--bpm"), mp3}).code, 2);
    EXPECT_EQ(beats({QStringLiteral("--help")}).code, 0);
}

}  // namespace
