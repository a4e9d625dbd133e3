#pragma once

#include "MovieWriter.h"

#include <memory>

// The writers of each format, for openMovie alone.
std::unique_ptr<MovieWriter> makeWebpWriter(const std::string &path, const MovieSettings &settings);
std::unique_ptr<MovieWriter> makeGifWriter(const std::string &path, const MovieSettings &settings);
std::unique_ptr<MovieWriter> makeFfmpegWriter(
    const std::string &path, const MovieSettings &settings);
