#include "MovieEncoders.h"

#include <array>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <webp/encode.h>

// An animated WebP written frame by frame. libwebp's own animation encoder keeps every encoded
// frame in memory until the end, which a movie of a long run cannot afford, so each frame is
// encoded on its own as a lossless still picture and its bitstream goes straight into the file,
// in the container that the WebP format describes for animations: a RIFF header, a VP8X chunk
// with the canvas size, an ANIM chunk, then one ANMF chunk per frame. The RIFF header's size is
// filled in once the last frame is written.
//
// As libwebp's animation encoder does, a frame after the first holds only the box around the
// pixels that changed, and within it the unchanged pixels are transparent, so that the viewer
// keeps the frame before there. Every other pixel is opaque, and an opaque pixel replaces the one
// below it exactly: the movie stays lossless. Uniform transparent areas cost the encoder little,
// which makes a frame several times faster to encode than the whole picture.
namespace {

constexpr uint8_t kBlendKeepPrevious = 0x00; // alpha-blend over the frame before, keep it after
constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;
constexpr uint32_t kTransparent = 0x00000000;
// The RIFF size field is 32 bits.
constexpr uint64_t kLargestFile = std::numeric_limits<uint32_t>::max() - 8;

void putLittleEndian(uint8_t *target, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        target[i] = uint8_t(value >> (8 * i));
}

// The lossless encoder allocates and frees several buffers of a megabyte or more for every frame.
// By default the C library maps each such buffer afresh and gives it back at once, and faulting
// its pages in then costs more than the encoding itself (seven times the time on the default
// world). Kept on the heap and not trimmed away, the buffers are reused from frame to frame. This
// holds for the whole process; it changes no peak, only how soon freed memory goes back.
void keepEncoderMemory()
{
    constexpr int kLargestFreshlyMapped = 4 << 20;
    constexpr int kKeptFreeAtTop = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, kLargestFreshlyMapped);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeAtTop);
}

class WebpWriter final : public MovieWriter {
public:
    using MovieWriter::MovieWriter;
    ~WebpWriter() override { WebPMemoryWriterClear(&m_encoded); }

private:
    Outcome start() override
    {
        keepEncoderMemory();
        WebPMemoryWriterInit(&m_encoded);
        if (!WebPConfigInit(&m_config)
            || !WebPConfigLosslessPreset(&m_config, m_settings.webpEffort))
            return Outcome::failure("the WebP encoder cannot be set up");
        std::array<uint8_t, 12 + 18 + 14> header {};
        std::memcpy(header.data(), "RIFF\0\0\0\0WEBPVP8X", 16);
        putLittleEndian(header.data() + 16, 10, 4);
        header[20] = kAnimationFlag | kAlphaFlag;
        putLittleEndian(header.data() + 24, uint64_t(m_settings.width - 1), 3);
        putLittleEndian(header.data() + 27, uint64_t(m_settings.height - 1), 3);
        std::memcpy(header.data() + 30, "ANIM", 4);
        putLittleEndian(header.data() + 34, 6, 4);
        putLittleEndian(header.data() + 38, 0xffffffff, 4); // white background
        putLittleEndian(header.data() + 42, 0, 2); // loop forever
        return m_file.write(header.data(), header.size());
    }

