// Independent cross-check of the 30 shape, two-, three-, four- and five-candle
// and hikkake kernels: a plain per-bar reference that recomputes every average
// from its window at each bar (exact on a grid of 1/8, so equal to the running
// totals), compared with the kernels on many random series. Also: NaN and
// infinite prices run through every kernel and step without fault.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "ta_kernels/tests/candle_support.hpp"

namespace trelvan::test {
namespace {

// Names of the thresholds that Ref::avg builds; each one picks a window length, a factor and which
// bar quantity gets averaged.
enum Setting { LongBody, ShortBody, DojiBody, LongShadow, VeryLongShadow, ShortShadow,
               VeryShortShadow, Near, Far, Equal };

// Per-bar accessors over a borrowed Series. Only a reference is kept, so the Series must outlive
// the Ref. Indices are not checked, so every j a caller passes must lie inside the series.
struct Ref {
    const Series& s;

    double o(std::size_t j) const { return s.o[j]; }
    double h(std::size_t j) const { return s.h[j]; }
    double l(std::size_t j) const { return s.l[j]; }
    double c(std::size_t j) const { return s.c[j]; }
    // body is the distance between open and close. top and bot are the ends of the body, so up and
    // lo are shadows measured from the body edge, not from the close alone.
    double body(std::size_t j) const { return std::fabs(c(j) - o(j)); }
    double hl(std::size_t j) const { return h(j) - l(j); }
    double top(std::size_t j) const { return std::fmax(o(j), c(j)); }
    double bot(std::size_t j) const { return std::fmin(o(j), c(j)); }
    double up(std::size_t j) const { return h(j) - top(j); }
    double lo(std::size_t j) const { return bot(j) - l(j); }
    // A bar whose close equals its open counts as white, so white and black split every finite
    // bar, and col gives +1 for such a doji.
    bool white(std::size_t j) const { return c(j) >= o(j); }
    bool black(std::size_t j) const { return c(j) < o(j); }
    // Gaps compare bodies, not highs and lows: gap_up needs the bottom of the later body to be
    // strictly above the top of the earlier body.
    bool gap_up(std::size_t later, std::size_t earlier) const { return bot(later) > top(earlier); }
    bool gap_down(std::size_t later, std::size_t earlier) const { return top(later) < bot(earlier); }

