/*
 * Lays out and paints one section per watched bridge: a header row, then a grid of lamp cells. The
 * layout depends on the widget's width and on each watcher's lamp count. columns gives the cells
 * across, sectionHeight and heightForWidth stack the sections, and paintEvent and lampCentre
 * repeat the same arithmetic, so a change to the cell geometry has to be made in all of them.
 * Watchers are held through QPointer, and a destroyed one counts as having no lamps.
 */
#include "lamppanelview.h"

#include "bridgewatcher.h"
#include "lampcolour.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace {

const QColor kBackdropTop(0x12, 0x15, 0x1b);
const QColor kBackdropBottom(0x0b, 0x0d, 0x11);
const QColor kTitle(0xe9, 0xed, 0xf3);
const QColor kMuted(0x8a, 0x93, 0xa3);
const QColor kGood(0x3c, 0xd6, 0x7e);
const QColor kBad(0xff, 0x5d, 0x52);

QFont sized(const QFont& base, int pixels, bool bold = false) {
    QFont f = base;
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QString caption(const LampState& lamp, bool answering) {
    // Follows the same order of cases as lampColour, so the text matches the disc. A lamp at bri
    // 127 in hs mode reads "50 %  ·  hs".
    if (!answering || !lamp.reachable) return QStringLiteral("unreachable");
    if (!lamp.on) return QStringLiteral("off");
    QString mode = lamp.colormode.isEmpty() ? QStringLiteral("white") : lamp.colormode;
    if (!lamp.hasBri) return mode;
    return QStringLiteral("%1 %  \u00b7  %2").arg(qRound(lamp.bri * 100.0 / 254.0)).arg(mode);
}

}  // namespace

LampPanelView::LampPanelView(QWidget* parent) : QWidget(parent) {
    // The backdrop gradient covers every pixel, so Qt does not need to clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height depends on width, because fewer columns mean more lamp rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LampPanelView::addBridge(BridgeWatcher* watcher) {
    m_watchers.append(watcher);
    // A change may add or remove lamps, so the minimum height is recomputed before the repaint.
    connect(watcher, &BridgeWatcher::changed, this, [this] {
        setMinimumHeight(heightForWidth(width()));
        update();
    });
    setMinimumHeight(heightForWidth(width()));
    update();
}

int LampPanelView::columns(int width) const {
    // Gives at least one column even when the widget is narrower than a cell. A width of 560 gives
    // (560 - 24) / 106 = 5 columns.
    return std::max(1, (width - 2 * kMargin) / kCellWidth);
}

int LampPanelView::sectionHeight(int bridge, int width) const {
    const BridgeWatcher* w = m_watchers.at(bridge);
    const int lamps = w ? int(w->view().lamps.size()) : 0;
    // Rounds up and never drops below one row, so a bridge with no lamps still gets room for its
    // message. Seven lamps in 5 columns give 2 rows and 50 + 208 = 258 pixels; no lamps give 154.
    const int rows = std::max(1, (lamps + columns(width) - 1) / columns(width));
    return kHeaderHeight + rows * kCellHeight;
}

int LampPanelView::heightForWidth(int width) const {
    int h = kMargin;
    for (int i = 0; i < m_watchers.size(); ++i) h += sectionHeight(i, width) + kSectionGap;
    // There is one gap fewer than sections: a single 258-pixel section gives 12 + 276 + 12 - 18 =
    // 282.
    return h + kMargin - kSectionGap;
}

void LampPanelView::setPreferredColumns(int columns) {
    m_preferredColumns = std::max(1, columns);
    updateGeometry();
}

QSize LampPanelView::sizeHint() const {
    const int width = 2 * kMargin + m_preferredColumns * kCellWidth;
    return QSize(width, heightForWidth(width));
}

