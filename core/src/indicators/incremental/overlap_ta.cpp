#include "core/src/indicators/incremental/overlap_ta.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/block_driver.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The block step of a state whose one-bar step is `step(state, x)`, run on
// a copy of the state (see block_driver.hpp).
template <class State, class Step>
TRELVAN_INLINE bool run_on_copy(State& s, const double* x, double* out, std::uint64_t n, Step step) {
    return drive_on_copy(s, n, [&](State& local, std::uint64_t i) TRELVAN_INLINE_LAMBDA {
        if (x[i] != x[i]) return false;
        out[i] = step(local, x[i]);
        return true;
    });
}
}  // namespace

Dema::Dema(std::uint64_t p) : first(p), second(p), period(p) {}

namespace {
TRELVAN_INLINE double dema_step(Dema& s, double x) {
    double e1 = s.first.step(x);
    if (std::isnan(e1)) return kNaN;
    double e2 = s.second.step(e1);
    if (std::isnan(e2)) return kNaN;
    return e1 + e1 - e2;
}
// Once the second stage is seeded (so the first one is too) both take the
// fused step: the chain's step on that branch while neither value is NaN.
TRELVAN_INLINE double dema_next(Dema& s, double x) {
    if (s.second.seeded()) {
        const double e1 = EmaStage::smooth(s.first.alpha, x, s.first.last);
        const double e2 = EmaStage::smooth(s.second.alpha, e1, s.second.last);
        if (!std::isnan(e2)) {
            s.first.last = e1;
            ++s.first.seen;
            s.second.last = e2;
            ++s.second.seen;
            return e1 + e1 - e2;
        }
    }
    return dema_step(s, x);
}
TRELVAN_INLINE bool dema_run(Dema& s, const double* x, double* out, std::uint64_t n) {
    return run_on_copy(s, x, out, n, [](Dema& d, double v) TRELVAN_INLINE_LAMBDA { return dema_next(d, v); });
}
}  // namespace

TRELVAN_FMA_TARGET double Dema::next_fused(double x) { return dema_next(*this, x); }
double Dema::next_plain(double x) { return dema_next(*this, x); }
TRELVAN_FMA_TARGET bool Dema::next_run_fused(const double* x, double* out, std::uint64_t n) {
    return dema_run(*this, x, out, n);
}
bool Dema::next_run_plain(const double* x, double* out, std::uint64_t n) { return dema_run(*this, x, out, n); }

namespace {
struct T3Coefficients {
    double c3, c4, c5, v3;
};
T3Coefficients t3_coefficients(double v) {
    const double v3 = (v * v) * v;
    const double three_v = 3.0 * v;
    const double three_v2 = v * three_v;
    const double three_v3 = 3.0 * v3;
    const double c3 = three_v + 1.0 + v3 + three_v2;
    const double c4 = -6.0 * v * v - three_v - three_v3;
    const double c5 = three_v2 + three_v3;
    return {c3, c4, c5, v3};
}
}  // namespace

T3::T3(std::uint64_t p, double v)
    : stages{EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p), EmaStage(p)},
      period(p),
      v_factor(v) {
    const T3Coefficients c = t3_coefficients(v);
    c3 = c.c3;
    c4 = c.c4;
    c5 = c.c5;
    v3 = c.v3;
}

