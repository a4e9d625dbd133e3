/*
 * Turns RGB frames into an animated GIF through giflib, whose output goes through writeBytes to
 * the movie's file. start writes the screen with the whole palette as its global colour table and
 * the looping extension; encode writes each frame's delay, box and palette indices; complete
 * closes the stream. m_written, shared by writeBytes, failed and complete, keeps the first failed
 * write.
 */
#include "GifPalette.h"
#include "MovieEncoders.h"

#include <cstring>
#include <gif_lib.h>
#include <vector>

// An animated GIF written frame by frame through giflib, all frames under one palette. Each frame
// after the first holds only the box around the pixels that changed, left over the frame before.
namespace {

constexpr int32_t kLargestSide = 65535; // GIF sizes are 16 bits

class GifWriter final : public MovieWriter {
public:
    using MovieWriter::MovieWriter;
    ~GifWriter() override
    {
        // An unfinished movie still gets its handle closed; no error can be reported from here.
        if (m_gif)
            EGifCloseFile(m_gif, nullptr);
    }

private:
    // giflib writes through this, so that a failed write keeps the system's reason.
    static int writeBytes(GifFileType *gif, const GifByteType *bytes, int size)
    {
        // UserData is the writer that start passed to EGifOpen.
        auto *self = static_cast<GifWriter *>(gif->UserData);
        // After one failed write every later one is refused, keeping the first reason; returning 0
        // tells giflib the write failed.
        if (!self->m_written.isOk())
            return 0;
        self->m_written = self->m_file.write(bytes, size_t(size));
        return self->m_written.isOk() ? size : 0;
    }

    // A giflib error that came from a failed write is reported with the system's reason instead of
    // giflib's.
    Outcome failed(int giflibError) const
    {
        if (!m_written.isOk())
            return m_written;
        const char *reason = GifErrorString(giflibError);
        return Outcome::failure(
            "'" + path() + "': the GIF encoder failed: " + (reason ? reason : "unknown error"));
    }

    Outcome start() override
    {
        if (m_settings.width > kLargestSide || m_settings.height > kLargestSide)
            return Outcome::failure("'" + path() + "': a GIF is at most 65535 pixels a side");
        int error = 0;
        m_gif = EGifOpen(this, writeBytes, &error);
        if (!m_gif)
            return failed(error);
        // GIF89a, which the graphics control and application extensions below need.
        EGifSetGifVersion(m_gif, true);
        std::vector<GifColorType> colours;
        for (const GifPalette::Colour &colour : m_palette.colours())
            colours.push_back({ colour.red, colour.green, colour.blue });
        ColorMapObject *map = GifMakeMapObject(int(colours.size()), colours.data());
        // Background index 0 is the red entry, but it never shows: the first frame covers the
        // whole screen and nothing is transparent.
        const int described =
            EGifPutScreenDesc(m_gif, m_settings.width, m_settings.height, 8, 0, map);
        GifFreeMapObject(map);
        if (described != GIF_OK)
            return failed(m_gif->Error);
        // The application extension that makes viewers loop the animation forever.
        const GifByteType loopForever[] = { 1, 0, 0 };
        // The block is sub-block number 1 and a 16-bit loop count, low byte first; a count of 0
        // loops forever.
        if (EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK
            || EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0") != GIF_OK
            || EGifPutExtensionBlock(m_gif, 3, loopForever) != GIF_OK
            || EGifPutExtensionTrailer(m_gif) != GIF_OK)
            return failed(m_gif->Error);
        return Outcome::ok();
    }

    Outcome encode(const RgbFrame &frame) override
    {
        const FrameBox box = m_previous.isEmpty() ? FrameBox { 0, 0, frame.width, frame.height }
                                                  : changedBox(m_previous.frame(), frame);
        GraphicsControlBlock control {};
        // Each frame is left in place, so pixels outside the next frame's box keep their colours.
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // Hundredths of a second; viewers show shorter delays than 2 as about 10.
        control.DelayTime = int(frameDuration(frameCount(), 100));
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK
            || EGifPutImageDesc(m_gif, box.left, box.top, box.width, box.height, false, nullptr)
                != GIF_OK)
            return failed(m_gif->Error);
        m_line.resize(size_t(box.width));
        for (int32_t y = box.top; y < box.top + box.height; ++y) {
            // Three bytes a pixel: a box starting at column 10 begins 30 bytes into the row.
            const uint8_t *pixel = frame.row(y) + size_t(box.left) * 3;
            for (size_t x = 0; x < m_line.size(); ++x, pixel += 3)
                m_line[x] = m_palette.indexOf(pixel[0], pixel[1], pixel[2]);
            if (EGifPutLine(m_gif, m_line.data(), box.width) != GIF_OK)
                return failed(m_gif->Error);
        }
        m_previous.assign(frame);
        return Outcome::ok();
    }

    Outcome complete() override
    {
        int error = 0;
        GifFileType *gif = m_gif;
        // Cleared first, so the destructor never closes this handle again.
        m_gif = nullptr;
        if (EGifCloseFile(gif, &error) != GIF_OK)
            return failed(error);
        // A write failure that giflib did not report still fails the movie here.
        return m_written;
    }

    GifPalette m_palette;
    GifFileType *m_gif = nullptr;
    Outcome m_written = Outcome::ok();
    std::vector<GifPixelType> m_line;
    FrameCopy m_previous;
};

} // namespace

std::unique_ptr<MovieWriter> makeGifWriter(const std::string &path, const MovieSettings &settings)
{
    return std::make_unique<GifWriter>(settings, path);
}
