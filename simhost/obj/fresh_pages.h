// The fresh pages of a reader's arrays, written first on all its threads.
// Internal to simhost/obj.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace simhost::cli::obj_detail {

// A first write to a fresh page is dear: the kernel clears it, and on a
// virtual machine the hypervisor may back it anew. The arrays of a scan of
// 10^6 points, 80 MB, took from 12 to 170 ms so on one thread, longer than
// either pass. This writes the pages of every block first on all threads
// (2 MB at a time, a huge page's worth, each on one thread), so that filling
// the arrays then runs through pages already there. Advice only: a kernel
// without it leaves the first writes to the filling.
class FreshPages {
public:
    void add(void* block, size_t bytes)
    {
#ifdef MADV_POPULATE_WRITE
        const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
        const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) / page * page;
        for (uintptr_t at = first; at < last; at = std::min(last, (at + kStretch) / kStretch * kStretch))
            stretches_.push_back({at, std::min(last, (at + kStretch) / kStretch * kStretch)});
#else
        (void)block;
        (void)bytes;
#endif
    }

    template <typename RunAll>
    void write(const RunAll& runAll) const
    {
#ifdef MADV_POPULATE_WRITE
        runAll(stretches_.size(), [&](size_t i) {
            madvise(reinterpret_cast<void*>(stretches_[i].first), stretches_[i].second - stretches_[i].first,
                    MADV_POPULATE_WRITE);
        });
#else
        (void)runAll;
#endif
    }

private:
    static constexpr uintptr_t kStretch = uintptr_t{2} << 20;
    std::vector<std::pair<uintptr_t, uintptr_t>> stretches_;
};

// Makes array size long, its storage written first with the others' in
// pages (above).
template <typename T>
void reserveFresh(std::vector<T>& array, size_t size, FreshPages& pages)
{
    array.reserve(size);
    pages.add(array.data(), size * sizeof(T));
}

}  // namespace simhost::cli::obj_detail