QPoint LampPanelView::lampCentre(int bridge, int index) const {
    int top = kMargin;
    // Walks the sections above with the current width, in the same way paintEvent advances top.
    for (int i = 0; i < bridge; ++i) top += sectionHeight(i, width()) + kSectionGap;
    const int cols = columns(width());
    const int left = (width() - cols * kCellWidth) / 2;
    const QRect cell(left + (index % cols) * kCellWidth,
                     top + kHeaderHeight + (index / cols) * kCellHeight, kCellWidth, kCellHeight);
    // The offset kLampRadius + 16 matches the disc centre used by paintLamp, without its
    // half-pixel shift.
    return QPoint(cell.center().x(), cell.top() + kLampRadius + 16);
}

void LampPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    setMinimumHeight(heightForWidth(width()));
}

void LampPanelView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient backdrop(0, 0, 0, height());
    backdrop.setColorAt(0.0, kBackdropTop);
    backdrop.setColorAt(1.0, kBackdropBottom);
    p.fillRect(rect(), backdrop);

    const int cols = columns(width());
    const int left = (width() - cols * kCellWidth) / 2;
    int top = kMargin;
    for (int i = 0; i < m_watchers.size(); ++i) {
        const BridgeWatcher* w = m_watchers.at(i);
        const int height = sectionHeight(i, width());
        if (!w) continue;
        const QRect section(kMargin / 2, top, width() - kMargin, height);
        // A faint card behind each bridge keeps the sections apart.
        p.setPen(QPen(QColor(255, 255, 255, 18), 1.0));
        p.setBrush(QColor(255, 255, 255, 7));
        // The card starts 6.5 pixels above the section top, and the half-pixel insets line the
        // 1-pixel border up with whole pixels.
        p.drawRoundedRect(QRectF(section).adjusted(0.5, -6.5, -0.5, 0.5), 12, 12);
        paintHeader(p, QRect(left + 8, top, cols * kCellWidth - 16, kHeaderHeight), *w);
        const BridgeView& view = w->view();
        for (int n = 0; n < view.lamps.size(); ++n) {
            const QRect cell(left + (n % cols) * kCellWidth,
                             top + kHeaderHeight + (n / cols) * kCellHeight, kCellWidth,
                             kCellHeight);
            paintLamp(p, cell, view.lamps.at(n), view.answering);
        }
        // An answering bridge with no lamps is described as empty. One that is not answering may
        // simply not have been read yet.
        if (view.lamps.isEmpty()) {
            p.setPen(kMuted);
            p.setFont(sized(font(), 13));
            p.drawText(QRect(left, top + kHeaderHeight, cols * kCellWidth, kCellHeight),
                       Qt::AlignCenter,
                       view.answering ? QStringLiteral("This bridge has no lamps.")
                                      : QStringLiteral("No lamps known yet."));
        }
        top += height + kSectionGap;
    }
    if (m_watchers.isEmpty()) {
        p.setPen(kMuted);
        p.setFont(sized(font(), 14));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No bridges to watch"));
    }
}

void LampPanelView::paintHeader(QPainter& p, const QRect& area,
                                const BridgeWatcher& watcher) const {
    const BridgeView& view = watcher.view();
    const QPointF dot(area.left() + 6, area.top() + 18);
    // Green or red by answering state, drawn twice: a faint 7.5-pixel halo under a solid 4.5-pixel
    // dot.
    QColor glow = view.answering ? kGood : kBad;
    glow.setAlpha(70);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(dot, 7.5, 7.5);
    p.setBrush(view.answering ? kGood : kBad);
    p.drawEllipse(dot, 4.5, 4.5);

    const QString title = view.name.isEmpty() ? view.address : view.name;
    const QFont titleFont = sized(font(), 16, true);
    p.setFont(titleFont);
    p.setPen(kTitle);
    const QRect titleBox(area.left() + 20, area.top() + 6, area.width() - 20, 24);
    const QString shown =
        QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleBox.width() / 2);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, shown);

    int on = 0;
    for (const LampState& l : view.lamps) on += (l.on && l.reachable) ? 1 : 0;
    QString detail = view.answering
                         ? QStringLiteral("%1 lamps, %2 on").arg(view.lamps.size()).arg(on)
                         : QStringLiteral("not answering: %1").arg(view.problem);
    // The address is added in front only when a bridge name is the title, so it never appears
    // twice.
    if (title != view.address) detail = view.address + QStringLiteral("   \u00b7   ") + detail;
    const QFont small = sized(font(), 12);
    p.setFont(small);
    p.setPen(view.answering ? kMuted : kBad.lighter(115));
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(shown);
    // The detail starts 16 pixels after the title's actual drawn width, not after the half-width
    // limit.
    const QRect detailBox(titleBox.left() + titleWidth + 16, titleBox.top(),
                          area.right() - titleBox.left() - titleWidth - 16, titleBox.height());
    p.drawText(detailBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(detail, Qt::ElideRight, detailBox.width()));

    p.setPen(QPen(QColor(255, 255, 255, 22), 1.0));
    p.drawLine(QPointF(area.left(), area.bottom() - 6.5),
               QPointF(area.right(), area.bottom() - 6.5));
}

