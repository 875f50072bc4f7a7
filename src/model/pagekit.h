#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QWidget;
class DeferredCommand;

// Small builders for the model's pages, which place their controls at fixed
// positions as the program's layouts are drawn.
namespace pagekit {

// A scroll box whose content grows with what is placed in it (see fit()).
QScrollArea* scrollBox(QWidget* parent, const QRect& geometry, const QString& name);
QWidget* content(QScrollArea* box);
// Makes the content large enough for all of its children.
void fit(QScrollArea* box);

QLabel* label(QWidget* parent, int x, int y, const QString& text);
QPushButton* button(QWidget* parent, const QRect& geometry, const QString& text,
                    const QString& name);

// A colour or level slider at (128, y), 430 wide, reporting on release; its
// value is set before any handler is attached, so building sends nothing.
QSlider* trackBar(QSlider* slider, QWidget* parent, const QString& name, int y, int min, int max,
                  int value);
// Moves a slider without signalling, then stops the command it would start.
void setSilently(QSlider* slider, int value, DeferredCommand* command);

}  // namespace pagekit
