/*
 * Builds the schedule editor's controls at fixed positions inside a given box, fills them from a
 * schedule read back from a bridge, and reads them out as a ScheduleForm for the body builders.
 * build() must run first, because every other method uses the widgets it creates. Three things tie
 * the methods together. The tab index becomes the form's Tab. Each day box's bit, taken from
 * days() and kDayBits in the same order, is summed into the alarm mask. The "picked" property lets
 * a picker the user has chosen keep its choice when fillPickers() adds entries.
 */
#include "schedules/schedulecontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>

#include "model/colortrackbars.h"
#include "model/jsonfields.h"
#include "model/pagekit.h"
#include "model/tbridge.h"
#include "model/tbulb.h"
#include "model/tgroup.h"

using namespace pagekit;

// Weekday bits from Monday (64) down to Sunday (1); index i pairs with the i-th box of days(), so
// Monday and Sunday together give 65.
const int ScheduleControls::kDayBits[7] = {64, 32, 16, 8, 4, 2, 1};

QList<QCheckBox*> ScheduleControls::days() const {
    // The order must stay Monday to Sunday, matching kDayBits.
    return {CBAlarmMon, CBAlarmTue, CBAlarmWed, CBAlarmThu, CBAlarmFri, CBAlarmSat, CBAlarmSun};
}

namespace {
// Hours, minutes and seconds take any two digits as typed; a value outside the
// field's range is refused, naming the field, when the schedule is sent.
constexpr int kTwoDigits = 99;

// Spin boxes without arrows, ranged 0 to max; arrows are added back only where a caller sets them
// after creation.
QSpinBox* numberBox(QWidget* parent, const QString& name, int x, int y, int w, int max, int value) {
    auto* e = new QSpinBox(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, w, 22);
    e->setRange(0, max);
    e->setValue(value);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return e;
}
QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    c->move(x, y);
    c->adjustSize();
    return c;
}
// Every picker sits at x 120, 256 pixels wide, beside its label.
QComboBox* picker(QWidget* parent, const QString& name, int y) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setGeometry(120, y, 256, 22);
    return c;
}
}  // namespace

