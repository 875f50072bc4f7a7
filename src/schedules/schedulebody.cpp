#include "schedules/schedulebody.h"

#include <cfenv>
#include <cmath>

namespace {
QString two(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
QString hms(double h, double m, double s) {
    return two(roundEven(h)) + QLatin1Char(':') + two(roundEven(m)) + QLatin1Char(':') +
           two(roundEven(s));
}
}  // namespace

int roundEven(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return static_cast<int>(r);
}

QString schedulePattern(const ScheduleForm& f) {
    QString p;
    switch (f.tab) {
        case ScheduleForm::Tab::Regular:
            p = QStringLiteral("%1-%2-%3T")
                    .arg(f.year, 4, 10, QLatin1Char('0'))
                    .arg(two(f.month), two(f.day)) +
                hms(f.regularH, f.regularM, f.regularS);
            break;
        case ScheduleForm::Tab::Alarm:
            p = QStringLiteral("W%1/T").arg(f.mask, 3, 10, QLatin1Char('0')) +
                hms(f.alarmH, f.alarmM, f.alarmS);
            break;
        case ScheduleForm::Tab::Timer:
            p = QStringLiteral("PT") + hms(f.timerH, f.timerM, f.timerS);
            break;
        case ScheduleForm::Tab::Recurring:
            if (roundEven(f.recurrences) != 0)
                p = QStringLiteral("R%1/PT").arg(two(roundEven(f.recurrences))) +
                    hms(f.recurringH, f.recurringM, f.recurringS);
            else
                p = QStringLiteral("R/PT") + hms(f.recurringH, f.recurringM, f.recurringS);
            break;
        case ScheduleForm::Tab::Options:
            return QString();
    }
    if (roundEven(f.randomH) != 0 || roundEven(f.randomM) != 0 || roundEven(f.randomS) != 0)
        p += QLatin1Char('A') + hms(f.randomH, f.randomM, f.randomS);
    return p;
}

QString lightStateBody(const ScheduleForm& f, const OrderedJson* original) {
    OrderedJson body = original && original->is_object() ? *original : OrderedJson::object();
    auto set = [&body](const char* member, bool include, const OrderedJson& value) {
        if (include)
            body[member] = value;
        else
            body.erase(member);
    };
    const int transition = roundEven(f.transition);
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
    return QString::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

QString scheduleCommand(const ScheduleForm& f, const QString& key, const QString& body) {
    const QString target = f.light >= 0 ? QStringLiteral("lights/%1/state").arg(f.light)
                                        : QStringLiteral("groups/%1/action").arg(f.group);
    return QStringLiteral("{\"address\":\"/api/%1/%2\",\"method\":\"PUT\",\"body\":%3}")
        .arg(key, target, body);
}

QString scheduleBody(const ScheduleForm& f, const QString& command, const QString& pattern) {
    return QStringLiteral(
               "{\"status\":\"%1\",\"name\":%2,\"description\":%3,\"command\":%4,"
               "\"localtime\":\"%5\"}")
        .arg(f.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"), jsonQuoted(f.name),
             jsonQuoted(f.description), command, pattern);
}
