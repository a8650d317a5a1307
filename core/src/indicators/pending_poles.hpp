// The scanner's pending flag poles in the order it tries them: strength
// descending, earlier join first. A pole's strength is fixed by its bars, and
// the pole is keyed by it on the bar it joins, so that order never changes
// and nothing is ever re-sorted.
//
// A pole can form a flag on the current bar only when its run of lower highs
// minus higher lows (bull; the mirror for bear) since the bar after the pole
// has not gone negative: with D the running count of lower highs minus higher
// lows over all consecutive pairs, a bull pole needs D(now) >= D(end + 1) and
// a bear pole -D(now) >= -D(end + 1). Poles are grouped by that threshold in
// a tree that returns the first pole in order whose threshold is met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trelvan {

// A three-bar pole: `end` is always `start` + 2.
struct PoleCandidate {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool is_bull = false;
    double strength = 0.0;
};

// The order in which poles are tried: greater strength first, then earlier
// join. Strengths of joined poles are never NaN.
struct PoleOrderKey {
    double strength = 0.0;
    std::uint64_t seq = 0;
};
inline bool pole_order_before(const PoleOrderKey& a, const PoleOrderKey& b) noexcept {
    if (a.strength > b.strength) return true;
    if (b.strength > a.strength) return false;
    return a.seq < b.seq;
}
struct PoleOrderLess {
    bool operator()(const PoleOrderKey& a, const PoleOrderKey& b) const noexcept { return pole_order_before(a, b); }
};

// A pending pole with what its flag needs: the pole's top and bottom, and the
// running pair counts at the bar after the pole (known from that bar on).
struct PendingPole {
    PoleCandidate pole;
    std::uint64_t seq = 0;
    double top = 0.0;
    double bottom = 0.0;
    bool has_base = false;
    std::int64_t lower_highs_base = 0;
    std::int64_t higher_lows_base = 0;
    PoleOrderKey key() const noexcept { return {pole.strength, seq}; }
    // The level the current one must reach: D(end + 1) for bull, -D(end + 1) for bear.
    std::int64_t threshold() const noexcept {
        const std::int64_t d = lower_highs_base - higher_lows_base;
        return pole.is_bull ? d : -d;
    }
};

// Poles grouped by an integer threshold; `first_met(level)` is the first pole
// in order among those whose threshold is at most `level`. A binary tree over
// the span of thresholds in use (grown at the root when a threshold falls
// outside it), each node holding the first pole of its subtree; the poles
// themselves sit in one map ordered by (threshold, order).
struct ThresholdTree {
    void insert(const PendingPole& pole);
    void erase(const PendingPole& pole);
    const PendingPole* first_met(std::int64_t level) const;
    bool empty() const noexcept { return root_ < 0; }
    std::size_t size() const noexcept { return poles_.size(); }

private:
    struct Node {
        std::int32_t child[2] = {-1, -1};
        bool has_best = false;
        PoleOrderKey best;
        std::int64_t best_threshold = 0;
    };
    struct PlaceLess {
        bool operator()(const std::pair<std::int64_t, PoleOrderKey>& a,
                        const std::pair<std::int64_t, PoleOrderKey>& b) const noexcept {
            if (a.first != b.first) return a.first < b.first;
            return pole_order_before(a.second, b.second);
        }
    };
    std::int32_t new_node();
    void free_node(std::int32_t i);
    void refresh_leaf(std::int32_t i, std::int64_t threshold);
    void refresh_inner(std::int32_t i);
    bool covers(std::int64_t t) const noexcept;

    std::map<std::pair<std::int64_t, PoleOrderKey>, PendingPole, PlaceLess> poles_;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> free_nodes_;
    std::int32_t root_ = -1;
    // The tree spans thresholds base_ .. base_ + 2^levels_ - 1.
    __int128 base_ = 0;
    int levels_ = 0;
};

struct PendingPoles {
    // Poles that are not yet old enough to form a flag, in join order.
    std::vector<PendingPole> waiting;
    // Poles whose pair has an active flag setup, by pole start.
    std::unordered_map<std::uint64_t, PendingPole> held;
    // Poles that can form, in their order trees.
    ThresholdTree bull;
    ThresholdTree bear;
    // Starts of the pending poles that the pole search can still find again
    // (the pair is (start, start + 2)); older starts are forgotten.
    std::set<std::uint64_t> recent_starts;
    std::uint64_t next_seq = 0;

    void add_ready(const PendingPole& p);
    void remove_ready(const PendingPole& p);
    // The first ready pole in order whose count threshold is met, given the
    // current D.
    const PendingPole* first_met(std::int64_t d) const;
    std::size_t size() const noexcept { return bull.size() + bear.size() + waiting.size() + held.size(); }
};

}  // namespace trelvan
