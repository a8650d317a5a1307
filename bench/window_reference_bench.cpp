// The rolling-window plug-ins (sum, max, min, maxindex, minindex), trange
// and natr on the million bars, and the dispersion and money-flow plug-ins
// (var, stddev, ta_var, ta_stddev, mfi) on a million bars of a mean-reverting
// walk, beside plain loops of the same arithmetic (see
// reference_pair_support.hpp): <name>Plugin times the plug-in's compute
// entry (the columns handed over, the result taken over and released as a
// host does), <name>Stream the state's next once per bar (how the plug-in
// stepped before it had a block step), each against the reference loop.
#include <algorithm>
#include <cmath>
#include <random>

#include "bench/plugin_bench_support.hpp"
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/statistics_ta.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"
#include "core/src/indicators/incremental/volume.hpp"

extern "C" {
void _polars_plugin_sum(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
void _polars_plugin_max(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
void _polars_plugin_min(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
void _polars_plugin_maxindex(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                             trelvan::ColumnExport*);
void _polars_plugin_minindex(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                             trelvan::ColumnExport*);
void _polars_plugin_trange(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                           trelvan::ColumnExport*);
void _polars_plugin_natr(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
void _polars_plugin_var(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
void _polars_plugin_stddev(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                           trelvan::ColumnExport*);
void _polars_plugin_ta_var(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                           trelvan::ColumnExport*);
void _polars_plugin_ta_stddev(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t,
                              trelvan::ColumnExport*);
void _polars_plugin_mfi(trelvan::ColumnExport*, std::size_t, const std::uint8_t*, std::size_t, trelvan::ColumnExport*);
}

namespace {

using namespace trelvan::reference_bench;
constexpr double kInf = std::numeric_limits<double>::infinity();

// {"timeperiod": 20} and {"timeperiod": 200}, pickled as Python writes them (protocol 5).
const std::vector<std::uint8_t> kPeriod20{128, 5,   149, 19,  0,   0,   0,   0,   0,   0,   0,  125, 148, 140, 10,
                                          116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  20,  115, 46};
const std::vector<std::uint8_t> kPeriod200{128, 5,   149, 19,  0,   0,   0,   0,   0,   0,   0,   125, 148, 140, 10,
                                           116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  200, 115, 46};
const std::vector<std::uint8_t> kNone{};
// {"timeperiod": 20, "nbdev": 2.0}, {"period": 20, "nbdev": 2.0} and {"period": 20}.
const std::vector<std::uint8_t> kDev20{128, 5,   149, 37,  0,   0,   0,   0,  0,   0,   0,   125, 148, 40,  140, 10,
                                       116, 105, 109, 101, 112, 101, 114, 105, 111, 100, 148, 75,  20,  140, 5,   110,
                                       98,  100, 101, 118, 148, 71,  64,  0,   0,   0,   0,   0,   0,   0,   117, 46};
const std::vector<std::uint8_t> kTaDev20{128, 5,  149, 33,  0,   0,   0,   0,   0,   0,   0,   125, 148, 40, 140,
                                         6,   112, 101, 114, 105, 111, 100, 148, 75,  20,  140, 5,   110, 98, 100,
                                         101, 118, 148, 71,  64,  0,   0,   0,   0,   0,   0,   0,   117, 46};
const std::vector<std::uint8_t> kTaPeriod20{128, 5,   149, 15,  0,   0,   0,  0,   0,   0,   0,  125, 148,
                                            140, 6,   112, 101, 114, 105, 111, 100, 148, 75,  20, 115, 46};

// A million bars of a mean-reverting walk: the close pulled a twentieth of
// the way back to 100 each bar plus a normal step, high and low around it,
// and a whole-number volume from 1 to 10000.
struct VolumeBars {
    Vec high, low, close, volume;
};
const VolumeBars& reverting_bars() {
    static const VolumeBars b = [] {
        VolumeBars out;
        for (Vec* v : {&out.high, &out.low, &out.close, &out.volume}) v->resize(kBars);
        std::mt19937_64 rng(17);
        std::normal_distribution<double> d(0.0, 1.0);
        std::uniform_int_distribution<int> vol(1, 10000);
        double p = 100.0;
        for (std::size_t i = 0; i < kBars; ++i) {
            p += 0.05 * (100.0 - p) + d(rng);
            out.close[i] = p;
            out.high[i] = p + 0.5 + std::fabs(d(rng));
            out.low[i] = p - 0.5 - std::fabs(d(rng));
            out.volume[i] = static_cast<double>(vol(rng));
        }
        return out;
    }();
    return b;
}

// Running sum: the first p values added in order, then out goes the oldest
// and in comes the newest.
void ref_sum(const Vec& x, u64 p, Vec& out) {
    const u64 n = x.size();
    double s = 0.0;
    for (u64 t = 0; t < p; ++t) {
        s += x[t];
        out[t] = t + 1 < p ? kNaN : s;
    }
    for (u64 t = p; t < n; ++t) {
        s = s - x[t - p];
        s = s + x[t];
        out[t] = s;
    }
}

// The window extremes in blocks of p values: a window is the tail of one
// block (suffix extremes, scanned from the newest back; the oldest kept on a
// tie) and the head of the next (running extreme), the head taken only when
// strictly beyond the tail. With `positions`, the absolute position of the
// extreme instead of its value.
template <bool Upper, bool Positions>
void ref_window_extreme(const Vec& x, u64 p, Vec& out) {
    const u64 n = x.size();
    const double start = Upper ? -kInf : kInf;
    auto beyond = [](double a, double b) REF_BODY { return Upper ? a > b : a < b; };
    Vec suf(p);
    std::vector<u64> suf_at(p);
    for (u64 g = 0; g < n; g += p) {
        const u64 end = g + p < n ? g + p : n;
        double pre = start;
        u64 pre_at = 0;
        for (u64 t = g; t < end; ++t) {
            const double v = x[t];
            const bool take = beyond(v, pre);
            pre = take ? v : pre;
            pre_at = take ? t : pre_at;
            if (t + 1 == g + p) break;
            if (g == 0) {
                out[t] = kNaN;
                continue;
            }
            const u64 k = t - g + 1;
            const bool newer = beyond(pre, suf[k]);
            out[t] = Positions ? static_cast<double>(newer ? pre_at : suf_at[k]) : (newer ? pre : suf[k]);
        }
        if (end != g + p) break;
        out[end - 1] = Positions ? static_cast<double>(pre_at) : pre;
        double sv = start;
        u64 sa = 0;
        for (u64 i = p; i-- > 0;) {
            const double v = x[g + i];
            const bool older = beyond(v, start) && !beyond(sv, v);
            sv = older ? v : sv;
            sa = older ? g + i : sa;
            suf[i] = sv;
            suf_at[i] = sa;
        }
    }
}

// The largest of high - low, |high - prev close|, |low - prev close|, a NaN
// term passed over.
REF_BODY inline double true_range_of(const Bars& b, u64 i) {
    const double pc = b.close[i - 1];
    const double r = nan_passing_max(b.high[i] - b.low[i], std::fabs(b.high[i] - pc));
    return nan_passing_max(r, std::fabs(b.low[i] - pc));
}

// Population variance of the last p values from running sums: the oldest
// value and its square leave, the new value and its square join, then
// mean = sum / p and mean of squares = sum of squares / p, and their
// difference where it is above 0, else 0. With `dev`, its square root times
// `dev` (nbdev).
template <bool Deviation>
void ref_dispersion(const Vec& x, u64 p, double dev, Vec& out) {
    const u64 n = x.size();
    const double pf = static_cast<double>(p);
    double sum = 0.0, sum_sq = 0.0;
    for (u64 i = 0; i < n; ++i) {
        if (i >= p) {
            const double d = x[i - p];
            sum -= d;
            sum_sq -= d * d;
        }
        sum += x[i];
        sum_sq += x[i] * x[i];
        if (i + 1 < p) {
            out[i] = kNaN;
            continue;
        }
        const double mean = sum / pf;
        const double mean_sq = sum_sq / pf;
        const double variance = mean_sq - mean * mean;
        const double v = variance > 0.0 ? variance : 0.0;
        out[i] = Deviation ? std::sqrt(v) * dev : v;
    }
}

// Money-flow index over p flows: typical price (high + low + close) / 3,
// money flow volume x typical price as positive or negative flow by the
// move from the previous typical price; the flows of the last p bars in
// running sums (the flows kept in arrays); from bar p on,
// 100 - 100 / (positive / negative + 1), or 100 where the negative sum is
// not above 0.
void ref_mfi(const VolumeBars& b, u64 p, Vec& out) {
    const u64 n = b.close.size();
    Vec pos(n), neg(n);
    double prev = (b.high[0] + b.low[0] + b.close[0]) / 3.0;
    double ps = 0.0, ns = 0.0;
    out[0] = kNaN;
    for (u64 i = 1; i < n; ++i) {
        const double tp = (b.high[i] + b.low[i] + b.close[i]) / 3.0;
        const double mf = b.volume[i] * tp;
        pos[i] = tp > prev ? mf : 0.0;
        neg[i] = tp < prev ? mf : 0.0;
        prev = tp;
        if (i > p) {
            ps -= pos[i - p];
            ns -= neg[i - p];
        }
        ps += pos[i];
        ns += neg[i];
        out[i] = i < p ? kNaN : ns > 0.0 ? 100.0 - 100.0 / (ps / ns + 1.0) : 100.0;
    }
}

void ref_trange(const Bars& b, Vec& out) {
    const u64 n = b.high.size();
    out[0] = kNaN;
    for (u64 i = 1; i < n; ++i) out[i] = true_range_of(b, i);
}

// Wilder's average true range over p bars (the first p true ranges'
// mean, then ((p - 1) * atr + tr) / p) as a percentage of the close.
void ref_natr(const Bars& b, u64 p, Vec& out) {
    const u64 n = b.high.size();
    const double pf = static_cast<double>(p);
    const double* c = b.close.data();
    double sum = 0.0;
    out[0] = kNaN;
    for (u64 i = 1; i < p; ++i) {
        sum += true_range_of(b, i);
        out[i] = kNaN;
    }
    sum += true_range_of(b, p);
    double atr = sum / pf;
    out[p] = c[p] == 0.0 ? 0.0 : (atr / c[p]) * 100.0;
    for (u64 i = p + 1; i < n; ++i) {
        atr = ((pf - 1.0) * atr + true_range_of(b, i)) / pf;
        out[i] = c[i] == 0.0 ? 0.0 : (atr / c[i]) * 100.0;
    }
}

using Entry = plugin_bench::Entry;

// The columns a plug-in takes: the closes, or high, low and close of the
// million bars; with `reverting`, the closes, or high, low, close and volume
// of the mean-reverting walk.
std::vector<const Vec*> input_columns(std::size_t inputs, bool reverting) {
    if (reverting) {
        const VolumeBars& r = reverting_bars();
        if (inputs == 1) return {&r.close};
        return {&r.high, &r.low, &r.close, &r.volume};
    }
    const Bars& b = bars();
    if (inputs == 1) return {&b.close};
    return {&b.high, &b.low, &b.close};
}

// One compute-entry call over `inputs` columns; `into` (when given) takes a
// copy of the result values.
bool call_entry(Entry entry, std::size_t inputs, bool reverting, const std::vector<std::uint8_t>& kwargs, Vec* into) {
    std::vector<trelvan::ColumnExport> in;
    for (const Vec* c : input_columns(inputs, reverting)) {
        in.push_back(plugin_bench::borrowed_column(c->data(), c->size()));
    }
    trelvan::ColumnExport out{};
    entry(in.data(), in.size(), kwargs.data(), kwargs.size(), &out);
    if (out.release == nullptr) return false;
    trelvan::ArrowArray chunk = *out.arrays[0];
    out.arrays[0]->release = nullptr;
    out.release(&out);
    if (into != nullptr) {
        const double* v = static_cast<const double*>(chunk.buffers[1]);
        into->assign(v, v + chunk.length);
    }
    chunk.release(&chunk);
    return true;
}

// The plug-in beside the reference loop: their results agree before timing.
template <class Ref>
void plugin_pair(benchmark::State& state, Entry entry, std::size_t inputs, bool reverting,
                 const std::vector<std::uint8_t>* kwargs, Ref ref) {
    static Lines out(kBars);
    Vec got;
    ref(out.a);
    if (!call_entry(entry, inputs, reverting, *kwargs, &got) || !same(got, out.a)) {
        state.SkipWithError("plug-in and reference loop differ");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) call_entry(entry, inputs, reverting, *kwargs, nullptr);
        else ref(out.a);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

// The state's next once per bar beside the reference loop.
template <class Make, class Ref>
void stream_state_pair(benchmark::State& state, std::size_t inputs, bool reverting, Make make, Ref ref) {
    const std::vector<const Vec*> cols = input_columns(inputs, reverting);
    auto lib = [&](Lines& out) {
        auto st = make();
        const double* x[4] = {};
        for (std::size_t k = 0; k < cols.size(); ++k) x[k] = cols[k]->data();
        for (std::size_t i = 0; i < kBars; ++i) {
            if constexpr (requires { st.next(0.0, 0.0, 0.0, 0.0); }) {
                out.a[i] = st.next(x[0][i], x[1][i], x[2][i], x[3][i]);
            } else if constexpr (requires { st.next(0.0, 0.0, 0.0); }) {
                out.a[i] = st.next(x[0][i], x[1][i], x[2][i]);
            } else {
                out.a[i] = st.next(x[0][i]);
            }
        }
    };
    stream_pair(state, lib, [&](Lines& out) { ref(out.a); });
}

auto closes_ref(void (*f)(const Vec&, u64, Vec&), u64 p) {
    return [f, p](Vec& out) { f(closes(), p, out); };
}

auto reverting_ref(void (*f)(const Vec&, u64, double, Vec&), u64 p, double dev) {
    return [f, p, dev](Vec& out) { f(reverting_bars().close, p, dev, out); };
}

// name, entry, inputs, whether over the mean-reverting walk, keyword bytes, state, reference loop
#define TRELVAN_WINDOW_PAIRS(X)                                                                           \
    X(Sum20, _polars_plugin_sum, 1, false, kPeriod20, trelvan::Sum(20), closes_ref(ref_sum, 20))          \
    X(Sum200, _polars_plugin_sum, 1, false, kPeriod200, trelvan::Sum(200), closes_ref(ref_sum, 200))      \
    X(Max20, _polars_plugin_max, 1, false, kPeriod20, trelvan::Max(20),                                   \
      closes_ref(ref_window_extreme<true, false>, 20))                                                    \
    X(Max200, _polars_plugin_max, 1, false, kPeriod200, trelvan::Max(200),                                \
      closes_ref(ref_window_extreme<true, false>, 200))                                                   \
    X(Min20, _polars_plugin_min, 1, false, kPeriod20, trelvan::Min(20),                                   \
      closes_ref(ref_window_extreme<false, false>, 20))                                                   \
    X(Min200, _polars_plugin_min, 1, false, kPeriod200, trelvan::Min(200),                                \
      closes_ref(ref_window_extreme<false, false>, 200))                                                  \
    X(Maxindex20, _polars_plugin_maxindex, 1, false, kPeriod20, trelvan::Maxindex(20),                    \
      closes_ref(ref_window_extreme<true, true>, 20))                                                     \
    X(Minindex20, _polars_plugin_minindex, 1, false, kPeriod20, trelvan::Minindex(20),                    \
      closes_ref(ref_window_extreme<false, true>, 20))                                                    \
    X(Trange, _polars_plugin_trange, 3, false, kNone, trelvan::Trange(),                                  \
      [](Vec& out) { ref_trange(bars(), out); })                                                          \
    X(Natr20, _polars_plugin_natr, 3, false, kPeriod20, trelvan::Natr(20),                                \
      [](Vec& out) { ref_natr(bars(), 20, out); })                                                        \
    X(Var20, _polars_plugin_var, 1, true, kDev20, trelvan::Var(20, 2.0),                                  \
      reverting_ref(ref_dispersion<false>, 20, 2.0))                                                      \
    X(Stddev20, _polars_plugin_stddev, 1, true, kDev20, trelvan::Stddev(20, 2.0),                         \
      reverting_ref(ref_dispersion<true>, 20, 2.0))                                                       \
    X(TaVar20, _polars_plugin_ta_var, 1, true, kTaDev20, trelvan::Var(20, 2.0),                           \
      reverting_ref(ref_dispersion<false>, 20, 2.0))                                                      \
    X(TaStddev20, _polars_plugin_ta_stddev, 1, true, kTaDev20, trelvan::Stddev(20, 2.0),                  \
      reverting_ref(ref_dispersion<true>, 20, 2.0))                                                       \
    X(Mfi20, _polars_plugin_mfi, 4, true, kTaPeriod20, trelvan::Mfi(20),                                  \
      [](Vec& out) { ref_mfi(reverting_bars(), 20, out); })

#define TRELVAN_WINDOW_BENCH(NAME, ENTRY, INPUTS, REVERTING, KWARGS, STATE, REF)                          \
    void BM_##NAME##Plugin(benchmark::State& s) {                                                         \
        plugin_pair(s, ENTRY, INPUTS, REVERTING, &KWARGS, REF);                                           \
    }                                                                                                     \
    void BM_##NAME##Stream(benchmark::State& s) {                                                         \
        stream_state_pair(s, INPUTS, REVERTING, [] { return STATE; }, REF);                               \
    }                                                                                                     \
    REFERENCE_PAIR(BM_##NAME##Plugin);                                                                    \
    REFERENCE_PAIR(BM_##NAME##Stream);
TRELVAN_WINDOW_PAIRS(TRELVAN_WINDOW_BENCH)

}  // namespace
