/*
 * Builds the create-group and store-scene bodies and reads the bridge's replies to them. Scene
 * bodies encode each light's state by its colour mode through sceneLightState; readScene goes the
 * other way through readSceneLight, checking each member's type and range so a malformed member is
 * skipped rather than failing the light. The reply readers cap list lengths and text sizes, so an
 * oversized reply stays bounded.
 */
#include "model/newobjects.h"

#include <QSet>

namespace {
constexpr int kMaxText = 1024;

QString real(double v) {
    return QString::number(v, 'g', 15);
}

bool intIn(const OrderedJson& v, std::int64_t lo, std::int64_t hi, int& out) {
    if (!v.is_number_integer()) return false;
    const auto n = v.get<std::int64_t>();
    if (n < lo || n > hi) return false;
    out = static_cast<int>(n);
    return true;
}
}  // namespace

QString newGroupBody(const QString& name, const QList<int>& lights) {
    QString list = QStringLiteral("[");
    // Each number becomes a quoted string followed by a comma; the trailing comma is removed
    // below.
    for (int n : lights) list += QStringLiteral("\"%1\",").arg(n);
    list += QLatin1Char(']');
    // Turns ["1","3",] into ["1","3"]; an empty list stays [] since it holds no quote-comma pair.
    list.replace(QLatin1String("\",]"), QLatin1String("\"]"));
    return QStringLiteral("{\"name\":%1, \"lights\":%2}").arg(jsonQuoted(name), list);
}

QList<CreatedId> readCreateReply(const QString& reply, const QString& prefix, bool& readable) {
    QList<CreatedId> out;
    const auto doc = parseJson(reply);
    // readable depends only on the reply being a JSON array; elements with neither a success id
    // nor an error description are skipped.
    readable = doc && doc->is_array();
    if (!readable) return out;
    for (const auto& element : *doc) {
        // At most 100 elements are read, however long the reply.
        if (out.size() >= 100) break;
        if (const OrderedJson* id = jsonAt(element, "success.id")) {
            QString text = jsonText(*id).left(kMaxText);
            // remove() strips every occurrence of the prefix: "/groups/5" with prefix "/groups/"
            // gives "5".
            text.remove(prefix);
            out.append({true, text});
        } else if (const OrderedJson* d = jsonAt(element, "error.description")) {
            out.append({false, jsonText(*d).left(kMaxText)});
        }
    }
    return out;
}

// Only the members of the light's colour mode go in; any other mode stores on and bri alone.
OrderedJson sceneLightState(const LightState& s) {
    OrderedJson state = OrderedJson::object();
    state["on"] = s.FState_on;
    state["bri"] = s.FState_bri;
    if (s.FState_colormode == QLatin1String("xy")) {
        state["xy"] = OrderedJson::array({s.FState_xy_x, s.FState_xy_y});
    } else if (s.FState_colormode == QLatin1String("ct")) {
        state["ct"] = s.FState_ct;
    } else if (s.FState_colormode == QLatin1String("hs")) {
        state["hue"] = s.FState_hue;
        state["sat"] = s.FState_sat;
    }
    return state;
}

