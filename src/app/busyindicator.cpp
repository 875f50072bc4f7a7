/*
 * Animates a ring of eight dots: a 90 ms timer advances the step and repaints, and each paint dims
 * every dot by how far it trails the step, so a bright spot runs round; stopped, all dots draw
 * equally dim.
 */
#include "app/busyindicator.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int kDots = 8;
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kDots;
        update();
    });
}

void BusyIndicator::setRunning(bool running) {
    if (running)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const QPointF c(width() / 2.0, height() / 2.0);
    const qreal r = side / 2.0 - side * 0.14;
    const qreal dot = side * 0.12;
    for (int i = 0; i < kDots; ++i) {
        const qreal a = 2 * M_PI * i / kDots - M_PI / 2;
        // Adding kDots keeps the remainder non-negative; with m_step 2, dot 3 gets age 7 and alpha
        // 0.23, while dot 2 gets age 0 and full alpha.
        const int age = (m_step - i + kDots) % kDots;
        QColor col(0x28, 0xF3, 0xFF);
        col.setAlphaF(isRunning() ? 1.0 - age * 0.11 : 0.35);
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(c + QPointF(r * qCos(a), r * qSin(a)), dot, dot);
    }
}
