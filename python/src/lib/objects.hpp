// Binding objects: a reference-counted block {strong count, weak count,
// lock with its poisoned flag, state}; the handle is the lock's address.
// Live handles are kept in a registry with their object type and checked
// before a block is touched: a null, never issued, freed or other type's
// handle fails with "invalid object handle" and no count is touched. A freed
// block whose address is reused by a new object of the same type cannot be
// told apart from it: such a stale handle reaches the new object.
// The registry is a `LiveSet` of keys that pack the handle with its type, so
// that a check is a look-up of one key that takes no lock (live_set.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/frame.hpp"
#include "python/src/lib/live_set.hpp"

namespace trelvan::binding {

inline constexpr const char* kInvalidHandle = "invalid object handle";
inline constexpr const char* kPoisoned = "object lock poisoned by an earlier failure";

struct ObjectLock {
    std::mutex mutex;
    bool poisoned = false;
};

struct BlockHeader {
    std::atomic<std::uint64_t> strong{1};
    std::atomic<std::uint64_t> weak{1};
    ObjectLock lock;
};
static_assert(offsetof(BlockHeader, lock) == 16, "the handle lies just after the two counts");

template <class State>
struct ObjectBlock {
    BlockHeader header;
    State state;
};

// The registry key of `handle` as an object of `type`: the handle shifted
// over the 16-bit type. A handle of this library is 16-aligned (an object
// block is allocated 16-aligned and the handle lies 16 bytes into it) and
// below 2^52; any other value gives 0, which is never registered.
inline std::uint64_t handle_key(ObjectHandle handle, std::uint32_t type) noexcept {
    if (handle == 0 || (handle & 15) != 0 || (handle >> 52) != 0 || type > 0xFFFF) return 0;
    return (handle << 12) | type;
}

// Registry of live handles with their types.
inline LiveSet& live_handles() {
    static LiveSet* r = new LiveSet();  // outlives every caller
    return *r;
}
void register_handle(ObjectHandle handle, std::uint32_t type);
inline void unregister_handle(ObjectHandle handle, std::uint32_t type) noexcept {
    live_handles().erase(handle_key(handle, type));
}
// Throws BindingError("invalid object handle") unless `handle` is a live
// object of `type`.
inline void check_handle(ObjectHandle handle, std::uint32_t type) {
    if (!live_handles().contains(handle_key(handle, type))) throw BindingError(kInvalidHandle);
}
std::uint64_t live_handle_count() noexcept;

inline BlockHeader* header_of(ObjectHandle handle) noexcept {
    return reinterpret_cast<BlockHeader*>(static_cast<std::uintptr_t>(handle) - offsetof(BlockHeader, lock));
}
template <class State>
ObjectBlock<State>* block_of(ObjectHandle handle) noexcept {
    return reinterpret_cast<ObjectBlock<State>*>(header_of(handle));
}
inline ObjectHandle handle_of(BlockHeader* header) noexcept {
    return static_cast<ObjectHandle>(reinterpret_cast<std::uintptr_t>(&header->lock));
}

// Drops one strong reference of a checked handle; the last one destroys the
// state and frees the block (after seeing every holder's writes).
template <class State>
void release_reference(ObjectHandle handle, std::uint32_t type) noexcept {
    BlockHeader* h = header_of(handle);
    if (h->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    unregister_handle(handle, type);
    ObjectBlock<State>* block = block_of<State>(handle);
    block->state.~State();
    if (h->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->header.~BlockHeader();
        ::operator delete(static_cast<void*>(block));
    }
}

// Builds the block around a state made by `make` and returns its handle.
template <class State, class Make>
ObjectHandle construct_object(std::uint32_t type, Make&& make) {
    static_assert(alignof(ObjectBlock<State>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                      __STDCPP_DEFAULT_NEW_ALIGNMENT__ % 16 == 0,
                  "object blocks come 16-aligned from operator new");
    void* raw = ::operator new(sizeof(ObjectBlock<State>), std::nothrow);
    if (raw == nullptr) throw AllocationFailure(sizeof(ObjectBlock<State>));
    auto* block = static_cast<ObjectBlock<State>*>(raw);
    new (&block->header) BlockHeader();
    try {
        new (&block->state) State(make());
    } catch (...) {
        block->header.~BlockHeader();
        ::operator delete(raw);
        throw;
    }
    const ObjectHandle handle = handle_of(&block->header);
    try {
        register_handle(handle, type);
    } catch (...) {
        block->state.~State();
        block->header.~BlockHeader();
        ::operator delete(raw);
        throw;
    }
    return handle;
}

// The reference a method call consumes: checked first, released when the
// call ends, also while a failure unwinds.
template <class State>
struct MethodReference {
    MethodReference(ObjectHandle handle, std::uint32_t type) : handle(handle), type(type) {
        check_handle(handle, type);
    }
    MethodReference(const MethodReference&) = delete;
    MethodReference& operator=(const MethodReference&) = delete;
    ~MethodReference() { release_reference<State>(handle, type); }

    // Runs `step` on the state under the object's lock. A failing step
    // poisons the object; a poisoned object fails every later step.
    template <class Step>
    auto step(Step&& fn) {
        ObjectBlock<State>* block = block_of<State>(handle);
        std::lock_guard<std::mutex> lock(block->header.lock.mutex);
        if (block->header.lock.poisoned) throw BindingError(kPoisoned);
        try {
            return fn(block->state);
        } catch (...) {
            block->header.lock.poisoned = true;
            throw;
        }
    }

    ObjectHandle handle;
    std::uint32_t type;
};

// Clone: one more reference; a count beyond 2^63 - 1 ends the process.
// A handle that is not a live object of `type` returns 0.
ObjectHandle clone_object(ObjectHandle handle, std::uint32_t type, LumenCallStatus* status) noexcept;

template <class State>
void free_object(ObjectHandle handle, std::uint32_t type, LumenCallStatus* status) noexcept {
    call_frame_void(status, [&] {
        check_handle(handle, type);
        release_reference<State>(handle, type);
    });
}

}  // namespace trelvan::binding
