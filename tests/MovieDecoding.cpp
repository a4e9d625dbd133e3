/*
 * Decodes WebP and GIF movies into whole-frame QImages in Format_RGB32, along with each frame's
 * timing, using libwebp's animation decoder and giflib. One WebP template helper walks the
 * animation and hands each composed canvas and its timestamp to a callback; the WebP image and
 * duration functions are two such callbacks. A GIF is read entirely by openGif. Each frame's
 * rectangle is then painted onto a white canvas that persists from frame to frame, and a copy of
 * the canvas is kept per frame. Both GIF functions close the handle they opened.
 */
#include "MovieDecoding.h"

#include <fstream>
#include <gif_lib.h>
#include <iterator>
#include <webp/demux.h>

namespace {

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields an empty string rather than an exception.
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Calls frame(picture, timestamp) for each decoded WebP frame; false if the file does not decode.
template <typename Visit> bool visitWebp(const std::string &path, Visit frame)
{
    const std::string bytes = fileBytes(path);
    // The WebPData points into bytes, which stays alive until the decoder is deleted at the end of
    // this function.
    const WebPData data { reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size() };
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    // BGRA byte order is what QImage::Format_ARGB32 holds in memory on a little-endian host, so
    // the buffer can be wrapped without reordering.
    options.color_mode = MODE_BGRA;
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return false;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    bool isWhole = true;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t *pixels = nullptr;
        int timestamp = 0;
        // Frames already handed to the callback stay with the caller; only the return value
        // reports the break.
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &timestamp)) {
            isWhole = false;
            break;
        }
        // This wraps the decoder's buffer without copying, and the next GetNext overwrites that
        // buffer. convertToFormat produces an owned image before the callback can keep it.
        const QImage view(pixels, int(info.canvas_width), int(info.canvas_height),
            int(info.canvas_width) * 4, QImage::Format_ARGB32);
        frame(view.convertToFormat(QImage::Format_RGB32), timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return isWhole;
}

GifFileType *openGif(const std::string &path)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    // If DGifOpenFileName fails, gif is null and is returned as is; a failed slurp closes the
    // handle first.
    if (gif && DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    return gif;
}

} // namespace

std::vector<QImage> decodeWebpMovie(const std::string &path)
{
    std::vector<QImage> frames;
    // A partly decoded file gives no frames at all.
    if (!visitWebp(path, [&](const QImage &picture, int) { frames.push_back(picture); }))
        return {};
    return frames;
}

std::vector<int> webpFrameDurations(const std::string &path)
{
    std::vector<int> durations;
    int previous = 0;
    // The result of visitWebp is ignored, so durations of frames decoded before a failure are
    // kept. Timestamps are cumulative, so with timestamps 100 and 250 the durations come out as
    // 100 and 150.
    visitWebp(path, [&](const QImage &, int timestamp) {
        durations.push_back(timestamp - previous);
        previous = timestamp;
    });
    return durations;
}

std::vector<QImage> decodeGifMovie(const std::string &path)
{
    GifFileType *gif = openGif(path);
    if (!gif)
        return {};
    std::vector<QImage> frames;
    QImage canvas(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage &image = gif->SavedImages[i];
        // A frame's local colour map takes precedence over the global one.
        const ColorMapObject *map =
            image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc &box = image.ImageDesc;
        for (int y = 0; y < box.Height; ++y) {
            for (int x = 0; x < box.Width; ++x) {
                const GifColorType colour =
                    map->Colors[image.RasterBits[size_t(y) * size_t(box.Width) + size_t(x)]];
                canvas.setPixel(
                    box.Left + x, box.Top + y, qRgb(colour.Red, colour.Green, colour.Blue));
            }
        }
        // Pixels outside this frame's rectangle keep the previous frame's colours; copy() gives
        // each stored frame its own pixels.
        frames.push_back(canvas.copy());
    }
    int error = 0;
    DGifCloseFile(gif, &error);
    return frames;
}

std::vector<int> gifFrameDelays(const std::string &path)
{
    GifFileType *gif = openGif(path);
    if (!gif)
        return {};
    std::vector<int> delays;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock control;
        DGifSavedExtensionToGCB(gif, i, &control);
        delays.push_back(control.DelayTime);
    }
    int error = 0;
    DGifCloseFile(gif, &error);
    return delays;
}