void ScheduleControls::build(QWidget* box, const QString& buttonText, const QString& buttonName) {
    // Read once, so the hour, minute and second shown all come from the same instant.
    const QTime now = QTime::currentTime();
    cbxStatus = checkBox(box, QStringLiteral("cbxStatus"), QStringLiteral("Enabled"), 8, 30);
    cbxStatus->resize(100, cbxStatus->sizeHint().height());  // clear of "Applies to {" below
    cbxStatus->setChecked(true);
    eschedName = new QLineEdit(box);
    eschedName->setObjectName(QStringLiteral("eschedName"));
    eschedName->setGeometry(72, 8, 113, 22);
    eschedDescription = new QLineEdit(box);
    eschedDescription->setObjectName(QStringLiteral("eschedDescription"));
    eschedDescription->setGeometry(264, 8, 289, 22);
    lschedName = label(box, 8, 8, QStringLiteral("Name:"));
    lschedDescription = label(box, 192, 8, QStringLiteral("description:"));
    lschedApplto = label(box, 8, 48, QStringLiteral("Applies to {"));
    cbschedBulb = picker(box, QStringLiteral("cbschedBulb"), 64);
    lschedBulb = label(box, 72, 64, QStringLiteral("Bulb:"));
    lschedGroup = label(box, 72, 88, QStringLiteral("Group:"));
    lschedend = label(box, 64, 104, QStringLiteral("}"));
    cbschedGroup = picker(box, QStringLiteral("cbschedGroup"), 88);

    auto slider = [box](QSlider* s, const QString& name, int y, int max, int value) {
        s->setParent(box);
        s->setObjectName(name);
        s->setGeometry(120, y, 430, 20);
        s->setRange(0, max);
        s->setValue(value);
        return s;
    };
    // Hue runs from 0 to 360 degrees; saturation and brightness run from 0 to 254, both starting
    // at 128.
    tbschedHUE = slider(newHueTrackBar(), QStringLiteral("tbschedHUE"), 152, 360, 0);
    tbschedBRI = slider(newBrightnessTrackBar(), QStringLiteral("tbschedBRI"), 200, 254, 128);
    tbschedBRI->setMinimum(0);
    tbschedSAT = slider(new QSlider(Qt::Horizontal), QStringLiteral("tbschedSAT"), 176, 254, 128);
    lschedColorSettings = label(box, 8, 128, QStringLiteral("Color settings"));
    lschedHUE = label(box, 8, 152, QStringLiteral("HUE:"));
    lschedSAT = label(box, 8, 176, QStringLiteral("Saturation:"));
    lschedBRI = label(box, 8, 200, QStringLiteral("Brightness:"));
    ONOFFSwitch = new QCheckBox(box);
    ONOFFSwitch->setObjectName(QStringLiteral("ONOFFSwitch"));
    ONOFFSwitch->setGeometry(120, 248, 89, 27);
    ONOFFSwitch->setChecked(true);
    lschedSTATE = label(box, 8, 248, QStringLiteral("State (On/Off):"));
    bSchedule = button(box, QRect(400, 280, 145, 22), buttonText, buttonName);

    // Tabs are added in the order of ScheduleForm::Tab, because read() casts the current index
    // straight to it and show() selects by that index.
    TCSchedDT = new QTabWidget(box);
    TCSchedDT->setObjectName(QStringLiteral("TCSchedDT"));
    auto tab = [this](const QString& name, const QString& text) {
        auto* w = new QWidget;
        w->setObjectName(name);
        TCSchedDT->addTab(w, text);
        return w;
    };
    TIRegular = tab(QStringLiteral("TIRegular"), QStringLiteral("Regular"));
    TIAlarm = tab(QStringLiteral("TIAlarm"), QStringLiteral("Alarm"));
    TITimer = tab(QStringLiteral("TITimer"), QStringLiteral("Timer"));
    TIRecurring = tab(QStringLiteral("TIRecurring"), QStringLiteral("Recurring"));
    TIOptions = tab(QStringLiteral("TIOptions"), QStringLiteral("Options"));
    // Wide enough for every tab's title, so none hides behind scroll arrows;
    // it grows to the left, where the form leaves room.
    const int tabsWidth = std::max(300, TCSchedDT->tabBar()->sizeHint().width() + 4);
    // With a tab bar hint of 350, the widget is 354 wide at x 42; narrower bars keep 300 at x 96,
    // and x never drops below 8.
    TCSchedDT->setGeometry(std::max(8, 396 - tabsWidth), 280, tabsWidth, 175);

    LRegularDate = label(TIRegular, 8, 8, QStringLiteral("Date:"));
    LRegularTime = label(TIRegular, 8, 56, QStringLiteral("Time (HH:MM:SS)"));
    EregularH =
        numberBox(TIRegular, QStringLiteral("EregularH"), 8, 72, 25, kTwoDigits, now.hour());
    EregularM =
        numberBox(TIRegular, QStringLiteral("EregularM"), 40, 72, 25, kTwoDigits, now.minute());
    EregularS =
        numberBox(TIRegular, QStringLiteral("EregularS"), 72, 72, 25, kTwoDigits, now.second());
    CERegularDate = new DateField(TIRegular);
    CERegularDate->setObjectName(QStringLiteral("CERegularDate"));
    CERegularDate->setGeometry(8, 24, 100, 22);
    // The date field starts on today and the time boxes on the current time, so a new regular
    // schedule defaults to now.
    CERegularDate->setDate(QDate::currentDate());

    EAlarmH = numberBox(TIAlarm, QStringLiteral("EAlarmH"), 104, 8, 25, kTwoDigits, now.hour());
    EAlarmM = numberBox(TIAlarm, QStringLiteral("EAlarmM"), 136, 8, 25, kTwoDigits, now.minute());
    EAlarmS = numberBox(TIAlarm, QStringLiteral("EAlarmS"), 168, 8, 25, kTwoDigits, now.second());
    // The label is created after its boxes, and the boxes are then moved to 9 pixels past its
    // right edge, 32 apart.
    LAlarmTime = label(TIAlarm, 8, 8, QStringLiteral("Time (HH:MM:SS):"));
    // The three boxes follow the label, whatever its width in the font in use.
    for (int i = 0; QSpinBox * e : {EAlarmH, EAlarmM, EAlarmS})
        e->move(LAlarmTime->geometry().right() + 9 + 32 * i++, 8);
    // The day rows are a check box's height apart, so that none covers the next.
    const int row = QCheckBox(QStringLiteral("Monday")).sizeHint().height() + 1;
    // Day rows start below the weekday label; Monday to Thursday fill the left column, and Friday
    // to Sunday plus the ALL | NONE button fill the column at x 160.
    const int top = 50;
    CBAlarmMon = checkBox(TIAlarm, QStringLiteral("CBAlarmMon"), QStringLiteral("Monday"), 8, top);
    CBAlarmTue =
        checkBox(TIAlarm, QStringLiteral("CBAlarmTue"), QStringLiteral("Tuesday"), 8, top + row);
    CBAlarmWed = checkBox(TIAlarm, QStringLiteral("CBAlarmWed"), QStringLiteral("Wednesday"), 8,
                          top + 2 * row);
    CBAlarmThu = checkBox(TIAlarm, QStringLiteral("CBAlarmThu"), QStringLiteral("Thursday"), 8,
                          top + 3 * row);
    CBAlarmFri =
        checkBox(TIAlarm, QStringLiteral("CBAlarmFri"), QStringLiteral("Friday"), 160, top);
    CBAlarmSat =
        checkBox(TIAlarm, QStringLiteral("CBAlarmSat"), QStringLiteral("Saturday"), 160, top + row);
    LAlarmWeekdays = label(TIAlarm, 8, 32, QStringLiteral("Day(s) of the week:"));
    CBAlarmSun = checkBox(TIAlarm, QStringLiteral("CBAlarmSun"), QStringLiteral("Sunday"), 160,
                          top + 2 * row);
    BTimerAllNone = button(TIAlarm, QRect(160, top + 3 * row, 80, 22), QStringLiteral("ALL | NONE"),
                           QStringLiteral("BTimerAllNone"));
    // The tag holds what the next click does: 0 checks every day, and 1 clears them all.
    BTimerAllNone->setProperty("tag", 0);

    LTimerTime = label(TITimer, 8, 8, QStringLiteral("Countdown (HH:MM:SS):"));
    ETimerH = numberBox(TITimer, QStringLiteral("ETimerH"), 8, 24, 25, kTwoDigits, 0);
    ETimerM = numberBox(TITimer, QStringLiteral("ETimerM"), 40, 24, 25, kTwoDigits, 0);
    ETimerS = numberBox(TITimer, QStringLiteral("ETimerS"), 72, 24, 25, kTwoDigits, 0);

    LOptionsRandom =
        label(TIOptions, 8, 8, QStringLiteral("Add random time between 0 and (HH:MM:SS):"));
    ERandomS = numberBox(TIOptions, QStringLiteral("ERandomS"), 72, 24, 25, kTwoDigits, 0);
    ERandomM = numberBox(TIOptions, QStringLiteral("ERandomM"), 40, 24, 25, kTwoDigits, 0);
    ERandomH = numberBox(TIOptions, QStringLiteral("ERandomH"), 8, 24, 25, kTwoDigits, 0);

    // Transition time takes 0 to 100000 with arrows, starting at 4, and is placed 9 pixels right
    // of its label whatever the font.
    eTransitiontime = numberBox(box, QStringLiteral("eTransitiontime"), 328, 256, 49, 100000, 4);
    eTransitiontime->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    lTransitiontime = label(box, 216, 256, QStringLiteral("Transition/fade time:"));
    eTransitiontime->move(lTransitiontime->geometry().right() + 9, 256);
    // The include boxes sit at x 96, each on the row of the slider or switch it governs (152, 176,
    // 200, 248).
    auto include = [box](const QString& name, int y) {
        auto* c = new QCheckBox(box);
        c->setObjectName(name);
        c->setGeometry(96, y, 17, 19);
        c->setChecked(true);
        return c;
    };
    cbIncHUE = include(QStringLiteral("cbIncHUE"), 152);
    cbIncSAT = include(QStringLiteral("cbIncSAT"), 176);
    cbIncBRI = include(QStringLiteral("cbIncBRI"), 200);
    cbIncON = include(QStringLiteral("cbIncON"), 248);

    lRecurringEveryHMS =
        label(TIRecurring, 8, 8, QStringLiteral("Repeat the event every (HH:MM:SS):"));
    eRecurringH = numberBox(TIRecurring, QStringLiteral("eRecurringH"), 8, 24, 25, kTwoDigits, 0);
    eRecurringM = numberBox(TIRecurring, QStringLiteral("eRecurringM"), 40, 24, 25, kTwoDigits, 0);
    eRecurringS = numberBox(TIRecurring, QStringLiteral("eRecurringS"), 72, 24, 25, kTwoDigits, 0);
    lRecurringFor = label(TIRecurring, 8, 48,
                          QStringLiteral("Number of recurrences (1 - 99 or 0 for infinite):"));
    // Recurrences are capped at 99 here as in the form check, with 0 meaning no limit as the label
    // says.
    eRecurringRecurrences =
        numberBox(TIRecurring, QStringLiteral("eRecurringRecurrences"), 8, 64, 89, 99, 0);
    eRecurringRecurrences->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

    // Each connection's context is the sender itself, so the connection ends with that widget.
    QObject::connect(cbschedBulb, &QComboBox::currentIndexChanged, cbschedBulb,
                     [this] { pickerChanged(cbschedBulb); });
    QObject::connect(cbschedGroup, &QComboBox::currentIndexChanged, cbschedGroup,
                     [this] { pickerChanged(cbschedGroup); });
    QObject::connect(BTimerAllNone, &QPushButton::clicked, BTimerAllNone, [this] { allNone(); });
}

