#pragma once

#include <QImage>
#include <QSlider>

// A horizontal slider whose track is a picture: the bitmap is as large as the
// track and is filled by the subclass when it is first needed and whenever the
// track changes size, never when the value moves.
//
// Tracking is off: valueChanged() fires when the user lets go of the thumb, on
// a click on the track (the thumb jumps there and reports on release) and on a
// key or wheel step. setValueSilently()/setRangeSilently() move it without any
// signal, for filling a page from the model.
class TBitmapTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TBitmapTrackBar(QWidget* parent = nullptr);

    // Writes every pixel of `image` (the track at its current size).
    virtual void fillTrack(QImage& image) const = 0;

    void setValueSilently(int value);
    void setRangeSilently(int minimum, int maximum);

    // The track picture at the current size, filled if not yet done.
    const QImage& trackImage();
    // Where the track lies inside the widget; the thumb's centre runs from its
    // left edge (minimum) to its right edge (maximum).
    QRect trackRect() const;
    // The thumb's centre for a value (pixels inside the widget).
    int positionOf(int value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // For the fills: each column gets colour(x, width), every row alike.
    static void fillColumns(QImage& image, QRgb (*colour)(int x, int width));
    // Column x of `width` on a straight per-channel blend from `left` (first
    // column) to `right` (last column).
    static QRgb blendColumn(QRgb left, QRgb right, int x, int width);
    static int roundHalfEven(double v);

private:
    int thumbRadius() const;
    int valueAt(int x) const;
    QColor colourAt(int x);

    QImage m_track;
    int m_grabOffset = 0;
    bool m_hover = false;
};
