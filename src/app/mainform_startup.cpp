// The start-up sequence run by the main window's creation.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/dialogs.h"
#include "app/huetreeviewitem.h"
#include "app/loadingform.h"
#include "app/logbook.h"
#include "app/mainform.h"
#include "app/texts.h"
#include "discovery/bridgeregistry.h"
#include "music/musicplayer.h"

std::mt19937& lumoraRandom() {
    static std::mt19937 generator;
    return generator;
}

void TMainForm::FormCreate() {
    // 1. The log lock exists from here on; the log starts empty with the window.
    (void)logLock();
    LogBook::instance().clear();

    // 2, 3.
    ExecutablePath = QCoreApplication::applicationFilePath();
    ProgramFolder = m_options.dataDir;
    Add2Log(QStringLiteral("Starting Lumora from %1.").arg(ExecutablePath));

    // 4. The fixed user name, read-only.
    eHash->setText(BridgeRegistry::fixedUserName());
    eHash->setEnabled(false);
    StartupKey = eHash->text();

    // 5, 6, 7, 8.
    fillBoolTexts();
    lbVersion->setText(QStringLiteral("Welcome to: Lumora version %1.%2.%3.%4 %5.")
                           .arg(1, 2, 10, QLatin1Char('0'))
                           .arg(0, 2, 10, QLatin1Char('0'))
                           .arg(0, 2, 10, QLatin1Char('0'))
                           .arg(110, 2, 10, QLatin1Char('0'))
                           .arg(QStringLiteral("(BETA)")));
    setWindowTitle(QStringLiteral("Lumora [%1] - Beta version").arg(platformDescription()));
    Tabs->setTabVisible(Tabs->indexOf(DEBUGTab), false);
    Tabs->setTabVisible(Tabs->indexOf(MISCTab), false);

    // 9, 10, 11: audio start-up, then the random generator.
    if (!audioVersionOk()) {
        QCoreApplication::exit(1);
        return;
    }
    startAudio();
    lumoraRandom().seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));

    // 12.
    TTree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // 13, 14.
    SetLoadingText(QStringLiteral("Looking for bridges."));
    PrepBridgeConnect();
    if (!m_options.bridge.isEmpty()) {
        // A bridge the user named on the command line: checked like a discovered one.
        addBridgeAddress(m_options.bridge);
        eIP->setText(m_options.bridge);
    }
    convertPairingFile();

    // 15, 16: the merge may fail; the tree and the bridges come all the same.
    http.setReadTimeout(500);
    http.setConnectTimeout(2000);
    try {
        startupMerge();
    } catch (const std::exception& e) {
        Add2Log(
            QStringLiteral("Exception in the bridge check: %1").arg(QString::fromUtf8(e.what())));
    }

    // 17.
    auto* home = new THUETreeviewitem(QStringLiteral("Home"), HOMETab);
    TTree->insertTopLevelItem(0, home);
    QStringList addresses;
    for (int i = 0; i < lbBridges->count(); ++i) addresses.append(lbBridges->item(i)->text());
    for (const QString& address : addresses) InitializeBridge(address, keyFor(address), -1);

    // 18 to 21.
    http.setReadTimeout(1000);
    http.setConnectTimeout(7500);
    SetLoadingText(QStringLiteral("Please wait..."));
    Add2Log(QStringLiteral("%1 started.").arg(windowTitle()));
    Tag = 0;
    if (LoadingForm) {
        LoadingForm->close();  // frees itself
        LoadingForm = nullptr;
    }
    TTree->setCurrentItem(home);
}

// The audio libraries found at run time must be those the program was built with.
bool TMainForm::audioVersionOk() {
    const QString problem = MusicPlayer::audioVersionProblem();
    if (problem.isEmpty()) return true;
    dialogs().information(problem);
    return false;
}

void TMainForm::startAudio() {
    SetLoadingText(QStringLiteral("Initializing audio."));
    m_music->startAudio(m_options.audioOutput);
}
