// Coordinates written as decimal text that the mesh reader turns back into
// the very same double.
#pragma once

#include <string>

namespace simhost::cli {

// The reader builds a number digit by digit (the integer part exactly, then
// each fractional digit times its place value, rounding at every step), so
// the shortest decimal of a double does not always read back as that double.
// This gives the shortest fixed-point text that does; failing that, a
// longer text chosen digit by digit so that the reader's sum lands on the
// value, if need be with a mantissa and a power of ten. Values beyond 2^53
// and values not finite get the shortest decimal.
std::string coordinateText(double value);

// The value the reader makes of a text such as "-12.375" or "1.25e3", by
// the same steps; used to choose the text.
double readerValue(const std::string& text);

}  // namespace simhost::cli
