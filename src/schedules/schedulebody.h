#pragma once
// The schedule editor's request bodies, built from what its controls hold:
// the time pattern of the active tab, the light-state body, the command and
// the schedule body. Qt Core only.
#include <QString>

#include "bridge_api/bridgereply.h"

struct ScheduleForm {
    enum class Tab { Regular, Alarm, Timer, Recurring, Options };

    bool enabled = true;
    QString name;
    QString description;
    int light = -1;  // selected light's number, or -1
    int group = -1;  // selected group's number, or -1

    bool on = true;  // ONOFFSwitch
    bool incOn = true, incHue = true, incSat = true, incBri = true;
    double hue = 0;  // 0..360
    double sat = 128, bri = 128;
    double transition = 4;

    Tab tab = Tab::Regular;
    int year = 0, month = 0, day = 0;
    QString dateText;  // the date as typed (shown in messages); empty: from year, month, day
    double regularH = 0, regularM = 0, regularS = 0;
    int mask = 0;
    double alarmH = 0, alarmM = 0, alarmS = 0;
    double timerH = 0, timerM = 0, timerS = 0;
    double recurringH = 0, recurringM = 0, recurringS = 0, recurrences = 0;
    double randomH = 0, randomM = 0, randomS = 0;
};

// To the nearest integer, halves to the even neighbour.
int roundEven(double v);

// Why the form cannot be sent: the first number of the active tab or of the random
// part outside its range, or a date that does not exist, named with its field;
// empty when every one fits. Durations (timer, recurring, random) take hours to 99.
QString scheduleFormProblem(const ScheduleForm& f);

// The pattern of the active tab with its random part; empty on the Options tab.
QString schedulePattern(const ScheduleForm& f);
// The light-state body. With `original` (the body of the schedule being edited)
// every member the editor does not control is kept as it was.
QString lightStateBody(const ScheduleForm& f, const OrderedJson* original = nullptr);
// {"address":"/api/KEY/lights/N/state","method":"PUT","body":...}; a light wins over a group.
QString scheduleCommand(const ScheduleForm& f, const QString& key, const QString& body);
// The pattern goes in "localtime", or with `utc` in "time" (an instant the local
// time cannot name: the second of two equal hours of a fall-back night).
QString scheduleBody(const ScheduleForm& f, const QString& command, const QString& pattern,
                     bool utc = false);
