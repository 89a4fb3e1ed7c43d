// The OBJ reader's two passes over one piece: counting its statements by
// kind, and reading them, each number and reference checked, into the
// piece's place in the mesh's arrays. The common statements are read
// straight from the text; any other, and every fault, by the lexer.
#include "simhost/obj/obj_pieces.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <span>
#include <stdexcept>

#include "simhost/obj/obj_byte_scan.h"
#include "simhost/obj/obj_lexer.h"
#include "simhost/obj/obj_number.h"

namespace simhost::cli::obj_detail {

namespace {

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

struct FaultSeen {
    Fault fault;
};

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
    [[gnu::always_inline]] bool quickIndex(const char*& at, const char* last, Kind kind, int64_t& position) const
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

}  // namespace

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

namespace {

// The common statements counted where they stand: "v", "vt", "vn" and "f"
// at the start of a line, a blank after the keyword, on one line (no
// backslash before its end). Where the next statement starts, or nullptr,
// having counted nothing, for the lexer to count it. Faults are the second
// pass's to find: a statement is counted by its keyword, as the lexer's
// count does.
const char* quickCount(const char* p, const char* last, PieceCounts& counts)
{
    if (last - p < 3)
        return nullptr;
    int64_t* kind = nullptr;
    const char* args = nullptr;
    if (classOf(p[1]) == kBlankChar && (p[0] == 'v' || p[0] == 'f')) {
        kind = p[0] == 'v' ? &counts.points : &counts.polygons;
        args = p + 2;
    } else if (p[0] == 'v' && (p[1] == 't' || p[1] == 'n') && classOf(p[2]) == kBlankChar) {
        kind = p[1] == 't' ? &counts.textures : &counts.normals;
        args = p + 3;
    } else {
        return nullptr;
    }
    const char* lineEnd = lineEndFrom(args, last);
    if (lineEnd[-1] == '\\')
        return nullptr;
    if (kind == &counts.polygons)
        counts.corners += static_cast<int64_t>(tokensOnLine(args, lineEnd));
    ++*kind;
    return afterLineEnd(lineEnd, last);
}

}  // namespace

PieceCounts countPiece(std::string_view text, size_t begin, size_t end)
{
    PieceCounts counts;
    if (const void* nul = std::memchr(text.data() + begin, '\0', end - begin); nul != nullptr)
        counts.nul = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    Lexer lexer(text, begin, end);
    std::vector<Token> scratch;
    std::string_view keyword;
    size_t tokens = 0;
    // Only a face's vertices are counted; of the others, the kind alone.
    const auto isFace = [](std::string_view first) { return first == "f"; };
    const char* const last = text.data() + end;
    for (;;) {
        if (const char* next = quickCount(lexer.position(), last, counts); next != nullptr) {
            lexer.resume(next);
            continue;
        }
        if (!lexer.skimCount(scratch, keyword, tokens, isFace))
            break;
        if (tokens == 0)
            continue;
        if (keyword == "v") {
            ++counts.points;
        } else if (keyword == "vt") {
            ++counts.textures;
        } else if (keyword == "vn") {
            ++counts.normals;
        } else if (keyword == "f") {
            ++counts.polygons;
            counts.corners += static_cast<int64_t>(tokens) - 1;
        } else if (keyword == "o") {
            ++counts.objects;
            counts.pointsAtLastObject = counts.points;
        }
    }
    return counts;
}

void readPiece(std::string_view text, size_t begin, size_t end, const PieceStart& start, const PieceCounts& counts,
               const Arrays& arrays, PieceResult& result)
{
    PieceReader(text, begin, end, start, counts, arrays, result).read();
}

}  // namespace simhost::cli::obj_detail
