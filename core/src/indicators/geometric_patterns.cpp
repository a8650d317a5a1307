/*
 * Scans a stream of bars for flags. Each call to next stores the bar in sixteen-slot tails indexed
 * by bar number modulo kTail, and updates the range average, the market structure and the swing
 * list. It offers the strongest three-bar pole among the recent starts and moves pending poles
 * from waiting to ready. It turns at most one ready pole into an active flag, then tests every
 * active flag for breakout or failure. After a breakout, the pole enters consumed_poles and is
 * never offered again.
 */
#include "core/src/indicators/geometric_patterns.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelvan {
namespace {

constexpr double kLargest = 1.7976931348623157e308;

std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t out;
    return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// Mixes one 64-bit value into a running hash; the two hashers chain it over the key's fields in
// order, so the order of the fields matters.
std::size_t mix(std::size_t h, std::uint64_t v) noexcept {
    v *= 0x9E3779B97F4A7C15ull;
    v ^= v >> 29;
    return (h ^ static_cast<std::size_t>(v)) * 0x100000001B3ull;
}

}  // namespace

std::size_t PolePairHash::operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const noexcept {
    return mix(mix(0xcbf29ce484222325ull, k.first), k.second);
}

std::size_t HsTripleHash::operator()(const std::array<std::uint64_t, 3>& k) const noexcept {
    return mix(mix(mix(0xcbf29ce484222325ull, k[0]), k[1]), k[2]);
}

// E.g. high 10, low 8 and pm 11 give max(2, 1, 3) = 3.
double scanner_true_range(double high, double low, double pm) noexcept {
    return std::fmax(std::fmax(high - low, std::fabs(high - pm)), std::fabs(low - pm));
}

// Bars 1 to p take the plain mean of the ranges so far, and later bars smooth with weight 1/p;
// e.g. p = 14, atr 2 and r 3 at k = 15 give 3/14 + 13/14 * 2 ≈ 2.071. A NaN step becomes 1e-8
// because fmax skips NaN.
double scanner_atr_step(double atr, double r, std::uint64_t k, std::uint64_t atr_period) noexcept {
    const std::uint64_t p = atr_period == 0 ? 1 : atr_period;
    const double pd = static_cast<double>(p);
    double next;
    if (k > p) {
        next = r / pd + (1.0 - 1.0 / pd) * atr;
    } else if (k == 1) {
        next = r;
    } else {
        const double kd = static_cast<double>(k);
        next = ((kd - 1.0) * atr + r) / kd;
    }
    return std::fmax(next, 1e-8);
}

std::optional<PoleCandidate> evaluate_pole(std::uint64_t start, const std::array<double, 3>& high,
                                           const std::array<double, 3>& low,
                                           const std::array<double, 3>& mid, double atr,
                                           const ScannerConfig& config) noexcept {
    double bull = 0.0;
    double bear = 0.0;
    double total = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double r = high[j] - low[j];
        const double c = (high[j] + low[j]) * 0.5;
        const double m = mid[j];
        if (m >= c) {
            bull += r * 0.5 + (m - c);
        } else {
            bear += r * 0.5 + (c - m);
        }
        total += r;
    }
    // strength is at least the total range; e.g. ranges 1, 2 and 1.5 give 4.5, which passes with
    // atr 3 and the default factor 1.0.
    const double strength = std::fmax(std::fmax(bull, bear), total);
    if (config.min_pole_atr * atr > strength) return std::nullopt;
    // A bull pole needs a higher high on its last bar than on its first, and a bear pole a lower
    // low on its last bar; end is start + 2.
    if (bull >= bear && high[0] < high[2]) return PoleCandidate{start, start + 2, true, strength};
    if (low[0] > low[2] && bear > bull) return PoleCandidate{start, start + 2, false, strength};
    return std::nullopt;
}

void count_flag_pair(bool is_bull, double prev_high, double prev_low, double high, double low,
                     std::int64_t& counter_steps, std::int64_t& trend_steps) noexcept {
    // For a bull pole, lower highs drift against it (counter) and higher lows drift with it
    // (trend); a bear pole swaps them. Equal values count as neither.
    const bool lower_high = prev_high > high;
    const bool higher_low = low > prev_low;
    if (is_bull) {
        counter_steps += lower_high ? 1 : 0;
        trend_steps += higher_low ? 1 : 0;
    } else {
        counter_steps += higher_low ? 1 : 0;
        trend_steps += lower_high ? 1 : 0;
    }
}

double flag_retracement_pct(bool is_bull, double pole_top, double pole_bottom, double extreme,
                            double height) noexcept {
    // E.g. a bull pole from 100 to 110 with a lowest low of 104 gives 6 / 10 * 100 = 60 percent.
    const double pullback = is_bull ? pole_top - extreme : extreme - pole_bottom;
    return pullback / height * 100.0;
}