    Outcome encode(const RgbFrame &frame) override
    {
        const FrameBox box = m_previous.isEmpty() ? FrameBox { 0, 0, frame.width, frame.height }
                                                  : changedBox(m_previous.frame(), frame);
        const Result<std::string_view> bitstream = encodeBox(frame, box);
        if (!bitstream.isOk())
            return Outcome::failureOf(bitstream);
        const size_t padding = bitstream.value().size() % 2;
        std::array<uint8_t, 24> chunk {};
        std::memcpy(chunk.data(), "ANMF", 4);
        putLittleEndian(chunk.data() + 4, 16 + bitstream.value().size() + padding, 4);
        putLittleEndian(chunk.data() + 8, uint64_t(box.left / 2), 3);
        putLittleEndian(chunk.data() + 11, uint64_t(box.top / 2), 3);
        putLittleEndian(chunk.data() + 14, uint64_t(box.width - 1), 3);
        putLittleEndian(chunk.data() + 17, uint64_t(box.height - 1), 3);
        putLittleEndian(chunk.data() + 20, uint64_t(frameDuration(frameCount(), 1000)), 3);
        chunk[23] = kBlendKeepPrevious;
        if (m_file.size() + chunk.size() + bitstream.value().size() + padding > kLargestFile)
            return Outcome::failure("'" + path() + "': a WebP movie cannot exceed 4 GiB");
        const uint8_t zero = 0;
        Outcome written = m_file.write(chunk.data(), chunk.size());
        if (written.isOk())
            written = m_file.write(bitstream.value().data(), bitstream.value().size());
        if (written.isOk() && padding > 0)
            written = m_file.write(&zero, 1);
        if (written.isOk())
            m_previous.assign(frame);
        return written;
    }

    // The VP8L chunk, header included, of the box of the frame encoded losslessly.
    Result<std::string_view> encodeBox(const RgbFrame &frame, const FrameBox &box)
    {
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return Result<std::string_view>::failure("the WebP encoder cannot be set up");
        picture.use_argb = 1;
        picture.width = box.width;
        picture.height = box.height;
        WebPMemoryWriterClear(&m_encoded);
        WebPMemoryWriterInit(&m_encoded);
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &m_encoded;
        const bool isEncoded = WebPPictureAlloc(&picture) && (fillBox(frame, box, picture), true)
            && WebPEncode(&m_config, &picture);
        const WebPEncodingError error = picture.error_code;
        WebPPictureFree(&picture);
        if (!isEncoded)
            return Result<std::string_view>::failure(
                "the WebP encoder failed (error " + std::to_string(int(error)) + ")");
        // A lossless picture without alpha or metadata comes as RIFF, WEBP and one VP8L chunk.
        const std::string_view encoded(
            reinterpret_cast<const char *>(m_encoded.mem), m_encoded.size);
        if (encoded.size() < 20 || encoded.substr(12, 4) != "VP8L")
            return Result<std::string_view>::failure("the WebP encoder gave an unexpected layout");
        return encoded.substr(12);
    }

    // The box's pixels as opaque ARGB, those that the frame before shows already transparent.
    void fillBox(const RgbFrame &frame, const FrameBox &box, WebPPicture &picture) const
    {
        const bool hasPrevious = !m_previous.isEmpty();
        const RgbFrame previous = m_previous.frame();
        for (int32_t y = 0; y < box.height; ++y) {
            const uint8_t *pixel = frame.row(box.top + y) + size_t(box.left) * 3;
            const uint8_t *before =
                hasPrevious ? previous.row(box.top + y) + size_t(box.left) * 3 : nullptr;
            uint32_t *target = picture.argb + size_t(y) * size_t(picture.argb_stride);
            for (int32_t x = 0; x < box.width; ++x, pixel += 3) {
                const bool isKept = hasPrevious && std::memcmp(pixel, before + 3 * x, 3) == 0;
                target[x] = isKept
                    ? kTransparent
                    : 0xff000000u | uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
            }
        }
    }

    Outcome complete() override
    {
        uint8_t riffSize[4];
        putLittleEndian(riffSize, m_file.size() - 8, 4);
        return m_file.writeAt(4, riffSize, sizeof riffSize);
    }

    WebPConfig m_config {};
    WebPMemoryWriter m_encoded {};
    FrameCopy m_previous;
};

} // namespace

std::unique_ptr<MovieWriter> makeWebpWriter(const std::string &path, const MovieSettings &settings)
{
    return std::make_unique<WebpWriter>(settings, path);
}
