// Reading OBJ text strictly: every statement and number is checked, and the
// first fault is reported with its line and column. Statements that the
// host's mesh has no use for are checked and kept in the text.
//
// A big text is read in pieces, each a run of whole statements, on all
// cores, in two passes. The first counts each piece's statements by kind; from
// those counts every piece knows, before it reads a number, how many points,
// texture coordinates, normals and objects come before it (which is all that
// relative indices, range checks and layers need), and where its points and
// polygons go in the mesh's arrays, which are made once at their full size.
// The second pass reads each piece into its place. A piece stops at its first
// fault; the first piece in file order that has one gives the message, which
// is so the same as reading the whole text in one piece would give.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_number.h"

namespace simhost::cli {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kSmallestPiece = size_t{1} << 20;
constexpr size_t kLargestPiece = size_t{16} << 20;
constexpr int64_t kMostPoints = std::numeric_limits<int32_t>::max();

struct Token {
    size_t           begin = 0;  // byte offset in the text
    std::string_view text;
};

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The kinds of index a vertex reference holds.
enum class Kind { Vertex, Texture, Normal };

// How messages name each kind: one, several, and the statement that adds one.
struct KindWords {
    const char* one;
    const char* several;
    const char* statement;
};

const KindWords& wordsFor(Kind kind)
{
    static constexpr KindWords words[] = {
        {"vertex", "vertices", "v"},
        {"texture coordinate", "texture coordinates", "vt"},
        {"normal", "normals", "vn"},
    };
    return words[static_cast<int>(kind)];
}

// Where the first line starts: after a byte-order mark, which is kept in the
// text but read past; columns on the first line count from after it, as an
// editor shows them.
size_t textStart(std::string_view text)
{
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// "FILE:LINE:COLUMN: "; the column counts bytes from 1. Lines end at LF, CRLF
// or CR. Counted when a message needs it, so a mesh read without fault keeps
// no table of lines.
std::string where(std::string_view text, const std::string& name, size_t offset)
{
    size_t line = 1;
    size_t lineStart = textStart(text);
    for (size_t i = lineStart; i < offset; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    return name + ":" + std::to_string(line) + ":" + std::to_string(offset - lineStart + 1) + ": ";
}

// How the lexer sees each byte.
enum CharClass : uint8_t { kPlain, kBlankChar, kLineEndChar, kCommentChar, kBackslash };

constexpr std::array<uint8_t, 256> kCharClasses = [] {
    std::array<uint8_t, 256> classes{};
    for (char c : {' ', '\t', '\f', '\v'})
        classes[static_cast<unsigned char>(c)] = kBlankChar;
    classes['\n'] = kLineEndChar;
    classes['\r'] = kLineEndChar;
    classes['#'] = kCommentChar;
    classes['\\'] = kBackslash;
    return classes;
}();

uint8_t classOf(char c)
{
    return kCharClasses[static_cast<unsigned char>(c)];
}

// How many of the 8 bytes at p are digits before the first that is not
// (8 if all are), and the whole number they write; on a machine that keeps
// the first byte lowest in a word, and 0 elsewhere, for the caller to read
// the digits one by one.
int leadingDigits(const char* p, uint32_t& value)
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
const char* afterLineEnd(const char* p, const char* end)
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
constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

uint64_t bytesBelow(uint64_t word, unsigned n)
{
    return (word - kEveryByte * n) & ~word & kHighBits;
}

uint64_t bytesEqual(uint64_t word, char c)
{
    return bytesBelow(word ^ (kEveryByte * static_cast<unsigned char>(c)), 1);
}

// The first byte at or after p, before end, that stops(byte) says may stop
// a scan; marks(word) marks such bytes as bytesBelow and bytesEqual do, so
// that eight bytes are looked at a time where the first of them is the
// lowest in the word.
template <typename Marks, typename Stops>
const char* firstStop(const char* p, const char* end, const Marks& marks, const Stops& stops)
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
const char* tokenStop(const char* p, const char* end)
{
    return firstStop(
        p, end, [](uint64_t word) { return bytesBelow(word, '!') | bytesEqual(word, '\\'); },
        [](unsigned char c) { return c < '!' || c == '\\'; });
}

// The first byte at or after p, before end, that may end a statement or
// make its end a question: one below 0x0E (the line ends among them), a
// backslash or a "#"; which of those does is the caller's to say.
const char* statementStop(const char* p, const char* end)
{
    return firstStop(
        p, end,
        [](uint64_t word) { return bytesBelow(word, 0x0E) | bytesEqual(word, '\\') | bytesEqual(word, '#'); },
        [](unsigned char c) { return c < 0x0E || c == '\\' || c == '#'; });
}

// The first line end at or after p, before end: where a comment stops.
const char* lineEndFrom(const char* p, const char* end)
{
    return firstStop(
        p, end, [](uint64_t word) { return bytesEqual(word, '\n') | bytesEqual(word, '\r'); },
        [](unsigned char c) { return c == '\n' || c == '\r'; });
}

// Whether a token of a statement on one line may end just before at: at
// end, at a blank or at a line end.
bool tokenEndsAt(const char* at, const char* end)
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

// The statements of a stretch of the text, each as its tokens: blanks
// separate tokens, "#" starts a comment to the end of the line, and a
// backslash at the end of a line joins the next line to the statement.
class Lexer {
public:
    Lexer(std::string_view text, size_t begin, size_t end)
        : text_(text.data()), size_(text.size()), pos_(text.data() + begin), end_(text.data() + end)
    {
    }

    // The tokens of the next statement; false at the end of the stretch.
    bool next(std::vector<Token>& tokens)
    {
        tokens.clear();
        if (pos_ >= end_)
            return false;
        const char* p = pos_;
        while (p < end_) {
            switch (classOf(*p)) {
            case kBlankChar:
                ++p;
                break;
            case kLineEndChar:
                pos_ = afterLineEnd(p);
                return true;
            case kCommentChar:
                while (p < end_ && classOf(*p) != kLineEndChar)
                    ++p;
                break;
            case kBackslash:
                if (continuationAt(p)) {
                    p = afterLineEnd(p + 1);
                    break;
                }
                [[fallthrough]];
            default: {
                const char* begin = p;
                for (;;) {
                    p = tokenStop(p, end_);
                    if (p < end_ && (classOf(*p) == kPlain || (*p == '\\' && !continuationAt(p)))) {
                        ++p;
                        continue;
                    }
                    break;
                }
                tokens.push_back(Token{static_cast<size_t>(begin - text_),
                                       std::string_view(begin, static_cast<size_t>(p - begin))});
            }
            }
        }
        pos_ = p;
        return true;
    }

    // Where the next statement starts; a reader that read it by itself
    // hands back where the one after it starts.
    const char* position() const { return pos_; }
    void        resume(const char* next) { pos_ = next; }

    // Past the next statement as next() reads it, with only its first token
    // in tokens, and all of them where allTokens(first) says so; false at
    // the end of the stretch. Quicker than next() for a statement of plain
    // tokens on one line, which it reads by itself; any other it hands to
    // next().
    template <typename AllTokens>
    bool skim(std::vector<Token>& tokens, const AllTokens& allTokens)
    {
        tokens.clear();
        if (pos_ >= end_)
            return false;
        const char* p = pos_;
        while (p < end_ && classOf(*p) == kBlankChar)
            ++p;
        const char* after = plainTokenEnd(p, end_);
        if (after == nullptr)
            return next(tokens);
        tokens.push_back(token(p, after));
        p = after;
        if (allTokens(tokens[0].text)) {
            while (nextOnLine(p, end_)) {
                after = plainTokenEnd(p, end_);
                if (after == nullptr)
                    return restart(tokens);
                tokens.push_back(token(p, after));
                p = after;
            }
        } else {
            for (;;) {
                p = statementStop(p, end_);
                if (p == end_ || classOf(*p) == kLineEndChar)
                    break;
                // A "#" after a blank starts a comment, in which a backslash
                // joins no line; one inside a token is part of it.
                if (*p == '#' && classOf(p[-1]) == kBlankChar) {
                    p = lineEndFrom(p, end_);
                    break;
                }
                if (*p == '\\' || *p == '#')
                    return restart(tokens);
                ++p;
            }
        }
        pos_ = afterLineEnd(p);
        return true;
    }

private:
    Token token(const char* begin, const char* end) const
    {
        return Token{static_cast<size_t>(begin - text_), std::string_view(begin, static_cast<size_t>(end - begin))};
    }

    // The statement at pos_ read again, by next().
    bool restart(std::vector<Token>& tokens)
    {
        tokens.clear();
        return next(tokens);
    }

    bool continuationAt(const char* p) const
    {
        return *p == '\\' && (p + 1 == text_ + size_ || classOf(p[1]) == kLineEndChar);
    }

    const char* afterLineEnd(const char* p) const { return cli::afterLineEnd(p, end_); }

    const char* text_;
    size_t      size_;
    const char* pos_;
    const char* end_;
};

// Where the piece after offset may start: just after a line end that ends a
// statement (no backslash before it), so that no statement is cut.
size_t pieceBoundary(std::string_view text, size_t offset)
{
    size_t i = offset;
    while (i < text.size()) {
        if (!isLineEnd(text[i])) {
            ++i;
            continue;
        }
        size_t lineEnd = text[i] == '\n' && i > 0 && text[i - 1] == '\r' ? i - 1 : i;
        size_t after = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
        if (lineEnd == 0 || text[lineEnd - 1] != '\\')
            return after;
        i = after;
    }
    return text.size();
}

// The statements of a stretch that later statements count on or that take
// room in the mesh's arrays.
struct Tally {
    int64_t points = 0;
    int64_t textures = 0;
    int64_t normals = 0;
    int64_t polygons = 0;
    int64_t corners = 0;  // vertices of faces
    int64_t objects = 0;

    void add(const Tally& more)
    {
        points += more.points;
        textures += more.textures;
        normals += more.normals;
        polygons += more.polygons;
        corners += more.corners;
        objects += more.objects;
    }
};

// What the first pass counts in a piece.
struct PieceCounts : Tally {
    int64_t pointsAtLastObject = 0;  // points in the piece before its last "o"
    std::optional<size_t> nul;       // the offset of the piece's first NUL byte
};

// What comes before a piece: the counts of the pieces before it.
struct PieceStart : Tally {
    int64_t layerFirstPoint = 0;  // the first point of the layer the piece starts in
};

// A piece's first fault. A face's vertex of another layer is put in words
// once every layer's name is known.
struct Fault {
    size_t      offset = 0;
    std::string what;
    int32_t     foreignVertex = -1;
    int32_t     faceLayer = 0;
};

struct FaultSeen {
    Fault fault;
};

// What the second pass gathers in a piece besides its points and polygons.
struct PieceResult {
    std::vector<std::string>              objectNames;
    std::vector<PolygonList::LayerRun>    runs;
    std::map<std::string, std::pair<size_t, int>> unknown;  // keyword -> first offset, times
    std::optional<Fault>                  fault;
    std::exception_ptr                    error;  // anything else, such as memory running out
};

// The mesh's arrays, made at their full size before the second pass.
struct Arrays {
    MeshPoint* points = nullptr;
    size_t*    vertexAt = nullptr;
    size_t*    starts = nullptr;
    int32_t*   corners = nullptr;
};

PieceCounts countPiece(std::string_view text, size_t begin, size_t end)
{
    PieceCounts counts;
    if (const void* nul = std::memchr(text.data() + begin, '\0', end - begin); nul != nullptr)
        counts.nul = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    Lexer lexer(text, begin, end);
    std::vector<Token> tokens;
    // Only a face's vertices are counted; of the others, the kind alone.
    const auto isFace = [](std::string_view keyword) { return keyword == "f"; };
    while (lexer.skim(tokens, isFace)) {
        if (tokens.empty())
            continue;
        std::string_view keyword = tokens[0].text;
        if (keyword == "v") {
            ++counts.points;
        } else if (keyword == "vt") {
            ++counts.textures;
        } else if (keyword == "vn") {
            ++counts.normals;
        } else if (keyword == "f") {
            ++counts.polygons;
            counts.corners += static_cast<int64_t>(tokens.size()) - 1;
        } else if (keyword == "o") {
            ++counts.objects;
            counts.pointsAtLastObject = counts.points;
        }
    }
    return counts;
}

// Reads one piece into its place in the arrays.
class PieceReader {
public:
    PieceReader(std::string_view text, size_t begin, size_t end, const PieceStart& start, const PieceCounts& counts,
                const Arrays& arrays, PieceResult& result)
        : text_(text), begin_(begin), end_(end), start_(start), counts_(counts), arrays_(arrays), result_(result),
          points_(start.points), textures_(start.textures), normals_(start.normals), polygons_(start.polygons),
          corners_(start.corners), objects_(start.objects), layerFirstPoint_(start.layerFirstPoint)
    {
    }

    void read()
    {
        try {
            Lexer lexer(text_, begin_, end_);
            std::vector<Token> tokens;
            for (;;) {
                if (const char* next = quickStatement(lexer.position()); next != nullptr) {
                    lexer.resume(next);
                    continue;
                }
                if (!lexer.next(tokens))
                    break;
                if (!tokens.empty())
                    statement(tokens);
            }
            // Every slot the first pass counted is filled, or the arrays hold
            // points and polygons that no statement wrote.
            if (points_ - start_.points != counts_.points || polygons_ - start_.polygons != counts_.polygons ||
                corners_ - start_.corners != counts_.corners)
                throw std::logic_error("the OBJ reader's passes counted the statements differently");
        } catch (const FaultSeen& seen) {
            result_.fault = seen.fault;
        }
    }

private:
    [[noreturn]] static void fail(size_t offset, std::string what)
    {
        throw FaultSeen{Fault{offset, std::move(what), -1, 0}};
    }

    int32_t layer() const { return static_cast<int32_t>(std::max<int64_t>(objects_, 1)); }

    const char* end() const { return text_.data() + end_; }

    // The common statements read straight from the text, without their
    // tokens: "v" with 3, 4 or 6 numbers, "vt" with 1 to 3, "vn" with 3, and
    // "f" with 3 or more references, each in the form the reader checks
    // quickly, on one line, maybe ending in a comment. Where the next
    // statement starts, or nullptr, having changed nothing, for the lexer to
    // read it (which also names any fault).
    const char* quickStatement(const char* p)
    {
        const char* const last = end();
        if (last - p < 3)
            return nullptr;
        const size_t at = static_cast<size_t>(p - text_.data());
        if (p[0] == 'v' && classOf(p[1]) == kBlankChar)
            return quickVertex(p + 1, at);
        if (p[0] == 'f' && classOf(p[1]) == kBlankChar)
            return quickFace(p + 1);
        if (p[0] == 'v' && (p[1] == 't' || p[1] == 'n') && classOf(p[2]) == kBlankChar) {
            const bool texture = p[1] == 't';
            double values[3];
            const char* next = nullptr;
            const size_t count = quickNumbers(p + 2, values, next);
            if (next == nullptr || (texture ? count < 1 || count > 3 : count != 3))
                return nullptr;
            ++(texture ? textures_ : normals_);
            return next;
        }
        return nullptr;
    }

    // Up to three numbers read into values, and how many there were in all
    // (at most six); next: where the statement after them starts, or nullptr
    // where they are not all numbers of the common form up to the line end.
    size_t quickNumbers(const char* p, double (&values)[3], const char*& next) const
    {
        const char* const last = end();
        size_t count = 0;
        next = nullptr;
        while (nextOnLine(p, last)) {
            double value = 0.0;
            const char* after = quickNumber(p, last, value);
            if (after == nullptr || !tokenEndsAt(after, last) || count == 6)
                return count;
            if (count < 3)
                values[count] = value;
            ++count;
            p = after;
        }
        next = afterLineEnd(p, last);
        return count;
    }

    const char* quickVertex(const char* p, size_t at)
    {
        double xyz[3];
        const char* next = nullptr;
        const size_t count = quickNumbers(p, xyz, next);
        if (next == nullptr || (count != 3 && count != 4 && count != 6) || points_ >= kMostPoints ||
            points_ - start_.points >= counts_.points)
            return nullptr;
        arrays_.points[points_] = MeshPoint{Vec3d{xyz[0], xyz[1], xyz[2]}, layer(), false};
        arrays_.vertexAt[points_] = at;
        ++points_;
        return next;
    }

    const char* quickFace(const char* p)
    {
        const char* const last = end();
        if (polygons_ - start_.polygons >= counts_.polygons)
            return nullptr;
        int32_t* const first = arrays_.corners + corners_;
        int32_t* const room = arrays_.corners + start_.corners + counts_.corners;
        int32_t* corner = first;
        while (nextOnLine(p, last)) {
            int64_t vertex = 0;
            const char* after = quickReference(p, last, true, true, vertex);
            if (after == nullptr || !tokenEndsAt(after, last) || vertex < layerFirstPoint_ || corner == room)
                return nullptr;
            *corner++ = static_cast<int32_t>(vertex);
            p = after;
        }
        if (corner - first < 3)
            return nullptr;
        addPolygon(corner - first);
        return afterLineEnd(p, last);
    }

    void addPolygon(int64_t corners)
    {
        if (result_.runs.empty() || result_.runs.back().layer != layer())
            result_.runs.push_back(PolygonList::LayerRun{static_cast<size_t>(polygons_), layer()});
        corners_ += corners;
        ++polygons_;
        arrays_.starts[polygons_] = static_cast<size_t>(corners_);
    }

    void statement(std::span<const Token> tokens)
    {
        const Token& keyword = tokens[0];
        std::span<const Token> args = tokens.subspan(1);
        const std::string_view word = keyword.text;
        if (word == "v") {
            vertex(keyword, args);
        } else if (word == "vt") {
            numbers(keyword, args, 1, 3, "a texture coordinate (\"vt\") takes 1 to 3 numbers (u [v [w]])");
            ++textures_;
        } else if (word == "vn") {
            numbers(keyword, args, 3, 3, "a normal (\"vn\") takes 3 numbers (i j k)");
            ++normals_;
        } else if (word == "f") {
            face(keyword, args);
        } else if (word == "vp") {
            numbers(keyword, args, 1, 3, "a parameter-space vertex (\"vp\") takes 1 to 3 numbers (u [v [w]])");
        } else if (word == "l") {
            element(keyword, args, 2, "a line (\"l\") needs at least 2 vertices", false);
        } else if (word == "p") {
            element(keyword, args, 1, "a point element (\"p\") needs at least 1 vertex", true);
        } else if (word == "o") {
            object(keyword, args);
        } else if (word == "g") {
            // groups leave layers as they are; any names, or none
        } else if (word == "s") {
            smoothing(keyword, args);
        } else if (word == "mtllib" || word == "usemtl") {
            if (args.empty())
                fail(keyword.begin, inQuotes(word) + " needs a name");
        } else {
            auto [entry, added] = result_.unknown.try_emplace(std::string(word), keyword.begin, 0);
            ++entry->second.second;
        }
    }

    // A decimal number: the common form straight through from_chars, which
    // rounds correctly; anything else through the full check, which says
    // what is wrong.
    static double number(const Token& token)
    {
        const char* first = token.text.data();
        const char* last = first + token.text.size();
        if (double value = 0.0; quickNumber(first, last, value) == last)
            return value;
        NumberReading r = readNumber(token.text);
        if (!r.ok)
            fail(token.begin + r.faultAt, r.fault);
        return r.value;
    }

    // A number of the common form (an optional minus, then a digit or a
    // point) read from first on: where it ends, or nullptr.
    static const char* quickNumber(const char* first, const char* last, double& value)
    {
        const char* digits = first + (first < last && *first == '-' ? 1 : 0);
        if (digits == last || !(isDigit(*digits) || *digits == '.'))
            return nullptr;
        if (const char* end = exactDecimal(first, last, value); end != nullptr)
            return end;
        auto [end, error] = std::from_chars(first, last, value);
        return error == std::errc{} ? end : nullptr;
    }

    // The digits from p on added to whole, and counted; where they end.
    // Beyond 19 digits in all, whole wraps around: the caller counts them.
    static const char* digitRun(const char* p, const char* last, uint64_t& whole, int& digits)
    {
        const char* first = p;
        for (; p < last && isDigit(*p); ++p)
            whole = whole * 10 + static_cast<uint64_t>(*p - '0');
        digits += static_cast<int>(p - first);
        return p;
    }

    // A decimal without an exponent, of at most 19 digits that make a whole
    // number of at most 2^53, with at most 22 after the point, as scans
    // write their coordinates: the whole number and the power of ten are
    // both doubles exactly, so one division gives the correctly rounded
    // value, the one from_chars gives. Where it ends, or nullptr for
    // from_chars to read it.
    static const char* exactDecimal(const char* p, const char* last, double& value)
    {
#if FLT_EVAL_METHOD == 0
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        constexpr int kMostDigits = 19;  // below 10^19: 64 bits hold them
        const bool negative = *p == '-';
        p += negative ? 1 : 0;
        uint64_t whole = 0;
        int digits = 0;
        p = digitRun(p, last, whole, digits);
        int afterPoint = 0;
        if (p < last && *p == '.') {
            p = digitRun(p + 1, last, whole, afterPoint);
            digits += afterPoint;
        }
        if (digits == 0 || digits > kMostDigits || (p < last && (*p == 'e' || *p == 'E')) ||
            whole > (uint64_t{1} << 53) || afterPoint >= static_cast<int>(std::size(kPowersOfTen)))
            return nullptr;
        const double magnitude = static_cast<double>(whole) / kPowersOfTen[afterPoint];
        value = negative ? -magnitude : magnitude;
        return p;
#else
        // Where arithmetic is carried out wider than a double, the division
        // would round twice.
        (void)p;
        (void)last;
        (void)value;
        return nullptr;
#endif
    }

    static void numbers(const Token& keyword, std::span<const Token> args, size_t least, size_t most, const char* rule)
    {
        if (args.size() < least || args.size() > most)
            fail(keyword.begin, std::string(rule) + "; this one has " + std::to_string(args.size()));
        for (const Token& t : args)
            number(t);
    }

    void vertex(const Token& keyword, std::span<const Token> args)
    {
        if (args.size() != 3 && args.size() != 4 && args.size() != 6)
            fail(keyword.begin, "a vertex takes 3 coordinates (x y z), then an optional w or a colour (r g b); "
                                "this one has " + std::to_string(args.size()) + " numbers");
        Vec3d p{number(args[0]), number(args[1]), number(args[2])};
        for (size_t i = 3; i < args.size(); ++i)
            number(args[i]);
        if (points_ >= kMostPoints)
            fail(keyword.begin, "too many vertices for one mesh");
        const int64_t local = points_ - start_.points;
        if (local >= counts_.points)
            throw std::logic_error("the OBJ reader's passes counted the vertices differently");
        arrays_.points[points_] = MeshPoint{p, layer(), false};
        arrays_.vertexAt[points_] = keyword.begin;
        ++points_;
    }

    int64_t countOf(Kind kind) const
    {
        return kind == Kind::Vertex ? points_ : kind == Kind::Texture ? textures_ : normals_;
    }

    // The 0-based position of a written index ("3", or "-1" for the latest)
    // among the items of its kind read so far.
    int32_t index(std::string_view text, size_t begin, Kind kind) const
    {
        const KindWords& words = wordsFor(kind);
        auto what = [&] { return std::string(words.one) + " index"; };
        if (text.empty())
            fail(begin, what() + " missing");
        int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc::invalid_argument || end != text.data() + text.size())
            fail(begin, "not a " + what() + ": " + inQuotes(text));
        if (error == std::errc::result_out_of_range || value > std::numeric_limits<int32_t>::max() ||
            value < std::numeric_limits<int32_t>::min())
            fail(begin, what() + " " + std::string(text) + " does not fit in 32 bits");
        if (value == 0)
            fail(begin, what() + " 0: indices count from 1, or back from -1");
        const int64_t count = countOf(kind);
        const int64_t position = value > 0 ? value - 1 : count + value;
        if (position < 0 || position >= count) {
            std::string before = count == 0 ? "no " + std::string(words.one) + " (" + inQuotes(words.statement) +
                                                  ") comes before it"
                                            : "only " + std::to_string(count) + " " + words.several + " come before it";
            fail(begin, what() + " " + std::string(text) + " is out of range: " + before);
        }
        return static_cast<int32_t>(position);
    }

    // An index as files mostly write it: up to 9 digits, maybe after a
    // minus, in range, ended by a slash, a blank, a line end or last.
    // Anything else is left to index(), which names the fault.
    bool quickIndex(const char*& at, const char* last, Kind kind, int64_t& position) const
    {
        const bool negative = at < last && *at == '-';
        const char* digit = at + (negative ? 1 : 0);
        int64_t value = 0;
        const char* first = digit;
        uint32_t eight = 0;
        if (const int count = last - digit >= 8 ? leadingDigits(digit, eight) : 0; count != 0 && count < 8) {
            value = eight;
            digit += count;
        } else {
            while (digit < last && isDigit(*digit) && digit - first < 9)
                value = value * 10 + (*digit++ - '0');
        }
        if (digit == first || value == 0 || (digit < last && *digit != '/' && classOf(*digit) != kBlankChar &&
                                              classOf(*digit) != kLineEndChar))
            return false;
        const int64_t count = countOf(kind);
        position = negative ? count - value : value - 1;
        if (position < 0 || position >= count)
            return false;
        at = digit;
        return true;
    }

    // One vertex of a face, line or point: "v", "v/vt", "v//vn" or
    // "v/vt/vn". The vertex's 0-based number.
    int32_t reference(const Token& token, bool textures, bool normals) const
    {
        const char* last = token.text.data() + token.text.size();
        if (int64_t vertex = 0; quickReference(token.text.data(), last, textures, normals, vertex) == last)
            return static_cast<int32_t>(vertex);
        return checkedReference(token, textures, normals);
    }

    // A reference whose indices quickIndex() reads, from at on: where it
    // ends (at last, a blank or a line end), or nullptr.
    const char* quickReference(const char* at, const char* last, bool textures, bool normals, int64_t& vertex) const
    {
        int64_t other = 0;
        if (!quickIndex(at, last, Kind::Vertex, vertex))
            return nullptr;
        if (at == last || *at != '/')
            return at;
        ++at;  // the first slash
        if (at < last && *at == '/') {
            ++at;
            return normals && quickIndex(at, last, Kind::Normal, other) ? at : nullptr;
        }
        if (!textures || !quickIndex(at, last, Kind::Texture, other))
            return nullptr;
        if (at == last || *at != '/')
            return at;
        ++at;  // the second slash
        return normals && quickIndex(at, last, Kind::Normal, other) ? at : nullptr;
    }

    int32_t checkedReference(const Token& token, bool textures, bool normals) const
    {
        std::string_view text = token.text;
        const char* forms = !textures ? "v" : !normals ? "v or v/vt" : "v, v/vt, v//vn or v/vt/vn";
        size_t first = text.find('/');
        size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
        if (second != std::string_view::npos && text.find('/', second + 1) != std::string_view::npos)
            fail(token.begin, "not a vertex reference: " + inQuotes(text) + " (" + forms + ")");
        int32_t vertex = index(text.substr(0, first), token.begin, Kind::Vertex);
        if (first == std::string_view::npos)
            return vertex;
        std::string_view texture = text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                          : second - first - 1);
        if ((!textures && !texture.empty()) || (!normals && second != std::string_view::npos) ||
            (texture.empty() && second == std::string_view::npos))
            fail(token.begin + first, "not a vertex reference here: " + inQuotes(text) + " (" + forms + ")");
        if (!texture.empty())
            index(texture, token.begin + first + 1, Kind::Texture);
        if (second != std::string_view::npos)
            index(text.substr(second + 1), token.begin + second + 1, Kind::Normal);
        return vertex;
    }

    void face(const Token& keyword, std::span<const Token> args)
    {
        if (args.size() < 3)
            fail(keyword.begin, "a face needs at least 3 vertices; this one has " + std::to_string(args.size()));
        if (polygons_ - start_.polygons >= counts_.polygons ||
            corners_ - start_.corners + static_cast<int64_t>(args.size()) > counts_.corners)
            throw std::logic_error("the OBJ reader's passes counted the faces differently");
        int32_t* corner = arrays_.corners + corners_;
        for (const Token& t : args) {
            int32_t v = reference(t, true, true);
            // Points come in file order and layers only grow, so the points
            // of this face's layer are those from the layer's first on.
            if (v < layerFirstPoint_)
                throw FaultSeen{Fault{t.begin, {}, v, layer()}};
            *corner++ = v;
        }
        addPolygon(static_cast<int64_t>(args.size()));
    }

    void element(const Token& keyword, std::span<const Token> args, size_t least, const char* rule, bool point) const
    {
        if (args.size() < least)
            fail(keyword.begin, std::string(rule) + "; this one has " + std::to_string(args.size()));
        for (const Token& t : args)
            reference(t, !point, false);
    }

    void object(const Token& keyword, std::span<const Token> args)
    {
        std::string name;
        if (!args.empty())
            name = std::string(text_.substr(args.front().begin,
                                            args.back().begin + args.back().text.size() - args.front().begin));
        if (objects_ >= std::numeric_limits<int32_t>::max())
            fail(keyword.begin, "too many objects for one mesh");
        ++objects_;
        // What comes before the first object joins it, as layer 1.
        if (objects_ >= 2)
            layerFirstPoint_ = points_;
        result_.objectNames.push_back(std::move(name));
    }

    static void smoothing(const Token& keyword, std::span<const Token> args)
    {
        if (args.size() != 1)
            fail(keyword.begin, "a smoothing group (\"s\") takes one value: a number, \"on\" or \"off\"");
        std::string_view value = args[0].text;
        uint64_t group = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), group);
        if (value != "off" && value != "on" && (error != std::errc{} || end != value.data() + value.size()))
            fail(args[0].begin, "not a smoothing group: " + inQuotes(value) + " (a number, \"on\" or \"off\")");
    }

    std::string_view   text_;
    size_t             begin_;
    size_t             end_;
    const PieceStart&  start_;
    const PieceCounts& counts_;
    const Arrays&      arrays_;
    PieceResult&       result_;
    int64_t            points_;
    int64_t            textures_;
    int64_t            normals_;
    int64_t            polygons_;
    int64_t            corners_;
    int64_t            objects_;
    int64_t            layerFirstPoint_;
};

