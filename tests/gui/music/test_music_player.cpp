// The Music player tab on the real main window, offscreen, on the silent output,
// with audio the tests make and lights of simulated bridges.
#include <QAudioDevice>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMediaDevices>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "music/musicplayer.h"
#include "support/lumorafixture.h"
#include "support/playclock.h"
#include "support/testaudio.h"

namespace lumoratest {
namespace {

class MusicPlayerTest : public LumoraFixture {
protected:
    void start(const std::vector<std::string>& fixtures = {"small"}) {
        startBridges(fixtures);
        startLumora({QStringLiteral("--audio-output"), QStringLiteral("null")});
        player = window->musicPlayer();
        ASSERT_NE(player, nullptr);
    }
    QString wav(const QString& name, double seconds, double bpm = 120) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testaudio::writeWav(path, testaudio::clickTrack(bpm, seconds).stereo));
        return path;
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    int state() { return player->engine().channelIsActive(player->bassStream); }
    // Nothing plays and no timer is left that could start the next entry.
    bool idle() {
        return state() == AudioEngine::Stopped && !player->tmrMusicInfo->isActive() &&
               !player->tmrMusicPlaylist->isActive();
    }
    QStringList playlistTexts() const {
        QStringList t;
        for (int i = 0; i < player->lbPlayList->count(); ++i)
            t << player->lbPlayList->item(i)->text();
        return t;
    }
    void addToPlaylist(const QStringList& files) {
        scripted->queueFiles(files);
        click(player->btnMPAddtoplaylist);
    }

    MusicPlayer* player = nullptr;
};

TEST_F(MusicPlayerTest, TheTabShowsItsControlsAndWhereTheSoundGoes) {
    start();
    EXPECT_EQ(player->bPlaySingleFile->text(), QStringLiteral("Play single file"));
    EXPECT_EQ(player->btnMPClearplaylist->text(), QStringLiteral("Clear playelist"));
    EXPECT_EQ(
        player->lbl3->text(),
        QStringLiteral("Lights:\r\n- You can use multiple lights spread over multiple bridges."));
    EXPECT_FALSE(player->btnMusicPauseResume->isEnabled());
    EXPECT_EQ(player->lblAudioOutput->text(), QStringLiteral("Sound: silent output"));
    EXPECT_EQ(player->tmrMusicInfo->interval(), 5);
    EXPECT_EQ(player->tmrBPM->interval(), 500);
    EXPECT_FALSE(player->tmrMusicInfo->isActive());
    EXPECT_TRUE(player->chkAnticipate->isChecked());
    // every light of the bridge, "light [bridge]", unchecked
    ASSERT_EQ(player->lbMusicBulbs->count(), bridge()->Bulbs.size());
    const Tbulb* first = bridge()->Bulbs.first();
    EXPECT_EQ(player->lbMusicBulbs->item(0)->text(),
              QStringLiteral("%1 [%2]").arg(first->Fname, bridge()->F_Name));
    EXPECT_EQ(player->lbMusicBulbs->item(0)->checkState(), Qt::Unchecked);
    window->Tabs->setCurrentWidget(window->MUSICTab);
    keepScreenshot(window.get(), QStringLiteral("music-player"));
}

// Without --audio-output null the player asks for the system's device; with none
// it says so, and plays on the silent output.
TEST_F(MusicPlayerTest, StartsOnTheDeviceOrSaysWhyNot) {
    startBridges({"small"});
    startLumora({QStringLiteral("--audio-output"), QStringLiteral("default")});
    player = window->musicPlayer();
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        // start-up does not stop for it: the tab says so and the log says why
        EXPECT_TRUE(scripted->shown.isEmpty()) << scripted->texts().join("|").toStdString();
        EXPECT_TRUE(logTexts().contains(
            QStringLiteral("Error initializing audio! (Error code: 3: no usable output)")))
            << logTexts().join("|").toStdString();
        EXPECT_EQ(player->lblAudioOutput->text(),
                  QStringLiteral("Sound: silent output (no audio device)"));
    } else {
        EXPECT_TRUE(scripted->shown.isEmpty());
        EXPECT_TRUE(player->engine().usingDevice());
        EXPECT_EQ(
            player->lblAudioOutput->text(),
            QStringLiteral("Sound: %1").arg(QMediaDevices::defaultAudioOutput().description()));
    }
    scripted->queueFiles({wav(QStringLiteral("a.wav"), 2)});
    click(player->bPlaySingleFile);
    EXPECT_EQ(state(), AudioEngine::Playing);
    EXPECT_TRUE(waitUntil([&] { return player->pbtrack1pos->value() > 0; }));
}

