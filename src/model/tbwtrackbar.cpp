/*
 * Paints the brightness track column by column, blending black on the left into white.
 */
#include "model/tbwtrackbar.h"

QRgb TBWTrackBar::columnColour(int x, int width) {
    return blendColumn(qRgb(0, 0, 0), qRgb(255, 255, 255), x, width);
}

void TBWTrackBar::fillTrack(QImage& image) const {
    fillColumns(image, &columnColour);
}
