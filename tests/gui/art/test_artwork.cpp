/*
 * Checks the drawn artwork by counting and sampling pixels rather than comparing with stored
 * images. The 28 sixteen-pixel tree images are checked for name order, sizes, visibility and
 * distinctness, and as off/on pairs per device. The logo, the lettering, the window icon and the
 * candle are checked for size, transparent corners, coverage and colour. Every test that draws
 * calls ensureApp first, and images go through rgba so qAlpha, qRed and the rest read one pixel
 * format.
 */
#include "ui/artwork.h"
#include "ui/imagepack16.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Makes a QGuiApplication only when none exists. argc and argv are static because Qt requires them
// to stay valid for the application's whole life.
void ensureApp() {
    if (QCoreApplication::instance()) return;  // the test main made one
    static int argc = 1;
    static char name[] = "test_artwork";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

QImage rgba(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts pixels with alpha above 128. A 16x16 image has at most 256 such pixels.
int opaquePixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 128 ? 1 : 0;
    return n;
}

// Saturated yellow-ish pixel: red and green high, blue clearly lower.
int warmPixels(const QImage& img) {
    // A pixel counts as warm only if it is nearly opaque, red is above 200, green above 170 and
    // blue below 140. For example, (255,210,60) counts, but white fails on its blue.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            n += (qAlpha(c) > 200 && qRed(c) > 200 && qGreen(c) > 170 && qBlue(c) < 140) ? 1 : 0;
        }
    return n;
}

}  // namespace

TEST(ImagePack16, NamesInTreeOrder) {
    // Each device has a filled and an outline name, and the list must match in exactly this order.
    const QStringList expected = {
        "a19_filled",        "a19_outline",        "beyond_filled",     "beyond_outline",
        "br30_filled",       "br30_outline",       "bridge_filled",     "bridge_outline",
        "entity_filled",     "entity_outline",     "gu10_filled",       "gu10_outline",
        "huego_filled",      "huego_outline",      "impulse_filled",    "impulse_outline",
        "lc_aura_filled",    "lc_aura_outline",    "lc_bloom_filled",   "lc_bloom_outline",
        "lc_iris_filled",    "lc_iris_outline",    "lightstrip_filled", "lightstrip_outline",
        "storylight_filled", "storylight_outline", "tap_filled",        "tap_outline"};
    EXPECT_EQ(imagePack16Names(), expected);
}

TEST(ImagePack16, IconsAreSixteenPixelsWithHighDpiVariant) {
    ensureApp();
    const QList<QIcon> icons = makeImagePack16();
    // Every icon must offer a 16x16 size and a 32x32 size.
    ASSERT_EQ(icons.size(), 28);
    for (const QIcon& icon : icons) {
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(16, 16)));
        EXPECT_TRUE(sizes.contains(QSize(32, 32)));
        // At device pixel ratio 1.0, the pixmap drawn from the icon is exactly 16x16.
        EXPECT_EQ(icon.pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
    }
}

TEST(ImagePack16, EveryImageIsDistinctAndVisible) {
    ensureApp();
    const QList<QPixmap> pixmaps = imagePack16Pixmaps();
    ASSERT_EQ(pixmaps.size(), 28);
    QList<QImage> images;
    for (const QPixmap& pm : pixmaps) {
        ASSERT_EQ(pm.size(), QSize(16, 16));
        images << rgba(pm);
        // More than 12 of the 256 pixels must be opaque, so no image is blank.
        EXPECT_GT(opaquePixels(images.last()), 12);
    }
    // Each pair is compared once, which is 28 × 27 / 2 = 378 comparisons of pixel data.
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            EXPECT_NE(images[i], images[j]) << "images " << i << " and " << j << " are identical";
}

// The tree shows the odd image of a model for a light that is on.
TEST(ImagePack16, OnImageIsWarmAndOffImageIsNot) {
    ensureApp();
    const QList<QPixmap> pixmaps = imagePack16Pixmaps();
    ASSERT_EQ(pixmaps.size(), 28);
    // Images are taken in pairs: the even index is the off image and the following odd index is
    // the on image.
    for (int i = 0; i < pixmaps.size(); i += 2) {
        const QImage off = rgba(pixmaps[i]);
        const QImage on = rgba(pixmaps[i + 1]);
        EXPECT_EQ(warmPixels(off), 0) << "image " << i;
        EXPECT_GE(warmPixels(on), 10) << "image " << i + 1;
        // Both show the whole device.
        EXPECT_GE(opaquePixels(off), 20) << "image " << i;
    }
}

