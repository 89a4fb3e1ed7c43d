// Reading a session: each line cut into words and read as one step, with the
// fault and its line when it is none.
#include "simhost/session/session.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif
#include <unistd.h>

#include "host/tool_record.h"

namespace simhost::cli {

namespace {

// parseDrag checks this after integer() has enforced the lower bound of 1, so "steps" takes 1 to
// 10000, both ends included.
constexpr int32_t kMaxDragSteps = 10000;

// A fault in one line; turned into a SessionError with the line number.
struct LineFault {
    std::string what;
};

// The quotes are stripped from text, so quoted is all that tells "at" in quotes from the keyword
// at; Reader::peekIs relies on it.
struct Token {
    std::string text;
    bool        quoted = false;
};

// Works left to right and stops at the first # outside quotes. For pick 3 # note it returns the
// tokens pick and 3 and stores "pick 3" through withoutComment, which is left untouched when a
// LineFault is thrown.
std::vector<Token> tokenize(std::string_view line, std::string* withoutComment)
{
    std::vector<Token> tokens;
    size_t i = 0;
    size_t end = line.size();
    while (i < line.size()) {
        char c = line[i];
        if (c == '#') {
            end = i;
            break;
        }
        // Counting \r as a blank lets files with CRLF line ends parse, since parseSession cuts
        // only at \n.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token token;
        if (c == '"') {
            // The label runs to the very next quote, with no escapes, so it can hold blanks and #
            // but never a quote. An empty pair of quotes still makes a token.
            size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos)
                throw LineFault{"a quoted label has no closing quote"};
            token.text = std::string(line.substr(i + 1, close - i - 1));
            token.quoted = true;
            i = close + 1;
        } else {
            // A bare word also ends at # or a quote, so 3#x reads as 3 and a comment. The
            // character at i is none of these, so stop lies beyond i and the loop moves on.
            size_t stop = line.find_first_of(" \t\r#\"", i);
            if (stop == std::string_view::npos)
                stop = line.size();
            token.text = std::string(line.substr(i, stop - i));
            i = stop;
        }
        tokens.push_back(std::move(token));
    }
    std::string text(line.substr(0, end));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    // A line of blanks gives npos here, and substr(npos) would throw std::out_of_range, hence the
    // separate empty case.
    size_t first = text.find_first_not_of(" \t");
    *withoutComment = first == std::string::npos ? "" : text.substr(first);
    return tokens;
}

// Positions must be finite; typed values go to the tool as they are, NaN
// and infinities included, since the tool decides what it takes.
enum class Finite { Required, Any };

// Succeeds only if from_chars consumes the whole text: "1.5mm" stops at m and is refused, as is an
// empty text. from_chars ignores the locale, so the decimal sign is a dot everywhere. A value too
// large for a double, such as 1e999, is refused even with Finite::Any, while inf and nan parse and
// are stopped only by Finite::Required.
double number(const std::string& text, const std::string& what, Finite finite = Finite::Required)
{
    double value = 0.0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        (finite == Finite::Required && !std::isfinite(value)))
        throw LineFault{"bad number \"" + text + "\" for " + what};
    return value;
}

// "3.0" is refused because parsing stops at the dot, and 3000000000 because it overflows int32_t;
// both get the same message. lowest itself is allowed, so INT32_MIN as lowest lets every int32_t
// through.
int32_t integer(const std::string& text, const std::string& what, int32_t lowest)
{
    int32_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw LineFault{"bad number \"" + text + "\" for " + what + " (a whole number is needed)"};
    if (value < lowest)
        throw LineFault{what + " " + text + " is below " + std::to_string(lowest)};
    return value;
}

// A forward-only cursor over one line's words. Parsers look ahead with peekIs to choose a form,
// then consume with take; a word nobody takes stays for expectEnd to report. peek may be called
// only while done() is false.
class Reader {
public:
    explicit Reader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
    bool done() const { return next_ >= tokens_.size(); }
    const std::string& peek() const { return tokens_[next_].text; }
    bool peekIs(const char* word) const { return !done() && !tokens_[next_].quoted && peek() == word; }
    // missing is the fault raised when the line has run out. Callers that have already seen a word
    // pass an empty string, as it cannot be used then.
    std::string take(const std::string& missing)
    {
        if (done())
            throw LineFault{missing};
        return tokens_[next_++].text;
    }
    void expectEnd(const std::string& step)
    {
        if (!done())
            throw LineFault{"unexpected \"" + peek() + "\" after " + step};
    }

private:
    std::vector<Token> tokens_;
    size_t             next_ = 0;
};

