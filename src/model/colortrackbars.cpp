/*
 * Hands out new, parentless sliders of the concrete track-bar classes as plain QSlider pointers,
 * for the caller to parent, and the candle picture for unreachable lights.
 */
#include "model/colortrackbars.h"

#include "model/tbwtrackbar.h"
#include "model/tcttrackbar.h"
#include "model/tphuetrackbar.h"
#include "ui/artwork.h"

QSlider* newHueTrackBar() {
    return new TPHueTrackBar;
}

QSlider* newColorTemperatureTrackBar() {
    return new TCTTrackBar;
}

QSlider* newBrightnessTrackBar() {
    return new TBWTrackBar;
}

QPixmap unreachablePixmap() {
    return candlePixmap(128);
}
