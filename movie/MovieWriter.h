#pragma once

#include "MovieFile.h"
#include "MovieFormat.h"
#include "Result.h"
#include "RgbFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A movie being written. Frames go to the encoder as they come and none is held beyond the one
// before it, so memory stays the same however long the movie. Nothing appears under the movie's
// name until commit(); a writer that goes before that leaves no file and no process behind.
class MovieWriter {
public:
    explicit MovieWriter(const MovieSettings &settings, const std::string &path)
        : m_settings(settings)
        , m_file(path)
    {
    }
    MovieWriter(const MovieWriter &) = delete;
    MovieWriter &operator=(const MovieWriter &) = delete;
    virtual ~MovieWriter() = default;

    // Adds the next frame, of the movie's width and height. A failure leaves the writer useless.
    Outcome addFrame(const RgbFrame &frame);
    // Completes the movie under its temporary name, every byte on disk.
    Outcome finish();
    // Renames the finished movie over its final name.
    Outcome commit() { return m_file.commit(); }

    // A request to stop, which ends a wait for an encoder that takes no more (an ffmpeg stopped
    // with kill -STOP): the frame or the finish then fails with "interrupted". Without one, the
    // writer waits as long as the encoder takes.
    void setStopRequest(const std::atomic<bool> *isStopping) { m_isStopping = isStopping; }

    const MovieSettings &settings() const { return m_settings; }
    const std::string &path() const { return m_file.path(); }
    int64_t frameCount() const { return m_frameCount; }

protected:
    // How long frame n stays on screen, in units of 1/unitsPerSecond of a second: the frames'
    // start times are rounded, not their lengths, so the rounding never adds up over a movie.
    int64_t frameDuration(int64_t frame, int64_t unitsPerSecond) const;

    virtual Outcome start() = 0;
    virtual Outcome encode(const RgbFrame &frame) = 0;
    virtual Outcome complete() = 0;

    MovieSettings m_settings;
    MovieFile m_file;
    const std::atomic<bool> *m_isStopping = nullptr;

private:
    friend Result<std::unique_ptr<MovieWriter>> openMovie(
        const std::string &path, const MovieSettings &settings);
    int64_t m_frameCount = 0;
};

// Creates the movie's temporary file and, for MP4 and WebM, starts ffmpeg: everything that can
// fail before the first frame fails here, with a message naming the file or the missing program.
Result<std::unique_ptr<MovieWriter>> openMovie(
    const std::string &path, const MovieSettings &settings);

// Whether a movie can be written at path, checked before anything else is asked or done: its
// extension names a format, the format's encoder is installed, the path is not a folder or a
// device, and a file can be made beside it (made and removed again). The refusal says why.
Outcome checkMoviePath(const std::string &path);

// The smallest box that holds every pixel where two frames of one size differ, with its left and
// top edges on even pixels (animated WebP places frames at even offsets only). A box of one pixel
// when nothing differs, since a frame cannot be empty.
struct FrameBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};
FrameBox changedBox(const RgbFrame &before, const RgbFrame &after);

// A copy of a frame's pixels, kept to compare the next frame with.
class FrameCopy {
public:
    void assign(const RgbFrame &frame);
    bool isEmpty() const { return m_pixels.empty(); }
    RgbFrame frame() const;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint8_t> m_pixels;
};
