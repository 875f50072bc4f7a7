#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "bridge_api/bridgereply.h"
#include "model/lightstate.h"

// Bodies and replies for the groups and scenes the program creates, and for
// reading a scene's stored light states.

// POST /groups: {"name":"N", "lights":["1","3"]}.
QString newGroupBody(const QString& name, const QList<int>& lights);

// One element of the answer to a POST that creates an object, in reply order:
// the new id (a "/groups/" prefix removed) or the error's description.
struct CreatedId {
    bool ok = false;
    QString text;  // the id, or the description
};
// `readable` false when the reply is no reply array.
QList<CreatedId> readCreateReply(const QString& reply, const QString& prefix, bool& readable);

// POST /scenes storing `lights` (number and state) under `name`, not recycled,
// each light's state by its colour mode.
QString storeSceneBody(const QString& name, const QList<QPair<int, LightState>>& lights);
// The stored state of one light as a scene body carries it.
OrderedJson sceneLightState(const LightState& s);

// One light of a scene as GET /scenes/<id> reports it.
struct SceneLight {
    QString id;
    bool hasState = false;
    LightState state;  // what was stored; members not stored keep their defaults
    bool hasOn = false;
    bool hasBri = false;
    QString colour;  // "xy 0.5, 0.4", "ct 366", "hue 100, sat 200" or empty
};
// The scene's lights in the order of its "lights" list, then any light that
// has a state only; capped at `max`. `readable` false when it is no scene.
QList<SceneLight> readScene(const QString& reply, int max, bool& readable, QString* error);
