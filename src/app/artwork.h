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

// The logo at the usual window and taskbar sizes.
QIcon lumoraWindowIcon();
