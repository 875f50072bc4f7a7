#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the program finds its files and endpoints. Each option has a command-line
// form and an environment variable; the command line wins.
struct AppOptions {
    bool noUpdate = false;       // first argument "-noupdate": no firmware-update question
    QString dataDir;             // folder of the bridge registry files, with a trailing '/'
    QString discoveryUrl;        // the discovery service (path /api/nupnp)
    QString ssdpTarget;          // HOST:PORT of the SSDP search
    QString mdnsTarget;          // HOST:PORT of the mDNS query
    QString audioOutput;         // "default" or "null"
    QString logFile;             // every log line is appended here too
    QString caFile;              // extra CA certificates for the discovery service
    QString bridge;              // a bridge address to list at start-up and offer for pairing
    bool exitWhenShown = false;  // benchmarks: print "shown" and quit once the window shows
    bool demo = false;           // start the demo: simulated bridges in a temporary folder
    int firmwareWaitLimitS = 59;  // how long the firmware-update wait polls (tests shorten it)
    bool developerTabs = false;   // show the Debug and Misc tabs

    bool helpRequested = false;
    bool versionRequested = false;
    QString helpText;
    QStringList demoArguments;  // with `demo`: the arguments for the program the demo starts
    QString error;  // non-empty: the options could not be used

    static constexpr const char* kDefaultDiscoveryUrl = "https://discovery.meethue.com/api/nupnp";
    static constexpr const char* kDefaultSsdpTarget = "239.255.255.250:1900";
    static constexpr const char* kDefaultMdnsTarget = "224.0.0.251:5353";
    static constexpr const char* kNoDisplayMessage =
        "Lumora needs a graphical display: set DISPLAY or WAYLAND_DISPLAY, or run it under "
        "xvfb-run.";

    // `arguments` includes the program name first. `executableDir` is the folder of the
    // program, the data folder of a build tree or a portable copy.
    static AppOptions parse(const QStringList& arguments, const QProcessEnvironment& env,
                            const QString& executableDir);

    // False when Qt would find no display: no DISPLAY or WAYLAND_DISPLAY and no platform
    // (QT_QPA_PLATFORM) that does without one, such as offscreen.
    static bool displayAvailable(const QProcessEnvironment& env);

    // True where a package or an install put the program (a system folder such as /usr or
    // /opt, or a prefix with the desktop entry beside bin/): never written into.
    static bool isInstalledProgramFolder(const QString& executableDir);
};
