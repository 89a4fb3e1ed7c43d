// The bytes of a mesh file, shared by the mesh read from them and the edited
// mesh written from them: a regular file is mapped rather than copied, so
// that a scan of gigabytes costs no second copy, and the writer copies the
// unchanged bytes straight from the mapping.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace simhost::cli {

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
    // Reads the mapped pages of [begin, end) in, in one pass of the kernel
    // rather than a fault per page. Nothing for a text held in memory.
    void loadPages(size_t begin, size_t end) const;

private:
    std::shared_ptr<const void> owner_;  // the mapping or the string
    std::string_view            view_;
    bool                        mapped_ = false;
};

}  // namespace simhost::cli
