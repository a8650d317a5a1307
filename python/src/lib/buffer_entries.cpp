// The byte-buffer entries with which the caller makes, grows and releases
// buffers of this library.
#include <cstring>
#include <string>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/frame.hpp"

namespace trelvan::binding {
namespace {
// The result every entry gives on failure: null data with zero capacity and length, a form that
// try_take_over accepts as owning nothing.
constexpr LumenBuffer kEmpty{0, 0, nullptr};
}

extern "C" TRELVAN_EXPORT LumenBuffer ffi_trelvan_python_lumenbuffer_alloc(std::uint64_t size, LumenCallStatus* status) {
    return entry_guard([&] {
        return call_frame<LumenBuffer>(status, kEmpty, [&] {
            // Zero-filled, and the whole size counts as written; size 0 gives the zero-capacity
            // placeholder, which hand_out returns unregistered.
            LumenBuffer b = allocate_owned(size, true);
            b.len = size;
            return hand_out(b);
        });
    });
}

extern "C" TRELVAN_EXPORT LumenBuffer ffi_trelvan_python_lumenbuffer_from_bytes(ForeignBytes bytes, LumenCallStatus* status) {
    return entry_guard([&] {
        return call_frame<LumenBuffer>(status, kEmpty, [&] {
            // Null data is allowed only for an empty input, answered with the unregistered
            // placeholder so that the caller never gets null data.
            if (bytes.data == nullptr) {
                if (bytes.len != 0) throw BindingError("null ForeignBytes had non-zero length");
                return LumenBuffer{0, 0, placeholder()};
            }
            // Tested before the cast, since a negative length would become a length near 2^64.
            if (bytes.len < 0)
                throw BindingError(std::string("bytes length negative or overflowed: ") + kOutOfRangeIntegral);
            const auto n = static_cast<std::uint64_t>(bytes.len);
            LumenBuffer b = allocate_owned(n, false);
            if (n != 0) std::memcpy(b.data, bytes.data, n);
            b.len = n;
            return hand_out(b);
        });
    });
}

extern "C" TRELVAN_EXPORT LumenBuffer ffi_trelvan_python_lumenbuffer_reserve(LumenBuffer buffer, std::uint64_t additional,
                                                                            LumenCallStatus* status) {
    return entry_guard([&] {
        return call_frame<LumenBuffer>(status, kEmpty, [&] {
            // Only once the registry erasure succeeds is the buffer this call's; a foreign or
            // malformed buffer throws here with nothing behind its data read.
            take_over(buffer);  // a failing buffer is left alone; else the call owns it
            if (buffer.capacity - buffer.len >= additional) {
                // A zero-capacity buffer with null data gets the placeholder, since every
                // handed-out buffer has non-null data.
                if (buffer.data == nullptr) buffer.data = placeholder();
                return hand_out(buffer);
            }
            try {
                std::uint64_t need;
                if (__builtin_add_overflow(buffer.len, additional, &need) || need > 0x7FFFFFFFFFFFFFFFull)
                    throw BindingError(kCapacityOverflow);
                // Cannot overflow: owned capacities come from allocate_owned or grow_owned, which
                // refuse 2^63 bytes or more. Example: len 10, capacity 12, additional 5 gives need
                // 15, doubled 24, target 24.
                const std::uint64_t doubled = buffer.capacity * 2;  // capacity < 2^63
                std::uint64_t target = doubled > need ? doubled : need;
                if (target < 8) target = 8;
                grow_owned(buffer, target);
            } catch (...) {
                // The buffer is no longer registered, so a failed growth must free it here or no
                // one could; the caller's copy is dead either way.
                free_owned(buffer);
                throw;
            }
            return hand_out(buffer);
        });
    });
}

extern "C" TRELVAN_EXPORT void ffi_trelvan_python_lumenbuffer_free(LumenBuffer buffer, LumenCallStatus* status) {
    entry_guard([&] {
        call_frame_void(status, [&] {
            // Frees only a buffer this call has taken over, so a second free of the same buffer
            // throws instead of freeing twice.
            take_over(buffer);
            free_owned(buffer);
        });
    });
}

}  // namespace trelvan::binding
