#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

#include "app/entry.h"
#include "app/loadingform.h"
#include "app/mainform.h"
#include "bridge_api/shutdown.h"
#include "support/qtwait.h"
#include "ui/appoptions.h"
#include "ui/huetreeviewitem.h"
#include "ui/logbook.h"
#include "ui/pagehost.h"

namespace {
AppOptions testOptions(const QTemporaryDir& dir) {
    auto o = AppOptions::parse({"lumora", "--data-dir", dir.path(), "--audio-output", "null"},
                               QProcessEnvironment::systemEnvironment(), dir.path());
    EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    return o;
}

QStringList visibleTabs(QTabWidget* tabs) {
    QStringList t;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i)) t << tabs->tabText(i);
    return t;
}

// A model object with a page, as lights and groups are.
class FakeObject : public QObject, public TreeObject {
public:
    explicit FakeObject(QWidget* page) : m_page(page) {}
    QWidget* objectPage() override { return m_page; }
    void selectedInTree() override { ++selections; }
    int selections = 0;

private:
    QWidget* m_page;
};
}  // namespace

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Shutdown::reset();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { Shutdown::reset(); }
    QTemporaryDir dir;
};

TEST_F(MainWindowTest, StartsWithNoBridgeAndAnEmptyDataFolder) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    w->show();

    // Created only after the loading window's first tick.
    EXPECT_EQ(w->loadingTagAtCreation, 1);
    EXPECT_EQ(w->Tag, 0);
    // The loading window closes itself once the sequence is done.
    ASSERT_TRUE(waitUntil([] { return LoadingForm.isNull(); }, 3000));

    ASSERT_EQ(w->TTree->topLevelItemCount(), 1);
    EXPECT_EQ(w->TTree->topLevelItem(0)->text(0), "Home");
    EXPECT_EQ(w->TTree->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(w->Tabs->currentWidget(), w->HOMETab);
    EXPECT_EQ(visibleTabs(w->Tabs), (QStringList{"Home", "Music player", "Log"}));
    EXPECT_EQ(w->Tabs->count(), 6);  // the fixed tabs and the one that shows an object page

    const QString caption =
        QStringLiteral("Lumora [%1 bit Linux version] - Beta version").arg(QSysInfo::WordSize);
    EXPECT_EQ(w->windowTitle(), caption);
    const QStringList log = LogBook::instance().lines();
    ASSERT_GE(log.size(), 2);
    EXPECT_TRUE(log.first().endsWith(
        QStringLiteral(" - Starting Lumora from %1.").arg(QCoreApplication::applicationFilePath())))
        << log.first().toStdString();
    EXPECT_TRUE(log.last().endsWith(QStringLiteral(" - %1 started.").arg(caption)))
        << log.last().toStdString();
    // Lines logged during start-up are all in the memo once the window shows.
    EXPECT_EQ(w->lbLog->toPlainText().split('\n'), log);
}

TEST_F(MainWindowTest, HomeTabControlsAndTexts) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    EXPECT_EQ(w->size(), QSize(791, 545));
    EXPECT_EQ(w->lbVersion->text(), "Welcome to: Lumora version 01.00.00.110 (BETA).");
    EXPECT_EQ(w->lbVersion->geometry().topLeft(), QPoint(8, 8));
    const QStringList lines = w->lbl2->text().split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "Connecting to your lights:");
    EXPECT_EQ(
        lines[1],
        "- Select the bridge from the list below or enter it's IP address (IP:PORT or IP). The "
        "PORT option is "
        "only used if you connect to an \"external\" bridge configured on another network port.");
    EXPECT_EQ(lines[2], "- Click \"Connect\".");
    EXPECT_EQ(lines[3], "  (A message appears to give you enough time to go to your bridge).");
    EXPECT_EQ(lines[6],
              "- Now you can start using Lumora to control your HUE's, all options are listed on "
              "the left.");
    EXPECT_EQ(w->GroupBox1->title(), "Connect to your HUE brige(s)");
    EXPECT_EQ(w->GroupBox1->geometry(), QRect(176, 176, 201, 177));
    EXPECT_EQ(w->bBridgesArround->text(), "Are there any bridges around?");
    EXPECT_EQ(w->btnConnect->text(), "&Connect");
    EXPECT_EQ(w->eHash->text(), "Tq9PlumbRay357746");
    EXPECT_FALSE(w->eHash->isEnabled());
    EXPECT_TRUE(w->eHash->isHidden());
    EXPECT_TRUE(w->Label2->isHidden());
    EXPECT_EQ(w->TTree->geometry(), QRect(8, 8, 177, 529));
    EXPECT_EQ(w->Tabs->geometry(), QRect(192, 8, 593, 529));
    EXPECT_EQ(w->ImagePack16.size(), 28);
}

