/*
 * Gives one light a "Random HSB" tree item and, when first asked for, a page with six range
 * sliders, timing boxes and a Start/Stop button. Start copies every control into an HSBSettings.
 * It hands that, with the bridge's address, key and the light's number, to a new EffectHSBWorker
 * and locks the sliders. Stop only asks that worker to end. The button's caption doubles as the
 * running flag, and WOnTerminate, called when the worker's thread ends, turns the page back to
 * Start.
 */
#include "effects/tbulbeffecthsb.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "effects/effecthsbworker.h"
#include "model/appcontext.h"
#include "model/colortrackbars.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "ui/pagehost.h"

using namespace pagekit;

namespace {
// The caption is also the run state: bHSBL_StartClick compares it against kStop, so the two texts
// must stay distinct; the ampersand gives each a keyboard mnemonic.
const QString kStart = QStringLiteral("&Start");
const QString kStop = QStringLiteral("&Stop");
// Where the controls begin: right of the widest label.
constexpr int kControlsX = 150;

// Every slider shares the same x and a 430 by 24 px box, so a row differs only in its y, its range
// 0..max and its start value.
QSlider* placeBar(QSlider* bar, QWidget* page, const QString& name, int y, int max, int value) {
    return placeSlider(bar, page, QRect(kControlsX, y, 430, 24), 0, max, value, name);
}
}  // namespace

// Parented to the bulb, so it is destroyed with it; the tree item is added under the bulb's own
// item at once, while the page waits until it is asked for.
TBulbEffectHSB::TBulbEffectHSB(Tbulb* bulb) : QObject(bulb), FBulb(bulb) {
    EffectHSBTreeviewItem = bulb->FBridge->context().pages().addTreeItem(
        bulb->blBulbTreeItem, QStringLiteral("Random HSB"), this);
}

// EffectHSBTabcontrol is a QPointer: once the page widget is deleted it reads null, and the next
// call builds a fresh page with default values.
QWidget* TBulbEffectHSB::objectPage() {
    if (!EffectHSBTabcontrol) buildPage();
    return EffectHSBTabcontrol;
}

void TBulbEffectHSB::buildPage() {
    QWidget* page = FBulb->FBridge->context().pages().newPage(
        QStringLiteral("Random Hue, Saturation and Brightness"));
    EffectHSBTabcontrol = page;

    Label7 = label(page, 8, 8, QStringLiteral("Hue min, max:"));
    TTbMinHUE = placeBar(newHueTrackBar(), page, QStringLiteral("TTbMinHUE"), 8, 360, 0);
    TTbMaxHUE = placeBar(newHueTrackBar(), page, QStringLiteral("TTbMaxHUE"), 40, 360, 360);
    Label9 = label(page, 8, 72, QStringLiteral("Saturation min, max:"));
    TTbMinSAT =
        placeBar(new QSlider(Qt::Horizontal), page, QStringLiteral("TTbMinSAT"), 72, 254, 0);
    TTbMaxSAT =
        placeBar(new QSlider(Qt::Horizontal), page, QStringLiteral("TTbMaxSAT"), 104, 254, 254);
    Label11 = label(page, 8, 136, QStringLiteral("Brightness min, max:"));
    TTbMinBRI = placeBar(newBrightnessTrackBar(), page, QStringLiteral("TTbMinBRI"), 136, 254, 0);
    TTbMaxBRI = placeBar(newBrightnessTrackBar(), page, QStringLiteral("TTbMaxBRI"), 168, 254, 254);

    cbHSBL_randomtransspeed =
        new QCheckBox(QStringLiteral("Random transition time and speed"), page);
    cbHSBL_randomtransspeed->setObjectName(QStringLiteral("cbHSBL_randomtransspeed"));
    cbHSBL_randomtransspeed->setGeometry(8, 192, 300, 17);
    cbHSBL_randomtransspeed->setChecked(true);
    Label16 = label(page, 8, 210, QStringLiteral("Tr.time min, max (ms):"));
    eHSBL_minTransspeed = numberBox(page, QRect(kControlsX, 212, 100, 21), 500, 60000, 500,
                                    QStringLiteral("eHSBL_minTransspeed"));
    eHSBL_maxTransspeed = numberBox(page, QRect(kControlsX + 108, 212, 100, 21), 500, 60000, 10000,
                                    QStringLiteral("eHSBL_maxTransspeed"));
    Label13 = label(page, 8, 240, QStringLiteral("Transition time:"));
    // Tenths of a second, as far as the bridge takes it.
    eHSBL_Transitiontime = numberBox(page, QRect(kControlsX, 240, 100, 21), 0, 65535, 4,
                                     QStringLiteral("eHSBL_Transitiontime"));
    Label15 = label(page, kControlsX + 108, 240, QStringLiteral("Speed (ms):"));
    eHSBL_Speed = numberBox(page, QRect(kControlsX + 188, 240, 100, 21), 500, 60000, 1000,
                            QStringLiteral("eHSBL_Speed"));
    bHSBL_Start =
        button(page, QRect(kControlsX, 268, 48, 48), kStart, QStringLiteral("bHSBL_Start"));
    // QCheckBox::clicked fires only on user clicks, so this call sets the initial enabled states:
    // min/max times on, fixed transition time and speed off.
    cbHSBL_randomtransspeedClick();

    connect(cbHSBL_randomtransspeed, &QCheckBox::clicked, this,
            [this] { cbHSBL_randomtransspeedClick(); });
    connect(bHSBL_Start, &QPushButton::clicked, this, [this] { bHSBL_StartClick(); });
}

