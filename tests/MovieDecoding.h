#pragma once

#include <QImage>

#include <string>
#include <vector>

// Every frame of a movie as the viewer shows it, whole, in QImage::Format_RGB32; empty when the
// file cannot be decoded. Independent of the encoders: the decoders are those of libwebp and
// giflib, and the GIF's frames are laid over each other here as the format says.
std::vector<QImage> decodeWebpMovie(const std::string &path);
std::vector<QImage> decodeGifMovie(const std::string &path);
// The display time of each frame in milliseconds (WebP) or hundredths of a second (GIF).
std::vector<int> webpFrameDurations(const std::string &path);
std::vector<int> gifFrameDelays(const std::string &path);