FlagUpdate update_flag_setup(FlagSetup& s, std::uint64_t cur, double high, double low, double mid,
                             double prev_high, double prev_low, const ScannerConfig& config) noexcept {
    // Breakout is tested before the extreme widens, so the breakout bar's own low or high never
    // removes the flag.
    const bool breakout = s.is_bull ? (high > s.pole_top || mid > s.pole_top)
                                    : (low < s.pole_bottom || mid < s.pole_bottom);
    if (breakout) return FlagUpdate::BrokeOut;
    s.flag_extreme = s.is_bull ? std::fmin(s.flag_extreme, low) : std::fmax(s.flag_extreme, high);
    const double pct = flag_retracement_pct(s.is_bull, s.pole_top, s.pole_bottom, s.flag_extreme, s.pole_height);
    if (pct > config.max_retracement_pct) return FlagUpdate::Removed;
    count_flag_pair(s.is_bull, prev_high, prev_low, high, low, s.counter_steps, s.trend_steps);
    // The flag survives only while its pairs drift against the pole at least as often as with it.
    if (s.counter_steps < s.trend_steps) return FlagUpdate::Removed;
    s.flag_end = cur;
    return FlagUpdate::Kept;
}

FlagPattern flag_breakout(const FlagSetup& s, std::uint32_t id, std::uint64_t bars_seen, double atr,
                          double mid) noexcept {
    // pole_length_atr divides by an atr that starts at 1.0 and that scanner_atr_step keeps at 1e-8
    // or more.
    return FlagPattern{id,           s.is_bull,     s.pole_start,         s.pole_end, s.flag_start,
                       bars_seen,    s.pole_height, s.pole_height / atr, true,       mid};
}

void offer_pivot(std::vector<SwingPoint>& pivots, const SwingPoint& p) {
    for (const SwingPoint& q : pivots) {
        if (q.bar == p.bar && q.is_high == p.is_high) return;
    }
    // Two swings of the same side in a row collapse into the more extreme one, ties replacing, so
    // the list alternates highs and lows.
    if (!pivots.empty() && pivots.back().is_high == p.is_high) {
        const double last = pivots.back().price;
        const bool accept = p.is_high ? p.price >= last : p.price <= last;
        if (!accept) return;
        pivots.pop_back();
    }
    pivots.push_back(p);
    // Past 80 entries the oldest 20 go, leaving 60.
    if (pivots.size() > 80) pivots.erase(pivots.begin(), pivots.begin() + 20);
}

GeometricPatternScanner::GeometricPatternScanner(std::uint64_t swing_strength)
    : GeometricPatternScanner(build_scanner(swing_strength, ScannerConfig{})) {}

GeometricPatternScanner::GeometricPatternScanner(std::uint64_t swing_strength, const ScannerConfig& cfg)
    : structure(swing_strength), config(cfg) {}

GeometricPatternScanner GeometricPatternScanner::build_scanner(std::uint64_t swing_strength,
                                                               const ScannerConfig& config) {
    return GeometricPatternScanner(swing_strength, config);
}

GeometricNext GeometricPatternScanner::next(double high, double low) {
    // Every later step reads the tails at bars_seen - 1, so step_bars must run first, and flags
    // are formed before active flags are updated.
    GeometricNext out;
    out.market_structure = step_bars(high, low);
    search_poles();
    form_flags();
    out.flag = update_flags();
    out.hs = step_head_and_shoulders();
    return out;
}

MarketStructureState GeometricPatternScanner::step_bars(double high, double low) {
    const std::uint64_t cur = bars_seen;
    bars_seen = saturating_add(bars_seen, 1);
    const double mid = (high + low) * 0.5;
    // The first bar has no previous midpoint, so its own midpoint is used and its true range is
    // just high - low.
    const double pm = cur == 0 ? mid : mid_at(cur - 1);
    std::int64_t lower_highs = 0;
    std::int64_t higher_lows = 0;
    if (cur > 0) {
        // Running counts: the count over bars a to b is the value at b minus the value at a, which
        // form_flags uses instead of rescanning.
        lower_highs = tail_lower_highs[(cur - 1) % kTail] + (high_at(cur - 1) > high ? 1 : 0);
        higher_lows = tail_higher_lows[(cur - 1) % kTail] + (low > low_at(cur - 1) ? 1 : 0);
    }
    tail_high[cur % kTail] = high;
    tail_low[cur % kTail] = low;
    tail_mid[cur % kTail] = mid;
    tail_lower_highs[cur % kTail] = lower_highs;
    tail_higher_lows[cur % kTail] = higher_lows;
    // NaNs stay out, since they would break the order; popping every entry at or above the new low
    // keeps low_stack strictly rising in both bar and value.
    if (!std::isnan(low)) {
        while (!low_stack.empty() && low_stack.back().second >= low) low_stack.pop_back();
        low_stack.emplace_back(cur, low);
    }
    if (!std::isnan(high)) {
        while (!high_stack.empty() && high_stack.back().second <= high) high_stack.pop_back();
        high_stack.emplace_back(cur, high);
    }

    atr = scanner_atr_step(atr, scanner_true_range(high, low, pm), bars_seen, config.atr_period);

    MarketStructureState snap = structure.next(high, low);
    if (snap.last_swing_high) offer_pivot(pivots, *snap.last_swing_high);
    if (snap.last_swing_low) offer_pivot(pivots, *snap.last_swing_low);
    return snap;
}