namespace {
TRELVAN_INLINE double t3_combine(const T3& s, const double* e) {
    return e[2] * s.c3 + (e[3] * s.c4 + (e[4] * s.c5 - e[5] * s.v3));
}
TRELVAN_INLINE double t3_step(T3& s, double x) {
    double e[6];
    double in = x;
    for (int i = 0; i < 6; ++i) {
        e[i] = s.stages[i].step(in);
        if (std::isnan(e[i])) return kNaN;
        in = e[i];
    }
    return t3_combine(s, e);
}
// The six seeded stages' fused steps while no value is NaN (a NaN reaches
// the sixth stage through the chain): true with the stages advanced and
// their values in e; false leaves them as they were.
TRELVAN_INLINE bool t3_seeded_step(T3& s, double x, double* e) {
    double in = x;
#pragma GCC unroll 6
    for (int r = 0; r < 6; ++r) {
        e[r] = EmaStage::smooth(s.stages[r].alpha, in, s.stages[r].last);
        in = e[r];
    }
    if (std::isnan(e[5])) return false;
#pragma GCC unroll 6
    for (int r = 0; r < 6; ++r) {
        s.stages[r].last = e[r];
        ++s.stages[r].seen;
    }
    return true;
}
// The sixth stage is seeded only after the five before it.
TRELVAN_INLINE double t3_next(T3& s, double x) {
    double e[6];
    if (s.stages[5].seeded() && t3_seeded_step(s, x, e)) return t3_combine(s, e);
    return t3_step(s, x);
}
// The warm-up bars step the chain one by one; once every stage is seeded,
// the six averages stay in locals while no stage gives NaN (a NaN reaches
// the sixth stage through the chain; that bar and the rest of the block go
// through the chain, which stops at the NaN).
TRELVAN_INLINE bool t3_run(T3& s, const double* x, double* out, std::uint64_t n) {
    if (has_nan(x, n)) return false;
    std::uint64_t i = 0;
    for (; i < n && !s.stages[5].seeded(); ++i) out[i] = t3_step(s, x[i]);
    if (i < n) {
        const std::uint64_t from = i;
        const double alpha = s.stages[0].alpha;  // one period for all six
        double last[6];
        for (int r = 0; r < 6; ++r) last[r] = s.stages[r].last;
        for (; i < n; ++i) {
            double e[6];
            double in = x[i];
#pragma GCC unroll 6
            for (int r = 0; r < 6; ++r) {
                e[r] = EmaStage::smooth(alpha, in, last[r]);
                in = e[r];
            }
            if (std::isnan(e[5])) break;
#pragma GCC unroll 6
            for (int r = 0; r < 6; ++r) last[r] = e[r];
            out[i] = t3_combine(s, e);
        }
        for (int r = 0; r < 6; ++r) {
            s.stages[r].last = last[r];
            s.stages[r].seen += i - from;
        }
    }
    for (; i < n; ++i) out[i] = t3_step(s, x[i]);
    return true;
}
}  // namespace

TRELVAN_FMA_TARGET double T3::next_fused(double x) { return t3_next(*this, x); }
double T3::next_plain(double x) { return t3_next(*this, x); }
TRELVAN_FMA_TARGET bool T3::next_run_fused(const double* x, double* out, std::uint64_t n) {
    return t3_run(*this, x, out, n);
}
bool T3::next_run_plain(const double* x, double* out, std::uint64_t n) { return t3_run(*this, x, out, n); }

Kama::Kama(std::uint64_t p) : period(p) {}

namespace {
// The averages of `count` bars from the previous average `last`: bar r's
// input is h[p + r] and its history h[r .. p + r] (the last p one-bar
// changes); each average goes to out[r] and the last one is returned. Kept
// out of line, so that `next` and the block step run the same instructions:
// a NaN's sign depends on which operand the compiler puts first.
[[gnu::noinline]] double kama_rows(const double* h, std::uint64_t p, std::uint64_t count, double fast, double slow,
                                   double last, double* out) {
    for (std::uint64_t r = 0; r < count; ++r, ++h) {
        const double x = h[p];
        double direction = std::fabs(x - h[0]);
        double volatility = 0.0;
        for (std::uint64_t j = 1; j <= p; ++j) volatility += std::fabs(h[j] - h[j - 1]);
        double er = volatility == 0.0 ? 0.0 : direction / volatility;
        double sc = (fast - slow) * er + slow;
        sc = sc * sc;
        last = (x - last) * sc + last;
        out[r] = last;
    }
    return last;
}
constexpr const char* kKamaZeroPeriod = "index out of bounds: the len is 1 but the index is 18446744073709551615";
}  // namespace

// Each bar releases the positions before i + 1 - period, so bar i finds
// positions i - period .. i held.
double Kama::next(double x) {
    // The first bar would read the input before the first one.
    if (period == 0) throw std::out_of_range(kKamaZeroPeriod);
    history.push(x);
    const std::uint64_t n = history.size();
    const std::uint64_t i = n - 1;
    if (n <= period) return kNaN;
    if (n == period + 1) last = history.at(i - 1);
    (void)history.at(i - period);  // the oldest position read is held
    double value;
    last = kama_rows(history.items.data() + (i - period - history.base), period, 1, fast, slow, last, &value);
    // The next bar reads from position i + 1 - period on.
    history.drop_before(i + 1 - period);
    return last;
}

