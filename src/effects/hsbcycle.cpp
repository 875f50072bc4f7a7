/*
 * Draws one random colour change from the settings' bounds and writes it as a bridge state body.
 */
#include "effects/hsbcycle.h"

namespace {
int draw(int a, int b, const RandomRange& random) {
    return static_cast<int>(drawTwice(a, b, random));
}
}  // namespace

HSBCycle drawHSBCycle(const HSBSettings& s, const RandomRange& random) {
    HSBCycle c;
    c.hue = draw(s.FMinHue, s.FMaxHue, random);
    c.sat = draw(s.FMinSat, s.FMaxSat, random);
    c.bri = draw(s.FMinBri, s.FMaxBri, random);
    const int t = draw(s.FMinTTS, s.FMaxTTS, random);
    if (s.Frandomtransspeed) {
        c.speed = t;
        // t is in ms and transitiontime in tenths of a second, so 2500 ms gives 25: the fade lasts
        // about as long as the pause.
        c.transitiontime = t / 100;
    } else {
        c.speed = s.FSpeed;
        c.transitiontime = s.FTransT;
    }
    return c;
}

QString hsbBody(const HSBCycle& c) {
    return QStringLiteral(R"({"bri":%1,"sat":%2,"hue":%3,"transitiontime":%4})")
        .arg(c.bri)
        .arg(c.sat)
        .arg(c.hue)
        .arg(c.transitiontime);
}
