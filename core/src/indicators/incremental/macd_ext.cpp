#include "core/src/indicators/incremental/macd_ext.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::variant<Macd, MacdExtStages> make_form(std::uint64_t fp, std::uint8_t ft, std::uint64_t sp,
                                            std::uint8_t st, std::uint64_t gp, std::uint8_t gt) {
    if (ft == 1 && st == 1 && gt == 1) return Macd(fp, sp, gp);
    return MacdExtStages{MaState(fp, ft), MaState(sp, st), MaState(gp, gt)};
}
}  // namespace

MacdFix::MacdFix(std::uint64_t signalperiod)
    : core(Macd::with_constants(12, 26, signalperiod, 0.15, 0.075)) {}

MacdExt::MacdExt(std::uint64_t fastperiod, std::uint8_t fastmatype, std::uint64_t slowperiod,
                 std::uint8_t slowmatype, std::uint64_t signalperiod, std::uint8_t signalmatype)
    : form(make_form(fastperiod, fastmatype, slowperiod, slowmatype, signalperiod, signalmatype)) {}

namespace {
TRELVAN_INLINE MacdOutput stages_step(MacdExtStages& s, double x) {
    const double a = s.fast.step(x);
    const double b = s.slow.step(x);
    if (std::isnan(a) || std::isnan(b)) return {kNaN, kNaN, kNaN};
    const double macd = a - b;
    const double c = s.signal.step(macd);
    if (std::isnan(c)) return {kNaN, kNaN, kNaN};
    return {macd, c, macd - c};
}
}  // namespace

MacdOutput MacdExt::next(double x) {
    if (auto* m = std::get_if<Macd>(&form)) return m->next(x);
    auto& s = std::get<MacdExtStages>(form);
    return fma_path_enabled() ? next_fused(s, x) : next_plain(s, x);
}
TRELVAN_FMA_TARGET MacdOutput MacdExt::next_fused(MacdExtStages& s, double x) { return stages_step(s, x); }
MacdOutput MacdExt::next_plain(MacdExtStages& s, double x) { return stages_step(s, x); }

