// Entertainment streaming on the Music player tab, offscreen, against simulated
// bridges that take streams: the key from pairing, making and streaming to a group,
// beats drawn on every light, and the ways a stream ends.
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest/QTest>
#include <algorithm>
#include <set>

#include "music/musicplayer.h"
#include "music/streampanel.h"
#include "music/streamsession.h"
#include "support/lumorafixture.h"
#include "support/testaudio.h"

namespace lumoratest {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kClientKey = "00112233445566778899AABBCCDDEEFF";

// A request to a simulated bridge with the fixed user name, before Lumora starts.
void call(sim::BridgeSim& b, const std::string& method, const std::string& path,
          const std::string& body) {
    HttpClient http;
    http.setTotalLimit(5000);
    http.request(method, "http://" + b.address() + "/api/" + sim::kLumoraKey + path, body);
}

class StreamingTest : public LumoraFixture {
protected:
    // Bridges whose `keyed` know our client key, and a registry that holds it.
    void start(const std::vector<bool>& keyed, const std::string& registryKey = kClientKey,
               const std::function<void(sim::BridgeSim&)>& before = {}) {
        std::vector<std::string> fixtures(keyed.size(), "small");
        startBridges(fixtures, [](sim::BridgeOptions& o) {
            o.clientKeys[sim::kLumoraKey] = kClientKey;
            o.streamTimeout = std::chrono::milliseconds(3000);
        });
        BridgeRegistry r;
        ASSERT_TRUE(r.load(dir.path()).isEmpty());
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            if (!keyed[i]) continue;
            ASSERT_TRUE(
                r.setPairing(q(sim(int(i)).serial()), q(sim::kLumoraKey), q(registryKey)));
        }
        ASSERT_TRUE(r.save().isEmpty());
        if (before) before(sim());
        startLumora();
        player = window->musicPlayer();
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(player->streams->rows().size(), keyed.size());
    }
    void check(const std::set<int>& numbers, int bridgeIndex = 0) {
        for (int i = 0; i < player->lbMusicBulbs->count(); ++i) {
            auto* l = qobject_cast<Tbulb*>(
                player->lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>());
            if (l && l->FBridge == bridge(bridgeIndex) && numbers.count(l->FBulbNum))
                player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
        }
    }
    const StreamPanel::Row& row(int i = 0) const { return player->streams->rows().at(size_t(i)); }
    void play(double seconds) {
        const QString path = dir.filePath(QStringLiteral("beats.wav"));
        // Drums over pads: the level meter never drops to nothing between beats, as in
        // music (a beat of the beat map may come before its click is loud).
        ASSERT_TRUE(testaudio::writeWav(path, testaudio::drumTrack(120, seconds).stereo));
        scripted->queueFiles({path});
        QTest::mouseClick(player->bPlaySingleFile, Qt::LeftButton);
    }
    bool logHas(const QString& start) const {
        for (const QString& t : logTexts())
            if (t.startsWith(start)) return true;
        return false;
    }
    std::size_t restBeats(const std::string& light) {
        return requests(sim(), "PUT", "/lights/" + light + "/state").size();
    }

    MusicPlayer* player = nullptr;
};

// A bridge paired before client keys were asked for keeps working and says how to
// stream; one with a key offers its entertainment groups and a new one.
TEST_F(StreamingTest, TheTabSaysWhichBridgesCanStreamAndHow) {
    start({false, true}, kClientKey, [](sim::BridgeSim& b) {
        call(b, "POST", "/groups",
             R"({"name":"TV","type":"Entertainment","class":"TV","lights":["1","2"]})");
    });
    EXPECT_FALSE(row(0).button->isEnabled());
    EXPECT_TRUE(row(0).status->text().contains(QLatin1String("pair it again on the Home tab")))
        << row(0).status->text().toStdString();
    EXPECT_TRUE(row(1).button->isEnabled());
    EXPECT_EQ(row(1).button->text(), QStringLiteral("Start streaming"));
    EXPECT_EQ(row(1).status->text(),
              QStringLiteral("Not streaming: beats go to this bridge by REST."));
    EXPECT_EQ(row(0).groups->itemText(0), QStringLiteral("TV (2 lights)"));
    EXPECT_EQ(row(1).groups->itemText(row(1).groups->count() - 1),
              QStringLiteral("New group from the checked lights"));
    // the bridge without a key still loads and takes REST beats
    EXPECT_EQ(bridge(0)->Bulbs.size(), 16);
    if (const QString shots = qEnvironmentVariable("LUMORA_SCREENSHOTS"); !shots.isEmpty()) {
        window->Tabs->setCurrentWidget(window->MUSICTab);
        player->TsbxMusicPlayer->ensureWidgetVisible(player->streams);
        EXPECT_TRUE(window->grab().save(shots + QStringLiteral("/music-streaming.png")));
    }
}

