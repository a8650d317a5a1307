// The rolling-window plug-ins (sum, max, min, maxindex, minindex), trange
// and natr beside plain loops of the same arithmetic (see reference_pair_support.hpp),
// on the million bars: <name>Plugin times the plug-in's compute entry (the
// column handed over, the result taken over and released as a host does),
// <name>Stream the state's next once per bar (how the plug-in stepped before
// it had a block step), each against the reference loop.
#include <algorithm>

#include "bench/plugin_bench_support.hpp"
#include "bench/reference_pair_support.hpp"
#include "core/src/indicators/incremental/rolling.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/trange.hpp"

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

// One compute-entry call over the closes (one input) or high, low, close;
// `into` (when given) takes a copy of the result values.
bool call_entry(Entry entry, std::size_t inputs, const std::vector<std::uint8_t>& kwargs, Vec* into) {
    const Bars& b = bars();
    const Vec* cols[3] = {&b.high, &b.low, &b.close};
    std::vector<trelvan::ColumnExport> in;
    for (std::size_t k = 0; k < inputs; ++k) {
        const Vec& c = inputs == 1 ? b.close : *cols[k];
        in.push_back(plugin_bench::borrowed_column(c.data(), c.size()));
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
void plugin_pair(benchmark::State& state, Entry entry, std::size_t inputs, const std::vector<std::uint8_t>* kwargs,
                 Ref ref) {
    static Lines out(kBars);
    Vec got;
    ref(out.a);
    if (!call_entry(entry, inputs, *kwargs, &got) || !same(got, out.a)) {
        state.SkipWithError("plug-in and reference loop differ");
        return;
    }
    for (auto _ : state) {
        if (state.range(0) == 0) call_entry(entry, inputs, *kwargs, nullptr);
        else ref(out.a);
        benchmark::ClobberMemory();
    }
    per_bar(state);
}

// The state's next once per bar beside the reference loop.
template <class Make, class Ref>
void stream_state_pair(benchmark::State& state, Make make, Ref ref) {
    auto lib = [&](Lines& out) {
        auto st = make();
        const Bars& b = bars();
        for (std::size_t i = 0; i < kBars; ++i) {
            if constexpr (requires { st.next(0.0, 0.0, 0.0); }) out.a[i] = st.next(b.high[i], b.low[i], b.close[i]);
            else out.a[i] = st.next(b.close[i]);
        }
    };
    stream_pair(state, lib, [&](Lines& out) { ref(out.a); });
}

auto closes_ref(void (*f)(const Vec&, u64, Vec&), u64 p) {
    return [f, p](Vec& out) { f(closes(), p, out); };
}

// name, entry, inputs, keyword bytes, state, reference loop
#define TRELVAN_WINDOW_PAIRS(X)                                                                            \
    X(Sum20, _polars_plugin_sum, 1, kPeriod20, trelvan::Sum(20), closes_ref(ref_sum, 20))                  \
    X(Sum200, _polars_plugin_sum, 1, kPeriod200, trelvan::Sum(200), closes_ref(ref_sum, 200))              \
    X(Max20, _polars_plugin_max, 1, kPeriod20, trelvan::Max(20),                                           \
      closes_ref(ref_window_extreme<true, false>, 20))                                                     \
    X(Max200, _polars_plugin_max, 1, kPeriod200, trelvan::Max(200),                                        \
      closes_ref(ref_window_extreme<true, false>, 200))                                                    \
    X(Min20, _polars_plugin_min, 1, kPeriod20, trelvan::Min(20),                                           \
      closes_ref(ref_window_extreme<false, false>, 20))                                                    \
    X(Min200, _polars_plugin_min, 1, kPeriod200, trelvan::Min(200),                                        \
      closes_ref(ref_window_extreme<false, false>, 200))                                                   \
    X(Maxindex20, _polars_plugin_maxindex, 1, kPeriod20, trelvan::Maxindex(20),                            \
      closes_ref(ref_window_extreme<true, true>, 20))                                                      \
    X(Minindex20, _polars_plugin_minindex, 1, kPeriod20, trelvan::Minindex(20),                            \
      closes_ref(ref_window_extreme<false, true>, 20))                                                     \
    X(Trange, _polars_plugin_trange, 3, kNone, trelvan::Trange(), [](Vec& out) { ref_trange(bars(), out); }) \
    X(Natr20, _polars_plugin_natr, 3, kPeriod20, trelvan::Natr(20), [](Vec& out) { ref_natr(bars(), 20, out); })

#define TRELVAN_WINDOW_BENCH(NAME, ENTRY, INPUTS, KWARGS, STATE, REF)                                       \
    void BM_##NAME##Plugin(benchmark::State& s) { plugin_pair(s, ENTRY, INPUTS, &KWARGS, REF); }           \
    void BM_##NAME##Stream(benchmark::State& s) { stream_state_pair(s, [] { return STATE; }, REF); }      \
    REFERENCE_PAIR(BM_##NAME##Plugin);                                                                     \
    REFERENCE_PAIR(BM_##NAME##Stream);
TRELVAN_WINDOW_PAIRS(TRELVAN_WINDOW_BENCH)

}  // namespace
