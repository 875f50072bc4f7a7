/*
 * Builds the bridge's Fireworks page on first show and offers the bridge's lights and groups in
 * its pickers. On "Fire!" it reads the picked items into a FireworkChoices value, which
 * firework::plan expands into a show that a FireworkRunner child of this object plays. Each picker
 * item stores its object as a QObject* in its data, so bFireClick reads choices back by
 * qobject_cast rather than by text. The Fire and Stop buttons follow the runner: Fire is disabled
 * from the click until showEnded, and Stop is enabled from the start of a run until showEnded.
 * fillPickers does nothing until buildPage has made the buttons, which is why objectPage calls it
 * right after building.
 */
#include "effects/tbridgeeffectfirework.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <random>

#include "effects/fireworkplan.h"
#include "effects/fireworkrunner.h"
#include "model/appcontext.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"

using namespace pagekit;

namespace {
// Reads back the object a picker item stores. An invalid QVariant, which currentData gives when a
// combo box has no current item (index -1), yields nullptr.
QObject* objectOf(const QVariant& data) {
    return data.value<QObject*>();
}

// Adds `object` under `text` unless the box offers it already. A box that was
// empty stays without a choice: the user picks one.
void offer(QComboBox* box, const QString& text, QObject* object) {
    // Compares by object pointer, not by name, so two groups with the same name both appear, and
    // offering an already listed object again adds nothing.
    for (int i = 0; i < box->count(); ++i)
        if (objectOf(box->itemData(i)) == object) return;
    const bool wasEmpty = box->count() == 0;
    box->addItem(text, QVariant::fromValue(object));
    // Index -1 leaves currentData invalid, so bFireClick passes nullptr for this picker until the
    // user chooses. Later additions to a non-empty box keep the current choice.
    if (wasEmpty) box->setCurrentIndex(-1);
}

// List counterpart of offer, with the same pointer-based duplicate check. Each new group enters as
// an unchecked checkable item, so stage one starts with no groups selected.
void offer(QListWidget* list, const QString& text, QObject* object) {
    for (int i = 0; i < list->count(); ++i)
        if (objectOf(list->item(i)->data(Qt::UserRole)) == object) return;
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue(object));
}

// Takes the group's number and GroupBulbs as they are at this moment, for the snapshot that
// bFireClick builds.
FireworkGroup groupChoice(TGroup* g) {
    return {g->FGroupNum, g->GroupBulbs};
}
}  // namespace

// Parented to the bridge, so Qt deletes it with the bridge. The Fireworks entry hangs under the
// bridge's effects tree item.
TBridgeEffectFirework::TBridgeEffectFirework(TBridge* bridge) : QObject(bridge), FBridge(bridge) {
    EffectFireworkTreeviewItem = bridge->context().pages().addTreeItem(
        bridge->bEffectsTreeItem, QStringLiteral("Fireworks"), this);
}

TBridgeEffectFirework::~TBridgeEffectFirework() = default;

// Builds the page on the first call, and again whenever the QPointer has gone null because the
// page widget was destroyed. Later calls return the existing page.
QWidget* TBridgeEffectFirework::objectPage() {
    if (!EffectFireworkTabcontrol) {
        EffectFireworkTabcontrol =
            FBridge->context().pages().newPage(FBridge->F_Name + QStringLiteral(" [Fireworks]"));
        buildPage(EffectFireworkTabcontrol);
        // Must follow buildPage, because fillPickers returns early while btnFire is still null.
        fillPickers();
    }
    return EffectFireworkTabcontrol;
}

