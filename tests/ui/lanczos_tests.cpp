// The Lanczos-3 resampler: exact target sizes, flat areas keep their exact value, edges stay
// where they were, transparency does not bleed colour.
#include <gtest/gtest.h>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "login/lanczos.h"

namespace {

QImage solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(LanczosResize, FlatImagesKeepTheirColourAtEverySize) {
    struct Case {
        QSize from;
        QSize to;
        QColor colour;
    };
    const Case cases[] = {{{400, 40}, {180, 50}, QColor(45, 140, 255)},
                          {{20, 90}, {180, 50}, QColor(10, 200, 30, 128)},
                          {{3000, 7}, {180, 50}, QColor(255, 255, 255)},
                          {{1, 1}, {180, 50}, QColor(0, 0, 0, 255)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.width()) + "x" + std::to_string(c.from.height()));
        const Result<QImage> scaled =
            lanczos_resize(solid(c.from.width(), c.from.height(), c.colour), c.to);
        ASSERT_TRUE(scaled.ok());
        ASSERT_EQ(scaled->size(), c.to);
        EXPECT_EQ(scaled->format(), QImage::Format_RGBA8888);
        for (int y = 0; y < c.to.height(); y += 7) {
            for (int x = 0; x < c.to.width(); x += 7) {
                ASSERT_TRUE(near(scaled->pixelColor(x, y), c.colour, 1))
                    << x << "," << y << " "
                    << scaled->pixelColor(x, y).name(QColor::HexArgb).toStdString();
            }
        }
    }
}

TEST(LanczosResize, EdgesStayInPlaceAndTransparentColourDoesNotBleed) {
    // Left half opaque red, right half fully transparent *green*: scaled, the left stays red,
    // the right transparent, and no green shows in the visible pixels near the edge.
    QImage image(400, 40, QImage::Format_ARGB32);
    image.fill(QColor(0, 255, 0, 0));
    QPainter(&image).fillRect(0, 0, 200, 40, QColor(255, 0, 0));
    const Result<QImage> scaled = lanczos_resize(image, QSize(180, 50));
    ASSERT_TRUE(scaled.ok());
    EXPECT_TRUE(near(scaled->pixelColor(20, 25), QColor(255, 0, 0), 1));
    EXPECT_EQ(scaled->pixelColor(160, 25).alpha(), 0);
    for (int x = 80; x < 100; ++x) {
        const QColor pixel = scaled->pixelColor(x, 25);
        if (pixel.alpha() > 16)
            EXPECT_LE(pixel.green(), 2) << "x=" << x;
    }
}

TEST(LanczosResize, EmptyInputsAreErrors) {
    EXPECT_FALSE(lanczos_resize(QImage(), QSize(180, 50)).ok());
    EXPECT_FALSE(lanczos_resize(solid(10, 10, Qt::red), QSize(0, 50)).ok());
}

}  // namespace
