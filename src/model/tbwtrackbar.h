#pragma once

#include "model/tbitmaptrackbar.h"

// Brightness slider: the track runs from black (off) to white (full).
class TBWTrackBar : public TBitmapTrackBar {
    Q_OBJECT
public:
    using TBitmapTrackBar::TBitmapTrackBar;

    void fillTrack(QImage& image) const override;
    static QRgb columnColour(int x, int width);
};
