/*
 * Supervises the demo's processes. start checks the helpers, makes a temporary folder, starts the
 * bridge simulator and reads its bridge, SSDP and mDNS addresses from its first output lines,
 * writes a bridge registry and a generated track into the folder, then starts the lamp panel and
 * Lumora pointed at those addresses; afterwards the simulator's output is copied to stdout. The
 * m_stopping flag is shared by stop, the destructor, fail and the finished handlers, so children
 * are ended only once and the exits this causes are ignored. runDemo turns SIGINT, SIGTERM and
 * SIGHUP into a stop through a self-pipe.
 */
#include "app/demo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "buildinfo.h"

namespace {

// The user name the simulated bridges accept, and the lamp panel reads them with.
constexpr const char* kDemoKey = "Tq9PlumbRay357746";
// Milliseconds: the wait for the simulator's address lines, the wait for the track helper, and the
// wait for each of terminate and kill in endProcess.
constexpr int kReadyLimitMs = 20000;
constexpr int kTrackLimitMs = 60000;
constexpr int kStopLimitMs = 5000;

// Each line is flushed at once so it stays in order with output the children write to the same
// terminal.
void say(const QString& line) {
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

void complain(const QString& line) {
    std::fprintf(stderr, "lumora: %s\n", qPrintable(line));
    std::fflush(stderr);
}

// The simulated bridges keep this machine's time zone, as a bridge at home would.
QString machineTimeZone() {
    QFile file(QStringLiteral("/etc/timezone"));
    if (file.open(QIODevice::ReadOnly)) {
        const QString zone = QString::fromUtf8(file.readLine(256)).trimmed();
        if (!zone.isEmpty()) return zone;
    }
    // The fallback takes the zone name after "zoneinfo/" in the /etc/localtime link, e.g.
    // ".../zoneinfo/Europe/Berlin" gives "Europe/Berlin"; a plain file or a link without the
    // marker yields an empty string, and start then passes no --timezone.
    const QString link = QFileInfo(QStringLiteral("/etc/localtime")).symLinkTarget();
    const qsizetype at = link.indexOf(QLatin1String("zoneinfo/"));
    return at < 0 ? QString() : link.mid(at + 9);
}

// Ends a process politely, then for good; never waits longer than the limit twice.
void endProcess(QProcess* process) {
    if (!process || process->state() == QProcess::NotRunning) return;
    process->terminate();
    // terminate sends SIGTERM; only a process still running after the limit is killed.
    if (!process->waitForFinished(kStopLimitMs)) {
        process->kill();
        process->waitForFinished(kStopLimitMs);
    }
}

// In each child before it runs its program: it goes with this process even when this one
// is killed outright, and gets back the default of the SIGPIPE this process ignores.
void prepareChild() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::signal(SIGPIPE, SIG_DFL);
}

// exitCode only means something after a normal exit, so a crash is reported without it.
QString howItEnded(const QProcess& process) {
    return process.exitStatus() == QProcess::CrashExit
               ? QStringLiteral("it crashed")
               : QStringLiteral("exit code %1").arg(process.exitCode());
}

}  // namespace

DemoSession::DemoSession(Setup setup, QObject* parent) : QObject(parent), m_setup(std::move(setup)) {}

// m_stopping is set first so the finished handlers connected in start ignore the exits caused
// here; Lumora is ended before the panel and simulator, as in stop.
DemoSession::~DemoSession() {
    m_stopping = true;
    endProcess(m_lumora.get());
    endProcess(m_panel.get());
    endProcess(m_simulator.get());
    m_folder.reset();
}

// Empty before start and after stop or a failed start, since the folder object only exists in
// between.
QString DemoSession::folder() const { return m_folder ? m_folder->path() : QString(); }

std::unique_ptr<QProcess> DemoSession::startHelper(const QString& name,
                                                   const QStringList& arguments,
                                                   QProcess::ProcessChannelMode channels) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QDir(m_setup.helperDir).filePath(name));
    process->setArguments(arguments);
    process->setProcessChannelMode(channels);
    process->setInputChannelMode(QProcess::ManagedInputChannel);
    process->setChildProcessModifier(prepareChild);
    // The start is not awaited; a helper that fails to start shows up later in its state and
    // error.
    process->start();
    return process;
}

