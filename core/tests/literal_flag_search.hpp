// The scanner's pole search, flag formation and flag update written step by
// step as the scanner's definition states them: every bar kept, every pending
// pole re-keyed and re-sorted on every bar, each flag's bars rescanned at
// formation. Test-only: the reference for the scanner's incremental form.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/src/indicators/geometric_patterns.hpp"

namespace trelvan::testing {

// Keeps every bar's high, low and midpoint and recomputes pole and flag state from them on each
// bar. Bar stepping, the range average, configuration, ids and head-and-shoulders stay with the
// base scanner.
struct LiteralFlagScanner {
    explicit LiteralFlagScanner(std::uint64_t swing_strength) : base(swing_strength) {}

    // Order matters here. step_bars runs first, so the bar count and range average include this
    // bar before poles are scored. Flags form before they are updated, so a flag formed on this
    // bar is already checked against this bar.
    GeometricNext next(double high, double low) {
        GeometricNext out;
        // Bar store, range average, structure and pivots are the scanner's own.
        out.market_structure = base.step_bars(high, low);
        highs.push_back(high);
        lows.push_back(low);
        mids.push_back((high + low) * 0.5);
        search_poles();
        form_flags();
        out.flag = update_flags();
        out.hs = base.step_head_and_shoulders();
        return out;
    }

    std::optional<PoleCandidate> pole_at(std::uint64_t i) const {
        // A pole needs bars i, i+1 and i+2. Scoring uses the current range average, so the same
        // bars can score differently on later bars.
        if (i + 2 >= highs.size()) return std::nullopt;
        return evaluate_pole(i, {highs[i], highs[i + 1], highs[i + 2]}, {lows[i], lows[i + 1], lows[i + 2]},
                             {mids[i], mids[i + 1], mids[i + 2]}, base.atr, base.config);
    }

    bool consumed(const PoleCandidate& p) const { return consumed_poles.count({p.start, p.end}) != 0; }

    void search_poles() {
        const std::uint64_t n = base.bars_seen;
        // With fewer than three bars there is no pole, and n - 3 below would wrap.
        if (n < 3) return;
        std::optional<PoleCandidate> best;
        // Scans start positions from n - 12 (or 0) up to n - 3; with n = 20 that is 8 through 17.
        // The strict > keeps the earliest of equal strengths.
        for (std::uint64_t i = n >= 12 ? n - 12 : 0; i <= n - 3; ++i) {
            const std::optional<PoleCandidate> p = pole_at(i);
            if (p && (!best || p->strength > best->strength)) best = p;
        }
        // The best pole is dropped if it already broke out, or if it is already pending with the
        // same start and end.
        if (!best || consumed(*best)) return;
        for (const PoleCandidate& q : pending_poles) {
            if (q.start == best->start && q.end == best->end) return;
        }
        pending_poles.push_back(*best);
    }

    // Tests a pole against the bars since it ended, returning the flag setup, or nothing when any
    // rule fails.
    std::optional<FlagSetup> try_form(const PoleCandidate& pole) const {
        const ScannerConfig& c = base.config;
        const std::uint64_t cur = base.bars_seen - 1;
        const double top = pole.is_bull ? highs[pole.end] : highs[pole.start];
        const double bottom = pole.is_bull ? lows[pole.start] : lows[pole.end];
        const double h = top - bottom;
        if (h == 0.0) return std::nullopt;
        // Requires at least one bar after the pole, and min_flag_bars bars from pole.end + 1
        // through the current bar. For example, pole.end 5 with 9 bars seen gives 3.
        if (cur <= pole.end) return std::nullopt;
        if (base.bars_seen - (pole.end + 1) < c.min_flag_bars) return std::nullopt;
        // Starts at the largest finite double (negated for a bear pole), so the first flag bar
        // sets the extreme.
        double extreme = pole.is_bull ? 1.7976931348623157e308 : -1.7976931348623157e308;
        for (std::uint64_t j = pole.end + 1; j <= cur; ++j) {
            extreme = pole.is_bull ? std::fmin(extreme, lows[j]) : std::fmax(extreme, highs[j]);
        }
        const double pullback = pole.is_bull ? top - extreme : extreme - bottom;
        // Pullback as a percent of the pole height: a height of 10 with a pullback of 4 gives 40.
        const double pct = pullback / std::fabs(h) * 100.0;
        if (pct > c.max_retracement_pct) return std::nullopt;
        std::int64_t counter = 0;
        std::int64_t trend = 0;
        // Starts at pole.end + 2, so each compared pair lies inside the flag. For a bull pole,
        // counter counts lower highs and trend counts higher lows; for a bear pole the roles are
        // reversed.
        for (std::uint64_t j = pole.end + 2; j <= cur; ++j) {
            if (pole.is_bull) {
                counter += highs[j - 1] > highs[j] ? 1 : 0;
                trend += lows[j] > lows[j - 1] ? 1 : 0;
            } else {
                counter += lows[j] > lows[j - 1] ? 1 : 0;
                trend += highs[j - 1] > highs[j] ? 1 : 0;
            }
        }
        // The flag forms only when the counter moves are at least as many as the trend moves.
        if (counter < trend) return std::nullopt;
        return FlagSetup{pole.start, pole.end, pole.end + 1, cur, top, bottom, std::fabs(h), extreme,
                         counter,    trend,    pole.is_bull};
    }

