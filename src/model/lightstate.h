#pragma once

#include <QString>

#include "bridge_api/bridgereply.h"

// The state a light and a group both carry, as the bridge last reported it.
struct LightState {
    bool FState_on = false;
    int FState_bri = 0;
    int FState_hue = 0;
    int FState_sat = 0;
    double FState_xy_x = 0.0;
    double FState_xy_y = 0.0;
    int FState_ct = 0;
    QString FState_alert;
    QString FState_effect;
    QString FState_colormode;
    bool FState_reachable = false;
};

// The members a light's state takes besides "on": its state object lists only
// those (a colour-temperature light has neither "hue" nor "sat"). Until the
// light has been read, all are taken.
struct StateMembers {
    bool bri = true;
    bool hue = true;
    bool sat = true;
    bool xy = true;
    bool ct = true;
};

// A light's object as the bridge reports it under "lights".
struct LightFields : LightState {
    QString Ftype;
    QString Fname;
    QString Fmodelid;
    QString Fswversion;
    StateMembers takes;
};

// Reads a light's object in the documented order. Returns false at the first
// value that cannot be taken; the fields read before it keep their new values,
// the rest their defaults.
bool readLightFields(const OrderedJson& light, LightFields& out);

// A reply value as the handlers store it; each throws std::runtime_error when
// the value is not of that kind.
int replyInt(const OrderedJson& v);
bool replyBool(const OrderedJson& v);
double replyReal(const OrderedJson& v);

// Bodies the light and the group send.
QString onBody(bool on);

// The body that copies a light's colour and brightness to another light: by
// colour mode "ct" or "hs"; empty for any other mode (xy is never copied).
QString copyBody(const LightState& s);
// The body that restores a light from a snapshot: as copyBody for "ct" and
// "hs", the xy pair for "xy", and on and brightness alone for any other mode;
// members the light does not take are left out.
QString restoreBody(const LightState& s, const StateMembers& takes = {});
