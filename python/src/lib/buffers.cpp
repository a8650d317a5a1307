#include "python/src/lib/buffers.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace trelvan::binding {
namespace {

constexpr std::uint64_t kMaxCapacity = 0x7FFFFFFFFFFFFFFFull;

// Every live allocation handed out, with its capacity: a buffer coming back
// is released only when it matches one of them.
struct AllocationRegistry {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::uint64_t> live;
};

AllocationRegistry& registry() {
    static AllocationRegistry* r = new AllocationRegistry();  // outlives every caller
    return *r;
}

void register_allocation(std::uint8_t* data, std::uint64_t capacity) {
    AllocationRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    try {
        r.live[reinterpret_cast<std::uintptr_t>(data)] = capacity;
    } catch (...) {
        std::free(data);
        throw AllocationFailure(0);
    }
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
    if (size > SIZE_MAX) throw AllocationFailure(size);
    void* p = zeroed ? std::calloc(static_cast<std::size_t>(size), 1) : std::malloc(static_cast<std::size_t>(size));
    if (p == nullptr) throw AllocationFailure(size);
    auto* data = static_cast<std::uint8_t*>(p);
    register_allocation(data, size);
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
    if (new_capacity > SIZE_MAX) throw AllocationFailure(new_capacity);
    AllocationRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(reinterpret_cast<std::uintptr_t>(buffer.data));
    if (it == r.live.end()) throw BindingError(kForeignDataText);
    void* p = std::realloc(buffer.data, static_cast<std::size_t>(new_capacity));
    if (p == nullptr) throw AllocationFailure(new_capacity);
    auto node = r.live.extract(it);  // re-keyed in place: nothing to allocate
    node.key() = reinterpret_cast<std::uintptr_t>(p);
    node.mapped() = new_capacity;
    r.live.insert(std::move(node));
    buffer.data = static_cast<std::uint8_t*>(p);
    buffer.capacity = new_capacity;
}

void release_buffer(const LumenBuffer& buffer) noexcept {
    if (buffer.capacity == 0 || buffer.data == nullptr) return;
    AllocationRegistry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.live.find(reinterpret_cast<std::uintptr_t>(buffer.data));
        if (it == r.live.end() || it->second != buffer.capacity) return;
        r.live.erase(it);
    }
    std::free(buffer.data);
}

void check_taken_over(const LumenBuffer& buffer) {
    if (buffer.data == nullptr) {
        if (buffer.capacity != 0) throw BindingError(kNullCapacityText);
        if (buffer.len != 0) throw BindingError(kNullLengthText);
        return;
    }
    if (buffer.capacity < buffer.len) throw BindingError(kLengthExceedsText);
    if (buffer.capacity == 0) return;  // owns no memory: never read, never released
    AllocationRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(reinterpret_cast<std::uintptr_t>(buffer.data));
    if (it == r.live.end() || it->second != buffer.capacity) throw BindingError(kForeignDataText);
}

std::uint64_t live_allocation_count() noexcept {
    AllocationRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.live.size();
}

}  // namespace trelvan::binding
