#include "simhost/cli/obj_number.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace simhost::cli {

namespace {

constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
constexpr int kMaxFractionDigits = 1100;
constexpr int kMaxExponent = 8;
constexpr int kMantissaSearch = 3;

// The place value the reader multiplies the n-th fractional digit by.
double placeValue(int n)
{
    static const double table[] = {1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001, 0.0000001};
    return n < 8 ? table[n] : std::pow(10.0, -n);
}

std::string shortest(double value, std::chars_format format)
{
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, format);
    return std::string(text, result.ptr);
}

// The fraction digits after the integer part, each time the largest digit
// that keeps the reader's running sum at or below the value; empty when the
// sum cannot land on the value.
std::string chosenDigits(double magnitude)
{
    double integer = std::trunc(magnitude);
    double sum = integer;
    std::string fraction;
    for (int n = 1; n <= kMaxFractionDigits && sum != magnitude; ++n) {
        double place = placeValue(n);
        int digit = 0;
        for (int d = 9; d >= 1; --d) {
            if (sum + static_cast<double>(d) * place <= magnitude) {
                digit = d;
                break;
            }
        }
        sum += static_cast<double>(digit) * place;
        fraction.push_back(static_cast<char>('0' + digit));
    }
    if (sum != magnitude)
        return {};
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", integer);
    return fraction.empty() ? std::string(text) : std::string(text) + "." + fraction;
}

// Some values are out of reach of a plain fixed-point sum; written as a
// mantissa and a positive power of ten, the reader multiplies by 5^E (exact)
// and scales by 2^E, which reaches them from another mantissa.
std::string scaledDigits(double magnitude)
{
    for (int e = 1; e <= kMaxExponent; ++e) {
        double five = std::pow(5.0, e);
        double base = magnitude / std::pow(10.0, e);
        for (int k = -kMantissaSearch; k <= kMantissaSearch; ++k) {
            double m = base;
            for (int i = 0; i < (k < 0 ? -k : k); ++i)
                m = std::nextafter(m, k < 0 ? 0.0 : 1e300);
            if (std::ldexp(m * five, e) != magnitude)
                continue;
            std::string digits = chosenDigits(m);
            if (!digits.empty())
                return digits + "e" + std::to_string(e);
        }
    }
    return {};
}

}  // namespace

double readerValue(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double mantissa = 0.0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        mantissa *= 10;
        mantissa += static_cast<int>(text[i++] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (int n = 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++n)
            mantissa += static_cast<int>(text[i++] - '0') * placeValue(n);
    }
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
        exponent = std::atoi(text.c_str() + i + 1);
    double value = exponent != 0 ? std::ldexp(mantissa * std::pow(5.0, exponent), exponent) : mantissa;
    return negative ? -value : value;
}

std::string coordinateText(double value)
{
    if (value == 0.0)
        return "0";
    double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude >= kExactIntegers)
        return shortest(value, std::chars_format::general);
    std::string sign = value < 0 ? "-" : "";
    std::string fixed = shortest(magnitude, std::chars_format::fixed);
    if (fixed.size() <= 40 && readerValue(fixed) == magnitude)
        return sign + fixed;
    std::string digits = chosenDigits(magnitude);
    if (digits.empty())
        digits = scaledDigits(magnitude);
    if (!digits.empty())
        return sign + digits;
    return shortest(value, std::chars_format::general);
}

}  // namespace simhost::cli
