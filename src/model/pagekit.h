#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

#include "model/lightstate.h"

class QGroupBox;
class QObject;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QSpinBox;
class QWidget;
class DeferredCommand;

// Small builders for the model's pages, which place their controls at fixed
// positions as the program's layouts are drawn.
namespace pagekit {

// The size pages are laid out for: the tab control's page area at the main
// window's designed size. A larger window gives pages more room.
inline constexpr QSize kPageSize(587, 503);

// Keeps `w` at its place and its margins to the right and bottom edges of its
// parent as laid out for a parent of `designParent` size, so it grows with a
// larger parent (never below its own size).
void growWithParent(QWidget* w, QSize designParent = kPageSize);

// A scroll box whose content grows with what is placed in it (see fit()).
// A box that fills its page grows with it (growWithParent) when `growsWithPage`.
QScrollArea* scrollBox(QWidget* parent, const QRect& geometry, const QString& name,
                       bool growsWithPage = false);
QWidget* content(QScrollArea* box);
// Makes the content large enough for all of its children.
void fit(QScrollArea* box);

QLabel* label(QWidget* parent, int x, int y, const QString& text);
QPushButton* button(QWidget* parent, const QRect& geometry, const QString& text,
                    const QString& name);

QGroupBox* groupBox(QWidget* parent, const QRect& geometry, const QString& title,
                    const QString& name);
// Puts `slider` on `parent` at `geometry` over min..max at `value`; it reports on release.
QSlider* placeSlider(QSlider* slider, QWidget* parent, const QRect& geometry, int min, int max,
                     int value, const QString& name);
// A whole-number box over min..max showing `value`.
QSpinBox* numberBox(QWidget* parent, const QRect& geometry, int min, int max, int value,
                    const QString& name);

// The labelled hue, saturation, brightness and colour-temperature sliders at the
// top of a light's or a group's page, at the model's values (the brightness one
// at `brightness`). They report on release; their values are set before any
// handler is attached, so building sends nothing.
struct ColourSliders {
    QSlider* hue;
    QSlider* sat;
    QSlider* bri;
    QSlider* ct;
};
ColourSliders colourSliders(QWidget* parent, const LightState& state, int brightness);
// Moves a slider without signalling, then stops the command it would start.
void setSilently(QSlider* slider, int value, DeferredCommand* command);

// The alert and effect buttons of a light's or a group's page; each click sends
// its body through `put`, for as long as `owner` lives.
struct AlertEffectButtons {
    QPushButton* breathe;
    QPushButton* breathe30;
    QPushButton* alertNone;
    QPushButton* colorloop;
    QPushButton* effectNone;
};
void wireAlertsAndEffects(QObject* owner, const AlertEffectButtons& buttons,
                          const std::function<void(const QString&)>& put);

}  // namespace pagekit
