/*
 * Gives a mesh's text as a view plus a shared owner that keeps the viewed bytes alive. A regular
 * file is mapped; anything else is read into a string, which then takes the same path as text made
 * in memory.
 */
#include "simhost/cli/mesh_text.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

struct Mapping {
    void*  address = nullptr;
    size_t size = 0;
    ~Mapping()
    {
        if (address != nullptr)
            munmap(address, size);
    }
};

std::runtime_error cannotRead(int error)
{
    return std::runtime_error(std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

MeshText MeshText::ofString(std::string text)
{
    // Moved to its final place before the view is taken, since moving a short string would move
    // its characters too.
    auto owned = std::make_shared<const std::string>(std::move(text));
    MeshText result;
    result.view_ = *owned;
    result.owner_ = std::move(owned);
    return result;
}

MeshText MeshText::ofFile(const std::string& path)
{
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        throw cannotRead(errno);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        throw cannotRead(errno);
    // Mapping zero bytes fails, so an empty file goes to the read loop.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        auto mapping = std::make_shared<Mapping>();
        mapping->size = static_cast<size_t>(info.st_size);
        // Populated at once: one pass of the kernel instead of a fault per page.
        void* address = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
        if (address != MAP_FAILED) {
            // Set only on success: MAP_FAILED is not null, and the destructor would try to unmap
            // it.
            mapping->address = address;
            MeshText result;
            result.view_ = std::string_view(static_cast<const char*>(address), mapping->size);
            // The mapping stays valid after the descriptor closes.
            result.owner_ = std::move(mapping);
            return result;
        }
    }
    // Not mappable (a pipe, a device, an empty file): read it whole.
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd.get(), buffer, sizeof buffer);
        // A signal interrupted the read before any data came, so try again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw cannotRead(errno);
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return ofString(std::move(text));
}

}  // namespace simhost::cli
