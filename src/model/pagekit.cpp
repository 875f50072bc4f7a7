#include "model/pagekit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>

#include "bridge_api/deferredcommand.h"

namespace pagekit {

QScrollArea* scrollBox(QWidget* parent, const QRect& geometry, const QString& name) {
    auto* box = new QScrollArea(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setFrameShape(QFrame::NoFrame);
    box->setWidgetResizable(false);
    auto* inner = new QWidget;
    inner->setObjectName(name + QStringLiteral("Content"));
    inner->resize(geometry.width() - 2, 1);
    box->setWidget(inner);
    return box;
}

QWidget* content(QScrollArea* box) {
    return box->widget();
}

void fit(QScrollArea* box) {
    QWidget* inner = box->widget();
    const QRect used = inner->childrenRect();
    const int width = std::max(box->viewport()->width(), used.right() + 8);
    inner->resize(width, used.bottom() + 8);
}

QLabel* label(QWidget* parent, int x, int y, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->move(x, y + 2);
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, const QRect& geometry, const QString& text,
                    const QString& name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    return b;
}

QSlider* trackBar(QSlider* slider, QWidget* parent, const QString& name, int y, int min, int max,
                  int value) {
    slider->setParent(parent);
    slider->setObjectName(name);
    slider->setGeometry(128, y, 430, 24);
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setTracking(false);
    return slider;
}

void setSilently(QSlider* slider, int value, DeferredCommand* command) {
    if (slider) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    command->stop();
}

}  // namespace pagekit