TEST_F(MainWindowTest, SelectingTreeItemsShowsOnePageBesideTheFixedTabs) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    w->show();
    auto* bridgePage = w->addObjectPage(new QWidget, "Bridge");
    auto* lightsPage = w->addObjectPage(new QWidget, "Bridge [Lights]");
    auto* lightPage = w->addObjectPage(new QWidget, "Desk");
    auto* groupPage = w->addObjectPage(new QWidget, "Living");
    FakeObject bridge(bridgePage), light(lightPage), group(groupPage);
    QObject stranger;

    auto* bridgeItem = w->addTreeItem(nullptr, "Bridge", &bridge);
    auto* lightsItem = w->addTreeItem(bridgeItem, "Lights", lightsPage);
    auto* lightItem = w->addTreeItem(lightsItem, "Desk", &light);
    auto* groupItem = w->addTreeItem(bridgeItem, "Living", &group);
    auto* strangeItem = w->addTreeItem(bridgeItem, "Stranger", &stranger);
    EXPECT_EQ(visibleTabs(w->Tabs), (QStringList{"Home", "Music player", "Log"}));
    EXPECT_EQ(w->GetBridge(1), &bridge);
    EXPECT_EQ(w->GetBridge(0), nullptr);
    EXPECT_EQ(w->GetBridge(7), nullptr);

    w->TTree->setCurrentItem(lightItem);
    EXPECT_EQ(w->currentObjectPage(), lightPage);
    EXPECT_EQ(w->Tabs->currentWidget(), w->pages().slot());
    EXPECT_EQ(visibleTabs(w->Tabs), (QStringList{"Home", "Music player", "Log", "Desk"}));
    EXPECT_EQ(light.selections, 1);

    w->TTree->setCurrentItem(groupItem);
    EXPECT_EQ(w->currentObjectPage(), groupPage);
    EXPECT_EQ(w->Tabs->currentWidget(), w->pages().slot());
    EXPECT_EQ(visibleTabs(w->Tabs), (QStringList{"Home", "Music player", "Log", "Living"}));

    w->TTree->setCurrentItem(lightsItem);
    EXPECT_EQ(w->currentObjectPage(), lightsPage);
    EXPECT_EQ(w->Tabs->currentWidget(), w->pages().slot());
    EXPECT_EQ(w->Tabs->tabText(w->Tabs->currentIndex()), "Bridge [Lights]");

    w->TTree->setCurrentItem(lightItem);
    w->TTree->setCurrentItem(w->homeItem());
    EXPECT_EQ(w->Tabs->currentWidget(), w->HOMETab);
    EXPECT_EQ(visibleTabs(w->Tabs), (QStringList{"Home", "Music player", "Log"}));
    EXPECT_EQ(light.selections, 2);  // re-read each time it is selected

    // The user switches to the Log tab; an object that has no page changes nothing.
    w->Tabs->setCurrentWidget(w->LOGTab);
    w->TTree->setCurrentItem(strangeItem);
    EXPECT_EQ(w->Tabs->currentWidget(), w->LOGTab);

    // Removing an object: Home first, then the item and page go.
    w->TTree->setCurrentItem(groupItem);
    w->removeObject(groupItem, groupPage);
    EXPECT_EQ(w->TTree->currentItem(), w->homeItem());
    EXPECT_EQ(w->Tabs->currentWidget(), w->HOMETab);
    EXPECT_EQ(w->currentObjectPage(), nullptr);
    EXPECT_EQ(bridgeItem->childCount(), 2);
}