// [ctrl] [left|right], in any order.
int32_t buttons(Reader& r)
{
    int32_t flags = 0;
    bool button = false;
    for (;;) {
        // Each word counts once. In "press ctrl ctrl" the second ctrl matches no branch, so it
        // stays in the reader and expectEnd reports it.
        if (r.peekIs("ctrl") && (flags & kEventFlagCtrl) == 0) {
            flags |= kEventFlagCtrl;
        } else if ((r.peekIs("left") || r.peekIs("right")) && !button) {
            // left sets no flag, so this separate bool is needed to notice that a button was
            // already named and to stop at the right in "left right".
            button = true;
            if (r.peek() == "right")
                flags |= kEventFlagRightButton;
        } else {
            return flags;
        }
        r.take("");
    }
}

Vec3d point(Reader& r, const std::string& what)
{
    std::string missing = what + " needs three numbers: x y z";
    // Every take advances the reader, so these statements must stay in x, y, z order. Infinite and
    // NaN coordinates are refused by number's default.
    double x = number(r.take(missing), what + "'s x");
    double y = number(r.take(missing), what + "'s y");
    double z = number(r.take(missing), what + "'s z");
    return Vec3d{x, y, z};
}

// Only the two flags together are refused. parsePress does not call this, so "press ctrl right" is
// accepted.
void noApply(int32_t flags, const std::string& step)
{
    if ((flags & kEventFlagCtrl) != 0 && (flags & kEventFlagRightButton) != 0)
        throw LineFault{"Ctrl with the right button applies and continues; it picks and drags nothing (write \"apply\" "
                        "instead of \"" + step + " ctrl right\")"};
}

// "at X Y Z", its first word already matched.
void atPoint(Reader& r, Step& step)
{
    r.take("");
    step.at = point(r, "\"at\"");
}

// "handle H", its first word already matched.
void handleNumber(Reader& r, Step& step)
{
    r.take("");
    step.handle = integer(r.take("handle needs a handle number"), "the handle", 0);
}

void target(Reader& r, Step& step, const std::string& word)
{
    if (r.peekIs("at"))
        atPoint(r, step);
    else
        step.handle = integer(r.take(word + " needs a handle number or \"at X Y Z\""), "the handle", 0);
}

// Takes every remaining word, so nothing can follow a list and the first word that is no number is
// a fault. Order and duplicates are kept: "select 3 3 1" yields 3, 3, 1.
std::vector<int32_t> numbers(Reader& r, const std::string& what, const std::string& missing, int32_t lowest)
{
    std::vector<int32_t> result;
    while (!r.done())
        result.push_back(integer(r.take(""), what, lowest));
    if (result.empty())
        throw LineFault{missing};
    return result;
}

// One parser per step: each reads the words after the step's own.

void parsePrimary(Reader& r, Step& step)
{
    // Exactly one number is taken; a second is left over and refused by expectEnd.
    step.numbers.push_back(integer(r.take("primary needs a layer number"), "the layer", 1));
}

void parseForeground(Reader& r, Step& step)
{
    step.numbers = numbers(r, "the layer", "foreground needs one or more layer numbers", 1);
}

void parseBackground(Reader& r, Step& step)
{
    if (r.peekIs("none")) {
        r.take("");
        step.selectMode = SelectMode::None;
    } else {
        step.numbers = numbers(r, "the layer", "background needs layer numbers or \"none\"", 1);
    }
}

// Layer numbers start at 1 but point numbers at 0. The plain list of points leaves selectMode at
// the default Step gives it.
void parseSelect(Reader& r, Step& step)
{
    if (r.peekIs("none")) {
        r.take("");
        step.selectMode = SelectMode::None;
    } else if (r.peekIs("layer")) {
        r.take("");
        step.selectMode = SelectMode::Layers;
        step.numbers = numbers(r, "the layer", "select layer needs one or more layer numbers", 1);
    } else {
        step.numbers = numbers(r, "the point", "select needs point numbers, \"layer L\" or \"none\"", 0);
    }
}

