// The light track page's controls, built when the page is first shown.
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>

#include "effects/tbridgeeffectlighttrack.h"
#include "model/appcontext.h"
#include "model/colortrackbars.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "ui/pagehost.h"

using namespace pagekit;

namespace {
// A plain list widget placed at r. Items are made checkable one by one: by buildPage for the
// effects, and by offer for lights and groups.
QListWidget* checkList(QWidget* parent, const QString& name, const QRect& r) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setGeometry(r);
    return list;
}

// Every check box starts checked, so each value is included and randomized until the user unchecks
// it. adjustSize fits the box's width to its text.
QCheckBox* checkBox(QWidget* parent, const QString& text, const QString& name, int x, int y) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->move(x, y);
    box->adjustSize();
    box->setChecked(true);
    return box;
}

// Every range bar sits at x=264 and is 292 pixels wide, running from 0 to max. placeSlider is
// given a slider that is already made, so hue and brightness can use their special track bars
// while saturation uses a plain QSlider.
QSlider* bar(QSlider* slider, QWidget* parent, const QString& name, int y, int max, int value) {
    return placeSlider(slider, parent, QRect(264, y, 292, 22), 0, max, value, name);
}
}  // namespace

// objectPage calls this while EffectLighttrackTabcontrol is null. The pointer is set first, before
// any control exists.
void TBridgeEffectLighttrack::buildPage() {
    QWidget* page = FBridge->context().pages().newPage(QStringLiteral("Track of light"));
    EffectLighttrackTabcontrol = page;
    tLighttrackScrollbox =
        scrollBox(page, QRect(6, 6, 581, 490), QStringLiteral("tLighttrackScrollbox"));
    QWidget* box = content(tLighttrackScrollbox);
    auto& c = EffectControls;

    // Left: what is addressed, in which order and with which pauses.
    c.lblLighttrack = label(box, 8, 4, QStringLiteral("Lighttrack"));
    // The title reuses the label's own font with bold added, then resizes to fit it.
    QFont title = c.lblLighttrack->font();
    title.setBold(true);
    c.lblLighttrack->setFont(title);
    c.lblLighttrack->adjustSize();
    label(box, 8, 24, QStringLiteral("Lights (order):"));
    c.lbBulbsorder = checkList(box, QStringLiteral("lbBulbsorder"), QRect(8, 42, 180, 72));
    c.bBulbup =
        button(box, QRect(194, 42, 56, 24), QStringLiteral("UP"), QStringLiteral("bBulbup"));
    c.bBulbdown =
        button(box, QRect(194, 70, 56, 24), QStringLiteral("DOWN"), QStringLiteral("bBulbdown"));
    label(box, 8, 120, QStringLiteral("next after:"));
    c.nbNextbulbin =
        numberBox(box, QRect(84, 120, 90, 22), 150, 99999, 150, QStringLiteral("nbNextbulbin"));
    label(box, 180, 120, QStringLiteral("ms"));
    label(box, 8, 148, QStringLiteral("Groups (order):"));
    c.lbGroupsorder = checkList(box, QStringLiteral("lbGroupsorder"), QRect(8, 166, 180, 72));
    c.bGroupup =
        button(box, QRect(194, 166, 56, 24), QStringLiteral("UP"), QStringLiteral("bGroupup"));
    c.bGroupdown =
        button(box, QRect(194, 194, 56, 24), QStringLiteral("DOWN"), QStringLiteral("bGroupdown"));
    label(box, 8, 244, QStringLiteral("next after:"));
    c.nbNextgroupin =
        numberBox(box, QRect(84, 244, 90, 22), 1000, 999999, 1000, QStringLiteral("nbNextgroupin"));
    label(box, 180, 244, QStringLiteral("ms"));
    label(box, 8, 272, QStringLiteral("order:"));
    c.cbOrder = new QComboBox(box);
    c.cbOrder->setObjectName(QStringLiteral("cbOrder"));
    c.cbOrder->setGeometry(84, 272, 166, 22);
    // The item order matters: bAddrowClick treats index 1 as groups first.
    c.cbOrder->addItems({QStringLiteral("1 lights 2 groups"), QStringLiteral("1 groups 2 lights")});
    label(box, 8, 300, QStringLiteral("effects and more:"));
    c.lbxEffectsAndMore =
        checkList(box, QStringLiteral("lbxEffectsAndMore"), QRect(8, 318, 180, 58));
    // bAddrowClick reads rows 0 to 2 by position, so these must stay in this order. They start
    // unchecked, unlike the light and group entries.
    for (const char* text : {"Breathe once", "Breathe 30 seconds", "Color loop"}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), c.lbxEffectsAndMore);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    // Right: the state each light or group gets.
    const struct {
        const char* text;
        int y;
    } ranges[] = {
        {"HUE:", 4}, {"Saturation:", 74}, {"Brightness:", 144}, {"Transition time:", 214}};
    for (const auto& r : ranges) label(box, 264, r.y, QString::fromLatin1(r.text));
    c.cbIncludeHUE =
        checkBox(box, QStringLiteral("Include"), QStringLiteral("cbIncludeHUE"), 384, 4);
    c.cbRandomizeHUE =
        checkBox(box, QStringLiteral("Randomize"), QStringLiteral("cbRandomizeHUE"), 464, 4);
    // Hue runs from 0 to 360, and saturation and brightness from 0 to 254. Each min bar starts at
    // 0 and each max bar at the top of its range, so the whole range is selected at first.
    c.tbMinHUE = bar(newHueTrackBar(), box, QStringLiteral("tbMinHUE"), 24, 360, 0);
    c.tbMaxHUE = bar(newHueTrackBar(), box, QStringLiteral("tbMaxHUE"), 47, 360, 360);
    c.cbIncludeSAT =
        checkBox(box, QStringLiteral("Include"), QStringLiteral("cbIncludeSAT"), 384, 74);
    c.cbRandomizeSAT =
        checkBox(box, QStringLiteral("Randomize"), QStringLiteral("cbRandomizeSAT"), 464, 74);
    c.tbMinSAT = bar(new QSlider(Qt::Horizontal), box, QStringLiteral("tbMinSAT"), 94, 254, 0);
    c.tbMaxSAT = bar(new QSlider(Qt::Horizontal), box, QStringLiteral("tbMaxSAT"), 117, 254, 254);
    c.cbIncludeBri =
        checkBox(box, QStringLiteral("Include"), QStringLiteral("cbIncludeBri"), 384, 144);
    c.cbRandomizeBRI =
        checkBox(box, QStringLiteral("Randomize"), QStringLiteral("cbRandomizeBRI"), 464, 144);
    c.tbMinBRI = bar(newBrightnessTrackBar(), box, QStringLiteral("tbMinBRI"), 164, 254, 0);
    c.tbMaxBRI = bar(newBrightnessTrackBar(), box, QStringLiteral("tbMaxBRI"), 187, 254, 254);
    c.cbIncludeTTM =
        checkBox(box, QStringLiteral("Include"), QStringLiteral("cbIncludeTTM"), 384, 214);
    c.cbRandomizeTTM =
        checkBox(box, QStringLiteral("Randomize"), QStringLiteral("cbRandomizeTTM"), 464, 214);
    label(box, 264, 236, QStringLiteral("Min:"));
    // Transition time uses number boxes instead of bars. Both are added to the values table below
    // as plain QWidgets, so they are enabled and disabled the same way as the bars.
    c.nbMinTTM = numberBox(box, QRect(300, 236, 80, 22), 0, 1000, 4, QStringLiteral("nbMinTTM"));
    label(box, 392, 236, QStringLiteral("Max:"));
    c.nbMaxTTM = numberBox(box, QRect(428, 236, 80, 22), 0, 1000, 4, QStringLiteral("nbMaxTTM"));
    label(box, 264, 266, QStringLiteral("ON/OFF:"));
    // A checkable button used as a switch. It starts checked and reads ON, and the toggled handler
    // below swaps its text.
    c.SwOnOff =
        button(box, QRect(384, 266, 64, 24), QStringLiteral("ON"), QStringLiteral("SwOnOff"));
    c.SwOnOff->setCheckable(true);
    c.SwOnOff->setChecked(true);
    label(box, 264, 296, QStringLiteral("Next line in:"));
    c.nbNextlinein =
        numberBox(box, QRect(384, 296, 90, 22), 150, 99999, 150, QStringLiteral("nbNextlinein"));
    label(box, 480, 296, QStringLiteral("ms."));
    label(box, 264, 324, QStringLiteral("repeat:"));
    c.nbRepeat = numberBox(box, QRect(384, 324, 90, 22), 0, 999999, 0, QStringLiteral("nbRepeat"));
    label(box, 480, 324, QStringLiteral("times in:"));
    c.nbRepeatin =
        numberBox(box, QRect(384, 352, 90, 22), 100, 999999, 100, QStringLiteral("nbRepeatin"));
    label(box, 480, 352, QStringLiteral("milliseconds."));

    // Below: the track itself.
    c.bLoadLighttrack = button(box, QRect(8, 384, 120, 26), QStringLiteral("Load from file"),
                               QStringLiteral("bLoadLighttrack"));
    c.bSaveLighttrack = button(box, QRect(136, 384, 120, 26), QStringLiteral("Save to file"),
                               QStringLiteral("bSaveLighttrack"));
    c.bAddrow =
        button(box, QRect(264, 384, 120, 26), QStringLiteral("Add row"), QStringLiteral("bAddrow"));
    // Starts as "&Start", the same text that WOnTerminate restores from kStart.
    c.bLighttrack_Start = button(box, QRect(436, 384, 120, 26), QStringLiteral("&Start"),
                                 QStringLiteral("bLighttrack_Start"));
    c.mLighttrack = new QPlainTextEdit(box);
    c.mLighttrack->setObjectName(QStringLiteral("mLighttrack"));
    c.mLighttrack->setGeometry(8, 416, 548, 150);
    // With no wrapping, each visible row in the memo is exactly one track line.
    c.mLighttrack->setLineWrapMode(QPlainTextEdit::NoWrap);
    fit(tLighttrackScrollbox);
    // Runs after both lists exist. The page pointer was set at the top, so fillOrderLists' guard
    // lets the call through.
    fillOrderLists();

    const struct {
        QCheckBox* include;
        QCheckBox* randomize;
        QWidget* min;
        QWidget* max;
    } values[] = {{c.cbIncludeHUE, c.cbRandomizeHUE, c.tbMinHUE, c.tbMaxHUE},
                  {c.cbIncludeSAT, c.cbRandomizeSAT, c.tbMinSAT, c.tbMaxSAT},
                  {c.cbIncludeBri, c.cbRandomizeBRI, c.tbMinBRI, c.tbMaxBRI},
                  {c.cbIncludeTTM, c.cbRandomizeTTM, c.nbMinTTM, c.nbMaxTTM}};
    // Toggling Include recomputes all three dependent controls, while toggling Randomize touches
    // only Max. No initial enabled state is set here, but every box starts checked, so every
    // control begins enabled.
    for (const auto& v : values) {
        connect(v.include, &QCheckBox::toggled, this,
                [v] { includeChanged(v.include, v.randomize, v.min, v.max); });
        connect(v.randomize, &QCheckBox::toggled, this, [v](bool on) { v.max->setEnabled(on); });
    }
    // The switch's text follows its checked state.
    connect(c.SwOnOff, &QPushButton::toggled, this, [this](bool on) {
        EffectControls.SwOnOff->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    });
    // UP and DOWN move the current row of their own list by one place.
    connect(c.bBulbup, &QPushButton::clicked, this,
            [this] { moveSelected(EffectControls.lbBulbsorder, -1); });
    connect(c.bBulbdown, &QPushButton::clicked, this,
            [this] { moveSelected(EffectControls.lbBulbsorder, 1); });
    connect(c.bGroupup, &QPushButton::clicked, this,
            [this] { moveSelected(EffectControls.lbGroupsorder, -1); });
    connect(c.bGroupdown, &QPushButton::clicked, this,
            [this] { moveSelected(EffectControls.lbGroupsorder, 1); });
    // Each button calls its handler on this object, so the handlers run only while this object
    // exists.
    connect(c.bAddrow, &QPushButton::clicked, this, [this] { bAddrowClick(); });
    connect(c.bLoadLighttrack, &QPushButton::clicked, this, [this] { bLighttrack_LoadClick(); });
    connect(c.bSaveLighttrack, &QPushButton::clicked, this, [this] { bLighttrack_SaveClick(); });
    connect(c.bLighttrack_Start, &QPushButton::clicked, this, [this] { bLighttrack_StartClick(); });
}