// Runs work(i) for every i below count on up to threads threads, the
// calling one among them.
template <typename Work>
void onThreads(size_t count, unsigned threads, const Work& work)
{
    if (count == 0)
        return;
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    const size_t extra = std::min<size_t>(threads, count) - 1;
    for (size_t t = 0; t < extra; ++t)
        helpers.emplace_back(worker);
    worker();
    for (std::thread& t : helpers)
        t.join();
}

class Reader {
public:
    Reader(MeshText text, const std::string& name, const ObjReadOptions& options)
        : name_(name), text_(text.view())
    {
        result_.text = std::move(text);
        threads_ = options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        pieceBytes_ = options.chunkBytes != 0
                          ? options.chunkBytes
                          : std::clamp(text_.size() / (size_t{threads_} * 8), kSmallestPiece, kLargestPiece);
    }

    ObjMesh read()
    {
        const std::vector<size_t> bounds = pieceBounds();
        const std::vector<PieceCounts> counts = countPieces(bounds);
        std::vector<PieceStart> starts(counts.size());
        const PieceStart total = pieceStarts(counts, starts);

        // Beyond the most points a mesh can have, reading stops with a fault
        // before anything is put in the arrays.
        std::vector<MeshPoint>& points = result_.mesh.points();
        points.resize(static_cast<size_t>(std::min(total.points, kMostPoints)));
        result_.vertexAt.resize(points.size());
        std::vector<size_t> polygonStarts(static_cast<size_t>(total.polygons) + 1, 0);
        std::vector<int32_t> corners(static_cast<size_t>(total.corners));
        const Arrays arrays{points.data(), result_.vertexAt.data(), polygonStarts.data(), corners.data()};

        std::vector<PieceResult> results(counts.size());
        onThreads(counts.size(), threads_, [&](size_t i) {
            try {
                PieceReader(text_, bounds[i], bounds[i + 1], starts[i], counts[i], arrays, results[i]).read();
            } catch (...) {
                results[i].error = std::current_exception();
            }
        });
        std::vector<PolygonList::LayerRun> runs = stitch(results);

        if (points.empty())
            throw MeshError(name_ + ": no vertex (\"v\" statement) in the file, so no mesh to edit");
        PolygonList polygons;
        polygons.adopt(std::move(polygonStarts), std::move(corners), std::move(runs));
        result_.mesh.adoptPolygons(std::move(polygons));
        for (const auto& [keyword, first] : unknown_) {
            std::string times = first.second > 1 ? " (" + std::to_string(first.second) + " times)" : "";
            result_.warnings.push_back(where(text_, name_, first.first) + "warning: statement " + inQuotes(keyword) +
                                       " is not read; kept as it is" + times);
        }
        return std::move(result_);
    }

private:
    // Where each piece of the text starts, and the end of the last.
    std::vector<size_t> pieceBounds() const
    {
        const size_t start = textStart(text_);
        std::string_view opening = text_.substr(start, 2);
        if (opening == "\xFF\xFE" || opening == "\xFE\xFF")
            fail(start, "UTF-16 text; save the mesh as UTF-8 or ASCII");
        std::vector<size_t> bounds{start};
        while (bounds.back() < text_.size())
            bounds.push_back(pieceBoundary(text_, bounds.back() + pieceBytes_ - 1));
        return bounds;
    }

