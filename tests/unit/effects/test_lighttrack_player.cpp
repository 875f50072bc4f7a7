// The order in which the player addresses lights and groups, and where it
// pauses, for tracks of every shape. Pauses are recorded, not waited.
#include <gtest/gtest.h>

#include <functional>

#include "effects/lighttrackplayer.h"
#include "effecttestsupport.h"

namespace {
// A line that switches its targets on with nothing random, with its pauses.
QString line(const QString& lights, const QString& groups = "[]", int repeat = 0,
             const QString& order = "bg") {
    return QStringLiteral("%1;150;%2;1000;%3;true;;;;;;;;;none;none;%4;200;300")
        .arg(lights, groups, order, QString::number(repeat));
}

// Plays `track`; events read "L1", "G3" (a request to light 1, group 3) and
// "w150" (a pause). The player is stopped once `limit` events were seen.
QStringList play(TrackLines& track, int limit = 40,
                 const std::function<void(int pauses)>& onPause = {}) {
    QStringList events;
    int pauses = 0;
    LightTrackPlayer::Hooks hooks;
    hooks.send = [&](bool group, int number, const QString&) {
        events << (group ? "G" : "L") + QString::number(number);
    };
    hooks.wait = [&](int ms) {
        if (events.size() >= limit) return;  // a stopped player's pauses end at once
        events << "w" + QString::number(ms);
        if (onPause) onPause(++pauses);
    };
    hooks.stopRequested = [&] { return events.size() >= limit; };
    hooks.random = effecttest::lowest();
    LightTrackPlayer(track, hooks).run();
    return events;
}

QStringList play(const QStringList& lines, int limit = 40) {
    TrackLines track(lines);
    return play(track, limit);
}
}  // namespace

TEST(LightTrackPlayer, AddressesTargetsInOrderWithTheirPauses) {
    const struct {
        const char* what;
        QStringList track;
        QStringList events;
    } cases[] = {
        {"one line plays once",
         {line("[1,2]", "[3,4]")},
         {"L1", "w150", "L2", "G3", "w1000", "G4"}},
        {"groups first", {line("[1,2]", "[3]", 0, "gb")}, {"G3", "L1", "w150", "L2"}},
        {"a pause between lines, none after the last",
         {line("[1]"), line("[2]")},
         {"L1", "w300", "L2"}},
        {"repeat 1 plays once with its pause", {line("[1]", "[]", 1)}, {"L1", "w200"}},
        {"repeat 3 plays three times",
         {line("[1]", "[]", 3)},
         {"L1", "w200", "L1", "w200", "L1", "w200"}},
        {"skipped lines have no pause",
         {line("[1]"), ";[9];150", "", "   ", line("[2]")},
         {"L1", "w300", "L2"}},
        {"empty lists send nothing", {line("[]"), line("[2]")}, {"w300", "L2"}},
        {"a line with nothing to send leaves its list at once",
         {"[1,2];150;[3];1000;bg;;;;;;;;;;x;x;0;100;300", line("[4]")},
         {"w300", "L4"}},
        {"an empty track ends at once", {}, {}},
        {"\"infinity\" in capitals ends the pass and the track",
         {line("[1]"), "INFINITY", line("[2]")},
         {"L1", "w300"}},
        {"a last line in capitals does not repeat", {line("[1]"), "INFINITY"}, {"L1", "w300"}},
        {"malformed entries are still addressed", {line("[1,x]")}, {"L1", "w150", "L-1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(play(c.track), c.events) << c.what;
}

TEST(LightTrackPlayer, InfinityRepeatsTheTrackUntilStopped) {
    EXPECT_EQ(play({line("[1]"), line("[2]"), "infinity"}, 9),
              (QStringList{"L1", "w300", "L2", "w300", "L1", "w300", "L2", "w300", "L1"}));
    // "infinity" in the middle ends every pass there.
    EXPECT_EQ(play({line("[1]"), "infinity", line("[2]"), "infinity"}, 6),
              (QStringList{"L1", "w300", "L1", "w300", "L1", "w300"}));
    // A track that never pauses still gives the machine a breath between passes.
    EXPECT_EQ(play({";only a comment", "infinity"}, 3), (QStringList{"w100", "w100", "w100"}));
}

TEST(LightTrackPlayer, PlaysLinesAddedWhilePlaying) {
    TrackLines track({line("[1,2]")});
    const QStringList events = play(track, 40, [&track](int pauses) {
        if (pauses == 1) track.setLines({line("[1,2]"), line("[5]")});
    });
    EXPECT_EQ(events, (QStringList{"L1", "w150", "L2", "w300", "L5"}));
}

TEST(LightTrackPlayer, AShortLineUsesWhatTheLineBeforeLeft) {
    QStringList bodies;
    LightTrackPlayer::Hooks hooks;
    hooks.send = [&](bool, int, const QString& body) { bodies << body; };
    hooks.wait = [](int) {};
    hooks.stopRequested = [] { return false; };
    hooks.random = effecttest::lowest();
    TrackLines track({"[1];150;[];1000;bg;true;10;;;;50;;;;select;none;0;100;150", "[2]"});
    LightTrackPlayer(track, hooks).run();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[1], bodies[0]);
    EXPECT_EQ(
        bodies[0],
        R"({"on":true,"hue":1820,"bri":50,"transitiontime":4,"alert":"select","effect":"none"})");
}
