#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QStringList>

// Device icons for the bridge tree. Odd indices ("_outline") are "light on"
// (warm glow and rays), even indices ("_filled") "light off" (flat grey): the
// tree picks the odd image of a model for a light that is on.
QStringList imagePack16Names();

// 16 x 16 pixmaps in the order of imagePack16Names().
QList<QPixmap> imagePack16Pixmaps();

// Same images as icons carrying 16 and 32 px renderings for high-DPI screens.
QList<QIcon> makeImagePack16();

// Renders one image at an arbitrary square size (used by both lists above).
QPixmap imagePack16Pixmap(int index, int size);
