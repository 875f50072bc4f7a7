/*
 * Builds the fixed-position widgets of the model's pages (labels, buttons, group boxes, number
 * boxes, sliders and scroll boxes), each named, placed at a given rectangle and parented so Qt
 * deletes it with its page. A scroll box holds an inner content widget that fit() sizes to its
 * children. A box that grows with its page gets a ParentFollower, an event filter on the page that
 * resizes the box and refits its content on each resize. The colour-slider and alert/effect
 * helpers combine these builders with handlers supplied by the caller.
 */
#include "model/pagekit.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "bridge_api/deferredcommand.h"
#include "model/colortrackbars.h"

namespace pagekit {

namespace {
// Resizes its widget whenever the widget's parent is resized.
class ParentFollower : public QObject {
public:
    // Records the design rectangle and the gaps to the design parent's right and bottom edges;
    // QRect::right() is x + width - 1, hence the extra 1. Example: in a 587-wide design parent, a
    // widget at x 10 and 567 wide has right() 576 and keeps m_right 10.
    ParentFollower(QWidget* w, QSize designParent)
        : QObject(w),
          m_w(w),
          m_design(w->geometry()),
          m_right(designParent.width() - w->geometry().right() - 1),
          m_bottom(designParent.height() - w->geometry().bottom() - 1) {
        // Watches the parent, not w, because the parent's resize is what moves the right and
        // bottom edges.
        w->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == m_w->parentWidget()) {
            const QSize room = m_w->parentWidget()->size();
            // Room less the design offset and margin, never below the design size; continuing the
            // example, a parent grown to 800 gives max(567, 800 - 10 - 10) = 780.
            m_w->resize(std::max(m_design.width(), room.width() - m_design.x() - m_right),
                        std::max(m_design.height(), room.height() - m_design.y() - m_bottom));
            // A scroll box's content is refitted so its width follows the new viewport.
            if (auto* box = qobject_cast<QScrollArea*>(m_w)) fit(box);
        }
        // Returns false so the parent still handles its own resize.
        return false;
    }

private:
    QWidget* m_w;
    QRect m_design;
    int m_right;
    int m_bottom;
};
}  // namespace

void growWithParent(QWidget* w, QSize designParent) {
    // A null or parentless widget has nothing to follow; the follower is a child of w and goes
    // with it.
    if (w && w->parentWidget()) new ParentFollower(w, designParent);
}

QScrollArea* scrollBox(QWidget* parent, const QRect& geometry, const QString& name,
                       bool growsWithPage) {
    auto* box = new QScrollArea(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setFrameShape(QFrame::NoFrame);
    // The box does not stretch its content; fit() sizes it, so it can grow past the viewport and
    // scroll.
    box->setWidgetResizable(false);
    auto* inner = new QWidget;
    inner->setObjectName(name + QStringLiteral("Content"));
    inner->resize(geometry.width() - 2, 1);
    box->setWidget(inner);
    if (growsWithPage) growWithParent(box);
    return box;
}

QWidget* content(QScrollArea* box) {
    return box->widget();
}

void fit(QScrollArea* box) {
    QWidget* inner = box->widget();
    const QRect used = inner->childrenRect();
    // At least as wide as the viewport, otherwise 8 pixels past the rightmost child; the height is
    // always 8 past the lowest child.
    const int width = std::max(box->viewport()->width(), used.right() + 8);
    inner->resize(width, used.bottom() + 8);
}

QLabel* label(QWidget* parent, int x, int y, const QString& text) {
    auto* l = new QLabel(text, parent);
    // Shifted 2 pixels down so the text sits level with a control placed at the same y.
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

QGroupBox* groupBox(QWidget* parent, const QRect& geometry, const QString& title,
                    const QString& name) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setGeometry(geometry);
    return g;
}

QSlider* placeSlider(QSlider* slider, QWidget* parent, const QRect& geometry, int min, int max,
                     int value, const QString& name) {
    slider->setParent(parent);
    slider->setObjectName(name);
    slider->setGeometry(geometry);
    // Range before value: a value set first would be clamped to the old range, so 254 would become
    // the default maximum of 99.
    slider->setRange(min, max);
    slider->setValue(value);
    slider->setTracking(false);
    return slider;
}

QSpinBox* numberBox(QWidget* parent, const QRect& geometry, int min, int max, int value,
                    const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

ColourSliders colourSliders(QWidget* parent, const LightState& state, int brightness) {
    auto place = [parent](QSlider* s, const QString& text, const QString& name, int y, int min,
                          int max, int value) {
        label(parent, 8, y, text);
        // Each row uses the same x positions (label at 8, slider from 128, 430 wide, 24 high), and
        // the rows are 32 pixels apart.
        return placeSlider(s, parent, QRect(128, y, 430, 24), min, max, value, name);
    };
    ColourSliders c{};
    c.hue = place(newHueTrackBar(), QStringLiteral("HUE:"), QStringLiteral("TTbHUE"), 8, 0, 360,
                  state.FState_hue / 182);
    c.sat = place(new QSlider(Qt::Horizontal), QStringLiteral("Saturation:"),
                  QStringLiteral("TTbSAT"), 40, 0, 254, state.FState_sat);
    c.bri = place(newBrightnessTrackBar(), QStringLiteral("Brightness:"), QStringLiteral("TTbBRI"),
                  72, -1, 254, brightness);
    c.ct = place(newColorTemperatureTrackBar(), QStringLiteral("Color temperature:"),
                 QStringLiteral("TTbCTR"), 104, 153, 500, state.FState_ct);
    return c;
}

void setSilently(QSlider* slider, int value, DeferredCommand* command) {
    if (slider) {
        // The blocker restores signalling at scope end, so only this setValue is silent.
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    }
    // The command is stopped even when slider is null; command itself must not be null.
    command->stop();
}

void wireAlertsAndEffects(QObject* owner, const AlertEffectButtons& buttons,
                          const std::function<void(const QString&)>& put) {
    const std::pair<QPushButton*, const char*> bodies[] = {
        {buttons.breathe, R"({"alert":"select"})"},
        {buttons.breathe30, R"({"alert":"lselect"})"},
        {buttons.alertNone, R"({"alert":"none"})"},
        {buttons.colorloop, R"({"effect":"colorloop"})"},
        {buttons.effectNone, R"({"effect":"none"})"},
    };
    for (const auto& [button, body] : bodies)
        QObject::connect(button, &QPushButton::clicked, owner,
                         [put, text = QString::fromLatin1(body)] { put(text); });
}

}  // namespace pagekit
