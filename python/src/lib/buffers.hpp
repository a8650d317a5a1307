// Byte buffers owned by the binding library: allocation, the registry of live
// allocations, taking a caller's buffer over, and the failures of both.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "python/src/lib/abi.hpp"

namespace trelvan::binding {

// A failure that carries its own text (reported as status 2 with that text).
struct BindingError : std::exception {
    explicit BindingError(std::string text) : text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }
    std::string text;
};

// Memory that could not be had; the size is part of the text when known.
struct AllocationFailure : std::exception {
    explicit AllocationFailure(std::uint64_t size);
    const char* what() const noexcept override { return text.c_str(); }
    std::string text;
};

inline constexpr const char* kCapacityOverflow = "capacity overflow";
inline constexpr const char* kNullCapacityText = "null LumenBuffer had non-zero capacity";
inline constexpr const char* kNullLengthText = "null LumenBuffer had non-zero length";
inline constexpr const char* kLengthExceedsText = "LumenBuffer length exceeds capacity";
inline constexpr const char* kForeignDataText = "LumenBuffer data is not a live allocation of this library";

// The non-null `data` of a zero-capacity buffer handed out by the library;
// never dereferenced and never released.
std::uint8_t* placeholder() noexcept;

// A buffer of non-zero capacity is at any moment either handed out (its data
// address is registered with its capacity, and the caller holds it) or owned
// by one call of this library (not registered: being filled, or taken over
// from the caller). Only a call that owns a buffer reads, writes, grows or
// frees its memory; a buffer passes from the caller to a call by one
// erasure of its (address, capacity) from the registry, so of two calls
// given the same buffer at most one gets it, and a call that does not get it
// has read nothing behind its data pointer. A zero-capacity buffer owns no
// memory: never registered, read or released.

// A new owned buffer of `size` bytes (capacity = size, len 0, zero-filled
// when `zeroed`). Size 0 gives the placeholder. Throws
// BindingError("capacity overflow") for 2^63 bytes or more and
// AllocationFailure when the memory cannot be had.
LumenBuffer allocate_owned(std::uint64_t size, bool zeroed);

// Grows an owned buffer to `new_capacity` (> its capacity), keeping its
// first `len` bytes; on failure the buffer is left as it was.
void grow_owned(LumenBuffer& buffer, std::uint64_t new_capacity);

// Frees an owned buffer (nothing for a zero-capacity one).
void free_owned(const LumenBuffer& buffer) noexcept;

// Hands an owned buffer out: registers it and returns it. When it cannot be
// registered it is freed and AllocationFailure is thrown.
LumenBuffer hand_out(LumenBuffer buffer);

// Takes over a buffer the caller hands in: the structural rule, then the
// erasure of its (non-null data, non-zero capacity) from the registry, after
// which the calling code owns it. Throws BindingError with the rule's text
// when the buffer breaks the rule or is not a handed-out buffer of that
// capacity at that moment; such a buffer is left alone (nothing behind its
// data pointer is read).
void take_over(const LumenBuffer& buffer);
// The same without a failure: nullptr once the buffer is owned, else the
// rule's text.
const char* try_take_over(const LumenBuffer& buffer) noexcept;

// Takes a handed-out buffer back and frees it (its length is not looked
// at); nothing when its data and capacity are not a handed-out buffer.
void release_buffer(const LumenBuffer& buffer) noexcept;

// Number of live registered allocations (for the tests).
std::uint64_t live_allocation_count() noexcept;

}  // namespace trelvan::binding
