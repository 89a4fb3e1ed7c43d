#include "simhost/obj/obj_number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <dragonbox/dragonbox.h>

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
    int64_t place = first < point ? static_cast<int64_t>(point - first) - 1 : -static_cast<int64_t>(first - point);
    int64_t exponent = 0;
    size_t i = mantissaEnd + 1;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    for (; i < text.size() && isDigit(text[i]); ++i)
        exponent = std::min<int64_t>(exponent * 10 + (text[i] - '0'), int64_t{1} << 40);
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
        if (lower.rfind("inf", 0) == 0 || lower.rfind("nan", 0) == 0)
            return refused("not a finite number: " + inQuotes(text), 0);
    }

    double value = 0.0;
    auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    size_t used = static_cast<size_t>(end - body.data());
    if (error == std::errc::invalid_argument)
        return refused("not a number: " + inQuotes(text), 0);
    size_t stop = start + used;
    if (stop < text.size()) {
        char c = text[stop];
        std::string_view read = text.substr(0, stop);
        bool zero = read == "0" || read == "-0" || read == "+0";
        if ((c == 'x' || c == 'X') && zero)
            return refused("hexadecimal number " + inQuotes(text) + ": numbers are decimal", 0);
        if (c == ',' && stop + 1 < text.size() && isDigit(text[stop + 1]))
            return refused("decimal comma in " + inQuotes(text) + ": numbers take a decimal point", stop);
        return refused("malformed number " + inQuotes(text) + ": unexpected " + inQuotes(text.substr(stop, 1)), stop);
    }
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

namespace {

static_assert(std::endian::native == std::endian::little, "the digit words are laid out for little-endian memory");

constexpr uint64_t kPowersOfTen[] = {1ULL,
                                     10ULL,
                                     100ULL,
                                     1000ULL,
                                     10000ULL,
                                     100000ULL,
                                     1000000ULL,
                                     10000000ULL,
                                     100000000ULL,
                                     1000000000ULL,
                                     10000000000ULL,
                                     100000000000ULL,
                                     1000000000000ULL,
                                     10000000000000ULL,
                                     100000000000000ULL,
                                     1000000000000000ULL,
                                     10000000000000000ULL,
                                     100000000000000000ULL,
                                     1000000000000000000ULL};

// The eight decimal digits of v < 10^8 as characters, the first in the
// lowest byte. Each step splits every lane in two with a multiply in place of
// a division: 4-digit halves in 32-bit lanes, pairs in 16-bit lanes, digits
// in bytes. No lane's product reaches the next lane.
[[gnu::always_inline]] inline uint64_t eightDigits(uint32_t v)
{
    const uint64_t x = v;
    const uint64_t high = x / 10000;
    uint64_t lanes = high | ((x - high * 10000) << 32);
    const uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;  // y / 100 for y < 10^4
    lanes = hundreds | ((lanes - hundreds * 100) << 16);
    const uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;  // y / 10 for y < 100
    lanes = tens | ((lanes - tens * 10) << 8);
    return lanes | 0x3030303030303030ULL;
}

// The significand's digits, 24 of them with leading zeros, as three words;
// bytes from any offset are taken from the words in registers, so that
// nothing is read back from memory just written.
struct DigitWords {
    uint64_t word[4];

    // A double's shortest digits are at most 17: the first word holds at
    // most one, in its last byte.
    explicit DigitWords(uint64_t digits)
    {
        const uint64_t low = digits % 100000000;
        const uint64_t rest = digits / 100000000;
        const uint64_t top = rest / 100000000;
        word[0] = 0x3030303030303030ULL + (top << 56);
        word[1] = eightDigits(static_cast<uint32_t>(rest - top * 100000000));
        word[2] = eightDigits(static_cast<uint32_t>(low));
        word[3] = 0;
    }

    // Eight bytes from byte offset at (below 24).
    uint64_t at(int offset) const
    {
        const int w = offset / 8;
        const int shift = (offset % 8) * 8;
        return shift == 0 ? word[w] : (word[w] >> shift) | (word[w + 1] << (64 - shift));
    }

    // The count digits from offset at out, and up to 7 bytes after them.
    void put(char* out, int offset, int count) const
    {
        for (int i = 0; i < count; i += 8) {
            const uint64_t bytes = at(offset + i);
            std::memcpy(out + i, &bytes, sizeof bytes);
        }
    }
};

}  // namespace

// The layout is std::to_chars's for the shortest digits: fixed or scientific,
// whichever is shorter, fixed on a tie. A whole number written fixed goes to
// to_chars itself, which writes the exact value where that is as short.
char* writeCoordinate(double value, char* first)
{
    if (value == 0.0 || !std::isfinite(value))
        return std::to_chars(first, first + kCoordinateRoom, value).ptr;
    const auto decimal = jkj::dragonbox::to_decimal(value);
    const uint64_t digits = decimal.significand;
    const int exponent = decimal.exponent;  // value = digits * 10^exponent
    int count = (std::bit_width(digits) * 1233) >> 12;
    count += digits >= kPowersOfTen[count] ? 1 : 0;
    const int scientificExponent = exponent + count - 1;
    const int scientific = count + (count > 1 ? 1 : 0) + 2 +
                           (scientificExponent >= 100 || scientificExponent <= -100 ? 3 : 2);
    const DigitWords words(digits);
    const int lead = 24 - count;  // the first digit's offset in the words
    char* out = first;
    if (decimal.is_negative)
        *out++ = '-';
    if (exponent >= 0) {
        if (count + exponent <= scientific)
            return std::to_chars(first, first + kCoordinateRoom, value).ptr;
    } else if (count + exponent > 0) {
        // The point among the digits: the whole part, the point, the rest.
        const int whole = count + exponent;
        words.put(out, lead, whole);
        words.put(out + whole + 1, lead + whole, -exponent);
        out[whole] = '.';
        return out + count + 1;
    } else if (2 - exponent <= scientific) {
        // 0.000ddd
        const int zeros = -exponent - count;
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<size_t>(zeros));
        words.put(out + 2 + zeros, lead, count);
        return out + 2 + zeros + count;
    }
    out[0] = static_cast<char>('0' + digits / kPowersOfTen[count - 1]);
    out += 1;
    if (count > 1) {
        out[0] = '.';
        words.put(out + 1, lead + 1, count - 1);
        out += count;
    }
    out[0] = 'e';
    out[1] = scientificExponent < 0 ? '-' : '+';
    out += 2;
    int magnitude = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    if (magnitude >= 100) {
        *out++ = static_cast<char>('0' + magnitude / 100);
        magnitude %= 100;
    }
    out[0] = static_cast<char>('0' + magnitude / 10);
    out[1] = static_cast<char>('0' + magnitude % 10);
    return out + 2;
}

std::string coordinateText(double value)
{
    char text[kCoordinateRoom];
    return std::string(text, writeCoordinate(value, text));
}

}  // namespace simhost::cli
