#include "python/src/lib/buffers.hpp"

#include <cstdlib>
#include <cstring>

#include "python/src/lib/live_set.hpp"

namespace trelvan::binding {
namespace {

constexpr std::uint64_t kMaxCapacity = 0x7FFFFFFFFFFFFFFFull;

// An allocation holds its capacity in a header of 16 bytes (which keeps the
// data 16-aligned) just before the data handed out. The data addresses of
// the live allocations are a `LiveSet` (live_set.hpp): a buffer coming back
// is read or released only when its address is one of them, and only then is
// its header read to match the capacity.
constexpr std::size_t kHeader = 16;

LiveSet& live_allocations() {
    static LiveSet* r = new LiveSet();  // outlives every caller
    return *r;
}

std::uint64_t key_of(const std::uint8_t* data) noexcept { return reinterpret_cast<std::uintptr_t>(data); }
void* base_of(std::uint8_t* data) noexcept { return data - kHeader; }
std::uint64_t stored_capacity(const std::uint8_t* data) noexcept {
    std::uint64_t c;
    std::memcpy(&c, data - kHeader, sizeof c);
    return c;
}
std::uint8_t* data_of(void* base, std::uint64_t capacity) noexcept {
    auto* data = static_cast<std::uint8_t*>(base) + kHeader;
    std::memcpy(data - kHeader, &capacity, sizeof capacity);
    return data;
}

// Whether `buffer`'s non-null data is a live allocation of its capacity.
bool is_live(const LumenBuffer& buffer) noexcept {
    return live_allocations().contains(key_of(buffer.data)) && stored_capacity(buffer.data) == buffer.capacity;
}

std::uint8_t placeholder_byte = 0;

}  // namespace

AllocationFailure::AllocationFailure(std::uint64_t size)
    : text(size == 0 ? std::string("memory allocation failed")
                     : "memory allocation of " + std::to_string(size) + " bytes failed") {}

std::uint8_t* placeholder() noexcept { return &placeholder_byte; }

LumenBuffer allocate_buffer(std::uint64_t size, bool zeroed) {
    if (size > kMaxCapacity) throw BindingError(kCapacityOverflow);
    if (size == 0) return LumenBuffer{0, 0, placeholder()};
    if (size > SIZE_MAX - kHeader) throw AllocationFailure(size);
    const std::size_t bytes = static_cast<std::size_t>(size) + kHeader;
    void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (p == nullptr) throw AllocationFailure(size);
    std::uint8_t* data = data_of(p, size);
    try {
        live_allocations().insert(key_of(data));
    } catch (...) {
        std::free(p);
        throw AllocationFailure(0);
    }
    return LumenBuffer{size, 0, data};
}

void grow_buffer(LumenBuffer& buffer, std::uint64_t new_capacity) {
    if (new_capacity > kMaxCapacity) throw BindingError(kCapacityOverflow);
    if (buffer.capacity == 0) {
        LumenBuffer fresh = allocate_buffer(new_capacity, false);
        buffer.data = fresh.data;
        buffer.capacity = fresh.capacity;
        return;
    }
    if (new_capacity > SIZE_MAX - kHeader) throw AllocationFailure(new_capacity);
    LiveSet& live = live_allocations();
    if (!live.contains(key_of(buffer.data))) throw BindingError(kForeignDataText);
    void* p = std::realloc(base_of(buffer.data), static_cast<std::size_t>(new_capacity) + kHeader);
    if (p == nullptr) throw AllocationFailure(new_capacity);  // the buffer is as it was
    std::uint8_t* data = data_of(p, new_capacity);
    if (data != buffer.data) {
        live.erase(key_of(buffer.data));
        try {
            live.insert(key_of(data));
        } catch (...) {
            // The moved bytes cannot be registered: they are released and
            // the buffer is left empty (nothing for the caller to release).
            std::free(p);
            buffer = LumenBuffer{0, 0, nullptr};
            throw AllocationFailure(0);
        }
    }
    buffer.data = data;
    buffer.capacity = new_capacity;
}

void release_buffer(const LumenBuffer& buffer) noexcept {
    if (buffer.capacity == 0 || buffer.data == nullptr) return;
    if (!is_live(buffer)) return;
    // Of two releases of one buffer racing each other, one erases and frees.
    if (live_allocations().erase(key_of(buffer.data))) std::free(base_of(buffer.data));
}

void check_taken_over(const LumenBuffer& buffer) {
    if (buffer.data == nullptr) {
        if (buffer.capacity != 0) throw BindingError(kNullCapacityText);
        if (buffer.len != 0) throw BindingError(kNullLengthText);
        return;
    }
    if (buffer.capacity < buffer.len) throw BindingError(kLengthExceedsText);
    if (buffer.capacity == 0) return;  // owns no memory: never read, never released
    if (!is_live(buffer)) throw BindingError(kForeignDataText);
}

std::uint64_t live_allocation_count() noexcept { return live_allocations().size(); }

}  // namespace trelvan::binding
