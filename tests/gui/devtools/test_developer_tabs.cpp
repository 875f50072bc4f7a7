// The Debug and Misc tabs: hidden unless asked for, and their tools against a
// simulated bridge (the point-symbol workbench, the light reload) and on the
// window itself (generators and the control dump).
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "devtools/debugtab.h"
#include "devtools/misctab.h"
#include "support/lumorafixture.h"

using namespace lumoratest;

class DeveloperTabs : public LumoraFixture {
protected:
    // isTabVisible reports whether the tab shows in the bar; the page widget exists either way.
    bool tabShown(QWidget* tab) const {
        return window->Tabs->isTabVisible(window->Tabs->indexOf(tab));
    }
    // Splits on newlines, so an empty memo still yields one empty line.
    QStringList memoLines(QPlainTextEdit* memo) const {
        return memo->toPlainText().split(QLatin1Char('\n'));
    }
    // Keeps only the PUT requests from the simulator's journal.
    std::vector<sim::JournalEntry> puts() {
        std::vector<sim::JournalEntry> out;
        for (const auto& e : sim().journal())
            if (e.method == "PUT") out.push_back(e);
        return out;
    }
};

TEST_F(DeveloperTabs, HiddenUnlessAskedForAndNamedInTheHelp) {
    startLumora();
    EXPECT_FALSE(tabShown(window->DEBUGTab));
    EXPECT_FALSE(tabShown(window->MISCTab));
    EXPECT_EQ(window->debugTab(), nullptr);
    // Until the developer tabs are asked for, no Debug tab widget exists and its page has no
    // children.
    EXPECT_TRUE(window->DEBUGTab->children().isEmpty()) << "nothing is built for a hidden tab";
    EXPECT_TRUE(options.helpText.contains("--developer-tabs"));
    // Resetting destroys the window, so startLumora can build a new one with other arguments.
    window.reset();

    startLumora({"--developer-tabs"});
    EXPECT_TRUE(tabShown(window->DEBUGTab));
    EXPECT_TRUE(tabShown(window->MISCTab));
    EXPECT_EQ(window->Tabs->tabText(window->Tabs->indexOf(window->MISCTab)), "Misc");
    // Buttons without an action say so instead of pretending.
    EXPECT_FALSE(window->debugTab()->Button1->isEnabled());
    EXPECT_FALSE(window->debugTab()->Button1->toolTip().isEmpty());
    EXPECT_FALSE(window->miscTab()->Button9->isEnabled());
}

TEST_F(DeveloperTabs, GeneratorsAndTheDumpWriteTheirMemos) {
    startLumora({"--developer-tabs"});
    DebugTab* d = window->debugTab();
    // btn1 fills mmo1 with 1851 lines, and the last one must read "infinity".
    QTest::mouseClick(d->btn1, Qt::LeftButton);
    const QStringList track = memoLines(d->mmo1);
    EXPECT_EQ(track.size(), 1851);
    EXPECT_EQ(track.last(), "infinity");

    QTest::mouseClick(d->Button4, Qt::LeftButton);
    // Button4 writes seven declarations to Memo1 and the matching creation code to Memo2.
    EXPECT_EQ(memoLines(d->Memo1),
              (QStringList{"  lZGPSWITCH_description : QLabel;", "  lZGPSWITCH_name : QLabel;",
                           "  edtZGPSWITCH_name : QLineEdit;", "  lZGPSWITCH_button1 : QLabel;",
                           "  lZGPSWITCH_button2 : QLabel;", "  lZGPSWITCH_button3 : QLabel;",
                           "  lZGPSWITCH_button4 : QLabel;"}));
    const QStringList code = memoLines(d->Memo2);
    EXPECT_TRUE(
        code.contains("  lZGPSWITCH_name := QLabel.create(sensor_Philips_ZGPSWITCH_scrollbox);"));
    EXPECT_TRUE(code.contains("  lZGPSWITCH_button4.text := 'Button 4:';"));
    // QStringList::count counts whole lines, so exactly seven lines must consist of one space.
    EXPECT_EQ(code.count(" "), 7);

    // The first visible tab with controls is Home: its group box is entered, the list skipped.
    QTest::mouseClick(d->Button2, Qt::LeftButton);
    const QStringList dump = memoLines(d->Memo4);
    ASSERT_FALSE(dump.isEmpty());
    EXPECT_TRUE(dump.first().startsWith("Tab: Home (")) << dump.first().toStdString();
    EXPECT_TRUE(dump.first().endsWith(") (true)."));
    EXPECT_TRUE(dump.contains("object lbVersion: QLabel"));
    EXPECT_TRUE(dump.contains("object btnConnect: QPushButton"));
    EXPECT_TRUE(dump.contains("  text = '&Connect'"));
    EXPECT_FALSE(dump.contains("object lbBridges: QListWidget"));
    EXPECT_EQ(dump.last(), "Break!");
    // The dump must show the user no message.
    EXPECT_TRUE(scripted->texts().isEmpty());
}

