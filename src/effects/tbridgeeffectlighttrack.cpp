/*
 * Drives the bridge's "Track of light" page. It offers lights and groups in two reorderable check
 * lists, turns the page's controls into one track line per "Add row" through
 * lighttrack::composeLine, and loads, saves and plays the memo's lines. Playing hands a shared
 * TrackLines copy of the memo to an EffectLightTrackWorker, together with the bridge's address and
 * key. While a track plays, Load, Save and the memo are disabled, and Add row pushes the updated
 * lines into that same shared object. Start and Stop share one button whose text decides the
 * action, and WOnTerminate restores the button and the editors when the worker ends.
 */
#include "effects/tbridgeeffectlighttrack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "effects/effectlighttrackworker.h"
#include "effects/lighttrackfile.h"
#include "effects/lighttrackline.h"
#include "effects/lighttrackplayer.h"
#include "model/appcontext.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"
#include "ui/dialogs.h"
#include "ui/pagehost.h"

namespace {
// The button's text doubles as its state: bLighttrack_StartClick compares it with kStop, so these
// strings must match the texts set on the button.
const QString kStart = QStringLiteral("&Start");
const QString kStop = QStringLiteral("&Stop");
const QString kFilter = QStringLiteral(".huelighttrack files (*.huelighttrack)");

// Adds every object of `objects` that `list` does not offer yet, checked.
template <typename T, typename Name>
void offer(QListWidget* list, const QList<T*>& objects, Name name) {
    // Matching is by the object pointer stored under Qt::UserRole. Repeated calls therefore add
    // only objects that are new since the last call, and keep the user's order and check marks.
    for (T* object : objects) {
        bool listed = false;
        for (int i = 0; i < list->count() && !listed; ++i)
            listed = list->item(i)->data(Qt::UserRole).value<QObject*>() == object;
        if (listed) continue;
        auto* item = new QListWidgetItem(name(object), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        item->setData(Qt::UserRole, QVariant::fromValue<QObject*>(object));
    }
}

// The numbers of the checked lines, top to bottom.
template <typename T>
QList<int> checkedNumbers(const QListWidget* list, int T::*number) {
    // Rows are read in list order, which UP and DOWN rearrange. Items whose object is missing or
    // is not a T are skipped.
    QList<int> numbers;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        if (item->checkState() != Qt::Checked) continue;
        if (auto* object = qobject_cast<T*>(item->data(Qt::UserRole).value<QObject*>()))
            numbers << object->*number;
    }
    return numbers;
}

lighttrack::RowInput::Range range(const QCheckBox* include, const QCheckBox* randomize, int min,
                                  int max) {
    // Bundles one value's Include and Randomize states with its min and max, in the field order
    // that RowInput::Range declares.
    return {include->isChecked(), randomize->isChecked(), min, max};
}
}  // namespace

TBridgeEffectLighttrack::TBridgeEffectLighttrack(TBridge* bridge)
    : QObject(bridge), FBridge(bridge) {
    EffectLighttrackTreeviewItem = bridge->context().pages().addTreeItem(
        bridge->bEffectsTreeItem, QStringLiteral("Track of light"), this);
}

TBridgeEffectLighttrack::~TBridgeEffectLighttrack() = default;

QWidget* TBridgeEffectLighttrack::objectPage() {
    // Built on first use, and built again if the page widget was destroyed, because the QPointer
    // then reads null.
    if (!EffectLighttrackTabcontrol) buildPage();
    return EffectLighttrackTabcontrol;
}

void TBridgeEffectLighttrack::fillOrderLists() {
    // Before the page exists the lists do not exist either; buildPage calls this once it has made
    // them.
    if (!EffectLighttrackTabcontrol) return;
    offer(EffectControls.lbBulbsorder, FBridge->Bulbs, [](const Tbulb* b) { return b->Fname; });
    offer(EffectControls.lbGroupsorder, FBridge->Groups, [](const TGroup* g) { return g->FName; });
}

QStringList TBridgeEffectLighttrack::trackLines() const {
    QString text = EffectControls.mLighttrack->toPlainText();
    // The text may contain Unicode line and paragraph separators, so both are turned into \n
    // before splitting.
    text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    if (text.isEmpty()) return {};
    // Only one trailing break is dropped: "a\nb\n" gives two lines, while "a\n\n" gives "a" and
    // "".
    if (text.endsWith(u'\n')) text.chop(1);
    return text.split(u'\n');
}

void TBridgeEffectLighttrack::includeChanged(QCheckBox* include, QCheckBox* randomize, QWidget* min,
                                             QWidget* max) {
    // Unchecking Include greys out all three controls. Checking it again re-enables Max only if
    // Randomize is still checked.
    min->setEnabled(include->isChecked());
    randomize->setEnabled(include->isChecked());
    max->setEnabled(include->isChecked() && randomize->isChecked());
}

void TBridgeEffectLighttrack::moveSelected(QListWidget* list, int step) {
    // Nothing changes when there is no current row (-1) or the target falls outside 0 to count-1;
    // for example, row 0 with step -1 gives to = -1 and returns. takeItem and insertItem move the
    // item itself, with its check state and data.
    const int row = list->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= list->count()) return;
    QListWidgetItem* item = list->takeItem(row);
    list->insertItem(to, item);
    list->setCurrentRow(to);
}

