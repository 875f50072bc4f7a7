#pragma once

#include "model/tbitmaptrackbar.h"

// Hue slider: the track shows the colour circle, red at both ends, so the thumb
// sits over the hue it selects (on 0..360, value v over hue v / 360).
class TPHueTrackBar : public TBitmapTrackBar {
    Q_OBJECT
public:
    using TBitmapTrackBar::TBitmapTrackBar;

    void fillTrack(QImage& image) const override;
    // The colour of column x of a track `width` pixels wide.
    static QRgb columnColour(int x, int width);
};
