#include "app/entry.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/demo.h"
#include "app/loadingform.h"
#include "app/loadingthread.h"
#include "app/mainform.h"
#include "app/qtdialogs.h"
#include "bridge_api/httpclient.h"
#include "bridge_api/shutdown.h"
#include "bridge_api/threadregistry.h"
#include "ui/appoptions.h"
#include "ui/artwork.h"
#include "ui/logbook.h"
#include "buildinfo.h"
#include "music/libraryversions.h"

TMainForm* startLumora(const AppOptions& options) {
    // The loading window is created on this thread at the loading thread's request.
    LoadingThread loader;
    loader.start();
    while (!LoadingForm) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Its first timer tick, about 750 ms after it appeared.
    while (LoadingForm && LoadingForm->Tag == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    loader.wait();
    return new TMainForm(options);
}

namespace {

QtMessageHandler g_qtHandler = nullptr;

// A display that is named but cannot be reached ends in Qt's fatal message about its
// platform plugin; the user gets the same advice as without a display, not an abort.
void displayFailureHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s\n", AppOptions::kNoDisplayMessage);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_qtHandler) g_qtHandler(type, context, message);
}

}  // namespace

int lumoraMain(int argc, char** argv) {
    // Options first: --help and bad options need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    const QString exeDir = exe.exists() ? QFileInfo(exe.canonicalFilePath()).absolutePath()
                                        : QFileInfo(arguments.value(0)).absolutePath();
    const AppOptions options =
        AppOptions::parse(arguments, QProcessEnvironment::systemEnvironment(), exeDir);
    if (options.helpRequested) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "lumora: %s\n%s", qPrintable(options.error),
                     qPrintable(options.helpText));
        return 2;
    }
    if (options.versionRequested) {
        std::fprintf(stdout, "Lumora %s\n%s", LUMORA_VERSION, qPrintable(libraryVersionsText()));
        return 0;
    }
    if (!AppOptions::displayAvailable(QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", AppOptions::kNoDisplayMessage);
        return 1;
    }
    if (options.demo) return runDemo(argc, argv, options.demoArguments, exeDir);

    g_qtHandler = qInstallMessageHandler(displayFailureHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtHandler);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setOrganizationName(QStringLiteral("Lumora"));
    // Wayland finds the window's icon and name through the desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMORA_APP_ID));
    QApplication::setQuitOnLastWindowClosed(true);

    if (!LogBook::instance().setLogFile(options.logFile))
        std::fprintf(stderr, "lumora: cannot open the log file %s\n", qPrintable(options.logFile));

    HttpClient::globalInit();
    installDialogs(std::make_unique<QtDialogs>());
    QApplication::setWindowIcon(lumoraWindowIcon());
    QApplication::processEvents();

    return runLumora(options);
}

int runLumora(const AppOptions& options) {
    TMainForm* main = startLumora(options);
    auto finish = [main] {
        Shutdown::request();
        ThreadRegistry::waitForAll(std::chrono::seconds(3));
        delete main;
        // Completions of the requests that ended meanwhile free their workers.
        QCoreApplication::sendPostedEvents();
    };
    if (const std::optional<int> code = main->startupExitCode()) {
        // The start-up ended the program before the event loop: never run it.
        finish();
        return *code;
    }
    if (options.exitWhenShown) {
        QObject::connect(main, &TMainForm::shown, qApp, [] {
            QTimer::singleShot(0, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                MainForm->close();
            });
        });
    }
    main->show();
    const int rc = QApplication::exec();
    finish();
    return rc;
}
