// The mesh's text: a mapped file (guarded, held open, its pieces summed) or a
// text held in memory.
#include "simhost/obj/mesh_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "simhost/obj/mapping_guard.h"
#include "simhost/obj/text_sum.h"

namespace simhost::cli {

namespace {

std::runtime_error cannotRead(int error)
{
    return std::runtime_error(std::strerror(error));
}

struct PieceSum {
    uint64_t value[2] = {0, 0};
    bool     taken[2] = {false, false};
};

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string sizeText(size_t bytes)
{
    constexpr size_t kMiB = size_t{1} << 20;
    return bytes >= kMiB ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// Reads what fd gives until its end, into memory. An input that does not end
// (a device such as /dev/zero, a pipe fed for ever) is read until memory runs
// out, and said so.
std::string readWhole(int fd)
{
    std::string text;
    char buffer[1 << 16];
    try {
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw cannotRead(errno);
            if (got == 0)
                return text;
            text.append(buffer, static_cast<size_t>(got));
        }
    } catch (const std::bad_alloc&) {
        const size_t read = text.size();
        std::string().swap(text);
        throw std::runtime_error("memory ran out after " + sizeText(read) +
                                 " of it, without its end (it is not a regular file, so it is read into memory "
                                 "whole; an input that never ends cannot be)");
    }
}

}  // namespace

// The mapped file: its mapping, guarded; its descriptor; what it was when
// mapped; and the reader's pieces with their sums.
struct MeshText::File {
    std::string                 path;
    int                         fd = -1;
    void*                       address = nullptr;
    size_t                      size = 0;
    std::optional<MappingGuard> guard;
    struct stat                 opened {};
    std::vector<size_t>         ends;
    std::vector<PieceSum>       sums;
    std::vector<uint64_t>       finalSums;  // the second pass's, once confirmed

    ~File()
    {
        guard.reset();  // no longer guarded, then unmapped
        if (address != nullptr)
            munmap(address, size);
        if (fd >= 0)
            close(fd);
    }
};

MeshChanged::MeshChanged(const std::string& path, bool shrank)
    : std::runtime_error(path + (shrank ? " shrank" : " changed") + " while simhost was using it"), shrank(shrank)
{
}

MeshChanged::MeshChanged(const MeshChanged& change, const std::string& more)
    : std::runtime_error(change.what() + more), shrank(change.shrank)
{
}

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
    auto file = std::make_shared<File>();
    file->path = path;
    file->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0)
        throw cannotRead(errno);
    if (fstat(file->fd, &file->opened) != 0)
        throw cannotRead(errno);
    if (S_ISREG(file->opened.st_mode) && file->opened.st_size > 0) {
        const auto size = static_cast<size_t>(file->opened.st_size);
        // Not populated: the reader's threads fault the pages in as each
        // reads its pieces, where populating the whole mapping here took
        // one thread 9 ms a 200 MB; the writer reads the file back with reads
        // of its own.
        void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file->fd, 0);
        if (address != MAP_FAILED) {
            file->address = address;
            file->size = size;
            file->guard.emplace(address, size);
            // Unguarded, a file truncated under the reader would end the
            // process: read it into memory instead.
            if (file->guard->guarding()) {
                MeshText result;
                result.view_ = std::string_view(static_cast<const char*>(address), size);
                result.file_ = std::move(file);
                return result;
            }
        }
    }
    // Not mappable (a pipe, a device, an empty file): read it whole.
    return ofString(readWhole(file->fd));
}

void MeshText::dropPages(size_t begin, size_t end) const
{
    if (!file_)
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

void MeshText::startSums(const std::vector<size_t>& bounds)
{
    if (!file_)
        return;
    file_->ends.assign(bounds.begin() + (bounds.empty() ? 0 : 1), bounds.end());
    file_->sums.assign(file_->ends.size(), PieceSum{});
    file_->finalSums.clear();
}

void MeshText::sumPiece(size_t piece, int pass) const
{
    if (!file_)
        return;
    const size_t begin = piece == 0 ? 0 : file_->ends[piece - 1];
    PieceSum& sum = file_->sums[piece];
    sum.value[pass] = textSum(view_.substr(begin, file_->ends[piece] - begin));
    sum.taken[pass] = true;
}

void MeshText::confirmUnchanged(bool explainingFault) const
{
    if (!file_)
        return;
    const File& file = *file_;
    if (file.guard->faulted())
        throw MeshChanged(file.path, true);
    struct stat now {};
    if (fstat(file.fd, &now) == 0 && now.st_size != file.opened.st_size)
        throw MeshChanged(file.path, now.st_size < file.opened.st_size);
    for (const PieceSum& sum : file.sums) {
        if (sum.taken[0] && sum.taken[1] && sum.value[0] != sum.value[1])
            throw MeshChanged(file.path, false);
    }
    if (explainingFault && !sameTime(now.st_mtim, file.opened.st_mtim))
        throw MeshChanged(file.path, false);
    if (!explainingFault) {
        file_->finalSums.clear();
        for (const PieceSum& sum : file.sums)
            file_->finalSums.push_back(sum.value[1]);
    }
}

int MeshText::descriptor() const
{
    return file_ ? file_->fd : -1;
}

const std::string& MeshText::path() const
{
    static const std::string kNone;
    return file_ ? file_->path : kNone;
}

const std::vector<size_t>& MeshText::pieceEnds() const
{
    static const std::vector<size_t> kNone;
    return file_ && file_->finalSums.size() == file_->ends.size() ? file_->ends : kNone;
}

const std::vector<uint64_t>& MeshText::pieceSums() const
{
    static const std::vector<uint64_t> kNone;
    return file_ && file_->finalSums.size() == file_->ends.size() ? file_->finalSums : kNone;
}

}  // namespace simhost::cli
