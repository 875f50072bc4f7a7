/*
 * Turns a ScheduleForm into the strings a schedule request is made of. scheduleFormProblem()
 * checks the active tab's numbers, and schedulePattern() writes its time pattern. lightStateBody()
 * writes the state JSON, scheduleCommand() wraps that body with address and method, and
 * scheduleBody() puts name, command and pattern into the final object. Each builder takes the
 * previous one's string, so they run in that order. Every number goes through roundEven() before
 * it is checked or written, so the check and the pattern see the same value.
 */
#include "schedules/schedulebody.h"

#include <cfenv>
#include <cmath>

#include "schedules/timepattern.h"
#include "schedules/timezone.h"

namespace {
QString two(int v) {
    // Pads to at least two digits: 7 gives "07", and 123 stays "123".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
QString hms(double h, double m, double s) {
    return two(roundEven(h)) + QLatin1Char(':') + two(roundEven(m)) + QLatin1Char(':') +
           two(roundEven(s));
}
}  // namespace

int roundEven(double v) {
    // Non-finite input gives 0, and the clamp keeps the cast to int defined.
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    // The current rounding mode is saved and restored so callers keep theirs; under
    // round-to-nearest, 2.5 gives 2 and 3.5 gives 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return static_cast<int>(r);
}

QString scheduleFormProblem(const ScheduleForm& f) {
    const auto checkTime = [](const char* caption, double h, double m, double s,
                              int maxHour) -> QString {
        // Values are rounded before the range check, so 59.6 minutes becomes 60 and is refused as
        // outside 0 to 59.
        const int value[3] = {roundEven(h), roundEven(m), roundEven(s)};
        const int max[3] = {maxHour, 59, 59};
        static const char* const unit[3] = {"hour", "minute", "second"};
        for (int i = 0; i < 3; ++i)
            if (value[i] < 0 || value[i] > max[i])
                return QStringLiteral("Invalid %1 in \"%2\": %3 (0 to %4).")
                    .arg(QLatin1String(unit[i]), QLatin1String(caption), QString::number(value[i]),
                         QString::number(max[i]));
        return QString();
    };
    QString problem;
    switch (f.tab) {
        case ScheduleForm::Tab::Regular:
            if (f.year < 1 || f.year > 9999 || !schedtime::validDate(f.year, f.month, f.day)) {
                const QString typed = f.dateText.isEmpty() ? QStringLiteral("%1-%2-%3")
                                                                 .arg(QString::number(f.year),
                                                                      two(f.month), two(f.day))
                                                           : f.dateText;
                return QStringLiteral("Invalid date in \"Date\": %1.").arg(typed);
            }
            problem = checkTime("Time (HH:MM:SS)", f.regularH, f.regularM, f.regularS, 23);
            break;
        case ScheduleForm::Tab::Alarm:
            problem = checkTime("Time (HH:MM:SS)", f.alarmH, f.alarmM, f.alarmS, 23);
            break;
        case ScheduleForm::Tab::Timer:
            problem = checkTime("Countdown (HH:MM:SS)", f.timerH, f.timerM, f.timerS,
                                schedtime::kMaxDurationHours);
            break;
        case ScheduleForm::Tab::Recurring:
            problem = checkTime("Repeat the event every (HH:MM:SS)", f.recurringH, f.recurringM,
                                f.recurringS, schedtime::kMaxDurationHours);
            // Recurrences are checked only when the interval is valid, so a single problem is
            // reported.
            if (problem.isEmpty() &&
                (roundEven(f.recurrences) < 0 || roundEven(f.recurrences) > 99))
                problem =
                    QStringLiteral("Invalid number in \"Number of recurrences\": %1 (0 to 99).")
                        .arg(QString::number(roundEven(f.recurrences)));
            break;
        case ScheduleForm::Tab::Options:
            break;
    }
    // The random part is checked last, on every tab including Options, and only when nothing else
    // failed.
    if (problem.isEmpty())
        problem = checkTime("Add random time between 0 and (HH:MM:SS)", f.randomH, f.randomM,
                            f.randomS, schedtime::kMaxDurationHours);
    return problem;
}

QString schedulePattern(const ScheduleForm& f) {
    QString p;
    switch (f.tab) {
        case ScheduleForm::Tab::Regular:
            // The year is zero-padded to four digits, so year 5 gives "0005-" before month, day
            // and time.
            p = QStringLiteral("%1-%2-%3T")
                    .arg(f.year, 4, 10, QLatin1Char('0'))
                    .arg(two(f.month), two(f.day)) +
                hms(f.regularH, f.regularM, f.regularS);
            break;
        case ScheduleForm::Tab::Alarm:
            // The day mask is written as three digits: Monday and Friday (64 + 4) at 7:30 give
            // "W068/T07:30:00".
            p = QStringLiteral("W%1/T").arg(f.mask, 3, 10, QLatin1Char('0')) +
                hms(f.alarmH, f.alarmM, f.alarmS);
            break;
        case ScheduleForm::Tab::Timer:
            p = QStringLiteral("PT") + hms(f.timerH, f.timerM, f.timerS);
            break;
        case ScheduleForm::Tab::Recurring:
            // A nonzero count gives, for example, "R05/PT00:10:00"; zero leaves the count out:
            // "R/PT00:10:00".
            if (roundEven(f.recurrences) != 0)
                p = QStringLiteral("R%1/PT").arg(two(roundEven(f.recurrences))) +
                    hms(f.recurringH, f.recurringM, f.recurringS);
            else
                p = QStringLiteral("R/PT") + hms(f.recurringH, f.recurringM, f.recurringS);
            break;
        case ScheduleForm::Tab::Options:
            return QString();
    }
    // The random suffix, such as "A00:05:00", is added only when some part rounds to nonzero.
    if (roundEven(f.randomH) != 0 || roundEven(f.randomM) != 0 || roundEven(f.randomS) != 0)
        p += QLatin1Char('A') + hms(f.randomH, f.randomM, f.randomS);
    return p;
}

QString lightStateBody(const ScheduleForm& f, const OrderedJson* original) {
    // Starts from a copy of the edited schedule's body when it is an object, so members the editor
    // does not control stay; set() then writes or erases each controlled member.
    OrderedJson body = original && original->is_object() ? *original : OrderedJson::object();
    auto set = [&body](const char* member, bool include, const OrderedJson& value) {
        if (include)
            body[member] = value;
        else
            body.erase(member);
    };
    const int transition = roundEven(f.transition);
    // Hue is scaled from degrees by 182: 180 gives 32760, and 360 gives 65520.
    if (f.on) {
        set("on", f.incOn, true);
        set("hue", f.incHue, roundEven(f.hue) * 182);
        set("sat", f.incSat, roundEven(f.sat));
        set("bri", f.incBri, roundEven(f.bri));
    } else {
        // switched off: the colour does not matter, whatever the include boxes say
        set("on", true, false);
        for (const char* m : {"hue", "sat", "bri"}) body.erase(m);
    }
    set("transitiontime", true, transition);
    // Invalid UTF-8 in kept strings is replaced instead of making dump() throw.
    return QString::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QString scheduleCommand(const ScheduleForm& f, const QString& key, const QString& body) {
    // A light number of 0 or more wins even when a group is also set; the body is inserted raw and
    // must already be JSON.
    const QString target = f.light >= 0 ? QStringLiteral("lights/%1/state").arg(f.light)
                                        : QStringLiteral("groups/%1/action").arg(f.group);
    return QStringLiteral("{\"address\":\"/api/%1/%2\",\"method\":\"PUT\",\"body\":%3}")
        .arg(key, target, body);
}

QString scheduleBody(const ScheduleForm& f, const QString& command, const QString& pattern,
                     bool utc) {
    // Name and description are quoted through jsonQuoted(); command and pattern go in as given.
    return QStringLiteral(
               "{\"status\":\"%1\",\"name\":%2,\"description\":%3,\"command\":%4,"
               "\"%5\":\"%6\"}")
        .arg(f.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"), jsonQuoted(f.name),
             jsonQuoted(f.description), command,
             utc ? QStringLiteral("time") : QStringLiteral("localtime"), pattern);
}
