// The byte scans under the OBJ reader: how each byte is classed, and the
// searches for the next byte that may stop a token, a statement or a
// comment, eight bytes at a time. Internal to simhost/obj: inline here, so
// that the reader's hot loops keep them inlined.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simhost::cli::obj_detail {

inline bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// How the lexer sees each byte.
enum CharClass : uint8_t { kPlain, kBlankChar, kLineEndChar, kCommentChar, kBackslash };

inline constexpr std::array<uint8_t, 256> kCharClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (char c : {' ', '\t', '\f', '\v'})
        classes[static_cast<unsigned char>(c)] = kBlankChar;
    classes['\n'] = kLineEndChar;
    classes['\r'] = kLineEndChar;
    classes['#'] = kCommentChar;
    classes['\\'] = kBackslash;
    return classes;
}();

inline uint8_t classOf(char c)
{
    return kCharClasses[static_cast<unsigned char>(c)];
}

// How many of the 8 bytes at p are digits before the first that is not
// (8 if all are), and the whole number they write; on a machine that keeps
// the first byte lowest in a word, and 0 elsewhere, for the caller to read
// the digits one by one.
inline int leadingDigits(const char* p, uint32_t& value)
{
    if constexpr (std::endian::native != std::endian::little) {
        return 0;
    } else {
        constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0;
        constexpr uint64_t kThrees = 0x3030303030303030;
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
        uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        // A digit's high half is 3, and stays 3 with 6 added. A carry out of
        // a byte comes only from one that is no digit, and reaches only the
        // bytes after it, which are not read.
        const uint64_t other =
            ((word & kHighHalves) ^ kThrees) | (((word + 0x0606060606060606) & kHighHalves) ^ kThrees);
        const uint64_t notDigit = (other | ((other & kLow7) + kLow7)) & ~kLow7;
        const int count = notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
        if (count == 0) {
            value = 0;
            return 0;
        }
        // The digits' values moved up to the word's last bytes, zeros before
        // them, then added up pairwise: tens, then hundreds and ten-thousands.
        uint64_t digits = (word - kThrees) << (64 - 8 * count);
        digits = digits * 10 + (digits >> 8);
        digits = ((digits & 0x000000FF000000FF) * 0x000F424000000064 +
                  ((digits >> 16) & 0x000000FF000000FF) * 0x0000271000000001) >> 32;
        value = static_cast<uint32_t>(digits);
        return count;
    }
}

// Past one line end at p: LF, CRLF or CR; p itself if there is none.
inline const char* afterLineEnd(const char* p, const char* end)
{
    if (p < end && *p == '\r') {
        ++p;
        if (p < end && *p == '\n')
            ++p;
    } else if (p < end && *p == '\n') {
        ++p;
    }
    return p;
}

// Marks, in the high bit of each of the eight bytes of word, the bytes below
// n (at most 0x80), or equal to c. A mark above the lowest may be a
// borrow's, not the byte's: only the lowest is exact.
inline constexpr uint64_t kEveryByte = 0x0101010101010101;
inline constexpr uint64_t kHighBits = 0x8080808080808080;

inline uint64_t bytesBelow(uint64_t word, unsigned n)
{
    return (word - kEveryByte * n) & ~word & kHighBits;
}

inline uint64_t bytesEqual(uint64_t word, char c)
{
    return bytesBelow(word ^ (kEveryByte * static_cast<unsigned char>(c)), 1);
}

// The first byte at or after p, before end, that stops(byte) says may stop
// a scan; marks(word) marks such bytes as bytesBelow and bytesEqual do, so
// that eight bytes are looked at a time where the first of them is the
// lowest in the word.
template <typename Marks, typename Stops>
inline const char* firstStop(const char* p, const char* end, const Marks& marks, const Stops& stops)
{
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            if (const uint64_t marked = marks(word); marked != 0)
                return p + std::countr_zero(marked) / 8;
            p += 8;
        }
    }
    while (p < end && !stops(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

// The first byte at or after p, before end, that may end a token: one below
// '!' (the blanks and line ends among them) or a backslash; which of those
// does end it is the caller's to say. Most of a mesh's text is in tokens.
inline const char* tokenStop(const char* p, const char* end)
{
    return firstStop(
        p, end, [](uint64_t word) { return bytesBelow(word, '!') | bytesEqual(word, '\\'); },
        [](unsigned char c) { return c < '!' || c == '\\'; });
}

// The first byte at or after p, before end, that may end a statement or
// make its end a question: one below 0x0E (the line ends among them), a
// backslash or a "#"; which of those does is the caller's to say.
inline const char* statementStop(const char* p, const char* end)
{
    return firstStop(
        p, end,
        [](uint64_t word) { return bytesBelow(word, 0x0E) | bytesEqual(word, '\\') | bytesEqual(word, '#'); },
        [](unsigned char c) { return c < 0x0E || c == '\\' || c == '#'; });
}

// The first line end at or after p, before end: where a comment, and a
// statement on one line, stops. Sixteen bytes at a time where the machine
// compares them at once: the counting pass looks for every line's end.
inline const char* lineEndFrom(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeeds), _mm_cmpeq_epi8(bytes, returns)));
        if (ends != 0)
            return p + std::countr_zero(static_cast<unsigned>(ends));
        p += 16;
    }
