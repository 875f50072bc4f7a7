// The start-up sequence run by the main window's creation.
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/loadingform.h"
#include "app/mainform.h"
#include "discovery/bridgeregistry.h"
#include "music/musicplayer.h"
#include "ui/dialogs.h"
#include "ui/huetreeviewitem.h"
#include "ui/logbook.h"
#include "ui/texts.h"

std::mt19937& lumoraRandom() {
    static std::mt19937 generator;
    return generator;
}

void TMainForm::FormCreate() {
    // The log lock exists from here on; the log starts empty with the window.
    (void)logLock();
    LogBook::instance().clear();

    // The program and data folders, told in the log.
    ExecutablePath = QCoreApplication::applicationFilePath();
    ProgramFolder = m_options.dataDir;
    Add2Log(QStringLiteral("Starting Lumora from %1.").arg(ExecutablePath));

    // The fixed user name, read-only: the start-up key unless a pairing record replaces it.
    eHash->setText(BridgeRegistry::fixedUserName());
    eHash->setEnabled(false);
    StartupKey = eHash->text();

    // Program-wide texts, version, caption; the developer tabs stay hidden unless asked for.
    fillBoolTexts();
    lbVersion->setText(QStringLiteral("Welcome to: Lumora version %1.%2.%3.%4 %5.")
                           .arg(1, 2, 10, QLatin1Char('0'))
                           .arg(0, 2, 10, QLatin1Char('0'))
                           .arg(0, 2, 10, QLatin1Char('0'))
                           .arg(110, 2, 10, QLatin1Char('0'))
                           .arg(QStringLiteral("(BETA)")));
    setWindowTitle(QStringLiteral("Lumora [%1] - Beta version").arg(platformDescription()));
    Tabs->setTabVisible(Tabs->indexOf(DEBUGTab), m_options.developerTabs);
    Tabs->setTabVisible(Tabs->indexOf(MISCTab), m_options.developerTabs);

    // Audio start-up, then the random generator. A wrong audio library ends
    // the program: the entry sees the exit code and never runs the event loop.
    if (!audioVersionOk()) {
        Add2Log(QStringLiteral("The audio library has the wrong version; Lumora ends."));
        m_startupExitCode = 1;
        if (LoadingForm) {
            LoadingForm->close();  // frees itself
            LoadingForm = nullptr;
        }
        return;
    }
    startAudio();
    lumoraRandom().seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));

    // Scroll bars of the tree and the log.
    TTree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    lbLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // The discovery service fills the bridge list; pairing records waiting
    // from the last run go into the registry.
    SetLoadingText(QStringLiteral("Looking for bridges."));
    PrepBridgeConnect();
    if (!m_options.bridge.isEmpty()) {
        // A bridge the user named on the command line: checked like a discovered one.
        addBridgeAddress(m_options.bridge);
        eIP->setText(m_options.bridge);
    }
    // The start-up's short time-outs hold for the pairing records' bridges too.
    http.setReadTimeout(500);
    http.setConnectTimeout(2000);
    convertPairingFile();

    // Each registry bridge is looked for by its serial number; the merge may
    // fail, the tree and the bridges come all the same.
    try {
        startupMerge();
    } catch (const std::exception& e) {
        Add2Log(
            QStringLiteral("Exception in the bridge check: %1").arg(QString::fromUtf8(e.what())));
    }

    // "Home" first, then the authorisation check (and loading) of each listed bridge.
    auto* home = new THUETreeviewitem(QStringLiteral("Home"), HOMETab);
    TTree->insertTopLevelItem(0, home);
    QStringList addresses;
    for (int i = 0; i < lbBridges->count(); ++i) addresses.append(lbBridges->item(i)->text());
    for (const QString& address : addresses) InitializeBridge(address, keyFor(address), -1);

    // The time-outs for the rest of the run; start-up is complete.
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

namespace {
std::function<bool()>& audioVersionCheck() {
    static std::function<bool()> check;
    return check;
}
}  // namespace

void TMainForm::setAudioVersionCheck(std::function<bool()> check) {
    audioVersionCheck() = std::move(check);
}

// The audio libraries found at run time must be those the program was built
// with; tests may install a check of their own instead.
bool TMainForm::audioVersionOk() {
    if (audioVersionCheck()) return audioVersionCheck()();
    const QString problem = MusicPlayer::audioVersionProblem();
    if (problem.isEmpty()) return true;
    dialogs().information(problem);
    return false;
}

void TMainForm::startAudio() {
    SetLoadingText(QStringLiteral("Initializing audio."));
    m_music->startAudio(m_options.audioOutput);
}
