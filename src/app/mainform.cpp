/*
 * Builds the main window's controls, fixed tabs and the objects behind them, then routes
 * navigation, logging, resizing and closing through them. The constructor publishes the window in
 * MainForm, builds the controls, the PageHost, the AppContext and the MusicPlayer in that order,
 * and only then runs FormCreate. Log text goes to LogBook and comes back through its lineAdded
 * signal into the Log tab. Most tree and page calls are forwarded to PageHost. SetLoadingText
 * feeds the loading window only while the main window is still hidden.
 */
#include "app/mainform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSysInfo>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/loadingform.h"
#include "bridge_api/shutdown.h"
#include "devtools/debugtab.h"
#include "devtools/misctab.h"
#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "music/musicplayer.h"
#include "ui/huetreeviewitem.h"
#include "ui/imagepack16.h"
#include "ui/logbook.h"
#include "ui/pagehost.h"

// Set as the constructor's first statement, so code reached from buildWindow and FormCreate can
// already find the window through it.
QPointer<TMainForm> MainForm;

// Both the OS name and the word size are settled when compiling; the word size is the pointer
// width in bits.
QString platformDescription() {
    QString os = QStringLiteral("Linux");
#if defined(Q_OS_WIN)
    os = QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    os = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    os = QStringLiteral("Linux");
#else
    // On a platform none of the three macros matches, the kernel type reported at run time takes
    // the place of a fixed name.
    os = QSysInfo::kernelType();
#endif
    return QStringLiteral("%1 bit %2 version").arg(QString::number(QSysInfo::WordSize), os);
}

TMainForm::TMainForm(const AppOptions& options, QWidget* parent)
    : QWidget(parent), m_options(options) {
    MainForm = this;
    createdMs = monotonicMs();
    // Records whether the loading window already existed, and its Tag at that moment; -1 when
    // there was none.
    loadingTagAtCreation = LoadingForm ? LoadingForm->Tag : -1;
    // The controls, page host and context must all exist before FormCreate, which runs the
    // start-up steps.
    buildWindow();
    FormCreate();
}

TMainForm::~TMainForm() {
    // The audio engine stops before the lights its beats reach; the model goes
    // before the widgets it refers to.
    delete m_music;
    m_music = nullptr;
    // bridges() still works here because m_context, a member, is destroyed only after the
    // destructor's body has run.
    for (TBridge* bridge : bridges()) delete bridge;
}

