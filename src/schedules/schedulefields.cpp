/*
 * Decodes one schedule object from a bridge into the numbers the edit page shows, moving a UTC
 * pattern into local time where the page needs it. readSchedule reads the texts and the command,
 * picks "localtime" over "time", and keeps a one-time schedule's UTC "time" as utcMoment. It then
 * hands FTime to decodePattern, which fills the numbers for the pattern's kind and throws when the
 * pattern cannot be parsed. readSchedule catches every throw as a log line. momentLocalTimeLoses
 * and scheduleDeadlineMs read fields that readSchedule filled, so they must run after it.
 */
#include "schedules/schedulefields.h"

#include <stdexcept>

#include "model/jsonfields.h"

namespace {

// Each part is padded to at least two digits: hms(1, 5, 30) gives "01:05:30", and a value of 100
// keeps all three digits.
QString hms(int h, int m, int s) {
    return QStringLiteral("%1:%2:%3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
}

// Reads the pattern into the fields; throws with the reason when it is none.
void decodePattern(ScheduleFields& f, const schedtime::Zone& local, std::int64_t nowUtc) {
    std::string why;
    auto p = schedtime::parsePattern(f.FTime.toStdString(), &why);
    if (!p)
        throw std::runtime_error(QStringLiteral("Invalid time pattern \"%1\": %2")
                                     .arg(f.FTime, QString::fromStdString(why))
                                     .toStdString());
    f.pattern = p;
    // The page shows local time: a pattern read from "time" moves whole.
    const schedtime::Pattern shown = f.fromUtc ? schedtime::toLocal(*p, local, nowUtc) : *p;
    switch (p->kind) {
        case schedtime::Kind::Timer:
            f.FTimeType = QStringLiteral("timer");
            f.timerH = p->hour;
            f.timerM = p->minute;
            f.timerS = p->second;
            f.FPT = hms(p->hour, p->minute, p->second);
            break;
        case schedtime::Kind::Alarm:
        case schedtime::Kind::Interval:
            f.FTimeType = QStringLiteral("alarm");
            // The weekday mask is taken from `shown` together with the time, so the days and the
            // hour are in the same frame.
            f.FWDays = shown.mask;
            f.alarmH = shown.hour;
            f.alarmM = shown.minute;
            f.alarmS = shown.second;
            break;
        case schedtime::Kind::Recurring:
            f.FTimeType = QStringLiteral("recurring");
            f.recurringH = p->hour;
            f.recurringM = p->minute;
            f.recurringS = p->second;
            f.recurrences = p->recurrences;
            f.FPT = hms(p->hour, p->minute, p->second);
            break;
        case schedtime::Kind::Regular:
            f.FTimeType = QStringLiteral("regular");
            // the page cannot show such a date, and no bridge reads it back
            f.localOutOfRange = shown.year < 1 || shown.year > 9999;
            f.regularYear = shown.year;
            f.regularMonth = shown.month;
            f.regularDay = shown.day;
            f.regularH = shown.hour;
            f.regularM = shown.minute;
            f.regularS = shown.second;
            break;
    }
    // For every kind the random part comes from p, unshifted.
    f.randomH = p->randomHour;
    f.randomM = p->randomMinute;
    f.randomS = p->randomSecond;
}

}  // namespace

// "groups" is searched before "lights", so an address holding both segments reduces to a group.
// The kind matches in any case, and the segment after it is taken as N: "/api/k/groups/3/action"
// gives "group.3". When the kind is the last segment, value(i + 1) is empty and the result is just
// "group." or "light.".
std::optional<QString> reduceAddress(const QString& address) {
    const QStringList parts = address.split(QLatin1Char('/'));
    for (const char* kind : {"groups", "lights"}) {
        for (int i = 0; i < parts.size(); ++i) {
            if (parts[i].compare(QLatin1String(kind), Qt::CaseInsensitive) != 0) continue;
            const QString prefix =
                kind[0] == 'g' ? QStringLiteral("group.") : QStringLiteral("light.");
            return prefix + parts.value(i + 1);
        }
    }
    return std::nullopt;
}

ScheduleFields readSchedule(const OrderedJson& JSO, const schedtime::Zone& local,
                            std::int64_t nowUtc, QStringList& log) {
    // f is returned even after a throw, holding whatever was set before the failure.
    ScheduleFields f;
    try {
        if (!JSO.is_object()) throw std::runtime_error("the schedule is not a JSON object");
        JsonFields j(JSO);
        f.FName = j.text("name");
        f.FStatus = j.text("status");
        f.FDescription = j.text("description");
        const auto cmd = JSO.find("command");
        if (cmd == JSO.end() || !cmd->is_object())
            throw std::runtime_error("the schedule has no command");
        f.command = *cmd;
        f.FCommand = QString::fromStdString(
            cmd->dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
        const QString localtime = j.text("localtime");
        // A blank or whitespace-only "localtime" means only the UTC "time" is used, and fromUtc
        // makes decodePattern convert it to local time.
        f.fromUtc = localtime.trimmed().isEmpty();
        f.FTime = f.fromUtc ? j.text("time") : localtime;
        // utcMoment is always read from "time", even when "localtime" was chosen, and is kept only
        // for the Regular kind. A parse failure here is dropped silently, unlike in decodePattern.
        if (const auto moment = schedtime::parsePattern(j.text("time").toStdString());
            moment && moment->kind == schedtime::Kind::Regular)
            f.utcMoment = moment;
        JsonFields c(*cmd);
        f.FAddress = c.text("address");
        decodePattern(f, local, nowUtc);
        if (f.localOutOfRange)
            log << QStringLiteral(
                       "The time \"%1\" of schedule %2 lies outside the years 1 to 9999 "
                       "in local time.")
                       .arg(f.FTime, f.FName);
        // An address that does not reduce keeps its original text and only adds log lines, and the
        // fields are still returned.
        if (auto reduced = reduceAddress(f.FAddress)) {
            f.FAddress = *reduced;
        } else {
            log << QStringLiteral("Schedule %1 is not compatible with Lumora.").arg(f.FName)
                << QStringLiteral("Please report the following error:")
                << QStringLiteral("\"Invalid address: %1\"").arg(f.FAddress)
                << QStringLiteral("This way we may make this type of schedule available");
        }
    } catch (const std::exception& e) {
        log << QStringLiteral("Loading schedule failed with error: ") + QString::fromUtf8(e.what());
    }
    return f;
}

std::optional<schedtime::Pattern> momentLocalTimeLoses(const ScheduleFields& f,
                                                       const schedtime::Zone& local) {
    if (!f.utcMoment || f.FTimeType != QLatin1String("regular")) return std::nullopt;
    // Both values are in seconds: the UTC instant, and the shown local date-time rebuilt from days
    // * 86400 plus h * 3600 + m * 60 + s. The instant is returned only when the page shows exactly
    // its local image, but toUtc of that image gives a different instant. On a fall-back night
    // where two instants share the local 01:30, that happens for the instant toUtc does not
    // return.
    const std::int64_t instant = f.utcMoment->wallClock();
    const std::int64_t shown =
        schedtime::daysFromCivil(f.regularYear, f.regularMonth, f.regularDay) * 86400 +
        f.regularH * 3600 + f.regularM * 60 + f.regularS;
    // the page shows this instant, and read back as local time it names another one
    if (local.toLocal(instant) != shown || local.toUtc(shown) == instant) return std::nullopt;
    return f.utcMoment;
}

std::optional<std::int64_t> scheduleDeadlineMs(const ScheduleFields& f,
                                               const schedtime::Zone& local) {
    // The deadline follows FTime's own frame: a pattern read from "localtime" goes through
    // local.toUtc. For example, wall 1000 with randomSeconds 60 and fromUtc gives (1000 + 60) *
    // 1000 = 1060000.
    if (!f.pattern || f.pattern->kind != schedtime::Kind::Regular) return std::nullopt;
    const std::int64_t wall = f.pattern->wallClock();
    const std::int64_t utc = f.fromUtc ? wall : local.toUtc(wall);
    return (utc + f.pattern->randomSeconds()) * 1000;
}
