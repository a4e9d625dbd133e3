#include "PngFile.h"

#include <bit>
#include <csetjmp>
#include <new>
#include <png.h>

namespace {

void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto *bytes = static_cast<std::string *>(png_get_io_ptr(png));
    try {
        bytes->append(reinterpret_cast<const char *>(data), length);
    } catch (const std::bad_alloc &) {
        png_error(png, "out of memory");
    }
}

// libpng reports an error by calling this, which must not return; the warnings it could give
// concern settings made here and are of no use to a user.
[[noreturn]] void stopOnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) { }

// Every local that lives across setjmp is set before it, as longjmp requires.
bool writePng(png_structp png, png_infop info, const RgbImage &picture, PngResolution resolution,
    std::string *bytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, bytes, appendBytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(resolution.dotsPerMeterX),
        png_uint_32(resolution.dotsPerMeterY), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // A pixel word 0xffRRGGBB lies in memory as B, G, R, 255 on a little-endian machine and as
    // 255, R, G, B on a big-endian one: libpng drops the 255 and puts the colours in order.
    if constexpr (std::endian::native == std::endian::little) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_set_bgr(png);
    } else {
        png_set_filler(png, 0, PNG_FILLER_BEFORE);
    }
    for (int32_t y = 0; y < picture.height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(picture.line(y)));
    png_write_end(png, info);
    return true;
}

} // namespace

Result<std::string> encodePng(const RgbImage &picture, PngResolution resolution)
{
    const auto failed = Result<std::string>::failure("cannot encode the picture as PNG");
    if (picture.isEmpty())
        return failed;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnError, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string bytes;
    const bool written = info && writePng(png, info, picture, resolution, &bytes);
    png_destroy_write_struct(&png, &info);
    if (!written)
        return failed;
    return bytes;
}
