// Numbers in OBJ text: read correctly rounded, written as the shortest text
// that reads back as the same double.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace simhost::cli {

// What reading a number found. When ok is false, fault says what is wrong
// with the text and faultAt is the offset, within the text, of the character
// the fault is seen at.
struct NumberReading {
    bool        ok = false;
    double      value = 0.0;  // the double nearest to the decimal text
    std::string fault;
    size_t      faultAt = 0;
};

// Reads a whole token as a decimal number: an optional sign, digits with an
// optional decimal point, an optional exponent. Refused: anything left over,
// decimal commas, hexadecimal, NaN, infinities, and values beyond the range
// of a double. A value too small for a double reads as the nearest, zero.
NumberReading readNumber(std::string_view text);

// The shortest decimal text that reads back as exactly this value.
std::string coordinateText(double value);
// The same written at first, which has room for kCoordinateRoom characters
// (all of which it may write, past the text's end); returns the end of the
// text.
inline constexpr size_t kCoordinateRoom = 32;
char* writeCoordinate(double value, char* first);

}  // namespace simhost::cli
