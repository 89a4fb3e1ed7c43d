// The mesh's text read again in order, to write the edited mesh from it. A
// mapped file is read through its descriptor, never through the mapping: a
// read past the end of a file that shrank meanwhile then says so instead of
// faulting. The reading runs ahead on a thread of its own (read_ahead.h),
// every byte read summed with the rest of its piece and each piece's sum
// compared with the sum taken when the mesh was read, so that the bytes
// written are known to be the bytes read. Internal to simhost/obj.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "simhost/obj/mesh_text.h"

namespace simhost::cli::obj_detail {

class TextReadBack {
public:
    // windowBytes: how much of the file is read at a time (a statement longer
    // than the room kept before a chunk is joined with it in a buffer of its
    // own).
    TextReadBack(const MeshText& text, size_t windowBytes);
    ~TextReadBack();
    TextReadBack(const TextReadBack&) = delete;
    TextReadBack& operator=(const TextReadBack&) = delete;

    // Where the last call left off.
    size_t at() const { return at_; }
    // The next bytes up to end, as many as the window holds (at least one
    // when end is beyond at()); moves past them.
    std::string_view take(size_t end);
    // The text from at() on to at least the end of the statement that starts
    // there (or the end of the text); does not move.
    std::string_view statement();
    // Moves past bytes within the last statement() without taking them.
    void skipTo(size_t offset) { at_ = offset; }
    // Once the whole text is taken: throws MeshChanged if the file is now
    // longer or shorter than it was.
    void finish();
    // After a fault in what was read back: reads on to the end of the current
    // piece and throws MeshChanged if it is not what was read before.
    void explain();

private:
    struct Window;

    std::string_view       text_;  // the text held in memory, or the mapping's extent
    std::unique_ptr<Window> window_;  // for a file read through its descriptor
    size_t                 at_ = 0;
};

}  // namespace simhost::cli::obj_detail