void LampPanelView::paintLamp(QPainter& p, const QRect& cell, const LampState& lamp,
                              bool answering) const {
    const QPointF c(cell.center().x() + 0.5, cell.top() + kLampRadius + 16.5);
    const qreal r = kLampRadius;
    const QColor colour = lampColour(lamp, answering);
    const bool lit = answering && lamp.reachable && lamp.on;

    if (lit) {
        // The glow reaches further the brighter the lamp.
        const double level = lampLevel(lamp);
        // The halo radius grows with level: 1.515 r at level 0.3 and 1.9 r at 1.0, about 33 and 42
        // pixels.
        const qreal reach = r * (1.35 + 0.55 * level);
        QColor inner = colour;
        inner.setAlphaF(0.55 * level + 0.15);
        QColor outer = colour;
        outer.setAlpha(0);
        QRadialGradient halo(c, reach);
        halo.setColorAt(0.0, inner);
        // The colour stays solid out to the disc's edge and fades only beyond it, so the halo
        // reads as light around the bulb.
        halo.setColorAt(r / reach, inner);
        halo.setColorAt(1.0, outer);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, reach, reach);

        p.setBrush(colour);
        p.setPen(QPen(colour.lighter(140), 1.2));
        p.drawEllipse(c, r, r);
    } else {
        QRadialGradient body(c - QPointF(r * 0.3, r * 0.35), r * 1.3);
        body.setColorAt(0.0, colour.lighter(120));
        body.setColorAt(1.0, colour.darker(150));
        p.setBrush(body);
        p.setPen(QPen(QColor(255, 255, 255, 28), 1.2));
        p.drawEllipse(c, r, r);
        if (!answering || !lamp.reachable) {
            // A broken ring marks a lamp the bridge cannot reach.
            QPen dash(QColor(kBad.red(), kBad.green(), kBad.blue(), 170), 1.6);
            dash.setDashPattern({3.0, 3.0});
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, r + 4.0, r + 4.0);
        }
    }
    // A gloss in the upper left makes the disc read as a glass bulb; the rest
    // of it shows the exact colour.
    QRadialGradient gloss(c - QPointF(r * 0.38, r * 0.42), r * 0.55);
    gloss.setColorAt(0.0, QColor(255, 255, 255, lit ? 150 : 60));
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(c - QPointF(r * 0.38, r * 0.42), r * 0.55, r * 0.55);

    // The name box starts 68 pixels below the cell top, 8 under the disc. The caption sits 15
    // lower, and both 16-pixel boxes end within the 104-pixel cell.
    const QRect nameBox(cell.left() + 3, cell.top() + 2 * kLampRadius + 24, cell.width() - 6, 16);
    const QFont nameFont = sized(font(), 11, true);
    p.setFont(nameFont);
    p.setPen(lit ? kTitle : kMuted);
    p.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(lamp.name, Qt::ElideRight, nameBox.width()));
    const QFont small = sized(font(), 10);
    p.setFont(small);
    p.setPen(!answering || !lamp.reachable ? kBad.lighter(110) : kMuted);
    p.drawText(nameBox.translated(0, 15), Qt::AlignHCenter | Qt::AlignVCenter,
               caption(lamp, answering));
}
