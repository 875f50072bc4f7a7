#pragma once

#include <QPixmap>

class QSlider;

// The sliders of the light and group pages, horizontal and reporting on release.
QSlider* newHueTrackBar();
QSlider* newColorTemperatureTrackBar();
QSlider* newBrightnessTrackBar();
// The picture a light's page shows while the bridge cannot reach the light.
QPixmap unreachablePixmap();
