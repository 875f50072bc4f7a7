#pragma once

#include <QString>

// The bodies of the manual input window: what one changed control sends with
// auto-update on, and the whole state that "Update" sends.

struct ManualValues {
    double hue = 0;  // 0..65535
    double sat = 0;  // 0..254
    double bri = 0;  // 0..255
    double ct = 153;
    double x = 0;
    double y = 0;
    bool on = false;
    int alert = -1;   // "None", "Breathe once", "Breathe 15s"; -1: nothing chosen
    int effect = -1;  // "None", "Colorloop"; -1: nothing chosen
    enum Tab { HueSat, ColorTemperature, XY } tab = HueSat;
};

// The pending body after a change of the control named `control` (letter case
// ignored): `pending` unchanged for a combo box with nothing chosen or an
// unknown control.
QString manualChangeBody(const QString& control, const ManualValues& v, const QString& pending);

// The whole state "Update" sends, members in the order on, bri, effect, alert
// and the selected tab's colour.
QString manualUpdateBody(const ManualValues& v);

// A value as %g writes it: general format, up to 15 significant digits.
QString generalNumber(double v);
