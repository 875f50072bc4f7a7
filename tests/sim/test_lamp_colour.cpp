// The lamp panel's colour rules and its reading of a datastore, without a display.
#include "datastorereader.h"
#include "lampcolour.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds the expected colour for one lamp state. `tolerance` is the largest allowed difference per
// channel, so 0 demands an exact match.
struct ColourCase {
    const char* what;
    LampState lamp;
    int r, g, b;
    int tolerance;
};

// Builds a lit lamp with brightness present and the given colour mode. Hue, saturation, ct and xy
// keep their LampState defaults until a caller sets them.
LampState on(const char* mode, int bri = 254) {
    LampState l;
    l.on = true;
    l.hasBri = true;
    l.bri = bri;
    l.colormode = QString::fromLatin1(mode);
    return l;
}

LampState hs(int hue, int sat, int bri = 254) {
    LampState l = on("hs", bri);
    l.hue = hue;
    l.sat = sat;
    return l;
}

LampState ct(int mired) {
    LampState l = on("ct");
    l.ct = mired;
    return l;
}

LampState xy(double x, double y) {
    LampState l = on("xy");
    l.x = x;
    l.y = y;
    return l;
}

// The lamp is taken by value, so these two helpers change only the copy they return.
LampState off(LampState l) {
    l.on = false;
    return l;
}

LampState unreachable(LampState l) {
    l.reachable = false;
    return l;
}

TEST(LampColour, ByColourMode) {
    // In these expectations, a ct of 2000 gives the same colour as 500, and a y of 0 gives plain
    // white. Off lamps give one grey whatever their colour mode, and unreachable lamps give a
    // darker one.
    const ColourCase cases[] = {
        {"hs red", hs(0, 254), 255, 0, 0, 0},
        {"hs green", hs(21845, 254), 0, 255, 0, 1},
        {"hs blue", hs(43690, 254), 0, 0, 255, 1},
        {"hs unsaturated is white", hs(12345, 0), 255, 255, 255, 0},
        {"hs red at brightness 1 is dim red", hs(0, 254, 1), 77, 0, 0, 1},
        {"ct 153 is a cold white", ct(153), 255, 255, 251, 2},
        {"ct 500 is a warm amber", ct(500), 255, 137, 14, 2},
        {"ct beyond the range is clamped", ct(2000), 255, 137, 14, 2},
        {"xy red primary", xy(0.64, 0.33), 255, 0, 0, 3},
        {"xy green primary", xy(0.30, 0.60), 0, 255, 0, 3},
        {"xy blue primary", xy(0.15, 0.06), 0, 0, 255, 3},
        {"xy D65 white", xy(0.3127, 0.3290), 255, 255, 255, 2},
        {"xy with y 0 does not divide by zero", xy(0.3, 0.0), 255, 255, 255, 0},
        {"white light without a colour mode", on(""), 255, 167, 87, 3},
        {"off is grey", off(hs(0, 254)), 0x5c, 0x5c, 0x5c, 0},
        {"off with ct is the same grey", off(ct(500)), 0x5c, 0x5c, 0x5c, 0},
        {"unreachable is a darker grey", unreachable(hs(0, 254)), 0x3c, 0x3c, 0x3c, 0},
    };
    for (const ColourCase& c : cases) {
        const QColor got = lampColour(c.lamp);
        // Each channel is checked on its own, and the case text is streamed so a failure names its
        // case.
        EXPECT_NEAR(got.red(), c.r, c.tolerance) << c.what;
        EXPECT_NEAR(got.green(), c.g, c.tolerance) << c.what;
        EXPECT_NEAR(got.blue(), c.b, c.tolerance) << c.what;
    }
}

TEST(LampColour, ColdIsBluerThanWarmAndBrightnessScales) {
    const QColor cold = ctColour(153), warm = ctColour(500);
    // With the table's values, cold gives 251 - 255 = -4 and warm gives 14 - 255 = -241, a gap of
    // 237, which clears the 200 margin.
    EXPECT_GT(cold.blue() - cold.red(), warm.blue() - warm.red() + 200);
    // Brighter lamps are never drawn darker.
    int last = -1;
    for (int bri = 1; bri <= 254; ++bri) {
        const int red = lampColour(hs(0, 254, bri)).red();
        EXPECT_GE(red, last) << bri;
        last = red;
    }
    // A bridge that does not answer greys every lamp, lit or not.
    EXPECT_EQ(lampColour(hs(0, 254), false), unreachableGrey());
    // A lamp with no brightness field is drawn at full level, 1.0, and not at zero.
    LampState plug = on("");
    plug.hasBri = false;
    EXPECT_DOUBLE_EQ(lampLevel(plug), 1.0);
}