void parseActivate(Reader& r, Step& step)
{
    // The version is optional: a bare "activate" leaves step.version as Step initialises it.
    if (!r.done())
        step.version = integer(r.take(""), "the interface version", INT32_MIN);
}

void parsePress(Reader& r, Step& step)
{
    step.flags = buttons(r);
}

void parsePick(Reader& r, Step& step)
{
    step.flags = buttons(r);
    noApply(step.flags, "pick");
    target(r, step, "pick");
}

void parseDrag(Reader& r, Step& step)
{
    step.flags = buttons(r);
    noApply(step.flags, "drag");
    step.travel = point(r, "the drag's travel");
    // The options may come in any order, and a repeated one overwrites the earlier. "drag 1 0 0
    // steps 5 handle 2" travels 1 along x in 5 steps from handle 2.
    while (!r.done()) {
        if (r.peekIs("handle")) {
            handleNumber(r, step);
        } else if (r.peekIs("at")) {
            atPoint(r, step);
        } else if (r.peekIs("steps")) {
            r.take("");
            step.dragSteps = integer(r.take("steps needs a number"), "the number of drag steps", 1);
            if (step.dragSteps > kMaxDragSteps)
                throw LineFault{"at most " + std::to_string(kMaxDragSteps) + " drag steps"};
        } else {
            // The unknown word is left unread so that expectEnd names it in its message.
            break;
        }
    }
    // This can be checked only after the loop, because either option may come first.
    if (step.handle && step.at)
        throw LineFault{"drag takes either \"handle H\" or \"at X Y Z\", not both"};
}

// Unlike drag, a target is required and only one is read: in "move 1 0 0 at 0 0 0 handle 2" the
// word handle is left over and refused.
void parseMove(Reader& r, Step& step)
{
    step.flags = buttons(r);
    noApply(step.flags, "move");
    step.travel = point(r, "the move's travel");
    if (r.peekIs("at"))
        atPoint(r, step);
    else if (r.peekIs("handle"))
        handleNumber(r, step);
    else
        throw LineFault{"move needs \"handle H\" or \"at X Y Z\" after its travel"};
}

void parseType(Reader& r, Step& step)
{
    // The label is a single token: unquoted, "type Position X 2.5" takes Position as the label and
    // then fails on X as the value.
    step.label = r.take("type needs a control label and a value (quote a label with blanks: \"Position X\")");
    // Only bare on and off set onOff; in quotes they fall through to number() and are refused.
    if (r.peekIs("on") || r.peekIs("off")) {
        step.onOff = r.take("") == "on";
    } else {
        step.value = number(r.take("type needs a value after the label \"" + step.label +
                                   "\" (quote a label with blanks: \"Position X\")"),
                            "the typed value", Finite::Any);
    }
}

void parseEvent(Reader& r, Step& step)
{
    step.code = integer(r.take("event needs an event code"), "the event code", INT32_MIN);
}

// apply, release, panel, show and redraw take no words.
void parseNothing(Reader&, Step&) {}

// One row ties a step's word to its kind and parser. stepOf uses the table both to find the parser
// and to list the known words, so a new step needs only its row and a parser here.
struct StepWord {
    const char* word;
    StepKind    kind;
    void (*parse)(Reader&, Step&);
};

// Every step, in the order the error for an unknown one lists them.
constexpr StepWord kStepWords[] = {
    {"primary", StepKind::Primary, parsePrimary},
    {"foreground", StepKind::Foreground, parseForeground},
    {"background", StepKind::Background, parseBackground},
    {"select", StepKind::Select, parseSelect},
    {"activate", StepKind::Activate, parseActivate},
    {"press", StepKind::Press, parsePress},
    {"pick", StepKind::Pick, parsePick},
    {"drag", StepKind::Drag, parseDrag},
    {"move", StepKind::Move, parseMove},
    {"type", StepKind::Type, parseType},
    {"event", StepKind::Event, parseEvent},
    {"apply", StepKind::Apply, parseNothing},
    {"release", StepKind::Release, parseNothing},
    {"panel", StepKind::Panel, parseNothing},
    {"show", StepKind::Show, parseNothing},
    {"redraw", StepKind::Redraw, parseNothing},
};