TEST_F(MusicPlayerTest, PlaySingleFileAndPlayAndAdd) {
    start();
    const QString a = wav(QStringLiteral("a.wav"), 5);
    // cancelled: nothing happens
    click(player->bPlaySingleFile);
    EXPECT_EQ(player->bassStream, 0u);
    scripted->queueFiles({a});
    click(player->bPlaySingleFile);
    EXPECT_EQ(state(), AudioEngine::Playing);
    EXPECT_TRUE(playlistTexts().isEmpty());
    EXPECT_EQ(player->bassPlaylistIndex, -1);
    EXPECT_TRUE(player->btnMusicPauseResume->isEnabled());
    EXPECT_TRUE(player->tmrMusicInfo->isActive());
    EXPECT_TRUE(waitUntil([&] { return player->pbvoltrack1left->value() > 0; }));
    const uint32_t first = player->bassStream;
    // a cancelled dialog keeps the stream playing
    click(player->btnMPMusicOpenPlay);
    EXPECT_EQ(player->bassStream, first);
    EXPECT_EQ(state(), AudioEngine::Playing);
    scripted->queueFiles({a});
    click(player->btnMPMusicOpenPlay);
    EXPECT_EQ(playlistTexts(), QStringList{QStringLiteral("a.wav")});
    EXPECT_EQ(player->lbPlayList->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(player->lbPlayList->currentRow(), 0);
    EXPECT_EQ(player->bassPlaylistIndex, 0);
    // the previous stream was freed
    EXPECT_EQ(player->engine().channelIsActive(first), AudioEngine::Stopped);
    EXPECT_EQ(AudioEngine::errorGetCode(), AudioError::Handle);
}

// The file dialogs open on a filter that shows every kind of file the player plays.
TEST(MusicPlayerFiles, TheDialogsOpenOnEveryAudioFile) {
    const QString first = MusicPlayer::kOpenFilter.section(QStringLiteral(";;"), 0, 0);
    const QString inside = first.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    const QStringList patterns = inside.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const char* name :
         {"drums.wav", "song.mp3", "clip.mp4", "voice.m4a", "old.wma", "free.ogg", "lossless.flac"})
        EXPECT_TRUE(QDir::match(patterns, QString::fromLatin1(name)))
            << name << " " << first.toStdString();
    EXPECT_FALSE(QDir::match(patterns, QStringLiteral("notes.txt")));
}

