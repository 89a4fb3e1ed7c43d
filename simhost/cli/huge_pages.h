// Transparent huge pages for large blocks. A scan's arrays (a point each:
// its positions, the host's copy of the mesh, the handles, an edit's moves)
// are written whole soon after they are made, and on a virtual machine each
// 4 KB page's first write costs a fault of several microseconds: a
// million-point run made some 60 000 of them. With 2 MB pages it makes a few
// hundred.
#pragma once

#include <cstddef>

namespace simhost::cli {

// Offers the whole 2 MB stretches inside a block of 4 MB or more to the
// kernel for huge pages; a smaller block is left alone. Advice only: where
// the kernel does not take it (huge pages off) the block is an ordinary one,
// and memory is not rounded up, as nothing outside the block is advised.
void adviseHugePages(void* block, std::size_t size);

}  // namespace simhost::cli