void TBridgeEffectFirework::buildPage(QWidget* page) {
    auto& c = FireworkControls;
    // The scroll box fills the page area minus an 8-pixel margin on each side, but is never
    // smaller than 400 by 300. For example, a 300-wide area gives max(300, 400) - 16 = 384 pixels
    // of width.
    const QSize area = FBridge->context().pages().pageSize();
    tFireworkScrollbox = scrollBox(
        page, QRect(8, 8, std::max(area.width(), 400) - 16, std::max(area.height(), 300) - 16),
        QStringLiteral("tFireworkScrollbox"));
    QWidget* box = content(tFireworkScrollbox);
    const int width = box->width() - 40;  // room for the vertical scroll bar
    // y is the running top edge. text, combo and right each place a widget at y and then advance
    // it, so the order of the calls below is the order on screen.
    int y = 8;
    auto text = [&](const QString& name, const QString& t) {
        auto* l = new QLabel(t, box);
        l->setObjectName(name);
        l->setWordWrap(true);
        // The height comes from heightForWidth, so wrapped multi-line text such as the info
        // paragraph gets its full height before y moves on.
        l->setGeometry(8, y, width, l->heightForWidth(width));
        y += l->height() + 4;
        return l;
    };
    // Labels are sized to the content width minus 40, so only vertical scrolling is needed.
    tFireworkScrollbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto combo = [&](const QString& name) {
        auto* b = new QComboBox(box);
        b->setObjectName(name);
        b->setGeometry(8, y, 260, 24);
        y += 24 + 10;
        return b;
    };
    c.lblFireworkInfo =
        text(QStringLiteral("lblFireworkInfo"),
             QStringLiteral(
                 "Turn your HUE's into a fireworks show!\nTo show separate \"flashes\" use at "
                 "least 3 groups. Groups can be created in the \"Groups\" section."));
    y += 6;
    c.lblTurnOffGroup =
        text(QStringLiteral("lblTurnOffGroup"), QStringLiteral("When starting turn off group:"));
    c.cbbTurnOffGroup = combo(QStringLiteral("cbbTurnOffGroup"));
    c.lblFlare = text(QStringLiteral("lblFlare"),
                      QStringLiteral("Use the following light as flare (e.g. a lightstrip):"));
    c.cbbFlare = combo(QStringLiteral("cbbFlare"));
    c.lblStageinfo = text(
        QStringLiteral("lblStageinfo"),
        QStringLiteral("There are two firework \"stages\".\n1. Applies two types of flashes on n "
                       "groups.\n2. Applies red and blue flashes on one group and groups from "
                       "stage one.\n\nThe maximum number of lights used is 19. If a group has "
                       "more then 19 lights the first 19 will be used.\n\nSelect the groups for "
                       "each stage:"));
    // Two columns from here: stage one's list on the left, the other choices and the
    // buttons beside it.
    const int columnsTop = y;
    // Stage one's label and list sit at x=8 and do not advance y; the list spans y+24 to y+154. y
    // is then reset to columnsTop so the right column starts level with the list.
    c.lblStage1lights = new QLabel(QStringLiteral("Stage one groups:"), box);
    c.lblStage1lights->setObjectName(QStringLiteral("lblStage1lights"));
    c.lblStage1lights->setGeometry(8, y, 260, 20);
    c.lstStage1 = new QListWidget(box);
    c.lstStage1->setObjectName(QStringLiteral("lstStage1"));
    c.lstStage1->setGeometry(8, y + 24, 260, 130);
    y = columnsTop;
    // Places a widget in the right column at x=284. It advances y by the widget's height plus 4
    // after a label, or plus 10 after anything else.
    auto right = [&](QWidget* w, int height) {
        w->setGeometry(284, y, 260, height);
        y += height + (qobject_cast<QLabel*>(w) ? 4 : 10);
        return w;
    };
    c.lblStage2Group = new QLabel(QStringLiteral("Stage two group:"), box);
    c.lblStage2Group->setObjectName(QStringLiteral("lblStage2Group"));
    right(c.lblStage2Group, 20);
    c.cbbStage2Group = new QComboBox(box);
    c.cbbStage2Group->setObjectName(QStringLiteral("cbbStage2Group"));
    right(c.cbbStage2Group, 24);
    c.lblTurnOnGroup = new QLabel(QStringLiteral("When ready turn (back) on group:"), box);
    c.lblTurnOnGroup->setObjectName(QStringLiteral("lblTurnOnGroup"));
    right(c.lblTurnOnGroup, 20);
    c.cbbTurnOnGroup = new QComboBox(box);
    c.cbbTurnOnGroup->setObjectName(QStringLiteral("cbbTurnOnGroup"));
    right(c.cbbTurnOnGroup, 24);
    c.btnFire =
        button(box, QRect(284, y + 6, 126, 28), QStringLiteral("Fire!"), QStringLiteral("btnFire"));
    c.btnStop =
        button(box, QRect(418, y + 6, 126, 28), QStringLiteral("Stop"), QStringLiteral("btnStop"));
    // Stop starts disabled. bFireClick enables it once a runner exists, and showEnded disables it
    // again.
    c.btnStop->setEnabled(false);
    c.btnStop->setToolTip(
        QStringLiteral("Ends the show after the step under way and turns the group back on."));
    fit(tFireworkScrollbox);
    connect(c.btnFire, &QPushButton::clicked, this, [this] { bFireClick(); });
    connect(c.btnStop, &QPushButton::clicked, this, [this] { bStopClick(); });
}

