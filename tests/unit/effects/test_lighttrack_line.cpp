// The light track line: how a line splits into fields, what the player reads
// from it, the body it sends to each light and group, and the line "Add row"
// writes.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "effects/lighttrackline.h"
#include "effecttestsupport.h"

using namespace lighttrack;
using effecttest::highest;
using effecttest::lowest;

// Semicolons separate fields and keep empty ones, even at either end; blanks and tabs also
// separate, but blanks next to a semicolon are trimmed rather than making more fields. Double
// quotes hold semicolons and blanks in one field, a doubled quote inside them stands for one
// quote, and an unclosed quote runs to the end of the line.
TEST(LightTrackLine, SplitsAtSemicolonsBlanksAndQuotes) {
    const struct {
        QString line;
        QStringList fields;
    } cases[] = {
        {"a;b", {"a", "b"}},
        {"a;;b", {"a", "", "b"}},
        {"a;", {"a", ""}},
        {";a", {"", "a"}},
        {"a b", {"a", "b"}},
        {"  a ; b  ", {"a", "b"}},
        {"a\tb", {"a", "b"}},
        {R"("x y;z";w)", {"x y;z", "w"}},
        {R"("a""b")", {"a\"b"}},
        {R"("open;ended)", {"open;ended"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitFields(c.line), c.fields) << c.line.toStdString();
}

// Each comma-separated item keeps its place: an item that is empty, not a whole number or too
// large for an int becomes -1, and a trailing comma adds one more -1. Negative numbers pass
// through, and empty brackets or empty text give an empty list.
TEST(LightTrackLine, ListsAndNumbers) {
    const struct {
        QString text;
        QList<int> numbers;
    } lists[] = {
        {"[1,2,3]", {1, 2, 3}},
        {"[7]", {7}},
        {"[]", {}},
        {"", {}},
        {"[1,x,]", {1, -1, -1}},
        {"[1,99999999999]", {1, -1}},
        {"[,]", {-1, -1}},
        {"[-4]", {-4}},
    };
    for (const auto& c : lists) EXPECT_EQ(parseList(c.text), c.numbers) << c.text.toStdString();

    // Blanks around a field are trimmed; an empty field, letters, a decimal, a value one past the
    // int maximum or an index past the end all give -1, while a written -3 comes back as -3.
    const QStringList fields = {"12", " 5 ", "", "abc", "1.5", "2147483648", "-3"};
    const int expected[] = {12, 5, -1, -1, -1, -1, -3};
    for (int i = 0; i < fields.size(); ++i) EXPECT_EQ(fieldInt(fields, i), expected[i]) << i;
    EXPECT_EQ(fieldInt(fields, 7), -1);  // missing
}

// A line starting with a semicolon is skipped like a blank one; "infinity" ends a pass in any
// letter case, but only as the whole line, so a leading blank makes it a line to play.
TEST(LightTrackLine, KindsOfLines) {
    const struct {
        QString line;
        LineKind kind;
    } cases[] = {
        {"", LineKind::Skip},
        {"   ", LineKind::Skip},
        {";[1];150", LineKind::Skip},
        {"infinity", LineKind::EndOfPass},
        {"INFINITY", LineKind::EndOfPass},
        {"Infinity", LineKind::EndOfPass},
        {" infinity", LineKind::Play},
        {"[1];150", LineKind::Play},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.line), c.kind) << c.line.toStdString();
}

