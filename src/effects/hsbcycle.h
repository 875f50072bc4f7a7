#pragma once

#include <QString>

#include "effects/effectdraw.h"

// What the random colour effect of a light is set to when it starts. Hue
// bounds are on the bridge's scale (degrees x 182); times in milliseconds,
// except the fixed transition time in tenths of a second.
struct HSBSettings {
    int FMinHue = 0;
    int FMaxHue = 360 * 182;
    int FMinSat = 0;
    int FMaxSat = 254;
    int FMinBri = 0;
    int FMaxBri = 254;
    int FMinTTS = 500;
    int FMaxTTS = 10000;
    int FTransT = 4;
    int FSpeed = 1000;
    bool Frandomtransspeed = true;
};

// One change of the effect: the state to send and the pause after it.
struct HSBCycle {
    int bri = 0;
    int sat = 0;
    int hue = 0;
    int transitiontime = 0;  // tenths of a second
    int speed = 0;           // ms until the next change
};

// Draws one change: every value from its bounds by drawTwice (bounds in either
// order; the larger one is reached only when both are equal). In random mode
// the pause is the drawn time and the fade lasts about as long; in fixed mode
// both come from the settings.
HSBCycle drawHSBCycle(const HSBSettings& s, const RandomRange& random);

// {"bri":%d,"sat":%d,"hue":%d,"transitiontime":%d}
QString hsbBody(const HSBCycle& c);
