// The picture format a file name asks for, the same in every build: one
// without the drawing library still tells a wrong name from a refused one.
#include <algorithm>
#include <cctype>

#include "simhost/outputs/picture.h"

namespace simhost::cli {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::optional<PictureFormat> pictureFormatOf(const std::string& path)
{
    std::string name = lower(path);
    if (endsWith(name, ".png"))
        return PictureFormat::Png;
    if (endsWith(name, ".svg"))
        return PictureFormat::Svg;
    return std::nullopt;
}

}  // namespace simhost::cli