// The block is read once: the rows run over the inputs in place (the first
// period ones over the held history followed by the block's first inputs,
// appended for them), and a NaN input is found from the last average: a NaN
// anywhere in a row's history makes its average NaN, and every later one.
// Only then is the block scanned (a NaN from infinite inputs is kept).
bool Kama::next_run(const double* x, double* out, std::uint64_t n) {
    // Period 0 goes row by row (every step fails).
    if (period == 0) return false;
    const std::uint64_t p = period;
    const std::uint64_t size0 = history.size();
    std::vector<double>& items = history.items;
    const std::size_t items0 = items.size();
    const std::uint64_t base = history.base;
    const std::uint64_t warm = size0 >= p ? 0 : (p - size0 < n ? p - size0 : n);
    const std::uint64_t head = p < n ? p : n;  // the rows whose history starts before the block
    std::uint64_t i = 0;
    for (; i < warm; ++i) out[i] = kNaN;
    double l = last;
    if (i < n) {
        items.insert(items.end(), x, x + head);  // nothing has changed if this throws
        const double* h = items.data();
        // The first average starts from the input before it.
        const std::uint64_t g = size0 + i;  // the input's position
        if (g == p) l = h[g - 1 - base];
        if (i < head) l = kama_rows(h + (g - p - base), p, head - i, fast, slow, l, out + i);
        if (head < n) l = kama_rows(x, p, n - p, fast, slow, l, out + p);
        if (l != l && has_nan(x, n)) {
            items.resize(items0);
            return false;
        }
    } else {
        if (has_nan(x, n)) return false;
        items.insert(items.end(), x, x + head);
    }
    last = l;
    history.append(x + head, n - head, size0 + n > p ? size0 + n - p : 0);
    return true;
}

namespace {
std::uint64_t trima_first(std::uint64_t p) { return p % 2 == 1 ? p / 2 + 1 : p / 2; }
std::uint64_t trima_second(std::uint64_t p) { return p % 2 == 1 ? p / 2 + 1 : p / 2 + 1; }
}  // namespace

Trima::Trima(std::uint64_t p) : first(trima_first(p)), second(trima_second(p)), period(p) {}

double Trima::next(double x) {
    double a = first.next(x);
    if (std::isnan(a)) return kNaN;
    return second.next(a);
}

namespace {
// Rows 0..k with both stages' windows full, the first stage's values kept in
// mid; stops before a row whose first value is NaN (left to the stages' own
// steps) and gives the rows taken.
template <bool Far>
TRELVAN_INLINE bool trima_row(SmaStageSteady& first, SmaStageSteady& second, double* mid, double* out,
                              std::uint64_t i) {
    const double a = first.look<Far>(i);
    if (a != a) return false;
    first.take();
    mid[i] = a;
    out[i] = second.look<Far>(i, a);
    second.take();
    return true;
}
}  // namespace

