#include "model/colortrackbars.h"

#include <QSlider>

QSlider* newHueTrackBar() {
    return new QSlider(Qt::Horizontal);
}

QSlider* newColorTemperatureTrackBar() {
    return new QSlider(Qt::Horizontal);
}

QSlider* newBrightnessTrackBar() {
    return new QSlider(Qt::Horizontal);
}

QPixmap unreachablePixmap() {
    QPixmap p(128, 128);
    p.fill(Qt::red);
    return p;
}
