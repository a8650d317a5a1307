/*
 * Registers new handles in the live-handle set and implements clone, which checks the handle and
 * then adds one strong reference.
 */
#include "python/src/lib/objects.hpp"

namespace trelvan::binding {

void register_handle(ObjectHandle handle, std::uint32_t type) {
    const std::uint64_t key = handle_key(handle, type);
    if (key == 0) throw AllocationFailure(0);  // an address the registry cannot hold
    live_handles().insert(key);
}

std::uint64_t live_handle_count() noexcept { return live_handles().size(); }

ObjectHandle clone_object(ObjectHandle handle, std::uint32_t type, LumenCallStatus* status) noexcept {
    return call_frame<ObjectHandle>(status, 0, [&] {
        check_handle(handle, type);
        // Relaxed suffices because the caller already holds a reference; trapping near 2^63 keeps
        // the count from wrapping.
        const std::uint64_t before = header_of(handle)->strong.fetch_add(1, std::memory_order_relaxed);
        if (before >= 0x7FFFFFFFFFFFFFFFull) __builtin_trap();
        return handle;
    });
}

}  // namespace trelvan::binding