// Needs at least one word, which stepOfLine ensures. The match is exact, so "Pick" is unknown.
// Calling expectEnd here spares each parser its own check for leftover words.
Step stepOf(Reader& r)
{
    std::string word = r.take("");
    for (const StepWord& known : kStepWords) {
        if (word == known.word) {
            Step step;
            step.kind = known.kind;
            known.parse(r, step);
            r.expectEnd(word);
            return step;
        }
    }
    std::string words;
    for (const StepWord& known : kStepWords)
        words += (words.empty() ? "" : ", ") + std::string(known.word);
    throw LineFault{"unknown step \"" + word + "\" (the steps are: " + words + ")"};
}

// The step of one line, or nothing for a blank line or a comment; its text
// as written, without the comment. A fault throws LineFault.
std::optional<Step> stepOfLine(std::string_view line)
{
    std::string written;
    std::vector<Token> tokens = tokenize(line, &written);
    if (tokens.empty())
        return std::nullopt;
    Reader reader(std::move(tokens));
    Step step = stepOf(reader);
    step.text = std::move(written);
    return step;
}

}  // namespace

std::string stepMessage(const std::string& name, int line, const std::string& what)
{
    return name + ":" + std::to_string(line) + ": " + what;
}

// Stops at the first fault, so a caller gets either the whole session or a SessionError, never
// part of one.
Session parseSession(std::string_view text, const std::string& name)
{
    // Editors may start a UTF-8 file with a byte-order mark; it is no step.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    Session session;
    session.name = name;
    int lineNumber = 0;
    size_t start = 0;
    // With <=, the piece after a final \n is read as one more, empty line, which yields no step.
    // An empty text likewise gives a session without steps.
    while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        std::string_view line = text.substr(start, stop == std::string_view::npos ? text.size() - start : stop - start);
        // Blank and comment lines are counted too, so the numbers in messages match what an editor
        // shows.
        ++lineNumber;
        try {
            if (std::optional<Step> step = stepOfLine(line)) {
                step->line = lineNumber;
                session.steps.push_back(std::move(*step));
            }
        } catch (const LineFault& fault) {
            throw SessionError(stepMessage(name, lineNumber, fault.what));
        }
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
    }
    return session;
}

// Faults carry no name or line number, and step.line is not set here. A \r is refused, while
// parseSession treats it as a blank.
Step parseStep(std::string_view line)
{
    for (char c : line) {
        if (c == '\n' || c == '\r')
            throw SessionError("a step is one line: it holds a line break");
        // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
        // compare below 0x20 and be refused.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            throw SessionError("a step holds no control characters");
    }
    std::optional<Step> step;
    try {
        step = stepOfLine(line);
    } catch (const LineFault& fault) {
        throw SessionError(fault.what);
    }
    if (!step)
        throw SessionError("the line holds no step, only blanks or a comment");
    return std::move(*step);
}

Session readSessionFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SessionError("cannot read session \"" + path + "\": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    // A text file has no zero bytes, but UTF-16 text with ASCII letters does, so it is turned away
    // here with a clear message.
    if (content.find('\0') != std::string::npos)
        throw SessionError(path + ": not a session: the file holds binary data");
    return parseSession(content, path);
}

namespace {
bool standardInputClosed()
{
#ifdef _WIN32
    return _get_osfhandle(STDIN_FILENO) == -1;
#else
    // F_GETFD only reads the descriptor's flags, so it fails when the descriptor is not open and
    // consumes no input.
    return fcntl(STDIN_FILENO, F_GETFD) < 0;
#endif
}
}  // namespace

// Gathers everything up to end of input before parsing, so no step is available until the sender
// closes its end.
Session readSessionInput()
{
    // A closed standard input reads as empty through a stream; it is no
    // session, and an empty one would run as if it were.
    if (standardInputClosed())
        throw SessionError("standard input is closed, so there is no session to read (give a session file, or "
                           "send one on standard input)");
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; nothing is lost, so the read is
        // tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw SessionError(std::string("cannot read the session from standard input: ") + std::strerror(errno));
        if (got == 0)
            break;
        // read may return less than a full buffer, so only the got bytes are appended; got is
        // positive here, which makes the cast exact.
        content.append(buffer, static_cast<size_t>(got));
    }
    if (content.find('\0') != std::string::npos)
        throw SessionError("standard input: not a session: it holds binary data");
    return parseSession(content, "standard input");
}

}  // namespace simhost::cli