    // The first pass: each piece's statements by kind.
    std::vector<PieceCounts> countPieces(const std::vector<size_t>& bounds) const
    {
        const size_t pieces = bounds.size() - 1;
        std::vector<PieceCounts> counts(pieces);
        std::vector<std::exception_ptr> countErrors(pieces);
        onThreads(pieces, threads_, [&](size_t i) {
            try {
                counts[i] = countPiece(text_, bounds[i], bounds[i + 1]);
            } catch (...) {
                countErrors[i] = std::current_exception();
            }
        });
        for (size_t i = 0; i < pieces; ++i) {
            if (countErrors[i])
                std::rethrow_exception(countErrors[i]);
            if (counts[i].nul)
                fail(*counts[i].nul, "NUL byte: this is not OBJ text (UTF-16 without a byte-order mark, or binary data)");
        }
        return counts;
    }

    // What comes before each piece; the whole text's counts.
    static PieceStart pieceStarts(const std::vector<PieceCounts>& counts, std::vector<PieceStart>& starts)
    {
        PieceStart total;
        for (size_t i = 0; i < counts.size(); ++i) {
            starts[i] = total;
            const PieceCounts& c = counts[i];
            if (c.objects != 0 && total.objects + c.objects >= 2)
                total.layerFirstPoint = total.points + c.pointsAtLastObject;
            total.add(c);
        }
        return total;
    }

