#include "PngFile.h"
#include "QtPicture.h"
#include "WorldRun.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

// The PNG files were written by Qt before the encoder moved to libpng, and an independent program
// compares them byte for byte. Qt is still here for the window, so these tests hold the encoder
// to Qt's bytes for the pictures the programs write and for the shapes that stress the encoder:
// noise that makes libpng pick other filters per row, pictures of several compressed chunks,
// odd sizes, and another resolution.
namespace {

std::string qtPngOf(const RgbImage &picture, PngResolution resolution)
{
    QImage image = qImageOver(picture).copy();
    image.setDotsPerMeterX(resolution.dotsPerMeterX);
    image.setDotsPerMeterY(resolution.dotsPerMeterY);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return png.toStdString();
}

RgbImage patterned(int32_t width, int32_t height, const std::function<Rgb(int32_t, int32_t)> &at)
{
    RgbImage picture(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            picture.setPixel(x, y, RgbImage::pixelOf(at(x, y)));
    }
    return picture;
}

Rgb noise(int32_t x, int32_t y)
{
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return { uint8_t(h), uint8_t(h >> 8), uint8_t(h >> 16) };
}

RgbImage pictureOfRun(const char *label, int32_t cellSize, int32_t agents, int32_t steps)
{
    ParameterValues parameters;
    parameters.cellSize = cellSize;
    parameters.agentCount = agents;
    WorldRun run(parameters, 7);
    EXPECT_TRUE(run.setup().isOk()) << label;
    EXPECT_TRUE(run.run(steps, true, nullptr).isOk()) << label;
    return run.layers().picture();
}

struct PngCase {
    const char *name;
    std::function<RgbImage()> picture;
    PngResolution resolution;
};
void PrintTo(const PngCase &c, std::ostream *os)
{
    *os << c.name;
}

const PngCase kPngCases[] = {
    { "default_world_after_300_steps", [] { return pictureOfRun("default", 6, 200, 300); }, {} },
    { "setup_only", [] { return pictureOfRun("setup", 6, 200, 0); }, {} },
    { "cell_size_1_many_agents", [] { return pictureOfRun("crowded", 1, 5000, 30); }, {} },
    { "one_pixel", [] { return patterned(1, 1, noise); }, {} },
    { "noise_odd_size", [] { return patterned(37, 23, noise); }, {} },
    { "noise_many_chunks", [] { return patterned(404, 404, noise); }, {} },
    { "gradient_wide_and_flat",
        [] {
            return patterned(1000, 3, [](int32_t x, int32_t y) {
                return Rgb { uint8_t(x), uint8_t(x / 4 + y), uint8_t(255 - x / 4) };
            });
        },
        {} },
    { "screen_resolution", [] { return patterned(20, 20, noise); }, { 5669, 5670 } },
};

class PngLikeQt : public testing::TestWithParam<PngCase> { };

TEST_P(PngLikeQt, EncodesTheBytesQtWrote)
{
    const RgbImage picture = GetParam().picture();
    const Result<std::string> png = encodePng(picture, GetParam().resolution);
    ASSERT_TRUE(png.isOk()) << png.message();
    EXPECT_TRUE(png.value() == qtPngOf(picture, GetParam().resolution));
}
INSTANTIATE_TEST_SUITE_P(Cases, PngLikeQt, testing::ValuesIn(kPngCases),
    [](const testing::TestParamInfo<PngCase> &row) { return row.param.name; });

TEST(PngResolution, DefaultIsWhatQtGivesAnImageWithoutAScreen)
{
    const PngResolution qt = pngResolutionOf(QImage(4, 4, QImage::Format_RGB32));
    EXPECT_EQ(qt.dotsPerMeterX, PngResolution().dotsPerMeterX);
    EXPECT_EQ(qt.dotsPerMeterY, PngResolution().dotsPerMeterY);
}

TEST(PngFailure, AnEmptyPictureIsRefused)
{
    EXPECT_FALSE(encodePng(RgbImage()).isOk());
}

} // namespace
