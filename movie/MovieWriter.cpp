/*
 * Holds the steps every movie format shares: addFrame checks a frame's size, hands it to the
 * format's encode and counts it; finish refuses an empty movie, lets the format complete the file
 * and syncs it. openMovie checks the settings, picks the writer for the format, creates its
 * temporary file and only then starts the encoder. changedBox and FrameCopy let a writer encode
 * only what differs from the frame before.
 */
#include "MovieWriter.h"

#include "MovieEncoders.h"
#include "OutputFile.h"

#include <algorithm>
#include <cstring>

Outcome MovieWriter::addFrame(const RgbFrame &frame)
{
    if (frame.width != m_settings.width || frame.height != m_settings.height)
        return Outcome::failure("a frame of " + std::to_string(frame.width) + " by "
            + std::to_string(frame.height) + " pixels in a movie of "
            + std::to_string(m_settings.width) + " by " + std::to_string(m_settings.height));
    if (const Outcome encoded = encode(frame); !encoded.isOk())
        return encoded;
    // Counted only after a successful encode, so frameCount() during encode is the index of the
    // frame being encoded, starting at 0.
    ++m_frameCount;
    return Outcome::ok();
}

Outcome MovieWriter::finish()
{
    if (m_frameCount == 0)
        return Outcome::failure("a movie needs at least one frame");
    if (const Outcome completed = complete(); !completed.isOk())
        return completed;
    // Synced after complete, so every byte, including those rewritten at an earlier offset, is on
    // disk before commit can rename the file.
    return m_file.sync();
}

int64_t MovieWriter::frameDuration(int64_t frame, int64_t unitsPerSecond) const
{
    const auto startOf = [&](int64_t n) {
        // The start of frame n is n·u/fps rounded to nearest: at 30 frames a second in
        // milliseconds, starts are 0, 33, 67, 100, so durations run 33, 34, 33 and 30 frames sum
        // to exactly 1000.
        return (2 * n * unitsPerSecond + m_settings.framesPerSecond)
            / (2 * int64_t(m_settings.framesPerSecond));
    };
    return startOf(frame + 1) - startOf(frame);
}

Outcome checkMoviePath(const std::string &path)
{
    const Result<MovieFormat> format = movieFormatOf(path);
    if (!format.isOk())
        return Outcome::failureOf(format);
    if (const Outcome found = isEncoderFound(format.value()); !found.isOk())
        return Outcome::failure("'" + path + "': " + found.message());
    std::vector<OutputFile> files;
    files.emplace_back("movie", path);
    if (const Outcome replaceable = checkOutputPaths(files); !replaceable.isOk())
        return replaceable;
    // The test file is created and, never committed, removed again when file goes out of scope.
    MovieFile file(path);
    return file.create();
}

Result<std::unique_ptr<MovieWriter>> openMovie(
    const std::string &path, const MovieSettings &settings)
{
    using Opened = Result<std::unique_ptr<MovieWriter>>;
    if (settings.width <= 0 || settings.height <= 0)
        return Opened::failure("a movie needs a picture of at least one pixel");
    if (settings.framesPerSecond < 1
        || settings.framesPerSecond > MovieSettings::kMaxFramesPerSecond)
        return Opened::failure("the frame rate must be 1 to "
            + std::to_string(MovieSettings::kMaxFramesPerSecond) + " frames a second");
    std::unique_ptr<MovieWriter> writer;
    switch (settings.format) {
    case MovieFormat::WebP:
        writer = makeWebpWriter(path, settings);
        break;
    case MovieFormat::Gif:
        writer = makeGifWriter(path, settings);
        break;
    case MovieFormat::Mp4:
    case MovieFormat::WebM:
        writer = makeFfmpegWriter(path, settings);
        break;
    }
    // Creating the file before start() makes an unwritable path fail before any encoder starts;
    // being a friend lets this function reach m_file and start().
    if (const Outcome created = writer->m_file.create(); !created.isOk())
        return Opened::failure(created.message());
    if (const Outcome started = writer->start(); !started.isOk())
        return Opened::failure(started.message());
    return Opened(std::move(writer));
}

FrameBox changedBox(const RgbFrame &before, const RgbFrame &after)
{
    const size_t rowBytes = size_t(after.width) * 3;
    int32_t top = 0;
    while (top < after.height && std::memcmp(before.row(top), after.row(top), rowBytes) == 0)
        ++top;
    if (top == after.height)
        return { 0, 0, 1, 1 };
    int32_t bottom = after.height - 1;
    while (std::memcmp(before.row(bottom), after.row(bottom), rowBytes) == 0)
        --bottom;
    int32_t left = after.width;
    int32_t right = -1;
    for (int32_t y = top; y <= bottom; ++y) {
        const uint8_t *a = before.row(y);
        const uint8_t *b = after.row(y);
        int32_t x = 0;
        // Scanning only up to the current left, and down to the current right, skips columns that
        // could not widen the box.
        while (x < left && std::memcmp(a + 3 * x, b + 3 * x, 3) == 0)
            ++x;
        left = std::min(left, x);
        x = after.width - 1;
        while (x > right && std::memcmp(a + 3 * x, b + 3 * x, 3) == 0)
            --x;
        right = std::max(right, x);
    }
    // Rounding happens after the scans and width and height use the rounded edges, so the right
    // and bottom edges stay put: one changed pixel at (5, 3) gives the box {4, 2, 2, 2}.
    left &= ~1;
    top &= ~1;
    return { left, top, right + 1 - left, bottom + 1 - top };
}

void FrameCopy::assign(const RgbFrame &frame)
{
    m_width = frame.width;
    m_height = frame.height;
    const size_t rowBytes = size_t(frame.width) * 3;
    m_pixels.resize(rowBytes * size_t(frame.height));
    // Copied row by row because the source stride may exceed width times 3; the copy is packed, as
    // frame() assumes.
    for (int32_t y = 0; y < frame.height; ++y)
        std::memcpy(m_pixels.data() + size_t(y) * rowBytes, frame.row(y), rowBytes);
}

RgbFrame FrameCopy::frame() const
{
    return { m_width, m_height, size_t(m_width) * 3, m_pixels.data() };
}
