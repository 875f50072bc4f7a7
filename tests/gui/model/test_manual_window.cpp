// The manual input window of a light against a simulated bridge: what it sends
// with and without auto-update, "Update", and its life as a window.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "model/tfbulbmanuals.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

// Fixture for the manual window tests. Each test starts with one simulated bridge from the "small"
// fixture and a running Lumora, with helpers to open a light's manual window and to read the state
// PUTs the simulator logged for a light.
class ManualWindow : public LumoraFixture {
protected:
    // The base setup runs first, then the bridge is started, and Lumora is started last.
    void SetUp() override {
        LumoraFixture::SetUp();
        startBridges({"small"});
        startLumora();
    }
    // Opens light `n`'s page and, once the page's reload is answered, its manual window.
    TfBulbManuals* open(int n) {
        Tbulb* l = bulb(n);
        const std::string path = "/lights/" + std::to_string(n);
        // The GETs of the light are counted before the page is selected, so the wait below only
        // passes on a reload that this selection caused. A journal entry whose status is still 0
        // has not been answered yet.
        const std::size_t before = requests(sim(), "GET", path).size();
        select(l->blBulbTreeItem);
        EXPECT_TRUE(waitUntil([&] {
            const auto reads = requests(sim(), "GET", path);
            return reads.size() > before && reads.back().status != 0;
        }));
        // The window comes from the light's own field. A null return fails the callers'
        // ASSERT_TRUE instead of crashing.
        QTest::mouseClick(l->bManualInput, Qt::LeftButton);
        return l->FManualWindow;
    }
    std::vector<sim::JournalEntry> statePuts(int n) {
        return requests(sim(), "PUT", "/lights/" + std::to_string(n) + "/state");
    }
    // Returns the body of the count-th state PUT, counting from 1. If it never arrives, the EXPECT
    // records the failure and an empty string is returned so the test can go on. For example,
    // count 1 returns puts[0].body.
    std::string waitForPut(int n, std::size_t count) {
        EXPECT_TRUE(waitUntil([&] { return statePuts(n).size() >= count; }));
        const auto puts = statePuts(n);
        return puts.size() >= count ? puts[count - 1].body : std::string();
    }
};

TEST_F(ManualWindow, OpensWithTheLightsStateOnTheTabOfItsColourMode) {
    struct Case {
        int light;
        QWidget* TfBulbManuals::*tab;
    } cases[] = {{2, &TfBulbManuals::tiXY}, {1, &TfBulbManuals::tiHS}, {13, &TfBulbManuals::tiCT}};
    for (const Case& c : cases) {
        TfBulbManuals* w = open(c.light);
        ASSERT_TRUE(w);
        Tbulb* l = bulb(c.light);
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(w->isModal());
        EXPECT_EQ(w->windowTitle(), l->Fname + " - Manual input");
        EXPECT_EQ(w->lBulbManualsInfo1->text(), "Manual inputs for light " + l->Fname);
        EXPECT_EQ(w->TabControl1->currentWidget(), w->*c.tab) << c.light;
        EXPECT_EQ(w->eBri->value(), l->FState_bri);
        EXPECT_EQ(w->sOnOff->isChecked(), l->FState_on);
        EXPECT_EQ(w->eHUE->value(), l->FState_hue);
        // An index of -1 means nothing is chosen. The next test shows that such a box adds no
        // member to the body.
        EXPECT_EQ(w->cbAlert->currentIndex(), -1);
        EXPECT_EQ(w->cbEffect->currentIndex(), -1);
        EXPECT_EQ(w->size(), QSize(312, 286));
        keepScreenshot(w, QStringLiteral("manual-input-window-%1").arg(c.light));
    }
    // Several lights have their windows at once; a light without colour mode
    // leaves the tab as it was last shown.
    TfBulbManuals* one = bulb(1)->FManualWindow;
    one->TabControl1->setCurrentWidget(one->tiCT);
    // Guards the case: light 14 must have no colour mode for the tab check below to mean anything.
    ASSERT_TRUE(bulb(14)->FState_colormode.isEmpty());
    TfBulbManuals* dimmable = open(14);
    EXPECT_EQ(dimmable->TabControl1->currentIndex(), 0);
    EXPECT_TRUE(one->isVisible());
    EXPECT_NE(one, dimmable);
    QTest::mouseClick(bulb(1)->bManualInput, Qt::LeftButton);
    EXPECT_EQ(bulb(1)->FManualWindow, one) << "one window per light";
    EXPECT_EQ(one->TabControl1->currentWidget(), one->tiHS);
}

