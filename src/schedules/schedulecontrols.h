#pragma once
// The controls shared by the schedule create page (on the bridge's schedules
// page) and each schedule's edit page, and reading them into a form.
#include <QList>

#include "schedules/datefield.h"
#include "schedules/schedulebody.h"
#include "schedules/schedulefields.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QWidget;
class DeferredCommand;
class TBridge;

struct ScheduleControls {
    QCheckBox* cbxStatus = nullptr;
    QLineEdit* eschedName = nullptr;
    QLineEdit* eschedDescription = nullptr;
    QLabel* lschedName = nullptr;
    QLabel* lschedDescription = nullptr;
    QLabel* lschedApplto = nullptr;
    QComboBox* cbschedBulb = nullptr;
    QLabel* lschedBulb = nullptr;
    QLabel* lschedGroup = nullptr;
    QLabel* lschedend = nullptr;
    QComboBox* cbschedGroup = nullptr;
    QSlider* tbschedHUE = nullptr;
    QSlider* tbschedBRI = nullptr;
    QSlider* tbschedSAT = nullptr;
    QLabel* lschedColorSettings = nullptr;
    QLabel* lschedHUE = nullptr;
    QLabel* lschedSAT = nullptr;
    QLabel* lschedBRI = nullptr;
    QCheckBox* ONOFFSwitch = nullptr;
    QLabel* lschedSTATE = nullptr;
    QPushButton* bSchedule = nullptr;  // bCreateSchedule or bEditSchedule
    QTabWidget* TCSchedDT = nullptr;
    QWidget* TIRegular = nullptr;
    QLabel* LRegularDate = nullptr;
    QLabel* LRegularTime = nullptr;
    QSpinBox* EregularH = nullptr;
    QSpinBox* EregularM = nullptr;
    QSpinBox* EregularS = nullptr;
    DateField* CERegularDate = nullptr;
    QWidget* TIAlarm = nullptr;
    QSpinBox* EAlarmH = nullptr;
    QSpinBox* EAlarmM = nullptr;
    QSpinBox* EAlarmS = nullptr;
    QLabel* LAlarmTime = nullptr;
    QCheckBox* CBAlarmMon = nullptr;
    QCheckBox* CBAlarmTue = nullptr;
    QCheckBox* CBAlarmWed = nullptr;
    QCheckBox* CBAlarmThu = nullptr;
    QCheckBox* CBAlarmFri = nullptr;
    QCheckBox* CBAlarmSat = nullptr;
    QLabel* LAlarmWeekdays = nullptr;
    QCheckBox* CBAlarmSun = nullptr;
    QPushButton* BTimerAllNone = nullptr;
    QWidget* TITimer = nullptr;
    QLabel* LTimerTime = nullptr;
    QSpinBox* ETimerH = nullptr;
    QSpinBox* ETimerM = nullptr;
    QSpinBox* ETimerS = nullptr;
    QWidget* TIOptions = nullptr;
    QLabel* LOptionsRandom = nullptr;
    QSpinBox* ERandomS = nullptr;
    QSpinBox* ERandomM = nullptr;
    QSpinBox* ERandomH = nullptr;
    QSpinBox* eTransitiontime = nullptr;
    QLabel* lTransitiontime = nullptr;
    QCheckBox* cbIncHUE = nullptr;
    QCheckBox* cbIncSAT = nullptr;
    QCheckBox* cbIncBRI = nullptr;
    QCheckBox* cbIncON = nullptr;
    QWidget* TIRecurring = nullptr;
    QLabel* lRecurringEveryHMS = nullptr;
    QSpinBox* eRecurringH = nullptr;
    QSpinBox* eRecurringM = nullptr;
    QSpinBox* eRecurringS = nullptr;
    QLabel* lRecurringFor = nullptr;
    QSpinBox* eRecurringRecurrences = nullptr;

    // The seven day boxes, Monday first, with their bits.
    QList<QCheckBox*> days() const;
    static const int kDayBits[7];

    // Builds every control in `box` with the create page's initial values;
    // `buttonText` is "Create schedule" or "Update schedule".
    void build(QWidget* box, const QString& buttonText, const QString& buttonName);
    // Sets the controls from a decoded schedule (the edit page).
    void show(const ScheduleFields& f);
    // The form the controls hold.
    ScheduleForm read() const;

    // Adds the bridge's lights and groups not yet listed (each entry carries its object).
    void fillPickers(TBridge* bridge);
    // Selects the entry named by "light.N" or "group.N".
    void selectAddress(const QString& address);

    // cbschedBulbAndGroupChange: a light and a group are never both selected.
    void pickerChanged(QComboBox* changed);
    // bAlarmALLNONEClick
    void allNone();
    // The validation of a click; the texts of the failed checks, in order.
    QStringList validate(bool allChecks) const;
};
