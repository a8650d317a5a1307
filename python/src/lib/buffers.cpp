#include "python/src/lib/buffers.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "python/src/lib/live_set.hpp"

namespace trelvan::binding {
namespace {

constexpr std::uint64_t kMaxCapacity = 0x7FFFFFFFFFFFFFFFull;

// The handed-out buffers: a `LiveSet` (live_set.hpp) of their data addresses,
// each with its capacity. Nothing about a buffer is kept behind its data
// pointer, so a check reads only the registry.
LiveSet& live_allocations() {
    static LiveSet* r = new LiveSet();  // outlives every caller
    return *r;
}

std::uint64_t key_of(const std::uint8_t* data) noexcept { return reinterpret_cast<std::uintptr_t>(data); }

// Whether `size` bytes cannot be asked of the allocator (never on a 64-bit
// target, where every capacity below 2^63 fits a size_t).
bool beyond_size_t(std::uint64_t size) noexcept { return static_cast<std::size_t>(size) != size; }

std::uint8_t placeholder_byte = 0;

}  // namespace

AllocationFailure::AllocationFailure(std::uint64_t size)
    : text(size == 0 ? std::string("memory allocation failed")
                     : "memory allocation of " + std::to_string(size) + " bytes failed") {}

std::uint8_t* placeholder() noexcept { return &placeholder_byte; }

LumenBuffer allocate_owned(std::uint64_t size, bool zeroed) {
    if (size > kMaxCapacity) throw BindingError(kCapacityOverflow);
    if (size == 0) return LumenBuffer{0, 0, placeholder()};
    if (beyond_size_t(size)) throw AllocationFailure(size);
    const auto bytes = static_cast<std::size_t>(size);
    void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (p == nullptr) throw AllocationFailure(size);
    return LumenBuffer{size, 0, static_cast<std::uint8_t*>(p)};
}

void grow_owned(LumenBuffer& buffer, std::uint64_t new_capacity) {
    if (new_capacity > kMaxCapacity) throw BindingError(kCapacityOverflow);
    if (buffer.capacity == 0) {
        // The data of a zero-capacity buffer is nobody's memory: replaced.
        const LumenBuffer fresh = allocate_owned(new_capacity, false);
        buffer.data = fresh.data;
        buffer.capacity = fresh.capacity;
        return;
    }
    if (beyond_size_t(new_capacity)) throw AllocationFailure(new_capacity);
    void* p = std::realloc(buffer.data, static_cast<std::size_t>(new_capacity));
    if (p == nullptr) throw AllocationFailure(new_capacity);  // the buffer is as it was
    buffer.data = static_cast<std::uint8_t*>(p);
    buffer.capacity = new_capacity;
}

void free_owned(const LumenBuffer& buffer) noexcept {
    if (buffer.capacity == 0 || buffer.data == nullptr) return;
    std::free(buffer.data);
}

LumenBuffer hand_out(LumenBuffer buffer) {
    if (buffer.capacity == 0) return buffer;
    try {
        live_allocations().insert(key_of(buffer.data), buffer.capacity);
    } catch (...) {
        free_owned(buffer);
        throw AllocationFailure(0);
    }
    return buffer;
}

const char* try_take_over(const LumenBuffer& buffer) noexcept {
    if (buffer.data == nullptr) {
        if (buffer.capacity != 0) return kNullCapacityText;
        if (buffer.len != 0) return kNullLengthText;
        return nullptr;
    }
    if (buffer.capacity < buffer.len) return kLengthExceedsText;
    if (buffer.capacity == 0) return nullptr;  // owns no memory: never read, never released
    // One step under the registry shard's lock: the address must be there
    // with this capacity, and then it is gone, so that no other call takes
    // it over and the caller's own release of it finds nothing.
    if (!live_allocations().erase_if(key_of(buffer.data), buffer.capacity)) return kForeignDataText;
    return nullptr;
}

void take_over(const LumenBuffer& buffer) {
    if (const char* text = try_take_over(buffer)) throw BindingError(text);
}

void release_buffer(const LumenBuffer& buffer) noexcept {
    if (buffer.capacity == 0 || buffer.data == nullptr) return;
    if (live_allocations().erase_if(key_of(buffer.data), buffer.capacity)) std::free(buffer.data);
}

std::uint64_t live_allocation_count() noexcept { return live_allocations().size(); }

}  // namespace trelvan::binding