void TBridgeEffectFirework::fillPickers() {
    auto& c = FireworkControls;
    if (!c.btnFire) return;  // the page is not built yet; building it fills the pickers
    // Lights go only to the flare picker. Groups marked destroyed are not offered, but groups that
    // are already listed stay listed, because offer never removes anything.
    for (Tbulb* bulb : FBridge->Bulbs) offer(c.cbbFlare, bulb->Fname, bulb);
    for (TGroup* group : FBridge->Groups) {
        if (group->destroyed) continue;
        offer(c.cbbTurnOffGroup, group->FName, group);
        offer(c.lstStage1, group->FName, group);
        offer(c.cbbStage2Group, group->FName, group);
        offer(c.cbbTurnOnGroup, group->FName, group);
    }
}

bool TBridgeEffectFirework::showRunning() const {
    // False once the runner is gone: m_runner is a QPointer, so it reads null after the runner's
    // deleteLater has run.
    return m_runner && m_runner->showRunning();
}

void TBridgeEffectFirework::bFireClick() {
    auto& c = FireworkControls;
    // Ignores clicks before the page exists and while a show runs. Fire is disabled at once, so a
    // second click cannot start another runner during the checks below.
    if (!c.btnFire || showRunning()) return;
    c.btnFire->setEnabled(false);

    // A picker with no current choice yields nullptr here, as does an item whose object is not of
    // the expected type.
    auto* flare = qobject_cast<Tbulb*>(objectOf(c.cbbFlare->currentData()));
    auto* turnOff = qobject_cast<TGroup*>(objectOf(c.cbbTurnOffGroup->currentData()));
    auto* stageTwo = qobject_cast<TGroup*>(objectOf(c.cbbStage2Group->currentData()));
    auto* turnOn = qobject_cast<TGroup*>(objectOf(c.cbbTurnOnGroup->currentData()));
    QList<TGroup*> stageOne;
    for (int i = 0; i < c.lstStage1->count(); ++i) {
        QListWidgetItem* item = c.lstStage1->item(i);
        auto* g = qobject_cast<TGroup*>(objectOf(item->data(Qt::UserRole)));
        if (g && item->checkState() == Qt::Checked) stageOne.append(g);
    }
    // missingChoices is told only whether stage one has any checked group. If it returns messages,
    // each is shown in turn, Fire comes back, and no runner is made.
    const QStringList missing =
        firework::missingChoices(flare, turnOff, !stageOne.isEmpty(), stageTwo, turnOn);
    if (!missing.isEmpty()) {
        for (const QString& message : missing) dialogs().information(message);
        c.btnFire->setEnabled(true);
        return;
    }

    AppContext& context = FBridge->context();
    // The warning lines go to the application log every time a show starts.
    for (const QString& line : firework::warningLines()) context.Add2Log(line);

    // The show works on the choices as they are now; later edits of a group
    // do not reach a show under way.
    FireworkChoices choices;
    // Reached only when missingChoices returned no message for these choices; the pointers are
    // dereferenced here.
    choices.flareLight = flare->FBulbNum;
    choices.turnOffGroup = turnOff->FGroupNum;
    choices.turnOnGroup = turnOn->FGroupNum;
    choices.stageTwo = groupChoice(stageTwo);
    for (TGroup* g : stageOne) choices.stageOne.append(groupChoice(g));
    // The generator gets a fresh random_device seed for every show that is fired.
    std::mt19937 random(std::random_device{}());

    // The runner is a child of this object. It receives the plan, plus the turn-on group number as
    // a separate argument.
    auto* runner =
        new FireworkRunner(FBridge, firework::plan(choices, random), choices.turnOnGroup, this);
    m_runner = runner;
    connect(runner, &FireworkRunner::showEnded, this, [this] { showEnded(); });
    // The runner deletes itself after finished. m_runner then reads null, which ends showRunning.
    connect(runner, &FireworkRunner::finished, runner, &QObject::deleteLater);
    c.btnStop->setEnabled(true);
    runner->start();
}

void TBridgeEffectFirework::bStopClick() {
    // Only asks the runner to stop. The buttons change later, when the runner signals showEnded.
    if (m_runner) m_runner->stop();
}

// Connected to the runner's showEnded. It restores Fire and disables Stop.
void TBridgeEffectFirework::showEnded() {
    auto& c = FireworkControls;
    c.btnFire->setEnabled(true);
    c.btnStop->setEnabled(false);
}