void ScheduleControls::show(const ScheduleFields& f) {
    // Any status other than "enabled" unchecks the box.
    cbxStatus->setChecked(f.FStatus == QLatin1String("enabled"));
    eschedName->setText(f.FName);
    eschedDescription->setText(f.FDescription);
    // Without an object body, member() finds nothing and every control takes its absent-member
    // value.
    const OrderedJson* body = jsonAt(f.command, "body");
    const bool hasBody = body && body->is_object();
    auto member = [&](const char* name) -> const OrderedJson* {
        if (!hasBody) return nullptr;
        const auto it = body->find(name);
        return it == body->end() ? nullptr : &*it;
    };
    // Numbers go through the clamping reader: a bridge may send any number ("hue":1e300).
    auto number = [&](const char* name) {
        // Only called after member() found the name, so body is an object here; a fresh reader is
        // made on each call.
        JsonFields r(*body);
        return r.integer(name);
    };
    // Each reading is guarded: a member of the wrong type leaves the control as it was.
    if (const OrderedJson* v = member("hue"); v && v->is_number())
        tbschedHUE->setValue(number("hue") / 182);
    else if (!v)
        tbschedHUE->setValue(0);
    // As with hue, whose raw value is divided by 182 (65535 gives 360), an absent saturation or
    // brightness sets the slider to 0.
    if (const OrderedJson* v = member("sat"); v && v->is_number())
        tbschedSAT->setValue(number("sat"));
    else if (!v)
        tbschedSAT->setValue(0);
    if (const OrderedJson* v = member("bri"); v && v->is_number())
        tbschedBRI->setValue(number("bri"));
    else if (!v)
        tbschedBRI->setValue(0);
    // A command without "on" (a scene, a colour) keeps the switch on and leaves "on" out.
    if (const OrderedJson* v = member("on"); v && v->is_boolean())
        ONOFFSwitch->setChecked(v->get<bool>());
    else if (!v)
        ONOFFSwitch->setChecked(true);
    const OrderedJson* tt = member("transitiontime");
    // An absent or non-numeric transition time shows 0, not the new-schedule default of 4.
    eTransitiontime->setValue(tt && tt->is_number() ? number("transitiontime") : 0);
    // An include box is checked whenever its member exists, whatever the member's type.
    cbIncHUE->setChecked(member("hue") != nullptr);
    cbIncSAT->setChecked(member("sat") != nullptr);
    cbIncBRI->setChecked(member("bri") != nullptr);
    cbIncON->setChecked(member("on") != nullptr);

    // Regular time and date are loaded only for regular schedules; other kinds zero the time and
    // keep the date already shown.
    const bool regular = f.FTimeType == QLatin1String("regular");
    EregularH->setValue(regular ? f.regularH : 0);
    EregularM->setValue(regular ? f.regularM : 0);
    EregularS->setValue(regular ? f.regularS : 0);
    if (regular) CERegularDate->setDate(QDate(f.regularYear, f.regularMonth, f.regularDay));
    EAlarmH->setValue(f.alarmH);
    EAlarmM->setValue(f.alarmM);
    EAlarmS->setValue(f.alarmS);
    const QList<QCheckBox*> d = days();
    // Each day box is checked when its bit is in the mask: 65 checks Monday and Sunday.
    for (int i = 0; i < 7; ++i) d[i]->setChecked((f.FWDays & kDayBits[i]) != 0);
    ETimerH->setValue(f.timerH);
    ETimerM->setValue(f.timerM);
    ETimerS->setValue(f.timerS);
    eRecurringH->setValue(f.recurringH);
    eRecurringM->setValue(f.recurringM);
    eRecurringS->setValue(f.recurringS);
    eRecurringRecurrences->setValue(f.recurrences);
    ERandomH->setValue(f.randomH);
    ERandomM->setValue(f.randomM);
    ERandomS->setValue(f.randomS);
    static const QStringList kinds = {QStringLiteral("regular"), QStringLiteral("alarm"),
                                      QStringLiteral("timer"), QStringLiteral("recurring")};
    // An unknown time type gives index -1, which is raised to 0, the Regular tab; the Options tab
    // is never selected from here.
    TCSchedDT->setCurrentIndex(std::max(0, static_cast<int>(kinds.indexOf(f.FTimeType))));
}

