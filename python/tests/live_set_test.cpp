// The lock-free set of live keys behind the handle and buffer registries,
// against a plain set: insertions through several growths, erasures that
// shift runs of colliding keys back, keys that were never there; and the
// value kept with each key, which only an erasure naming it removes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "python/src/lib/live_set.hpp"

namespace trelvan::binding {
namespace {

TEST(LiveSet, AgreesWithAPlainSetThroughGrowthAndErasures) {
    struct Case {
        const char* name;
        std::uint64_t stride;  // keys are multiples of it, as handle keys and data addresses are
        std::size_t keys;
    };
    const Case cases[] = {{"dense", 1, 3000}, {"handle keys", std::uint64_t{1} << 16, 20000}, {"addresses", 16, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_unique<LiveSet>();
        std::unordered_set<std::uint64_t> model;
        std::mt19937_64 rng(7);
        const auto key = [&](std::size_t i) { return (i + 1) * c.stride; };
        for (int round = 0; round < 4; ++round) {
            for (std::size_t n = 0; n < c.keys; ++n) {
                const std::uint64_t k = key(rng() % c.keys);
                if (model.insert(k).second) {
                    set->insert(k);
                } else {
                    EXPECT_TRUE(set->erase(k));
                    model.erase(k);
                }
            }
            ASSERT_EQ(set->size(), model.size());
            for (std::size_t i = 0; i < c.keys + 8; ++i)
                ASSERT_EQ(set->contains(key(i)), model.count(key(i)) == 1) << "key " << key(i);
        }
        for (std::uint64_t k : model) EXPECT_TRUE(set->erase(k));
        EXPECT_EQ(set->size(), 0u);
        EXPECT_FALSE(set->erase(key(0)));
        EXPECT_FALSE(set->contains(0));  // 0 marks an empty slot: never a member
    }
}

// Each key keeps its value while other keys' erasures shift it back and
// growths copy it: `erase_if` with any other value leaves the key in place,
// with its value it removes the key once.
TEST(LiveSet, ValuesStayWithTheirKeysAndGateTheirErasure) {
    struct Case {
        const char* name;
        std::uint64_t stride;
        std::size_t keys;
    };
    const Case cases[] = {{"dense", 1, 3000}, {"addresses", 16, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_unique<LiveSet>();
        std::unordered_map<std::uint64_t, std::uint64_t> model;
        std::mt19937_64 rng(11);
        const auto key = [&](std::size_t i) { return (i + 1) * c.stride; };
        for (int round = 0; round < 4; ++round) {
            for (std::size_t n = 0; n < c.keys; ++n) {
                const std::uint64_t k = key(rng() % c.keys);
                const auto it = model.find(k);
                if (it == model.end()) {
                    const std::uint64_t v = 1 + rng() % 64;
                    set->insert(k, v);
                    model.emplace(k, v);
                    continue;
                }
                ASSERT_FALSE(set->erase_if(k, it->second + 1));
                ASSERT_FALSE(set->erase_if(k, it->second - 1));
                ASSERT_TRUE(set->contains(k));
                if (rng() % 2 == 0) {
                    ASSERT_TRUE(set->erase_if(k, it->second));
                    ASSERT_FALSE(set->erase_if(k, it->second));
                    model.erase(it);
                }
            }
            ASSERT_EQ(set->size(), model.size());
            for (std::size_t i = 0; i < c.keys + 8; ++i) {
                const auto it = model.find(key(i));
                ASSERT_EQ(set->contains(key(i)), it != model.end()) << "key " << key(i);
            }
        }
        // Every value is still the one inserted with its key.
        for (const auto& [k, v] : model) {
            EXPECT_FALSE(set->erase_if(k, v ^ 64));
            EXPECT_TRUE(set->erase_if(k, v));
        }
        EXPECT_EQ(set->size(), 0u);
    }
}

// The memory a set keeps after a peak of 2^20 keys, all erased again: with
// a value beside every key (the buffer registry) no more than with keys
// alone (the handle registry), whose key tables are kept at their peak
// size. Measured as the allocator's bytes in use (where it reports them).
TEST(LiveSet, AfterAPeakOfKeysTheValuesKeepNoMemory) {
    constexpr std::uint64_t kKeys = std::uint64_t{1} << 20;
    const auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<std::int64_t>(m.uordblks + m.hblkhd);  // heap and mapped blocks
    };
    {
        const std::int64_t before = in_use();
        const auto probe = std::make_unique<char[]>(1 << 20);
        if (in_use() - before < (1 << 20)) GTEST_SKIP() << "the allocator reports no bytes in use";
    }
    struct Measure {
        double peak;  // bytes per key
        double kept;
    };
    const auto measure = [&](bool with_values) {
        const std::int64_t before = in_use();
        auto set = std::make_unique<LiveSet>();
        for (std::uint64_t i = 1; i <= kKeys; ++i) set->insert(i * 16, with_values ? 4096 + i : 0);
        const std::int64_t peak = in_use();
        for (std::uint64_t i = 1; i <= kKeys; ++i) EXPECT_TRUE(set->erase_if(i * 16, with_values ? 4096 + i : 0));
        const std::int64_t kept = in_use();
        EXPECT_EQ(set->size(), 0u);
        return Measure{static_cast<double>(peak - before) / kKeys, static_cast<double>(kept - before) / kKeys};
    };
    const Measure keys = measure(false);
    const Measure values = measure(true);
    std::printf("bytes per key: keys alone %.1f at the peak, %.1f kept; with values %.1f at the peak, %.1f kept\n",
                keys.peak, keys.kept, values.peak, values.kept);
    EXPECT_LE(values.kept, keys.kept + 0.05);  // 128 shards' smallest value tables: 0.016 B a key
    EXPECT_LT(keys.kept, 64.0);
}

}  // namespace
}  // namespace trelvan::binding