    // The average of a setting whose reference candle is bar r, from a fresh
    // sum over the bars just before r.
    double avg(Setting st, std::size_t r) const {
        // p is the window length. The loop below reads bars r-p to r-1, so r must be at least p or
        // the unsigned subtraction wraps around. f scales the mean.
        std::size_t p = 0;
        double f = 1.0;
        int kind = 0;  // 0 body, 1 high-low, 2 shadows
        switch (st) {
            case LongBody: case ShortBody: p = 10; break;
            case DojiBody: p = 10; f = 0.1; kind = 1; break;
            // The long and very long shadow settings use no window: the threshold is the bar's own
            // body, or twice that body.
            case LongShadow: return body(r);
            case VeryLongShadow: return body(r) + body(r);
            case ShortShadow: p = 10; kind = 2; break;
            case VeryShortShadow: p = 10; f = 0.1; kind = 1; break;
            case Near: p = 5; f = 0.2; kind = 1; break;
            case Far: p = 5; f = 0.6; kind = 1; break;
            case Equal: p = 5; f = 0.05; kind = 1; break;
        }
        // kind chooses what is summed: the body, the high-low range, or the range minus the body
        // (both shadows together). Example: DojiBody at r = 10 over ten bars of range 1.0 sums to
        // 10, giving a mean of 1 and, times 0.1, a threshold of 0.1.
        double sum = 0.0;
        for (std::size_t j = r - p; j < r; ++j)
            sum += kind == 0 ? body(j) : kind == 1 ? hl(j) : hl(j) - body(j);
        double a = (sum / static_cast<double>(p)) * f;
        // ShortShadow halves the mean of both shadows to get a per-shadow mean. Ten bars of range
        // 3 and body 1 sum to 20, the mean is 2, and the threshold is 1.
        if (st == ShortShadow) a = a * 0.5;
        return a;
    }
};

using RefFn = std::function<std::int32_t(const Ref&, std::size_t)>;

// One kernel under test together with its reference. lookback is the first bar the reference
// evaluates. It is also the length of the short series that must come out all zero in the random
// test.
struct Spec {
    const char* name;
    Kernel kernel;
    std::size_t lookback;
    RefFn at;  // value of bar i (i >= lookback); hikkake kernels use `whole`
    // Set only for the two hikkake kernels, whose value depends on earlier signals. When it is
    // set, reference calls it and never touches at.
    std::function<CdlOutput(const Series&)> whole = nullptr;
};

// Colour as +1 or -1. It is used to compare the colours of bars and to sign the outputs of the
// shapes that fire in both directions.
int col(const Ref& r, std::size_t j) { return r.white(j) ? 1 : -1; }

// Hikkake reference, written from the step list.
CdlOutput hikkake_ref(const Series& s, bool modified) {
    const Ref r{s};
    const std::size_t n = s.size();
    CdlOutput out(n, 0);
    // The plain form starts at bar 5 and the modified form at bar 10. A series of at most lb bars
    // returns all zeros.
    const std::size_t lb = modified ? 10 : 5;
    if (n <= lb) return out;
    // inside(j) means bar j lies strictly within bar j-1. down and upw mean bar j has both a lower
    // high and a lower low, or both a higher high and a higher low, than bar j-1. Each of them
    // reads bar j-1, so j must be at least 1.
    auto inside = [&](std::size_t j) { return r.h(j - 1) > r.h(j) && r.l(j) > r.l(j - 1); };
    auto down = [&](std::size_t j) { return r.h(j) < r.h(j - 1) && r.l(j) < r.l(j - 1); };
    auto upw = [&](std::size_t j) { return r.h(j) > r.h(j - 1) && r.l(j) > r.l(j - 1); };
    // pending, p and value carry the last unconfirmed signal: the bar it came on and its sign.
    bool pending = false;
    std::size_t p = 0;
    int value = 0;
    if (!modified) {
        // The plain form seeds the pending state from signals on bars 2 to 4. Those bars come
        // before lb and output nothing, but a signal there can still be confirmed: with p = 4,
        // bars up to 7 qualify.
        for (std::size_t j = 2; j <= 4; ++j) {
            if (inside(j - 1) && down(j)) { pending = true; p = j; value = 100; }
            else if (inside(j - 1) && upw(j)) { pending = true; p = j; value = -100; }
        }
    }
    for (std::size_t i = lb; i < n; ++i) {
        bool bull, bear;
        if (modified) {
            // The modified form needs two inside bars in a row, ending at i-1. It also needs the
            // close of bar i-2 to be within the Near threshold of its low for the bullish case, or
            // of its high for the bearish case.
            const bool both = inside(i - 2) && inside(i - 1);
            const double nr = r.avg(Near, i - 2);
            bull = both && down(i) && r.c(i - 2) <= r.l(i - 2) + nr;
            bear = both && upw(i) && r.c(i - 2) >= r.h(i - 2) - nr;
        } else {
            bull = inside(i - 1) && down(i);
            bear = inside(i - 1) && upw(i);
        }
        // A new signal always wins over confirming an older one and replaces it. A signal bar
        // therefore outputs ±100, never ±200.
        if (bull) { out[i] = 100; pending = true; p = i; value = 100; }
        else if (bear) { out[i] = -100; pending = true; p = i; value = -100; }
        else if (pending && i - p <= 3) {
            // In both forms bar p-1 is the inside bar. A bullish signal is confirmed by a close
            // above its high, a bearish one by a close below its low, and either confirmation
            // clears pending.
            if (value == 100 && r.c(i) > r.h(p - 1)) { out[i] = 200; pending = false; }
            else if (value == -100 && r.c(i) < r.l(p - 1)) { out[i] = -200; pending = false; }
        }
    }
    return out;
}

// Each reference is written as a direct condition on bar i and its neighbours. The mix of strict
// and non-strict comparisons is part of what gets checked, since regime 1 produces many exact
// ties.
std::vector<Spec> specs() {
    std::vector<Spec> v;
    // One-candle shapes.
    v.push_back({"takuri", cdl_takuri, 10, [](const Ref& r, std::size_t i) {
        // Takuri needs a small body, almost no upper shadow, and a lower shadow more than twice
        // the body.
        return r.body(i) <= r.avg(DojiBody, i) && r.up(i) < r.avg(VeryShortShadow, i) &&
               r.lo(i) > r.avg(VeryLongShadow, i) ? 100 : 0; }});
    // Hammer and hanging man share this shape. They differ only in where the body sits against the
    // previous bar, and in sign.
    auto hammer_shape = [](const Ref& r, std::size_t i) {
        return r.body(i) < r.avg(ShortBody, i) && r.lo(i) > r.avg(LongShadow, i) &&
               r.up(i) < r.avg(VeryShortShadow, i); };
    v.push_back({"hammer", cdl_hammer, 11, [=](const Ref& r, std::size_t i) {
        // The hammer's body bottom must be at most Near above the previous low, with Near taken
        // from the window before bar i-1.
        return hammer_shape(r, i) && r.bot(i) <= r.l(i - 1) + r.avg(Near, i - 1) ? 100 : 0; }});
    v.push_back({"hangingman", cdl_hangingman, 11, [=](const Ref& r, std::size_t i) {
        return hammer_shape(r, i) && r.bot(i) >= r.h(i - 1) - r.avg(Near, i - 1) ? -100 : 0; }});
    v.push_back({"belthold", cdl_belthold, 10, [](const Ref& r, std::size_t i) {
        if (!(r.body(i) > r.avg(LongBody, i))) return 0;
        if (r.white(i)) return r.lo(i) < r.avg(VeryShortShadow, i) ? 100 : 0;
        return r.up(i) < r.avg(VeryShortShadow, i) ? -100 : 0; }});
    v.push_back({"highwave", cdl_highwave, 10, [](const Ref& r, std::size_t i) {
        // High wave needs both shadows above twice the body and is signed by colour.
        return r.body(i) < r.avg(ShortBody, i) && r.up(i) > r.body(i) + r.body(i) &&
               r.lo(i) > r.body(i) + r.body(i) ? col(r, i) * 100 : 0; }});
    v.push_back({"longline", cdl_longline, 10, [](const Ref& r, std::size_t i) {
        return r.body(i) > r.avg(LongBody, i) && r.up(i) < r.avg(ShortShadow, i) &&
               r.lo(i) < r.avg(ShortShadow, i) ? col(r, i) * 100 : 0; }});
    v.push_back({"marubozu", cdl_marubozu, 10, [](const Ref& r, std::size_t i) {
        return r.body(i) > r.avg(LongBody, i) && r.up(i) < r.avg(VeryShortShadow, i) &&
               r.lo(i) < r.avg(VeryShortShadow, i) ? col(r, i) * 100 : 0; }});
    v.push_back({"shortline", cdl_shortline, 10, [](const Ref& r, std::size_t i) {
        return r.body(i) < r.avg(ShortBody, i) && r.up(i) < r.avg(ShortShadow, i) &&
               r.lo(i) < r.avg(ShortShadow, i) ? col(r, i) * 100 : 0; }});
    // Two candles: 1 = i-1, 2 = i.
    auto harami = [](Setting small) {
        // Harami and harami cross need a long first body and a second body no larger than the
        // small setting. The second body must lie strictly inside the span of the first body. The
        // sign is opposite to the first bar's colour.
        return [=](const Ref& r, std::size_t i) {
            const std::size_t a = i - 1, b = i;
            if (r.body(a) > r.avg(LongBody, a) && r.body(b) <= r.avg(small, b) &&
                r.top(a) > r.top(b) && r.bot(b) > r.bot(a))
                return r.white(a) ? -100 : 100;
            return 0; };
    };
    v.push_back({"harami", cdl_harami, 11, harami(ShortBody)});
    v.push_back({"haramicross", cdl_haramicross, 11, harami(DojiBody)});
    // Engulfing uses no average, hence lookback 1. Ties at the body edges still count as
    // engulfing.
    v.push_back({"engulfing", cdl_engulfing, 1, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 1, b = i;
        if (r.black(a) && r.white(b) && r.c(b) >= r.o(a) && r.o(b) <= r.c(a)) return 100;
        if (r.white(a) && r.black(b) && r.o(b) >= r.c(a) && r.c(b) <= r.o(a)) return -100;
        return 0; }});
    v.push_back({"dojistar", cdl_dojistar, 11, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 1, b = i;
        if (!(r.body(a) > r.avg(LongBody, a) && r.body(b) <= r.avg(DojiBody, b))) return 0;
        if (r.white(a) && r.gap_up(b, a)) return -100;
        if (r.black(a) && r.gap_down(b, a)) return 100;
        return 0; }});
    // The shared start of in-neck, on-neck, thrusting and piercing: a long black bar followed by a
    // white bar that opens below the black bar's low.
    auto neck = [](const Ref& r, std::size_t i) {
        return r.black(i - 1) && r.body(i - 1) > r.avg(LongBody, i - 1) && r.white(i) &&
               r.o(i) < r.l(i - 1); };
    v.push_back({"inneck", cdl_inneck, 11, [=](const Ref& r, std::size_t i) {
        return neck(r, i) && r.c(i) >= r.c(i - 1) && r.c(i) <= r.c(i - 1) + r.avg(Equal, i - 1)
                   ? -100 : 0; }});
    v.push_back({"onneck", cdl_onneck, 11, [=](const Ref& r, std::size_t i) {
        return neck(r, i) && std::fabs(r.c(i) - r.l(i - 1)) <= r.avg(Equal, i - 1) ? -100 : 0; }});
    v.push_back({"thrusting", cdl_thrusting, 11, [=](const Ref& r, std::size_t i) {
        // Thrusting closes above the prior close by more than Equal, but at most halfway into the
        // prior body.
        return neck(r, i) && r.c(i) > r.c(i - 1) + r.avg(Equal, i - 1) &&
               r.c(i) <= r.c(i - 1) + 0.5 * r.body(i - 1) ? -100 : 0; }});
    v.push_back({"piercing", cdl_piercing, 11, [=](const Ref& r, std::size_t i) {
        return neck(r, i) && r.body(i) > r.avg(LongBody, i) && r.c(i) < r.o(i - 1) &&
               r.c(i) > r.c(i - 1) + 0.5 * r.body(i - 1) ? 100 : 0; }});
    v.push_back({"kicking", cdl_kicking, 11, [](const Ref& r, std::size_t i) {
        auto maru = [&](std::size_t j) {
            return r.body(j) > r.avg(LongBody, j) && r.up(j) < r.avg(VeryShortShadow, j) &&
                   r.lo(j) < r.avg(VeryShortShadow, j); };
        // Kicking needs opposite colours and two marubozu-like bars. It is bullish when a black
        // bar is followed by a white bar opening above the black bar's open.
        if (col(r, i - 1) == col(r, i) || !maru(i - 1) || !maru(i)) return 0;
        if (r.black(i - 1) && r.o(i) > r.o(i - 1)) return 100;
        if (r.white(i - 1) && r.o(i) < r.o(i - 1)) return -100;
        return 0; }});
    v.push_back({"matchinglow", cdl_matchinglow, 6, [](const Ref& r, std::size_t i) {
        // Matching low needs two black bars whose closes differ by at most Equal.
        return r.black(i - 1) && r.black(i) &&
               std::fabs(r.c(i) - r.c(i - 1)) <= r.avg(Equal, i - 1) ? 100 : 0; }});
    // Three candles: 1 = i-2, 2 = i-1, 3 = i.
    v.push_back({"2crows", cdl_2crows, 12, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        return r.white(a) && r.body(a) > r.avg(LongBody, a) && r.black(b) && r.gap_up(b, a) &&
               r.black(d) && r.o(d) < r.o(b) && r.o(d) > r.c(b) && r.c(d) > r.o(a) &&
               r.c(d) < r.c(a) ? -100 : 0; }});
    v.push_back({"3inside", cdl_3inside, 12, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        if (!(r.body(a) > r.avg(LongBody, a) && r.body(b) <= r.avg(ShortBody, b) &&
              r.top(a) > r.top(b) && r.bot(b) > r.bot(a)))
            return 0;
        if (r.white(a)) return r.black(d) && r.c(d) < r.o(a) ? -100 : 0;
        return r.white(d) && r.c(d) > r.o(a) ? 100 : 0; }});
    v.push_back({"3outside", cdl_3outside, 2, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        if (r.black(a) && r.white(b) && r.o(b) <= r.c(a) && r.c(b) >= r.o(a) && r.c(d) > r.c(b))
            return 100;
        if (r.white(a) && r.black(b) && r.o(b) >= r.c(a) && r.c(b) <= r.o(a) && r.c(d) < r.c(b))
            return -100;
        return 0; }});
    v.push_back({"tristar", cdl_tristar, 12, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        // All three tristar bodies are measured against one doji threshold, taken at the first
        // bar.
        const double dj = r.avg(DojiBody, a);
        if (!(r.body(a) <= dj && r.body(b) <= dj && r.body(d) <= dj)) return 0;
        if (r.gap_up(b, a) && r.bot(d) <= r.top(b)) return -100;
        if (r.gap_down(b, a) && r.top(d) >= r.bot(b)) return 100;
        return 0; }});
    v.push_back({"tasukigap", cdl_tasukigap, 7, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        // Tasuki gap also needs the last two bodies to differ by less than Near.
        const bool same = std::fabs(r.body(b) - r.body(d)) < r.avg(Near, b);
        if (r.gap_up(b, a) && r.white(b) && r.black(d) && r.o(d) > r.o(b) && r.o(d) < r.c(b) &&
            r.c(d) < r.o(b) && r.c(d) > r.top(a) && same)
            return 100;
        if (r.gap_down(b, a) && r.black(b) && r.white(d) && r.o(d) < r.o(b) && r.o(d) > r.c(b) &&
            r.c(d) > r.o(b) && r.c(d) < r.bot(a) && same)
            return -100;
        return 0; }});
    v.push_back({"3blackcrows", cdl_3blackcrows, 13, [](const Ref& r, std::size_t i) {
        const std::size_t z = i - 3, a = i - 2, b = i - 1, d = i;
        // Each crow opens within the previous body, the closes fall, the lower shadows are small,
        // and the first crow opens at or below the top of bar i-3.
        return r.black(a) && r.black(b) && r.black(d) && r.c(a) > r.c(b) && r.c(b) > r.c(d) &&
               r.o(b) <= r.o(a) && r.o(b) >= r.c(a) && r.o(d) <= r.o(b) && r.o(d) >= r.c(b) &&
               r.o(a) <= r.top(z) && r.lo(a) < r.avg(VeryShortShadow, a) &&
               r.lo(b) < r.avg(VeryShortShadow, b) && r.lo(d) < r.avg(VeryShortShadow, d)
                   ? -100 : 0; }});
    v.push_back({"eveningstar", cdl_eveningstar, 12, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 2, b = i - 1, d = i;
        // The third close must fall more than 30% of the first body below the first close. With a
        // first body of 4 closing at 104, the third close must be below 102.8.
        return r.white(a) && r.body(a) > r.avg(LongBody, a) && r.body(b) <= r.avg(ShortBody, b) &&
               r.gap_up(b, a) && r.black(d) && r.body(d) > r.avg(ShortBody, d) &&
               r.c(d) < r.c(a) - 0.3 * r.body(a) ? -100 : 0; }});
    // Four and five candles.
    v.push_back({"3linestrike", cdl_3linestrike, 8, [](const Ref& r, std::size_t i) {
        const std::size_t a = i - 3, b = i - 2, d = i - 1, e = i;
        // Three bars of one colour, then one bar of the other colour.
        if (!(col(r, a) == col(r, b) && col(r, b) == col(r, d) && col(r, e) != col(r, d))) return 0;
        const double n1 = r.avg(Near, a), n2 = r.avg(Near, b);
        if (r.white(a))
            return r.o(b) >= r.bot(a) && r.o(b) <= r.c(a) + n1 && r.o(d) >= r.bot(b) &&
                   r.o(d) <= r.c(b) + n2 && r.c(a) < r.c(b) && r.c(b) < r.c(d) &&
                   r.o(e) >= r.c(d) && r.c(e) <= r.o(a) ? 100 : 0;
        return r.o(b) <= r.top(a) && r.o(b) >= r.c(a) - n1 && r.o(d) <= r.top(b) &&
               r.o(d) >= r.c(b) - n2 && r.c(a) > r.c(b) && r.c(b) > r.c(d) &&
               r.o(e) <= r.c(d) && r.c(e) >= r.o(a) ? -100 : 0; }});
    v.push_back({"breakaway", cdl_breakaway, 14, [](const Ref& r, std::size_t i) {
        const std::size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        if (!(r.body(k1) > r.avg(LongBody, k1) && col(r, k1) == col(r, k2) &&
              col(r, k2) == col(r, k4) && col(r, k5) != col(r, k4)))
            return 0;
        if (r.black(k1))
            return r.gap_down(k2, k1) && r.h(k3) < r.h(k2) && r.l(k3) < r.l(k2) &&
                   r.h(k4) < r.h(k3) && r.l(k4) < r.l(k3) && r.c(k5) > r.o(k2) &&
                   r.c(k5) < r.c(k1) ? 100 : 0;
        return r.gap_up(k2, k1) && r.h(k3) > r.h(k2) && r.l(k3) > r.l(k2) && r.h(k4) > r.h(k3) &&
               r.l(k4) > r.l(k3) && r.c(k5) < r.o(k2) && r.c(k5) > r.c(k1) ? -100 : 0; }});
    v.push_back({"mathold", cdl_mathold, 14, [](const Ref& r, std::size_t i) {
        const std::size_t k1 = i - 4, k2 = i - 3, k3 = i - 2, k4 = i - 1, k5 = i;
        // floor1 is halfway down the first body, and the bottoms of the reaction bodies must stay
        // between it and the first close. hi is the highest high of the three middle bars, which
        // the last close must exceed.
        const double floor1 = r.c(k1) - 0.5 * r.body(k1);
        const double hi = std::fmax(std::fmax(r.h(k2), r.h(k3)), r.h(k4));
        return r.white(k1) && r.body(k1) > r.avg(LongBody, k1) && r.black(k2) &&
               r.gap_up(k2, k1) && r.body(k2) < r.avg(ShortBody, k2) &&
               r.body(k3) < r.avg(ShortBody, k3) && r.body(k4) < r.avg(ShortBody, k4) &&
               r.white(k5) && r.bot(k3) < r.c(k1) && r.bot(k3) > floor1 &&
               r.bot(k4) < r.c(k1) && r.bot(k4) > floor1 && r.top(k3) < r.o(k2) &&
               r.top(k4) < r.top(k3) && r.o(k5) > r.c(k4) && r.c(k5) > hi ? 100 : 0; }});
    // The hikkake specs supply whole, so at is null and never called.
    v.push_back({"hikkake", cdl_hikkake, 5, nullptr,
                 [](const Series& s) { return hikkake_ref(s, false); }});
    v.push_back({"hikkakemod", cdl_hikkakemod, 10, nullptr,
                 [](const Series& s) { return hikkake_ref(s, true); }});
    return v;
}

