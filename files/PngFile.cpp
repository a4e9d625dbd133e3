#include "PngFile.h"

#include <algorithm>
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

namespace {

// Where the decoder stands: the bytes not yet read and libpng's reason when it stops.
struct PngSource {
    std::string_view rest;
    std::string error;
};

void takeBytes(png_structp png, png_bytep data, size_t length)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (length > source->rest.size())
        png_error(png, "the file ends before the picture does");
    std::copy_n(source->rest.data(), length, data);
    source->rest.remove_prefix(length);
}

[[noreturn]] void stopWithReason(png_structp png, png_const_charp message)
{
    auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
    if (source->error.empty())
        source->error = message;
    png_longjmp(png, 1);
}

std::string sizeText(uint32_t width, uint32_t height, int32_t maxSide)
{
    return "the picture of " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels is larger than " + std::to_string(maxSide) + " x " + std::to_string(maxSide);
}

// The size that the header chunk, which comes first in every PNG file, gives: a picture too
// large is refused from these few bytes, whatever follows them.
std::string sizeRefusal(std::string_view bytes, int32_t maxSide)
{
    constexpr size_t kHeaderName = 12;
    constexpr size_t kHeaderEnd = 24;
    if (bytes.size() < kHeaderEnd || bytes.substr(kHeaderName, 4) != "IHDR")
        return {}; // libpng says what is wrong
    const auto wordAt = [&](size_t at) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4; ++i)
            word = word << 8 | uint8_t(bytes[at + i]);
        return word;
    };
    const uint32_t width = wordAt(kHeaderName + 4);
    const uint32_t height = wordAt(kHeaderName + 8);
    if (width > uint32_t(maxSide) || height > uint32_t(maxSide))
        return sizeText(width, height, maxSide);
    return {};
}

// The header's colour type, widened to 8-bit RGBA by libpng's transforms.
void expandToRgba(png_structp png, png_infop info)
{
    const png_byte type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    else if ((type & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Every local that lives across setjmp is set before it, as longjmp requires. `refusal` takes a
// reason of our own (size, depth); libpng's reasons land in the source.
bool readPng(png_structp png, png_infop info, int32_t maxSide, DecodedPng *picture,
    std::vector<png_byte> *bytes, std::vector<png_bytep> *rows, std::string *refusal)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width > png_uint_32(maxSide) || height > png_uint_32(maxSide)) {
        *refusal = sizeText(width, height, maxSide);
        return false;
    }
    if (png_get_bit_depth(png, info) > 8) {
        *refusal = "the picture has 16 bits a channel; only 8-bit pictures are read";
        return false;
    }
    expandToRgba(png, info);
    const size_t rowBytes = size_t(width) * 4;
    bytes->resize(rowBytes * height);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = bytes->data() + rowBytes * y;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    picture->width = int32_t(width);
    picture->height = int32_t(height);
    return true;
}

} // namespace

Result<DecodedPng> decodePng(std::string_view bytes, int32_t maxSide)
{
    using Failure = Result<DecodedPng>;
    constexpr size_t kSignatureBytes = 8;
    if (bytes.size() < kSignatureBytes
        || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, kSignatureBytes) != 0)
        return Failure::failure("is not a PNG picture");
    if (const std::string tooLarge = sizeRefusal(bytes, maxSide); !tooLarge.empty())
        return Failure::failure(tooLarge);
    PngSource source { bytes, {} };
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, stopWithReason, ignoreWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    DecodedPng picture;
    std::vector<png_byte> rgba;
    std::vector<png_bytep> rows;
    std::string refusal;
    bool read = false;
    if (info) {
        png_set_read_fn(png, &source, takeBytes);
        // Any size reaches the caller's own check, which names the sizes.
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        read = readPng(png, info, maxSide, &picture, &rgba, &rows, &refusal);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        if (!refusal.empty())
            return Failure::failure(refusal);
        if (source.error.empty())
            return Failure::failure("cannot be decoded as a PNG picture");
        return Failure::failure("is not a readable PNG picture: " + source.error);
    }
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const png_byte *p = rgba.data() + 4 * i;
        picture.pixels[i] =
            uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return picture;
}
