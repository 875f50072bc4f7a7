#pragma once

#include <QList>
#include <QString>

// One lamp as the bridge's datastore describes it.
struct LampState {
    QString id;
    QString name;
    bool on = false;
    bool hasBri = false;  // on/off plugs have no brightness
    int bri = 0;          // 0..254
    int hue = 0;          // 0..65535
    int sat = 0;          // 0..254
    int ct = 0;           // mired
    double x = 0.0;
    double y = 0.0;
    QString colormode;  // "hs", "ct", "xy" or empty
    bool reachable = true;

    bool operator==(const LampState&) const = default;
};

// What the panel knows of one bridge.
struct BridgeView {
    QString address;
    QString name;
    bool answering = false;  // the last poll got a readable datastore
    QString problem;         // why not, for the panel
    QList<LampState> lamps;  // the last lamps read, kept while the bridge is silent

    bool operator==(const BridgeView&) const = default;
};
