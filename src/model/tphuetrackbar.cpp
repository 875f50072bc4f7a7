#include "model/tphuetrackbar.h"

namespace {

// HSL to RGB for saturation 1 and lightness 0.5, where q = 1 and p = 0.
double channel(double t) {
    if (t < 0.0) t += 1.0;
    if (t > 1.0) t -= 1.0;
    if (t < 1.0 / 6.0) return 6.0 * t;
    if (t < 1.0 / 2.0) return 1.0;
    if (t < 2.0 / 3.0) return 6.0 * (2.0 / 3.0 - t);
    return 0.0;
}

}  // namespace

QRgb TPHueTrackBar::columnColour(int x, int width) {
    const double h = width > 0 ? double(x) / width : 0.0;
    const int r = roundHalfEven(channel(h + 1.0 / 3.0) * 255.0);
    int g = roundHalfEven(channel(h) * 255.0);
    const int b = roundHalfEven(channel(h - 1.0 / 3.0) * 255.0);
    // Full green looks brighter than full red or blue; a quarter less evens the circle.
    g -= g / 4;
    return qRgb(r, g, b);
}

void TPHueTrackBar::fillTrack(QImage& image) const {
    fillColumns(image, &columnColour);
}
