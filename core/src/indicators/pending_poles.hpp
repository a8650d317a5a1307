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

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_set>
#include <unordered_map>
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

// Poles grouped by an integer threshold; `first_met(level)` is the first pole
// in order among those whose threshold is at most `level`. A binary tree over
// the 64-bit threshold range, built only along the thresholds in use, with
// the poles of one threshold in an ordered set at its leaf.
struct ThresholdTree {
    void insert(std::int64_t threshold, const PoleOrderKey& key);
    void erase(std::int64_t threshold, const PoleOrderKey& key);
    std::optional<PoleOrderKey> first_met(std::int64_t level) const;
    bool empty() const noexcept { return root_ < 0; }

private:
    struct Node {
        std::int32_t child[2] = {-1, -1};
        std::int32_t leaf = -1;  // index into leaves_ (leaf nodes only)
        bool has_best = false;
        PoleOrderKey best;
    };
    std::int32_t new_node();
    void free_node(std::int32_t i);
    void refresh(std::int32_t i);

    std::vector<Node> nodes_;
    std::vector<std::int32_t> free_nodes_;
    std::vector<std::set<PoleOrderKey, PoleOrderLess>> leaves_;
    std::vector<std::int32_t> free_leaves_;
    std::int32_t root_ = -1;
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
    // The level compared with the threshold: D for bull, -D for bear.
    std::int64_t threshold() const noexcept {
        const std::int64_t d = lower_highs_base - higher_lows_base;
        return pole.is_bull ? d : -d;
    }
};

struct PendingPoles {
    // Poles that are not yet old enough to form a flag, in join order.
    std::vector<PendingPole> waiting;
    // Poles whose pair has an active flag setup, by pole start.
    std::unordered_map<std::uint64_t, PendingPole> held;
    // Poles that can form, by join number, and their order trees.
    std::unordered_map<std::uint64_t, PendingPole> ready;
    ThresholdTree bull;
    ThresholdTree bear;
    // Starts of every pending pole (the pair is (start, start + 2)).
    std::unordered_set<std::uint64_t> starts;
    std::uint64_t next_seq = 0;

    void add_ready(const PendingPole& p);
    void remove_ready(const PendingPole& p);
    // The first ready pole in order whose count threshold is met, given the
    // current D.
    const PendingPole* first_met(std::int64_t d) const;
    std::size_t size() const noexcept { return starts.size(); }
};

}  // namespace trelvan
