#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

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

}  // namespace pagekit
