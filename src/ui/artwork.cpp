/*
 * Paints the program's pictures in code: the logo, the window icon built from it, the glowing
 * "Lumora" lettering and the red beacon marker. The logo and beacon drawers use a fixed 128-unit
 * grid. onGrid scales a painter over a transparent square pixmap, so one drawing serves every
 * size. The lettering instead fits a text path into the requested size, paints a blurred copy as a
 * glow, and then paints the letters and a sheen over it. Within each picture later calls paint
 * over earlier ones, so the order of the helper calls sets what lies on top.
 */
#include "ui/artwork.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Side of the square design space for all logo and beacon coordinates; onGrid scales by size /
// 128, so at 32 px one unit is 0.25 px.
constexpr qreal kLogoGrid = 128.0;

// The glass is symmetric about x 64, the grid's centre. Its neck sits at y 80 between x 55 and 73
// and its round top reaches y 30. closeSubpath adds the straight bottom edge, which the socket
// bands later cover.
QPainterPath bulbOutline() {
    QPainterPath p;
    p.moveTo(55.0, 80.0);
    p.cubicTo(55.0, 70.0, 42.0, 64.0, 42.0, 52.0);
    p.cubicTo(42.0, 39.8, 51.8, 30.0, 64.0, 30.0);
    p.cubicTo(76.2, 30.0, 86.0, 39.8, 86.0, 52.0);
    p.cubicTo(86.0, 64.0, 73.0, 70.0, 73.0, 80.0);
    p.closeSubpath();
    return p;
}