void TMainForm::buildWindow() {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Lumora"));
    // Opens at its designed size and never smaller; larger, the tree and the
    // pages take the room (see resizeEvent).
    setMinimumSize(kDesignSize);
    resize(kDesignSize);
    // Centres the window on the primary screen's free area by placing its top-left corner half the
    // design size up and left of the centre; with no screen it stays where the system puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() -
             QPoint(kDesignSize.width() / 2, kDesignSize.height() / 2));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // The icon list is filled before PageHost is built, which is handed a pointer to it.
    ImagePack16 = makeImagePack16();

    // The client serves every synchronous request on the GUI thread; the read timeout of 1000 set
    // here is the value the discovery code restores after raising it for a slow request.
    http.setAccept("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    http.setFollowRedirects(true);
    http.setKeepCookies(true);
    http.setCaFile(m_options.caFile.toStdString());
    http.setConnectTimeout(7500);
    http.setReadTimeout(1000);

    TTree = new QTreeWidget(this);
    TTree->setObjectName(QStringLiteral("TTree"));
    // Geometries here are those at kDesignSize; resizeEvent recomputes the tree and the tabs for
    // any other size.
    TTree->setGeometry(8, 8, 177, 529);
    TTree->setHeaderHidden(true);
    TTree->setIconSize(QSize(16, 16));
    TTree->setColumnCount(1);
    // Any change of the current item, from a click or from code, is handed to PageHost through
    // TTreeChange.
    connect(TTree, &QTreeWidget::currentItemChanged, this, [this] { TTreeChange(); });

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->setGeometry(192, 8, 593, 529);
    Tabs->setTabPosition(QTabWidget::North);
    Tabs->setUsesScrollButtons(true);

    // The fixed tabs are created without a parent; addTab reparents them into the tab control, in
    // the order PageHost later receives them in.
    HOMETab = new QWidget;
    HOMETab->setObjectName(QStringLiteral("HOMETab"));
    MUSICTab = new QWidget;
    MUSICTab->setObjectName(QStringLiteral("MUSICTab"));
    DEBUGTab = new QWidget;
    DEBUGTab->setObjectName(QStringLiteral("DEBUGTab"));
    MISCTab = new QWidget;
    MISCTab->setObjectName(QStringLiteral("MISCTab"));
    LOGTab = new QWidget;
    LOGTab->setObjectName(QStringLiteral("LOGTab"));
    Tabs->addTab(HOMETab, QStringLiteral("Home"));
    Tabs->addTab(MUSICTab, QStringLiteral("Music player"));
    Tabs->addTab(DEBUGTab, QStringLiteral("Debug"));
    Tabs->addTab(MISCTab, QStringLiteral("Misc"));
    Tabs->addTab(LOGTab, QStringLiteral("Log"));

    // lbLog must exist before appendLogLine is connected, since each new LogBook line is written
    // straight into it.
    buildHomeTab();
    buildLogTab();
    connect(&LogBook::instance(), &LogBook::lineAdded, this, &TMainForm::appendLogLine);

    // PageHost gets the tree, the tab control and all five fixed tabs, with HOMETab also passed on
    // its own as the home page; the main window is its Qt parent.
    m_pages = new PageHost(TTree, Tabs, HOMETab, {HOMETab, MUSICTab, DEBUGTab, MISCTab, LOGTab},
                           &ImagePack16, this);
    // The context reaches the loading window only through these two callbacks, so it needs no
    // knowledge of TLoadingForm.
    AppContext::LoadingWindow loading;
    loading.setText = [this](const QString& text) { SetLoadingText(text); };
    // Checked on each call: once the loading window is gone or hidden, callers get nullptr instead
    // of a progress bar.
    loading.progressBar = []() -> QProgressBar* {
        return LoadingForm && LoadingForm->isVisible() ? LoadingForm->ProgressBar1 : nullptr;
    };
    // Built after the page host and the client it is given; the music player and the developer
    // tabs below are built on it.
    m_context = std::make_unique<AppContext>(*m_pages, http, m_options, std::move(loading));
    m_music = new MusicPlayer(MUSICTab, *m_context, lumoraRandom());
    // The light list is one of the music player's controls, so it can be handed to the context
    // only after the player exists.
    m_context->setMusicLightList(m_music->lbMusicBulbs);
    // The developer tabs stay empty (and hidden) unless asked for.
    if (m_options.developerTabs) {
        m_debugTab = new DebugTab(DEBUGTab, this, Tabs, *m_context);
        m_miscTab = new MiscTab(MISCTab, *m_context);
    }
}

