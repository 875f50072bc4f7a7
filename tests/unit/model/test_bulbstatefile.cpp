// The ".bulbstate" snapshot format: section and key order, value encodings,
// both decimal separators, and the bodies a restore and a copy send.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/filesizelimit.h"

#include "model/bulbstatefile.h"
#include "model/jsonfields.h"

namespace {
// Parses a JSON text into the ordered form that writeLight takes. The parse result is dereferenced
// without a check, so every text passed here has to be valid JSON.
OrderedJson light(const char* text) {
    return *parseJson(std::string_view(text));
}

// Reads a file back whole. A file that cannot be opened yields an empty array, so the comparisons
// that use it fail instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// Light 5 has every member, light 1 only some, and light 2 is given as null. Every section still
// gets the same eleven keys in one fixed order, whatever the order of the JSON. A missing number
// is written as 0 and a missing text as empty: light 1 has "alert" but no "effect", so
// State_alert=none and State_effect= are both written.
TEST(BulbStateFile, WritesTheBridgeTheElevenKeysInOrderPerLightAndTheCheckLine) {
    BulbStateFile file;
    const OrderedJson one = light(
        R"({"state":{"on":true,"bri":200,"hue":8000,"sat":120,"effect":"none","xy":[0.4573,0.41],)"
        R"("ct":366,"alert":"none","colormode":"hs","reachable":true},"name":"A"})");
    const OrderedJson two =
        light(R"({"state":{"on":false,"bri":5,"alert":"none","reachable":false}})");
    file.setBridge("001788a1b2c3", "Upstairs");
    file.writeLight(5, &one);
    file.writeLight(1, &two);
    file.writeLight(2, nullptr);  // not reported by the bridge
    // Sections keep the order of the writeLight calls (5, 1, 2), not numeric order.
    EXPECT_EQ(file.sections(), (QStringList{"5", "1", "2"}));
    EXPECT_EQ(file.lights(), (QList<int>{5, 1, 2}));
    // Booleans are written as 1 and 0, and the xy pair becomes two keys. Lights=3 in the [End]
    // section counts the light sections, including the one written from null.
    const QByteArray expected =
        "[Snapshot]\nBridge=001788a1b2c3\nBridgeName=Upstairs\n"
        "[5]\n"
        "State_on=1\nState_bri=200\nState_hue=8000\nState_sat=120\nState_xy_x=0.4573\n"
        "State_xy_y=0.41\nState_ct=366\nState_alert=none\nState_effect=none\n"
        "State_colormode=hs\nState_reachable=1\n"
        "[1]\n"
        "State_on=0\nState_bri=5\nState_hue=0\nState_sat=0\nState_xy_x=0\nState_xy_y=0\n"
        "State_ct=0\nState_alert=none\nState_effect=\nState_colormode=\nState_reachable=0\n"
        "[2]\n"
        "State_on=0\nState_bri=0\nState_hue=0\nState_sat=0\nState_xy_x=0\nState_xy_y=0\n"
        "State_ct=0\nState_alert=\nState_effect=\nState_colormode=\nState_reachable=0\n"
        "[End]\nLights=3\n";
    // The writer ends every line with CR LF. The expected text is typed with LF and converted, so
    // that it stays readable here.
    EXPECT_EQ(file.toByteArray().toStdString(),
              QByteArray(expected).replace("\n", "\r\n").toStdString());

    // A full round trip: loading the written bytes gives no error. The file counts as checkable
    // because it carries the [End] line, the bridge fields come back, and writing again gives the
    // same bytes.
    BulbStateFile back;
    ASSERT_TRUE(back.loadData(file.toByteArray()).isEmpty());
    EXPECT_FALSE(back.uncheckable());
    EXPECT_EQ(back.bridgeSerial(), "001788a1b2c3");
    EXPECT_EQ(back.bridgeName(), "Upstairs");
    EXPECT_EQ(back.toByteArray(), file.toByteArray());
}

TEST(BulbStateFile, AFileCutAnywhereIsRefusedAndAFileFromBeforeIsReadUnchecked) {
    BulbStateFile file;
    const OrderedJson one =
        light(R"({"state":{"on":true,"bri":225,"hue":8000,"colormode":"hs","reachable":true}})");
    file.setBridge("001788a1b2c3", "Upstairs");
    for (int n = 1; n <= 3; ++n) file.writeLight(n, &one);
    const QByteArray whole = file.toByteArray();
    // Every cut but one that drops only the final line break is refused, also
    // inside a value ("State_bri=2" of 225) and inside the check line itself.
    for (qsizetype cut = 1; cut < whole.size() - 2; ++cut) {
        BulbStateFile cutShort;
        // A refused load leaves no sections, so part of a file never shows up as data. Cuts run up
        // to, but not including, the one that drops only the final CR LF; that case and its
        // variants are tested further down.
        const QString error = cutShort.loadData(whole.left(cut), "evening.bulbstate");
        EXPECT_FALSE(error.isEmpty()) << cut << ": " << whole.left(cut).right(20).toStdString();
        EXPECT_TRUE(cutShort.sections().isEmpty()) << cut;
    }
    BulbStateFile cutShort;
    // "State_bri=2" is 11 characters long, so this cut ends inside the value 225 and leaves a
    // plausible-looking 2. The message names the file and says why it was refused.
    EXPECT_EQ(cutShort.loadData(whole.left(whole.indexOf("State_bri=2") + 11), "evening.bulbstate")
                  .toStdString(),
              "The file evening.bulbstate cannot be read: it does not end with its check line "
              "(\"Lights=\" and the number of lights it holds), so it is not whole.");
    // Four endings are accepted: the whole file, the file without its last CR LF, the file with
    // only the final LF dropped (so a CR is left), and the file with an extra blank line. Each one
    // still gives lights 1, 2, 3.
    for (const QByteArray& ending : {whole, whole.chopped(2), whole.chopped(1), whole + "\r\n"}) {
        BulbStateFile ok;
        EXPECT_TRUE(ok.loadData(ending).isEmpty());
        EXPECT_EQ(ok.lights(), (QList<int>{1, 2, 3}));
    }
    // A check line that miscounts is refused too.
    BulbStateFile miscounted;
    // The check line is there but says 2 while three sections remain, so the count is compared,
    // not only its presence.
    EXPECT_FALSE(miscounted.loadData(QByteArray(whole).replace("Lights=3", "Lights=2")).isEmpty());

    // Files of the earlier format have neither header nor check line.
    BulbStateFile before;
    // A file with no [Snapshot] header and no [End] line still loads without error. It is marked
    // uncheckable and has no bridge serial.
    ASSERT_TRUE(before.loadData("[1]\r\nState_on=1\r\nState_bri=2\r\n").isEmpty());
    EXPECT_TRUE(before.uncheckable());
    EXPECT_EQ(before.lights(), QList<int>{1});
    EXPECT_TRUE(before.bridgeSerial().isEmpty());
}

TEST(BulbStateFile, OnlyCanonicalNumbersAreLights) {
    BulbStateFile file;
    // There is no check line here either, so the load succeeds in the same unchecked way.
    ASSERT_TRUE(file.loadData("[007]\nState_bri=1\n[7]\nState_bri=2\n[+3]\nState_bri=3\n"
                              "[4x]\nState_bri=4\n[0]\nState_bri=5\n")
                    .isEmpty());
    // A section is a light only if its name is a number in canonical decimal form. "007", "+3" and
    // "4x" are skipped, [0] is taken, and the order is the file's own.
    EXPECT_EQ(file.lights(), (QList<int>{7, 0}));
    LightState s;
    // Light 7 reads 2 from [7], not 1 from [007], so a non-canonical name never stands for a
    // number.
    file.readLight(7, s);
    EXPECT_EQ(s.FState_bri, 2);
}

// The writer must put "0.3227" in the file even when the default locale would format numbers
// differently. Each locale is also read back to the same doubles.
TEST(BulbStateFile, ADecimalPointIsWrittenUnderEveryLocaleAndBothSeparatorsAreRead) {
    const OrderedJson one = light(R"({"state":{"xy":[0.3227,0.329]}})");
    // The default locale is saved here and set back after the loop, so later tests run under the
    // locale they started with.
    const QLocale before;
    for (const QLocale& locale :
         {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt),
          QLocale(QLocale::Persian, QLocale::Iran), QLocale::c()}) {
        QLocale::setDefault(locale);
        BulbStateFile file;
        file.writeLight(1, &one);
        EXPECT_EQ(file.value(1, "State_xy_x"), "0.3227") << locale.name().toStdString();
        EXPECT_EQ(file.value(1, "State_xy_y"), "0.329") << locale.name().toStdString();
        BulbStateFile back;
        ASSERT_TRUE(back.loadData(file.toByteArray()).isEmpty());
        LightState s;
        back.readLight(1, s);
        EXPECT_DOUBLE_EQ(s.FState_xy_x, 0.3227) << locale.name().toStdString();
        EXPECT_DOUBLE_EQ(s.FState_xy_y, 0.329) << locale.name().toStdString();
    }
    QLocale::setDefault(before);

