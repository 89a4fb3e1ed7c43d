// Numbers in OBJ text: read correctly rounded (as the C library's strtod,
// which rounds to nearest, reads them) and written as the shortest text
// that reads back as the same double.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "simhost/obj/obj_number.h"

namespace clitest {
namespace {

using namespace simhost::cli;

bool sameDouble(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// Texts close to a halfway point between two doubles, at the ends of the
// range, with more digits than a double holds, and known to trip readers
// that build a number digit by digit.
const char* const kHardCases[] = {
    "0.1",
    "0.256232",
    "-0.22158145909058999",
    "1e23",
    "8.98846567431158e307",
    "1.7976931348623157e308",
    "1.7976931348623158e308",    // rounds down to the largest double
    "2.2250738585072011e-308",   // just below the smallest normal double
    "2.2250738585072012e-308",
    "4.9406564584124654e-324",   // the smallest double
    "2.4703282292062328e-324",   // just above half of it: rounds up to it
    "9007199254740993",          // halfway between 2^53 and 2^53 + 2: to even
    "9007199254740995",
    "1.00000000000000011102230246251565404236316680908203125",  // halfway above 1: to even, 1
    "1.00000000000000011102230246251565404236316680908203126",  // a hair above: up
    "0.500000000000000166533453693773481063544750213623046875",
    "7.038531e-26",
    "123456789012345678901234567890e-30",
    "+3.5",
    "-.5",
    "5.",
    "1E+2",
    "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
};

TEST(ObjNumber, ReadsTheNearestDoubleOnHardCases)
{
    for (const char* text : kHardCases) {
        NumberReading r = readNumber(text);
        ASSERT_TRUE(r.ok) << text << ": " << r.fault;
        double expected = std::strtod(text, nullptr);
        EXPECT_TRUE(sameDouble(r.value, expected)) << text << " read as " << r.value << ", strtod gives " << expected;
    }
}

TEST(ObjNumber, ReadsAValueBelowTheSmallestDoubleAsZero)
{
    EXPECT_TRUE(sameDouble(readNumber("2.4703282292062327e-324").value, 0.0));
    EXPECT_TRUE(sameDouble(readNumber("-1e-400").value, -0.0));
    EXPECT_TRUE(readNumber("0.0000001e-999999999999999999999").ok);
    EXPECT_FALSE(readNumber("1000e99999999999999999999").ok);
    EXPECT_FALSE(readNumber("0.001e312").ok);
}

TEST(ObjNumber, WritesTheShortestTextThatReadsBack)
{
    EXPECT_EQ(coordinateText(0.256232), "0.256232");
    EXPECT_EQ(coordinateText(6.4), "6.4");
    EXPECT_EQ(coordinateText(-3.0), "-3");
    EXPECT_EQ(coordinateText(-0.0), "-0");
    EXPECT_EQ(coordinateText(1e-300), "1e-300");

    std::mt19937_64 random(11);
    for (int i = 0; i < 20000; ++i) {
        double value = std::bit_cast<double>(random());
        if (!std::isfinite(value))
            continue;
        std::string text = coordinateText(value);
        NumberReading back = readNumber(text);
        ASSERT_TRUE(back.ok) << text << ": " << back.fault;
        EXPECT_TRUE(sameDouble(back.value, value)) << text;
        // One significant digit fewer would not do: the nearest text with one
        // digit less reads back as another value.
        std::string digitsOnly;
        for (char c : text.substr(0, text.find('e')))
            if (c >= '0' && c <= '9')
                digitsOnly.push_back(c);
        digitsOnly.erase(0, digitsOnly.find_first_not_of('0'));
        digitsOnly.erase(digitsOnly.find_last_not_of('0') + 1);
        size_t digits = digitsOnly.size();
        // A whole number may be written with all its digits when that is shorter.
        bool whole = text.find_first_of(".e") == std::string::npos;
        if (digits > 1 && !whole) {
            char shorter[400];
            std::snprintf(shorter, sizeof shorter, "%.*g", static_cast<int>(digits) - 1, value);
            EXPECT_FALSE(sameDouble(std::strtod(shorter, nullptr), value)) << text << " is not the shortest";
        }
    }
}

// The writer lays out the shortest digits itself; its text must be the one
// std::to_chars writes, character for character, for every kind of double:
// the point among the digits, before them, a whole number, scientific with
// two and three exponent digits, subnormals, the ends of the range.
std::vector<double> valuesOfEveryLayout()
{
    std::vector<double> values = {5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1 + 0.2,
                                  -0.0, 0.0, 1.0, 52.0, 123456.0, 1e15, 1e16, 1e21, 1e22, 1e23, 9007199254740993.0,
                                  0.001, 0.0001, 0.00001, 1234.5678e-10, 72.76813510000001, -51.5585663};
    for (int e = -325; e <= 309; ++e) {
        const double p = std::pow(10.0, e);
        for (double v : {p, -3 * p, 1.5 * p, 12345.678 * p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p)})
            if (std::isfinite(v))
                values.push_back(v);
    }
    for (int e = -1074; e <= 1023; e += 7)
        values.push_back(std::ldexp(1.0, e));
    std::mt19937_64 random(12);
    for (int i = 0; i < 200000; ++i) {
        const double bits = std::bit_cast<double>(random());
        if (std::isfinite(bits))
            values.push_back(bits);
        // A decimal of 1 to 17 digits with its point anywhere, as a mesh's
        // coordinates are written, and one moved by arithmetic.
        const int digits = 1 + static_cast<int>(random() % 17);
        const double whole = static_cast<double>(random() % static_cast<uint64_t>(std::pow(10.0, digits)));
        const double decimal = whole / std::pow(10.0, static_cast<double>(random() % 24)) *
                               (random() % 2 == 0 ? 1.0 : -1.0);
        values.push_back(decimal);
        values.push_back(decimal * 1.0001 + 0.3);
        values.push_back(static_cast<double>(static_cast<int64_t>(random() >> (random() % 64))));
    }
    return values;
}

TEST(ObjNumber, WritesWhatToCharsWrites)
{
    for (double value : valuesOfEveryLayout()) {
        char expected[64];
        const std::to_chars_result library = std::to_chars(expected, expected + sizeof expected, value);
        char written[kCoordinateRoom];
        const char* writtenEnd = writeCoordinate(value, written);
        ASSERT_EQ(std::string_view(written, static_cast<size_t>(writtenEnd - written)),
                  std::string_view(expected, static_cast<size_t>(library.ptr - expected)))
            << std::bit_cast<uint64_t>(value);
    }
}

}  // namespace
}  // namespace clitest