    // The pieces' results in file order: the first fault, the layer names,
    // the polygons' layer runs and the statements kept unread.
    std::vector<PolygonList::LayerRun> stitch(std::vector<PieceResult>& results)
    {
        std::vector<PolygonList::LayerRun> runs;
        result_.layerNames.emplace_back();
        int64_t objects = 0;
        for (PieceResult& piece : results) {
            if (piece.error)
                std::rethrow_exception(piece.error);
            for (std::string& objectName : piece.objectNames) {
                if (++objects == 1)
                    result_.layerNames[0] = std::move(objectName);  // what came before the first object joins it
                else
                    result_.layerNames.push_back(std::move(objectName));
            }
            if (piece.fault)
                failAt(*piece.fault);
            for (const PolygonList::LayerRun& run : piece.runs) {
                if (runs.empty() || runs.back().layer != run.layer)
                    runs.push_back(run);
            }
            for (auto& [keyword, first] : piece.unknown) {
                auto [entry, added] = unknown_.try_emplace(keyword, first);
                if (!added)
                    entry->second.second += first.second;
            }
        }
        return runs;
    }

    [[noreturn]] void fail(size_t offset, const std::string& what) const
    {
        throw MeshError(where(text_, name_, offset) + what);
    }

    std::string layerText(int32_t layer) const
    {
        const std::string& name = result_.layerNames.at(static_cast<size_t>(layer - 1));
        return name.empty() ? "layer " + std::to_string(layer)
                            : "object " + inQuotes(name) + " (layer " + std::to_string(layer) + ")";
    }