// Builds the expected output for a whole series. Bars before lookback stay 0.
CdlOutput reference(const Spec& sp, const Series& s) {
    if (sp.whole) return sp.whole(s);
    CdlOutput out(s.size(), 0);
    const Ref r{s};
    for (std::size_t i = sp.lookback; i < s.size(); ++i) out[i] = sp.at(r, i);
    return out;
}

// Random bars on a grid of 1/8 in four regimes: fine steps (0), coarse steps
// that make ties at the at-most / at-least edges common (1), and mostly rising
// (2) or mostly falling (3) runs of unit steps.
Series regime_bars(std::size_t n, std::uint64_t seed, int regime) {
    // Seeds a 64-bit linear congruential generator. next(m) takes the high bits of the new state
    // modulo m, so each result lies in [0, m).
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 12345;
    auto next = [&state](int m) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(m));
    };
    // Every step is a multiple of 1/8 and the walk starts at 100, so every price stays on the 1/8
    // grid.
    const double step = regime == 0 ? 0.125 : regime == 1 ? 0.5 : 1.0;
    Series s;
    double price = 100.0;
    for (std::size_t k = 0; k < n; ++k) {
        // The open moves up to 3 steps from the last close, and the move is tripled one time in
        // four. With next(7) = 6 and a tripled move in regime 0, the open is 100 + 3 × 0.125 × 3 =
        // 101.125.
        const double open = price + (next(7) - 3) * step * (next(4) == 0 ? 3 : 1);
        const int b = next(8);
        // The body is zero for one draw in eight, up to 3 steps for three draws in eight, and up
        // to 13 steps otherwise.
        const double body = b == 0 ? 0.0 : b <= 3 ? next(4) * step : next(14) * step;
        // Regime 2 rises four times in five, regime 3 one time in five, and the other regimes half
        // the time.
        const bool up = regime == 2 ? next(5) != 0 : regime == 3 ? next(5) == 0 : next(2) == 0;
        const double close = up ? open + body : open - body;
        const double top = std::fmax(open, close), bottom = std::fmin(open, close);
        // Each shadow is zero one time in three and otherwise up to five steps, so high is never
        // below top and low never above bottom.
        const double high = top + (next(3) == 0 ? 0.0 : next(6) * step);
        const double low = bottom - (next(3) == 0 ? 0.0 : next(6) * step);
        s.add({open, high, low, close});
        // The next bar's open is drawn relative to this close, which makes the series a walk.
        price = close;
    }
    return s;
}

