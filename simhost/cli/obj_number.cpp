/*
 * Turns one token into a double and a double into text, using from_chars and to_chars, which
 * ignore the locale. Reading is mostly the work around from_chars: it takes forms that are not
 * wanted here, lacks the plus sign, stops quietly at the first character it cannot use, and
 * reports too large and too small alike. readNumber settles each of these in turn, and returns
 * faults rather than throwing them.
 */
#include "simhost/cli/obj_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace simhost::cli {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

NumberReading refused(std::string fault, size_t at)
{
    NumberReading r;
    r.fault = std::move(fault);
    r.faultAt = at;
    return r;
}

// Whether a well-formed decimal text is at least 1 in magnitude: the power
// of ten of its first nonzero digit plus its exponent.
bool atLeastOne(std::string_view text)
{
    size_t point = text.find_first_not_of("0123456789");
    size_t mantissaEnd = text.find_first_of("eE");
    if (mantissaEnd == std::string_view::npos)
        mantissaEnd = text.size();
    if (point == std::string_view::npos || point > mantissaEnd)
        point = mantissaEnd;
    size_t first = text.substr(0, mantissaEnd).find_first_of("123456789");
    if (first == std::string_view::npos)
        return false;  // zero
    // "123.4" has its first nonzero digit at 0 and its point at 3, giving 2; "0.05" has them at 3
    // and 1, giving -2.
    int64_t place = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
    int64_t exponent = 0;
    // Without an exponent this is past the end, so the tests below all fail and the exponent stays
    // 0.
    size_t i = mantissaEnd + 1;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    for (; i < text.size() && isDigit(text[i]); ++i)
        exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
    // "0.001e400" gives -3 + 400, so it is too large; "1e-400" gives -400, so it is too small.
    return place + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

NumberReading readNumber(std::string_view text)
{
    if (text.empty())
        return refused("a number is missing", 0);
    size_t start = 0;
    if (text[0] == '+') {
        // from_chars takes only a minus sign; a plus sign is as good, once.
        start = 1;
        // Without this "+-1" would read as -1, and a lone plus would leave body empty for the
        // body[0] below.
        if (text.size() == 1 || text[1] == '-' || text[1] == '+')
            return refused("not a number: " + inQuotes(text), 0);
    }
    std::string_view body = text.substr(start);
    size_t sign = body[0] == '-' ? 1 : 0;
    // from_chars also reads "inf", "infinity" and "nan": not coordinates.
    if (body.size() > sign && (body[sign] == 'i' || body[sign] == 'I' || body[sign] == 'n' || body[sign] == 'N')) {
        std::string lower;
        for (char c : body.substr(sign))
            lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        // Matching only the start also catches "infinity" and longer forms of "nan".
        if (lower.rfind("inf", 0) == 0 || lower.rfind("nan", 0) == 0)
            return refused("not a finite number: " + inQuotes(text), 0);
    }

    double value = 0.0;
    // When the value is out of range, end still lies past the whole number, so leftovers are found
    // in that case too.
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    size_t used = static_cast<size_t>(end - body.data());
    if (error == std::errc::invalid_argument)
        return refused("not a number: " + inQuotes(text), 0);
    size_t stop = start + used;
    if (stop < text.size()) {
        char c = text[stop];
        std::string_view read = text.substr(0, stop);
        // from_chars reads "0x10" as 0 and stops at the x, so a lone zero before it marks a
        // hexadecimal number.
        bool zero = read == "0" || read == "-0" || read == "+0";
        if ((c == 'x' || c == 'X') && zero)
            return refused("hexadecimal number " + inQuotes(text) + ": numbers are decimal", 0);
        if (c == ',' && stop + 1 < text.size() && isDigit(text[stop + 1]))
            return refused("decimal comma in " + inQuotes(text) + ": numbers take a decimal point", stop);
        return refused("malformed number " + inQuotes(text) + ": unexpected " + inQuotes(text.substr(stop, 1)), stop);
    }
    // Comes after the leftover check, so "1e999x" is reported as malformed, not as out of range.
    if (error == std::errc::result_out_of_range) {
        if (atLeastOne(body.substr(sign)))
            return refused(inQuotes(text) + " is beyond the range of a double", 0);
        value = sign != 0 ? -0.0 : 0.0;  // below the smallest double: the nearest is zero
    }
    NumberReading r;
    r.ok = true;
    r.value = value;
    return r;
}

// Adds no terminating NUL; the returned end is the only mark of the length. The longest finite
// double takes 24 characters, so the room suffices.
char* writeCoordinate(double value, char* first)
{
    return std::to_chars(first, first + kCoordinateRoom, value).ptr;
}

std::string coordinateText(double value)
{
    char text[kCoordinateRoom];
    return std::string(text, writeCoordinate(value, text));
}

}  // namespace simhost::cli
