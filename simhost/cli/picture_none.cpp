// The picture in a build without the drawing library (the 32-bit build, for
// which no 32-bit cairo is installed): every other part of the command line
// works; asking for a picture is refused with the reason.
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "simhost/cli/picture.h"

namespace simhost::cli {

std::optional<PictureFormat> pictureFormatOf(const std::string& path)
{
    std::string name = path;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    auto endsWith = [&](const char* suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (endsWith(".png"))
        return PictureFormat::Png;
    if (endsWith(".svg"))
        return PictureFormat::Svg;
    return std::nullopt;
}

void drawPicture(const RunResult&, const PictureOptions&, PictureFormat, const std::string&)
{
    throw std::runtime_error("this build of simhost draws no pictures (the 64-bit build does)");
}

void releaseDrawingCaches() {}

}  // namespace simhost::cli
