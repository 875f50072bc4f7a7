/*
 * Turns a bridge light object into LightFields, converts single reply values with throwing
 * accessors, and builds the JSON bodies that switch, copy or restore a light. readLightFields
 * reads every field through one JsonFields reader, so a fault stops the fields after it.
 * restoreBody relies on the StateMembers recorded there to leave out members a light lacks. Bodies
 * are assembled as text with numbers written by QString::number.
 */
#include "model/lightstate.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <QStringList>

#include "model/jsonfields.h"

bool readLightFields(const OrderedJson& light, LightFields& out) {
    JsonFields j(light);
    // Each field is stored only when it was read; the first fault stops the rest.
    auto take = [&j](auto& field, auto value) {
        if (j.ok()) field = value;
        return j.ok();
    };
    take(out.FState_on, j.boolean("state.on")) && take(out.FState_bri, j.integer("state.bri")) &&
        take(out.FState_hue, j.integer("state.hue")) &&
        take(out.FState_sat, j.integer("state.sat")) &&
        take(out.FState_xy_x, j.realAt("state.xy", 0)) &&
        take(out.FState_xy_y, j.realAt("state.xy", 1)) &&
        take(out.FState_ct, j.integer("state.ct")) &&
        take(out.FState_alert, j.text("state.alert")) &&
        take(out.FState_effect, j.text("state.effect")) &&
        take(out.FState_colormode, j.text("state.colormode")) &&
        take(out.FState_reachable, j.boolean("state.reachable")) &&
        take(out.Ftype, j.text("type")) && take(out.Fname, j.text("name")) &&
        take(out.Fmodelid, j.text("modelid")) && take(out.Fswversion, j.text("swversion"));
    // The takes flags come from the raw state object even when reading stopped at a fault; with no
    // object "state" they keep their all-true defaults.
    if (const auto state = light.find("state"); state != light.end() && state->is_object()) {
        out.takes.bri = state->contains("bri");
        out.takes.hue = state->contains("hue");
        out.takes.sat = state->contains("sat");
        out.takes.xy = state->contains("xy");
        out.takes.ct = state->contains("ct");
    }
    return j.ok();
}

int replyInt(const OrderedJson& v) {
    if (v.is_number_integer()) {
        // Unsigned values are capped at INT32_MAX before the cast so huge ones never wrap
        // negative; signed ones are clamped, so -5000000000 gives INT32_MIN.
        const qint64 n =
            v.is_number_unsigned()
                ? static_cast<qint64>(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT32_MAX))
                : v.get<qint64>();
        return static_cast<int>(std::clamp<qint64>(n, INT32_MIN, INT32_MAX));
    }
    // A float such as 12.0 is not an integer kind here and throws as well.
    throw std::runtime_error("not an integer");
}

bool replyBool(const OrderedJson& v) {
    if (v.is_boolean()) return v.get<bool>();
    throw std::runtime_error("not a boolean");
}

double replyReal(const OrderedJson& v) {
    // Integers are accepted too and come back as doubles.
    if (v.is_number()) return v.get<double>();
    throw std::runtime_error("not a number");
}

QString onBody(bool on) {
    return on ? QStringLiteral(R"({"on":true})") : QStringLiteral(R"({"on":false})");
}

namespace {
QString onText(const LightState& s) {
    return s.FState_on ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

// Member order depends on the mode: for on, ct 366, bri 200, sat 0 the "ct" body is
// {"on":true,"ct":366,"bri":200,"sat":0}, while "hs" puts hue and sat before bri.
QString copyBody(const LightState& s) {
    if (s.FState_colormode == QLatin1String("ct"))
        return QStringLiteral(R"({"on":%1,"ct":%2,"bri":%3,"sat":%4})")
            .arg(onText(s), QString::number(s.FState_ct), QString::number(s.FState_bri),
                 QString::number(s.FState_sat));
    if (s.FState_colormode == QLatin1String("hs"))
        return QStringLiteral(R"({"on":%1,"hue":%2,"sat":%3,"bri":%4})")
            .arg(onText(s), QString::number(s.FState_hue), QString::number(s.FState_sat),
                 QString::number(s.FState_bri));
    // An empty body tells the caller there is nothing to copy for this mode.
    return QString();
}

QString restoreBody(const LightState& s, const StateMembers& takes) {
    // "on" is always the first member; every other member is appended only when the light's state
    // lists it.
    QStringList members{QStringLiteral(R"("on":%1)").arg(onText(s))};
    auto add = [&members](bool taken, const char* name, const QString& value) {
        if (taken) members << QStringLiteral(R"("%1":%2)").arg(QLatin1String(name), value);
    };
    const QString bri = QString::number(s.FState_bri);
    const QString mode = s.FState_colormode;
    if (mode == QLatin1String("ct")) {
        add(takes.ct, "ct", QString::number(s.FState_ct));
        add(takes.bri, "bri", bri);
        add(takes.sat, "sat", QString::number(s.FState_sat));
    } else if (mode == QLatin1String("hs")) {
        add(takes.hue, "hue", QString::number(s.FState_hue));
        add(takes.sat, "sat", QString::number(s.FState_sat));
        add(takes.bri, "bri", bri);
    } else if (mode == QLatin1String("xy")) {
        // Written with up to 15 significant digits, so a coordinate such as 0.4573 is sent as
        // stored instead of rounded to the default six.
        add(takes.xy, "xy",
            QStringLiteral("[%1,%2]").arg(QString::number(s.FState_xy_x, 'g', 15),
                                          QString::number(s.FState_xy_y, 'g', 15)));
        add(takes.bri, "bri", bri);
    } else {
        // An empty or unknown mode sends brightness alone, for example {"on":true,"bri":120} when
        // the light takes bri.
        add(takes.bri, "bri", bri);
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}
