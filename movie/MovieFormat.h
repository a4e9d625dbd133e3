#pragma once

#include "Result.h"

#include <cstdint>
#include <string>

enum class MovieFormat { WebP, Gif, Mp4, WebM };

// The format that a movie file's name asks for, by its extension in any case; anything else is
// refused with the list of the formats.
Result<MovieFormat> movieFormatOf(const std::string &path);
// The format of a name such as "webp", as the sweep's experiment files give it.
Result<MovieFormat> movieFormatNamed(const std::string &name);
// "webp", "gif", "mp4" or "webm": the name and the extension of the format.
const char *movieFormatName(MovieFormat format);
// MP4 and WebM are encoded by the separate program ffmpeg.
bool needsFfmpeg(MovieFormat format);
// The ffmpeg program as found on PATH now, empty when there is none.
std::string ffmpegProgram();
// Whether a movie of the format can be made here: a refusal names the Debian package to install.
Outcome isEncoderFound(MovieFormat format);

// What a movie is made of, besides its frames.
struct MovieSettings {
    static constexpr int32_t kMaxFramesPerSecond = 100;
    MovieFormat format = MovieFormat::WebP;
    int32_t width = 0;
    int32_t height = 0;
    int32_t framesPerSecond = 30; // 1 to kMaxFramesPerSecond
    // How hard the lossless WebP encoder tries: 0 (fastest) to 9 (smallest file). On the default
    // world (bench/movie_bench) 1 costs what 0 does and makes frames 40% smaller; 2 to 8 save
    // another 3% at up to ten times the time, and 9 takes minutes a frame.
    static constexpr int32_t kDefaultWebpEffort = 1;
    int32_t webpEffort = kDefaultWebpEffort;
};
