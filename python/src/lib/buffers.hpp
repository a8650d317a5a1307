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

// A new buffer of `size` bytes (capacity = size, len 0, zero-filled when
// `zeroed`), registered as a live allocation. Size 0 gives the placeholder.
// Throws BindingError("capacity overflow") for 2^63 bytes or more and
// AllocationFailure when the memory cannot be had.
LumenBuffer allocate_buffer(std::uint64_t size, bool zeroed);

// Grows the registered buffer to `new_capacity` (> its capacity), keeping
// its first `len` bytes. On failure the buffer is left as it was, or, when
// its moved bytes could not be registered, released and left empty.
void grow_buffer(LumenBuffer& buffer, std::uint64_t new_capacity);

// Releases a buffer the library owns (nothing for a zero-capacity one).
void release_buffer(const LumenBuffer& buffer) noexcept;

// Checks a buffer the library takes over: the structural rule, then that a
// non-null `data` of non-zero capacity is a live allocation of this library
// with that capacity. Throws BindingError with the rule's text; such a
// buffer must be left alone.
void check_taken_over(const LumenBuffer& buffer);

// Number of live registered allocations (for the tests).
std::uint64_t live_allocation_count() noexcept;

}  // namespace trelvan::binding
