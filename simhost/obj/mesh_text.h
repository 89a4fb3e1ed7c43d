// The bytes of a mesh file, shared by the mesh read from them and the edited
// mesh written from them: a regular file is mapped rather than copied, so
// that a scan of gigabytes costs no second copy. The file stays open, so
// that the writer reads its unchanged bytes again from the very file that
// was read (a file renamed over it meanwhile is another file), and each of
// the reader's pieces is summed as it is read, so that the writer can tell
// whether the bytes it copies are still the bytes the mesh was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace simhost::cli {

// The mesh file is no longer what the mesh was read from: another program
// wrote into it, truncated or extended it, while simhost was reading it or
// holding it to write the edited mesh. "PATH changed while simhost was using
// it", or "PATH shrank ..." when it is now shorter.
struct MeshChanged : std::runtime_error {
    MeshChanged(const std::string& path, bool shrank);
    MeshChanged(const MeshChanged& change, const std::string& more);  // the same, more said after it
    bool shrank;
};

class MeshText {
public:
    MeshText() = default;
    // Holds a text made in memory.
    static MeshText ofString(std::string text);
    // Maps a regular file; reads anything else (a pipe, a device) into
    // memory. Throws std::runtime_error saying why it cannot be read.
    static MeshText ofFile(const std::string& path);

    std::string_view view() const { return view_; }

    // Gives the mapped pages that lie wholly within [begin, end) back to the
    // kernel: they stop counting in the process's memory, and come back from
    // the file when read again. Nothing for a text held in memory.
    void dropPages(size_t begin, size_t end) const;

    // For the reader, which reads the text in pieces (runs of whole
    // statements) in two passes: the pieces end at bounds[1], bounds[2], ...
    // (the first starts at 0, before any byte-order mark), and each is
    // summed after each pass (pass 0, 1), the pieces on threads of their own.
    // Nothing for a text held in memory, which cannot change.
    void startSums(const std::vector<size_t>& bounds);
    void sumPiece(size_t piece, int pass) const;
    // Throws MeshChanged if the file is seen to have changed since it was
    // mapped: a page read past its end, a piece whose two sums differ, another
    // size; and, when explainingFault, a modification time that moved (a
    // fault the reader found in a file changed under it is put down to the
    // change).
    void confirmUnchanged(bool explainingFault = false) const;

    // For reading the file back (mesh_read_back.h): its descriptor, -1 for a
    // text held in memory; the path as the user gave it; where the pieces
    // end and each one's sum (empty when the reader did not sum them).
    int                          descriptor() const;
    const std::string&           path() const;
    const std::vector<size_t>&   pieceEnds() const;
    const std::vector<uint64_t>& pieceSums() const;

private:
    struct File;

    std::shared_ptr<const void> owner_;  // the string, for a text held in memory
    std::shared_ptr<File>       file_;   // the mapped file
    std::string_view            view_;
};

}  // namespace simhost::cli
