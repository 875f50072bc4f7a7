/*
 * Checks the three bitmap track bars: the colours each one paints into its track image column by
 * column, that the picture is rebuilt only when the widget is created or resized, and how their
 * shared base turns drags, clicks and keys into valueChanged signals. Helpers build a fresh image
 * and let fillTrack paint it, show a bar at a fixed size, and find the pixel point of a value on
 * the track. CountingHueBar overrides fillTrack to count its calls. The widget tests show the bar
 * and wait until it is exposed before sending any input.
 */
#include "model/tbwtrackbar.h"
#include "model/tcttrackbar.h"
#include "model/tphuetrackbar.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

namespace {

using Rgb = std::tuple<int, int, int>;

// Drops alpha and packs the three channels into a tuple, so EXPECT_EQ compares them together and
// prints all three on failure.
Rgb rgb(QRgb c) {
    return {qRed(c), qGreen(c), qBlue(c)};
}

// Every row of the image equals the first one.
bool rowsEqual(const QImage& img) {
    // Starts at row 1 and compares each row with row 0, so an image of zero or one row counts as
    // equal.
    for (int y = 1; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(x, 0)) return false;
    return true;
}

QImage filled(const TBitmapTrackBar& bar, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    // Filling with transparent first means any pixel fillTrack leaves untouched reads alpha 0,
    // which the alpha check in the width-six test would catch.
    img.fill(Qt::transparent);
    bar.fillTrack(img);
    return img;
}

// Counts how often the widget asks for its track picture.
class CountingHueBar : public TPHueTrackBar {
public:
    using TPHueTrackBar::TPHueTrackBar;
    // fillTrack is const, so the counter is mutable; the base still paints so the widget shows a
    // real track.
    void fillTrack(QImage& image) const override {
        ++fills;
        TPHueTrackBar::fillTrack(image);
    }
    mutable int fills = 0;
};

// Ranges and value set silently, the bar shown at the light page's width.
bool showAt(TBitmapTrackBar& bar, int minimum, int maximum, int value) {
    bar.setRangeSilently(minimum, maximum);
    bar.setValueSilently(value);
    bar.resize(430, 24);
    bar.show();
    // Returns whether the window was exposed, so callers can ASSERT it before sending mouse or key
    // events that depend on real geometry.
    return QTest::qWaitForWindowExposed(&bar);
}

QPoint thumbCentre(TBitmapTrackBar& bar, int value) {
    // positionOf gives the track's x for a value and the y is the track's vertical middle, so a
    // press here lands on the thumb whenever the bar holds that value.
    return QPoint(bar.positionOf(value), bar.trackRect().center().y());
}

}  // namespace

TEST(HueTrackBar, WidthSixGivesTheSixColoursOfTheCircle) {
    TPHueTrackBar bar;
    const QImage img = filled(bar, 6, 7);
    // Width 6 puts one column at each sixth of the circle; green tops out at 192, not 255, in
    // columns 1 to 3.
    const std::vector<Rgb> expected = {{255, 0, 0},   {255, 192, 0}, {0, 192, 0},
                                       {0, 192, 255}, {0, 0, 255},   {255, 0, 255}};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(rgb(img.pixel(x, 0)), expected[size_t(x)]) << "column " << x;
        EXPECT_EQ(qAlpha(img.pixel(x, 0)), 255);
    }
    EXPECT_TRUE(rowsEqual(img));
}

TEST(HueTrackBar, GreenNeverExceeds192AtAnyWidth) {
    TPHueTrackBar bar;
    // Odd, prime and large widths make columns fall between the six exact hues, where rounding
    // could push green past the 192 cap.
    for (int w : {1, 2, 3, 5, 7, 11, 36, 100, 301, 430, 997, 1024, 2000}) {
        const QImage img = filled(bar, w, 3);
        int maxGreen = 0;
        for (int x = 0; x < w; ++x) maxGreen = std::max(maxGreen, qGreen(img.pixel(x, 1)));
        EXPECT_LE(maxGreen, 192) << "width " << w;
        EXPECT_TRUE(rowsEqual(img)) << "width " << w;
    }
    // Where a column lands on pure green it comes out darkened to 192.
    EXPECT_EQ(rgb(TPHueTrackBar::columnColour(100, 300)), Rgb(0, 192, 0));
}