void TBridgeEffectLighttrack::bAddrowClick() {
    const auto& c = EffectControls;
    lighttrack::RowInput in;
    // Only checked entries count, taken in their listed order.
    in.lights = checkedNumbers(c.lbBulbsorder, &Tbulb::FBulbNum);
    in.nextBulbIn = c.nbNextbulbin->value();
    in.groups = checkedNumbers(c.lbGroupsorder, &TGroup::FGroupNum);
    in.nextGroupIn = c.nbNextgroupin->value();
    // Index 1 is "1 groups 2 lights", so the item order that buildPage gives cbOrder must stay as
    // it is.
    in.groupsFirst = c.cbOrder->currentIndex() == 1;
    in.on = c.SwOnOff->isChecked();
    in.hue = range(c.cbIncludeHUE, c.cbRandomizeHUE, c.tbMinHUE->value(), c.tbMaxHUE->value());
    in.sat = range(c.cbIncludeSAT, c.cbRandomizeSAT, c.tbMinSAT->value(), c.tbMaxSAT->value());
    in.bri = range(c.cbIncludeBri, c.cbRandomizeBRI, c.tbMinBRI->value(), c.tbMaxBRI->value());
    in.ttm = range(c.cbIncludeTTM, c.cbRandomizeTTM, c.nbMinTTM->value(), c.nbMaxTTM->value());
    // Rows 0, 1 and 2 are Breathe once, Breathe 30 seconds and Color loop, in the order buildPage
    // adds them. Reordering them there would change which flag each row sets.
    in.breatheOnce = c.lbxEffectsAndMore->item(0)->checkState() == Qt::Checked;
    in.breathe30 = c.lbxEffectsAndMore->item(1)->checkState() == Qt::Checked;
    in.colorLoop = c.lbxEffectsAndMore->item(2)->checkState() == Qt::Checked;
    in.repeat = c.nbRepeat->value();
    in.repeatIn = c.nbRepeatin->value();
    in.nextLineIn = c.nbNextlinein->value();
    c.mLighttrack->appendPlainText(lighttrack::composeLine(in));
    // A playing track gets the new line too: it reads it when its pass comes there.
    if (WEffectLighttrack && m_track) m_track->setLines(trackLines());
}

// Load, Save and the memo are locked while a track plays. Add row stays enabled and reaches the
// player through m_track.
void TBridgeEffectLighttrack::setEditing(bool enabled) {
    EffectControls.bLoadLighttrack->setEnabled(enabled);
    EffectControls.bSaveLighttrack->setEnabled(enabled);
    EffectControls.mLighttrack->setEnabled(enabled);
}

void TBridgeEffectLighttrack::bLighttrack_StartClick() {
    QPushButton* start = EffectControls.bLighttrack_Start;
    if (start->text() == kStop) {
        // Everything comes back when the player has ended.
        start->setEnabled(false);
        if (WEffectLighttrack) WEffectLighttrack->requestStop();
        return;
    }
    start->setText(kStop);
    setEditing(false);
    // The player gets a snapshot of the memo in a shared object that this page also keeps, so Add
    // row can extend it during play.
    m_track = std::make_shared<TrackLines>(trackLines());
    auto* player = new EffectLightTrackWorker(FBridge->BridgeIP, FBridge->BridgeKey,
                                              FBridge->lastthreadcreate, m_track);
    WEffectLighttrack = player;
    // WOnTerminate is the callback handed to begin. It is what re-enables the button after a
    // requested stop.
    player->begin(this, [this] { WOnTerminate(); });
}

void TBridgeEffectLighttrack::WOnTerminate() {
    if (!EffectLighttrackTabcontrol) return;  // the window is going
    EffectControls.bLighttrack_Start->setText(kStart);
    EffectControls.bLighttrack_Start->setEnabled(true);
    setEditing(true);
}

void TBridgeEffectLighttrack::bLighttrack_LoadClick() {
    Dialogs& dialogs = FBridge->context().dialogs();
    const QString path = dialogs.openFile(QStringLiteral("Load light track from file"), kFilter);
    // An empty path leaves the memo as it is.
    if (path.isEmpty()) return;
    QStringList lines;
    // A non-empty message means the read failed; otherwise lines holds the file's lines.
    if (const QString error = LightTrackFile::read(path, lines); !error.isEmpty()) {
        dialogs.information(error);  // the memo keeps its text
        return;
    }
    EffectControls.mLighttrack->setPlainText(lines.join(u'\n'));
}

void TBridgeEffectLighttrack::bLighttrack_SaveClick() {
    Dialogs& dialogs = FBridge->context().dialogs();
    QString path = dialogs.saveFile(QStringLiteral("Save light track to file"), kFilter, QString());
    if (path.isEmpty()) return;
    // A name without an extension gets .huelighttrack; "track.txt" keeps its own suffix.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".huelighttrack");
    // Errors are shown in a dialog; a successful save shows nothing.
    if (const QString error = LightTrackFile::write(path, trackLines()); !error.isEmpty())
        dialogs.information(error);
}
