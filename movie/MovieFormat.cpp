#include "MovieFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

namespace {

constexpr std::array kFormats { std::pair { MovieFormat::WebP, "webp" },
    std::pair { MovieFormat::Gif, "gif" }, std::pair { MovieFormat::Mp4, "mp4" },
    std::pair { MovieFormat::WebM, "webm" } };

std::string formatList()
{
    std::string list;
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