bool DemoSession::start(QString* why) {
    // All three helpers are checked before anything is made, so a missing one fails with nothing
    // to undo.
    for (const char* helper : {kSimulator, kLampPanel, kTrackMaker}) {
        const QFileInfo file(QDir(m_setup.helperDir).filePath(QLatin1String(helper)));
        if (!file.isExecutable()) {
            *why = QStringLiteral("The demo needs %1, which is not in %2.")
                       .arg(QLatin1String(helper), QDir::cleanPath(m_setup.helperDir));
            return false;
        }
    }
    // QTemporaryDir replaces XXXXXX with a unique suffix and removes the folder and everything in
    // it when m_folder is reset.
    m_folder = std::make_unique<QTemporaryDir>(
        QDir(m_setup.tempRoot).filePath(QStringLiteral("lumora-demo-XXXXXX")));
    if (!m_folder->isValid()) {
        *why = QStringLiteral("The demo cannot make its folder in %1: %2")
                   .arg(m_setup.tempRoot, m_folder->errorString());
        m_folder.reset();
        return false;
    }
    // Undoes what start has made so far: m_stopping first keeps the simulator's finished handler
    // silent, then the simulator and panel are ended and the folder removed; it returns false so
    // callers can return it directly.
    auto fail = [&](const QString& reason) {
        *why = reason;
        m_stopping = true;
        endProcess(m_simulator.get());
        endProcess(m_panel.get());
        m_folder.reset();
        return false;
    };

    // Port 0 lets the simulator pick free ports, which it prints and readSimulatorAddresses
    // collects.
    QStringList simArgs{QStringLiteral("--port"),        QStringLiteral("0"),
                        QStringLiteral("--bridges"),     QStringLiteral("2"),
                        QStringLiteral("--fixture"),     QStringLiteral("small"),
                        QStringLiteral("--whitelist"),   QLatin1String(kDemoKey),
                        QStringLiteral("--ssdp-port"),   QStringLiteral("0"),
                        QStringLiteral("--mdns-port"),   QStringLiteral("0")};
    const QString zone = machineTimeZone();
    if (!zone.isEmpty()) simArgs << QStringLiteral("--timezone") << zone;
    // stdout stays readable here, first for the address lines and then for forwarding, while
    // stderr goes straight to the terminal.
    m_simulator = startHelper(QLatin1String(kSimulator), simArgs, QProcess::ForwardedErrorChannel);
    QString reason;
    if (!readSimulatorAddresses(&reason)) return fail(reason);
    // From here on the simulator's lines (one per light change) go straight to the terminal.
    auto forward = [this] {
        const QByteArray out = m_simulator->readAllStandardOutput();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    };
    connect(m_simulator.get(), &QProcess::readyReadStandardOutput, this, forward);
    // Output already buffered while the addresses were read raises no new readyRead, so it is
    // copied now.
    forward();
    connect(m_simulator.get(), &QProcess::finished, this,
            [this] { helperEnded(m_simulator.get(), QStringLiteral("the bridge simulator")); });

    // The registry names both bridges by serial number and address.
    QFile registry(QDir(folder()).filePath(QStringLiteral("bridges.20")));
    QByteArray text;
    for (qsizetype i = 0; i < m_serials.size(); ++i)
        text += QStringLiteral("[%1]\nlastip=%2\n").arg(m_serials[i], m_bridges[i]).toUtf8();
    if (!registry.open(QIODevice::WriteOnly) || registry.write(text) != text.size() ||
        !registry.flush())
        return fail(QStringLiteral("The demo cannot write %1: %2")
                        .arg(registry.fileName(), registry.errorString()));
    registry.close();

    // A generated track in the folder Lumora starts in, where its file dialogs open.
    const QString music = QDir(folder()).filePath(QStringLiteral("music"));
    const QString track = QDir(music).filePath(QStringLiteral("demo drums 120 bpm.wav"));
    if (!QDir().mkpath(music)) return fail(QStringLiteral("The demo cannot make %1.").arg(music));
    // Blocks for up to kTrackLimitMs while the track helper writes the file.
    if (!makeTrack(track, &reason)) return fail(reason);

    QStringList panelArgs{QStringLiteral("--key"), QLatin1String(kDemoKey)};
    for (const QString& bridge : m_bridges) panelArgs << QStringLiteral("--bridge") << bridge;
    // The panel starts only once the registry and track exist; its start is not awaited, and a
    // later crash only prints a message.
    m_panel = startHelper(QLatin1String(kLampPanel), panelArgs, QProcess::ForwardedChannels);
    connect(m_panel.get(), &QProcess::finished, this,
            [this] { helperEnded(m_panel.get(), QStringLiteral("the lamp panel")); });

    QStringList args = m_setup.arguments;
    QStringList first;
    if (!args.isEmpty() && args.constFirst() == QLatin1String("-noupdate"))
        first << args.takeFirst();  // it keeps its meaning only as the first argument
    // The demo's arguments go before the user's; the discovery URL points at the first simulated
    // bridge.
    first << QStringLiteral("--data-dir") << folder() << QStringLiteral("--discovery-url")
          << QStringLiteral("http://%1/api/nupnp").arg(m_bridges.constFirst())
          << QStringLiteral("--ssdp-target") << m_ssdp << QStringLiteral("--mdns-target") << m_mdns;
    m_lumora = std::make_unique<QProcess>();
    m_lumora->setProgram(m_setup.program);
    m_lumora->setArguments(first + args);
    m_lumora->setWorkingDirectory(music);
    m_lumora->setProcessChannelMode(QProcess::ForwardedChannels);
    // Only Lumora reads the terminal's input; the helpers' input stays with this process.
    m_lumora->setInputChannelMode(QProcess::ForwardedInputChannel);
    m_lumora->setChildProcessModifier(prepareChild);
    connect(m_lumora.get(), &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) {
                // Exits caused by stop, fail or the destructor are ignored; any other exit ends
                // the demo with Lumora's code, or 1 after a crash.
                if (m_stopping) return;
                if (status == QProcess::CrashExit) complain(QStringLiteral("Lumora crashed."));
                stop(status == QProcess::CrashExit ? 1 : code);
            });
    m_lumora->start();
    // Unlike the helpers, Lumora's start is awaited, so a failure is still reported and undone by
    // fail.
    if (!m_lumora->waitForStarted(kStopLimitMs))
        return fail(QStringLiteral("Lumora could not be started: %1").arg(m_lumora->errorString()));
    say(QStringLiteral("demo data folder: %1").arg(folder()));
    say(QStringLiteral("demo track: %1").arg(track));
    return true;
}

