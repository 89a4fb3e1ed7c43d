// A mapped mesh file read again from its start on a thread of its own, chunk
// after chunk, each byte added to its piece's sum and each piece compared
// with the sum taken when the mesh was read: the writer's reading back of
// the file runs beside its writing. Internal to simhost/obj.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simhost/obj/mesh_text.h"
#include "simhost/obj/text_sum.h"

namespace simhost::cli::obj_detail {

// Room before each chunk's bytes for the bytes its reader keeps from the
// chunk before (the start of a statement), so that the statement lies whole
// without the chunk being moved.
inline constexpr size_t kKeptRoom = size_t{64} << 10;

struct Chunk {
    std::vector<char> buffer;  // kKeptRoom, then the bytes
    size_t            offset = 0;  // of the first byte in the file
    size_t            size = 0;
    char*             bytes() { return buffer.data() + kKeptRoom; }
};

class ReadAhead {
public:
    ReadAhead(const MeshText& text, size_t chunkBytes);
    ~ReadAhead();  // stops the thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk in file order. Throws what reading or summing it found:
    // MeshChanged for a file that ended early or a piece that differs,
    // MeshError for a read that failed.
    std::unique_ptr<Chunk> next();
    // A chunk done with, to be filled again.
    void giveBack(std::unique_ptr<Chunk> chunk);

private:
    void run();
    void read(char* into, size_t count, size_t from) const;
    void addToSums(const char* bytes, size_t count, size_t from);

    const MeshText& text_;
    const int       fd_;
    const size_t    size_;
    const size_t    chunkBytes_;
    // The thread's own: the piece being summed, and its sum so far.
    size_t        piece_ = 0;
    TextSumStream sum_;

    std::mutex                          mutex_;
    std::condition_variable             changed_;
    std::vector<std::unique_ptr<Chunk>> empty_;
    std::deque<std::unique_ptr<Chunk>>  filled_;
    std::exception_ptr                  error_;
    bool                                stop_ = false;
    std::thread                         thread_;  // last: started once the rest is made
};

}  // namespace simhost::cli::obj_detail