TEST(LightTrackLine, ReadsFieldsAndAppliesDefaults) {
    LineValues v;
    // Each pause below its floor is raised: 50 becomes 100, 999 becomes 1000, 99 and 0 become 100;
    // the unknown order "xx" falls back to "bg", and the empty sat field reads as -1.
    EXPECT_TRUE(readLine("[1,2];50;[3];999;xx;true;10;20;;;;;;;none;none;-5;99;0", v));
    EXPECT_EQ(v.lights, (QList<int>{1, 2}));
    EXPECT_EQ(v.groups, QList<int>{3});
    EXPECT_EQ(v.nextBulbIn, 100);
    EXPECT_EQ(v.nextGroupIn, 1000);
    EXPECT_EQ(v.order, "bg");
    EXPECT_EQ(v.onoff, "true");
    EXPECT_EQ(v.hueMin, 10);
    EXPECT_EQ(v.hueMax, 20);
    EXPECT_EQ(v.satMin, -1);
    EXPECT_EQ(v.repeat, 0);  // a count below zero plays once
    EXPECT_EQ(v.repeatIn, 100);
    EXPECT_EQ(v.nextLineIn, 100);

    // Letters are compared in lower case; numbers above the floors stay.
    EXPECT_TRUE(readLine("[4];250;[];2500;GB;FALSE;;;;;;;;;SELECT;COLORLOOP;3;400;5000", v));
    EXPECT_EQ(v.order, "gb");
    EXPECT_EQ(v.onoff, "false");
    EXPECT_EQ(v.alert, "select");
    EXPECT_EQ(v.effect, "colorloop");
    EXPECT_EQ(v.nextBulbIn, 250);
    EXPECT_EQ(v.nextGroupIn, 2500);
    EXPECT_EQ(v.repeat, 3);
    EXPECT_EQ(v.repeatIn, 400);
    EXPECT_EQ(v.nextLineIn, 5000);
}

TEST(LightTrackLine, AShortLineKeepsWhatThePreviousLineLeft) {
    LineValues v;
    ASSERT_TRUE(
        readLine("[1];300;[5];2000;gb;true;10;20;30;40;50;60;7;8;select;colorloop;2;300;400", v));
    // With only three fields readLine answers false, yet the lights, groups and first pause are
    // still overwritten.
    EXPECT_FALSE(readLine("[2];200;[6]", v));
    EXPECT_EQ(v.lights, QList<int>{2});
    EXPECT_EQ(v.groups, QList<int>{6});
    EXPECT_EQ(v.nextBulbIn, 200);
    EXPECT_EQ(v.nextGroupIn, 1000);  // read as missing, then the floor
    EXPECT_EQ(v.order, "bg");        // reset at every line
    EXPECT_EQ(v.onoff, "true");      // kept
    EXPECT_EQ(v.hueMin, 10);         // kept
    EXPECT_EQ(v.alert, "select");    // kept
    EXPECT_EQ(v.repeat, 0);          // reset, then the default
    EXPECT_EQ(v.nextLineIn, 100);

    // Up to the order field: the numbers after it are read (missing: absent).
    EXPECT_FALSE(readLine("[3];150;[];1000;gb;false;1", v));
    EXPECT_EQ(v.order, "gb");
    EXPECT_EQ(v.onoff, "false");
    EXPECT_EQ(v.hueMin, 1);
    // The line before set hueMax 20 and ttmMax 8; both now read -1, while the alert text keeps its
    // old value.
    EXPECT_EQ(v.hueMax, -1);
    EXPECT_EQ(v.ttmMax, -1);
    EXPECT_EQ(v.alert, "select");  // field 15 missing: kept
}

