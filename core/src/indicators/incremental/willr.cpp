#include "core/src/indicators/incremental/willr.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace trelvan {

Willr::Willr(std::uint64_t p) : period(p) {}

double Willr::next(double high, double low, double close) {
    if (period < 2) return std::numeric_limits<double>::quiet_NaN();
    std::uint64_t e = highs.size();
    highs.push(high);
    lows.push(low);
    if (e <= period - 1) {
        if (e == 0) {
            highest.first(high);
            lowest.first(low);
        } else {
            highest.update(high, e);
            lowest.update(low, e);
        }
        if (e < period - 1) return std::numeric_limits<double>::quiet_NaN();
        trailing = 1;
    } else {
        std::uint64_t f = trailing;
        if (highest.index < f) highest.slide(highs, f, e);
        else highest.update(high, e);
        if (lowest.index < f) lowest.slide(lows, f, e);
        else lowest.update(low, e);
        trailing = f + 1;
    }
    highs.drop_before(trailing);
    lows.drop_before(trailing);
    double range = highest.value - lowest.value;
    if (range > 0.0) return (highest.value - close) * -100.0 / range;
    return 0.0;
}

namespace {

// The extremes of the windows s[j .. j + p - 1], j = 0 .. len - p, into out[j],
// the later entry winning a tie (as the tracked extreme keeps it), for s
// without NaN: the running extremes of blocks of p entries from their start
// (pre) and from their end (suf); a window is one suffix and the next block's
// prefix, the prefix winning a tie. No branch depends on the values.
template <bool Upper>
void window_extremes(const double* s, std::uint64_t len, std::uint64_t p, double* pre, double* suf, double* out) {
    auto reaches = [](double later, double earlier) { return Upper ? later >= earlier : later <= earlier; };
    auto beyond = [](double earlier, double later) { return Upper ? earlier > later : earlier < later; };
    for (std::uint64_t b = 0; b < len; b += p) {
        const std::uint64_t end = b + p < len ? b + p : len;
        double r = s[b];
        pre[b] = r;
        for (std::uint64_t t = b + 1; t < end; ++t) {
            r = reaches(s[t], r) ? s[t] : r;
            pre[t] = r;
        }
        r = s[end - 1];
        suf[end - 1] = r;
        for (std::uint64_t t = end - 1; t-- > b;) {
            r = beyond(s[t], r) ? s[t] : r;
            suf[t] = r;
        }
    }
    std::uint64_t phase = 0;  // j modulo p
    for (std::uint64_t j = 0; j + p <= len; ++j) {
        const double later = pre[j + p - 1];
        const double earlier = suf[j];
        out[j] = phase == 0 || reaches(later, earlier) ? later : earlier;
        phase = phase + 1 == p ? 0 : phase + 1;
    }
}

// Scratch arrays of the block step, kept per thread (at most a few hundred kB).
struct WillrScratch {
    std::vector<double> highs, lows, pre, suf, highest, lowest;
};
thread_local WillrScratch scratch;

constexpr std::uint64_t kChunk = 4096;

}  // namespace

bool Willr::next_run(const double* high, const double* low, const double* close, double* out, std::uint64_t n) {
    bool nan = false;
    for (std::uint64_t i = 0; i < n; ++i) nan |= (high[i] != high[i]) | (low[i] != low[i]) | (close[i] != close[i]);
    if (nan) return false;
    std::uint64_t i = 0;
    // Periods below 2, the warm-up, and windows that still hold a NaN
    // (only a caller stepping NaN rows leaves one) go row by row.
    for (; i < n; ++i) {
        if (period >= 2 && highs.size() >= period && highest.clean_from(trailing) && lowest.clean_from(trailing)) break;
        out[i] = next(high[i], low[i], close[i]);
    }
    const std::uint64_t p = period;
    while (i < n) {
        const std::uint64_t k = n - i < kChunk ? n - i : kChunk;
        std::uint64_t e = highs.size();
        if (p <= k / 4) {
            // The chunk's windows reach p - 1 entries back into the lists.
            const std::uint64_t len = (p - 1) + k;
            WillrScratch& w = scratch;
            for (auto* v : {&w.highs, &w.lows, &w.pre, &w.suf, &w.highest, &w.lowest}) {
                if (v->size() < len) v->resize(len);
            }
            for (std::uint64_t t = 0; t + 1 < p; ++t) {
                w.highs[t] = highs.at(e - (p - 1) + t);
                w.lows[t] = lows.at(e - (p - 1) + t);
            }
            std::copy(high + i, high + i + k, w.highs.begin() + static_cast<std::ptrdiff_t>(p - 1));
            std::copy(low + i, low + i + k, w.lows.begin() + static_cast<std::ptrdiff_t>(p - 1));
            window_extremes<true>(w.highs.data(), len, p, w.pre.data(), w.suf.data(), w.highest.data());
            window_extremes<false>(w.lows.data(), len, p, w.pre.data(), w.suf.data(), w.lowest.data());
            for (std::uint64_t j = 0; j < k; ++j) {
                const double hh = w.highest[j];
                const double range = hh - w.lowest[j];
                out[i + j] = range > 0.0 ? (hh - close[i + j]) * -100.0 / range : 0.0;
            }
            e += k;
            highest.rebuild(w.highs.data() + (len - p), e - p, p);
            lowest.rebuild(w.lows.data() + (len - p), e - p, p);
        } else {
            for (std::uint64_t j = 0; j < k; ++j, ++e) {
                const std::uint64_t f = e - p + 1;
                highest.take_clean(high[i + j], e, f);
                lowest.take_clean(low[i + j], e, f);
                const double range = highest.value - lowest.value;
                out[i + j] = range > 0.0 ? (highest.value - close[i + j]) * -100.0 / range : 0.0;
            }
        }
        highs.items.insert(highs.items.end(), high + i, high + i + k);
        lows.items.insert(lows.items.end(), low + i, low + i + k);
        trailing = e - p + 1;
        highs.drop_before(trailing);
        lows.drop_before(trailing);
        i += k;
    }
    return true;
}

}  // namespace trelvan
