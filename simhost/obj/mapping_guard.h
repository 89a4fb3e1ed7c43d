// A mapped file that another program truncates while it is read: a read of a
// page past the file's new end raises SIGBUS, which ends the process. While a
// MappingGuard lives, such a page of its range is replaced by a page of zeros
// and the guard marked, so that the reading thread goes on (finding zeros)
// and the mapping's owner can say that the file shrank. No jump out of the
// handler: every thread simply carries on, whatever it was doing.
#pragma once

#include <cstddef>

namespace simhost::cli {

class MappingGuard {
public:
    // Guards [address, address + size). A few dozen mappings can be guarded
    // at once; guarding() is false beyond that.
    MappingGuard(const void* address, size_t size);
    ~MappingGuard();  // before the range is unmapped
    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    bool guarding() const { return slot_ >= 0; }
    // Whether a page of the range was read past the file's end.
    bool faulted() const;

private:
    int slot_ = -1;
};

}  // namespace simhost::cli