QString storeSceneBody(const QString& name, const QList<QPair<int, LightState>>& lights) {
    OrderedJson body = OrderedJson::object();
    body["name"] = name.toStdString();
    body["lights"] = OrderedJson::array();
    OrderedJson states = OrderedJson::object();
    for (const auto& [number, state] : lights) {
        // Each light goes both into the lights list and in as a key of lightstates; a repeated
        // number is listed twice but keeps one state, the last.
        const std::string id = std::to_string(number);
        body["lights"].push_back(id);
        states[id] = sceneLightState(state);
    }
    body["recycle"] = false;
    body["lightstates"] = states;
    // Compact output; invalid UTF-8 in the name is replaced by the replacement character instead
    // of making dump throw.
    return QString::fromStdString(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

namespace {
SceneLight readSceneLight(const QString& id, const OrderedJson* state) {
    SceneLight light;
    light.id = id;
    // A missing or non-object state gives a light with only its id.
    if (!state || !state->is_object()) return light;
    light.hasState = true;
    LightState& s = light.state;
    if (auto on = state->find("on"); on != state->end() && on->is_boolean()) {
        s.FState_on = on->get<bool>();
        light.hasOn = true;
    }
    if (auto bri = state->find("bri"); bri != state->end())
        light.hasBri = intIn(*bri, 0, 255, s.FState_bri);
    const auto xy = state->find("xy");
    const auto ct = state->find("ct");
    const auto hue = state->find("hue");
    const auto sat = state->find("sat");
    // The first valid match wins, xy before ct before hue: a state holding both ct 366 and hue 100
    // reads as "ct 366".
    if (xy != state->end() && xy->is_array() && xy->size() == 2 && (*xy)[0].is_number() &&
        (*xy)[1].is_number()) {
        s.FState_xy_x = (*xy)[0].get<double>();
        s.FState_xy_y = (*xy)[1].get<double>();
        s.FState_colormode = QStringLiteral("xy");
        light.colour = QStringLiteral("xy %1, %2").arg(real(s.FState_xy_x), real(s.FState_xy_y));
    } else if (ct != state->end() && intIn(*ct, 0, 65535, s.FState_ct)) {
        s.FState_colormode = QStringLiteral("ct");
        light.colour = QStringLiteral("ct %1").arg(s.FState_ct);
    } else if (hue != state->end() && intIn(*hue, 0, 65535, s.FState_hue)) {
        s.FState_colormode = QStringLiteral("hs");
        // sat is optional: if it is missing or out of range it stays 0 and the colour text shows
        // "sat 0".
        if (sat != state->end()) intIn(*sat, 0, 255, s.FState_sat);
        light.colour = QStringLiteral("hue %1, sat %2").arg(s.FState_hue).arg(s.FState_sat);
    }
    return light;
}
}  // namespace

QList<SceneLight> readScene(const QString& reply, int max, bool& readable, QString* error) {
    QList<SceneLight> out;
    const auto doc = parseJson(reply);
    readable = doc && doc->is_object();
    if (!readable) {
        // A reply that is no object is read as an error reply, and the first error's description
        // becomes the error text.
        const QList<ReplyError> errors = replyErrors(reply);
        if (error)
            *error = errors.isEmpty() ? QStringLiteral("the reply is not readable")
                                      : errors.first().description.left(kMaxText);
        return out;
    }
    const auto states = doc->find("lightstates");
    const OrderedJson* stateList = states != doc->end() && states->is_object() ? &*states : nullptr;
    auto stateOf = [stateList](const std::string& id) -> const OrderedJson* {
        if (!stateList) return nullptr;
        const auto it = stateList->find(id);
        return it == stateList->end() ? nullptr : &*it;
    };
    // Duplicates are found by the cut id, so a light listed twice, or listed and also keyed in
    // lightstates, appears once.
    QSet<QString> seen;
    if (const auto lights = doc->find("lights"); lights != doc->end() && lights->is_array()) {
        for (const auto& l : *lights) {
            // The cap is checked before each append, so the list never exceeds max.
            if (out.size() >= max) return out;
            if (!l.is_string()) continue;
            const std::string id = l.get<std::string>();
            const QString qid = QString::fromStdString(id).left(kMaxText);
            if (seen.contains(qid)) continue;
            seen.insert(qid);
            out.append(readSceneLight(qid, stateOf(id)));
        }
    }
    // Then come lights that have a stored state but are absent from the list, in lightstates
    // order.
    if (stateList) {
        for (const auto& [id, state] : stateList->items()) {
            if (out.size() >= max) break;
            const QString qid = QString::fromStdString(id).left(kMaxText);
            if (seen.contains(qid)) continue;
            seen.insert(qid);
            out.append(readSceneLight(qid, &state));
        }
    }
    return out;
}
