#include "core/src/indicators/pending_poles.hpp"

#include <limits>
#include <new>

namespace trelvan {
namespace {

// Thresholds are walked as unsigned bit patterns whose order is the signed order.
std::uint64_t order_bits(std::int64_t v) noexcept {
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

}  // namespace

std::int32_t ThresholdTree::new_node() {
    if (!free_nodes_.empty()) {
        const std::int32_t i = free_nodes_.back();
        free_nodes_.pop_back();
        nodes_[static_cast<std::size_t>(i)] = Node{};
        return i;
    }
    if (nodes_.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw std::bad_alloc();
    nodes_.emplace_back();
    return static_cast<std::int32_t>(nodes_.size() - 1);
}

void ThresholdTree::free_node(std::int32_t i) {
    Node& n = nodes_[static_cast<std::size_t>(i)];
    if (n.leaf >= 0) {
        leaves_[static_cast<std::size_t>(n.leaf)].clear();
        free_leaves_.push_back(n.leaf);
    }
    n = Node{};
    free_nodes_.push_back(i);
}

void ThresholdTree::refresh(std::int32_t i) {
    Node& n = nodes_[static_cast<std::size_t>(i)];
    n.has_best = false;
    if (n.leaf >= 0) {
        const auto& s = leaves_[static_cast<std::size_t>(n.leaf)];
        if (!s.empty()) {
            n.has_best = true;
            n.best = *s.begin();
        }
        return;
    }
    for (std::int32_t c : n.child) {
        if (c < 0) continue;
        const Node& cn = nodes_[static_cast<std::size_t>(c)];
        if (cn.has_best && (!n.has_best || pole_order_before(cn.best, n.best))) {
            n.has_best = true;
            n.best = cn.best;
        }
    }
}

void ThresholdTree::insert(std::int64_t threshold, const PoleOrderKey& key) {
    const std::uint64_t u = order_bits(threshold);
    std::int32_t path[65];
    if (root_ < 0) root_ = new_node();
    std::int32_t cur = root_;
    path[0] = cur;
    for (int level = 63; level >= 0; --level) {
        const int b = static_cast<int>((u >> level) & 1u);
        std::int32_t next = nodes_[static_cast<std::size_t>(cur)].child[b];
        if (next < 0) {
            next = new_node();
            nodes_[static_cast<std::size_t>(cur)].child[b] = next;
        }
        cur = next;
        path[64 - level] = cur;
    }
    Node& leaf = nodes_[static_cast<std::size_t>(cur)];
    if (leaf.leaf < 0) {
        std::int32_t li;
        if (!free_leaves_.empty()) {
            li = free_leaves_.back();
            free_leaves_.pop_back();
        } else {
            leaves_.emplace_back();
            li = static_cast<std::int32_t>(leaves_.size() - 1);
        }
        nodes_[static_cast<std::size_t>(cur)].leaf = li;
    }
    leaves_[static_cast<std::size_t>(nodes_[static_cast<std::size_t>(cur)].leaf)].insert(key);
    for (int k = 64; k >= 0; --k) refresh(path[k]);
}

void ThresholdTree::erase(std::int64_t threshold, const PoleOrderKey& key) {
    if (root_ < 0) return;
    const std::uint64_t u = order_bits(threshold);
    std::int32_t path[65];
    int bits[65];
    std::int32_t cur = root_;
    path[0] = cur;
    for (int level = 63; level >= 0; --level) {
        const int b = static_cast<int>((u >> level) & 1u);
        cur = nodes_[static_cast<std::size_t>(cur)].child[b];
        if (cur < 0) return;
        bits[64 - level] = b;
        path[64 - level] = cur;
    }
    const std::int32_t li = nodes_[static_cast<std::size_t>(cur)].leaf;
    if (li < 0) return;
    leaves_[static_cast<std::size_t>(li)].erase(key);
    // Refresh upwards, freeing nodes left without poles.
    for (int k = 64; k >= 0; --k) {
        refresh(path[k]);
        const Node& n = nodes_[static_cast<std::size_t>(path[k])];
        const bool empty = !n.has_best;
        if (!empty) continue;
        if (k == 0) {
            free_node(path[0]);
            root_ = -1;
        } else {
            free_node(path[k]);
            nodes_[static_cast<std::size_t>(path[k - 1])].child[bits[k]] = -1;
        }
    }
}

std::optional<PoleOrderKey> ThresholdTree::first_met(std::int64_t level) const {
    if (root_ < 0) return std::nullopt;
    const std::uint64_t u = order_bits(level);
    std::optional<PoleOrderKey> best;
    auto take = [&](std::int32_t i) {
        if (i < 0) return;
        const Node& n = nodes_[static_cast<std::size_t>(i)];
        if (n.has_best && (!best || pole_order_before(n.best, *best))) best = n.best;
    };
    std::int32_t cur = root_;
    for (int level_bit = 63; level_bit >= 0 && cur >= 0; --level_bit) {
        const Node& n = nodes_[static_cast<std::size_t>(cur)];
        const int b = static_cast<int>((u >> level_bit) & 1u);
        if (b == 1) take(n.child[0]);  // every threshold there is below the level
        cur = n.child[b];
    }
    take(cur);  // the thresholds equal to the level
    return best;
}

void PendingPoles::add_ready(const PendingPole& p) {
    (p.pole.is_bull ? bull : bear).insert(p.threshold(), p.key());
    ready.emplace(p.seq, p);
}

void PendingPoles::remove_ready(const PendingPole& p) {
    (p.pole.is_bull ? bull : bear).erase(p.threshold(), p.key());
    ready.erase(p.seq);
}

const PendingPole* PendingPoles::first_met(std::int64_t d) const {
    const std::optional<PoleOrderKey> b = bull.first_met(d);
    // The bear level is -D; D is a count difference, far from the int64 limits.
    const std::optional<PoleOrderKey> s = bear.first_met(-d);
    std::optional<PoleOrderKey> pick = b;
    if (s && (!pick || pole_order_before(*s, *pick))) pick = s;
    if (!pick) return nullptr;
    auto it = ready.find(pick->seq);
    return it == ready.end() ? nullptr : &it->second;
}

}  // namespace trelvan
