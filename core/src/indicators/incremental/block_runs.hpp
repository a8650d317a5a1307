// Helpers of the block steps (`next_run`, see core/src/utils/block_driver.hpp)
// of the window averages and of the states that chain them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/utils/fma_dispatch.hpp"
#include "core/src/utils/nan_scan.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

// The window as `pops` single pops of its oldest value and n single pushes
// of x[0..n) leave it, whichever way they interleave (each pop takes a value
// held or pushed before it). Only the newest values are written.
inline void slide_window(RingBuffer& window, const double* x, std::uint64_t n, std::uint64_t pops) {
    const std::uint64_t held = window.len() < pops ? window.len() : pops;
    window.drop_oldest(held);
    window.push_run(x, n);
    window.drop_oldest(pops - held);
}

// The block of a later stage fed only the non-NaN results of an earlier one:
// `run(from, count)` for each longest stretch of non-NaN values in v[0..n),
// `gap(i)` for each NaN value, in order.
template <class Run, class Gap>
inline void for_each_stretch(const double* v, std::uint64_t n, Run&& run, Gap&& gap) {
    std::uint64_t i = 0;
    while (i < n) {
        if (v[i] != v[i]) {
            gap(i);
            ++i;
            continue;
        }
        std::uint64_t j = i + 1;
        while (j < n && v[j] == v[j]) ++j;
        run(i, j - i);
        i = j;
    }
}

// The refusal of a block step that reads its block once: before the rows
// that change the state one by one, `prepare` keeps a copy of the state, or,
// where that copy would cost more than a scan of the block (`copy_values`,
// the values a copy copies, above the block's length), scans the block's N
// inputs for NaN (false: the block holds one). Later a NaN found with
// `nan_from` is answered with `restore`, which leaves the state as before
// the block.
template <class State, std::size_t N = 1>
struct BlockRefusal {
    BlockRefusal(State& s, const double* x, std::uint64_t n)
        requires(N == 1)
        : state(s), in{x}, len(n) {}
    BlockRefusal(State& s, const std::array<const double*, N>& x, std::uint64_t n) : state(s), in(x), len(n) {}
    bool prepare(std::uint64_t copy_values) {
        if (saved || scanned) return true;
        if (copy_values > len) {
            scanned = true;
            return !any_nan(0);
        }
        saved.emplace(state);
        return true;
    }
    // Whether an input holds a NaN in [from..n).
    bool nan_from(std::uint64_t from) const noexcept { return !scanned && any_nan(from); }
    void restore() {
        if (saved) state = std::move(*saved);
    }

    State& state;
    std::array<const double*, N> in;
    std::uint64_t len;
    std::optional<State> saved;
    bool scanned = false;

private:
    bool any_nan(std::uint64_t from) const noexcept {
        return std::apply([&](const auto*... x) { return has_nan_in(len - from, (x + from)...); }, in);
    }
};

// Block steps that feed one stage's results to another go through stack
// buffers of this many values.
inline constexpr std::uint64_t kStageChunk = 1024;

// A stage past its warm-up stepped over the block in[0..n) with its running
// value in a local, for the block steps of states that chain stages: the
// arithmetic of the stage's `next` on that branch. `look<Far>(i)` gives bar
// i's result (Far: i >= reach(), the bars that read nothing the block did not
// bring), `take()` keeps the bar (a bar looked at and not taken leaves the
// stage as it was), `finish(k)` writes the stage back after k bars taken.

// An exponential stage that is seeded.
struct EmaStageSteady {
    EmaStageSteady(EmaStage& s, const double* x) : stage(s), in(x), alpha(s.alpha), last(s.last) {}
    static bool ready(const EmaStage& s) noexcept { return s.seeded(); }
    std::uint64_t reach() const noexcept { return 0; }
    template <bool Far>
    TRELVAN_INLINE double look(std::uint64_t i) {
        return look<Far>(i, in[i]);
    }
    // The same with in[i] given.
    template <bool Far>
    TRELVAN_INLINE double look(std::uint64_t, double value) {
        pending = EmaStage::smooth(alpha, value, last);
        return pending;
    }
    TRELVAN_INLINE void take() { last = pending; }
    void finish(std::uint64_t k) {
        stage.last = last;
        stage.seen += k;
    }

    EmaStage& stage;
    const double* in;
    double alpha;
    double last;
    double pending = 0.0;
};

// A simple stage whose window is full: bar i's leaving value is held in the
// window for i < period and is in[i - period] after that.
struct SmaStageSteady {
    SmaStageSteady(SmaStage& s, const double* x)
        : stage(s), in(x), p(s.period), pd(static_cast<double>(s.period)), sum(s.sum) {}
    static bool ready(const SmaStage& s) noexcept { return s.period != 0 && s.window.len() == s.period; }
    std::uint64_t reach() const noexcept { return p; }
    template <bool Far>
    TRELVAN_INLINE double look(std::uint64_t i) {
        return look<Far>(i, in[i]);
    }
    // The same with in[i] given.
    template <bool Far>
    TRELVAN_INLINE double look(std::uint64_t i, double value) {
        const double oldest = Far ? in[i - p] : i < p ? stage.window.at(i) : in[i - p];
        double s = sum;
        s = s - oldest;
        s = add_to_sum(s, value);
        pending = s;
        return s / pd;
    }
    TRELVAN_INLINE void take() { sum = pending; }
    void finish(std::uint64_t k) {
        stage.sum = sum;
        slide_window(stage.window, in, k, k);
    }

    SmaStage& stage;
    const double* in;
    std::uint64_t p;
    double pd;
    double sum;
    double pending = 0.0;
};

// The steady form of a stage over `in`, and whether the stage is past its
// warm-up (the steady form applies), by the stage's own type.
inline bool steady_ready(const EmaStage& s) noexcept { return EmaStageSteady::ready(s); }
inline bool steady_ready(const SmaStage& s) noexcept { return SmaStageSteady::ready(s); }
TRELVAN_INLINE EmaStageSteady steady_form(EmaStage& s, const double* in) { return EmaStageSteady(s, in); }
TRELVAN_INLINE SmaStageSteady steady_form(SmaStage& s, const double* in) { return SmaStageSteady(s, in); }

// Rows 0..m of a block through the steady forms of its stages: row<false>(j)
// while j < near (the rows that may read a stage's values from before the
// block), row<true>(j) after; stops before the first row not taken (row
// gives false) and gives the rows taken.
template <class Row>
TRELVAN_INLINE std::uint64_t steady_rows(std::uint64_t near, std::uint64_t m, Row&& row) {
    if (near > m) near = m;
    std::uint64_t j = 0;
    while (j < near && row.template operator()<false>(j)) ++j;
    if (j == near) {
        while (j < m && row.template operator()<true>(j)) ++j;
    }
    return j;
}

}  // namespace trelvan
