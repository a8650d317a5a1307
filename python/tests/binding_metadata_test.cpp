// The exported description records and checksum entries of the binding
// library: every checksum entry answers the 16-bit fold of the 64-bit FNV-1a
// hash of its own record, on every call and on several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "python/src/lib/metadata.hpp"

extern "C" {
// The namespace record is declared with C linkage and no size, so the test can read only the
// leading bytes it compares.
extern const std::uint8_t CROSSBIND_META_NAMESPACE_TRELVAN_PYTHON[];
// One checksum entry declared by name, so its value can be pinned beside the table-wide check.
std::uint16_t crossbind_trelvan_python_checksum_func_nse_risk_free_rate();
}

namespace trelvan::binding {
namespace {

// 64-bit FNV-1a: start from the offset basis, then for each byte XOR it in before multiplying by
// the FNV prime, wrapping modulo 2^64. An empty input returns the basis unchanged, which the first
// reference check relies on.
std::uint64_t fnv1a64(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ULL;
    }
    return h;
}

// XORs the four 16-bit lanes of the hash and keeps the low 16 bits; for 0x0001000200030004 that is
// 4 ^ 3 ^ 2 ^ 1 = 4.
std::uint16_t fold16(std::uint64_t h) { return static_cast<std::uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)); }

TEST(BindingMetadata, HashReferenceValues) {
    EXPECT_EQ(fnv1a64(nullptr, 0), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64(reinterpret_cast<const std::uint8_t*>("a"), 1), 0xaf63dc4c8601ec8cULL);
}

TEST(BindingMetadata, EveryChecksumIsTheFoldOfItsRecord) {
    std::set<std::string> symbols;
    std::size_t entries = 0;
    for (const auto& r : kDescriptionRecords) {
        ASSERT_NE(r.bytes, nullptr);
        ASSERT_GT(r.size, 0u);
        // insert reports false for a repeat, so every symbol must be unique.
        EXPECT_TRUE(symbols.insert(r.symbol).second) << r.symbol;
        if (r.checksum != nullptr) {
            ++entries;
            EXPECT_EQ(r.checksum(), fold16(fnv1a64(r.bytes, r.size))) << r.symbol;
        }
    }
    // Exact counts: 603 distinct records, 420 of them with a checksum entry.
    EXPECT_EQ(symbols.size(), 603u);
    EXPECT_EQ(entries, 420u);
    EXPECT_EQ(crossbind_trelvan_python_checksum_func_nse_risk_free_rate(), 0xd5f5);
    const std::uint8_t ns[] = {6, 14, 't', 'r', 'e', 'l', 'v', 'a', 'n', '_', 'p', 'y', 't', 'h', 'o', 'n',
                               14, 't', 'r', 'e', 'l', 'v', 'a', 'n', '_', 'p', 'y', 't', 'h', 'o', 'n'};
    // Compares only the first sizeof ns bytes, so the record may continue past them.
    EXPECT_EQ(std::memcmp(CROSSBIND_META_NAMESPACE_TRELVAN_PYTHON, ns, sizeof ns), 0);
}

TEST(BindingMetadata, ChecksumsAnswerTheSameOnEveryThread) {
    std::vector<std::uint16_t> first;
    for (const auto& r : kDescriptionRecords) {
        if (r.checksum != nullptr) first.push_back(r.checksum());
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::size_t i = 0;
                for (const auto& r : kDescriptionRecords) {
                    // i advances only for records with a checksum, in the order used to fill
                    // first, so it lines up with that vector; each thread counts into its own
                    // slot, so no counter is shared.
                    if (r.checksum != nullptr && r.checksum() != first[i++]) ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace trelvan::binding
