// Shared machinery of the moving-average kernels: every kernel is written as
// a state that takes one value per index (`step(i, v)`, where v(j) reads the
// value at index j <= i), so that a whole-series run and a bar-by-bar run are
// the same arithmetic. The whole-series kernels read their input slice; the
// streaming Bollinger bands read a HistoryRing.
//
// Each state also names the index `steady_from()` from which every step takes
// one branch, and that branch as `steady(i, v)` (which `step` calls there), so
// the whole-series driver runs the warm-up and the steady part as two plain
// loops with the state in locals.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/src/utils/fma_dispatch.hpp"

namespace trelvan {

inline constexpr double kKernelNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// a * b, or the largest value when the product does not fit.
inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? kU64Max : r;
}
// a + b, or the largest value when the sum does not fit.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}

// The values by absolute index, keeping at least the last `depth` of them.
// Storage grows by doubling with the values seen (never beyond what `depth`
// needs), so a huge depth costs nothing until that many values arrive. Reads
// are masked into the storage: an index older than the kept depth reads a
// stale value, never out of bounds.
struct HistoryRing {
    explicit HistoryRing(std::uint64_t depth) : depth_(depth == 0 ? 1 : depth) {}

    void push(double x) {
        if (count_ >= buf_.size() && buf_.size() < depth_) grow();
        buf_[count_ & mask_] = x;
        ++count_;
    }
    // The same once at least `depth` values were pushed (the storage has
    // then grown to hold them): no growth check, so a loop of these keeps
    // its state in registers. The write is masked into the storage.
    void push_grown(double x) noexcept {
        buf_[count_ & mask_] = x;
        ++count_;
    }
    double operator()(std::uint64_t j) const noexcept { return buf_[j & mask_]; }
    std::uint64_t count() const noexcept { return count_; }
    std::uint64_t depth() const noexcept { return depth_; }

  private:
    void grow();

    std::vector<double> buf_;
    std::uint64_t mask_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t depth_;
};

// The warm-up and steady loops over p[0 .. len): emit(i, state.step(i, src))
// before steady_from(), emit(i, state.steady(i, src)) from there on. The state
// is moved into a local for the loops and back afterwards; the steady loop
// runs on a second local, whose address was never handed to an out-of-line
// call (a warm-up step may grow a HistoryRing), so its fields can stay in
// registers.
template <class State, class Emit>
TRELVAN_INLINE void drive_kernel_state(State& state, const double* p, std::uint64_t len, Emit&& emit) {
    State s = std::move(state);
    auto src = [p](std::uint64_t j) TRELVAN_INLINE_LAMBDA { return p[j]; };
    const std::uint64_t warm = s.steady_from() < len ? s.steady_from() : len;
    std::uint64_t i = 0;
    for (; i < warm; ++i) emit(i, s.step(i, src));
    State t = std::move(s);
    for (; i < len; ++i) emit(i, t.steady(i, src));
    state = std::move(t);
}

// Runs a kernel state over a whole slice: out[i] = state.step(i, values).
template <class State>
std::vector<double> run_kernel_state(std::span<const double> values, State& state) {
    std::vector<double> out(values.size());
    const double* p = values.data();
    double* o = out.data();
    with_fma_dispatch([&]() TRELVAN_INLINE_LAMBDA {
        drive_kernel_state(state, p, values.size(),
                           [o](std::uint64_t i, double y) TRELVAN_INLINE_LAMBDA { o[i] = y; });
    });
    return out;
}

}  // namespace trelvan