TEST_F(MainWindowTest, ClosingSelectsHomeAndDisablesTreeAndTabs) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    w->show();
    auto* page = w->addObjectPage(new QWidget, "Desk");
    auto* item = w->addTreeItem(nullptr, "Desk", page);
    w->TTree->setCurrentItem(item);
    ASSERT_EQ(w->currentObjectPage(), page);

    w->close();
    EXPECT_EQ(w->Tabs->currentWidget(), w->HOMETab);
    EXPECT_EQ(w->TTree->currentItem(), w->homeItem());
    EXPECT_FALSE(w->Tabs->isEnabled());
    EXPECT_FALSE(w->TTree->isEnabled());
    EXPECT_TRUE(Shutdown::isRequested());
}

TEST_F(MainWindowTest, LogAfterStartUp) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    w->show();
    const int before = w->lbLog->blockCount();
    w->Add2Log("first");
    w->Add2Log("second");
    const QStringList lines = LogBook::instance().lines();
    const QString a = lines.at(lines.size() - 2), b = lines.last();
    // Within one second, two lines differ at most in their time fields.
    EXPECT_EQ(a.mid(13), " - first");
    EXPECT_EQ(b.mid(13), " - second");
    EXPECT_EQ(w->lbLog->blockCount(), before + 2);

    // After start-up (main window visible) SetLoadingText changes nothing and
    // processes no messages, even if a loading window were about.
    ASSERT_TRUE(LoadingForm.isNull());
    TLoadingForm stray;
    stray.show();
    LoadingForm = &stray;
    // Shared: the timer fires after this test, when its stack is gone.
    auto processed = std::make_shared<bool>(false);
    QTimer::singleShot(0, [processed] { *processed = true; });
    w->SetLoadingText("Loading bridge.");
    EXPECT_EQ(stray.Label2->text(), "");
    EXPECT_FALSE(*processed);
    LoadingForm = nullptr;
}

// Long lines must not scroll the log sideways: the time stamps stay in view
// while the view follows the end.
TEST_F(MainWindowTest, TheLogFollowsTheEndAtTheStartOfTheLines) {
    std::unique_ptr<TMainForm> w(startLumora(testOptions(dir)));
    w->resize(800, 600);
    w->show();
    w->Tabs->setCurrentWidget(w->LOGTab);
    QCoreApplication::processEvents();
    for (int i = 0; i < 80; ++i) w->Add2Log(QStringLiteral("line %1 ").arg(i) + QString(400, u'x'));
    QCoreApplication::processEvents();
    QScrollBar* across = w->lbLog->horizontalScrollBar();
    QScrollBar* down = w->lbLog->verticalScrollBar();
    EXPECT_GT(across->maximum(), 0) << "the lines are wider than the view";
    EXPECT_EQ(across->value(), 0);
    EXPECT_GT(down->maximum(), 0);
    EXPECT_EQ(down->value(), down->maximum());
}

// A failed start-up check ends the program: the event loop never runs, and
// the entry returns the exit code (Qt ignores exit() before the loop runs).
TEST_F(MainWindowTest, AFailedStartUpCheckEndsTheProgram) {
    TMainForm::setAudioVersionCheck([] { return false; });
    // Should the event loop run after all, end it so the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(5000);
    const int rc = runLumora(testOptions(dir));
    TMainForm::setAudioVersionCheck(nullptr);
    EXPECT_EQ(rc, 1) << "99: the event loop ran although the start-up ended the program";
    EXPECT_TRUE(guard.isActive());
    EXPECT_TRUE(LogBook::instance().lines().join('\n').contains(
        QStringLiteral("The audio library has the wrong version; Lumora ends.")));
    EXPECT_TRUE(LoadingForm.isNull());
    // Nothing after the check ran: no bridge was looked for.
    EXPECT_FALSE(LogBook::instance().lines().join('\n').contains(QStringLiteral("started.")));
}