TEST(ImagePack16, OutOfRangeIndexGivesEmptyImage) {
    ensureApp();
    // Index 28 is one past the last image and -1 is before the first. Both must yield an image
    // with no opaque pixel.
    EXPECT_EQ(opaquePixels(rgba(imagePack16Pixmap(28, 16))), 0);
    EXPECT_EQ(opaquePixels(rgba(imagePack16Pixmap(-1, 16))), 0);
}

TEST(Artwork, LogoHasRequestedSizeAndTransparentCorners) {
    ensureApp();
    for (int size : {16, 64, 128}) {
        const QImage logo = rgba(lumoraLogo(size));
        ASSERT_EQ(logo.size(), QSize(size, size));
        // The top-left and bottom-right corners are fully transparent, so the logo is not a filled
        // square.
        EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(logo.pixel(size - 1, size - 1)), 0);
        // More than a fifth of the pixels must be covered. At size 64 that is more than 819 of
        // 4096.
        EXPECT_GT(opaquePixels(logo), size * size / 5);
    }
    EXPECT_EQ(lumoraLogo().size(), QSize(128, 128));
}

TEST(Artwork, LetteringFitsAndIsDrawn) {
    ensureApp();
    const QImage text = rgba(lumoraLettering());
    // With no arguments, the lettering is drawn at 447 by 134.
    ASSERT_EQ(text.size(), QSize(447, 134));
    EXPECT_EQ(qAlpha(text.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(text.pixel(446, 133)), 0);
    const int covered = opaquePixels(text);
    // Coverage must lie between a tenth and three quarters of the 59898 pixels, that is above 5989
    // and below 44923.
    EXPECT_GT(covered, 447 * 134 / 10);
    EXPECT_LT(covered, 447 * 134 * 3 / 4);
    // Gradient runs cyan on the left to violet on the right.
    auto average = [&](int x0, int x1) {
        qint64 r = 0, b = 0, g = 0;
        for (int y = 0; y < text.height(); ++y)
            for (int x = x0; x < x1; ++x) {
                const QRgb c = text.pixel(x, y);
                if (qAlpha(c) == 255) {
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                }
            }
        return std::tuple{r, g, b};
    };
    const auto [lr, lg, lb] = average(0, 150);
    const auto [rr, rg, rb] = average(300, 447);
    // The left side has more green than red, the right side has more red than the left, and the
    // left is greener than the right.
    EXPECT_GT(lg, lr);
    EXPECT_GT(rr, lr);
    EXPECT_GT(lg, rg);

    // A requested size is honoured exactly.
    EXPECT_EQ(lumoraLettering(QSize(200, 60)).size(), QSize(200, 60));
}

TEST(Artwork, WindowIconOffersSeveralSizes) {
    ensureApp();
    const QIcon icon = lumoraWindowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

TEST(Artwork, CandleIsARedBeaconOnTransparentCorners) {
    ensureApp();
    for (int size : {32, 128}) {
        const QImage img = rgba(candlePixmap(size));
        ASSERT_EQ(img.size(), QSize(size, size));
        // All four corners must be fully transparent at each size.
        for (QPoint corner :
             {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            EXPECT_EQ(qAlpha(img.pixel(corner)), 0) << size;
    }
    EXPECT_EQ(candlePixmap().size(), QSize(128, 128));

    const QImage img = rgba(candlePixmap());
    int red = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // A red pixel needs alpha above 200, red above 180, and green and blue both below 90.
            // More than 819 such pixels are required, which is 128 × 128 / 20.
            red += (qAlpha(c) > 200 && qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ? 1 : 0;
        }
    EXPECT_GT(red, 128 * 128 / 20);
    // The lamp glows in the dome's middle, and the base below it is dark metal.
    const QRgb glow = img.pixel(64, 66);
    EXPECT_GT(qRed(glow), 240);
    EXPECT_GT(qGreen(glow), 180);
    const QRgb base = img.pixel(34, 104);
    EXPECT_EQ(qAlpha(base), 255);
    EXPECT_LT(qGray(base), 140);
}
