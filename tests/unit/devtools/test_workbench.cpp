// What the developer tabs' tools write: the demo light track, the workbench's
// transmitsymbol body, and the generated control code and control dump.
#include <gtest/gtest.h>

#include <map>

#include "bridge_api/bridgereply.h"
#include "devtools/workbench.h"

using workbench::ControlInfo;

// Checks the text the workbench helpers produce against literal expected strings. The demo light
// track is checked line by line for its field count, hue step, on/off toggling and fade time. The
// transmission body is checked for its exact JSON. The control writers are checked for the
// declaration, creation and dump lines each control kind yields. The control helper fills a
// ControlInfo, so each case sets only the fields its kind reads.
TEST(DemoLightTrack, FiftyLinesPerHueStepAndAtMostTwoLightsOfARunOn) {
    const QStringList lines = workbench::demoLightTrack();
    // 37 hue steps of 50 lines make 1850 light lines, plus the closing "infinity" line.
    ASSERT_EQ(lines.size(), 1850 + 1);
    EXPECT_EQ(lines.last(), "infinity");
    EXPECT_EQ(lines.first(), "[1];150;[];1000;bg;true;0;0;255;255;255;255;5;5;none;none;0;100;150");
    EXPECT_EQ(lines[2], "[1];150;[];1000;bg;false;0;0;255;255;255;255;0;0;none;none;0;100;150");
    EXPECT_EQ(lines[1849],
              "[25];150;[];1000;bg;false;360;360;255;255;255;255;5;5;none;none;0;100;150");

    // Groups the lights into runs of five: 1 to 5, 6 to 10, 11 to 15, and every light above 15
    // into one last group.
    const auto runOf = [](int light) {
        return light <= 5 ? 0 : light <= 10 ? 1 : light <= 15 ? 2 : 3;
    };
    // A light not yet in the map reads as off through operator[], so the first line naming a light
    // has to switch it on.
    std::map<int, bool> on;
    for (int i = 0; i < 1850; ++i) {
        const QStringList f = lines[i].split(';');
        ASSERT_EQ(f.size(), 19) << lines[i].toStdString();
        const int step = (i / 50) * 10;
        // Field 0 wraps the light number in brackets, as in "[25]", and mid strips them.
        const int light = f[0].mid(1, f[0].size() - 2).toInt();
        const bool lit = f[5] == "true";
        EXPECT_NE(on[light], lit) << "each line changes its light: " << lines[i].toStdString();
        on[light] = lit;
        int litInRun = 0;
        for (const auto& [l, isOn] : on) litInRun += isOn && runOf(l) == runOf(light);
        EXPECT_LE(litInRun, 2) << lines[i].toStdString();
        // A light switching on, and any light above 15, carries the step as its hue with a fade of
        // 5. A light in the first three runs switching off fades over the step instead, so at step
        // 0 it goes off at once.
        if (lit || light > 15) {
            EXPECT_EQ(f[6].toInt(), step);  // the hue is fixed at the step
            EXPECT_EQ(f[12], "5");
        } else {
            EXPECT_EQ(f[12].toInt(), step);  // fades out over `step` tenths of a second
        }
    }
    // After the last light line, every one of the 25 lights is off again.
    for (const auto& [light, isOn] : on) EXPECT_FALSE(isOn) << light;
    EXPECT_EQ(on.size(), 25u);
}

TEST(Transmission, BoxesAreNamedInHexAfterTheSlot) {
    const QString body = workbench::transmission(2, {1, 12}, 10000);
    // Box 12 is written as lowercase "0c", and parseJson must accept the body as valid JSON.
    EXPECT_EQ(body, R"({"symbolselection":"01010F0201020c","duration":10000})");
    EXPECT_TRUE(parseJson(body));
    // With no boxes, symbolselection holds only the fixed prefix, and no slot value appears.
    EXPECT_EQ(workbench::transmission(8, {}, 0), R"({"symbolselection":"01010F","duration":0})");
}

namespace {
// Copies the C-string arguments in as Latin-1 and leaves min, max, value and checked at their
// defaults for each case to set.
ControlInfo control(const char* name, const char* className, ControlInfo::Kind kind, double x,
                    double y, double w, double h, const char* text = "") {
    ControlInfo c;
    c.name = QString::fromLatin1(name);
    c.className = QString::fromLatin1(className);
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.text = QString::fromLatin1(text);
    return c;
}
}  // namespace

TEST(ControlText, EachKindWritesItsOwnProperties) {
    const ControlInfo label =
        control("lName", "QLabel", ControlInfo::Kind::Label, 8.4, 12.6, 40, 17, "Name's:");
    EXPECT_EQ(workbench::declarationLine(label), "  lName : QLabel;");
    // Coordinates are rounded (8.4 to 8, 12.6 to 13), the apostrophe is doubled inside the quoted
    // literal, and a single-space line ends the block.
    EXPECT_EQ(workbench::creationLines(label, "box"),
              (QStringList{"  lName := QLabel.create(box);", "  lName.parent := box;",
                           "  lName.autosize := true;", "  lName.position.x := 8;",
                           "  lName.position.y := 13;", "  lName.width := 40;",
                           "  lName.height := 17;", "  lName.text := 'Name''s:';", " "}));

    ControlInfo number = control("nb", "QSpinBox", ControlInfo::Kind::NumberBox, 0, 0, 60, 22);
    number.min = 1;
    number.max = 254;
    number.value = 100;
    // The number box, check box and list box emit six lines before their own properties, one fewer
    // than the label's seven, so mid(6) starts at the kind-specific lines.
    EXPECT_EQ(workbench::creationLines(number, "p").mid(6),
              (QStringList{"  nb.min := 1;", "  nb.max := 254;", "  nb.value := 100;", " "}));
    ControlInfo check = control("cb", "QCheckBox", ControlInfo::Kind::CheckBox, 0, 0, 1, 1, "On");
    check.checked = true;
    EXPECT_EQ(workbench::creationLines(check, "p").mid(6),
              (QStringList{"  cb.text := 'On';", "  cb.IsChecked := true;", " "}));
    const ControlInfo list = control("lb", "QListWidget", ControlInfo::Kind::ListBox, 0, 0, 1, 1);
    EXPECT_EQ(workbench::creationLines(list, "p").mid(6),
              (QStringList{"  lb.ShowCheckboxes := false;", " "}));

    ControlInfo slider = control("", "QSlider", ControlInfo::Kind::TrackBar, 1.5, 2, 100, 20);
    slider.max = 360;
    slider.value = 42;
    // An unnamed control is dumped under its class name plus the index, here QSlider3. Positions
    // keep their fractions, and min prints as 0 because it is never set.
    EXPECT_EQ(workbench::dumpLines(slider, 3),
              (QStringList{"object QSlider3: QSlider", "  position.x = 1.5", "  position.y = 2",
                           "  Size.Width = 100", "  Size.Height = 20", "  Tag = 14", "  min: 0",
                           "  max: 360", "  position: 42", "end", ""}));
    EXPECT_EQ(workbench::dumpLines(label, 0)[0], "object lName: QLabel");
    // Unlike the creation line, the dump keeps the apostrophe single.
    EXPECT_EQ(workbench::dumpLines(label, 0)[6], "  text = 'Name's:'");
}
