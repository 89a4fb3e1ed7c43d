// The writer's reading back of the mesh file: a window filled by pread, every
// byte added to its piece's sum and each piece compared as it ends.
#include "simhost/obj/mesh_read_back.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_pieces.h"
#include "simhost/obj/text_sum.h"

namespace simhost::cli::obj_detail {

// The bytes [begin, end) of the file in buffer, and the sum of the current
// piece so far.
struct TextReadBack::Window {
    const MeshText&   text;
    int               fd;
    size_t            size;  // the file's size when it was read
    std::vector<char> buffer;
    size_t            begin = 0;
    size_t            end = 0;
    size_t            piece = 0;  // the piece being summed
    size_t            summed = 0;  // up to here
    TextSumStream     sum;

    Window(const MeshText& text, size_t windowBytes)
        : text(text), fd(text.descriptor()), size(text.view().size()), buffer(std::max<size_t>(windowBytes, 1))
    {
    }

    [[noreturn]] void changed(bool shrank) const { throw MeshChanged(text.path(), shrank); }

    // Adds the bytes just read at offset `from` to their pieces' sums,
    // comparing each piece's as it ends.
    void addToSums(const char* bytes, size_t count, size_t from)
    {
        const std::vector<size_t>& ends = text.pieceEnds();
        if (ends.empty())
            return;
        while (count > 0 && piece < ends.size()) {
            const size_t part = std::min(count, ends[piece] - from);
            sum.add(std::string_view(bytes, part));
            bytes += part;
            count -= part;
            from += part;
            if (from == ends[piece]) {
                if (sum.value() != text.pieceSums()[piece])
                    changed(false);
                sum.restart();
                ++piece;
            }
        }
        summed = from;
    }

    // Reads count bytes at offset from into into, all of them: a file that
    // ends first has shrunk.
    void read(char* into, size_t count, size_t from)
    {
        size_t got = 0;
        while (got < count) {
            const ssize_t n = pread(fd, into + got, count - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw MeshError("cannot read mesh \"" + text.path() + "\" again: " + std::strerror(errno));
            if (n == 0)
                changed(true);
            got += static_cast<size_t>(n);
        }
        addToSums(into, count, from);
    }

    // Keeps [keep, end) at the front of the buffer and reads on after it, as
    // much as fits (the buffer grows when it is full).
    void readOn(size_t keep)
    {
        const size_t kept = end - keep;
        std::memmove(buffer.data(), buffer.data() + (keep - begin), kept);
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2);
        const size_t more = std::min(buffer.size() - kept, size - end);
        read(buffer.data() + kept, more, end);
        begin = keep;
        end += more;
    }

    std::string_view from(size_t offset) const
    {
        return std::string_view(buffer.data() + (offset - begin), end - offset);
    }
};

namespace {

// Whether bytes hold a whole statement: a line end without a backslash
// before it. The first LF (or CR LF) decides for most, the statement ending
// there or at a CR before it; pieceBoundary looks at the rest (a continued
// line, CR alone).
bool endsAStatement(std::string_view bytes)
{
    const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
    if (lf != nullptr) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - bytes.data());
        const size_t lineEnd = at > 0 && bytes[at - 1] == '\r' ? at - 1 : at;
        if (lineEnd > 0 && bytes[lineEnd - 1] != '\\')
            return true;
    }
    return pieceBoundary(bytes, 0) < bytes.size();
}

}  // namespace

TextReadBack::TextReadBack(const MeshText& text, size_t windowBytes) : text_(text.view())
{
    if (text.descriptor() >= 0)
        window_ = std::make_unique<Window>(text, windowBytes);
}

TextReadBack::~TextReadBack() = default;

std::string_view TextReadBack::take(size_t end)
{
    end = std::min(end, text_.size());
    if (!window_) {
        std::string_view bytes = text_.substr(at_, end - at_);
        at_ = end;
        return bytes;
    }
    Window& w = *window_;
    if (at_ == w.end && at_ < end)
        w.readOn(at_);
    std::string_view bytes = w.from(at_).substr(0, std::min(end, w.end) - at_);
    at_ += bytes.size();
    return bytes;
}

std::string_view TextReadBack::statement()
{
    if (!window_)
        return text_.substr(at_);
    Window& w = *window_;
    for (;;) {
        std::string_view bytes = w.from(at_);
        if (endsAStatement(bytes) || w.end == w.size)
            return bytes;
        w.readOn(at_);
    }
}

void TextReadBack::finish()
{
    if (!window_)
        return;
    struct stat now {};
    if (fstat(window_->fd, &now) == 0 && static_cast<size_t>(now.st_size) != window_->size)
        window_->changed(static_cast<size_t>(now.st_size) < window_->size);
}

void TextReadBack::explain()
{
    if (!window_)
        return;
    Window& w = *window_;
    finish();
    const std::vector<size_t>& ends = w.text.pieceEnds();
    if (w.piece >= ends.size())
        return;
    std::vector<char> rest(ends[w.piece] - w.summed);
    w.read(rest.data(), rest.size(), w.summed);
}

}  // namespace simhost::cli::obj_detail