// For every spec, regime and seed from 1 to 60, the kernel must equal the reference bar for bar on
// 200 bars. hits counts the non-zero outputs per kernel.
TEST(CandleKernelsReference, MatchPlainReferenceOnRandomSeries) {
    std::map<std::string, std::size_t> hits;
    for (const Spec& sp : specs()) {
        for (int regime = 0; regime < 4; ++regime) {
            for (std::uint64_t seed = 1; seed <= 60; ++seed) {
                const Series s = regime_bars(200, seed, regime);
                const CdlOutput got = s.run(sp.kernel);
                const CdlOutput want = reference(sp, s);
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    ASSERT_EQ(got[i], want[i]) << sp.name << " regime " << regime << " seed "
                                               << seed << " bar " << i;
                    if (got[i] != 0) ++hits[sp.name];
                }
                // Every bar before the lookback is 0, and so is everything of a
                // series only as long as the lookback.
                const Series shorter = regime_bars(sp.lookback, seed, regime);
                EXPECT_EQ(shorter.run(sp.kernel), CdlOutput(sp.lookback, 0)) << sp.name;
            }
        }
    }
    // The non-zero counts are attached to the test as properties, one per kernel.
    for (const Spec& sp : specs()) RecordProperty(sp.name, static_cast<int>(hits[sp.name]));
    std::size_t fired = 0;
    for (const Spec& sp : specs()) fired += hits[sp.name] > 0;
    // At least 24 of the 30 kernels must fire somewhere, so the comparisons are not mostly zero
    // against zero.
    EXPECT_GE(fired, 24u);
}