std::optional<PoleCandidate> GeometricPatternScanner::pole_at(std::uint64_t i) const {
    // The first test guards i + 2 against overflow, and the second keeps i among the last twelve
    // bars, inside the sixteen-slot tail; e.g. bars_seen 20 allows starts 8 to 17.
    if (i > std::numeric_limits<std::uint64_t>::max() - 2 || i + 2 >= bars_seen) return std::nullopt;
    if (i < saturating_sub(bars_seen, 12)) return std::nullopt;
    return evaluate_pole(i, {high_at(i), high_at(i + 1), high_at(i + 2)},
                         {low_at(i), low_at(i + 1), low_at(i + 2)},
                         {mid_at(i), mid_at(i + 1), mid_at(i + 2)}, atr, config);
}

void GeometricPatternScanner::search_poles() {
    if (bars_seen < 3) return;
    // Starts before the search window can never be found again.
    auto& recent = pending_poles.recent_starts;
    const std::uint64_t first = saturating_sub(bars_seen, 12);
    while (!recent.empty() && *recent.begin() < first) recent.erase(recent.begin());
    std::optional<PoleCandidate> best;
    // The strict > keeps the earliest start among equal strengths, and at most one pole is offered
    // per bar.
    for (std::uint64_t i = saturating_sub(bars_seen, 12); i <= bars_seen - 3; ++i) {
        const std::optional<PoleCandidate> p = pole_at(i);
        if (p && (!best || p->strength > best->strength)) best = p;
    }
    if (best) offer_pole(*best);
}

void GeometricPatternScanner::offer_pole(const PoleCandidate& pole) {
    if (consumed_poles.count({pole.start, pole.end}) != 0) return;
    if (pending_poles.recent_starts.count(pole.start) != 0) return;
    PendingPole p;
    p.pole = pole;
    p.seq = pending_poles.next_seq++;
    if (pole.is_bull) {
        // A bull pole runs from the low of its first bar to the high of its last, and a bear pole
        // from the high of its first bar to the low of its last.
        p.top = high_at(pole.end);
        p.bottom = low_at(pole.start);
    } else {
        p.top = high_at(pole.start);
        p.bottom = low_at(pole.end);
    }
    // A pole of height exactly 0 never forms a flag: it is not kept.
    if (p.top - p.bottom == 0.0) return;
    pending_poles.recent_starts.insert(pole.start);
    pending_poles.waiting.push_back(p);
}

double GeometricPatternScanner::extreme_since(bool is_bull, std::uint64_t first_bar) const noexcept {
    const auto& stack = is_bull ? low_stack : high_stack;
    // The first entry at or after first_bar holds the extreme since then. With no entry, the far
    // sentinel makes the pullback negative, so the limit passes.
    auto it = std::lower_bound(stack.begin(), stack.end(), first_bar,
                               [](const std::pair<std::uint64_t, double>& e, std::uint64_t b) { return e.first < b; });
    if (is_bull) return it == stack.end() ? kLargest : std::fmin(kLargest, it->second);
    return it == stack.end() ? -kLargest : std::fmax(-kLargest, it->second);
}

void GeometricPatternScanner::make_eligible(PendingPole p) {
    // While an active flag still uses this exact pole, the pole waits in held, keyed by its start,
    // until update_flags settles that flag.
    for (const FlagSetup& s : active_flags) {
        if (s.pole_start == p.pole.start && s.pole_end == p.pole.end) {
            pending_poles.held.emplace(p.pole.start, p);
            return;
        }
    }
    pending_poles.add_ready(p);
}

