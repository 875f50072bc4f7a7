#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <random>

#include <functional>
#include <memory>
#include <optional>
#include "bridge_api/httpclient.h"
#include "ui/appoptions.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class AppContext;
class DebugTab;
class MiscTab;
class MusicPlayer;
class PageHost;
class TBridge;
class THUETreeviewitem;

// The main window: navigation tree on the left, one tab control on the right
// holding the fixed tabs and the page of the selected object. Creating it runs
// the whole start-up sequence.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(const AppOptions& options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The window's size when it opens, and its least.
    static constexpr QSize kDesignSize{791, 545};

    int Tag = 1;                    // 0 once the start-up sequence is complete
    qint64 createdMs = -1;          // monotonic clock, ms; when creation began
    int loadingTagAtCreation = -1;  // the loading window's Tag then (-1: none)

    // Program-wide values filled by the start-up sequence.
    QString ProgramFolder;  // the data folder of the registry files, trailing '/'
    QString ExecutablePath;
    QString StartupKey;  // bridge user name for the start-up authorisation checks
    const AppOptions& options() const { return m_options; }

    // Set when the start-up sequence ended the program early (a failed check):
    // the exit code. Qt ignores QCoreApplication::exit() before the event loop
    // runs, so the entry reads this instead of running the loop.
    std::optional<int> startupExitCode() const { return m_startupExitCode; }
    // The audio library check of the start-up; tests install a failing one.
    // Without one installed, the check passes.
    static void setAudioVersionCheck(std::function<bool()> check);

    // Log
    void Add2Log(const QString& text);
    void SetLoadingText(const QString& text);

    // Navigation tree and pages
    void TTreeChange();
    QObject* GetBridge(int id) const;
    THUETreeviewitem* homeItem() const;
    // Adds a hidden object page titled `title`; returns it.
    QWidget* addObjectPage(QWidget* page, const QString& title);
    // Adds an item under `parent` (nullptr: top level) standing for `object`.
    THUETreeviewitem* addTreeItem(QTreeWidgetItem* parent, const QString& text, QObject* object);
    // Selects Home first, then removes the item and the page (both are freed).
    void removeObject(QTreeWidgetItem* item, QWidget* page);
    bool isFixedTab(QWidget* page) const;
    PageHost& pages() const { return *m_pages; }
    // The object page on view beside the fixed tabs, or nullptr.
    QWidget* currentObjectPage() const;

    // What the bridge model reaches the application through.
    AppContext& context() const { return *m_context; }
    QList<TBridge*> bridges() const;
    // The "Music player" tab.
    MusicPlayer* musicPlayer() const { return m_music; }
    // The developer tabs' tools; nullptr unless started with --developer-tabs.
    DebugTab* debugTab() const { return m_debugTab; }
    MiscTab* miscTab() const { return m_miscTab; }

    // Discovery and pairing (Home tab)
    void PrepBridgeConnect();
    void FindUDPBridges();
    void bBridgesArroundClick();
    void btnConnectClick();
    void lbBridgesClick();
    void InitializeBridge(const QString& ip, const QString& key, int bridgeCount);
    // The key for the bridge at `address`: the user name it issued to us, else
    // the start-up key.
    QString keyFor(const QString& address) const;
    bool bridgeListSorted() const { return m_bridgesSorted; }

    // Controls
    QTreeWidget* TTree = nullptr;
    QTabWidget* Tabs = nullptr;
    QWidget* HOMETab = nullptr;
    QWidget* MUSICTab = nullptr;
    QWidget* DEBUGTab = nullptr;
    QWidget* MISCTab = nullptr;
    QWidget* LOGTab = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbl2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* bBridgesArround = nullptr;
    QListWidget* lbBridges = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* eIP = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* eHash = nullptr;
    QPushButton* btnConnect = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* lbLog = nullptr;

    HttpClient http;  // the GUI thread's synchronous client
    QList<QIcon> ImagePack16;

Q_SIGNALS:
    void shown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void buildHomeTab();
    void buildLogTab();
    void FormCreate();
    void FormShow();
    void appendLogLine(const QString& line);

    // Start-up steps that later parts of the program fill in.
    bool audioVersionOk();
    void startAudio();
    void convertPairingFile();
    void startupMerge();
    bool addBridgeAddress(const QString& address);
    // The bridge's serial number from its configuration; empty when it does not
    // answer, or (with *refused set) when what it reports is no bridge id.
    QString serialOf(const QString& address, const QString& key, bool* refused = nullptr);
    void rememberBridge(const QString& address, const QString& userName, const QString& clientKey);
    bool createBridge(const QString& address, const QString& key, const std::string& datastore);
    // A bridge that answered its loading with an error: logged, and listed in
    // the tree marked as not loaded, with a page that says why.
    void showNotLoaded(const QString& address, const QString& key, const QString& why);
    // Logs a file's read failure the first time it is seen in this run.
    void tellFileError(const QString& error);

    bool m_bridgesSorted = false;
    PageHost* m_pages = nullptr;
    MusicPlayer* m_music = nullptr;
    DebugTab* m_debugTab = nullptr;
    MiscTab* m_miscTab = nullptr;
    std::unique_ptr<AppContext> m_context;
    qint64 m_lastLoadingPaintMs = -1;

    AppOptions m_options;
    std::optional<int> m_startupExitCode;
    QStringList m_toldFileErrors;
};

// The main window once created (set before its start-up sequence runs).
extern QPointer<TMainForm> MainForm;

// The program's random generator, seeded once at start-up; the effects draw from it.
std::mt19937& lumoraRandom();

// "64 bit Linux version" and the like: the platform the program really runs on.
QString platformDescription();