TEST_F(DeveloperTabs, BuildTransmitionNamesTheCheckedBoxesAfterTheSlot) {
    startLumora({"--developer-tabs"});
    MiscTab* m = window->miscTab();
    // With no slot chosen, Button10 only reports, and builds nothing.
    QTest::mouseClick(m->Button10, Qt::LeftButton);
    EXPECT_EQ(scripted->texts(),
              QStringList{"Nothing was built: choose a slot for \"Build transmition\" first."});

    QTest::mouseClick(m->Button3, Qt::LeftButton);
    // After Button3, box index 11 has caption "12" and index 49 has caption "50".
    EXPECT_EQ(m->CheckBoxes[11]->text(), "12");
    EXPECT_EQ(m->CheckBoxes[49]->text(), "50");
    m->CheckBoxes[0]->setChecked(true);
    m->CheckBoxes[11]->setChecked(true);
    m->ComboBox51->setCurrentIndex(m->ComboBox51->findText("02"));
    QTest::mouseClick(m->Button10, Qt::LeftButton);
    QStringList lines = memoLines(m->Memo3);
    // The memo gets eight lines: the first empty, the second the JSON built from the slot and the
    // two checked boxes.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[1], R"({"symbolselection":"01010F0201020c","duration":10000})");
    EXPECT_TRUE(lines[0].isEmpty());

    // The duration comes from its own edit and must be a number: the JSON stays whole.
    scripted->shown.clear();
    // This text would add a key to the JSON. It must be rejected, and the memo must keep its
    // earlier output.
    m->EditX3->setText(R"(1,"x":2)");
    QTest::mouseClick(m->Button10, Qt::LeftButton);
    ASSERT_EQ(scripted->texts().size(), 1);
    EXPECT_TRUE(scripted->texts()[0].startsWith("Nothing was built: duration (EditX3): "));
    EXPECT_EQ(memoLines(m->Memo3)[1], lines[1]);
}

TEST_F(DeveloperTabs, TransmitSymbolSendsOnlyCheckedTextsToTheFirstBridge) {
    startLumora({"--developer-tabs"});
    MiscTab* m = window->miscTab();
    QTest::mouseClick(m->Button8, Qt::LeftButton);
    EXPECT_EQ(scripted->texts(),
              QStringList{"Nothing was sent: \"Transmit Symbol\" needs a bridge under \"Home\"."});
    window.reset();

    startBridges({"small"});
    startLumora({"--developer-tabs"});
    m = window->miscTab();
    // Clearing the journal makes puts() and requests see only what this test sends.
    sim().clearJournal();
    struct Case {
        int edit;  // 0 to 11: Edit1 to Edit12; 12: EditX1 (duration); 13: EditX2 (group)
        const char* text;
        const char* why;
    } cases[] = {
        {7, "0F0000FFFF00003333000033330000FFFFFFFFF",  // the default of Edit8 is one short
         "Edit8: a symbol is 40 hexadecimal digits, not 39 characters"},
        {0, "0A000044FFA0A040400FF000000000000000000\"",
         "Edit1: \"\"\" is not a hexadecimal digit"},
        {13, "0/../../config",
         "group (EditX2): \"/\" is not a digit; a whole number from 0 to 9999 is needed"},
        {12, "2000,\"x\":1",
         "duration (EditX1): \",\" is not a digit; a whole number from 0 to 65535 is needed"},
    };
    // Maps a case number to its edit: 0 to 11 are Edits, 12 is EditX1 and 13 is EditX2.
    auto field = [m](int i) { return i < 12 ? m->Edits[i] : i == 12 ? m->EditX1 : m->EditX2; };
    // Each case first sets valid values in every field and then spoils one, so the message must
    // name exactly that field. The same message must also appear in the log from logStart onward.
    for (const Case& c : cases) {
        for (int i = 0; i < 12; ++i)
            m->Edits[i]->setText("0A000044FFA0A040400FF0000000000000000000");
        m->EditX1->setText("2000");
        m->EditX2->setText("5");
        field(c.edit)->setText(c.text);
        scripted->shown.clear();
        const int logStart = static_cast<int>(LogBook::instance().lines().size());
        QTest::mouseClick(m->Button8, Qt::LeftButton);
        const QString told = QStringLiteral("Nothing was sent: %1.").arg(c.why);
        EXPECT_EQ(scripted->texts(), QStringList{told});
        EXPECT_TRUE(logTexts(logStart).contains(told));
    }
    // None of the rejected inputs reached the bridge.
    EXPECT_TRUE(puts().empty());

    for (int i = 0; i < 12; ++i)
        m->Edits[i]->setText("0" + QString::number(i % 10) +
                             "000044ffa0a040400ff0000000000000000000");
    // Spaces around the duration are accepted: the record below holds 2000.
    m->EditX1->setText(" 2000 ");
    m->EditX2->setText("5");
    // The first PUT to light 3's symbol path gets an error reply; count 1 limits the fault to that
    // one request.
    sim::Fault refuse;
    refuse.kind = sim::FaultKind::Error;
    refuse.path = "/lights/3/pointsymbol";
    refuse.count = 1;
    sim().setFault(refuse);
    QTest::mouseClick(m->Button8, Qt::LeftButton);
    // If waiting times out, the failure message lists every journal request with its reply, then
    // the log.
    ASSERT_TRUE(waitUntil([&] { return sim().symbols().size() == 12; })) << [&] {
        std::string j;
        for (const auto& e : sim().journal()) j += e.path + " " + e.body + " -> " + e.reply + "\n";
        return j + logTexts().join("\n").toStdString();
    }();
    auto symbols = sim().symbols();
    // An empty record is inserted at index 2 so that symbols[i] belongs to light i + 1 for the 11
    // accepted lights. The group record then sits at index 12.
    symbols.insert(symbols.begin() + 2, sim::SymbolRecord{});  // light 3's was refused
    for (int i = 0; i < 12; ++i) {
        if (i == 2) continue;
        EXPECT_EQ(symbols[i].light, i + 1);
        EXPECT_EQ(symbols[i].slots,
                  (std::map<int, std::string>{{1, "0" + std::to_string(i % 10) +
                                                      "000044FFA0A040400FF0000000000000000000"}}));
    }
    EXPECT_EQ(symbols[12].group, 5);
    EXPECT_EQ(symbols[12].selection, "010113010101020103010401050106010701080109010A010B010C");
    EXPECT_EQ(symbols[12].duration, 2000);
    // Light 3 got exactly one PUT: the refusal was not retried.
    EXPECT_EQ(requests(sim(), "PUT", "/lights/3/pointsymbol").size(), 1u);
    EXPECT_TRUE(
        waitUntil([] { return logTexts().contains("Transmit Symbol: Internal error, 404"); }));
    // Button8 is enabled again once sending has finished.
    EXPECT_TRUE(m->Button8->isEnabled());
}

