/*
 * Builds the manual window's request bodies: manualChangeBody maps one control's name to a
 * single-member object, and manualUpdateBody serialises the whole ManualValues through
 * OrderedJson. Alert and effect indexes are range-checked against the name tables before use, so
 * -1 or a stray index never reaches an array.
 */
#include "model/manualbodies.h"

#include <QStringList>
#include <cmath>

#include "bridge_api/bridgereply.h"

namespace {
// Indexed by ManualValues::alert and ManualValues::effect, in the order of their choices.
const char* const kAlerts[] = {"none", "select", "lselect"};
const char* const kEffects[] = {"none", "colorloop"};

QString member(const char* name, const QString& value) {
    return QStringLiteral("{\"%1\":%2}").arg(QLatin1String(name), value);
}

QString quoted(const char* text) {
    return QStringLiteral("\"%1\"").arg(QLatin1String(text));
}

// Rounds half away from zero: 127.5 sends 128, -0.5 sends -1.
int rounded(double v) {
    return static_cast<int>(std::lround(v));
}
}  // namespace

QString generalNumber(double v) {
    return QString::number(v, 'g', 15);
}

QString manualChangeBody(const QString& control, const ManualValues& v, const QString& pending) {
    static const QStringList kControls = {
        QStringLiteral("eHUE"),  QStringLiteral("eSAT"),    QStringLiteral("eBri"),
        QStringLiteral("eCT"),   QStringLiteral("sOnOff"),  QStringLiteral("eXY_X"),
        QStringLiteral("eXY_Y"), QStringLiteral("cbAlert"), QStringLiteral("cbEffect")};
    // The cases follow kControls' order, so inserting a name shifts every case after it.
    switch (IndexOfText(control, kControls)) {
        case 0:
            return member("hue", generalNumber(v.hue));
        case 1:
            return member("sat", generalNumber(v.sat));
        case 2:
            return member("bri", generalNumber(v.bri));
        case 3:
            return member("ct", generalNumber(v.ct));
        case 4:
            return member("on", v.on ? QStringLiteral("true") : QStringLiteral("false"));
        case 5:
        // Either coordinate sends the whole pair, since the bridge takes xy as one member.
        case 6:
            return member("xy",
                          QStringLiteral("[%1,%2]").arg(generalNumber(v.x), generalNumber(v.y)));
        case 7:
            // An index outside the table keeps the pending body unchanged instead of sending an
            // alert.
            return v.alert >= 0 && v.alert < 3 ? member("alert", quoted(kAlerts[v.alert]))
                                               : pending;
        case 8:
            return v.effect >= 0 && v.effect < 2 ? member("effect", quoted(kEffects[v.effect]))
                                                 : pending;
        default:
            return pending;
    }
}

QString manualUpdateBody(const ManualValues& v) {
    // Members are inserted in the order on, bri, effect, alert, colour, which is the order the
    // body is written in.
    OrderedJson body = OrderedJson::object();
    body["on"] = v.on;
    body["bri"] = rounded(v.bri);
    if (v.effect >= 0 && v.effect < 2) body["effect"] = kEffects[v.effect];
    if (v.alert >= 0 && v.alert < 3) body["alert"] = kAlerts[v.alert];
    switch (v.tab) {
        case ManualValues::HueSat:
            body["hue"] = rounded(v.hue);
            body["sat"] = rounded(v.sat);
            break;
        case ManualValues::ColorTemperature:
            body["ct"] = rounded(v.ct);
            break;
        case ManualValues::XY:
            // The coordinates go out unrounded, unlike the integer members above.
            body["xy"] = OrderedJson::array({v.x, v.y});
            break;
    }
    return QString::fromStdString(body.dump());
}
