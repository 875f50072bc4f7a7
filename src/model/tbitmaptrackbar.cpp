/*
 * Draws and drives a horizontal slider whose track is a cached image filled by a subclass through
 * fillTrack. All geometry follows from the widget's height: thumbRadius sets the margins,
 * trackRect the track, and positionOf and valueAt map between values and x inside that track, so
 * painting and mouse handling agree. trackImage refills the cache only when the track's size
 * changes, and paintEvent draws it, then a thumb whose centre repeats the colour beneath it. While
 * the button is down, mouse handling moves only the slider position, and the value is committed on
 * release. fillColumns and blendColumn help subclasses build gradients.
 */
#include "model/tbitmaptrackbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kPreferredHeight = 24;
constexpr int kMaxThumbRadius = 8;
constexpr int kMinThumbRadius = 4;
// Room beside the thumb for its hover growth and the focus ring.
constexpr int kThumbRoom = 4;
}  // namespace

TBitmapTrackBar::TBitmapTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TBitmapTrackBar::setValueSilently(int value) {
    const QSignalBlocker block(this);
    setValue(value);
}

void TBitmapTrackBar::setRangeSilently(int minimum, int maximum) {
    const QSignalBlocker block(this);
    setRange(minimum, maximum);
}

int TBitmapTrackBar::thumbRadius() const {
    // At the preferred height of 24 this gives 24/2 - 4 = 8, the maximum; a 14-pixel widget gives
    // 3, raised to the minimum of 4.
    return std::clamp(height() / 2 - kThumbRoom, kMinThumbRadius, kMaxThumbRadius);
}

QRect TBitmapTrackBar::trackRect() const {
    const int r = thumbRadius();
    const int margin = r + kThumbRoom;
    // Track height follows the thumb, held to 4..10. At 200 by 24: r 8, margin 12, h 10, giving
    // QRect(12, 7, 176, 10); the width never drops below 1.
    const int h = std::clamp(2 * r - 6, 4, 10);
    return QRect(margin, (height() - h) / 2, std::max(1, width() - 2 * margin), h);
}

const QImage& TBitmapTrackBar::trackImage() {
    const QSize size = trackRect().size();
    // Size is the only refill trigger, so value changes reuse the cached picture.
    if (m_track.size() != size) {
        m_track = QImage(size, QImage::Format_ARGB32);
        fillTrack(m_track);
    }
    return m_track;
}

int TBitmapTrackBar::positionOf(int value) const {
    const QRect track = trackRect();
    // QStyle maps the value into 0..track width; with range 0..360, value 180 and the 176-wide
    // track above, 88 + 12 = 100.
    return track.left() +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, track.width());
}

int TBitmapTrackBar::valueAt(int x) const {
    const QRect track = trackRect();
    // Inverse of positionOf; x is made relative to the track's left edge first.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x - track.left(), track.width());
}

QColor TBitmapTrackBar::colourAt(int x) {
    const QImage& img = trackImage();
    // Clamped so a thumb at or past either end reads the first or last column; the middle row is
    // sampled.
    const int column = std::clamp(x - trackRect().left(), 0, img.width() - 1);
    return QColor::fromRgb(img.pixel(column, img.height() / 2));
}

QSize TBitmapTrackBar::sizeHint() const {
    return QSize(200, kPreferredHeight);
}

QSize TBitmapTrackBar::minimumSizeHint() const {
    // Room for four thumb spaces: 4 * (8 + 4) = 48.
    return QSize(4 * (kMaxThumbRadius + kThumbRoom), kPreferredHeight);
}

void TBitmapTrackBar::resizeEvent(QResizeEvent* event) {
    QSlider::resizeEvent(event);
    update();  // the track is refilled at its new size on the next paint
}

void TBitmapTrackBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.4);

    const QRect track = trackRect();
    const QRectF trackF(track);
    const qreal radius = trackF.height() / 2.0;
    QBrush picture(trackImage());
    // Without the translation the pattern starts at the widget origin; this lines image column 0
    // up with the track's left edge.
    picture.setTransform(QTransform::fromTranslate(track.left(), track.top()));
    p.setPen(Qt::NoPen);
    p.setBrush(picture);
    p.drawRoundedRect(trackF, radius, radius);
    // A thin rim keeps the pale ends of a track visible on a light window.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 70), 1.0));
    // Inset by half a pixel so the 1-pixel rim lands on whole pixels instead of blurring across
    // two.
    p.drawRoundedRect(trackF.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    // sliderPosition, not value, so the thumb follows a drag before the value is committed.
    const int x = positionOf(sliderPosition());
    const QPointF centre(x, trackF.center().y());
    const bool active = isEnabled() && (m_hover || isSliderDown());
    // Hover or press grows the thumb by 1, which kThumbRoom leaves space for.
    const qreal r = thumbRadius() + (active ? 1 : 0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    // A soft shadow 1 pixel below and slightly larger than the thumb.
    p.drawEllipse(centre + QPointF(0.0, 1.0), r + 0.5, r + 0.5);
    p.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xe6, 0xe6, 0xe6));
    p.setPen(QPen(QColor(0, 0, 0, 110), 1.0));
    p.drawEllipse(centre, r, r);
    // The thumb's middle repeats the colour under it, so it never hides it.
    p.setBrush(colourAt(x));
    p.setPen(QPen(QColor(0, 0, 0, 50), 1.0));
    p.drawEllipse(centre, r - 3.0, r - 3.0);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        p.drawEllipse(centre, r + 2.0, r + 2.0);
    }
}

void TBitmapTrackBar::mousePressEvent(QMouseEvent* event) {
    // Other buttons and an empty range are ignored so the press reaches the parent; with maximum
    // equal to minimum there is no value to pick.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    const int x = qRound(event->position().x());
    const int thumb = positionOf(sliderPosition());
    const bool onThumb = std::abs(x - thumb) <= thumbRadius() + 1;
    // Keeps the same point of the thumb under the cursor: pressing 3 pixels right of its centre
    // stores 3, which mouseMoveEvent subtracts.
    m_grabOffset = onThumb ? x - thumb : 0;
    // Down before moving, so with tracking off setSliderPosition only moves the position and the
    // value waits for setSliderDown(false).
    setSliderDown(true);
    // A press beside the thumb moves it there; the value is reported on release.
    if (!onThumb) setSliderPosition(valueAt(x));
}

void TBitmapTrackBar::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(qRound(event->position().x()) - m_grabOffset));
}

void TBitmapTrackBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderDown(false);  // with tracking off this emits valueChanged once
    update();
}

void TBitmapTrackBar::enterEvent(QEnterEvent* event) {
    // Hover only changes the thumb's size in paintEvent.
    m_hover = true;
    update();
    QSlider::enterEvent(event);
}

void TBitmapTrackBar::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QSlider::leaveEvent(event);
}

void TBitmapTrackBar::fillColumns(QImage& image, QRgb (*colour)(int x, int width)) {
    if (image.isNull()) return;
    // QRgb writes need 32 bits per pixel; any other depth is replaced by a blank ARGB32 image of
    // the same size.
    if (image.depth() != 32) image = QImage(image.size(), QImage::Format_ARGB32);
    const int w = image.width();
    auto* first = reinterpret_cast<QRgb*>(image.scanLine(0));
    // colour is called once per column on the first row, which is then copied to every other row,
    // so a w by h image costs w calls, not w*h.
    for (int x = 0; x < w; ++x) first[x] = colour(x, w);
    for (int y = 1; y < image.height(); ++y)
        std::copy(first, first + w, reinterpret_cast<QRgb*>(image.scanLine(y)));
}

QRgb TBitmapTrackBar::blendColumn(QRgb left, QRgb right, int x, int width) {
    // f runs from 0 at the first column to 1 at the last; a single-column image takes left.
    const double f = width > 1 ? double(x) / (width - 1) : 0.0;
    auto mix = [f](int a, int b) { return roundHalfEven(a + (b - a) * f); };
    // Example: red from 0 to 255 over 5 columns; column 2 has f 0.5, giving 127.5, which
    // roundHalfEven makes 128. qRgb makes every pixel opaque.
    return qRgb(mix(qRed(left), qRed(right)), mix(qGreen(left), qGreen(right)),
                mix(qBlue(left), qBlue(right)));
}

int TBitmapTrackBar::roundHalfEven(double v) {
    const double lower = std::floor(v);
    const double rest = v - lower;
    int n = int(lower);
    // Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 (floor -3
    // is odd, so it goes up).
    if (rest > 0.5 || (rest == 0.5 && n % 2 != 0)) ++n;
    return n;
}