// A hue is degrees times 182, drawn from the minimum up to but not including the maximum, so 10 to
// 20 degrees gives 1820 and 3639. One empty bound fixes the value at the other, reversed bounds
// are put in order, and keys come as on, hue, sat, bri, transitiontime, alert, effect.
TEST(LightTrackLine, BodiesForOneTarget) {
    const QString rest = ";none;none;0;100;150";
    const struct {
        const char* what;
        QString line;
        QString lowest;
        QString highest;
    } cases[] = {
        {"a random hue between 10 and 20 degrees", "[1,2];50;[];1000;bg;true;10;20;;;;;;" + rest,
         R"({"on":true,"hue":1820,"transitiontime":4,"alert":"none","effect":"none"})",
         R"({"on":true,"hue":3639,"transitiontime":4,"alert":"none","effect":"none"})"},
        {"the page's defaults", "[1];150;[];1000;bg;true;0;360;0;254;0;254;4;4" + rest,
         R"({"on":true,"hue":0,"sat":0,"bri":0,"transitiontime":4,"alert":"none","effect":"none"})",
         R"({"on":true,"hue":65519,"sat":253,"bri":253,"transitiontime":4,"alert":"none","effect":"none"})"},
        {"only a minimum hue (Randomize off) sends that hue",
         "[1];150;[];1000;bg;true;120;;;;;;4;" + rest,
         R"({"on":true,"hue":21840,"transitiontime":4,"alert":"none","effect":"none"})",
         R"({"on":true,"hue":21840,"transitiontime":4,"alert":"none","effect":"none"})"},
        {"only maxima", "[1];150;[];1000;bg;;;200;;100;;50;;9" + rest,
         R"({"hue":36400,"sat":100,"bri":50,"transitiontime":9,"alert":"none","effect":"none"})",
         R"({"hue":36400,"sat":100,"bri":50,"transitiontime":9,"alert":"none","effect":"none"})"},
        {"bounds in reverse order", "[1];150;[];1000;bg;true;20;10;200;100;;;10;2" + rest,
         R"({"on":true,"hue":1820,"sat":100,"transitiontime":2,"alert":"none","effect":"none"})",
         R"({"on":true,"hue":3639,"sat":199,"transitiontime":9,"alert":"none","effect":"none"})"},
        {"equal bounds", "[1];150;[];1000;bg;true;90;90;;;77;77;6;6" + rest,
         R"({"on":true,"hue":16380,"bri":77,"transitiontime":6,"alert":"none","effect":"none"})",
         R"({"on":true,"hue":16380,"bri":77,"transitiontime":6,"alert":"none","effect":"none"})"},
        {"values below -1 send no key", "[1];150;[];1000;bg;true;-5;-5;-2;7;;;-3;-3" + rest,
         R"({"on":true,"alert":"none","effect":"none"})",
         R"({"on":true,"alert":"none","effect":"none"})"},
        {"Include off everywhere", "[1];150;[];1000;bg;true;;;;;;;;" + rest,
         R"({"on":true,"transitiontime":4,"alert":"none","effect":"none"})",
         R"({"on":true,"transitiontime":4,"alert":"none","effect":"none"})"},
        {"switched off with a transition time",
         "[1];150;[];1000;bg;false;0;360;0;254;0;254;7;7;select;colorloop;0;100;150",
         R"({"on":false,"transitiontime":7})", R"({"on":false,"transitiontime":7})"},
        {"switched off without one", "[1];150;[];1000;bg;false;;;;;;;;" + rest,
         R"({"on":false,"transitiontime":4})", R"({"on":false,"transitiontime":4})"},
        {"switched off with a broken one", "[1];150;[];1000;bg;false;;;;;;;-7;-7" + rest,
         R"({"on":false})", R"({"on":false})"},
        {"nothing but the transition time", "[1];150;[];1000;bg;maybe;;;;;;;;;x;y;0;100;150", "{}",
         "{}"},
        {"alerts and effects in capitals",
         "[1];150;[];1000;bg;TRUE;;;;;;;;;LSELECT;COLORLOOP;0;100;150",
         R"({"on":true,"transitiontime":4,"alert":"lselect","effect":"colorloop"})",
         R"({"on":true,"transitiontime":4,"alert":"lselect","effect":"colorloop"})"},
        {"huge degrees do not overflow", "[1];150;[];1000;bg;;2000000000;;;;;;;" + rest,
         R"({"hue":364000000000,"transitiontime":4,"alert":"none","effect":"none"})",
         R"({"hue":364000000000,"transitiontime":4,"alert":"none","effect":"none"})"},
    };
    // A line that switches off sends only on and transitiontime, even with ranges, alert and
    // effect given: an empty time sends 4, one below -1 sends none. 2000000000 degrees is
    // multiplied to 364000000000 without wrapping.
    for (const auto& c : cases) {
        LineValues v;
        readLine(c.line, v);
        EXPECT_EQ(buildBody(v, lowest()), c.lowest) << c.what;
        EXPECT_EQ(buildBody(v, highest()), c.highest) << c.what;
    }
}

