/*
 * Checks ThresholdTree and PendingPoles against brute-force answers. The randomized test applies
 * random inserts and erases of bull poles to a tree and to a plain vector kept in step. After each
 * step it requires tree.first_met(level) to return the same pole as a linear scan over the vector,
 * and the two sizes to agree. The second test adds one bull and one bear pole to PendingPoles and
 * checks which one each level picks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/src/indicators/pending_poles.hpp"

using namespace trelvan;

namespace {

// Builds a pole that already has a base; only seq, strength and the requested threshold vary
// between the poles it makes.
PendingPole pole(std::uint64_t seq, double strength, std::int64_t threshold, bool bull) {
    PendingPole p;
    p.pole = PoleCandidate{seq, seq + 2, bull, strength};
    p.seq = seq;
    p.has_base = true;
    // threshold() is the base difference, negated for bear poles.
    p.lower_highs_base = bull ? threshold : -threshold;
    p.higher_lows_base = 0;
    return p;
}

}  // namespace

TEST(PendingPoles, TreeReturnsTheFirstPoleWhoseThresholdIsMet) {
    std::mt19937_64 rng(11);
    for (int round = 0; round < 20; ++round) {
        ThresholdTree tree;
        std::vector<PendingPole> live;
        std::uniform_int_distribution<int> op(0, 9);
        // Even rounds draw thresholds and levels from ±40, so equal thresholds and met/unmet
        // boundaries are frequent; odd rounds spread them over ±5000000.
        const std::int64_t spread = round % 2 == 0 ? 40 : 5000000;
        std::uniform_int_distribution<std::int64_t> th(-spread, spread);
        std::uniform_int_distribution<int> strength(1, 6);  // many ties
        std::uint64_t seq = 0;
        for (int step = 0; step < 3000; ++step) {
            const int o = op(rng);
            // Values 0–4 insert, 5–7 erase, and 8–9 only query; an empty vector forces an insert
            // so pick never gets an empty range.
            if (o < 5 || live.empty()) {
                // Round 4 is an even round, so levels stay within ±40 while every threshold is at
                // least 2^61 − 40; no pole is ever met and first_met must return null on every
                // step.
                PendingPole p = pole(seq++, strength(rng), th(rng) + (round == 4 ? (std::int64_t{1} << 61) : 0), true);
                tree.insert(p);
                live.push_back(p);
            } else if (o < 8) {
                std::uniform_int_distribution<std::size_t> pick(0, live.size() - 1);
                const std::size_t k = pick(rng);
                tree.erase(live[k]);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            }
            const std::int64_t level = th(rng);
            const PendingPole* expect = nullptr;
            for (const PendingPole& p : live) {
                // Among poles whose threshold is at or below the level, the scan keeps the one
                // that pole_order_before ranks first.
                if (p.threshold() <= level && (!expect || pole_order_before(p.key(), expect->key()))) expect = &p;
            }
            const PendingPole* got = tree.first_met(level);
            ASSERT_EQ(got == nullptr, expect == nullptr) << round << " " << step;
            if (got) {
                // Poles are compared by seq because each pole gets a distinct seq.
                ASSERT_EQ(got->seq, expect->seq) << round << " " << step;
            }
            ASSERT_EQ(tree.size(), live.size());
        }
        // Erasing every remaining pole must leave the tree empty, which checks that erase removes
        // exactly the given pole.
        for (const PendingPole& p : live) tree.erase(p);
        EXPECT_TRUE(tree.empty());
    }
}

TEST(PendingPoles, BearPolesUseTheMirroredLevel) {
    PendingPoles pp;
    pp.add_ready(pole(0, 5.0, 3, true));    // bull: met when D >= 3
    pp.add_ready(pole(1, 4.0, -2, false));  // bear: met when -D >= -2, D <= 2
    // At D = 3 the bear pole's condition D ≤ 2 fails, so only the bull pole can be returned.
    const PendingPole* a = pp.first_met(3);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->seq, 0u);
    // At D = 0 the bull pole, which needs 3, is not met, so the bear pole is the one returned.
    const PendingPole* b = pp.first_met(0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->seq, 1u);
}
