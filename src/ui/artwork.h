#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

// The program's logo: a glowing bulb inside a ring of coloured light
// segments, on a transparent background.
QPixmap lumoraLogo(int size = 128);

// "Lumora" in gradient lettering with a soft cyan glow, transparent
// background; meant for the loading window's dark blue backdrop.
QPixmap lumoraLettering(QSize size = QSize(447, 134));

// A red rotating warning beacon sending out its light, on a transparent
// background: the marker of a light the bridge cannot reach.
QPixmap candlePixmap(int size = 128);

// The logo at the usual window and taskbar sizes.
QIcon lumoraWindowIcon();