TEST(DatastoreReader, ReadsLampsInLightNumberOrder) {
    // Light keys are strings, so a text sort would give 1, 10, 2. The reader must order them by
    // number as 1, 2, 10.
    const QByteArray body = R"({"config":{"name":"Attic"},"lights":{
        "10":{"name":"Ten","state":{"on":true,"bri":100,"hue":0,"sat":254,"colormode":"hs","reachable":true}},
        "2":{"name":"Two","state":{"on":false,"bri":5,"ct":300,"colormode":"ct","reachable":false}},
        "1":{"name":"One","state":{"on":true,"xy":[0.64,0.33],"colormode":"xy"}}}})";
    BridgeView view;
    // An empty QString is the "no problem" result. Any text is the start of an error description.
    ASSERT_EQ(readDatastore(body, view), QString());
    EXPECT_EQ(view.name, "Attic");
    ASSERT_EQ(view.lamps.size(), 3);
    EXPECT_EQ(view.lamps[0].id, "1");
    EXPECT_EQ(view.lamps[1].id, "2");
    EXPECT_EQ(view.lamps[2].id, "10");
    EXPECT_DOUBLE_EQ(view.lamps[0].x, 0.64);
    // Light 1 sends no `bri`, so hasBri stays false.
    EXPECT_FALSE(view.lamps[0].hasBri);
    EXPECT_TRUE(view.lamps[0].reachable);  // absent means reachable
    EXPECT_FALSE(view.lamps[1].reachable);
    EXPECT_EQ(view.lamps[1].ct, 300);
    EXPECT_EQ(view.lamps[2].bri, 100);
    EXPECT_TRUE(view.lamps[2].hasBri);
}

TEST(DatastoreReader, BadRepliesAreReportedAndChangeNothing) {
    struct Case {
        const char* body;
        // Matched by prefix, so the reader may append detail after this text.
        const char* problem;  // start of the text
    };
    // The bodies cover empty, HTML, truncated JSON, a bridge error array, a bare list, an object
    // with no lights, and lights given as a list. For the error array, the bridge's own
    // description becomes the problem.
    const Case cases[] = {
        {"", "reply is not JSON"},
        {"<html>503</html>", "reply is not JSON"},
        {R"({"lights":{"1":)", "reply is not JSON"},
        {R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])",
         "unauthorized user"},
        {"[1,2]", "reply is a list"},
        {R"({"config":{}})", "reply holds no lights"},
        {R"({"lights":[1,2,3]})", "reply holds no lights"},
    };
    for (const Case& c : cases) {
        BridgeView view;
        // The view is preset so the test can show that a failed read leaves the previous view
        // untouched.
        view.name = "kept";
        const QString problem = readDatastore(QByteArray(c.body), view);
        EXPECT_TRUE(problem.startsWith(QString::fromLatin1(c.problem)))
            << c.body << " gave " << problem.toStdString();
        EXPECT_EQ(view.name, "kept") << c.body;
    }
}

TEST(DatastoreReader, WrongTypesAndHugeValuesAreTamed) {
    // Light 1 has a wrong type in every field. Light 2 has no state, light 3 is not an object, and
    // light 4 has a null state.
    const QByteArray body = R"({"config":{"name":42},"lights":{
        "1":{"name":["x"],"state":{"on":"yes","bri":1e300,"hue":-5,"sat":"254","xy":[1,"a"],"colormode":7}},
        "2":{"name":"no state"},
        "3":"not an object",
        "4":{"name":"Ok","state":null}}})";
    BridgeView view;
    ASSERT_EQ(readDatastore(body, view), QString());
    EXPECT_EQ(view.name, QString());
    // Three lamps survive: light 3 is dropped because it is not an object, while lights 2 and 4
    // stay despite having no usable state.
    ASSERT_EQ(view.lamps.size(), 3);
    const LampState& odd = view.lamps[0];
    // A name that is not a string falls back to "Light " followed by the light's id.
    EXPECT_EQ(odd.name, "Light 1");
    EXPECT_FALSE(odd.on);
    // A `bri` of 1e300 ends at 254, not at a wrapped or overflowed value. A negative hue becomes
    // 0, and a `sat` given as a string and a bad xy pair leave 0.
    EXPECT_EQ(odd.bri, 254);
    EXPECT_EQ(odd.hue, 0);
    EXPECT_EQ(odd.sat, 0);
    EXPECT_EQ(odd.x, 0.0);
    EXPECT_TRUE(odd.colormode.isEmpty());
    // These are lights 2 and 4. Having no state, both are shown as unreachable.
    EXPECT_FALSE(view.lamps[1].reachable);  // no state to show
    EXPECT_FALSE(view.lamps[2].reachable);
}

TEST(DatastoreReader, CapsLampsAndNames) {
    // The bridge name is 500 characters, and there are kMaxLamps + 50 lights, each with a
    // 300-character name.
    std::string body = R"({"config":{"name":")" + std::string(500, 'N') + R"("},"lights":{)";
    for (int i = 1; i <= kMaxLamps + 50; ++i)
        body += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\":{\"name\":\"" +
                                      std::string(300, 'x') + "\",\"state\":{\"on\":true}}");
    body += "}}";
    BridgeView view;
    ASSERT_EQ(readDatastore(QByteArray::fromStdString(body), view), QString());
    // Surplus lights are cut to exactly kMaxLamps, not refused.
    EXPECT_EQ(view.lamps.size(), kMaxLamps);
    EXPECT_LE(view.name.size(), kMaxName);
    EXPECT_LE(view.lamps.front().name.size(), kMaxName);
}

}  // namespace
