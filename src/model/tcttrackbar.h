#pragma once

#include "model/tbitmaptrackbar.h"

// Colour-temperature slider: the track runs from a pale cold blue on the left
// (153 mired) to a warm amber on the right (500 mired).
class TCTTrackBar : public TBitmapTrackBar {
    Q_OBJECT
public:
    using TBitmapTrackBar::TBitmapTrackBar;

    void fillTrack(QImage& image) const override;
    static QRgb columnColour(int x, int width);
};
