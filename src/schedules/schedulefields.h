#pragma once
// What one schedule of a bridge decodes to: its texts, the kind of its time
// pattern and the numbers the edit page shows, and its target address reduced
// to "light.N" or "group.N". Qt Core only.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "bridge_api/bridgereply.h"
#include "schedules/timepattern.h"

struct ScheduleFields {
    QString FName;
    QString FStatus;
    QString FDescription;
    QString FCommand;   // the member "command" as compact JSON text
    QString FTime;      // "localtime" when it is not blank, else "time"
    QString FTimeType;  // "timer", "alarm", "recurring", "regular"; empty when unknown
    int FWDays = 0;
    QString FPT = QStringLiteral("00:00:00");
    QString FAddress;

    bool fromUtc = false;                       // FTime came from "time"
    std::optional<schedtime::Pattern> pattern;  // FTime decoded, in its own frame
    // A one-time schedule's member "time" (UTC), also when "localtime" is read:
    // the instant itself, which a local time of a fall-back night cannot name.
    std::optional<schedtime::Pattern> utcMoment;
    bool localOutOfRange = false;  // in local time the moment leaves the years 1 to 9999
    OrderedJson command;           // the member "command"

    // What the page shows; all in local time.
    int timerH = 0, timerM = 0, timerS = 0;
    int alarmH = 0, alarmM = 0, alarmS = 0;
    int recurringH = 0, recurringM = 0, recurringS = 0, recurrences = 0;
    int regularYear = 0, regularMonth = 0, regularDay = 0;
    int regularH = 0, regularM = 0, regularS = 0;
    int randomH = 0, randomM = 0, randomS = 0;
};

// Decodes a schedule's JSON object; `local` is the zone the page shows times in
// and `nowUtc` (seconds) picks the offset for weekly times. Every problem adds
// its log lines to `log` and keeps what was read before it.
ScheduleFields readSchedule(const OrderedJson& JSO, const schedtime::Zone& local,
                            std::int64_t nowUtc, QStringList& log);

// The address reduced to "light.N" or "group.N"; nullopt when it names neither.
std::optional<QString> reduceAddress(const QString& address);

// The one-time schedule's UTC moment when the local date-time the page showed,
// sent back as "localtime", would name another instant: the second of two equal
// hours of a fall-back night. Nullopt when "localtime" keeps the moment.
std::optional<schedtime::Pattern> momentLocalTimeLoses(const ScheduleFields& f,
                                                       const schedtime::Zone& local);

// When a one-time schedule has run (its moment plus its random part), in
// milliseconds since 1970 UTC; nullopt for every other kind.
std::optional<std::int64_t> scheduleDeadlineMs(const ScheduleFields& f,
                                               const schedtime::Zone& local);