namespace {

// Trima's step, compiled into the block step.
TRELVAN_INLINE double trima_step(Trima& t, double x) {
    const double a = t.first.step(x);
    if (std::isnan(a)) return kNaN;
    return t.second.step(a);
}

// Rows 0..n of a block without NaN input, in chunks through the stages.
void trima_clean_rows(Trima& t, const double* x, double* out, std::uint64_t n) {
    double mid[kStageChunk];
    for (std::uint64_t c = 0; c < n; c += kStageChunk) {
        const std::uint64_t k = n - c < kStageChunk ? n - c : kStageChunk;
        double* o = out + c;
        std::uint64_t i = 0;
        if (SmaStageSteady::ready(t.first) && SmaStageSteady::ready(t.second)) {
            SmaStageSteady a(t.first, x + c);
            SmaStageSteady b(t.second, mid);
            const std::uint64_t reach = a.reach() > b.reach() ? a.reach() : b.reach();
            const std::uint64_t near = reach < k ? reach : k;
            while (i < near && trima_row<false>(a, b, mid, o, i)) ++i;
            if (i == near) {
                while (i < k && trima_row<true>(a, b, mid, o, i)) ++i;
            }
            a.finish(i);
            b.finish(i);
        }
        if (i == k) continue;
        const std::uint64_t left = k - i;
        (void)t.first.next_run(x + c + i, mid, left);
        // The second stage takes the first one's values, never its NaN.
        for_each_stretch(
            mid, left,
            [&](std::uint64_t from, std::uint64_t len) { (void)t.second.next_run(mid + from, o + i + from, len); },
            [&](std::uint64_t at) { o[i + at] = kNaN; });
    }
}

// Rows 0..n with both windows full and the second one shorter than
// kStageChunk, changing nothing: the first stage's averages wait for the
// second stage in a local ring. True when the first stage's sum stays a
// number (then both stages take every row and are committed); a NaN input
// makes it NaN for good, so false covers it (the rows are then left to the
// chunk path). No check stops the loop, so the sums go from bar to bar in
// place.
TRELVAN_INLINE bool trima_steady_rows(Trima& t, const double* x, double* out, std::uint64_t n) {
    constexpr std::uint64_t mask = kStageChunk - 1;
    const std::uint64_t p1 = t.first.period;
    const std::uint64_t p2 = t.second.period;
    const double d1 = static_cast<double>(p1);
    const double d2 = static_cast<double>(p2);
    const RingBuffer& w1 = t.first.window;
    const RingBuffer& w2 = t.second.window;
    double ring[kStageChunk];
    double s1 = t.first.sum;
    double s2 = t.second.sum;
    auto row = [&](std::uint64_t i, double leaving1, double leaving2) TRELVAN_INLINE_LAMBDA {
        s1 = s1 - leaving1;
        s1 = s1 + x[i];
        const double a = s1 / d1;
        ring[i & mask] = a;
        s2 = s2 - leaving2;
        s2 = s2 + a;
        out[i] = s2 / d2;
    };
    std::uint64_t near = p1 > p2 ? p1 : p2;
    if (near > n) near = n;
    std::uint64_t i = 0;
    for (; i < near; ++i) {
        row(i, i < p1 ? w1.at(i) : x[i - p1], i < p2 ? w2.at(i) : ring[(i - p2) & mask]);
    }
    for (; i < n; ++i) row(i, x[i - p1], ring[(i - p2) & mask]);
    if (s1 != s1) return false;
    t.first.sum = s1;
    t.second.sum = s2;
    slide_window(t.first.window, x, n, n);
    // The newest values of the ring in order (the window keeps fewer).
    const std::uint64_t keep = n < kStageChunk ? n : kStageChunk;
    double last[kStageChunk];
    for (std::uint64_t k = 0; k < keep; ++k) last[k] = ring[(n - keep + k) & mask];
    slide_window(t.second.window, last, keep, keep);
    return true;
}

// The values a copy of the state copies (its windows' slots).
std::uint64_t trima_copy_size(const Trima& t) { return t.first.window.slot_count() + t.second.window.slot_count(); }

}  // namespace

// The block is read once where it can be (as MacdExt's block step): the
// warm-up rows step the stages one by one, the steady rows run with the sums
// in locals, and only if they meet a NaN is the rest of the block scanned.
bool Trima::next_run(const double* x, double* out, std::uint64_t n) {
    BlockRefusal<Trima> refusal(*this, x, n);
    auto ready = [this] { return SmaStageSteady::ready(first) && SmaStageSteady::ready(second); };
    std::uint64_t i = 0;
    if (!ready()) {
        if (!refusal.prepare(trima_copy_size(*this))) return false;
        for (; i < n && !ready(); ++i) {
            if (x[i] != x[i]) {
                refusal.restore();
                return false;
            }
            out[i] = trima_step(*this, x[i]);
        }
    }
    if (i == n) return true;
    if (second.period < kStageChunk && std::isfinite(first.sum) &&
        trima_steady_rows(*this, x + i, out + i, n - i)) {
        return true;
    }
    if (refusal.nan_from(i)) {
        refusal.restore();
        return false;
    }
    trima_clean_rows(*this, x + i, out + i, n - i);
    return true;
}

}  // namespace trelvan
