// Storage of result columns that is not cold on every call: large value blocks
// released by the host are kept in a small bounded pool and handed to the next
// result that fits, so its pages are already mapped. Nothing here changes the
// process-wide allocator settings.
#pragma once

#include <cstddef>

#include "plugins/src/lib/arrow.hpp"

namespace trelvan {

// A block of at least `bytes` bytes, uninitialised, owned by the returned
// Buffer (its data points at the block; null for 0 bytes). When the last
// owner lets it go, a large block returns to the pool (at most a few blocks
// and a bounded total are kept; the rest is freed). Throws std::bad_alloc
// when no memory can be had.
Buffer pooled_storage(std::size_t bytes);

// Blocks and bytes held by the pool now (for tests).
std::size_t pooled_block_count() noexcept;
std::size_t pooled_byte_count() noexcept;

}  // namespace trelvan
