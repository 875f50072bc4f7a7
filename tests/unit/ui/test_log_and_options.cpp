/*
 * Checks the log line format and the LogBook that keeps lines and mirrors them to a file, the
 * on/off text tables, how AppOptions picks its settings from arguments, environment and the
 * program's folder, and what happens when no dialogs are installed. Several tests touch
 * process-wide state. The LogBook singleton is cleared before and after use, and QStandardPaths
 * test mode keeps the user's real folders out of reach. The installed dialogs and the Qt message
 * handler are swapped and restored around their checks. AppOptions::parse takes an explicit
 * argument list, environment and executable folder, so each case controls every input it reads.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ui/appoptions.h"
#include "ui/dialogs.h"
#include "ui/logbook.h"
#include "ui/texts.h"
#include "buildinfo.h"

// The time is written as hh:mm:ss, then the milliseconds padded to four digits (42 ms becomes
// 0042), then ' - ' and the text unchanged, line breaks included.
TEST(LogLine, FormatAndMillisecondField) {
    struct Case {
        QTime time;
        const char* text;
        const char* expected;
    } cases[] = {
        {QTime(9, 5, 3, 42), "Connected to bridge on IP: 127.0.0.1.",
         "09:05:03:0042 - Connected to bridge on IP: 127.0.0.1."},
        {QTime(23, 59, 59, 999), "x", "23:59:59:0999 - x"},
        {QTime(0, 0, 0, 0), "", "00:00:00:0000 - "},
        {QTime(12, 30, 7, 5), "two\nlines", "12:30:07:0005 - two\nlines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogBook::formatLine(c.time, QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.expected));
}

TEST(LogBook, AppendsStampedLinesAndMirrorsThemToTheLogFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lumora.log");
    // LogBook is one shared instance, so it is emptied before use and again at the end for other
    // tests.
    auto& log = LogBook::instance();
    log.clear();
    ASSERT_TRUE(log.setLogFile(path));
    // add returns the stamped line it stored, which is what the file contents and lines() are
    // compared against.
    const QString a = log.add("first");
    const QString b = log.add("second\nline");
    // Flushed per line: readable while the log is still open.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each entry is followed by one newline, so the entry 'second\nline' shows up as two text
    // lines in the file.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), a + "\n" + b + "\n");
    // An empty path stops the mirroring, closes the file and counts as success.
    ASSERT_TRUE(log.setLogFile({}));

    // Milliseconds never exceed 999, so the four-digit field always starts with 0.
    const QRegularExpression stamp(R"(^(\d\d):(\d\d):(\d\d):0(\d\d\d) - first$)");
    const auto m = stamp.match(a);
    ASSERT_TRUE(m.hasMatch()) << a.toStdString();
    EXPECT_EQ(log.lines(), (QStringList{a, b}));  // one entry even with a line break
    // A path inside a folder that does not exist is refused, not created.
    EXPECT_FALSE(log.setLogFile(dir.filePath("no/such/folder/x.log")));
    log.clear();
}

TEST(BoolTexts, IndexedFalseFirst) {
    // This call fills the tables, so it must run before they are read. Each table is indexed with
    // false for its first text and true for its second.
    fillBoolTexts();
    EXPECT_EQ(OnOffText[false], "off");
    EXPECT_EQ(OnOffText[true], "on");
    EXPECT_EQ(FalseTrueText[true], "true");
    EXPECT_EQ(DisabledEnabledText[false], "disabled");
}

TEST(AppOptions, CommandLineBeatsEnvironmentBeatsDefault) {
    QTemporaryDir exeDir, envDir, cliDir;
    QProcessEnvironment env;
    env.insert("LUMORA_DATA_DIR", envDir.path());
    env.insert("LUMORA_DISCOVERY_URL", "http://127.0.0.1:1/api/nupnp");
    env.insert("LUMORA_AUDIO_OUTPUT", "null");

    // With no arguments and an empty environment, every setting takes its default, and the data
    // folder is the executable folder with a trailing slash.
    auto o = AppOptions::parse({"lumora"}, {}, exeDir.path());
    ASSERT_TRUE(o.error.isEmpty());
    EXPECT_EQ(o.dataDir, exeDir.path() + "/");
    EXPECT_EQ(o.discoveryUrl, AppOptions::kDefaultDiscoveryUrl);
    EXPECT_EQ(o.ssdpTarget, "239.255.255.250:1900");
    EXPECT_EQ(o.audioOutput, "default");
    EXPECT_FALSE(o.noUpdate);

    o = AppOptions::parse({"lumora"}, env, exeDir.path());
    EXPECT_EQ(o.dataDir, envDir.path() + "/");
    EXPECT_EQ(o.discoveryUrl, "http://127.0.0.1:1/api/nupnp");
    EXPECT_EQ(o.audioOutput, "null");

    // Command-line values win over the environment: '--audio-output default' replaces the
    // variable's 'null', and '--data-dir' replaces LUMORA_DATA_DIR.
    o = AppOptions::parse(
        {"lumora", "-noupdate", "--data-dir", cliDir.path(), "--ssdp-target", "127.0.0.1:1901",
         "--log-file", "/tmp/x.log", "--audio-output", "default"},
        env, exeDir.path());
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_TRUE(o.noUpdate);
    EXPECT_EQ(o.dataDir, cliDir.path() + "/");
    EXPECT_EQ(o.ssdpTarget, "127.0.0.1:1901");
    EXPECT_EQ(o.logFile, "/tmp/x.log");
    EXPECT_EQ(o.audioOutput, "default");
}

TEST(AppOptions, BadOptionsAndHelp) {
    QTemporaryDir exeDir;
    // An unknown value for a known option and an unknown option both set error instead of being
    // ignored.
    EXPECT_FALSE(
        AppOptions::parse({"lumora", "--audio-output", "loud"}, {}, exeDir.path()).error.isEmpty());
    EXPECT_FALSE(AppOptions::parse({"lumora", "--bogus"}, {}, exeDir.path()).error.isEmpty());
    // -noupdate keeps its meaning only as the first argument.
    EXPECT_FALSE(
        AppOptions::parse({"lumora", "--log-file", "x", "-noupdate"}, {}, exeDir.path()).noUpdate);
    // The help text must name each option and environment variable listed here.
    const auto help = AppOptions::parse({"lumora", "--help"}, {}, exeDir.path());
    EXPECT_TRUE(help.helpRequested);
    for (const char* name : {"--data-dir", "--discovery-url", "--ssdp-target", "--audio-output",
                             "--log-file", "LUMORA_DATA_DIR", "LUMORA_LOG_FILE", "-noupdate"})
        EXPECT_TRUE(help.helpText.contains(QLatin1String(name))) << name;
}

TEST(AppOptions, AnUnwritableExecutableFolderFallsBackToTheUsersDataFolder) {
    QStandardPaths::setTestModeEnabled(true);  // the user's folders stay untouched
    QTemporaryDir exeDir;
    // A regular file where the folder is expected: nobody, root included, can
    // create a file in it.
    const QString notAFolder = exeDir.filePath(QStringLiteral("lumora-folder"));
    {
        QFile f(notAFolder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Passing a regular file as the executable folder forces the fallback, so the data folder ends
    // in /Lumora/ instead of being the file's path.
    const auto o = AppOptions::parse({"lumora"}, {}, notAFolder);
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_NE(o.dataDir, notAFolder + "/");
    EXPECT_TRUE(o.dataDir.endsWith(QStringLiteral("/Lumora/"))) << o.dataDir.toStdString();

    // Without write permission (not for root, who may write anyway).
    if (geteuid() != 0) {
        QFile::setPermissions(exeDir.path(), QFile::ReadOwner | QFile::ExeOwner);
        const auto locked = AppOptions::parse({"lumora"}, {}, exeDir.path());
        EXPECT_NE(locked.dataDir, exeDir.path() + "/");
        // Write permission is given back so the last check has a writable folder and QTemporaryDir
        // can remove it.
        QFile::setPermissions(exeDir.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A writable folder is used as it is.
    EXPECT_EQ(AppOptions::parse({"lumora"}, {}, exeDir.path()).dataDir, exeDir.path() + "/");
}

// An installed program never writes beside itself, even where it could (root and /usr/bin);
// a build tree or a portable copy keeps its data in its own folder.
TEST(AppOptions, AnInstalledProgramKeepsItsDataInTheUsersDataFolder) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir root;
    const QString prefixBin = root.filePath(QStringLiteral("prefix/bin"));
    const QString desktop =
        root.filePath(QStringLiteral("prefix/share/applications/") + LUMORA_APP_ID + ".desktop");
    ASSERT_TRUE(QDir().mkpath(prefixBin));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(desktop).path()));
    const QString portable = root.filePath(QStringLiteral("portable"));
    ASSERT_TRUE(QDir().mkpath(portable));
    {
        QFile f(desktop);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // '/usr/../usr/bin' counts as installed, while '/usrlocal/bin' does not, so starting with the
    // characters of /usr is not enough.
    const struct {
        QString exeDir;
        bool installed;
    } cases[] = {
        {QStringLiteral("/usr/bin"), true},
        {QStringLiteral("/usr/local/bin"), true},
        {QStringLiteral("/opt/lumora/bin"), true},
        {QStringLiteral("/usr/../usr/bin"), true},
        {QStringLiteral("/usrlocal/bin"), false},
        {prefixBin, true},  // any prefix: the desktop entry lies beside bin/
        {portable, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppOptions::isInstalledProgramFolder(c.exeDir), c.installed)
            << c.exeDir.toStdString();
        // Folders absent from this machine, such as /opt/lumora/bin, get only the name check;
        // parse runs only for folders that exist.
        if (!QFileInfo(c.exeDir).isDir()) continue;
        const QString data = AppOptions::parse({"lumora"}, {}, c.exeDir).dataDir;
        if (c.installed) {
            EXPECT_TRUE(data.endsWith(QStringLiteral("/Lumora/"))) << data.toStdString();
            // The chosen data folder must lie outside the program's folder, compared after
            // cleaning the path.
            EXPECT_FALSE(data.startsWith(QDir::cleanPath(c.exeDir))) << data.toStdString();
        } else {
            EXPECT_EQ(data, c.exeDir + "/");
        }
    }
    EXPECT_TRUE(QDir(prefixBin).isEmpty()) << "nothing was written beside the program";
}

TEST(AppOptions, ADisplayIsNeededUnlessThePlatformDoesWithout) {
    // An empty DISPLAY counts as none. QT_QPA_PLATFORM removes the need only for offscreen,
    // minimal and vnc (with options after a colon allowed), not for xcb, wayland-egl or a fallback
    // list such as 'wayland;xcb'.
    const struct {
        const char* variable;
        const char* value;
        bool available;
    } cases[] = {
        {nullptr, nullptr, false},
        {"DISPLAY", ":0", true},
        {"DISPLAY", "", false},
        {"WAYLAND_DISPLAY", "wayland-0", true},
        {"QT_QPA_PLATFORM", "offscreen", true},
        {"QT_QPA_PLATFORM", "minimal", true},
        {"QT_QPA_PLATFORM", "vnc:size=800x600", true},
        {"QT_QPA_PLATFORM", "xcb", false},
        {"QT_QPA_PLATFORM", "wayland;xcb", false},
        {"QT_QPA_PLATFORM", "wayland-egl", false},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env;
        // The row without a variable tests an empty environment, which has no display.
        if (c.variable) env.insert(QLatin1String(c.variable), QLatin1String(c.value));
        EXPECT_EQ(AppOptions::displayAvailable(env), c.available)
            << (c.variable ? c.variable : "(none)") << "=" << (c.value ? c.value : "");
    }
}

TEST(AppOptions, VersionAndDemo) {
    QTemporaryDir exeDir;
    EXPECT_TRUE(AppOptions::parse({"lumora", "--version"}, {}, exeDir.path()).versionRequested);

    // '--demo' is consumed, and every other argument is handed on in its original order.
    const auto demo = AppOptions::parse(
        {"lumora", "-noupdate", "--demo", "--audio-output", "null", "--exit-when-shown"}, {},
        exeDir.path());
    ASSERT_TRUE(demo.error.isEmpty()) << demo.error.toStdString();
    EXPECT_TRUE(demo.demo);
    // The program the demo starts gets the rest, -noupdate still first.
    EXPECT_EQ(demo.demoArguments,
              QStringList({"-noupdate", "--audio-output", "null", "--exit-when-shown"}));

    // The demo chooses these itself.
    for (const char* own : {"--data-dir", "--discovery-url", "--ssdp-target", "--mdns-target",
                            "--bridge"}) {
        // Each of these options, whatever its value, makes '--demo' fail with an error that names
        // the option.
        const auto clash = AppOptions::parse({"lumora", "--demo", own, "127.0.0.1:1"}, {},
                                             exeDir.path());
        EXPECT_FALSE(clash.demo) << own;
        EXPECT_TRUE(clash.error.contains(QLatin1String(own))) << clash.error.toStdString();
    }
}

// An entry point that forgets to install the dialogs must not have every
// question silently answered "no": each call is reported as a fault.
TEST(Dialogs, WithoutInstalledDialogsEveryCallIsReported) {
    // installDialogs returns the dialogs it replaces, and they are put back at the end so later
    // tests keep them.
    auto previous = installDialogs(nullptr);
    // A Qt message handler is a plain function pointer, so the lambda cannot capture anything and
    // collects messages in this static list instead.
    static QStringList reported;
    reported.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            // Only critical messages are collected, and each of the three dialog calls must add
            // one.
            if (type == QtCriticalMsg) reported.append(message);
        });
    // Besides being reported, the calls still answer 'no' and return an empty file name.
    EXPECT_FALSE(dialogs().yesNo(QStringLiteral("Delete the group?")));
    dialogs().information(QStringLiteral("Connected."));
    EXPECT_TRUE(dialogs().openFile(QStringLiteral("Open light track"), {}).isEmpty());
    qInstallMessageHandler(old);
    installDialogs(std::move(previous));
    ASSERT_EQ(reported.size(), 3);
    // The reports carry the question or the title, so the first and third can be matched to their
    // calls.
    EXPECT_TRUE(reported[0].contains(QStringLiteral("Delete the group?")));
    EXPECT_TRUE(reported[2].contains(QStringLiteral("Open light track")));
}