// A file that cannot be played is named and logged, the playlist goes on with the
// next entry, and the buttons show what plays.
TEST_F(MusicPlayerTest, BadFilesAreNamedLoggedAndSkipped) {
    start();
    QFile text(dir.filePath(QStringLiteral("notes.mp3")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    for (int i = 0; i < 100; ++i) text.write("these are notes, not music\n");
    text.close();
    QFile empty(dir.filePath(QStringLiteral("empty.wav")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const QString good = wav(QStringLiteral("good.wav"), 0.4);

    // played alone: said with its name, nothing plays, there is nothing to pause
    scripted->queueFiles({good});
    click(player->bPlaySingleFile);
    ASSERT_EQ(state(), AudioEngine::Playing);
    scripted->queueFiles({text.fileName()});
    click(player->bPlaySingleFile);
    ASSERT_EQ(scripted->texts().filter(QStringLiteral("Error")).size(), 1);
    EXPECT_EQ(scripted->texts().filter(QStringLiteral("Error")).first(),
              QStringLiteral("Error loading music!\r\nnotes.mp3\r\n(Error code: 41)"));
    EXPECT_TRUE(logTexts().contains(
        QStringLiteral("Error loading music! %1 (Error code: 41: not a known audio file)")
            .arg(text.fileName())))
        << logTexts().join("|").toStdString();
    EXPECT_FALSE(player->btnMusicPauseResume->isEnabled());
    EXPECT_EQ(player->btnMusicPauseResume->text(), QStringLiteral("Pause"));
    EXPECT_EQ(player->bassStream, 0u);

    // in a repeated playlist the bad entries are skipped, each said once
    addToPlaylist({text.fileName(), empty.fileName(), good});
    player->chkRepeat->setChecked(true);
    std::vector<int> played;  // rows tried, in order
    QObject::connect(player->lbPlayList, &QListWidget::currentRowChanged, player,
                     [&](int row) { played.push_back(row); });
    scripted->shown.clear();
    QWidget* area = player->lbPlayList->viewport();
    player->lbPlayList->setCurrentRow(0);
    played.clear();
    QTest::mouseDClick(area, Qt::LeftButton, {},
                       player->lbPlayList->visualItemRect(player->lbPlayList->item(0)).center());
    ASSERT_TRUE(waitUntil([&] { return state() == AudioEngine::Playing; }));
    EXPECT_EQ(player->bassPlaylistIndex, 2);
    EXPECT_TRUE(player->btnMusicPauseResume->isEnabled());
    const QStringList said = scripted->texts();
    ASSERT_EQ(said.size(), 2) << said.join("|").toStdString();
    EXPECT_EQ(said[0], QStringLiteral("Error loading music!\r\nnotes.mp3\r\n(Error code: 41)"));
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("Error loading music!\r\nempty.wav\r\n")))
        << said[1].toStdString();
    // round again: past both bad entries to the good one, without a new message
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::count(played.begin(), played.end(), 2) >= 2 &&
                   state() == AudioEngine::Playing;
        },
        6000));
    EXPECT_EQ(scripted->texts().size(), 2);
    EXPECT_TRUE(player->btnMusicPauseResume->isEnabled());
    EXPECT_GE(logTexts().filter(QStringLiteral("empty.wav")).size(), 2);
    click(player->btnMusicStop);
    EXPECT_FALSE(player->btnMusicPauseResume->isEnabled());
}

TEST_F(MusicPlayerTest, AFileThatCannotBeOpenedSaysSoWithTheCode) {
    start();
    QFile junk(dir.filePath(QStringLiteral("junk.mp3")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4000, 'j'));
    junk.close();
    scripted->queueFiles({wav(QStringLiteral("a.wav"), 5)});
    click(player->bPlaySingleFile);
    const uint32_t playing = player->bassStream;
    scripted->queueFiles({junk.fileName()});
    click(player->bPlaySingleFile);
    ASSERT_FALSE(scripted->shown.isEmpty());
    EXPECT_EQ(scripted->shown.last().text,
              QStringLiteral("Error loading music!\r\njunk.mp3\r\n(Error code: 41)"));
    EXPECT_EQ(player->bassStream, 0u);
    EXPECT_EQ(player->engine().channelIsActive(playing), AudioEngine::Stopped);
    // the next tick finds no stream: bars cleared, the info tick ends
    EXPECT_TRUE(waitUntil([&] { return !player->tmrMusicInfo->isActive(); }));
    EXPECT_EQ(player->pbvoltrack1left->value(), 0);
    EXPECT_EQ(player->pbtrack1pos->value(), 0);
}

