// C layouts of the values that cross the binding library's C interface.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define TRELVAN_EXPORT __declspec(dllexport)
#else
#define TRELVAN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// A byte buffer whose memory comes from this library. `data` null requires
// `capacity` and `len` 0; otherwise `len` <= `capacity`.
struct LumenBuffer {
    std::uint64_t capacity;
    std::uint64_t len;
    std::uint8_t* data;
};

// Bytes of the caller lent for one call; copied, never kept.
struct ForeignBytes {
    std::int32_t len;
    const std::uint8_t* data;
};

// The caller's call status: code 0 (set by the caller), 2 after a failure
// with the failure text in `error_buf`.
struct LumenCallStatus {
    std::int8_t code;
    LumenBuffer error_buf;
};

// The address of an object's lock inside its object block; 0 is no object.
typedef std::uint64_t ObjectHandle;
}

static_assert(sizeof(LumenBuffer) == 24);
static_assert(offsetof(LumenBuffer, capacity) == 0 && offsetof(LumenBuffer, len) == 8 &&
              offsetof(LumenBuffer, data) == 16);
static_assert(sizeof(ForeignBytes) == 16);
static_assert(offsetof(ForeignBytes, len) == 0 && offsetof(ForeignBytes, data) == 8);
static_assert(sizeof(LumenCallStatus) == 32);
static_assert(offsetof(LumenCallStatus, code) == 0 && offsetof(LumenCallStatus, error_buf) == 8);