    [[noreturn]] void failAt(const Fault& fault) const
    {
        if (fault.foreignVertex < 0)
            fail(fault.offset, fault.what);
        const int32_t of = result_.mesh.points().at(static_cast<size_t>(fault.foreignVertex)).layer;
        fail(fault.offset, "vertex " + std::to_string(fault.foreignVertex + 1) + " belongs to " + layerText(of) +
                               "; a face may use only the vertices of its own object, here " +
                               layerText(fault.faceLayer));
    }

    const std::string& name_;
    ObjMesh            result_;
    std::string_view   text_;
    unsigned           threads_ = 1;
    size_t             pieceBytes_ = kSmallestPiece;
    std::map<std::string, std::pair<size_t, int>> unknown_;  // keyword -> first offset, times
};

}  // namespace

ObjMesh readObj(MeshText text, const std::string& name, const ObjReadOptions& options)
{
    Reader reader(std::move(text), name, options);
    return reader.read();
}

ObjMesh readObj(std::string text, const std::string& name, const ObjReadOptions& options)
{
    return readObj(MeshText::ofString(std::move(text)), name, options);
}

ObjMesh readObjFile(const std::string& path, const ObjReadOptions& options)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw MeshError("cannot read mesh " + inQuotes(path) + ": it is a directory, not an OBJ file");
    MeshText text;
    try {
        text = MeshText::ofFile(path);
    } catch (const std::runtime_error& e) {
        throw MeshError("cannot read mesh " + inQuotes(path) + ": " + e.what());
    }
    ObjMesh mesh = readObj(std::move(text), path, options);
    // The text is read again only to write the edited mesh, stretch by
    // stretch: until then its pages need not count in the process's memory.
    mesh.text.dropPages(0, mesh.text.view().size());
    return mesh;
}