TEST_F(MusicPlayerTest, PauseResumeStopAndThePositionBar) {
    start();
    scripted->queueFiles({wav(QStringLiteral("a.wav"), 8)});
    click(player->bPlaySingleFile);
    // the position bar follows once a second
    EXPECT_TRUE(waitUntil([&] { return player->Tbtrack1pos->value() > 0; }, 2500));
    EXPECT_EQ(player->Tbtrack1pos->maximum(), 8 * 44100 * 4);
    click(player->btnMusicPauseResume);
    EXPECT_EQ(player->btnMusicPauseResume->text(), QStringLiteral("Resume"));
    EXPECT_TRUE(waitUntil([&] { return state() == AudioEngine::Paused; }));
    const int left = player->pbvoltrack1left->value();
    QSignalSpy ticks(player->tmrMusicInfo, &QTimer::timeout);
    EXPECT_TRUE(waitUntil([&] { return ticks.size() >= 3; }));
    EXPECT_EQ(player->pbvoltrack1left->value(), left);  // frozen
    EXPECT_FALSE(player->tmrMusicTrackbar->isActive());
    click(player->btnMusicPauseResume);
    EXPECT_EQ(player->btnMusicPauseResume->text(), QStringLiteral("Pause"));
    EXPECT_EQ(state(), AudioEngine::Playing);
    // the position bar moves again after a resume
    EXPECT_TRUE(player->tmrMusicTrackbar->isActive());
    const int before = player->Tbtrack1pos->value();
    EXPECT_TRUE(waitUntil([&] { return player->Tbtrack1pos->value() > before; }, 2500));
    // a user's move seeks; the program's own updates do not
    player->Tbtrack1pos->setValue(6 * 44100 * 4);
    const int64_t pos = player->engine().channelGetPosition(player->bassStream);
    EXPECT_GE(pos, 6 * 44100 * 4);
    EXPECT_LT(pos, 6 * 44100 * 4 + 44100 * 4 / 2);
    EXPECT_TRUE(waitUntil([&] { return player->pbtrack1pos->value() >= 75; }));
    click(player->btnMusicStop);
    EXPECT_FALSE(player->btnMusicPauseResume->isEnabled());
    EXPECT_FALSE(player->tmrMusicInfo->isActive());
    EXPECT_FALSE(player->tmrBPM->isActive());
    EXPECT_FALSE(player->tmrMusicPlaylist->isActive());
}