bool DemoSession::readSimulatorAddresses(QString* why) {
    // The simulator prints its bridges, then its responders, before anything else.
    const QDeadlineTimer deadline(kReadyLimitMs);
    while (m_mdns.isEmpty()) {
        if (!m_simulator->canReadLine()) {
            // A dead process, or a wait that timed out with no full line, ends the loop; a wait
            // that brought data but no complete line loops again.
            if (m_simulator->state() == QProcess::NotRunning ||
                (!m_simulator->waitForReadyRead(int(deadline.remainingTime())) &&
                 !m_simulator->canReadLine())) {
                *why = m_simulator->state() == QProcess::NotRunning
                           ? QStringLiteral("The bridge simulator ended before it was ready (%1).")
                                 .arg(m_simulator->error() == QProcess::FailedToStart
                                          ? m_simulator->errorString()
                                          : howItEnded(*m_simulator))
                           : QStringLiteral("The bridge simulator did not report its bridges "
                                            "within %1 s.")
                                 .arg(kReadyLimitMs / 1000);
                return false;
            }
            continue;
        }
        const QString line =
            QString::fromUtf8(m_simulator->readLine(4096)).trimmed();
        say(line);
        if (line.startsWith(QLatin1String("bridge "))) {
            // bridge NAME at 127.0.0.1:PORT serial SERIAL
            const qsizetype at = line.lastIndexOf(QLatin1String(" at "));
            const qsizetype serial = line.lastIndexOf(QLatin1String(" serial "));
            // A malformed bridge line is printed but skipped.
            if (at < 0 || serial < at) continue;
            m_bridges << line.mid(at + 4, serial - at - 4);
            m_serials << line.mid(serial + 8);
        } else if (line.startsWith(QLatin1String("ssdp at "))) {
            m_ssdp = line.mid(8);
        } else if (line.startsWith(QLatin1String("mdns at "))) {
            m_mdns = line.mid(8);
        }
    }
    // The loop ends at the mDNS line, so this catches bridge or SSDP lines that never came before
    // it.
    if (m_bridges.size() < 2 || m_ssdp.isEmpty()) {
        *why = QStringLiteral("The bridge simulator did not report two bridges and its SSDP "
                              "responder.");
        return false;
    }
    return true;
}

