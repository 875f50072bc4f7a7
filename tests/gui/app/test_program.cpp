// The lumora program as a user starts it: without a display, with --version, and the demo
// (its simulator, lamp panel and Lumora as processes), which must leave nothing behind
// however it ends.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

#include "ui/appoptions.h"
#include "buildinfo.h"

namespace {

constexpr int kDemoLimitMs = 90000;  // generous: the sanitizer builds start slowly

// Reads the program's output until `needle` appears or the limit passes.
bool waitForOutput(QProcess& p, QByteArray& out, const QByteArray& needle, int ms) {
    const QDeadlineTimer deadline(ms);
    for (;;) {
        out += p.readAllStandardOutput();
        if (out.contains(needle)) return true;
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning) return false;
        p.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 500)));
    }
}

// The processes `pid` started that still run.
QList<pid_t> childrenOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> found;
    if (!f.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& p : f.readAll().split(' '))
        if (p.toInt() > 0) found << pid_t(p.toInt());
    return found;
}

QByteArray commandOf(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split('\0').value(0) : QByteArray();
}

bool running(pid_t pid) {
    // a zombie has been reaped by nobody: it counts as gone once its parent is gone
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    return !stat.mid(stat.lastIndexOf(')') + 2).startsWith('Z');
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        m_lumora.setProcessEnvironment(env);
        m_lumora.setProgram(QStringLiteral(LUMORA_EXE));
    }
    void TearDown() override {
        if (m_lumora.state() != QProcess::NotRunning) {
            m_lumora.kill();
            m_lumora.waitForFinished(5000);
        }
    }
    // What the demo left in its temporary folder's parent.
    QStringList leftOver() const {
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    bool finish(int ms) {
        if (!m_lumora.waitForFinished(ms)) return false;
        m_out += m_lumora.readAllStandardOutput();
        m_err += m_lumora.readAllStandardError();
        return true;
    }

    QTemporaryDir m_tmp;
    QProcess m_lumora;
    QByteArray m_out;
    QByteArray m_err;
};

TEST_F(Program, WithoutADisplayItSaysSoAndEndsWithCodeOne) {
    for (const char* display : {"", ":1999"}) {  // none, and one nobody serves
        QProcessEnvironment env = m_lumora.processEnvironment();
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(var));
        if (*display) env.insert(QStringLiteral("DISPLAY"), QLatin1String(display));
        m_lumora.setProcessEnvironment(env);
        m_lumora.setArguments({QStringLiteral("--audio-output"), QStringLiteral("null")});
        m_lumora.start();
        m_err.clear();
        ASSERT_TRUE(finish(30000)) << display;
        EXPECT_EQ(m_lumora.exitStatus(), QProcess::NormalExit) << display;
        EXPECT_EQ(m_lumora.exitCode(), 1) << display;
        EXPECT_TRUE(m_err.contains(AppOptions::kNoDisplayMessage)) << display << m_err.toStdString();
    }
}

TEST_F(Program, VersionNamesTheProgramAndItsLibraries) {
    m_lumora.setArguments({QStringLiteral("--version")});
    m_lumora.start();
    ASSERT_TRUE(finish(30000));
    ASSERT_EQ(m_lumora.exitCode(), 0) << m_err.toStdString();
    const QList<QByteArray> lines = m_out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6) << m_out.toStdString();
    EXPECT_EQ(lines[0], QByteArray("Lumora " LUMORA_VERSION));
    const char* libraries[] = {"Qt 6.", "FFmpeg ", "libcurl ", "aubio ", "qm-dsp "};
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(libraries[i])) << lines[i + 1].toStdString();
    // The libraries that cannot tell their version name the file loaded.
    EXPECT_TRUE(lines[4].contains("libaubio.so")) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].contains("libqm-dsp.so")) << lines[5].toStdString();
}

TEST_F(Program, TheDemoRunsAndLeavesNothingWhenLumoraCloses) {
    m_lumora.setArguments({QStringLiteral("--demo"), QStringLiteral("--exit-when-shown")});
    m_lumora.start();
    ASSERT_TRUE(finish(kDemoLimitMs));
    EXPECT_EQ(m_lumora.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_lumora.exitCode(), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.contains("demo data folder: " + m_tmp.path().toUtf8()))
        << m_out.toStdString();
    // Both simulated bridges were announced, and Lumora's window came up.
    int bridges = 0;
    for (const QByteArray& line : m_out.split('\n')) bridges += line.startsWith("bridge ");
    EXPECT_EQ(bridges, 2) << m_out.toStdString();
    EXPECT_TRUE(m_out.contains("\nshown\n")) << m_out.toStdString();
    EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
}

// Ctrl-C and a crash of the simulator end the demo as closing Lumora does: every process
// it started ends, and its folder goes.
TEST_F(Program, TheDemoCleansUpOnCtrlCAndWhenItsSimulatorCrashes) {
    for (const bool crash : {false, true}) {
        m_out.clear();
        m_err.clear();
        m_lumora.setArguments({QStringLiteral("--demo")});
        m_lumora.start();
        ASSERT_TRUE(waitForOutput(m_lumora, m_out, "demo data folder: ", kDemoLimitMs))
            << m_out.toStdString() << m_lumora.readAllStandardError().toStdString();
        const QList<pid_t> helpers = childrenOf(m_lumora.processId());
        ASSERT_EQ(helpers.size(), 3) << "simulator, lamp panel and Lumora";
        EXPECT_EQ(leftOver().size(), 1);
        if (crash) {
            pid_t simulator = 0;
            for (pid_t p : helpers)
                if (commandOf(p).endsWith("lumora-bridge-sim")) simulator = p;
            ASSERT_GT(simulator, 0);
            ::kill(simulator, SIGKILL);
        } else {
            ::kill(pid_t(m_lumora.processId()), SIGINT);
        }
        ASSERT_TRUE(finish(30000)) << (crash ? "crash" : "Ctrl-C");
        EXPECT_EQ(m_lumora.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_lumora.exitCode(), crash ? 1 : 128 + SIGINT);
        if (crash) {
            EXPECT_TRUE(m_err.contains("the bridge simulator stopped unexpectedly"))
                << m_err.toStdString();
        }
        for (pid_t p : helpers) EXPECT_FALSE(running(p)) << commandOf(p).toStdString();
        EXPECT_TRUE(leftOver().isEmpty()) << leftOver().join(' ').toStdString();
    }
}

}  // namespace
