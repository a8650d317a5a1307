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

// The buffer arguments of one call, in declared order. Each is taken over
// (the call becomes its owner, see buffers.hpp) when converted; whatever has
// not been handed back is freed when the call ends, on success and on
// failure alike, except a buffer that broke the structural rule (or is not a
// handed-out buffer of this library), which is left alone.
template <std::size_t N>
struct ArgBuffers {
    explicit ArgBuffers(std::array<LumenBuffer, N> buffers) : buffers(buffers) {}
    ArgBuffers(const ArgBuffers&) = delete;
    ArgBuffers& operator=(const ArgBuffers&) = delete;
    ~ArgBuffers() {
        for (std::size_t i = 0; i < N; ++i) {
            if (state[i] == State::LeftAlone) continue;
            // A pending buffer with unreliable fields: not freed, nothing reported.
            if (state[i] == State::Pending && try_take_over(buffers[i]) != nullptr) continue;
            free_owned(buffers[i]);
        }
    }

    // Takes buffer i over (structural rule) and returns its bytes. The
    // memory of an earlier argument given again is this call's already.
    const std::uint8_t* take(std::size_t i) {
        if (taken_before(i)) {
            state[i] = State::LeftAlone;
            return buffers[i].data;
        }
        try {
            take_over(buffers[i]);
        } catch (...) {
            state[i] = State::LeftAlone;
            throw;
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

    // Hands buffer i, already taken over, out again as the call's result: it
    // is no longer freed when the call ends (when it cannot be registered,
    // `hand_out` frees it and the call fails).
    LumenBuffer hand_back(std::size_t i) {
        state[i] = State::LeftAlone;
        return hand_out(buffers[i]);
    }

    bool taken_before(std::size_t i) const noexcept {
        const LumenBuffer& b = buffers[i];
        if (b.data == nullptr || b.capacity == 0 || b.len > b.capacity) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (state[j] == State::Taken && buffers[j].data == b.data && buffers[j].capacity == b.capacity) return true;
        return false;
    }

    enum class State : std::uint8_t { Pending, Taken, LeftAlone };
    std::array<LumenBuffer, N> buffers;
    std::array<State, N> state{};
};

}  // namespace trelvan::binding
