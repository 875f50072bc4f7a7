// The ".bulbstate" snapshot format: section and key order, value encodings,
// both decimal separators, and the bodies a restore and a copy send.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/filesizelimit.h"

#include "model/bulbstatefile.h"

namespace {
OrderedJson light(const char* text) {
    return *parseJson(std::string_view(text));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(BulbStateFile, WritesTheElevenKeysInOrderPerLight) {
    BulbStateFile file;
    const OrderedJson one = light(
        R"({"state":{"on":true,"bri":200,"hue":8000,"sat":120,"effect":"none","xy":[0.4573,0.41],)"
        R"("ct":366,"alert":"none","colormode":"hs","reachable":true},"name":"A"})");
    const OrderedJson two =
        light(R"({"state":{"on":false,"bri":5,"alert":"none","reachable":false}})");
    file.writeLight(5, &one, QLocale::c());
    file.writeLight(1, &two, QLocale::c());
    file.writeLight(2, nullptr, QLocale::c());  // not reported by the bridge
    EXPECT_EQ(file.sections(), (QStringList{"5", "1", "2"}));
    const QByteArray expected =
        "[5]\n"
        "State_on=1\nState_bri=200\nState_hue=8000\nState_sat=120\nState_xy_x=0.4573\n"
        "State_xy_y=0.41\nState_ct=366\nState_alert=none\nState_effect=none\n"
        "State_colormode=hs\nState_reachable=1\n"
        "[1]\n"
        "State_on=0\nState_bri=5\nState_hue=0\nState_sat=0\nState_xy_x=0\nState_xy_y=0\n"
        "State_ct=0\nState_alert=none\nState_effect=\nState_colormode=\nState_reachable=0\n"
        "[2]\n"
        "State_on=0\nState_bri=0\nState_hue=0\nState_sat=0\nState_xy_x=0\nState_xy_y=0\n"
        "State_ct=0\nState_alert=\nState_effect=\nState_colormode=\nState_reachable=0\n";
    EXPECT_EQ(file.toByteArray().toStdString(),
              QByteArray(expected).replace("\n", "\r\n").toStdString());
}

TEST(BulbStateFile, ADecimalCommaIsWrittenAndBothSeparatorsAreRead) {
    BulbStateFile file;
    const OrderedJson one = light(R"({"state":{"xy":[0.3227,0.329]}})");
    file.writeLight(1, &one, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(file.value(1, "State_xy_x"), "0,3227");
    EXPECT_EQ(file.value(1, "State_xy_y"), "0,329");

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
    file.readLight(4, untouched);  // no section at all
    EXPECT_EQ(untouched.FState_bri, 16);
    EXPECT_FALSE(file.hasLight(4));
}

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
    file.writeLight(1, &one, QLocale::c());
    ASSERT_TRUE(file.save(path).isEmpty());
    const QByteArray text = readAll(path);
    EXPECT_TRUE(
        text.startsWith("[9]\r\nState_on=1\r\nOther=x\r\n[1]\r\nState_bri=77\r\nState_on=1\r\n"))
        << text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file stays behind";

    // A file too large to read whole is never written over.
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(IniFile::MaxFileBytes + 10, 'x'));
    big.close();
    BulbStateFile refused;
    EXPECT_FALSE(refused.load(path).isEmpty());
    refused.writeLight(1, &one, QLocale::c());
    EXPECT_FALSE(refused.save(path).isEmpty());
    EXPECT_EQ(QFileInfo(path).size(), IniFile::MaxFileBytes + 10);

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
    for (int id = 1; id <= 40; ++id) file.writeLight(id, &one, QLocale::c());

    // The disk fills after 200 bytes.
    QString error;
    {
        const testfs::FileSizeLimit fullDisk(200);
        ASSERT_TRUE(fullDisk.active());
        error = file.save(path);
    }

    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_EQ(readAll(path), original);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file stays behind";
}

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
    s.FState_on = true;
    s.FState_colormode = "hs";
    EXPECT_EQ(restoreBody(s).toStdString(), R"({"on":true,"hue":20,"sat":30,"bri":10})");
}