TEST_F(MusicPlayerTest, TheAdvanceStartsWithTheFirstCheckedEntryAndSkipsUnchecked) {
    start();
    const QString a = wav(QStringLiteral("a.wav"), 0.4), b = wav(QStringLiteral("b.wav"), 0.4),
                  c = wav(QStringLiteral("c.wav"), 0.4), s = wav(QStringLiteral("s.wav"), 0.3);
    addToPlaylist({a, b, c});
    EXPECT_EQ(playlistTexts(), (QStringList{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(state(), AudioEngine::Stopped);  // adding plays nothing
    player->lbPlayList->item(1)->setCheckState(Qt::Unchecked);
    std::vector<int> played;
    QObject::connect(player->lbPlayList, &QListWidget::currentRowChanged, player,
                     [&](int row) { played.push_back(row); });
    // a single file first: nothing played from the playlist yet
    scripted->queueFiles({s});
    click(player->bPlaySingleFile);
    EXPECT_TRUE(waitUntil([&] { return played.size() >= 2 && idle(); }, 6000));
    EXPECT_EQ(played, (std::vector<int>{0, 2}));
    EXPECT_EQ(player->bassPlaylistIndex, 2);
    EXPECT_EQ(state(), AudioEngine::Stopped);
}

TEST_F(MusicPlayerTest, RepeatWrapsToTheTopAndNothingCheckedStops) {
    start();
    const QString a = wav(QStringLiteral("a.wav"), 0.3), b = wav(QStringLiteral("b.wav"), 0.3);
    addToPlaylist({a, b});
    player->chkRepeat->setChecked(true);
    std::vector<int> played;
    QObject::connect(player->lbPlayList, &QListWidget::currentRowChanged, player,
                     [&](int row) { played.push_back(row); });
    player->lbPlayList->setCurrentRow(1);
    played.clear();
    QWidget* area = player->lbPlayList->viewport();
    QTest::mouseDClick(area, Qt::LeftButton, {},
                       player->lbPlayList->visualItemRect(player->lbPlayList->item(1)).center());
    EXPECT_EQ(player->bassPlaylistIndex, 1);
    EXPECT_TRUE(waitUntil([&] { return played.size() >= 2; }, 4000));
    EXPECT_EQ(played[0], 0);  // wrapped
    EXPECT_EQ(played[1], 1);
    // nothing checked: the advance stops
    player->lbPlayList->item(0)->setCheckState(Qt::Unchecked);
    player->lbPlayList->item(1)->setCheckState(Qt::Unchecked);
    const size_t n = played.size();
    EXPECT_TRUE(waitUntil([&] { return idle(); }, 3000));
    EXPECT_EQ(played.size(), n);
    // an unchecked entry still plays on a double-click, also one below the lines
    player->lbPlayList->setCurrentRow(0);
    const QPoint belowTheLines(20, area->height() - 5);
    ASSERT_EQ(player->lbPlayList->itemAt(belowTheLines), nullptr);
    QTest::mouseDClick(area, Qt::LeftButton, {}, belowTheLines);
    EXPECT_EQ(state(), AudioEngine::Playing);
    EXPECT_EQ(player->bassPlaylistIndex, 0);
}

TEST_F(MusicPlayerTest, RemovingAndMovingLinesKeepsTheIndexOnTheEntryPlayedLast) {
    start();
    const QString a = wav(QStringLiteral("a.wav"), 3);
    addToPlaylist({a, a, a, a});
    player->lbPlayList->setCurrentRow(2);
    player->lbPlayListDblClick();
    EXPECT_EQ(player->bassPlaylistIndex, 2);
    player->lbPlayList->setCurrentRow(0);
    click(player->btnMPRemoveselected);
    EXPECT_EQ(player->bassPlaylistIndex, 1);
    player->lbPlayList->setCurrentRow(1);
    click(player->btnMPUp);
    EXPECT_EQ(player->lbPlayList->currentRow(), 0);
    EXPECT_EQ(player->bassPlaylistIndex, 0);
    click(player->btnMPUp);  // already first
    EXPECT_EQ(player->lbPlayList->currentRow(), 0);
    player->lbPlayList->setCurrentRow(1);
    click(player->btnMPUp);
    EXPECT_EQ(player->bassPlaylistIndex, 1);
    click(player->btnMPDown);
    EXPECT_EQ(player->bassPlaylistIndex, 0);
    // a moved line keeps its check state and stays selected; the last one stays last
    player->lbPlayList->item(1)->setCheckState(Qt::Unchecked);
    player->lbPlayList->setCurrentRow(1);
    click(player->btnMPDown);
    ASSERT_EQ(player->lbPlayList->count(), 3);
    EXPECT_EQ(player->lbPlayList->item(2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(player->lbPlayList->currentRow(), 2);
    click(player->btnMPDown);
    EXPECT_EQ(player->lbPlayList->currentRow(), 2);
    click(player->btnMPClearplaylist);
    EXPECT_EQ(player->lbPlayList->count(), 0);
    EXPECT_EQ(player->bassPlaylistIndex, -1);
}

TEST_F(MusicPlayerTest, BeatsReachTheCheckedLightsAtTheirOwnBridges) {
    start({"small", "small"});
    ASSERT_EQ(window->bridges().size(), 2);
    ASSERT_EQ(player->lbMusicBulbs->count(), bridge(0)->Bulbs.size() + bridge(1)->Bulbs.size());
    // one light of each bridge
    const Tbulb* l0 = bridge(0)->Bulbs.first();
    const Tbulb* l1 = bridge(1)->Bulbs.last();
    for (int i = 0; i < player->lbMusicBulbs->count(); ++i) {
        QObject* o = player->lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>();
        if (o == l0 || o == l1) player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
    }
    scripted->queueFiles({wav(QStringLiteral("beat.wav"), 6, 120)});
    click(player->bPlaySingleFile);
    const std::string s0 = "/lights/" + std::to_string(l0->FBulbNum) + "/state";
    const std::string s1 = "/lights/" + std::to_string(l1->FBulbNum) + "/state";
    EXPECT_TRUE(waitUntil(
        [&] {
            return requests(sim(0), "PUT", s0).size() >= 3 &&
                   requests(sim(1), "PUT", s1).size() >= 3;
        },
        8000));
    for (int b = 0; b < 2; ++b) {
        for (const auto& e : sim(b).journal()) {
            if (e.method != "PUT") continue;
            EXPECT_EQ(e.path.substr(e.path.find("/lights/")), b == 0 ? s0 : s1);
            EXPECT_NE(e.body.find("\"sat\":254"), std::string::npos) << e.body;
            EXPECT_NE(e.body.find("\"transitiontime\":1}"), std::string::npos) << e.body;
        }
    }
    // a BPM report arrived and set the beat interval (120 BPM: 400 ms, within 4 %)
    EXPECT_TRUE(waitUntil(
        [&] {
            const int i = player->lighting().beatInterval();
            return i >= 380 && i <= 420;
        },
        6000))
        << player->lighting().beatInterval();
    click(player->btnMusicStop);
}

// With anticipation each light changes as its beat is heard, on a fast and on a slow
// bridge alike: the slow bridge's lead must not make the fast one's light early.
TEST_F(MusicPlayerTest, AnticipationLandsEachBridgesLightOnTheBeat) {
    start({"small", "small"});
    ASSERT_EQ(window->bridges().size(), 2);
    const int latency[2] = {20, 150};
    for (int b = 0; b < 2; ++b) {
        sim::Fault f;
        f.kind = sim::FaultKind::Latency;
        f.path = "/lights/[0-9]+/state";
        f.method = "PUT";
        f.latencyMs = latency[b];
        sim(b).setFault(f);
    }
    const Tbulb* lights[2] = {bridge(0)->Bulbs.first(), bridge(1)->Bulbs.first()};
    for (int i = 0; i < player->lbMusicBulbs->count(); ++i) {
        QObject* o = player->lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>();
        if (o == lights[0] || o == lights[1])
            player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
    }
    ASSERT_TRUE(player->chkAnticipate->isChecked());
    const auto track = testaudio::clickTrack(120, 12);
    const QString path = dir.filePath(QStringLiteral("anticipate.wav"));
    ASSERT_TRUE(testaudio::writeWav(path, track.stereo));
    scripted->queueFiles({path});
    click(player->bPlaySingleFile);
    const auto playStart = playBegan(*player);
    ASSERT_TRUE(waitUntil([&] { return state() == AudioEngine::Stopped; }, 20000));
    // the last beats, held for their moment, have gone out too
    ASSERT_TRUE(waitUntil([&] {
        return lights[0]->heldMusicStates() == 0 && lights[1]->heldMusicStates() == 0 &&
               nothingLeftToSend(window.get());
    }));
    for (int b = 0; b < 2; ++b) {
        // from 5 s on the beat map is ready and both round trips are known
        std::vector<double> off;  // ms between each light change and the nearest beat
        const std::string lightState = "/lights/" + std::to_string(lights[b]->FBulbNum) + "/state";
        for (const auto& e : requests(sim(b), "PUT", lightState)) {
            const double change =
                std::chrono::duration<double>(e.arrival - playStart).count() + latency[b] / 1000.0;
            if (change < 5) continue;
            double best = 1e9;
            for (double t : track.beats)
                if (std::fabs(change - t) < std::fabs(best)) best = change - t;
            off.push_back(best * 1000);
        }
        ASSERT_GE(off.size(), 4u) << "bridge " << b;
        std::sort(off.begin(), off.end());
        const double median = off[off.size() / 2];
        EXPECT_LT(std::fabs(median), 40) << "bridge " << b << " (" << latency[b] << " ms): median "
                                         << median << " ms from the beat";
    }
}

// Beats heard while the GUI thread was busy wait for it; after Stop they light nothing.
TEST_F(MusicPlayerTest, StopDropsBeatsNotYetHandled) {
    start();
    player->lbMusicBulbs->item(0)->setCheckState(Qt::Checked);
    scripted->queueFiles({wav(QStringLiteral("busy.wav"), 8, 150)});
    click(player->bPlaySingleFile);
    ASSERT_TRUE(
        waitUntil([&] { return requests(sim(), "PUT", "/lights/1/state").size() >= 2; }, 5000));
    QThread::msleep(1500);  // the GUI thread is busy; the engine hands beats over meanwhile
    // What was sent before has arrived meanwhile; a marker sent after Stop, later than
    // any beat handed over could go, is the next thing the light receives.
    const std::size_t before = requests(sim(), "PUT", "/lights/1/state").size();
    click(player->btnMusicStop);
    const std::string marker = R"({"alert":"none"})";
    bulb(1)->sendMusicState(q(marker), 500);
    ASSERT_TRUE(
        waitUntil([&] { return requests(sim(), "PUT", "/lights/1/state").size() > before; }, 5000));
    EXPECT_EQ(requests(sim(), "PUT", "/lights/1/state")[before].body, marker);
}

// A beat held back for a faster bridge waits for its moment; Stop and Pause drop it,
// so no light changes after the music stopped.
TEST_F(MusicPlayerTest, StopAndPauseDropBeatsWaitingForTheirMoment) {
    start({"small", "small"});
    ASSERT_EQ(window->bridges().size(), 2);
    sim::Fault slow;
    slow.kind = sim::FaultKind::Latency;
    slow.path = "/lights/[0-9]+/state";
    slow.method = "PUT";
    slow.latencyMs = 400;
    sim(1).setFault(slow);
    Tbulb* fast = bridge(0)->Bulbs.first();
    const Tbulb* far = bridge(1)->Bulbs.first();
    for (int i = 0; i < player->lbMusicBulbs->count(); ++i) {
        QObject* o = player->lbMusicBulbs->item(i)->data(Qt::UserRole).value<QObject*>();
        if (o == fast || o == far) player->lbMusicBulbs->item(i)->setCheckState(Qt::Checked);
    }
    ASSERT_TRUE(player->chkAnticipate->isChecked());
    scripted->queueFiles({wav(QStringLiteral("held.wav"), 20, 120)});
    click(player->bPlaySingleFile);
    // Once the slow bridge's round trip is known, the fast bridge's beats wait for it.
    // Pause and Stop each come while a beat waits and nothing else is on its way to
    // the fast bridge; a marker then held longer than any beat arrives with nothing
    // before it, so the dropped beat never reached the bridge.
    const std::string lightState = "/lights/" + std::to_string(fast->FBulbNum) + "/state";
    auto dropsTheWaitingBeat = [&](QPushButton* button, const std::string& marker) {
        ASSERT_TRUE(waitUntil(
            [&] { return fast->heldMusicStates() > 0 && bridge(0)->pending().count(fast) == 0; },
            15000));
        const std::size_t before = requests(sim(0), "PUT", lightState).size();
        click(button);
        fast->sendMusicState(q(marker), 2 * std::max(500, bridge(1)->roundTripMs()));
        ASSERT_TRUE(
            waitUntil([&] { return requests(sim(0), "PUT", lightState).size() > before; }, 15000));
        const auto after = requests(sim(0), "PUT", lightState);
        EXPECT_EQ(after[before].body, marker) << button->text().toStdString();
    };
    dropsTheWaitingBeat(player->btnMusicPauseResume, R"({"alert":"none"})");
    click(player->btnMusicPauseResume);
    EXPECT_EQ(state(), AudioEngine::Playing);
    dropsTheWaitingBeat(player->btnMusicStop, R"({"alert":"select"})");
}

// The position bar steps a byte at a time while the track fits it; a track of more
// than 2 GB of decoded audio (over 3 h 20 min) steps whole frames, and the bar still
// reaches all of it.
TEST(MusicPlayerBar, CoversEveryLength) {
    for (const int64_t length :
         {int64_t(0), int64_t(352800), int64_t(INT_MAX), int64_t(INT_MAX) + 1, int64_t(4294967296),
          int64_t(1) << 40, std::numeric_limits<int64_t>::max()}) {
        const int64_t unit = MusicPlayer::trackbarUnit(length);
        const int64_t steps = length / unit;
        EXPECT_LE(steps, int64_t(INT_MAX)) << length;
        if (length <= INT_MAX) {
            EXPECT_EQ(unit, 1) << length;
            continue;
        }
        EXPECT_EQ(unit % AudioEngine::kBytesPerFrame, 0) << length;
        EXPECT_GT(steps, int64_t(INT_MAX) / 4) << length;  // fine steps, not clamped
        EXPECT_GE(steps * unit, length - unit) << length;  // the end is in reach
    }
}

}  // namespace
}  // namespace lumoratest
