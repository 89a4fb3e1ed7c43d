// The read-ahead thread of the writer's reading back (read_ahead.h).
#include "simhost/obj/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "simhost/obj/obj_mesh.h"

namespace simhost::cli::obj_detail {

namespace {

constexpr int kChunks = 3;  // one with the writer, two being filled

}  // namespace

// A chunk size of 0 is raised to 1, since a chunk of no bytes would never move run() forward. The
// chunks made here are all there are: they go from empty_ to filled_, to the caller of next() and
// back through giveBack(), so a slow writer holds the thread back instead of letting memory grow.
ReadAhead::ReadAhead(const MeshText& text, size_t chunkBytes)
    : text_(text), fd_(text.descriptor()), size_(text.view().size()), chunkBytes_(std::max<size_t>(chunkBytes, 1))
{
    for (int i = 0; i < kChunks; ++i) {
        auto chunk = std::make_unique<Chunk>();
        chunk->buffer.resize(kKeptRoom + chunkBytes_);
        empty_.push_back(std::move(chunk));
    }
    thread_ = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead()
{
    {
        // Set under the lock, so that the thread can't miss it between testing its condition and
        // going to sleep. A chunk being read is finished first; run() looks at stop_ before it
        // takes another.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::unique_ptr<Chunk> ReadAhead::next()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !filled_.empty() || error_; });
    // Chunks filled before an error are handed out first, so the error comes at its place in file
    // order. error_ stays set, and later calls throw it again.
    if (filled_.empty())
        std::rethrow_exception(error_);
    std::unique_ptr<Chunk> chunk = std::move(filled_.front());
    filled_.pop_front();
    return chunk;
}

void ReadAhead::giveBack(std::unique_ptr<Chunk> chunk)
{
    {
        std::lock_guard lock(mutex_);
        empty_.push_back(std::move(chunk));
    }
    changed_.notify_all();
}

void ReadAhead::run()
{
    for (size_t offset = 0; offset < size_;) {
        std::unique_ptr<Chunk> chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !empty_.empty(); });
            if (stop_)
                return;
            chunk = std::move(empty_.back());
            empty_.pop_back();
        }
        chunk->offset = offset;
        chunk->size = std::min(chunkBytes_, size_ - offset);
        try {
            read(chunk->bytes(), chunk->size, offset);
            // Summed before it is handed over, so a piece that ends in this chunk has matched by
            // the time the writer gets the bytes. A piece that runs on into the next chunk is
            // compared only there.
            addToSums(chunk->bytes(), chunk->size, offset);
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        offset += chunk->size;
        {
            std::lock_guard lock(mutex_);
            filled_.push_back(std::move(chunk));
        }
        changed_.notify_all();
    }
    // Past the end: a reader that asks for more is told so.
    std::lock_guard lock(mutex_);
    error_ = std::make_exception_ptr(std::logic_error("the mesh's text was read back past its end"));
    changed_.notify_all();
}

// Reads count bytes at offset from into into, all of them: a file that ends
// first has shrunk.
void ReadAhead::read(char* into, size_t count, size_t from) const
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd_, into + got, count - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw MeshError("cannot read mesh \"" + text_.path() + "\" again: " + std::strerror(errno));
        if (n == 0)
            throw MeshChanged(text_.path(), true);
        got += static_cast<size_t>(n);
    }
}

// Adds the bytes just read at offset from to their pieces' sums, comparing
// each piece's as it ends.
void ReadAhead::addToSums(const char* bytes, size_t count, size_t from)
{
    // piece_ and sum_ carry over between calls, so chunks must come in file order. With pieces
    // ending at 5 and 12 and chunks of 8 bytes, the first call adds 5 bytes, compares, then adds 3
    // to the second piece; the next adds 4 and compares at 12.
    const std::vector<size_t>& ends = text_.pieceEnds();
    while (count > 0 && piece_ < ends.size()) {
        const size_t part = std::min(count, ends[piece_] - from);
        sum_.add(std::string_view(bytes, part));
        bytes += part;
        count -= part;
        from += part;
        if (from == ends[piece_]) {
            if (sum_.value() != text_.pieceSums()[piece_])
                throw MeshChanged(text_.path(), false);
            sum_.restart();
            ++piece_;
        }
    }
}

}  // namespace simhost::cli::obj_detail