    // parseReal takes a comma or a point as the separator, surrounding spaces, and exponents. It
    // refuses a mix of separators ("0,1.2"), text, the empty string, nan and inf. v starts at -7
    // so that a success visibly writes a value; after a failure v is not checked.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"0,3227", true, 0.3227}, {"0.3227", true, 0.3227}, {" 1 ", true, 1.0},
                 {"1e-3", true, 0.001},    {"0,1.2", false, 0},      {"abc", false, 0},
                 {"", false, 0},           {"nan", false, 0},        {"inf", false, 0}};
    for (const Case& c : cases) {
        double v = -7;
        EXPECT_EQ(BulbStateFile::parseReal(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

// parseInteger takes signed decimal and hexadecimal written with 0x, 0X or $. "99999999999" fails
// because it does not fit an int. A prefix with no digits, a space after the sign, a negative sign
// after 0x, and fractions all fail.
TEST(BulbStateFile, IntegersMayBeHexadecimal) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"254", true, 254},  {"-3", true, -3},   {"0x1F", true, 31},
                 {"0XfF", true, 255}, {"$10", true, 16},  {"12a", false, 0},
                 {"", false, 0},      {"0x", false, 0},   {"99999999999", false, 0},
                 {"- 3", false, 0},   {"0x-1", false, 0}, {"1.5", false, 0}};
    for (const Case& c : cases) {
        int v = -7;
        EXPECT_EQ(BulbStateFile::parseInteger(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Each key is converted on its own, and a key that is absent or does not convert leaves its field
// unchanged. Traced: bri=0x10 becomes 16, hue=lots keeps 2, xy_x=0,25 becomes 0.25, and xy_y is
// absent so it keeps 0.8. colormode is taken as text, and reachable=yes is not an integer, so true
// stays.
TEST(BulbStateFile, AbsentOrUnconvertibleKeysKeepTheCurrentValue) {
    BulbStateFile file;
    ASSERT_TRUE(file.loadData("[3]\nState_on=7\nState_bri=0x10\nState_hue=lots\n"
                              "State_xy_x=0,25\nState_colormode=xy\nState_reachable=yes\n")
                    .isEmpty());
    LightState s;
    s.FState_on = false;
    s.FState_bri = 1;
    s.FState_hue = 2;
    s.FState_sat = 3;
    s.FState_xy_x = 0.9;
    s.FState_xy_y = 0.8;
    s.FState_ct = 300;
    s.FState_alert = "select";
    s.FState_colormode = "ct";
    s.FState_reachable = true;
    file.readLight(3, s);
    EXPECT_TRUE(s.FState_on);  // any integer but 0
    EXPECT_EQ(s.FState_bri, 16);
    EXPECT_EQ(s.FState_hue, 2);
    EXPECT_EQ(s.FState_sat, 3);
    EXPECT_DOUBLE_EQ(s.FState_xy_x, 0.25);
    EXPECT_DOUBLE_EQ(s.FState_xy_y, 0.8);
    EXPECT_EQ(s.FState_ct, 300);
    EXPECT_EQ(s.FState_alert, "select");
    EXPECT_EQ(s.FState_colormode, "xy");
    EXPECT_TRUE(s.FState_reachable);

    LightState untouched = s;
    // Without a section for the light, readLight changes nothing, and hasLight reports false.
    file.readLight(4, untouched);  // no section at all
    EXPECT_EQ(untouched.FState_bri, 16);
    EXPECT_FALSE(file.hasLight(4));
}

// The seed has a section [9] with a key the writer does not know and a blank line after it.
TEST(BulbStateFile, SavingReplacesKeysKeepsOtherSectionsAndNeverLeavesAHalfFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("home.bulbstate");
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("[9]\nState_on=1\nOther=x\n\n[1]\nState_bri=3\n");
    seed.close();

    BulbStateFile file;
    ASSERT_TRUE(file.load(path).isEmpty());
    const OrderedJson one = light(R"({"state":{"on":true,"bri":77}})");
    // Rewriting light 1 replaces State_bri in place (3 becomes 77), and the keys it lacked follow
    // after it. [9] keeps both its keys, but the blank line is not kept.
    file.writeLight(1, &one);
    ASSERT_TRUE(file.save(path).isEmpty());
    const QByteArray text = readAll(path);
    EXPECT_TRUE(
        text.contains("\r\n[9]\r\nState_on=1\r\nOther=x\r\n[1]\r\nState_bri=77\r\n"
                      "State_on=1\r\n"))
        << text.toStdString();
    // The check line counts both sections, 9 and 1, even though only 1 was written through
    // writeLight.
    EXPECT_TRUE(text.endsWith("\r\n[End]\r\nLights=2\r\n")) << text.toStdString();
    // Hidden files are listed too, so any temporary file used while saving must have been removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file stays behind";

    // A file too large to read whole is never written over.
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // A file 10 bytes over IniFile::MaxFileBytes fails to load. Saving through the same object is
    // then refused, and the file's size shows it was left alone.
    big.write(QByteArray(IniFile::MaxFileBytes + 10, 'x'));
    big.close();
    BulbStateFile refused;
    EXPECT_FALSE(refused.load(path).isEmpty());
    refused.writeLight(1, &one);
    EXPECT_FALSE(refused.save(path).isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), IniFile::MaxFileBytes + 10);
    // named as it stands, though the name looks like a placeholder
    const QString odd = dir.filePath("big %2.bulbstate");
    ASSERT_TRUE(QFile::copy(path, odd));
    // The expected message carries the path with its "%2" exactly as written, followed by the size
    // in bytes.
    EXPECT_EQ(BulbStateFile().load(odd), "The file " + odd + " is too large (" +
                                             QString::number(IniFile::MaxFileBytes + 10) +
                                             " bytes).");

    // A folder that cannot take the file leaves nothing behind and says so.
    EXPECT_FALSE(file.save(dir.filePath("missing/folder/x.bulbstate")).isEmpty());
}

TEST(BulbStateFile, AFullDiskLeavesTheOldSnapshotWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("home.bulbstate");
    const QByteArray original = "[1]\r\nState_on=1\r\n";
    QFile seed(path);
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(original);
    seed.close();

    BulbStateFile file;
    ASSERT_TRUE(file.load(path).isEmpty());
    const OrderedJson one = light(R"({"state":{"on":true,"bri":77,"hue":1000,"sat":20}})");
    // Forty lights with four values each make the text far longer than 200 bytes, so the write has
    // to run into the limit.
    for (int id = 1; id <= 40; ++id) file.writeLight(id, &one);

    // The disk fills after 200 bytes.
    QString error;
    {
        // The limit lasts only for this block, so readAll and the folder listing below run without
        // it. active() is asserted so that a system where the limit cannot be set fails here
        // instead of saving freely.
        const testfs::FileSizeLimit fullDisk(200);
        ASSERT_TRUE(fullDisk.active());
        error = file.save(path);
    }

    // The error names the path, the old bytes are still on disk, and no temporary file is left.
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readAll(path), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file stays behind";
}

// The restore body always sends on and bri. ct mode adds ct and sat, hs adds hue and sat, xy adds
// the xy pair, and an empty mode adds nothing. The copy body matches restore for ct and hs and is
// empty for xy and for no mode.
TEST(LightBodies, RestoreAndCopyByColourMode) {
    LightState s;
    s.FState_on = false;
    s.FState_bri = 10;
    s.FState_hue = 20;
    s.FState_sat = 30;
    s.FState_ct = 400;
    s.FState_xy_x = 0.3227;
    s.FState_xy_y = 0.329;
    struct Case {
        const char* mode;
        const char* restore;
        const char* copy;
    } cases[] = {
        {"ct", R"({"on":false,"ct":400,"bri":10,"sat":30})",
         R"({"on":false,"ct":400,"bri":10,"sat":30})"},
        {"hs", R"({"on":false,"hue":20,"sat":30,"bri":10})",
         R"({"on":false,"hue":20,"sat":30,"bri":10})"},
        {"xy", R"({"on":false,"xy":[0.3227,0.329],"bri":10})", ""},
        {"", R"({"on":false,"bri":10})", ""},
    };
    for (const Case& c : cases) {
        s.FState_colormode = c.mode;
        EXPECT_EQ(restoreBody(s).toStdString(), c.restore) << c.mode;
        EXPECT_EQ(copyBody(s).toStdString(), c.copy) << c.mode;
    }
    // Only on changes between these two bodies, so the body follows FState_on in both directions.
    s.FState_on = true;
    s.FState_colormode = "hs";
    EXPECT_EQ(restoreBody(s).toStdString(), R"({"on":true,"hue":20,"sat":30,"bri":10})");

    // A light is sent only the members its own state lists.
    struct Light {
        const char* state;
        const char* mode;
        const char* restore;
    } lights[] = {
        {R"({"on":true,"bri":1,"ct":300,"alert":"none","colormode":"ct"})", "ct",
         R"({"on":true,"ct":400,"bri":10})"},
        {R"({"on":true,"bri":1,"alert":"none"})", "xy", R"({"on":true,"bri":10})"},
        {R"({"on":true,"alert":"none"})", "hs", R"({"on":true})"},
        {R"({"on":true,"bri":1,"hue":1,"sat":1,"xy":[0,0],"ct":153})", "xy",
         R"({"on":true,"xy":[0.3227,0.329],"bri":10})"},
    };
    // readLightFields records in f.takes which members the light's own state lists, and
    // restoreBody then leaves out any other member. The first light lacks sat, so ct mode sends
    // only ct and bri. The second has no xy, so xy mode sends on and bri. The third has neither
    // bri nor hue or sat, so only on is sent. The fourth lists all of them.
    for (const Light& l : lights) {
        LightFields f;
        ASSERT_TRUE(
            readLightFields(light((std::string(R"({"state":)") + l.state + "}").c_str()), f));
        s.FState_colormode = l.mode;
        EXPECT_EQ(restoreBody(s, f.takes).toStdString(), l.restore) << l.state;
    }
}

TEST(JsonFieldsText, NumbersAreCanonicalAndTextsAreCutAtWholeCharacters) {
    struct Number {
        const char* name;
        int number;
    } numbers[] = {{"7", 7},           {"0", 0},   {"007", -1},
                   {"00", -1},         {"+7", -1}, {"-0", -1},
                   {" 7", -1},         {"7 ", -1}, {"2147483647", 2147483647},
                   {"2147483648", -1}, {"", -1},   {"1e3", -1}};
    // memberNumber returns the value only for canonical non-negative decimal that fits an int, and
    // -1 for everything else. That includes leading zeros, signs, spaces, the empty string,
    // exponents and 2147483648, which is one past the int maximum.
    for (const Number& n : numbers) EXPECT_EQ(memberNumber(n.name), n.number) << n.name;

    const QString emoji = QString::fromUtf8("\xF0\x9F\x92\xA1");  // two UTF-16 units
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1");
    const QString accent = QStringLiteral("e\u0301");
    struct Cut {
        QString text;
        int max;
        QString expected;
    } cuts[] = {
        {QString(1023, u'a') + emoji, 1024, QString(1023, u'a')},
        {QString(1022, u'a') + emoji, 1024, QString(1022, u'a') + emoji},
        {QStringLiteral("ab") + flag, 5, QStringLiteral("ab")},
        {QStringLiteral("ab") + accent, 3, QStringLiteral("ab")},
        {QStringLiteral("abc"), 3, QStringLiteral("abc")},
        {emoji, 1, QString()},
    };
    // cutText keeps at most max UTF-16 units and never splits a character. 1023 'a's plus the
    // two-unit emoji would need 1025 units, so the emoji is dropped, while 1022 plus the emoji
    // fits 1024 exactly. The flag text at 5 and "e" with its combining accent at 3 both fall back
    // to "ab", not to a part of what follows.
    for (const Cut& c : cuts) EXPECT_EQ(cutText(c.text, c.max), c.expected) << c.max;
    // A name cut that way is written to a snapshot and read back whole.
    BulbStateFile file;
    const std::string text =
        R"({"state":{"alert":")" + (QString(1023, u'a') + emoji).toStdString() + R"("}})";
    const OrderedJson named = light(text.c_str());
    // The alert text passes through the same cut when it is written, so the snapshot holds the
    // 1023 'a's without half of the emoji.
    file.writeLight(1, &named);
    EXPECT_EQ(file.value(1, "State_alert"), QString(1023, u'a'));
}
