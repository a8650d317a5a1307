#include "plugins/src/lib/buffer_pool.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace trelvan {

namespace {

// Blocks below this size are left to the C allocator, which keeps them.
constexpr std::size_t kPooledMinBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxBlocks = 4;
constexpr std::size_t kMaxBytes = std::size_t{512} << 20;

struct Block {
    void* data;
    std::size_t bytes;
};

struct Pool {
    std::mutex mutex;
    std::vector<Block> blocks;
    std::size_t bytes = 0;
};

// Never destroyed: result buffers may be released by the host after static
// destruction has begun.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

// Takes the smallest kept block that holds `bytes` and is not more than
// twice as large; nothing when none fits.
void* take(std::size_t bytes, std::size_t& got) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    std::size_t best = p.blocks.size();
    for (std::size_t i = 0; i < p.blocks.size(); ++i) {
        const Block& b = p.blocks[i];
        if (b.bytes >= bytes && b.bytes / 2 <= bytes && (best == p.blocks.size() || b.bytes < p.blocks[best].bytes)) {
            best = i;
        }
    }
    if (best == p.blocks.size()) return nullptr;
    const Block b = p.blocks[best];
    p.blocks.erase(p.blocks.begin() + static_cast<std::ptrdiff_t>(best));
    p.bytes -= b.bytes;
    got = b.bytes;
    return b.data;
}

void give_back(void* data, std::size_t bytes) noexcept {
    if (bytes >= kPooledMinBytes) {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.blocks.size() < kMaxBlocks && bytes <= kMaxBytes - p.bytes && p.blocks.capacity() > p.blocks.size()) {
            p.blocks.push_back(Block{data, bytes});
            p.bytes += bytes;
            return;
        }
    }
    std::free(data);
}

struct ReturnToPool {
    std::size_t bytes;
    void operator()(const void* data) const noexcept { give_back(const_cast<void*>(data), bytes); }
};

}  // namespace

Buffer pooled_storage(std::size_t bytes) {
    if (bytes == 0) return Buffer{};
    {
        // Room for every kept block, so that giving one back never allocates.
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.blocks.capacity() < kMaxBlocks) p.blocks.reserve(kMaxBlocks);
    }
    std::size_t got = bytes;
    void* data = bytes >= kPooledMinBytes ? take(bytes, got) : nullptr;
    if (data == nullptr) {
        data = std::malloc(bytes);
        if (data == nullptr) throw std::bad_alloc();
        got = bytes;
    }
    // On failure the shared owner's constructor hands the block to the deleter.
    std::shared_ptr<const void> owner(data, ReturnToPool{got});
    return Buffer{std::move(owner), data};
}

std::size_t pooled_block_count() noexcept {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.blocks.size();
}

std::size_t pooled_byte_count() noexcept {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.bytes;
}

}  // namespace trelvan