void TBulbEffectHSB::cbHSBL_randomtransspeedClick() {
    const bool random = cbHSBL_randomtransspeed->isChecked();
    eHSBL_minTransspeed->setEnabled(random);
    eHSBL_maxTransspeed->setEnabled(random);
    eHSBL_Transitiontime->setEnabled(!random);
    eHSBL_Speed->setEnabled(!random);
}

// Only the six sliders are locked while the effect runs; the timing boxes and the checkbox stay
// editable, but this code reads them only at Start.
void TBulbEffectHSB::setBarsEnabled(bool enabled) {
    for (QSlider* bar : {TTbMinHUE, TTbMaxHUE, TTbMinSAT, TTbMaxSAT, TTbMinBRI, TTbMaxBRI})
        bar->setEnabled(enabled);
}

void TBulbEffectHSB::bHSBL_StartClick() {
    // A Stop caption means a worker is running; the button stays disabled until WOnTerminate
    // enables it, so a second click cannot send another stop or start a second worker.
    if (bHSBL_Start->text() == kStop) {
        // The button comes back when the thread has ended.
        bHSBL_Start->setEnabled(false);
        if (WEffectHSB) WEffectHSB->requestStop();
        return;
    }
    HSBSettings s;
    // The 0..360 slider value is multiplied by 182: 360 gives 65520, 180 gives 32760.
    s.FMinHue = TTbMinHUE->value() * 182;
    s.FMaxHue = TTbMaxHUE->value() * 182;
    s.FMinSat = TTbMinSAT->value();
    s.FMaxSat = TTbMaxSAT->value();
    s.FMinBri = TTbMinBRI->value();
    s.FMaxBri = TTbMaxBRI->value();
    // All four timing values are copied whatever the checkbox says, with its state passed
    // alongside in Frandomtransspeed.
    s.FMinTTS = eHSBL_minTransspeed->value();
    s.FMaxTTS = eHSBL_maxTransspeed->value();
    s.FSpeed = eHSBL_Speed->value();
    s.FTransT = eHSBL_Transitiontime->value();
    s.Frandomtransspeed = cbHSBL_randomtransspeed->isChecked();
    TBridge* bridge = FBulb->FBridge;
    auto* worker = new EffectHSBWorker(s, bridge->BridgeIP, bridge->BridgeKey, FBulb->FBulbNum,
                                       bridge->lastthreadcreate);
    // A QPointer, so Stop finds null rather than a dangling pointer once the worker object is
    // deleted.
    WEffectHSB = worker;
    bHSBL_Start->setText(kStop);
    setBarsEnabled(false);
    worker->begin(this, [this] { WOnTerminate(); });
}

// Undoes Start's locking: Start caption, button enabled again after a Stop click disabled it, and
// sliders editable.
void TBulbEffectHSB::WOnTerminate() {
    if (!EffectHSBTabcontrol) return;  // the window is going
    bHSBL_Start->setText(kStart);
    bHSBL_Start->setEnabled(true);
    setBarsEnabled(true);
}
