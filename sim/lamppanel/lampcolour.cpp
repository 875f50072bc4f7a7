/*
 * Maps a LampState to the colour painted for it. chromaOf picks a full-brightness colour from the
 * lamp's colormode, falling back to warm white. lampColour scales that colour by lampLevel, or
 * returns one of two greys for a lamp that is off or cannot be reached.
 */
#include "lampcolour.h"

#include <algorithm>
#include <cmath>

namespace {

// What a plain white light looks like: a warm 2700 K.
constexpr int kWhiteMired = 370;

double toSrgb(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    // Gamma-encodes a linear channel. The clamp keeps pow away from negative input and the result
    // within 0..1.
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

}  // namespace

QColor hsColour(int hue, int sat) {
    const double h = std::clamp(hue, 0, 65535) / 65536.0;
    return QColor::fromHsvF(float(h), float(std::clamp(sat, 0, 254) / 254.0), 1.0f);
}

// Black-body colour by Tanner Helland's fit of the CIE tables, 1000..40000 K.
QColor ctColour(int mired) {
    // Only 153..500 mired is used, about 6536 K down to 2000 K. The default 370 gives about 2703
    // K, t = 27.03, and so the colour (255, 167, 88).
    const double kelvin = 1e6 / std::clamp(mired, 153, 500);
    const double t = kelvin / 100.0;
    double r, g, b;
    if (t <= 66.0) {
        r = 255.0;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
    } else {
        r = 329.698727446 * std::pow(t - 60.0, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60.0, -0.0755148492);
    }
    if (t >= 66.0)
        b = 255.0;
    else if (t <= 19.0)
        b = 0.0;
    else
        b = 138.5177312231 * std::log(t - 10.0) - 305.0447927307;
    auto byte = [](double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); };
    return QColor(byte(r), byte(g), byte(b));
}

QColor xyColour(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || y <= 0.0 || x < 0.0 || x + y > 1.0)
        return QColor(255, 255, 255);
    // xyY with Y = 1 to XYZ, then to linear sRGB (D65).
    const double X = x / y;
    const double Y = 1.0;
    const double Z = (1.0 - x - y) / y;
    double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
    double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
    double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
    r = std::max(r, 0.0);
    g = std::max(g, 0.0);
    b = std::max(b, 0.0);
    // Out-of-gamut colours come back too bright; keep the hue, scale to fit.
    const double top = std::max({r, g, b});
    if (top <= 0.0) return QColor(255, 255, 255);
    // Each channel is divided by the largest one before gamma, so the strongest reaches 255. For
    // example, x = y = 1/3 gives (255, 229, 225).
    auto byte = [top](double v) { return int(std::lround(toSrgb(v / top) * 255.0)); };
    return QColor(byte(r), byte(g), byte(b));
}

QColor chromaOf(const LampState& lamp) {
    if (lamp.colormode == QLatin1String("hs")) return hsColour(lamp.hue, lamp.sat);
    if (lamp.colormode == QLatin1String("ct")) return ctColour(lamp.ct);
    if (lamp.colormode == QLatin1String("xy")) return xyColour(lamp.x, lamp.y);
    // Any other mode, including an empty one, is shown as kWhiteMired warm white.
    return ctColour(kWhiteMired);
}

double lampLevel(const LampState& lamp) {
    // Without a brightness the lamp is drawn at full level. With one, bri 0 and 1 both map to 0.3,
    // 127 to about 0.65, and 254 to 1.0.
    if (!lamp.hasBri) return 1.0;
    // Brightness 1 is the dimmest glow, not darkness.
    return 0.3 + 0.7 * std::clamp(lamp.bri - 1, 0, 253) / 253.0;
}

QColor offGrey() {
    return QColor(0x5c, 0x5c, 0x5c);
}
QColor unreachableGrey() {
    return QColor(0x3c, 0x3c, 0x3c);
}

QColor lampColour(const LampState& lamp, bool bridgeAnswering) {
    if (!bridgeAnswering || !lamp.reachable) return unreachableGrey();
    if (!lamp.on) return offGrey();
    const QColor c = chromaOf(lamp);
    const double level = lampLevel(lamp);
    // Scaling every channel by the same level keeps the hue: warm white (255, 167, 88) at level
    // 0.3 becomes (77, 50, 26).
    auto scale = [level](int v) { return int(std::lround(v * level)); };
    return QColor(scale(c.red()), scale(c.green()), scale(c.blue()));
}