#endif
    return firstStop(
        p, end, [](uint64_t word) { return bytesEqual(word, '\n') | bytesEqual(word, '\r'); },
        [](unsigned char c) { return c == '\n' || c == '\r'; });
}

// How many bits of mask are set, where they are few: one step a bit, where
// std::popcount is a call on a processor of the base x86-64 set.
inline size_t fewBits(unsigned mask)
{
    size_t bits = 0;
    for (; mask != 0; mask &= mask - 1)
        ++bits;
    return bits;
}

// How many tokens (runs of bytes other than blanks) the stretch [p, end) of
// one line holds before a comment (a token that starts with "#"), as the
// lexer splits them; the stretch starts after a blank or at a token.
inline size_t tokensOnLine(const char* p, const char* end)
{
    size_t tokens = 0;
    bool blankBefore = true;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i tabSpan = _mm_set1_epi8(static_cast<char>('\f' - '\t'));  // \t \n \v \f, less \n
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i hash = _mm_set1_epi8('#');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // \t, \v and \f: the bytes from \t to \f but \n, which a line
        // stretch does not hold.
        const __m128i fromTab = _mm_sub_epi8(bytes, tab);
        const __m128i controls = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, lineFeed),
                                                  _mm_cmpeq_epi8(_mm_min_epu8(fromTab, tabSpan), fromTab));
        const unsigned blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), controls)));
        const unsigned starts = ~blanks & ((blanks << 1) | (blankBefore ? 1u : 0u)) & 0xFFFFu;
        if (const unsigned comments = starts & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, hash)));
            comments != 0) {
            const unsigned before = (comments & (0u - comments)) - 1;
            return tokens + fewBits(starts & before);
        }
        tokens += fewBits(starts);
        blankBefore = (blanks & 0x8000u) != 0;
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const bool blank = classOf(*p) == kBlankChar;
        if (!blank && blankBefore) {
            if (*p == '#')
                break;
            ++tokens;
        }
        blankBefore = blank;
    }
    return tokens;
}

// Whether a token of a statement on one line may end just before at: at
// end, at a blank or at a line end.
inline bool tokenEndsAt(const char* at, const char* end)
{
    return at == end || classOf(*at) == kBlankChar || classOf(*at) == kLineEndChar;
}

// Where the plain token that starts at p ends, when it ends at a blank, a
// line end or end, as the lexer reads it too; nullptr for any other (one
// that starts with a "#" or a backslash, or holds a backslash or a control
// character), for the lexer to read. Inlined, as nextOnLine: both run once
// per token on the quick path, where a call took a tenth of the reading.
[[gnu::always_inline]] inline const char* plainTokenEnd(const char* p, const char* end)
{
    if (p == end || classOf(*p) != kPlain)
        return nullptr;
    p = tokenStop(p, end);
    return tokenEndsAt(p, end) ? p : nullptr;
}

// From p, past blanks, to the next token of a statement on one line: true
// with p at it; false with p at the statement's end (its line end, or end),
// past a comment that ends it.
[[gnu::always_inline]] inline bool nextOnLine(const char*& p, const char* end)
{
    while (p < end && classOf(*p) == kBlankChar)
        ++p;
    if (p == end || classOf(*p) == kLineEndChar)
        return false;
    if (*p == '#') {  // a comment, to the end of the line
        p = lineEndFrom(p, end);
        return false;
    }
    return true;
}

}  // namespace simhost::cli::obj_detail