TEST(LightTrackLine, RandomValuesStayInTheirRange) {
    // Hue 10 to 20 degrees must stay within 1820 to 3639 and a transition time from 0 to 1000
    // below 1000; seed 19 keeps the 2000 bodies the same on every run.
    QRandomGenerator generator(19);
    const RandomRange random = [&generator](qint64 lo, qint64 hi) {
        return generator.bounded(lo, hi);
    };
    LineValues v;
    readLine("[1];150;[];1000;bg;true;10;20;;;;;0;1000;none;none;0;100;150", v);
    int middle = 0;
    for (int i = 0; i < 2000; ++i) {
        const QString body = buildBody(v, random);
        const int hue = body.section("\"hue\":", 1).section(',', 0, 0).toInt();
        const int ttm = body.section("\"transitiontime\":", 1).section(',', 0, 0).toInt();
        ASSERT_GE(hue, 1820) << body.toStdString();
        ASSERT_LT(hue, 3640) << body.toStdString();
        ASSERT_GE(ttm, 0);
        ASSERT_LT(ttm, 1000);
        // Counts transition times in the middle half of the range, 250 to 749.
        middle += ttm >= 250 && ttm < 750;
    }
    // Two draws and one between them: the middle half of the range comes more often.
    EXPECT_GT(middle, 1150);  // about 1300; uniform values would give about 1000
}

TEST(LightTrackLine, AddRowWritesTheControls) {
    RowInput defaults;
    defaults.lights = {1};
    // The default row writes pauses 150, 1000 and 150, order bg, on, full hue, saturation and
    // brightness ranges, transition 4 to 4, no alert or effect and no repeat.
    EXPECT_EQ(composeLine(defaults),
              "[1];150;[];1000;bg;true;0;360;0;254;0;254;4;4;none;none;0;100;150");

    RowInput none;
    none.hue.include = none.sat.include = none.bri.include = none.ttm.include = false;
    // With every Include off the range fields stay empty, and reading that line back sends only on
    // and the default transition time 4.
    EXPECT_EQ(composeLine(none), "[];150;[];1000;bg;true;;;;;;;;;none;none;0;100;150");
    LineValues v;
    ASSERT_TRUE(readLine(composeLine(none), v));
    EXPECT_EQ(buildBody(v, lowest()),
              R"({"on":true,"transitiontime":4,"alert":"none","effect":"none"})");

    RowInput minimumOnly;
    minimumOnly.lights = {3, 1, 2};
    minimumOnly.groups = {0, 5};
    minimumOnly.groupsFirst = true;
    minimumOnly.on = false;
    // With the second flag false only the minimum is written, as "120;;" and "10;;" show; lights
    // and groups keep the given order, groups first writes "gb", and with both breathe boxes set
    // the alert is "select".
    minimumOnly.hue = {true, false, 120, 300};
    minimumOnly.ttm = {true, false, 10, 20};
    minimumOnly.breatheOnce = minimumOnly.breathe30 = minimumOnly.colorLoop = true;
    minimumOnly.nextBulbIn = 500;
    minimumOnly.nextGroupIn = 2000;
    minimumOnly.repeat = 3;
    minimumOnly.repeatIn = 250;
    minimumOnly.nextLineIn = 900;
    EXPECT_EQ(composeLine(minimumOnly),
              "[3,1,2];500;[0,5];2000;gb;false;120;;0;254;0;254;10;;select;colorloop;3;250;900");

    RowInput breathe30;
    breathe30.breathe30 = true;
    // Fields 14 and 15 are the alert and the effect; breathe30 alone writes "lselect".
    EXPECT_EQ(composeLine(breathe30).section(';', 14, 15), "lselect;none");
}
