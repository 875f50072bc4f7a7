/*
 * Draws a set of small product-style icons in code, each with an on look and an off look, and
 * returns them by index as pixmaps or icons. imagePack16Names lists two names per product. An
 * index maps to product index / 2, and an odd index is drawn lit. imagePack16Pixmap scales a
 * painter to the 16-unit grid and calls drawProduct, which picks the drawer for that product.
 * Every drawer paints through Pen, which takes its colours from an Ink built for on or off, so the
 * on/off difference lives in Pen and Ink alone.
 */
#include "ui/imagepack16.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace {

// All shapes are laid out on a 16 x 16 grid and scaled, so the 32 px
// rendering is the same drawing with twice the detail.
constexpr qreal kGrid = 16.0;
// Contour width in grid units: about 1.2 px at 16 px and 2.4 px at 32 px.
constexpr qreal kPen = 1.2;

// The palette for one state. Only on and line differ between on and off; the fill colours are the
// same, and Pen swaps in a grey fill when off.
struct Ink {
    bool on = false;
    QColor line;
    QColor light;  // the part that glows
    QColor pale;   // glass around a light source
    QColor metal;  // housings, stands, sockets
    QColor ray;
};

Ink inkFor(bool on) {
    Ink ink;
    ink.on = on;
    ink.line = on ? QColor(0x4a, 0x3b, 0x17) : QColor(0x50, 0x50, 0x50);
    ink.light = QColor(0xff, 0xd5, 0x4f);
    ink.pale = QColor(0xff, 0xf3, 0xc4);
    ink.metal = QColor(0xc8, 0xc8, 0xc8);
    ink.ray = QColor(0xf0, 0x9a, 0x00);
    return ink;
}

// Holds references to the painter and the Ink, so both must outlive it; drawProduct keeps them on
// its stack for the one drawer call. Each drawing call sets the pen (and, for fills, the brush) it
// needs.
class Pen {
public:
    Pen(QPainter& p, const Ink& ink) : p_(p), ink_(ink) {}