ScheduleForm ScheduleControls::read() const {
    ScheduleForm f;
    f.enabled = cbxStatus->isChecked();
    f.name = eschedName->text();
    f.description = eschedDescription->text();
    // With no selection, currentData() holds no object, so the cast gives null and light stays -1.
    if (auto* b = qobject_cast<Tbulb*>(cbschedBulb->currentData().value<QObject*>());
        b && cbschedBulb->currentIndex() >= 0)
        f.light = b->FBulbNum;
    if (auto* g = qobject_cast<TGroup*>(cbschedGroup->currentData().value<QObject*>());
        g && cbschedGroup->currentIndex() >= 0)
        f.group = g->FGroupNum;
    f.on = ONOFFSwitch->isChecked();
    f.incOn = cbIncON->isChecked();
    f.incHue = cbIncHUE->isChecked();
    f.incSat = cbIncSAT->isChecked();
    f.incBri = cbIncBRI->isChecked();
    f.hue = tbschedHUE->value();
    f.sat = tbschedSAT->value();
    f.bri = tbschedBRI->value();
    f.transition = eTransitiontime->value();
    // Clamped so the cast always names a Tab value.
    f.tab = static_cast<ScheduleForm::Tab>(std::clamp(TCSchedDT->currentIndex(), 0, 4));
    // The date's numbers and its raw text are both kept, so the form check can name an impossible
    // date exactly as typed.
    CERegularDate->parts(f.year, f.month, f.day);
    f.dateText = CERegularDate->text();
    f.regularH = EregularH->value();
    f.regularM = EregularM->value();
    f.regularS = EregularS->value();
    const QList<QCheckBox*> d = days();
    for (int i = 0; i < 7; ++i)
        if (d[i]->isChecked()) f.mask += kDayBits[i];
    f.alarmH = EAlarmH->value();
    f.alarmM = EAlarmM->value();
    f.alarmS = EAlarmS->value();
    f.timerH = ETimerH->value();
    f.timerM = ETimerM->value();
    f.timerS = ETimerS->value();
    f.recurringH = eRecurringH->value();
    f.recurringM = eRecurringM->value();
    f.recurringS = eRecurringS->value();
    f.recurrences = eRecurringRecurrences->value();
    f.randomH = ERandomH->value();
    f.randomM = ERandomM->value();
    f.randomS = ERandomS->value();
    return f;
}