TEST(HueTrackBar, ChannelHalvesRoundToEven) {
    // Column 1 of 36: green is 42.5 before rounding; to even gives 42, less a quarter 32
    // (rounding halves up would give 43 and then 33).
    EXPECT_EQ(rgb(TPHueTrackBar::columnColour(1, 36)), Rgb(255, 32, 0));
}

TEST(CTTrackBar, RowsEqualAndEndsAreColdAndWarm) {
    TCTTrackBar bar;
    // Width 2 leaves only the two ends, so the first and last columns are checked with no blend
    // between them.
    for (auto [w, h] : {std::pair{430, 10}, std::pair{2, 1}, std::pair{57, 33}}) {
        const QImage img = filled(bar, w, h);
        EXPECT_TRUE(rowsEqual(img)) << w << "x" << h;
        // Column 0 must match the cold end exactly; the last column only needs to be within 1 per
        // channel, because the blend may round there.
        EXPECT_EQ(img.pixel(0, 0), qRgb(0xB1, 0xE1, 0xFB)) << w;
        const QRgb last = img.pixel(w - 1, h - 1);
        EXPECT_NEAR(qRed(last), 0xFF, 1) << w;
        EXPECT_NEAR(qGreen(last), 0xCB, 1) << w;
        EXPECT_NEAR(qBlue(last), 0x50, 1) << w;
        for (int x = 1; x < w; ++x) {  // straight per-channel blend: monotone
            EXPECT_GE(qRed(img.pixel(x, 0)), qRed(img.pixel(x - 1, 0)));
            EXPECT_LE(qBlue(img.pixel(x, 0)), qBlue(img.pixel(x - 1, 0)));
        }
    }
    // Half way across a 3-wide track: the mean of both ends, (216, 214, 165.5 -> 166).
    EXPECT_EQ(rgb(TCTTrackBar::columnColour(1, 3)), Rgb(216, 214, 166));
}

TEST(BWTrackBar, BlackToWhite) {
    TBWTrackBar bar;
    // With 256 columns, column x maps to grey level x, so each pixel can be compared with its
    // column number directly.
    const QImage img = filled(bar, 256, 4);
    EXPECT_TRUE(rowsEqual(img));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(255, 3), qRgb(255, 255, 255));
    for (int x = 0; x < 256; ++x) {
        const QRgb c = img.pixel(x, 2);
        EXPECT_EQ(qRed(c), x);
        EXPECT_EQ(qGreen(c), x);
        EXPECT_EQ(qBlue(c), x);
    }
}

TEST(BitmapTrackBar, FillsOnCreationAndResizeOnly) {
    CountingHueBar bar;
    bar.setRange(0, 360);
    bar.resize(430, 24);
    bar.show();
    // grab() renders the widget now, which makes the first fill happen before the count is
    // checked.
    bar.grab();
    EXPECT_EQ(bar.fills, 1);
    EXPECT_EQ(bar.trackImage().size(), bar.trackRect().size());
    // Changing the value only moves the thumb over the stored track image, so fills stays at 1
    // across all four values, including both ends.
    for (int v : {10, 200, 360, 0}) {
        bar.setValue(v);
        bar.grab();
    }
    EXPECT_EQ(bar.fills, 1);
    // A resize changes trackRect, so the image is rebuilt once more at the new width.
    bar.resize(250, 24);
    bar.grab();
    EXPECT_EQ(bar.fills, 2);
    EXPECT_EQ(bar.trackImage().width(), bar.trackRect().width());
    // The track is narrower than the widget, which leaves a margin on each side.
    EXPECT_LT(bar.trackRect().width(), 250);
}

