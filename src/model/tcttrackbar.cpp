/*
 * Paints the colour-temperature track column by column, blending pale blue into amber.
 */
#include "model/tcttrackbar.h"

QRgb TCTTrackBar::columnColour(int x, int width) {
    return blendColumn(qRgb(0xB1, 0xE1, 0xFB), qRgb(0xFF, 0xCB, 0x50), x, width);
}

void TCTTrackBar::fillTrack(QImage& image) const {
    fillColumns(image, &columnColour);
}
