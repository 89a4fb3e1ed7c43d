// The writer's reading back of the mesh file: a window over the chunks that
// the read-ahead thread reads and sums.
#include "simhost/obj/mesh_read_back.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_pieces.h"
#include "simhost/obj/read_ahead.h"

namespace simhost::cli::obj_detail {

// The bytes [begin, end) of the file at data: in the chunk the writer holds,
// or, for a statement longer than a chunk's room for kept bytes, in joined.
struct TextReadBack::Window {
    ReadAhead              ahead;
    const MeshText&        text;
    const size_t           size;  // the file's size when it was read
    std::unique_ptr<Chunk> current;
    std::vector<char>      joined;
    const char*            data = nullptr;
    size_t                 begin = 0;
    size_t                 end = 0;

    Window(const MeshText& text, size_t windowBytes)
        : ahead(text, windowBytes), text(text), size(text.view().size())
    {
    }

    // Keeps [keep, end) just before the next chunk's bytes and moves on to
    // that chunk.
    void readOn(size_t keep)
    {
        const size_t kept = end - keep;
        const char* keptBytes = data + (keep - begin);
        std::unique_ptr<Chunk> next = ahead.next();
        const size_t nextEnd = next->offset + next->size;
        if (kept <= kKeptRoom) {
            char* at = next->bytes() - kept;
            if (kept > 0)  // the first chunk keeps nothing, from nowhere
                std::memcpy(at, keptBytes, kept);
            data = at;
            if (current)
                ahead.giveBack(std::move(current));
            current = std::move(next);
        } else {
            std::vector<char> both(kept + next->size);
            std::memcpy(both.data(), keptBytes, kept);
            std::memcpy(both.data() + kept, next->bytes(), next->size);
            joined.swap(both);
            data = joined.data();
            ahead.giveBack(std::move(next));
            if (current)
                ahead.giveBack(std::move(current));
        }
        begin = keep;
        end = nextEnd;
    }

    std::string_view from(size_t offset) const
    {
        return std::string_view(data + (offset - begin), end - offset);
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
    const size_t size = window_->size;
    if (fstat(window_->text.descriptor(), &now) == 0 && static_cast<size_t>(now.st_size) != size)
        throw MeshChanged(window_->text.path(), static_cast<size_t>(now.st_size) < size);
}

void TextReadBack::explain()
{
    if (!window_)
        return;
    finish();
    // Every chunk still to come is read and summed; a piece that differs
    // throws.
    for (Window& w = *window_; w.end < w.size;)
        w.readOn(w.end);
}

}  // namespace simhost::cli::obj_detail
