// The lock-free set of live keys behind the handle and buffer registries,
// against a plain set: insertions through several growths, erasures that
// shift runs of colliding keys back, keys that were never there; and the
// value kept with each key, which only an erasure naming it removes.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace trelvan::binding