// 12 arcs of 30 degrees with a 7-degree gap, so each painted arc spans 23 degrees. Each arc is
// drawn twice: a 14-wide translucent halo, then a 9-wide solid stroke on top.
void drawRing(QPainter& p) {
    constexpr int segments = 12;
    constexpr qreal span = 360.0 / segments;
    constexpr qreal gap = 7.0;
    const QRectF ring(14.0, 14.0, 100.0, 100.0);
    for (int i = 0; i < segments; ++i) {
        // Start at cyan at the top and walk the hue wheel clockwise.
        const QColor colour =
            QColor::fromHsvF(std::fmod(0.5 + i / qreal(segments), 1.0), 0.78, 1.0);
        // Qt counts angles counter-clockwise from 3 o'clock in sixteenths of a degree, so starting
        // near 90 with a negative span walks clockwise. For i = 1: start = 90 - 30 - 3.5 = 56.5,
        // and the arc runs 23 degrees clockwise to 33.5.
        const qreal start = 90.0 - i * span - gap / 2.0;
        QColor halo = colour.lighter(130);
        halo.setAlphaF(0.35);
        p.setPen(QPen(halo, 14.0, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, int(start * 16), int(-(span - gap) * 16));
        p.setPen(QPen(colour, 9.0, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(ring, int(start * 16), int(-(span - gap) * 16));
    }
}

// Layers from back to front: a soft glow disc, the gradient glass with its outline, a white
// highlight arc, and then three shrinking metal bands from y 80 to 96 that form the base under the
// neck.
void drawBulb(QPainter& p) {
    QRadialGradient glow(QPointF(64.0, 54.0), 38.0);
    glow.setColorAt(0.0, QColor(255, 250, 225, 235));
    glow.setColorAt(0.55, QColor(255, 236, 170, 120));
    glow.setColorAt(1.0, QColor(255, 230, 150, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(64.0, 54.0), 38.0, 38.0);

    // The gradient centre sits up and to the left of the glass, so the brightest spot is
    // off-centre, like a reflection.
    QRadialGradient glass(QPointF(58.0, 46.0), 34.0);
    glass.setColorAt(0.0, QColor(255, 255, 250));
    glass.setColorAt(0.45, QColor(255, 226, 120));
    glass.setColorAt(1.0, QColor(255, 170, 20));
    p.setBrush(glass);
    p.setPen(QPen(QColor(200, 120, 0), 2.0));
    p.drawPath(bulbOutline());

    p.setPen(QPen(QColor(255, 255, 255, 200), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(48.0, 36.0, 24.0, 24.0), 100 * 16, 60 * 16);

    QLinearGradient metal(QPointF(54.0, 0.0), QPointF(74.0, 0.0));
    metal.setColorAt(0.0, QColor(120, 140, 170));
    metal.setColorAt(0.5, QColor(220, 230, 245));
    metal.setColorAt(1.0, QColor(110, 125, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(54.5, 80.0, 19.0, 5.0), 2.0, 2.0);
    p.drawRoundedRect(QRectF(55.5, 86.0, 17.0, 5.0), 2.0, 2.0);
    p.drawRoundedRect(QRectF(59.0, 92.0, 10.0, 4.0), 2.0, 2.0);
}

// The beacon, on the same 128 grid as the logo.
constexpr QPointF kBeaconLight(64.0, 66.0);

// Red glass from y 36 down to 92 between x 41 and 87. The same path serves as the clip that keeps
// the inner glow inside the glass.
QPainterPath beaconDome() {
    QPainterPath p;
    p.moveTo(41.0, 92.0);
    p.lineTo(41.0, 62.0);
    p.cubicTo(41.0, 45.0, 51.0, 36.0, 64.0, 36.0);
    p.cubicTo(77.0, 36.0, 87.0, 45.0, 87.0, 62.0);
    p.lineTo(87.0, 92.0);
    p.closeSubpath();
    return p;
}

// Two beams sweep out sideways from the lamp, fading with distance.
void drawBeaconBeams(QPainter& p) {
    // side -1 and 1 put the tips at x 0 and 128, the two grid edges. Each beam is a wedge from the
    // lamp whose far edge bows slightly outward between y 40 and 84.
    for (int side : {-1, 1}) {
        const qreal tip = 64.0 + side * 64.0;
        QPainterPath beam;
        beam.moveTo(kBeaconLight);
        beam.lineTo(tip, 40.0);
        beam.quadTo(tip + side * 4.0, 62.0, tip, 84.0);
        beam.closeSubpath();
        // The gradient runs horizontally from the light to the tip, so alpha falls from 200 to 0
        // along the beam's length.
        QLinearGradient fade(kBeaconLight, QPointF(tip, kBeaconLight.y()));
        fade.setColorAt(0.0, QColor(255, 70, 50, 200));
        fade.setColorAt(0.45, QColor(255, 60, 40, 110));
        fade.setColorAt(1.0, QColor(255, 40, 30, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(fade);
        p.drawPath(beam);
    }
    // Drawn after both beams, so the halo blends over their bases; the pen is still NoPen from the
    // loop.
    QRadialGradient halo(kBeaconLight, 50.0);
    halo.setColorAt(0.0, QColor(255, 80, 60, 150));
    halo.setColorAt(0.5, QColor(255, 40, 30, 60));
    halo.setColorAt(1.0, QColor(255, 30, 20, 0));
    p.setBrush(halo);
    p.drawEllipse(kBeaconLight, 50.0, 50.0);
}

// Short strokes fanned over the dome, as drawn warning lights have.
void drawBeaconRays(QPainter& p) {
    const QPointF hub(64.0, 64.0);
    // With y pointing down, negative angles point upward and -90 is straight up. The two outermost
    // rays (-22 and -158) are the side rays, running from radius 38 to 47; the three upper ones
    // run from 40 to 53.
    for (qreal angle : {-90.0, -55.0, -125.0, -22.0, -158.0}) {
        const qreal a = qDegreesToRadians(angle);
        const QPointF dir(std::cos(a), std::sin(a));
        const bool side = angle > -30.0 || angle < -150.0;
        const qreal from = side ? 38.0 : 40.0;
        const qreal to = side ? 47.0 : 53.0;
        const QLineF ray(hub + dir * from, hub + dir * to);
        // Each ray is a wide translucent stroke under a narrow solid one, the same glow-then-core
        // layering as the logo ring.
        p.setPen(QPen(QColor(255, 90, 60, 90), 8.0, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(ray);
        p.setPen(QPen(QColor(255, 72, 48), 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(ray);
    }
}

// The dome comes first, then the clipped inner glow and ribs, then the highlights, and last the
// base, whose top band from y 90 overlaps the dome's foot at 92.
void drawBeaconLamp(QPainter& p) {
    const QPainterPath dome = beaconDome();
    QLinearGradient glass(QPointF(41.0, 0.0), QPointF(87.0, 0.0));
    glass.setColorAt(0.0, QColor(0x8a, 0x08, 0x0c));
    glass.setColorAt(0.3, QColor(0xe8, 0x1e, 0x1e));
    glass.setColorAt(0.55, QColor(0xff, 0x3a, 0x2a));
    glass.setColorAt(1.0, QColor(0x7a, 0x06, 0x0a));
    p.setPen(QPen(QColor(0x5a, 0x04, 0x08), 2.0));
    p.setBrush(glass);
    p.drawPath(dome);

    // The lit bulb inside shines through the red glass.
    p.save();
    p.setClipPath(dome);
    QRadialGradient core(kBeaconLight, 24.0);
    core.setColorAt(0.0, QColor(255, 250, 220, 255));
    core.setColorAt(0.25, QColor(255, 214, 120, 235));
    core.setColorAt(0.6, QColor(255, 90, 50, 120));
    core.setColorAt(1.0, QColor(255, 60, 40, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(core);
    p.drawEllipse(kBeaconLight, 24.0, 24.0);
    // Ribs of the moulded glass.
    p.setPen(QPen(QColor(120, 0, 0, 70), 1.5));
    for (qreal x : {50.0, 57.0, 71.0, 78.0}) p.drawLine(QLineF(x, 40.0, x, 92.0));
    // restore drops the dome clip, so the highlights and the base below can paint outside the
    // glass.
    p.restore();

    p.setPen(QPen(QColor(255, 255, 255, 170), 4.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QLineF(47.5, 60.0, 47.5, 84.0));
    p.setPen(QPen(QColor(255, 255, 255, 200), 3.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(45.5, 41.0, 26.0, 26.0), 115 * 16, 50 * 16);

    QLinearGradient metal(QPointF(30.0, 0.0), QPointF(98.0, 0.0));
    metal.setColorAt(0.0, QColor(0x3a, 0x3f, 0x48));
    metal.setColorAt(0.35, QColor(0x9a, 0xa3, 0xb0));
    metal.setColorAt(0.6, QColor(0x6b, 0x73, 0x80));
    metal.setColorAt(1.0, QColor(0x2c, 0x30, 0x38));
    p.setPen(QPen(QColor(0x1e, 0x21, 0x27), 1.5));
    p.setBrush(metal);
    p.drawRoundedRect(QRectF(36.0, 90.0, 56.0, 9.0), 2.5, 2.5);
    p.drawRoundedRect(QRectF(28.0, 98.0, 72.0, 12.0), 3.5, 3.5);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.drawLine(QLineF(31.0, 100.5, 97.0, 100.5));
}

// Three box blur passes approximate a gaussian closely enough for a glow.
QImage blurred(const QImage& source, int radius) {
    // Premultiplied pixels let colour and alpha be averaged channel by channel. A radius below 1
    // returns the converted image unblurred.
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius < 1) return img;
    const int w = img.width();
    const int h = img.height();
    std::vector<int> acc(4 * static_cast<size_t>(std::max(w, h)) + 4);
    // One box-blur pass along every row (horizontal) or every column. The line is copied out
    // first, so the running sums read the original values while results are written back in place.
    auto pass = [&](bool horizontal) {
        const int lines = horizontal ? h : w;
        const int len = horizontal ? w : h;
        std::vector<QRgb> line(static_cast<size_t>(len));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(img.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(img.scanLine(i))[l];
            };
            for (int i = 0; i < len; ++i) line[static_cast<size_t>(i)] = at(i);
            int sa = 0, sr = 0, sg = 0, sb = 0;
            auto px = [&](int i) {
                // Outside the line px returns 0, so the edges fade as if the image were surrounded
                // by transparent pixels.
                return (i < 0 || i >= len) ? QRgb(0) : line[static_cast<size_t>(i)];
            };
            // Primes the window sum for pixel 0, covering indexes -radius to radius.
            for (int i = -radius; i <= radius; ++i) {
                const QRgb c = px(i);
                sa += qAlpha(c);
                sr += qRed(c);
                sg += qGreen(c);
                sb += qBlue(c);
            }
            const int n = 2 * radius + 1;
            // Sliding window: after pixel i is written, pixel i+radius+1 is added and pixel
            // i-radius dropped, so each pixel costs the same whatever the radius. With radius 2, n
            // = 5, and pixel 0 averages indexes -2 to 2, two of which are transparent padding.
            for (int i = 0; i < len; ++i) {
                at(i) = qRgba(sr / n, sg / n, sb / n, sa / n);
                const QRgb in = px(i + radius + 1);
                const QRgb out = px(i - radius);
                sa += qAlpha(in) - qAlpha(out);
                sr += qRed(in) - qRed(out);
                sg += qGreen(in) - qGreen(out);
                sb += qBlue(in) - qBlue(out);
            }
        }
    };
    // Horizontal then vertical, three rounds over; each round widens and softens the blur.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return img;
}

// A square transparent picture of `size` pixels drawn on the 128 grid.
template <typename Draw>
QPixmap onGrid(int size, Draw draw) {
    // A size below 1 still yields a 1-pixel pixmap rather than an empty one.
    size = std::max(size, 1);
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 128 grid units onto size pixels, so the drawers never need to know the output size.
    p.scale(size / kLogoGrid, size / kLogoGrid);
    draw(p);
    return pixmap;
}

}  // namespace

// The ring is painted first and the bulb over it in the centre.
QPixmap lumoraLogo(int size) {
    return onGrid(size, [](QPainter& p) {
        drawRing(p);
        drawBulb(p);
    });
}

// The word is built as a path at 100 px, then fitted into the size minus a 12% margin with its
// aspect ratio kept. For the default 447 x 134, margin = 134 * 0.12 = 16.08, so the target is
// about 414.8 x 101.8, and the smaller of the two ratios is used so the word fits both ways.
QPixmap lumoraLettering(QSize size) {
    size = size.expandedTo(QSize(1, 1));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath text;
    // addText puts the baseline at y 0, so the letters lie mostly above the origin; this is why
    // the fit below works from boundingRect and not from the origin.
    text.addText(0.0, 0.0, font, QStringLiteral("Lumora"));

    // Leave room around the letters for the glow to fade out.
    const qreal margin = std::min(size.width(), size.height()) * 0.12;
    const QRectF target =
        QRectF(QPointF(0, 0), QSizeF(size)).adjusted(margin, margin, -margin, -margin);
    const QRectF bounds = text.boundingRect();
    const qreal scale =
        std::min(target.width() / bounds.width(), target.height() / bounds.height());
    // Read the three calls bottom-up. The last translate moves the text's centre to the origin,
    // scale resizes it about that point, and the first translate moves it to the target's centre.
    QTransform fit;
    fit.translate(target.center().x(), target.center().y());
    fit.scale(scale, scale);
    fit.translate(-bounds.center().x(), -bounds.center().y());
    text = fit.map(text);
    // The fitted bounds; the pen widths and the blur radius below scale with its height, so the
    // look holds at any size.
    const QRectF box = text.boundingRect();

    QImage glow(size, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        // The glow shape is the letters filled and stroked with a pen 8% of the letter height, so
        // the blur spreads beyond the glyph edges. At a box height of 100, that is an 8-wide pen
        // and a blur radius of 6. The inner scope ends g before the image is blurred.
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(40, 243, 255, 200), box.height() * 0.08, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        g.setBrush(QColor(40, 243, 255, 200));
        g.drawPath(text);
    }
    glow = blurred(glow, std::max(1, int(box.height() * 0.06)));

    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, 0, glow);

    // The gradient runs left to right across the word's own box, not across the whole pixmap.
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0.0, QColor(0x28, 0xf3, 0xff));
    fill.setColorAt(0.5, QColor(0x3f, 0x8c, 0xff));
    fill.setColorAt(1.0, QColor(0x9a, 0x4d, 0xff));
    // The outline is at least 1 px wide, so it stays visible at small sizes.
    p.setPen(QPen(QColor(220, 252, 255, 170), std::max(1.0, box.height() * 0.012)));
    p.setBrush(fill);
    p.drawPath(text);

    // A sheen over the upper half makes the letters read as lit glass.
    QLinearGradient sheen(box.topLeft(), box.bottomLeft());
    sheen.setColorAt(0.0, QColor(255, 255, 255, 110));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawPath(text);
    return pixmap;
}

// Beams first, then rays, with the lamp on top so its glass covers where they meet.
QPixmap candlePixmap(int size) {
    return onGrid(size, [](QPainter& p) {
        drawBeaconBeams(p);
        drawBeaconRays(p);
        drawBeaconLamp(p);
    });
}

QIcon lumoraWindowIcon() {
    QIcon icon;
    // Seven sizes, so the platform can pick an exact match for each place the icon appears instead
    // of scaling one picture.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(lumoraLogo(size));
    return icon;
}