// The checked lights become an entertainment group; streaming draws all of them
// 50 times a second, every beat changes each one, none goes by REST meanwhile; the
// player's Stop ends the stream and the bridge is told.
TEST_F(StreamingTest, EveryCheckedLightIsDrawnOnEveryBeat) {
    start({true});
    check({1, 2, 3, 13});  // 13 shows only white: it cannot stream
    QTest::mouseClick(row().button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row().session->streaming(); }, 4000))
        << row().status->text().toStdString();
    const auto made = requests(sim(), "POST", "/groups");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].body,
              R"({"name":"Lumora music","type":"Entertainment","class":"Other","lights":["1","2","3"]})");
    EXPECT_TRUE(logHas(QStringLiteral("Streaming to group ")));
    EXPECT_EQ(row().button->text(), QStringLiteral("Stop streaming"));
    EXPECT_EQ(row().groups->currentText(), QStringLiteral("Lumora music (3 lights)"));
    EXPECT_TRUE(sim().streamInfo().active);

    sim().clearJournal();
    sim().clearStreamJournal();
    // Six seconds: the beat map takes the first second, and every beat after it counts.
    play(6);
    ASSERT_TRUE(waitUntil(
        [&] { return player->engine().channelIsActive(player->bassStream) == AudioEngine::Stopped; },
        12000));
    const auto frames = sim().streamJournal();
    ASSERT_GT(frames.size(), 225u);
    // a beat: every light's level jumps in the same message
    int together = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].lights.size() != 3 || frames[i - 1].lights.size() != 3) continue;
        int jumped = 0;
        for (int l = 0; l < 3; ++l) {
            const auto& a = frames[i - 1].lights[size_t(l)].value;
            const auto& b = frames[i].lights[size_t(l)].value;
            jumped += std::max({b[0], b[1], b[2]}) > std::max({a[0], a[1], a[2]}) + 3000;
        }
        together += jumped == 3;
    }
    EXPECT_GE(together, 4) << "beats on all three lights at once";
    for (const char* l : {"1", "2", "3"}) EXPECT_EQ(restBeats(l), 0u) << l;
    EXPECT_GT(restBeats("13"), 0u);  // the light that cannot stream took its turns by REST

    QTest::mouseClick(player->btnMusicStop, Qt::LeftButton);
    EXPECT_EQ(row().button->text(), QStringLiteral("Start streaming"));
    EXPECT_TRUE(logHas(QStringLiteral("Streaming to bridge ")));
    const std::string group = "/groups/" + std::to_string(row().session->groupId());
    ASSERT_TRUE(waitUntil([&] { return !requests(sim(), "PUT", group).empty(); }, 3000));
    EXPECT_EQ(requests(sim(), "PUT", group).back().body, R"({"stream":{"active":false}})");
    EXPECT_FALSE(sim().streamInfo().active);
    EXPECT_EQ(sim().lightState("2")["colormode"], "xy");  // the last frame's colour stays
}

// Ways a stream ends without the user: the bridge ends it (noticed within 2 s), or the
// key is wrong (the handshake gives up after 2 s). Both are told, and the beats go
// by REST again.
TEST_F(StreamingTest, ALostOrRefusedStreamFallsBackToRest) {
    for (const bool wrongKey : {false, true}) {
        SCOPED_TRACE(wrongKey);
        window.reset();
        cluster.reset();
        LogBook::instance().clear();
        start({true}, wrongKey ? "FFEEDDCCBBAA99887766554433221100" : kClientKey,
              [](sim::BridgeSim& b) {
                  call(b, "POST", "/groups",
                       R"({"name":"TV","type":"Entertainment","class":"TV","lights":["1","2"]})");
              });
        check({1, 2});
        QTest::mouseClick(row().button, Qt::LeftButton);
        const auto clicked = Clock::now();
        if (wrongKey) {
            ASSERT_TRUE(waitUntil(
                [&] { return row().session->state() == StreamSession::State::Failed; }, 4000));
            EXPECT_LT(Clock::now() - clicked, std::chrono::milliseconds(3000));
            EXPECT_TRUE(logHas(QStringLiteral("Stream to bridge Lumora Sim A failed: the handshake "
                                              "did not complete within 2 s")));
        } else {
            ASSERT_TRUE(waitUntil([&] { return row().session->streaming(); }, 4000));
            sim().endStream();
            const auto ended = Clock::now();
            ASSERT_TRUE(waitUntil(
                [&] { return row().session->state() == StreamSession::State::Failed; }, 3000));
            EXPECT_LT(Clock::now() - ended, std::chrono::milliseconds(2000));
            EXPECT_TRUE(logHas(QStringLiteral("Stream to bridge Lumora Sim A lost: ")));
        }
        EXPECT_TRUE(row().status->text().endsWith(QLatin1String("Beats go by REST.")))
            << row().status->text().toStdString();
        EXPECT_EQ(row().button->text(), QStringLiteral("Start streaming"));
        ASSERT_TRUE(waitUntil([&] { return !sim().streamInfo().active; }, 3000));
        play(3);
        EXPECT_TRUE(waitUntil([&] { return restBeats("1") + restBeats("2") >= 2; }, 5000));
        QTest::mouseClick(player->btnMusicStop, Qt::LeftButton);
    }
}

}  // namespace
}  // namespace lumoratest