void ScheduleControls::fillPickers(TBridge* bridge) {
    auto listed = [](QComboBox* c, QObject* o) {
        // A linear search by object pointer keeps repeated calls from listing an entry twice.
        for (int i = 0; i < c->count(); ++i)
            if (c->itemData(i).value<QObject*>() == o) return true;
        return false;
    };
    // Signals are blocked while filling, so adding entries never runs pickerChanged() or marks a
    // picker as picked.
    const QSignalBlocker b1(cbschedBulb), b2(cbschedGroup);
    for (Tbulb* bulb : bridge->Bulbs)
        if (!listed(cbschedBulb, bulb))
            cbschedBulb->addItem(bulb->Fname, QVariant::fromValue<QObject*>(bulb));
    for (TGroup* group : bridge->Groups)
        if (group && !listed(cbschedGroup, group))
            cbschedGroup->addItem(group->FName, QVariant::fromValue<QObject*>(group));
    // adding to an empty box selects the first entry: nothing is selected until the user picks
    if (cbschedBulb->property("picked").isNull()) cbschedBulb->setCurrentIndex(-1);
    if (cbschedGroup->property("picked").isNull()) cbschedGroup->setCurrentIndex(-1);
}

void ScheduleControls::selectAddress(const QString& address) {
    const bool light = address.startsWith(QLatin1String("light."));
    const bool group = address.startsWith(QLatin1String("group."));
    if (!light && !group) return;
    bool ok = false;
    // Both prefixes are six characters, so "group.3" yields 3; a number not found in the picker
    // leaves the selection alone.
    const int number = address.mid(6).toInt(&ok);
    if (!ok) return;
    QComboBox* box = light ? cbschedBulb : cbschedGroup;
    for (int i = 0; i < box->count(); ++i) {
        QObject* o = box->itemData(i).value<QObject*>();
        const Tbulb* b = qobject_cast<Tbulb*>(o);
        const TGroup* g = qobject_cast<TGroup*>(o);
        if ((light && b && b->FBulbNum == number) || (group && g && g->FGroupNum == number)) {
            // Not signal-blocked, so pickerChanged() runs and clears the other picker.
            box->setCurrentIndex(i);
            return;
        }
    }
}