TEST(BitmapTrackBar, DragReportsOneValueOnRelease) {
    TPHueTrackBar bar;
    ASSERT_TRUE(showAt(bar, 0, 360, 0));
    QSignalSpy changed(&bar, &QSlider::valueChanged);
    QSignalSpy moved(&bar, &QSlider::sliderMoved);

    QTest::mousePress(&bar, Qt::LeftButton, {}, thumbCentre(bar, 0));
    // Tracking is off, so these moves update sliderPosition but not value; valueChanged waits for
    // the release.
    for (int v : {30, 60, 120, 180}) QTest::mouseMove(&bar, thumbCentre(bar, v));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.sliderPosition(), 180);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, thumbCentre(bar, 180));

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 180);
    EXPECT_EQ(bar.value(), 180);
    // At least one sliderMoved per move; extra ones would also pass.
    EXPECT_GE(moved.count(), 4);
}

TEST(BitmapTrackBar, ClickOnTrackAndKeysReport) {
    TCTTrackBar bar;
    ASSERT_TRUE(showAt(bar, 153, 500, 153));
    QSignalSpy changed(&bar, &QSlider::valueChanged);

    // A click on the track away from the thumb jumps straight to the clicked value instead of
    // stepping towards it.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, thumbCentre(bar, 400));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 400);

    // Pressing the thumb and letting go without moving reports nothing.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, thumbCentre(bar, 400) + QPoint(2, 0));
    EXPECT_EQ(changed.count(), 1);

    bar.setFocus();
    // Right arrow steps by one, from 400 to 401; Home then jumps to the minimum, 153.
    QTest::keyClick(&bar, Qt::Key_Right);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toInt(), 401);
    QTest::keyClick(&bar, Qt::Key_Home);
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(2).at(0).toInt(), 153);
}

TEST(BitmapTrackBar, SilentSettersEmitNothing) {
    TBWTrackBar bar;
    QSignalSpy changed(&bar, &QSlider::valueChanged);
    QSignalSpy range(&bar, &QSlider::rangeChanged);
    bar.setRangeSilently(-1, 254);
    bar.setValueSilently(120);
    EXPECT_EQ(bar.value(), 120);
    bar.setRangeSilently(0, 100);  // clamps the value, still silently
    EXPECT_EQ(bar.value(), 100);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(range.count(), 0);
    // Both defaults are checked on a bar that was never shown.
    EXPECT_FALSE(bar.hasTracking());
    EXPECT_EQ(bar.orientation(), Qt::Horizontal);
}

TEST(BitmapTrackBar, PaintedTrackShowsTheFillAndTheThumbItsColour) {
    TPHueTrackBar bar;
    bar.setRangeSilently(0, 360);
    bar.setValueSilently(240);
    for (int width : {120, 430, 900}) {
        bar.resize(width, 24);
        const QImage shot = bar.grab().toImage();
        const QRect track = bar.trackRect();
        const int y = track.center().y();
        // Half way along the track, away from the thumb: the hue circle's cyan.
        const QRgb mid = shot.pixel(bar.positionOf(180), y);
        EXPECT_EQ(rgb(mid), Rgb(0, 192, 255)) << "width " << width;
        // The thumb's middle shows the colour under it, inside a light ring.
        const int x = bar.positionOf(240);
        // cy is the exact middle in floating point; 6.5 pixels above it falls in the ring around
        // the thumb's centre, which must be near white.
        const double cy = track.top() + track.height() / 2.0;
        // The expected colour is the hue column under the thumb's x, measured from the track's
        // left edge, so the check holds at every width.
        const QRgb under = TPHueTrackBar::columnColour(x - track.left(), track.width());
        EXPECT_EQ(rgb(shot.pixel(x, int(cy))), rgb(under)) << "width " << width;
        EXPECT_EQ(qGreen(under), 0);
        EXPECT_GT(qBlue(under), 250);
        const QRgb ring = shot.pixel(x, int(std::floor(cy - 6.5)));
        EXPECT_GT(qGray(ring), 230) << "width " << width;
    }
    // Once disabled, the track is painted differently, so its midpoint no longer shows the pure
    // cyan.
    bar.setEnabled(false);
    const QImage faded = bar.grab().toImage();
    EXPECT_NE(rgb(faded.pixel(bar.positionOf(180), bar.trackRect().center().y())),
              Rgb(0, 192, 255));
}
