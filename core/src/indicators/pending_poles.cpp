/*
 * ThresholdTree keeps its poles in a map ordered by (threshold, order), with a binary tree over
 * threshold offsets from base_ whose nodes cache the first pole of their subtree. insert and erase
 * walk one root-to-leaf path and mend the caches along it. first_met combines the caches of the
 * subtrees that lie below the level. PendingPoles splits ready poles into bull and bear trees and
 * compares the two answers.
 */
#include "core/src/indicators/pending_poles.hpp"

#include <limits>
#include <new>

namespace trelvan {
namespace {

// Thresholds and levels are counts of bar pairs; held within +-2^62 the tree
// never spans more than 2^64 values.
constexpr std::int64_t kLimit = std::int64_t{1} << 62;
std::int64_t held_in(std::int64_t v) noexcept { return v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v); }

}  // namespace

std::int32_t ThresholdTree::new_node() {
    if (!free_nodes_.empty()) {
        const std::int32_t i = free_nodes_.back();
        free_nodes_.pop_back();
        // A reused slot is reset, so no old children or cached best survive.
        nodes_[static_cast<std::size_t>(i)] = Node{};
        return i;
    }
    // Node indices are int32 with -1 meaning none, so the pool stops at the int32 maximum.
    if (nodes_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
    nodes_.emplace_back();
    return static_cast<std::int32_t>(nodes_.size() - 1);
}

void ThresholdTree::free_node(std::int32_t i) {
    nodes_[static_cast<std::size_t>(i)] = Node{};
    free_nodes_.push_back(i);
}

void ThresholdTree::refresh_leaf(std::int32_t i, std::int64_t threshold) {
    Node& n = nodes_[static_cast<std::size_t>(i)];
    // A key with strength +infinity and seq 0 sorts before every real pole at this threshold, so
    // lower_bound lands on the first pole in order there, if there is one.
    auto it = poles_.lower_bound({threshold, PoleOrderKey{std::numeric_limits<double>::infinity(), 0}});
    n.has_best = it != poles_.end() && it->first.first == threshold;
    if (n.has_best) {
        n.best = it->first.second;
        n.best_threshold = threshold;
    }
}

void ThresholdTree::refresh_inner(std::int32_t i) {
    Node& n = nodes_[static_cast<std::size_t>(i)];
    n.has_best = false;
    for (std::int32_t c : n.child) {
        if (c < 0) continue;
        const Node& cn = nodes_[static_cast<std::size_t>(c)];
        if (cn.has_best && (!n.has_best || pole_order_before(cn.best, n.best))) {
            n.has_best = true;
            n.best = cn.best;
            n.best_threshold = cn.best_threshold;
        }
    }
}

bool ThresholdTree::covers(std::int64_t t) const noexcept {
    const __int128 off = static_cast<__int128>(t) - base_;
    // The 128-bit arithmetic keeps both t - base_ and the shift by levels_ from overflowing.
    return off >= 0 && off < (static_cast<__int128>(1) << levels_);
}

void ThresholdTree::insert(const PendingPole& pole) {
    const std::int64_t t = held_in(pole.threshold());
    const PoleOrderKey key = pole.key();
    poles_.emplace(std::make_pair(t, key), pole);
    if (root_ < 0) {
        root_ = new_node();
        // The first pole starts a one-leaf tree at its own threshold.
        base_ = t;
        levels_ = 0;
    }
    // Grow at the root until the span covers t.
    while (!covers(t)) {
        const std::int32_t r = new_node();
        // Growing left moves base_ down by the old span and makes the old root the right child;
        // growing right keeps base_. Example: base 10 with levels 1 spans 10..11, and t = 8 gives
        // base 8 with levels 2, spanning 8..11.
        if (static_cast<__int128>(t) < base_) {
            nodes_[static_cast<std::size_t>(r)].child[1] = root_;
            base_ -= static_cast<__int128>(1) << levels_;
        } else {
            nodes_[static_cast<std::size_t>(r)].child[0] = root_;
        }
        root_ = r;
        levels_ += 1;
        // The new root takes the old root's cached best.
        refresh_inner(r);
    }
    const std::uint64_t u = static_cast<std::uint64_t>(static_cast<__int128>(t) - base_);
    std::int32_t cur = root_;
    // The root plus one node per level.
    std::int32_t path[65];
    path[0] = cur;
    for (int level = levels_ - 1; level >= 0; --level) {
        const int b = static_cast<int>((u >> level) & 1u);
        std::int32_t next = nodes_[static_cast<std::size_t>(cur)].child[b];
        if (next < 0) {
            next = new_node();
            nodes_[static_cast<std::size_t>(cur)].child[b] = next;
        }
        cur = next;
        // path[k] is the node at depth k, so the leaf is path[levels_].
        path[levels_ - level] = cur;
    }
    // A new key can only improve the best of each node on its path.
    for (int k = levels_; k >= 0; --k) {
        Node& n = nodes_[static_cast<std::size_t>(path[k])];
        // Walking up from the leaf, the walk stops at the first node whose best already comes
        // before the key; every ancestor's best is at least as early as that one.
        if (n.has_best && !pole_order_before(key, n.best)) break;
        n.has_best = true;
        n.best = key;
        n.best_threshold = t;
    }
}

void ThresholdTree::erase(const PendingPole& pole) {
    const std::int64_t t = held_in(pole.threshold());
    // A pole that is not held, or a threshold outside the span, leaves the tree as it is.
    if (poles_.erase({t, pole.key()}) == 0 || root_ < 0 || !covers(t)) return;
    const std::uint64_t u = static_cast<std::uint64_t>(static_cast<__int128>(t) - base_);
    std::int32_t path[65];
    int bits[65];
    std::int32_t cur = root_;
    path[0] = cur;
    for (int level = levels_ - 1; level >= 0; --level) {
        const int b = static_cast<int>((u >> level) & 1u);
        cur = nodes_[static_cast<std::size_t>(cur)].child[b];
        if (cur < 0) return;
        bits[levels_ - level] = b;
        path[levels_ - level] = cur;
    }
    // Refresh upwards, freeing nodes left without poles.
    for (int k = levels_; k >= 0; --k) {
        if (k == levels_) {
            // The leaf re-reads its threshold's first pole from the map; an inner node takes the
            // earlier best of its two children.
            refresh_leaf(path[k], t);
        } else {
            refresh_inner(path[k]);
        }
        // A node that still holds a pole stays, but its ancestors are still refreshed, since their
        // cache may name the erased pole.
        if (nodes_[static_cast<std::size_t>(path[k])].has_best) continue;
        free_node(path[k]);
        if (k == 0) {
            root_ = -1;
        } else {
            // bits[k] is the side the walk took into path[k], so this clears the parent's link to
            // the freed node.
            nodes_[static_cast<std::size_t>(path[k - 1])].child[bits[k]] = -1;
        }
    }
}

const PendingPole* ThresholdTree::first_met(std::int64_t level) const {
    if (root_ < 0) return nullptr;
    const std::int64_t v = held_in(level);
    const Node* best = nullptr;
    const Node& root = nodes_[static_cast<std::size_t>(root_)];
    // A level below the span meets no threshold.
    if (static_cast<__int128>(v) < base_) return nullptr;
    if (!covers(v) || root.best_threshold <= v) {
        // Every threshold is met, or the first pole of all is.
        best = &root;
    } else {
        auto take = [&](std::int32_t i) {
            if (i < 0) return;
            const Node& n = nodes_[static_cast<std::size_t>(i)];
            if (n.has_best && (!best || pole_order_before(n.best, best->best))) best = &n;
        };
        const std::uint64_t u = static_cast<std::uint64_t>(static_cast<__int128>(v) - base_);
        std::int32_t cur = root_;
        for (int bit = levels_ - 1; bit >= 0 && cur >= 0; --bit) {
            const Node& n = nodes_[static_cast<std::size_t>(cur)];
            const int b = static_cast<int>((u >> bit) & 1u);
            if (b == 1) take(n.child[0]);  // every threshold there is below the level
            cur = n.child[b];
        }
        take(cur);  // the thresholds equal to the level
    }
    if (!best || !best->has_best) return nullptr;
    // The cache gives a (threshold, key) pair, which is looked up in the map for the pole itself.
    auto it = poles_.find({best->best_threshold, best->best});
    return it == poles_.end() ? nullptr : &it->second;
}

void PendingPoles::add_ready(const PendingPole& p) {
    (p.pole.is_bull ? bull : bear).insert(p);
}

void PendingPoles::remove_ready(const PendingPole& p) {
    (p.pole.is_bull ? bull : bear).erase(p);
}

const PendingPole* PendingPoles::first_met(std::int64_t d) const {
    const PendingPole* b = bull.first_met(d);
    // The bear level is -D; D is a count difference, far from the int64 limits.
    const PendingPole* s = bear.first_met(-d);
    // Only a bear pole that comes strictly first wins, so a tie goes to the bull pole.
    if (s && (!b || pole_order_before(s->key(), b->key()))) return s;
    return b;
}

}  // namespace trelvan
