/*
 * Maps the four movie formats to their lower-case names, which are also their file extensions, and
 * back again, matching names in any case and judging a path by its last extension. It also finds
 * ffmpeg by searching PATH anew on each call, which decides whether MP4 and WebM can be made.
 */
#include "MovieFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace {

// The order here is the order in which formatList names the formats in every refusal.
constexpr std::array kFormats { std::pair { MovieFormat::WebP, "webp" },
    std::pair { MovieFormat::Gif, "gif" }, std::pair { MovieFormat::Mp4, "mp4" },
    std::pair { MovieFormat::WebM, "webm" } };

std::string formatList()
{
    std::string list;
    // Gives ".webp, .gif, .mp4, .webm", with the separator added only once the list holds an
    // entry.
    for (const auto &[format, name] : kFormats)
        list += std::string(list.empty() ? "" : ", ") + "." + name;
    return list;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The program found on PATH, or nothing.
std::string programOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // The bound is <= so that a trailing colon still yields one empty entry; an empty entry, from
    // a leading, trailing or doubled colon, stands for the current folder.
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        std::error_code error;
        // The error_code form turns a missing or unreadable candidate into false instead of an
        // exception, and access() keeps only files this process may execute.
        if (std::filesystem::is_regular_file(candidate, error)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace

Result<MovieFormat> movieFormatNamed(const std::string &name)
{
    for (const auto &[format, formatName] : kFormats) {
        if (lowered(name) == formatName)
            return format;
    }
    return Result<MovieFormat>::failure(
        "'" + name + "' is not a movie format; the formats are " + formatList());
}

Result<MovieFormat> movieFormatOf(const std::string &path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    // extension() keeps the dot, so "run.MP4" gives ".MP4", then "MP4", which movieFormatNamed
    // lowers to "mp4"; a bare trailing dot is too short to try.
    if (extension.size() > 1) {
        if (const Result<MovieFormat> format = movieFormatNamed(extension.substr(1)); format.isOk())
            return format;
    }
    return Result<MovieFormat>::failure("'" + path
        + "' does not end in the extension of a movie format; the formats are " + formatList());
}

const char *movieFormatName(MovieFormat format)
{
    for (const auto &[candidate, name] : kFormats) {
        if (candidate == format)
            return name;
    }
    return "";
}

bool needsFfmpeg(MovieFormat format)
{
    return format == MovieFormat::Mp4 || format == MovieFormat::WebM;
}

std::string ffmpegProgram()
{
    return programOnPath("ffmpeg");
}

Outcome isEncoderFound(MovieFormat format)
{
    if (!needsFfmpeg(format) || !ffmpegProgram().empty())
        return Outcome::ok();
    return Outcome::failure("MP4 and WebM movies need the program ffmpeg, which is not installed "
                            "(Debian package ffmpeg); WebP and GIF need nothing more");
}