    // Re-keys each pending pole by its strength now (0 when it no longer scores) and walks the
    // poles strongest first. The stable sort keeps pending order among equal keys.
    void form_flags() {
        std::vector<std::pair<double, PoleCandidate>> keyed;
        for (const PoleCandidate& p : pending_poles) {
            const std::optional<PoleCandidate> now = pole_at(p.start);
            keyed.emplace_back(now ? now->strength : 0.0, p);
        }
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        pending_poles.clear();
        bool formed = false;
        for (const auto& [key, p] : keyed) {
            // Poles that already broke out are dropped from pending here.
            if (consumed(p)) continue;
            // Only one flag forms per bar; later poles stay pending.
            if (formed) {
                pending_poles.push_back(p);
                continue;
            }
            bool active = false;
            for (const FlagSetup& s : active_flags) active = active || (s.pole_start == p.start && s.pole_end == p.end);
            // A pole that already has an active flag stays pending and gets no second flag.
            if (active) {
                pending_poles.push_back(p);
                continue;
            }
            std::optional<FlagSetup> s = try_form(p);
            if (s) {
                active_flags.push_back(*s);
                formed = true;
            } else {
                pending_poles.push_back(p);
            }
        }
    }

    // Steps every active flag with this bar and the one before. A kept flag stays. A breakout
    // yields a pattern with the next id and consumes its pole. Any other outcome drops the flag.
    std::optional<FlagPattern> update_flags() {
        std::optional<FlagPattern> result;
        const std::uint64_t cur = base.bars_seen - 1;
        std::vector<FlagSetup> kept;
        for (FlagSetup s : active_flags) {
            // cur - 1 is read only for active flags, which exist only once the current bar is past
            // a pole end, so cur is at least 1 here.
            const FlagUpdate u = update_flag_setup(s, cur, highs[cur], lows[cur], mids[cur], highs[cur - 1],
                                                   lows[cur - 1], base.config);
            if (u == FlagUpdate::Kept) {
                kept.push_back(s);
            } else if (u == FlagUpdate::BrokeOut) {
                // If several flags break out on one bar, each takes an id and consumes its pole,
                // but result holds the last one.
                result = flag_breakout(s, base.next_id, base.bars_seen, base.atr, mids[cur]);
                base.next_id += 1;
                consumed_poles.insert({s.pole_start, s.pole_end});
            }
        }
        active_flags = kept;
        return result;
    }

    GeometricPatternScanner base;
    // highs, lows and mids are parallel and indexed by bar position from 0.
    std::vector<double> highs;
    std::vector<double> lows;
    std::vector<double> mids;
    std::vector<PoleCandidate> pending_poles;
    std::vector<FlagSetup> active_flags;
    // Poles, keyed by (start, end), that already produced a breakout; search_poles and form_flags
    // skip them from then on.
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, PolePairHash> consumed_poles;
};

}  // namespace trelvan::testing