void ScheduleControls::pickerChanged(QComboBox* changed) {
    // A cleared picker (index -1) changes nothing.
    if (changed->currentIndex() < 0) return;
    // Marks the user's choice so later fillPickers() calls keep it instead of resetting to no
    // selection.
    changed->setProperty("picked", true);
    QComboBox* other = changed == cbschedBulb ? cbschedGroup : cbschedBulb;
    // Blocked so that clearing the other picker does not run this handler for it and clear this
    // one back.
    const QSignalBlocker block(other);
    other->setCurrentIndex(-1);
    other->setProperty("picked", QVariant());
}

void ScheduleControls::allNone() {
    // The tag does not follow days checked by hand: after a click that checked every day, the next
    // click clears every day even if some were unchecked in between.
    const bool all = BTimerAllNone->property("tag").toInt() == 0;
    BTimerAllNone->setProperty("tag", all ? 1 : 0);
    for (QCheckBox* c : days()) c->setChecked(all);
}

QStringList ScheduleControls::validate(bool allChecks) const {
    QStringList failed;
    if (eschedName->text().trimmed().isEmpty())
        failed << QStringLiteral("Please specify a valid name");
    // Without allChecks, the picker check runs only when the name passed, so at most one message
    // comes back; an empty list means the form may be sent.
    if ((allChecks || failed.isEmpty()) && cbschedBulb->currentIndex() < 0 &&
        cbschedGroup->currentIndex() < 0)
        failed << QStringLiteral("Please specify atleast one bulb or group");
    return failed;
}