    // Off icons keep every contour, filled in one flat unlit grey.
    void shape(const QPainterPath& path, const QColor& fill) {
        p_.setPen(QPen(ink_.line, kPen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // When off, every fill becomes the same grey, even one given as Qt::transparent.
        p_.setBrush(ink_.on ? QBrush(fill) : QBrush(QColor(0xb4, 0xb4, 0xb4)));
        p_.drawPath(path);
    }

    // Small dark details (pins, contacts, buttons) look the same on and off.
    void solid(const QPainterPath& path) {
        p_.setPen(QPen(ink_.line, 0.4));
        p_.setBrush(ink_.line);
        p_.drawPath(path);
    }

    void line(const QLineF& l, qreal width = kPen) {
        p_.setPen(QPen(ink_.line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p_.drawLine(l);
    }

    // Emitted light only exists while the device is on.
    void rays(std::initializer_list<QLineF> lines) {
        // Off icons get no rays at all, so their outline is the device alone.
        if (!ink_.on) return;
        p_.setPen(QPen(ink_.ray, 1.0, Qt::SolidLine, Qt::FlatCap));
        for (const QLineF& l : lines) p_.drawLine(l);
    }

    const Ink& ink() const { return ink_; }

private:
    QPainter& p_;
    const Ink& ink_;
};

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

QPainterPath ellipse(const QPointF& c, qreal rx, qreal ry) {
    QPainterPath path;
    path.addEllipse(c, rx, ry);
    return path;
}

// A metal socket 3 units tall below top, with a thread line across its middle and a dark rounded
// tip. The tip's curve bottoms out at top + 3.65, so with top 11.5 it reaches y 15.15, inside the
// 16 grid.
void screwBase(Pen& pen, qreal top) {
    pen.shape(rounded(QRectF(5.5, top, 5.0, 3.0), 0.6), pen.ink().metal);
    pen.line(QLineF(5.9, top + 1.5, 10.1, top + 1.5), 0.8);
    QPainterPath tip;
    tip.moveTo(6.9, top + 3.0);
    tip.quadTo(8.0, top + 4.3, 9.1, top + 3.0);
    pen.solid(tip);
}

// The globe's neck ends at y 11.5, the same y the screw base starts at, so the two meet without a
// gap.
void drawA19(Pen& pen) {
    QPainterPath globe;
    globe.moveTo(5.9, 11.5);
    globe.cubicTo(5.9, 9.6, 3.0, 8.6, 3.0, 5.9);
    globe.cubicTo(3.0, 3.1, 5.2, 0.9, 8.0, 0.9);
    globe.cubicTo(10.8, 0.9, 13.0, 3.1, 13.0, 5.9);
    globe.cubicTo(13.0, 8.6, 10.1, 9.6, 10.1, 11.5);
    globe.closeSubpath();
    pen.shape(globe, pen.ink().light);
    screwBase(pen, 11.5);
}

// The hanging line is drawn first and the body covers its lower end at y 5.5. The rays above and
// below appear only when the icon is on.
void drawBeyond(Pen& pen) {
    pen.line(QLineF(8.0, 0.5, 8.0, 5.5));
    pen.shape(rounded(QRectF(1.5, 5.5, 13.0, 4.0), 1.4), pen.ink().light);
    pen.rays({QLineF(4.5, 4.4, 4.5, 1.6), QLineF(11.5, 4.4, 11.5, 1.6),
              QLineF(3.5, 10.6, 3.5, 14.0), QLineF(6.5, 10.6, 6.5, 15.0),
              QLineF(9.5, 10.6, 9.5, 15.0), QLineF(12.5, 10.6, 12.5, 14.0)});
}

void drawBr30(Pen& pen) {
    QPainterPath bowl;
    bowl.moveTo(5.9, 11.5);
    bowl.lineTo(2.2, 6.2);
    bowl.quadTo(1.2, 4.8, 1.6, 3.8);
    bowl.cubicTo(3.0, 1.2, 13.0, 1.2, 14.4, 3.8);
    bowl.quadTo(14.8, 4.8, 13.8, 6.2);
    bowl.lineTo(10.1, 11.5);
    bowl.closeSubpath();
    pen.shape(bowl, pen.ink().light);
    // The reflector's front face.
    QPainterPath face;
    face.moveTo(2.4, 4.6);
    face.quadTo(8.0, 6.6, 13.6, 4.6);
    // face is an open curve, so shape() mainly strokes it across the bowl. When on it is filled
    // transparent, so only the curve shows.
    pen.shape(face, Qt::transparent);
    screwBase(pen, 11.2);
}

void drawBridge(Pen& pen) {
    pen.shape(rounded(QRectF(1.5, 1.5, 13.0, 13.0), 3.4), pen.ink().light);
    pen.shape(ellipse(QPointF(8.0, 8.0), 2.9, 2.9), Qt::white);
}

void drawEntity(Pen& pen) {
    pen.shape(rounded(QRectF(5.5, 1.5, 5.0, 10.0), 1.6), pen.ink().light);
    QPainterPath stand;
    stand.moveTo(7.0, 11.5);
    stand.lineTo(6.5, 14.5);
    stand.lineTo(9.5, 14.5);
    stand.lineTo(9.0, 11.5);
    pen.shape(stand, pen.ink().metal);
    pen.line(QLineF(4.5, 14.5, 11.5, 14.5));
    pen.rays({QLineF(1.4, 3.5, 3.8, 3.5), QLineF(1.4, 6.5, 3.8, 6.5), QLineF(1.4, 9.5, 3.8, 9.5),
              QLineF(12.2, 3.5, 14.6, 3.5), QLineF(12.2, 6.5, 14.6, 6.5),
              QLineF(12.2, 9.5, 14.6, 9.5)});
}

// The two pins end in solid dots, which look the same on and off.
void drawGu10(Pen& pen) {
    QPainterPath cup;
    cup.moveTo(1.5, 1.5);
    cup.lineTo(14.5, 1.5);
    cup.lineTo(14.5, 3.5);
    cup.lineTo(10.5, 9.5);
    cup.lineTo(5.5, 9.5);
    cup.lineTo(1.5, 3.5);
    cup.closeSubpath();
    pen.shape(cup, pen.ink().light);
    pen.shape(rounded(QRectF(5.5, 9.5, 5.0, 2.0), 0.4), pen.ink().metal);
    pen.line(QLineF(6.5, 11.5, 6.5, 13.6));
    pen.line(QLineF(9.5, 11.5, 9.5, 13.6));
    pen.solid(ellipse(QPointF(6.5, 14.2), 0.9, 0.8));
    pen.solid(ellipse(QPointF(9.5, 14.2), 0.9, 0.8));
}

void drawHueGo(Pen& pen) {
    QPainterPath dome;
    dome.moveTo(1.5, 11.5);
    dome.cubicTo(1.5, 6.0, 4.4, 2.5, 8.0, 2.5);
    dome.cubicTo(11.6, 2.5, 14.5, 6.0, 14.5, 11.5);
    dome.closeSubpath();
    pen.shape(dome, pen.ink().light);
    pen.shape(rounded(QRectF(2.5, 11.5, 11.0, 2.0), 1.0), pen.ink().metal);
}

void drawImpulse(Pen& pen) {
    QPainterPath head;
    head.moveTo(5.5, 8.5);
    head.lineTo(5.5, 2.8);
    head.quadTo(5.5, 1.5, 8.0, 1.5);
    head.quadTo(10.5, 1.5, 10.5, 2.8);
    head.lineTo(10.5, 8.5);
    head.closeSubpath();
    pen.shape(head, pen.ink().light);
    pen.shape(rounded(QRectF(5.5, 8.5, 5.0, 6.0), 0.0), pen.ink().metal);
    pen.line(QLineF(2.5, 14.5, 13.5, 14.5));
    pen.rays({QLineF(1.6, 3.5, 3.8, 3.5), QLineF(1.6, 6.5, 3.8, 6.5), QLineF(12.2, 3.5, 14.4, 3.5),
              QLineF(12.2, 6.5, 14.4, 6.5)});
}

void drawAura(Pen& pen) {
    pen.line(QLineF(8.0, 10.5, 8.0, 12.5));
    pen.shape(ellipse(QPointF(8.0, 6.0), 5.0, 5.0), pen.ink().light);
    pen.shape(rounded(QRectF(3.5, 12.5, 9.0, 2.0), 1.0), pen.ink().metal);
}

void drawBloom(Pen& pen) {
    pen.line(QLineF(8.0, 10.5, 8.0, 12.5));
    pen.shape(rounded(QRectF(4.5, 12.5, 7.0, 2.0), 1.0), pen.ink().metal);
    QPainterPath bowl;
    bowl.moveTo(2.5, 5.0);
    bowl.cubicTo(2.5, 8.6, 5.4, 10.5, 8.0, 10.5);
    bowl.cubicTo(10.6, 10.5, 13.5, 8.6, 13.5, 5.0);
    bowl.closeSubpath();
    pen.shape(bowl, pen.ink().light);
    pen.shape(ellipse(QPointF(8.0, 5.0), 5.5, 1.5), pen.ink().pale);
    pen.rays({QLineF(5.5, 2.6, 5.5, 0.4), QLineF(10.5, 2.6, 10.5, 0.4)});
}

// Takes the painter itself because the head must be tilted. save and restore keep the rotation to
// the two ellipses. Translating to (8, 6.9) first makes them turn about their own centre, and the
// inner one sits 0.7 units along the tilted axis.
void drawIris(Pen& pen, QPainter& p) {
    QPainterPath foot;
    foot.moveTo(4.2, 14.6);
    foot.quadTo(8.0, 11.4, 11.8, 14.6);
    foot.closeSubpath();
    pen.shape(foot, pen.ink().metal);
    p.save();
    p.translate(8.0, 6.9);
    p.rotate(-28.0);
    pen.shape(ellipse(QPointF(0, 0), 6.3, 5.2), pen.ink().metal);
    pen.shape(ellipse(QPointF(0.7, 0), 4.5, 3.8), pen.ink().light);
    p.restore();
}

// The centre line is an S-curve. The stroker turns it into a 3.4-wide outline that shape() can
// fill and edge like any solid, and simplified merges the stroke's overlapping pieces into one
// contour.
void drawLightstrip(Pen& pen) {
    QPainterPath centre;
    centre.moveTo(1.6, 9.0);
    centre.cubicTo(4.0, 2.0, 6.0, 2.0, 8.0, 8.0);
    centre.cubicTo(10.0, 14.0, 12.0, 14.0, 14.4, 7.0);
    QPainterPathStroker stroker;
    stroker.setWidth(3.4);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    pen.shape(stroker.createStroke(centre).simplified(), pen.ink().light);
}

// The dome path is left open: the pen strokes only its three sides, the fill closes it, and the
// base at y 12.5 covers the bottom.
void drawStorylight(Pen& pen) {
    QPainterPath dome;
    dome.moveTo(2.5, 12.5);
    dome.lineTo(2.5, 7.0);
    dome.cubicTo(2.5, 3.0, 4.8, 1.5, 8.0, 1.5);
    dome.cubicTo(11.2, 1.5, 13.5, 3.0, 13.5, 7.0);
    dome.lineTo(13.5, 12.5);
    pen.shape(dome, pen.ink().pale);
    QPainterPath bulb;
    bulb.moveTo(7.2, 11.0);
    bulb.cubicTo(7.2, 10.2, 5.6, 9.6, 5.6, 7.8);
    bulb.cubicTo(5.6, 6.4, 6.7, 5.4, 8.0, 5.4);
    bulb.cubicTo(9.3, 5.4, 10.4, 6.4, 10.4, 7.8);
    bulb.cubicTo(10.4, 9.6, 8.8, 10.2, 8.8, 11.0);
    bulb.closeSubpath();
    pen.shape(bulb, pen.ink().light);
    pen.line(QLineF(8.0, 11.0, 8.0, 12.5), 1.0);
    pen.shape(rounded(QRectF(1.5, 12.5, 13.0, 2.0), 0.8), pen.ink().metal);
}

void drawTap(Pen& pen) {
    pen.shape(ellipse(QPointF(8.0, 8.0), 6.6, 6.6), pen.ink().light);
    // Solid dots centred on pixel corners stay crisp 2 x 2 blocks at 16 px.
    const QPointF offsets[] = {{0, -3.0}, {3.0, 0}, {0, 3.0}, {-3.0, 0}};
    for (const QPointF& o : offsets) pen.solid(ellipse(QPointF(8.0, 8.0) + o, 0.95, 0.95));
}

// Product numbers 0 to 13 follow the order of the names list; any other number draws nothing and
// leaves the pixmap transparent.
void drawProduct(QPainter& p, int product, bool on) {
    const Ink ink = inkFor(on);
    Pen pen(p, ink);
    switch (product) {
        case 0:
            drawA19(pen);
            break;
        case 1:
            drawBeyond(pen);
            break;
        case 2:
            drawBr30(pen);
            break;
        case 3:
            drawBridge(pen);
            break;
        case 4:
            drawEntity(pen);
            break;
        case 5:
            drawGu10(pen);
            break;
        case 6:
            drawHueGo(pen);
            break;
        case 7:
            drawImpulse(pen);
            break;
        case 8:
            drawAura(pen);
            break;
        case 9:
            drawBloom(pen);
            break;
        case 10:
            drawIris(pen, p);
            break;
        case 11:
            drawLightstrip(pen);
            break;
        case 12:
            drawStorylight(pen);
            break;
        case 13:
            drawTap(pen);
            break;
        default:
            break;
    }
}

}  // namespace

// 28 names, two per product in the order _filled then _outline, so product i owns indexes 2i and
// 2i+1.
QStringList imagePack16Names() {
    static const char* const products[] = {
        "a19",     "beyond",  "br30",     "bridge",  "entity",     "gu10",       "huego",
        "impulse", "lc_aura", "lc_bloom", "lc_iris", "lightstrip", "storylight", "tap"};
    QStringList names;
    for (const char* product : products) {
        names << QStringLiteral("%1_filled").arg(QLatin1String(product));
        names << QStringLiteral("%1_outline").arg(QLatin1String(product));
    }
    return names;
}

// For an index outside the names list or a non-positive size, it returns before any painting.
// Index 7 maps to product 3 drawn on, the bridge, under the name "bridge_outline".
QPixmap imagePack16Pixmap(int index, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    if (index < 0 || index >= imagePack16Names().size() || size <= 0) return pixmap;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid onto size pixels, so 32 px is the same drawing at twice the scale.
    p.scale(size / kGrid, size / kGrid);
    // The tree shows the odd ("_outline") image of a model while the light is
    // on and the even ("_filled") one while it is off.
    drawProduct(p, index / 2, index % 2 == 1);
    return pixmap;
}

QList<QPixmap> imagePack16Pixmaps() {
    QList<QPixmap> pixmaps;
    const qsizetype count = imagePack16Names().size();
    // One 16 px pixmap per name, in the same order, so positions match imagePack16Names.
    for (int i = 0; i < count; ++i) pixmaps << imagePack16Pixmap(i, 16);
    return pixmaps;
}

QList<QIcon> makeImagePack16() {
    QList<QIcon> icons;
    const qsizetype count = imagePack16Names().size();
    for (int i = 0; i < count; ++i) {
        QIcon icon;
        // Each icon holds both a 16 px and a 32 px rendering, so a view can use the one closer to
        // its size.
        icon.addPixmap(imagePack16Pixmap(i, 16));
        icon.addPixmap(imagePack16Pixmap(i, 32));
        icons << icon;
    }
    return icons;
}
