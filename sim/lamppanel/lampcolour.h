#pragma once

#include "lampstate.h"

#include <QColor>

// Colour of a light at full brightness, from each of the bridge's colour modes.
QColor hsColour(int hue, int sat);    // hue 0..65535, sat 0..254
QColor ctColour(int mired);           // 153 (cold) .. 500 (warm)
QColor xyColour(double x, double y);  // CIE 1931 chromaticity, shown in sRGB
QColor chromaOf(const LampState& lamp);

// 0..1: how bright the lamp is drawn, a dim lamp still visibly lit.
double lampLevel(const LampState& lamp);

// The colour the panel paints: the chroma at the lamp's brightness, or grey
// when the lamp is off or cannot be reached.
QColor lampColour(const LampState& lamp, bool bridgeAnswering = true);

QColor offGrey();
QColor unreachableGrey();