TEST_F(DeveloperTabs, ReloadAddsOnlyLightsNotYetLoaded) {
    startBridges({"small"},
                 [](sim::BridgeOptions& o) { o.searchDuration = std::chrono::milliseconds(50); });
    startLumora({"--developer-tabs"});
    DebugTab* d = window->debugTab();
    ASSERT_EQ(bridge()->Bulbs.size(), 16);
    // With no new lights on the bridge, the reload leaves 16 lights and 16 tree items.
    QTest::mouseClick(d->b1, Qt::LeftButton);
    EXPECT_EQ(bridge()->Bulbs.size(), 16);
    EXPECT_EQ(bridge()->bBulbsTreeItem->childCount(), 16);
    EXPECT_TRUE(logTexts().contains("Reloaded the lights of Lumora Sim A: 0 new."));

    // The bridge finds one more light; the reload adds that one only.
    HttpClient http;
    http.setReadTimeout(2000);
    const std::string api = "http://" + sim().address() + "/api/" + sim::kLumoraKey;
    // A POST to the lights resource makes the simulator find light 17, which the next line waits
    // for.
    ASSERT_TRUE(http.post(api + "/lights", "{}").ok);
    ASSERT_TRUE(waitUntil([&] { return !sim().light("17").is_null(); }));
    QTest::mouseClick(d->b1, Qt::LeftButton);
    ASSERT_EQ(bridge()->Bulbs.size(), 17);
    EXPECT_EQ(bridge()->Bulbs.last()->FBulbNum, 17);
    EXPECT_EQ(bridge()->bBulbsTreeItem->childCount(), 17);
    EXPECT_TRUE(logTexts().contains("Reloaded the lights of Lumora Sim A: 1 new."));

    // A bridge that does not answer: the user is told, nothing changes.
    sim().stop();
    // With the simulator stopped, the reload must show exactly one message starting "Could not
    // read lights. " and keep all 17 lights.
    QTest::mouseClick(d->b1, Qt::LeftButton);
    ASSERT_EQ(scripted->texts().size(), 1);
    EXPECT_TRUE(scripted->texts()[0].startsWith("Could not read lights. "));
    EXPECT_EQ(bridge()->Bulbs.size(), 17);
}