void TMainForm::buildHomeTab() {
    lbVersion =
        new QLabel(QStringLiteral("Welcome to: Lumora version %.2d.%.2d.%.2d.%.2d %s."), HOMETab);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbVersion->setGeometry(8, 8, 577, 21);
    QFont vf = lbVersion->font();
    vf.setBold(true);
    lbVersion->setFont(vf);

    // A double quote character, placed around the button and option names in the help text.
    const QString q = QStringLiteral("\"");
    lbl2 = new QLabel(HOMETab);
    lbl2->setObjectName(QStringLiteral("lbl2"));
    lbl2->setGeometry(8, 32, 577, 113);
    lbl2->setWordWrap(true);
    lbl2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The help lines are joined with newlines into one word-wrapped, top-aligned label.
    lbl2->setText(QStringList{
        QStringLiteral("Connecting to your lights:"),
        QStringLiteral(
            "- Select the bridge from the list below or enter it's IP address (IP:PORT or IP). "
            "The PORT option is only used if you connect to an ") +
            q + QStringLiteral("external") + q +
            QStringLiteral(" bridge configured on another network port."),
        QStringLiteral("- Click ") + q + QStringLiteral("Connect") + q + QStringLiteral("."),
        QStringLiteral("  (A message appears to give you enough time to go to your bridge)."),
        QStringLiteral("- Now press the round button on the bridge (the link button)."),
        QStringLiteral("- Click OK."),
        QStringLiteral("- Now you can start using Lumora to control your HUE's, all options are "
                       "listed on the left."),
    }
                      .join(QLatin1Char('\n')));

    GroupBox1 = new QGroupBox(QStringLiteral("Connect to your HUE brige(s)"), HOMETab);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(176, 176, 201, 177);

    bBridgesArround = new QPushButton(QStringLiteral("Are there any bridges around?"), GroupBox1);
    bBridgesArround->setObjectName(QStringLiteral("bBridgesArround"));
    bBridgesArround->setGeometry(8, 24, 185, 22);
    connect(bBridgesArround, &QPushButton::clicked, this, [this] { bBridgesArroundClick(); });

    // Filled by discovery and by the start-up merge; the selected entry is copied into eIP.
    lbBridges = new QListWidget(GroupBox1);
    lbBridges->setObjectName(QStringLiteral("lbBridges"));
    lbBridges->setGeometry(48, 48, 143, 70);
    connect(lbBridges, &QListWidget::itemClicked, this, [this] { lbBridgesClick(); });
    // Both a click and a current-row change copy the entry, so moving with the arrow keys fills
    // the address field too.
    connect(lbBridges, &QListWidget::currentRowChanged, this, [this] { lbBridgesClick(); });

    Label1 = new QLabel(QStringLiteral("IP:"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 120, 40, 21);
    eIP = new QLineEdit(GroupBox1);
    eIP->setObjectName(QStringLiteral("eIP"));
    eIP->setGeometry(48, 120, 143, 21);

    // The hash field stays hidden, and the Connect button occupies the same row in its place.
    Label2 = new QLabel(QStringLiteral("Hash:"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(8, 144, 40, 21);
    Label2->hide();
    eHash = new QLineEdit(GroupBox1);
    eHash->setObjectName(QStringLiteral("eHash"));
    eHash->setGeometry(48, 144, 143, 21);
    eHash->hide();

    btnConnect = new QPushButton(QStringLiteral("&Connect"), GroupBox1);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnConnect->setGeometry(8, 144, 185, 22);
    connect(btnConnect, &QPushButton::clicked, this, [this] { btnConnectClick(); });
    // Return in the address field presses Connect.
    connect(eIP, &QLineEdit::returnPressed, btnConnect, [this] {
        if (btnConnect->isEnabled()) btnConnect->click();
    });
}

void TMainForm::buildLogTab() {
    Label3 = new QLabel(QStringLiteral("Lumora debug log:"), LOGTab);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(9, 9, 300, 17);
    lbLog = new QPlainTextEdit(LOGTab);
    lbLog->setObjectName(QStringLiteral("lbLog"));
    lbLog->setGeometry(8, 32, 577, 465);
    pagekit::growWithParent(lbLog, pagekit::kPageSize);
    lbLog->setReadOnly(true);
    // Without wrapping each log entry stays on one line and the view scrolls sideways instead.
    lbLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The arrow cursor rather than the text cursor, since the log cannot be edited.
    lbLog->viewport()->setCursor(Qt::ArrowCursor);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(9);
    lbLog->setFont(mono);
}

// Every log line goes through LogBook; it reaches lbLog only by coming back through the lineAdded
// connection made in buildWindow.
void TMainForm::Add2Log(const QString& text) {
    LogBook::instance().add(text);
}

void TMainForm::appendLogLine(const QString& line) {
    lbLog->appendPlainText(line);
    // While the window is hidden the text is appended but the view is not moved.
    if (isVisible()) {
        // Follow the end, but at the start of the line: the time stamps stay in view.
        lbLog->moveCursor(QTextCursor::End);
        lbLog->moveCursor(QTextCursor::StartOfLine);
        lbLog->ensureCursorVisible();
    }
    // Scrolled back to the left edge for every line, visible or not, so a long unwrapped line
    // never leaves the view shifted sideways.
    lbLog->horizontalScrollBar()->setValue(0);
}

void TMainForm::SetLoadingText(const QString& text) {
    // Only while the main window is still hidden and the loading window is shown; in any other
    // case the text is dropped.
    if (isVisible() || !LoadingForm || !LoadingForm->isVisible()) return;
    LoadingForm->Label2->setText(text);
    // Loading a bridge reports every object; painting more often than the
    // screen refreshes would only slow the loading down.
    const qint64 now = monotonicMs();
    // The first call always paints, since the stamp starts at -1; after a paint at 100 ms, a call
    // at 110 ms only sets the text and one at 115 ms paints again.
    if (m_lastLoadingPaintMs >= 0 && now - m_lastLoadingPaintMs < 15) return;
    m_lastLoadingPaintMs = now;
    // Running pending events lets the loading window repaint its label and progress bar while the
    // GUI thread is busy loading.
    QCoreApplication::processEvents();
}

bool TMainForm::isFixedTab(QWidget* page) const {
    return m_pages->isFixedTab(page);
}

void TMainForm::TTreeChange() {
    m_pages->selectionChanged();
}

QWidget* TMainForm::currentObjectPage() const {
    return m_pages->currentPage();
}

QList<TBridge*> TMainForm::bridges() const {
    return m_context->bridges();
}

THUETreeviewitem* TMainForm::homeItem() const {
    return m_pages->homeItem();
}

QObject* TMainForm::GetBridge(int id) const {
    // Index 0 is never returned: ids run from 1 to the top-level count minus one, and any other
    // id, or an item that is no THUETreeviewitem, gives nullptr.
    if (id <= 0 || id >= TTree->topLevelItemCount()) return nullptr;
    auto* item = dynamic_cast<THUETreeviewitem*>(TTree->topLevelItem(id));
    return item ? item->fObject.data() : nullptr;
}

QWidget* TMainForm::addObjectPage(QWidget* page, const QString& title) {
    return m_pages->addObjectPage(page, title);
}

THUETreeviewitem* TMainForm::addTreeItem(QTreeWidgetItem* parent, const QString& text,
                                         QObject* object) {
    return m_pages->addTreeItem(parent, text, object);
}

void TMainForm::removeObject(QTreeWidgetItem* item, QWidget* page) {
    m_pages->removeObject(item, page);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // buildWindow sets the size before it creates the tree and the tabs, so a resize can arrive
    // while they are still null.
    if (!TTree || !Tabs) return;
    // At the designed size: the tree 177 wide at 8,8 and the tabs at 192,8. The
    // tree takes a share of any extra width, for long names.
    const int extra = width() - kDesignSize.width();
    // Example: at width 1001, extra is 210 and the tree 177+63=240 wide; the tabs start at 255 and
    // are 1001-6-255=740 wide. The tree stops at 420 from 810 extra pixels on.
    const int treeWidth = std::clamp(177 + extra * 3 / 10, 177, 420);
    // An 8 pixel margin above and below: at the design height of 545 this gives 529, the height
    // buildWindow sets.
    const int height = this->height() - 16;
    TTree->setGeometry(8, 8, treeWidth, height);
    const int tabsX = 8 + treeWidth + 7;
    Tabs->setGeometry(tabsX, 8, width() - 6 - tabsX, height);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // FormClose
    m_pages->selectHome();
    Tabs->setEnabled(false);
    TTree->setEnabled(false);
    Shutdown::request();
    // The close is always accepted here.
    event->accept();
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs before shown is emitted, so receivers of shown see its effects.
    FormShow();
    Q_EMIT shown();
}

void TMainForm::FormShow() {}
