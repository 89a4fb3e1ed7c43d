// Numbers in OBJ text: read correctly rounded (as the C library's strtod,
// which rounds to nearest, reads them) and written as the shortest text
// that reads back as the same double.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <random>

#include "simhost/cli/obj_number.h"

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

}  // namespace
}  // namespace clitest