std::array<TextSpan, 3> vertexCoordinates(std::string_view text, size_t statement)
{
    // "v" and three plain tokens on its line, as most vertices are written,
    // found straight from the text; any other form by the lexer.
    const char* const end = text.data() + text.size();
    const char* p = text.data() + statement;
    if (end - p > 1 && p[0] == 'v' && classOf(p[1]) == kBlankChar) {
        std::array<TextSpan, 3> spans;
        size_t found = 0;
        for (++p; found < 3; ++found) {
            const char* after = nextOnLine(p, end) ? plainTokenEnd(p, end) : nullptr;
            if (after == nullptr)
                break;
            spans[found] = TextSpan{static_cast<size_t>(p - text.data()), static_cast<size_t>(after - text.data())};
            p = after;
        }
        if (found == 3)
            return spans;
    }
    Lexer lexer(text, statement, text.size());
    // The writer asks once per moved point: one list of tokens for them all.
    thread_local std::vector<Token> tokens;
    if (!lexer.next(tokens) || tokens.size() < 4 || tokens[0].text != "v")
        throw std::logic_error("no vertex statement where the mesh's reader found one");
    std::array<TextSpan, 3> spans;
    for (size_t i = 0; i < 3; ++i)
        spans[i] = TextSpan{tokens[i + 1].begin, tokens[i + 1].begin + tokens[i + 1].text.size()};
    return spans;
}

}  // namespace simhost::cli
