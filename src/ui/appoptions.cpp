/*
 * Turns the program's arguments and environment into an AppOptions value, and answers two start-up
 * questions: whether Qt will find a display, and whether the executable sits in an installed
 * folder. parse removes a leading -noupdate, then runs QCommandLineParser over the rest. It
 * returns early on a parse error, help, version or demo. Otherwise each setting comes from its
 * option, then its environment variable, then a built-in default; the values are validated and the
 * data folder is chosen last. Callers check error first, then helpRequested, versionRequested and
 * demo, before reading the other fields; helpText is filled on every return.
 */
#include "ui/appoptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include "buildinfo.h"
#include "discovery/bridgeaddress.h"
#include "discovery/udptarget.h"

namespace {
// Answers by opening a uniquely named temporary file in dir; QTemporaryFile removes that file when
// probe goes out of scope, so the check leaves nothing behind.
bool folderWritable(const QString& dir) {
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".lumora-write-XXXXXX")));
    return probe.open();
}

// Makes dir absolute and normalised, then ends it with exactly one '/', so a file name can be
// appended directly; "data/../store" run from /home/u becomes "/home/u/store/".
QString withSlash(QString dir) {
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}
}  // namespace

// Any non-empty DISPLAY or WAYLAND_DISPLAY counts at once. Otherwise each QT_QPA_PLATFORM entry is
// checked, and one that is neither xcb nor wayland-prefixed counts as needing no display server.
// With QT_QPA_PLATFORM "xcb;wayland-egl" and neither variable set, the result is false.
bool AppOptions::displayAvailable(const QProcessEnvironment& env) {
    if (!env.value(QStringLiteral("DISPLAY")).isEmpty() ||
        !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return true;
    // "offscreen", "vnc:size=800x600", "wayland;xcb": a list of platforms, each with options
    const QStringList platforms =
        env.value(QStringLiteral("QT_QPA_PLATFORM")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& entry : platforms) {
        // Only the text before the first ':' names the platform, so "vnc:size=800x600" yields
        // "vnc" and its options are ignored.
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!name.isEmpty() && name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return true;
    }
    // Reached when QT_QPA_PLATFORM is unset or empty, or lists only xcb and wayland entries.
    return false;
}

// The prefix test matches whole path components, so "/optional/bin" does not match "/opt", while
// "/opt" itself and "/usr/local/bin" do. From /home/u/.local/bin, the fallback looks for
// /home/u/.local/share/applications/<app id>.desktop.
bool AppOptions::isInstalledProgramFolder(const QString& executableDir) {
    const QString dir = QDir::cleanPath(QDir(executableDir).absolutePath());
    for (const char* system : {"/usr", "/opt", "/bin", "/sbin", "/snap", "/app"}) {
        const QString root = QLatin1String(system);
        if (dir == root || dir.startsWith(root + QLatin1Char('/'))) return true;
    }
    // Any other prefix an install went to has the desktop entry beside bin/.
    return QFileInfo::exists(
        QDir(dir).filePath(QStringLiteral("../share/applications/%1.desktop")
                               .arg(QLatin1String(LUMORA_APP_ID))));
}

AppOptions AppOptions::parse(const QStringList& arguments, const QProcessEnvironment& env,
                             const QString& executableDir) {
    AppOptions o;
    // A working copy, because the leading -noupdate is removed before the parser sees it.
    QStringList args = arguments;
    // "-noupdate" as the first argument keeps its old meaning; it is not a Qt-style option.
    if (args.size() > 1 && args.at(1) == QLatin1String("-noupdate")) {
        o.noUpdate = true;
        // The parser reads a single-dash word as a run of short options and would reject it, so
        // the legacy form must be taken out first.
        args.removeAt(1);
    }

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Lumora controls Hue lighting bridges on the local network.\n"
        "Pass -noupdate as the first argument to skip the firmware-update question."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Folder of the bridge registry files (env LUMORA_DATA_DIR). Default: the "
                       "user's data folder (~/.local/share/Lumora) for an installed Lumora; the "
                       "executable's folder for a build or a portable copy, when it is "
                       "writable."),
        QStringLiteral("DIR"));
    const QCommandLineOption discovery(
        QStringLiteral("discovery-url"),
        QStringLiteral(
            "URL of the bridge discovery service (env LUMORA_DISCOVERY_URL). Default: %1")
            .arg(QLatin1String(kDefaultDiscoveryUrl)),
        QStringLiteral("URL"));
    const QCommandLineOption ssdp(
        QStringLiteral("ssdp-target"),
        QStringLiteral("Address and port of the SSDP search (env LUMORA_SSDP_TARGET). Default: %1")
            .arg(QLatin1String(kDefaultSsdpTarget)),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption mdns(
        QStringLiteral("mdns-target"),
        QStringLiteral("Address and port of the mDNS query (env LUMORA_MDNS_TARGET). Default: %1")
            .arg(QLatin1String(kDefaultMdnsTarget)),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption audio(
        QStringLiteral("audio-output"),
        QStringLiteral("Audio output: default (the system's device) or null (silent, clock-paced) "
                       "(env LUMORA_AUDIO_OUTPUT). Default: default"),
        QStringLiteral("default|null"));
    const QCommandLineOption logFile(
        QStringLiteral("log-file"),
        QStringLiteral(
            "Also append every log line to this file, flushed per line (env LUMORA_LOG_FILE)."),
        QStringLiteral("PATH"));
    const QCommandLineOption caFile(
        QStringLiteral("ca-file"),
        QStringLiteral("Extra CA certificates (PEM) trusted for the discovery service, beside the "
                       "system's trust store (env LUMORA_CA_FILE)."),
        QStringLiteral("PATH"));
    const QCommandLineOption bridge(
        QStringLiteral("bridge"),
        QStringLiteral(
            "A bridge address (IP or IP:PORT) to check at start-up besides the ones discovery "
            "finds, and to offer for pairing (env LUMORA_BRIDGE)."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version of Lumora and of the "
                                                    "libraries it runs with."));
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start the demo: two simulated bridges and the lamp panel, with a data "
                       "folder and a demo track in a temporary folder that is removed when "
                       "Lumora ends."));
    const QCommandLineOption exitShown(
        QStringLiteral("exit-when-shown"),
        QStringLiteral(
            "Print \"shown\" and quit as soon as the main window is shown (for benchmarks)."));
    const QCommandLineOption developerTabs(
        QStringLiteral("developer-tabs"),
        QStringLiteral(
            "Show the Debug and Misc tabs: the developer's tools, among them a workbench "
            "for the bridge's point symbols (env LUMORA_DEVELOPER_TABS=1)."));
    for (const auto& opt : {help, version, dataDir, discovery, ssdp, mdns, audio, logFile, caFile,
                            bridge, demo, exitShown, developerTabs})
        p.addOption(opt);
    // Listed only so the help text mentions it; the parser never sees a leading -noupdate, since
    // it was removed above.
    p.addPositionalArgument(QStringLiteral("-noupdate"),
                            QStringLiteral("Optional first argument: no firmware-update question."),
                            QStringLiteral("[-noupdate]"));
    // Built before parsing so that every returned value carries it, even one with an error; the
    // parser's <executable_name> placeholder becomes "lumora".
    o.helpText = p.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("lumora"));

    // parse, unlike process, neither prints nor exits, so the caller decides how to show the
    // error.
    if (!p.parse(args)) {
        o.error = p.errorText();
        return o;
    }
    // Help and version are checked before demo and before any value is validated, so they succeed
    // even alongside bad values.
    if (p.isSet(help)) {
        o.helpRequested = true;
        return o;
    }
    if (p.isSet(version)) {
        o.versionRequested = true;
        return o;
    }
    if (p.isSet(demo)) {
        // The demo chooses the data folder and the endpoints of its simulated bridges.
        for (const QCommandLineOption* own : {&dataDir, &discovery, &ssdp, &mdns, &bridge}) {
            if (p.isSet(*own)) {
                // names().constFirst() is the long name, so the message reads for example "--demo
                // sets --data-dir itself".
                o.error = QStringLiteral("--demo sets --%1 itself; leave it out.")
                              .arg(own->names().constFirst());
                return o;
            }
        }
        o.demo = true;
        if (o.noUpdate) o.demoArguments << QStringLiteral("-noupdate");
        // Rebuilds the command line without the program name and without any --demo, with
        // -noupdate put back first so it again stands as the first argument: "lumora -noupdate
        // --demo --log-file x" gives [-noupdate, --log-file, x].
        for (qsizetype i = 1; i < args.size(); ++i) {
            if (args.at(i) != QLatin1String("--demo")) o.demoArguments << args.at(i);
        }
        return o;
    }
    // An option given on the command line wins even when its value is empty. An environment
    // variable counts only when it is non-empty; an empty one falls back to the default like an
    // unset one.
    auto pick = [&](const QCommandLineOption& opt, const char* var, const QString& fallback) {
        if (p.isSet(opt)) return p.value(opt);
        const QString v = env.value(QLatin1String(var));
        return v.isEmpty() ? fallback : v;
    };

    o.discoveryUrl = pick(discovery, "LUMORA_DISCOVERY_URL", QLatin1String(kDefaultDiscoveryUrl));
    o.ssdpTarget = pick(ssdp, "LUMORA_SSDP_TARGET", QLatin1String(kDefaultSsdpTarget));
    o.mdnsTarget = pick(mdns, "LUMORA_MDNS_TARGET", QLatin1String(kDefaultMdnsTarget));
    o.audioOutput = pick(audio, "LUMORA_AUDIO_OUTPUT", QStringLiteral("default"));
    o.logFile = pick(logFile, "LUMORA_LOG_FILE", {});
    o.caFile = pick(caFile, "LUMORA_CA_FILE", {});
    // Trimmed, so a whitespace-only value becomes empty and skips the address check below.
    o.bridge = pick(bridge, "LUMORA_BRIDGE", {}).trimmed();
    o.exitWhenShown = p.isSet(exitShown);
    // From the environment, only the exact value "1" turns the tabs on; "true" or "yes" do not.
    o.developerTabs = p.isSet(developerTabs) ||
                      env.value(QStringLiteral("LUMORA_DEVELOPER_TABS")) == QLatin1String("1");
    // Checked after pick, so a bad value from LUMORA_AUDIO_OUTPUT is rejected the same way as one
    // from the option.
    if (o.audioOutput != QLatin1String("default") && o.audioOutput != QLatin1String("null")) {
        o.error =
            QStringLiteral("--audio-output takes default or null, not \"%1\".").arg(o.audioOutput);
        return o;
    }

    if (!o.bridge.isEmpty() && !isValidBridgeAddress(o.bridge)) {
        o.error =
            QStringLiteral(
                "--bridge takes an IP address or host name with an optional port, not \"%1\".")
                .arg(o.bridge);
        return o;
    }
    // Both targets are checked, whether given or default, and UdpTarget::parse's reason text
    // becomes the error unchanged; the mDNS target is checked only if the SSDP one passes.
    for (const QString* target : {&o.ssdpTarget, &o.mdnsTarget}) {
        QString why;
        if (!UdpTarget::parse(*target, &why)) {
            o.error = why;
            return o;
        }
    }

    // Chosen last because it may create folders; every earlier error returns before anything is
    // written to disk.
    QString dir = pick(dataDir, "LUMORA_DATA_DIR", {});
    if (!dir.isEmpty()) {
        // mkpath also succeeds when the folder already exists, so only a folder that cannot be
        // made fails here.
        if (!QDir().mkpath(dir)) {
            o.error = QStringLiteral("The data folder %1 cannot be created.").arg(dir);
            return o;
        }
    } else if (!isInstalledProgramFolder(executableDir) && folderWritable(executableDir)) {
        dir = executableDir;
    } else {
        // GenericDataLocation plus "/Lumora", for example ~/.local/share/Lumora on Linux.
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
              QStringLiteral("/Lumora");
        QDir().mkpath(dir);
    }
    // Every path that reaches here stores dataDir absolute and with a trailing '/'.
    o.dataDir = withSlash(dir);
    return o;
}