TEST_F(ManualWindow, NothingIsSentUntilUpdateWhichShowsTheBodyFirst) {
    TfBulbManuals* w = open(13);
    // The journal is cleared after opening, so only requests caused by the edits and the Update
    // click are counted.
    sim().clearJournal();
    w->TabControl1->setCurrentWidget(w->tiCT);
    w->sOnOff->setChecked(true);
    w->eBri->setValue(100);
    w->eCT->setValue(250);
    w->cbEffect->setCurrentIndex(1);
    w->cbAlert->setCurrentIndex(1);
    // With auto-update off, the edits leave the pending body empty until Update is pressed.
    EXPECT_EQ(w->pendingBody(), "{}");
    QTest::mouseClick(w->bUpdate, Qt::LeftButton);
    const std::string body =
        R"({"on":true,"bri":100,"effect":"colorloop","alert":"select","ct":250})";
    ASSERT_EQ(scripted->shown.last().text, q(body)) << "the body is shown first";
    EXPECT_EQ(waitForPut(13, 1), body);
    EXPECT_EQ(statePuts(13).size(), 1u) << "the changes before sent nothing";
    // The model only takes the new value once the bridge's reply has been read, so this waits for
    // it.
    ASSERT_TRUE(waitUntil([&] { return bulb(13)->FState_ct == 250; }));

    // Neither alert nor effect chosen: no such members.
    TfBulbManuals* other = open(1);
    other->TabControl1->setCurrentWidget(other->tiHS);
    other->eHUE->setValue(1000);
    QTest::mouseClick(other->bUpdate, Qt::LeftButton);
    const std::string put = waitForPut(1, 1);
    EXPECT_EQ(put.find("alert"), std::string::npos);
    EXPECT_EQ(put.find("effect"), std::string::npos);
    EXPECT_NE(put.find(R"("hue":1000)"), std::string::npos);
}

// A burst of changes in one case should give exactly one PUT, carrying only the last change.
TEST_F(ManualWindow, AutoUpdateSendsTheLastChangeOfABurst) {
    TfBulbManuals* w = open(2);
    w->cAutoUpdate->setChecked(true);
    sim().clearJournal();
    struct Case {
        std::function<void()> change;
        std::string body;
    } cases[] = {
        {[&] {
             w->eHUE->setValue(5000);
             w->eSAT->setValue(200);
         },
         R"({"sat":200})"},
        {[&] { w->eXY_Y->setValue(0.3); },
         QStringLiteral(R"({"xy":[%1,0.3]})").arg(w->eXY_X->value()).toStdString()},
        {[&] { w->eXY_X->setValue(0.25); }, R"({"xy":[0.25,0.3]})"},
        {[&] { w->cbAlert->setCurrentIndex(2); }, R"({"alert":"lselect"})"},
        {[&] { w->cbEffect->setCurrentIndex(1); }, R"({"effect":"colorloop"})"},
        {[&] { w->eBri->setValue(255); }, R"({"bri":255})"},
    };
    std::size_t sent = 0;
    for (const Case& c : cases) {
        c.change();
        // The pre-increment makes the count 1-based: the first case waits for PUT 1, the second
        // for PUT 2, and so on.
        EXPECT_EQ(waitForPut(2, ++sent), c.body);
    }
    EXPECT_EQ(w->eBri->value(), 255) << "the box takes 255";
    // The spin box keeps 255, but the model follows the bridge's reply, which caps the value at
    // 254.
    ASSERT_TRUE(waitUntil([&] { return bulb(2)->FState_bri == 254; })) << "the bridge answers 254";
    // One PUT per case and no more. A burst that sent each change on its own would fail here or in
    // the body checks above.
    EXPECT_EQ(statePuts(2).size(), sent);
}

TEST_F(ManualWindow, UpdateWithTheSwitchOffLeavesAnOffLightOff) {
    ASSERT_FALSE(bulb(3)->FState_on);
    TfBulbManuals* w = open(3);
    sim().clearJournal();
    w->eHUE->setValue(9000);
    QTest::mouseClick(w->bUpdate, Qt::LeftButton);
    // Waits until the PUT has been answered, so its reply can be inspected.
    ASSERT_TRUE(waitUntil([&] { return !statePuts(3).empty() && statePuts(3)[0].status != 0; }));
    const std::string body = statePuts(3)[0].body;
    // rfind with position 0 is a starts-with test: the body must begin with the switch's off
    // value.
    EXPECT_EQ(body.rfind(R"({"on":false,)", 0), 0u) << body;
    EXPECT_NE(statePuts(3)[0].reply.find("Device is set to off"), std::string::npos);
    // The worker's switch-on would undo what the body asks for.
    ASSERT_TRUE(waitUntil([&] {
        return logTexts().contains(bulb(3)->Fname +
                                   "(3) error: parameter, hue, is not "
                                   "modifiable. Device is set to off.");
    }));
    // Only the single PUT was sent. No second request turned the light on to retry the hue.
    EXPECT_EQ(statePuts(3).size(), 1u);
    EXPECT_FALSE(sim().lightState("3")["on"]);
}

TEST_F(ManualWindow, AClosedWindowReopensFresh) {
    TfBulbManuals* w = open(1);
    // The QPointer becomes null once the closed window is destroyed, which the last check waits
    // for.
    QPointer<TfBulbManuals> first(w);
    w->cbAlert->setCurrentIndex(1);
    w->cAutoUpdate->setChecked(true);
    w->close();
    QTest::mouseClick(bulb(1)->bManualInput, Qt::LeftButton);
    TfBulbManuals* again = bulb(1)->FManualWindow;
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isVisible());
    // The reopened window starts from defaults. The auto-update and alert settings chosen before
    // closing do not carry over.
    EXPECT_FALSE(again->cAutoUpdate->isChecked());
    EXPECT_EQ(again->cbAlert->currentIndex(), -1);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })) << "the closed one is destroyed";
}