// NaN and infinite prices: no fault, values stay in the allowed set, and the
// stream steps keep working.
TEST(CandleKernelsReference, NonFinitePricesAreHarmless) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Spec& sp : specs()) {
        for (std::uint64_t seed = 1; seed <= 5; ++seed) {
            Series s = regime_bars(60, seed, 1);
            // For k = 3, 10, ..., 59 several fields are overwritten. With k = 10 these are the
            // open of bar 10, the high of bar 11, the low of bar 5 and the close of bar 3.
            for (std::size_t k = 3; k < s.size(); k += 7) {
                s.o[k] = nan;
                // At k = 59 there is no bar 60, so bar 59's own high is set instead.
                s.h[k + 1 < s.size() ? k + 1 : k] = inf;
                s.l[k / 2] = -inf;
                s.c[k / 3] = nan;
            }
            // Only the size and the set of allowed values are checked here; the outputs are not
            // compared with any reference.
            const CdlOutput out = s.run(sp.kernel);
            ASSERT_EQ(out.size(), s.size());
            for (std::int32_t v : out)
                EXPECT_TRUE(v == 0 || v == 100 || v == -100 || v == 200 || v == -200) << sp.name;
        }
    }
    CandleStream st;
    for (int k = 0; k < 40; ++k) {
        // Every third bar has all four prices NaN. The other bars are finite, with a range of 2.
        const double x = k % 3 == 0 ? nan : 100.0 + k;
        // The two steps share one stream, so a NaN from either of them would show up in v.
        const double v = st.next_cdl_hikkake(x, x + 1, x - 1, x) + st.next_cdl_mathold(x, x, x, x);
        EXPECT_FALSE(std::isnan(v));
    }
    // After 40 bars the stream's open history is expected to hold 32 entries.
    EXPECT_EQ(st.open.size(), 32u);
}

}  // namespace
}  // namespace trelvan::test
