// Reading OBJ text strictly: every statement and number is checked, and the
// first fault is reported with its line and column. Statements that the
// host's mesh has no use for are checked and kept in the text.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>

#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/obj_number.h"

namespace simhost::cli {

namespace {

// The UTF-8 byte-order mark. The constructor skips it for reading and for counting columns, but it
// stays in the text, so an edited mesh is written back with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One run of non-blank bytes. The text is a view into the mesh's own copy of the file, and begin
// lets a fault or a coordinate be traced back to its place there.
struct Token {
    size_t           begin = 0;  // byte offset in the text
    std::string_view text;
};

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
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
    // Kept in the order of the Kind enumerators, since the enumerator's value is the array index.
    // A new kind needs its row at the same position.
    static constexpr KindWords words[] = {
        {"vertex", "vertices", "v"},
        {"texture coordinate", "texture coordinates", "vt"},
        {"normal", "normals", "vn"},
    };
    return words[static_cast<int>(kind)];
}

// Reads one OBJ text in a single pass. The constructor takes over the text, read() splits it into
// statements, and statement() hands each to a method that checks it and, for "v", "f" and "o",
// adds to the result. A fault ends the reading by throwing MeshError, so no half-read mesh gets
// out. An instance is good for one read().
class Reader {
public:
    Reader(std::string text, const std::string& name) : name_(name)
    {
        // The text moves into the result first and the view is taken from there. A view of the
        // parameter would be left pointing at a string that has been moved from.
        result_.text = std::move(text);
        text_ = result_.text;
        // A byte-order mark is kept in the text but read past; columns on the
        // first line count from after it, as an editor shows them.
        if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark)
            pos_ = kByteOrderMark.size();
        lineStarts_.push_back(pos_);
        // Layer 1 exists from the start with an empty name, so vertices and messages that come
        // before the first "o" have a layer to refer to.
        result_.layerNames.emplace_back();
    }

    ObjMesh read()
    {
        // This test comes before the search for NUL because ASCII characters in UTF-16 contain NUL
        // bytes. Text that carries the mark thus gets the more exact message.
        std::string_view start = text_.substr(pos_, 2);
        if (start == "\xFF\xFE" || start == "\xFE\xFF")
            fail(pos_, "UTF-16 text; save the mesh as UTF-8 or ASCII");
        // The whole text is searched before any statement is read, so a NUL is refused even inside
        // a comment or an unread statement.
        size_t nul = text_.find('\0');
        if (nul != std::string_view::npos) {
            countLinesUpTo(nul);
            fail(nul, "NUL byte: this is not OBJ text (UTF-16 without a byte-order mark, or binary data)");
        }

        std::vector<Token> tokens;
        while (nextStatement(tokens)) {
            if (!tokens.empty())
                statement(tokens);
        }
        if (result_.mesh.points().empty())
            throw MeshError(name_ + ": no vertex (\"v\" statement) in the file, so no mesh to edit");
        // One warning for each unread keyword, at its first place in the file. The map sorts by
        // keyword, so warnings come in that order and not in file order.
        for (const auto& [keyword, first] : unknown_) {
            std::string times = first.second > 1 ? " (" + std::to_string(first.second) + " times)" : "";
            result_.warnings.push_back(where(first.first) + "warning: statement " + inQuotes(keyword) +
                                       " is not read; kept as it is" + times);
        }
        // The move empties the reader's result, and text_ views that result's text, so this has to
        // be the last use of either.
        return std::move(result_);
    }

private:
    // "FILE:LINE:COLUMN: "; the column counts bytes from 1.
    std::string where(size_t offset) const
    {
        auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
        size_t line = static_cast<size_t>(after - lineStarts_.begin());
        size_t column = offset - *(after - 1) + 1;
        return name_ + ":" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    }

    [[noreturn]] void fail(size_t offset, const std::string& what) const
    {
        throw MeshError(where(offset) + what);
    }

    // Notes the line starts between the current position and offset without moving the position. A
    // CRLF pair counts once, at its LF, and a CR alone counts by itself, to match
    // consumeLineEnd().
    void countLinesUpTo(size_t offset)
    {
        for (size_t i = pos_; i < offset; ++i) {
            if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n')))
                lineStarts_.push_back(i + 1);
        }
    }

    // A backslash joins lines only when a line end or the end of the text follows at once.
    // Anywhere else it is an ordinary character of a token.
    bool continuationAt(size_t i) const
    {
        return i < text_.size() && text_[i] == '\\' && (i + 1 == text_.size() || isLineEnd(text_[i + 1]));
    }

