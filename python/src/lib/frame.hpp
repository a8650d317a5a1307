// The binding call frame: every failure of a call body becomes status code 2
// with its text, and the entry returns the failure value of its result type.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"

namespace trelvan::binding {

// Sets code 2 and stores `text` in a new buffer. A null status is never
// written; if the text cannot be stored, `error_buf` keeps what it held.
void report_failure(LumenCallStatus* status, std::string_view text) noexcept;

// Reports the exception being handled (call only inside a catch block).
void report_current_exception(LumenCallStatus* status) noexcept;

// Runs `body` under the failure guard: on any failure the status is set and
// `failure_value` returned; on success the status is not touched.
template <class R, class Body>
R call_frame(LumenCallStatus* status, R failure_value, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        report_current_exception(status);
        return failure_value;
    }
}

template <class Body>
void call_frame_void(LumenCallStatus* status, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        report_current_exception(status);
    }
}

// The outer layer of every exported entry: nothing unwinds into the caller.
[[noreturn]] void abort_on_unwind() noexcept;

template <class Body>
auto entry_guard(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        abort_on_unwind();
    }
}

// How a call takes a caller's buffer over and frees a buffer it owns: the
// registry's functions (buffers.hpp). A test may put its own in between.
struct RegistryOwnership {
    static const char* try_take_over(const LumenBuffer& buffer) noexcept {
        return binding::try_take_over(buffer);
    }
    static void free_owned(const LumenBuffer& buffer) noexcept { binding::free_owned(buffer); }
};

// The buffer arguments of one call, in declared order. Each is taken over
// (the call becomes its owner, see buffers.hpp) when converted; whatever has
// not been handed back is freed when the call ends, on success and on
// failure alike, except a buffer that broke the structural rule (or is not a
// handed-out buffer of this library), which is left alone.
//
// One buffer may stand in several positions. It is taken over once, at the
// first of them, and freed once; the others share it and are never looked
// up again. When the call ends, every buffer still pending is taken over
// before any buffer is freed, and a pending position whose memory this call
// already took, handed back or was refused is left alone: once the call has
// freed a buffer its address may belong to another thread's new buffer, so
// no look-up may follow a free.
template <std::size_t N, class Ownership = RegistryOwnership>
struct ArgBuffers {
    explicit ArgBuffers(std::array<LumenBuffer, N> buffers) : buffers(buffers) {}
    ArgBuffers(const ArgBuffers&) = delete;
    ArgBuffers& operator=(const ArgBuffers&) = delete;
    ~ArgBuffers() {
        for (std::size_t i = 0; i < N; ++i) {
            if (state[i] != State::Pending) continue;
            if (settled_memory(i)) {
                state[i] = State::Shared;
            } else {
                // A buffer with unreliable fields, or not live: not freed, nothing reported.
                state[i] = Ownership::try_take_over(buffers[i]) == nullptr ? State::Taken : State::LeftAlone;
            }
        }
        for (std::size_t i = 0; i < N; ++i)
            if (state[i] == State::Taken) Ownership::free_owned(buffers[i]);
    }

    // Takes buffer i over (structural rule) and returns its bytes. The
    // memory of another argument given again is this call's already.
    const std::uint8_t* take(std::size_t i) {
        if (owner_of(i) != N) {
            state[i] = State::Shared;
            return buffers[i].data;
        }
        if (const char* text = Ownership::try_take_over(buffers[i])) {
            state[i] = State::LeftAlone;
            throw BindingError(text);
        }
        state[i] = State::Taken;
        return buffers[i].data;
    }
    template <class T>
    ListView<T> list(std::size_t i, const char* name) {
        const std::uint8_t* data = take(i);
        return check_list<T>(name, data, buffers[i].len);
    }
    SwissMode swiss_mode(std::size_t i, const char* name) {
        const std::uint8_t* data = take(i);
        return lift_swiss_mode(name, data, buffers[i].len);
    }
    std::string_view text(std::size_t i) {
        const std::uint8_t* data = take(i);
        return std::string_view(reinterpret_cast<const char*>(data), buffers[i].len);
    }

    // Hands buffer i, already taken over (at i or at a position it shares),
    // out again as the call's result: it is no longer freed when the call
    // ends (when it cannot be registered, `hand_out` frees it and the call
    // fails).
    LumenBuffer hand_back(std::size_t i) {
        const std::size_t owner = state[i] == State::Shared ? owner_of(i) : i;
        if (owner == N || state[owner] != State::Taken) throw BindingError(kForeignDataText);
        state[owner] = State::HandedBack;
        LumenBuffer out = buffers[owner];
        out.len = buffers[i].len;
        return hand_out(out);
    }

    // The position that took over the buffer of position i (the same data
    // and capacity, i well formed), or N when none did.
    std::size_t owner_of(std::size_t i) const noexcept {
        const LumenBuffer& b = buffers[i];
        if (b.data == nullptr || b.capacity == 0 || b.len > b.capacity) return N;
        for (std::size_t j = 0; j < N; ++j)
            if (j != i && state[j] == State::Taken && buffers[j].data == b.data && buffers[j].capacity == b.capacity)
                return j;
        return N;
    }

    // Whether the memory of position i (at any capacity) was already settled
    // by this call at another position: taken, handed back, shared or refused.
    bool settled_memory(std::size_t i) const noexcept {
        const LumenBuffer& b = buffers[i];
        if (b.data == nullptr || b.capacity == 0) return false;
        for (std::size_t j = 0; j < N; ++j)
            if (j != i && state[j] != State::Pending && buffers[j].data == b.data && buffers[j].capacity != 0)
                return true;
        return false;
    }

    // Pending: not looked at yet. Taken: owned by the call, freed when it
    // ends. HandedBack: owned, then handed out as the result. Shared: names
    // the buffer another position took. LeftAlone: broke the structural rule
    // or was refused by the registry; the caller's still.
    enum class State : std::uint8_t { Pending, Taken, HandedBack, Shared, LeftAlone };
    std::array<LumenBuffer, N> buffers;
    std::array<State, N> state{};
};

}  // namespace trelvan::binding
