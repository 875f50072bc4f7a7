/*
 * Turns the JSON body of a bridge's datastore into the view's name and a sorted lamp list.
 * readDatastore rejects non-JSON, error arrays and replies without a lights object. It builds one
 * LampState per object-valued light through readLamp and sorts the list with lampOrder. Only then
 * does it write view, so a rejected reply leaves view as it was. number and capped bound every
 * value and text taken from the reply.
 */
#include "datastorereader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

QString capped(const QString& text, int limit) {
    // The limit includes the ellipsis: with limit 8, "0123456789" becomes "0123456" followed by
    // the ellipsis.
    return text.size() > limit ? text.left(limit - 1) + QChar(0x2026) : text;
}

int number(const QJsonValue& v, int lo, int hi, bool* present = nullptr) {
    if (present) *present = v.isDouble();
    // A missing or non-numeric field reads as lo, with present set false. Numbers are clamped and
    // then truncated, so a bri of 254.7 gives 254.
    if (!v.isDouble()) return lo;
    return int(std::clamp(v.toDouble(), double(lo), double(hi)));
}

LampState readLamp(const QString& id, const QJsonObject& light) {
    LampState lamp;
    lamp.id = id;
    const QJsonValue name = light.value(QLatin1String("name"));
    lamp.name = name.isString() && !name.toString().trimmed().isEmpty()
                    ? capped(name.toString(), kMaxName)
                    : QStringLiteral("Light %1").arg(capped(id, 8));
    const QJsonValue stateValue = light.value(QLatin1String("state"));
    if (!stateValue.isObject()) {
        lamp.reachable = false;  // nothing to show but that it is there
        return lamp;
    }
    const QJsonObject state = stateValue.toObject();
    lamp.on = state.value(QLatin1String("on")).toBool(false);
    lamp.bri = number(state.value(QLatin1String("bri")), 0, 254, &lamp.hasBri);
    lamp.hue = number(state.value(QLatin1String("hue")), 0, 65535);
    lamp.sat = number(state.value(QLatin1String("sat")), 0, 254);
    lamp.ct = number(state.value(QLatin1String("ct")), 0, 1000);
    const QJsonArray xy = state.value(QLatin1String("xy")).toArray();
    if (xy.size() >= 2 && xy.at(0).isDouble() && xy.at(1).isDouble()) {
        lamp.x = std::clamp(xy.at(0).toDouble(), 0.0, 1.0);
        lamp.y = std::clamp(xy.at(1).toDouble(), 0.0, 1.0);
    }
    const QJsonValue mode = state.value(QLatin1String("colormode"));
    if (mode.isString()) lamp.colormode = capped(mode.toString(), 8);
    // reachable defaults to true when the bridge leaves it out, unlike a light with no state
    // object at all.
    lamp.reachable = state.value(QLatin1String("reachable")).toBool(true);
    return lamp;
}

// Light numbers in numeric order; anything else after them, by text.
bool lampOrder(const LampState& a, const LampState& b) {
    bool okA = false, okB = false;
    const qulonglong na = a.id.toULongLong(&okA);
    const qulonglong nb = b.id.toULongLong(&okB);
    // Numeric ids come first and sort by value, so "2", "10", "abc" keep that order where a plain
    // text sort would put "10" before "2".
    if (okA && okB) return na < nb;
    if (okA != okB) return okA;
    return a.id < b.id;
}

}  // namespace

QString readDatastore(const QByteArray& body, BridgeView& view) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (doc.isNull()) return QStringLiteral("reply is not JSON (%1)").arg(error.errorString());
    if (doc.isArray()) {
        // A bridge answers an unknown key with an error array.
        const QJsonValue description = doc.array()
                                           .at(0)
                                           .toObject()
                                           .value(QLatin1String("error"))
                                           .toObject()
                                           .value(QLatin1String("description"));
        // The description is a string only when the first element is an error object that carries
        // one. Otherwise, as for an empty array, the generic list message is returned.
        if (description.isString()) return capped(description.toString(), 120);
        return QStringLiteral("reply is a list, not a datastore");
    }
    const QJsonObject root = doc.object();
    const QJsonValue lights = root.value(QLatin1String("lights"));
    if (!lights.isObject()) return QStringLiteral("reply holds no lights");

    QList<LampState> lamps;
    const QJsonObject list = lights.toObject();
    // The cap applies while reading, before sorting, so which lamps are kept follows the object's
    // iteration order, not the light numbers.
    for (auto it = list.begin(); it != list.end() && lamps.size() < kMaxLamps; ++it) {
        if (it.value().isObject()) lamps.append(readLamp(it.key(), it.value().toObject()));
    }
    std::sort(lamps.begin(), lamps.end(), lampOrder);

    const QJsonValue name =
        root.value(QLatin1String("config")).toObject().value(QLatin1String("name"));
    // A missing bridge name becomes empty, and paintHeader then shows the address in its place.
    view.name = name.isString() ? capped(name.toString(), kMaxName) : QString();
    view.lamps = lamps;
    return QString();
}