bool DemoSession::makeTrack(const QString& path, QString* why) {
    auto maker = startHelper(QLatin1String(kTrackMaker),
                             {path, QStringLiteral("120"), QStringLiteral("90")},
                             QProcess::ForwardedChannels);
    // waitForFinished also returns false when the helper never started, so the error tells a
    // timeout from a failed start; endProcess stops a helper that is still running.
    if (!maker->waitForFinished(kTrackLimitMs)) {
        const bool started = maker->error() != QProcess::FailedToStart;
        endProcess(maker.get());
        *why = started ? QStringLiteral("The demo track was not ready within %1 s.")
                             .arg(kTrackLimitMs / 1000)
                       : QStringLiteral("The demo track could not be made: %1")
                             .arg(maker->errorString());
        return false;
    }
    // A crash and a non-zero exit code both fail, and howItEnded tells which.
    if (maker->exitStatus() != QProcess::NormalExit || maker->exitCode() != 0) {
        *why = QStringLiteral("The demo track could not be made (%1).").arg(howItEnded(*maker));
        return false;
    }
    return true;
}

void DemoSession::helperEnded(QProcess* process, const QString& what) {
    if (m_stopping) return;
    // Only the simulator is essential: a crashed panel is reported and the demo goes on, and a
    // panel that exits normally passes silently.
    if (process == m_simulator.get()) {
        complain(QStringLiteral("%1 stopped unexpectedly (%2); the demo ends.")
                     .arg(what, howItEnded(*process)));
        stop(1);
    } else if (process->exitStatus() == QProcess::CrashExit) {
        complain(QStringLiteral("%1 crashed; the demo goes on without it.").arg(what));
    }
}

void DemoSession::stop(int exitCode) {
    if (m_stopping) return;
    // Set before ending the children so their finished handlers return at once instead of calling
    // stop again.
    m_stopping = true;
    // Lumora first: its requests go to the simulated bridges.
    endProcess(m_lumora.get());
    endProcess(m_panel.get());
    endProcess(m_simulator.get());
    m_folder.reset();
    // Emitted after the folder is removed, so a receiver that quits sees everything cleaned up.
    Q_EMIT finished(exitCode);
}

namespace {

// Shared with the signal handler: the atomic keeps the last signal's number, and the pipe's write
// end wakes the event loop.
std::atomic<int> g_signal{0};
int g_signalPipe[2] = {-1, -1};

// Only an atomic store and a write, both usable in a signal handler; the result is dropped because
// a full non-blocking pipe already has a wake-up pending.
void onSignal(int sig) {
    g_signal.store(sig);
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int runDemo(int argc, char** argv, const QStringList& lumoraArguments,
            const QString& executableDir) {
    QCoreApplication app(argc, argv);
    // Ctrl-C, a closed terminal or a plain kill end the demo the same way as closing Lumora.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        complain(QStringLiteral("The demo cannot watch for signals."));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A closed terminal or pipe must not end this process before it has cleaned up.
    ::signal(SIGPIPE, SIG_IGN);

    DemoSession::Setup setup;
    setup.helperDir = QDir(executableDir).filePath(QStringLiteral(LUMORA_HELPERS_FROM_BIN));
    setup.program = QDir(executableDir).filePath(QStringLiteral("lumora"));
    setup.arguments = lumoraArguments;
    setup.tempRoot = QDir::tempPath();
    DemoSession session(setup);
    int exitCode = 0;
    QObject::connect(&session, &DemoSession::finished, &app, [&](int code) {
        // A signal's code takes precedence over the one stop was given; SIGTERM (15) gives 143.
        exitCode = g_signal.load() ? 128 + g_signal.load() : code;
        QCoreApplication::exit(exitCode);
    });
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        // Drains every queued byte so the notifier does not fire again for the same signals; the
        // non-blocking read ends the loop once the pipe is empty.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        // stop ignores repeat calls, so further signals during shutdown change nothing.
        session.stop(128 + g_signal.load());
    });

    QString why;
    if (!session.start(&why)) {
        complain(why);
        return 1;
    }
    // A signal that came while the demo started is handled now.
    if (g_signal.load()) session.stop(128 + g_signal.load());
    else QCoreApplication::exec();
    return exitCode;
}
