#include "simhost/obj/mesh_text.h"

#include <algorithm>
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
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        auto mapping = std::make_shared<Mapping>();
        mapping->size = static_cast<size_t>(info.st_size);
        // Not populated: the reader's threads fault the pages in as each
        // reads its pieces, where populating the whole mapping here took
        // one thread 9 ms a 200 MB; the writer reads its windows in.
        void* address = mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address != MAP_FAILED) {
            mapping->address = address;
            MeshText result;
            result.view_ = std::string_view(static_cast<const char*>(address), mapping->size);
            result.owner_ = std::move(mapping);
            result.mapped_ = true;
            return result;
        }
    }
    // Not mappable (a pipe, a device, an empty file): read it whole.
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = read(fd.get(), buffer, sizeof buffer);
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

void MeshText::dropPages(size_t begin, size_t end) const
{
    if (!mapped_)
        return;
    end = std::min(end, view_.size());
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The mapping starts on a page; its last page may be partly past the
    // file's end, and goes whole.
    const size_t first = (begin + page - 1) / page * page;
    const size_t last = end == view_.size() ? end : end / page * page;
    if (first >= last)
        return;
    // Advice only: a mapping the kernel keeps whole is read the same.
    madvise(const_cast<char*>(view_.data()) + first, last - first, MADV_DONTNEED);
}

void MeshText::loadPages(size_t begin, size_t end) const
{
    if (!mapped_)
        return;
    end = std::min(end, view_.size());
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t first = begin / page * page;
    if (first >= end)
        return;
#ifdef MADV_POPULATE_READ
    // Advice only: a kernel without it faults the pages in as they are read.
    madvise(const_cast<char*>(view_.data()) + first, end - first, MADV_POPULATE_READ);
#endif
}

}  // namespace simhost::cli
