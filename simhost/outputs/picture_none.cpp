// The picture in a build without the drawing library (the 32-bit build, for
// which no 32-bit cairo is installed): every other part of the command line
// works; asking for a picture is refused with the reason.
#include <stdexcept>

#include "simhost/outputs/picture.h"

namespace simhost::cli {

void drawPicture(const RunResult&, const PictureOptions&, PictureFormat, const std::string&)
{
    throw std::runtime_error("this build of simhost draws no pictures (the 64-bit build does)");
}

void releaseDrawingCaches() {}

}  // namespace simhost::cli