    // The tokens of the next statement: blanks separate tokens, "#" starts a
    // comment to the end of the line, and a backslash at the end of a line
    // joins the next line to the statement. False at the end of the text.
    bool nextStatement(std::vector<Token>& tokens)
    {
        tokens.clear();
        if (pos_ >= text_.size())
            return false;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (isBlank(c)) {
                ++pos_;
            } else if (isLineEnd(c)) {
                consumeLineEnd();
                // The statement ends with its line. A blank or comment line therefore returns true
                // with no tokens, which read() passes over.
                return true;
            } else if (continuationAt(pos_)) {
                ++pos_;
                consumeLineEnd();
            } else if (c == '#') {
                // The comment runs to the line end whatever it holds, so a backslash at its end
                // does not join the next line. A "#" counts only where a token could start: "3#x"
                // is one token.
                while (pos_ < text_.size() && !isLineEnd(text_[pos_]))
                    ++pos_;
            } else {
                size_t begin = pos_;
                while (pos_ < text_.size() && !isBlank(text_[pos_]) && !isLineEnd(text_[pos_]) &&
                       !continuationAt(pos_))
                    ++pos_;
                tokens.push_back(Token{begin, text_.substr(begin, pos_ - begin)});
            }
        }
        // The text ended without a line end. The tokens so far still form a statement, and the
        // next call returns false.
        return true;
    }

    // Consumes one line end (LF, CRLF or CR), noting where the next line starts.
    void consumeLineEnd()
    {
        if (pos_ < text_.size() && text_[pos_] == '\r') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '\n')
                ++pos_;
        } else if (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
        }
        // The start is noted for joined lines too, so line numbers in messages agree with the file
        // and not with the count of statements.
        lineStarts_.push_back(pos_);
    }

    // The fault's offset within the token is added to the token's own, so the message points at
    // the faulty character and not just at the number.
    double number(const Token& token) const
    {
        NumberReading r = readNumber(token.text);
        if (!r.ok)
            fail(token.begin + r.faultAt, r.fault);
        return r.value;
    }

    // The layer that new points and faces join. It is 1 both before the first "o" and after it, so
    // what precedes the first object shares that object's layer; the second "o" starts layer 2.
    int32_t layer() const { return std::max(objects_, 1); }

    std::string layerText(int32_t layer) const
    {
        const std::string& name = result_.layerNames.at(static_cast<size_t>(layer - 1));
        return name.empty() ? "layer " + std::to_string(layer)
                            : "object " + inQuotes(name) + " (layer " + std::to_string(layer) + ")";
    }

    // Chooses the check by the exact, case-sensitive keyword. The caller guarantees at least one
    // token. Texture coordinates and normals are counted only after their numbers pass, since
    // index() relies on those counts.
    void statement(const std::vector<Token>& tokens)
    {
        std::string_view keyword = tokens[0].text;
        std::vector<Token> args(tokens.begin() + 1, tokens.end());
        if (keyword == "v")
            vertex(tokens[0], args);
        else if (keyword == "vt")
            numbers(tokens[0], args, 1, 3, "a texture coordinate (\"vt\") takes 1 to 3 numbers (u [v [w]])"), ++textures_;
        else if (keyword == "vn")
            numbers(tokens[0], args, 3, 3, "a normal (\"vn\") takes 3 numbers (i j k)"), ++normals_;
        else if (keyword == "vp")
            numbers(tokens[0], args, 1, 3, "a parameter-space vertex (\"vp\") takes 1 to 3 numbers (u [v [w]])");
        else if (keyword == "f")
            face(tokens[0], args);
        else if (keyword == "l")
            element(tokens[0], args, 2, "a line (\"l\") needs at least 2 vertices", false);
        else if (keyword == "p")
            element(tokens[0], args, 1, "a point element (\"p\") needs at least 1 vertex", true);
        else if (keyword == "o")
            object(tokens[0], args);
        else if (keyword == "g")
            ;  // groups leave layers as they are; any names, or none
        else if (keyword == "s")
            smoothing(tokens[0], args);
        else if (keyword == "mtllib" || keyword == "usemtl") {
            if (args.empty())
                fail(tokens[0].begin, inQuotes(keyword) + " needs a name");
        } else {
            // try_emplace leaves an existing entry alone, so the offset stays that of the first
            // use. The count starts at 0 and is raised here for the first use as well as for later
            // ones.
            auto [entry, added] = unknown_.try_emplace(std::string(keyword), tokens[0].begin, 0);
            ++entry->second.second;
        }
    }

    void numbers(const Token& keyword, const std::vector<Token>& args, size_t least, size_t most,
                 const char* rule) const
    {
        if (args.size() < least || args.size() > most)
            fail(keyword.begin, std::string(rule) + "; this one has " + std::to_string(args.size()));
        for (const Token& t : args)
            number(t);
    }

    // Adds one point and the spans of its three coordinates together, after all checks, so
    // coordinates[i] always belongs to point i. The writer depends on this. For "v 1.5 2 -3" at
    // offset 0 the spans are 2 to 5, 6 to 7 and 8 to 10, the end not included.
    void vertex(const Token& keyword, const std::vector<Token>& args)
    {
        if (args.size() != 3 && args.size() != 4 && args.size() != 6)
            fail(keyword.begin, "a vertex takes 3 coordinates (x y z), then an optional w or a colour (r g b); "
                                "this one has " + std::to_string(args.size()) + " numbers");
        Vec3d p{number(args[0]), number(args[1]), number(args[2])};
        // The w or the colour is checked as numbers but not stored. It survives because the text
        // around the three coordinates is kept.
        for (size_t i = 3; i < args.size(); ++i)
            number(args[i]);
        // Vertex positions are passed around as int32_t, so the number of points has to stay
        // within that range.
        if (result_.mesh.points().size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            fail(keyword.begin, "too many vertices for one mesh");
        result_.mesh.addPoint(layer(), p);
        std::array<TextSpan, 3> spans;
        for (size_t i = 0; i < 3; ++i)
            spans[i] = TextSpan{args[i].begin, args[i].begin + args[i].text.size()};
        result_.coordinates.push_back(spans);
    }

    // The 0-based position of a written index ("3", or "-1" for the latest)
    // among count items of its kind read so far.
    int32_t index(std::string_view text, size_t begin, Kind kind) const
    {
        const KindWords& words = wordsFor(kind);
        std::string what = std::string(words.one) + " index";
        if (text.empty())
            fail(begin, what + " missing");
        int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // This comes before the range test because from_chars consumes all the digits even when
        // the value overflows. So "3x" is reported as no index, and a long row of digits as one
        // that does not fit.
        if (error == std::errc::invalid_argument || end != text.data() + text.size())
            fail(begin, "not a " + what + ": " + inQuotes(text));
        if (error == std::errc::result_out_of_range || value > std::numeric_limits<int32_t>::max() ||
            value < std::numeric_limits<int32_t>::min())
            fail(begin, what + " " + std::string(text) + " does not fit in 32 bits");
        if (value == 0)
            fail(begin, what + " 0: indices count from 1, or back from -1");
        int64_t count = kind == Kind::Vertex ? static_cast<int64_t>(result_.mesh.points().size())
                      : kind == Kind::Texture ? textures_
                                               : normals_;
        // With 5 vertices read, "3" gives position 2, "-1" gives 5 - 1 = 4, and "-6" gives -1,
        // which is refused. Only items already read count, so a reference to a later vertex is out
        // of range too. The sum is done in 64 bits and cannot overflow.
        int64_t position = value > 0 ? value - 1 : count + value;
        if (position < 0 || position >= count) {
            std::string before = count == 0 ? "no " + std::string(words.one) + " (" + inQuotes(words.statement) + ") comes before it"
                                            : "only " + std::to_string(count) + " " + words.several + " come before it";
            fail(begin, what + " " + std::string(text) + " is out of range: " + before);
        }
        return static_cast<int32_t>(position);
    }

    // One vertex of a face, line or point: "v", "v/vt", "v//vn" or
    // "v/vt/vn". The vertex's 0-based number.
    int32_t reference(const Token& token, bool textures, bool normals) const
    {
        // Splits at the slashes. In "7/2/4" they are at 1 and 3, so the texture is the 3 - 1 - 1 =
        // 1 character from 2, and the normal starts at 4. Only the vertex's position is returned;
        // texture and normal are just checked against their counts.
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
        // Refuses a texture or normal where the statement allows none, and a lone trailing slash
        // as in "3/". In a face, "3//5" passes, as its empty texture is followed by a second
        // slash.
        if ((!textures && !texture.empty()) || (!normals && second != std::string_view::npos) ||
            (texture.empty() && second == std::string_view::npos))
            fail(token.begin + first, "not a vertex reference here: " + inQuotes(text) + " (" + forms + ")");
        if (!texture.empty())
            index(texture, token.begin + first + 1, Kind::Texture);
        if (second != std::string_view::npos)
            index(text.substr(second + 1), token.begin + second + 1, Kind::Normal);
        return vertex;
    }

    void face(const Token& keyword, const std::vector<Token>& args)
    {
        if (args.size() < 3)
            fail(keyword.begin, "a face needs at least 3 vertices; this one has " + std::to_string(args.size()));
        std::vector<int32_t> vertices;
        for (const Token& t : args) {
            int32_t v = reference(t, true, true);
            // The point remembers the layer it was read into, so this holds for absolute and
            // relative indices alike. The message gives the 1-based number even if "-1" was
            // written.
            int32_t of = result_.mesh.points()[static_cast<size_t>(v)].layer;
            if (of != layer())
                fail(t.begin, "vertex " + std::to_string(v + 1) + " belongs to " + layerText(of) +
                                  "; a face may use only the vertices of its own object, here " + layerText(layer()));
            vertices.push_back(v);
        }
        result_.mesh.addPolygon(layer(), std::move(vertices));
    }

    // Lines and points add nothing to the mesh; their references are only checked. A line may give
    // textures ("v/vt"), a point element only "v", and neither may give normals.
    void element(const Token& keyword, const std::vector<Token>& args, size_t least, const char* rule, bool point) const
    {
        if (args.size() < least)
            fail(keyword.begin, std::string(rule) + "; this one has " + std::to_string(args.size()));
        for (const Token& t : args)
            reference(t, !point, false);
    }

    void object(const Token& keyword, const std::vector<Token>& args)
    {
        std::string name;
        // The name is cut from the text, from the first argument to the end of the last, so the
        // blanks between its words stay as written.
        if (!args.empty())
            name = std::string(text_.substr(args.front().begin,
                                            args.back().begin + args.back().text.size() - args.front().begin));
        if (objects_ == std::numeric_limits<int32_t>::max())
            fail(keyword.begin, "too many objects for one mesh");
        // The count goes up before the name is stored, and layerNames keeps one entry per layer:
        // the first object fills the entry made by the constructor, later ones append.
        ++objects_;
        if (objects_ == 1)
            result_.layerNames[0] = name;  // what came before the first object joins it
        else
            result_.layerNames.push_back(name);
    }

    void smoothing(const Token& keyword, const std::vector<Token>& args) const
    {
        if (args.size() != 1)
            fail(keyword.begin, "a smoothing group (\"s\") takes one value: a number, \"on\" or \"off\"");
        std::string_view value = args[0].text;
        uint64_t group = 0;
        // Parsed as unsigned, so "-1" is refused while "0" passes. The value itself is not used.
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), group);
        if (value != "off" && value != "on" && (error != std::errc{} || end != value.data() + value.size()))
            fail(args[0].begin, "not a smoothing group: " + inQuotes(value) + " (a number, \"on\" or \"off\")");
    }

    // A reference, so the caller's string must outlive the reader. It begins every message.
    const std::string&  name_;
    ObjMesh             result_;
    // A view of result_.text, which must therefore not change while reading goes on.
    std::string_view    text_;
    size_t              pos_ = 0;
    std::vector<size_t> lineStarts_;  // offset of each line's first byte
    int32_t             objects_ = 0;
    int64_t             textures_ = 0;
    int64_t             normals_ = 0;
    std::map<std::string, std::pair<size_t, int>> unknown_;  // keyword -> first offset, times
};

}  // namespace

ObjMesh readObj(std::string text, const std::string& name)
{
    Reader reader(std::move(text), name);
    return reader.read();
}

ObjMesh readObjFile(const std::string& path)
{
    std::error_code error;
    // Tested first because on Linux a directory can be opened for reading and fails only when
    // read. With the error code given, a missing path yields false here and is reported by the
    // open below.
    if (std::filesystem::is_directory(path, error))
        throw MeshError("cannot read mesh " + inQuotes(path) + ": it is a directory, not an OBJ file");
    // Binary mode keeps every byte as it is in the file, so the offsets and line ends recorded are
    // the file's own.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw MeshError("cannot read mesh " + inQuotes(path) + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
        throw MeshError("cannot read mesh " + inQuotes(path) + ": " + std::strerror(errno));
    return readObj(std::move(content).str(), path);
}

}  // namespace simhost::cli