namespace {

// Rows 0..k of a block through the three stages' own block steps: the
// signal stage takes the MACD values where both averages gave one.
void stages_chunk(MacdExtStages& s, const double* x, double* om, double* os, double* oh, std::uint64_t k) {
    double a[kStageChunk], b[kStageChunk], d[kStageChunk];
    (void)s.fast.next_run(x, a, k);
    (void)s.slow.next_run(x, b, k);
    for (std::uint64_t i = 0; i < k; ++i) d[i] = a[i] - b[i];
    // Row i's outputs from its MACD value and the signal stage's result.
    auto emit = [&](std::uint64_t i, double g) {
        if (std::isnan(g)) {
            om[i] = os[i] = oh[i] = kNaN;
            return;
        }
        om[i] = d[i];
        os[i] = g;
        oh[i] = d[i] - g;
    };
    for_each_stretch(
        d, k,
        [&](std::uint64_t from, std::uint64_t len) {
            (void)s.signal.next_run(d + from, os + from, len);
            for (std::uint64_t i = from; i < from + len; ++i) emit(i, os[i]);
        },
        [&](std::uint64_t i) {
            // No MACD value, or a NaN one (from infinite averages) that the
            // signal stage takes as `next` would.
            if (std::isnan(a[i]) || std::isnan(b[i])) {
                om[i] = os[i] = oh[i] = kNaN;
            } else {
                emit(i, s.signal.next(d[i]));
            }
        });
}

bool stage_ready(const MaState& m) {
    if (auto* e = std::get_if<EmaStage>(&m.stage)) return steady_ready(*e);
    return steady_ready(std::get<SmaStage>(m.stage));
}

// fn(the stage's steady form over in).
template <class Fn>
TRELVAN_INLINE auto with_steady(MaState& m, const double* in, Fn&& fn) {
    if (auto* e = std::get_if<EmaStage>(&m.stage)) return fn(steady_form(*e, in));
    return fn(steady_form(std::get<SmaStage>(m.stage), in));
}

// Rows 0..k with all three stages past their warm-up, the MACD values fed
// to the signal stage kept in d; stops before a row whose MACD value is NaN
// (left to the stages' own steps) and gives the rows taken.
template <class F, class S, class G>
TRELVAN_INLINE std::uint64_t steady_chunk(F& fast, S& slow, G& sig, double* d, double* om, double* os, double* oh,
                                          std::uint64_t k) {
    // One row; false (the row not taken) when its MACD value is NaN.
    auto row = [&]<bool Far>(std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        const double a = fast.template look<Far>(i);
        const double b = slow.template look<Far>(i);
        const double m = a - b;
        if (m != m) return false;
        fast.take();
        slow.take();
        d[i] = m;
        const double g = sig.template look<Far>(i, m);
        sig.take();
        if (g != g) {
            om[i] = os[i] = oh[i] = kNaN;
        } else {
            om[i] = m;
            os[i] = g;
            oh[i] = m - g;
        }
        return true;
    };
    std::uint64_t near = fast.reach();
    if (slow.reach() > near) near = slow.reach();
    if (sig.reach() > near) near = sig.reach();
    const std::uint64_t i = steady_rows(near, k, row);
    fast.finish(i);
    slow.finish(i);
    sig.finish(i);
    return i;
}

// Rows 0..n with all three stages past their warm-up, changing nothing:
// the signal stage's leaving values are those held in its window and then
// the MACD values of the rows, which are om[0..). True when every signal
// value is a number (`finish` then commits the rows); a NaN input makes the
// bar's averages, MACD and signal values NaN, so false covers it, but also
// rows that `next` takes (NaN from infinite averages): the rows are then
// left for the chunk path. No check stops the loop, so the running values
// go from bar to bar in place.
template <class F, class S, class G>
TRELVAN_INLINE bool unchecked_rows(F& fast, S& slow, G& sig, double* om, double* os, double* oh, std::uint64_t n) {
    bool number = true;
    auto row = [&]<bool Far>(std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        const double a = fast.template look<Far>(i);
        fast.take();
        const double b = slow.template look<Far>(i);
        slow.take();
        const double m = a - b;
        const double g = sig.template look<Far>(i, m);
        sig.take();
        number &= g == g;
        om[i] = m;
        os[i] = g;
        oh[i] = m - g;
    };
    std::uint64_t near = fast.reach();
    if (slow.reach() > near) near = slow.reach();
    if (sig.reach() > near) near = sig.reach();
    if (near > n) near = n;
    std::uint64_t i = 0;
    for (; i < near; ++i) row.template operator()<false>(i);
    for (; i < n; ++i) row.template operator()<true>(i);
    return number;
}

// Whether the stage's running value (sum or average) is finite.
bool stage_finite(const MaState& m) {
    if (auto* e = std::get_if<EmaStage>(&m.stage)) return std::isfinite(e->last);
    return std::isfinite(std::get<SmaStage>(m.stage).sum);
}

bool stages_ready(const MacdExtStages& s) {
    return stage_ready(s.fast) && stage_ready(s.slow) && stage_ready(s.signal);
}

// The values a copy of the stages copies (their windows' slots).
std::uint64_t copy_size(const MacdExtStages& s) {
    std::uint64_t size = 0;
    for (const MaState* m : {&s.fast, &s.slow, &s.signal}) {
        if (auto* w = std::get_if<SmaStage>(&m->stage)) size += w->window.slot_count();
    }
    return size;
}

// Rows 0..n of a block without NaN input, in chunks through the stages.
TRELVAN_INLINE void clean_rows(MacdExtStages& s, const double* x, double* macd, double* signal, double* histogram,
                               std::uint64_t n) {
    double d[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t k = n - c < kStageChunk ? n - c : kStageChunk;
        std::uint64_t done = 0;
        if (stages_ready(s)) {
            done = with_steady(s.fast, x + c, [&](auto f) TRELVAN_INLINE_LAMBDA {
                return with_steady(s.slow, x + c, [&](auto sl) TRELVAN_INLINE_LAMBDA {
                    return with_steady(s.signal, d, [&](auto g) TRELVAN_INLINE_LAMBDA {
                        return steady_chunk(f, sl, g, d, macd + c, signal + c, histogram + c, k);
                    });
                });
            });
        }
        if (done < k) stages_chunk(s, x + c + done, macd + c + done, signal + c + done, histogram + c + done, k - done);
    }
}

// The block is read once where it can be: the warm-up rows step the stages
// one by one (a copy of the stages kept to restore them if a later input is
// NaN; where that copy would cost more than a scan of the block, the block is
// scanned for NaN first), then the steady rows run with the stages in locals
// (while their running values are finite). Only if a signal value is NaN is
// the rest of the block scanned: a NaN input refuses the block (the stages
// restored), otherwise the rows go through the stages' chunks.
TRELVAN_INLINE bool stages_run(MacdExtStages& s, const double* x, double* macd, double* signal, double* histogram,
                               std::uint64_t n) {
    BlockRefusal<MacdExtStages> refusal(s, x, n);
    std::uint64_t i = 0;
    if (!stages_ready(s)) {
        if (!refusal.prepare(copy_size(s))) return false;
        for (; i < n && !stages_ready(s); ++i) {
            if (x[i] != x[i]) {
                refusal.restore();
                return false;
            }
            const MacdOutput o = stages_step(s, x[i]);
            macd[i] = o.macd;
            signal[i] = o.signal;
            histogram[i] = o.histogram;
        }
    }
    if (i == n) return true;
    if (stage_finite(s.fast) && stage_finite(s.slow) && stage_finite(s.signal)) {
        const bool taken = with_steady(s.fast, x + i, [&](auto f) TRELVAN_INLINE_LAMBDA {
            return with_steady(s.slow, x + i, [&](auto sl) TRELVAN_INLINE_LAMBDA {
                return with_steady(s.signal, macd + i, [&](auto g) TRELVAN_INLINE_LAMBDA {
                    if (!unchecked_rows(f, sl, g, macd + i, signal + i, histogram + i, n - i)) return false;
                    f.finish(n - i);
                    sl.finish(n - i);
                    g.finish(n - i);
                    return true;
                });
            });
        });
        if (taken) return true;
    }
    if (refusal.nan_from(i)) {
        refusal.restore();
        return false;
    }
    clean_rows(s, x + i, macd + i, signal + i, histogram + i, n - i);
    return true;
}

}  // namespace

bool MacdExt::next_run(const double* x, double* macd, double* signal, double* histogram, std::uint64_t n) {
    if (auto* m = std::get_if<Macd>(&form)) return m->next_run(x, macd, signal, histogram, n);
    auto& s = std::get<MacdExtStages>(form);
    return fma_path_enabled() ? next_run_fused(s, x, macd, signal, histogram, n)
                              : next_run_plain(s, x, macd, signal, histogram, n);
}

TRELVAN_FMA_TARGET bool MacdExt::next_run_fused(MacdExtStages& s, const double* x, double* macd, double* signal,
                                                double* histogram, std::uint64_t n) {
    return stages_run(s, x, macd, signal, histogram, n);
}
bool MacdExt::next_run_plain(MacdExtStages& s, const double* x, double* macd, double* signal, double* histogram,
                             std::uint64_t n) {
    return stages_run(s, x, macd, signal, histogram, n);
}

}  // namespace trelvan