void GeometricPatternScanner::form_flags() {
    if (bars_seen == 0) return;
    const std::uint64_t cur = bars_seen - 1;
    const std::uint64_t wait = config.min_flag_bars == 0 ? 1 : config.min_flag_bars;

    // Poles become ready once old enough; the running pair counts at the bar
    // after the pole are taken as soon as that bar is in.
    auto& waiting = pending_poles.waiting;
    std::size_t kept = 0;
    for (std::size_t w = 0; w < waiting.size(); ++w) {
        PendingPole p = waiting[w];
        const std::uint64_t base_bar = p.pole.end + 1;
        // The base is the running counts at the bar after the pole, read while that bar is still
        // in the tail; subtracting it later counts only the pairs inside the flag.
        if (!p.has_base && base_bar <= cur) {
            p.has_base = true;
            p.lower_highs_base = tail_lower_highs[base_bar % kTail];
            p.higher_lows_base = tail_higher_lows[base_bar % kTail];
        }
        // E.g. pole end 10 and wait 4 make the pole eligible at bar 14.
        if (p.has_base && cur >= p.pole.end && cur - p.pole.end >= wait) {
            make_eligible(p);
        } else {
            waiting[kept++] = p;
        }
    }
    waiting.resize(kept);

    const std::int64_t d = tail_lower_highs[cur % kTail] - tail_higher_lows[cur % kTail];
    while (const PendingPole* found = pending_poles.first_met(d)) {
        const PendingPole p = *found;
        const double h = p.top - p.bottom;
        const double height = std::fabs(h);
        const double extreme = extreme_since(p.pole.is_bull, p.pole.end + 1);
        const double pct = flag_retracement_pct(p.pole.is_bull, p.top, p.bottom, extreme, height);
        // The pole leaves ready and recent_starts whether or not it forms a flag, so search_poles
        // can offer the same start again.
        pending_poles.remove_ready(p);
        pending_poles.recent_starts.erase(p.pole.start);
        // The extreme only widens: a pole past the limit can never form.
        if (pct > config.max_retracement_pct) continue;
        const std::int64_t lower_highs = tail_lower_highs[cur % kTail] - p.lower_highs_base;
        const std::int64_t higher_lows = tail_higher_lows[cur % kTail] - p.higher_lows_base;
        FlagSetup s;
        s.pole_start = p.pole.start;
        s.pole_end = p.pole.end;
        s.flag_start = p.pole.end + 1;
        s.flag_end = cur;
        s.pole_top = p.top;
        s.pole_bottom = p.bottom;
        s.pole_height = height;
        s.flag_extreme = extreme;
        s.counter_steps = p.pole.is_bull ? lower_highs : higher_lows;
        s.trend_steps = p.pole.is_bull ? higher_lows : lower_highs;
        s.is_bull = p.pole.is_bull;
        active_flags.push_back(s);
        // Only a pole that forms a flag ends the loop; a rejected pole lets the search go on.
        break;
    }
}

std::optional<FlagPattern> GeometricPatternScanner::update_flags() {
    std::optional<FlagPattern> result;
    if (active_flags.empty()) return result;
    const std::uint64_t cur = bars_seen - 1;
    const double high = high_at(cur);
    const double low = low_at(cur);
    const double mid = mid_at(cur);
    const double prev_high = high_at(cur - 1);
    const double prev_low = low_at(cur - 1);
    std::size_t kept = 0;
    for (std::size_t k = 0; k < active_flags.size(); ++k) {
        FlagSetup s = active_flags[k];
        const FlagUpdate u = update_flag_setup(s, cur, high, low, mid, prev_high, prev_low, config);
        if (u == FlagUpdate::Kept) {
            active_flags[kept++] = s;
            continue;
        }
        auto held = pending_poles.held.find(s.pole_start);
        if (u == FlagUpdate::BrokeOut) {
            // Each breakout takes the next id, but if several flags break out on one bar, only the
            // last is returned.
            result = flag_breakout(s, next_id, bars_seen, atr, mid);
            next_id += 1;
            consumed_poles.insert({s.pole_start, s.pole_end});
            // A pending copy of the consumed pole leaves.
            pending_poles.recent_starts.erase(s.pole_start);
            // The pending copy with this start is either held, because this flag was blocking it,
            // or still waiting; either way it is dropped.
            if (held != pending_poles.held.end()) {
                pending_poles.held.erase(held);
            } else {
                auto& waiting = pending_poles.waiting;
                for (std::size_t w = 0; w < waiting.size(); ++w) {
                    if (waiting[w].pole.start == s.pole_start) {
                        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(w));
                        break;
                    }
                }
            }
        } else if (held != pending_poles.held.end()) {
            const PendingPole p = held->second;
            pending_poles.held.erase(held);
            pending_poles.add_ready(p);
        }
    }
    active_flags.resize(kept);
    return result;
}

}  // namespace trelvan
