/*
 * Implements the sharded key set: mix(key) picks a shard by its top 7 bits and a home slot by its
 * low bits. Writers of a shard serialise on its mutex, while contains reads the published table
 * with acquire loads. An insertion grows the key table and reserves value room before it places
 * anything. An erasure shifts keys back between an odd and an even version, which makes
 * confirm_absent look again. Non-zero values live in a separate per-shard table that the key
 * look-ups never read.
 */
#include "python/src/lib/live_set.hpp"

#include <new>
#include <thread>

namespace trelvan::binding {
namespace {
constexpr std::uint64_t kInitialSlots = 16;
constexpr std::uint64_t kMinValueSlots = 8;
}

LiveSet::Table* LiveSet::new_table(std::uint64_t slots) {
    // mask is slots - 1, so slots must be a power of two; only the slot array is allocated
    // nothrow, and the struct is deleted before bad_alloc is thrown.
    auto* t = new Table{slots - 1, nullptr, nullptr};
    t->slots = new (std::nothrow) std::atomic<std::uint64_t>[slots];
    if (t->slots == nullptr) {
        delete t;
        throw std::bad_alloc();
    }
    // Every slot starts at 0, the empty mark that ends a probe.
    for (std::uint64_t i = 0; i < slots; ++i) t->slots[i].store(0, std::memory_order_relaxed);
    return t;
}

// Walks the chain from the current table back through every table it replaced; run only when no
// look-up can be reading them.
void LiveSet::free_tables(const Table* t) noexcept {
    while (t != nullptr) {
        const Table* replaced = t->replaced;
        delete[] t->slots;
        delete t;
        t = replaced;
    }
}

std::uint64_t LiveSet::value_of(const Values& v, std::uint64_t key, std::uint64_t h) noexcept {
    // A count of 0 also covers a null entries array, so the probe below never reads missing
    // memory; since the table is at most half full, the probe always meets an empty slot.
    if (v.count == 0) return 0;
    for (std::uint64_t i = h & v.mask;; i = (i + 1) & v.mask) {
        const ValueEntry& e = v.entries[i];
        if (e.key == key) return e.value;
        if (e.key == 0) return 0;
    }
}

bool LiveSet::rehash_values(Values& v, std::uint64_t slots) noexcept {
    // slots must be a power of two holding more than count entries; the old array is freed only
    // after every entry is re-placed, so a failed allocation leaves v unchanged.
    auto* entries = new (std::nothrow) ValueEntry[slots];
    if (entries == nullptr) return false;
    for (std::uint64_t i = 0; i < slots; ++i) entries[i] = ValueEntry{0, 0};
    const std::uint64_t mask = slots - 1;
    for (std::uint64_t i = 0; v.entries != nullptr && i <= v.mask; ++i) {
        const ValueEntry& e = v.entries[i];
        if (e.key == 0) continue;
        std::uint64_t j = mix(e.key) & mask;
        while (entries[j].key != 0) j = (j + 1) & mask;
        entries[j] = e;
    }
    delete[] v.entries;
    v.entries = entries;
    v.mask = mask;
    return true;
}

void LiveSet::reserve_value(Values& v) {
    const std::uint64_t slots = v.entries == nullptr ? 0 : v.mask + 1;
    // Example: with 8 slots and 3 entries, (3 + 1) * 2 = 8 fits; at 4 entries 10 > 8, so the table
    // doubles to 16. An empty table gets kMinValueSlots.
    if ((v.count + 1) * 2 <= slots) return;
    if (!rehash_values(v, slots == 0 ? kMinValueSlots : slots * 2)) throw std::bad_alloc();
}

void LiveSet::put_value(Values& v, std::uint64_t key, std::uint64_t h, std::uint64_t value) noexcept {
    // Relies on reserve_value having run, so entries exists and an empty slot is reached.
    std::uint64_t i = h & v.mask;
    while (v.entries[i].key != 0) i = (i + 1) & v.mask;
    v.entries[i] = ValueEntry{key, value};
    ++v.count;
}

void LiveSet::erase_value(Values& v, std::uint64_t key, std::uint64_t h) noexcept {
    // The key must be present, or this probe never ends.
    std::uint64_t i = h & v.mask;
    while (v.entries[i].key != key) i = (i + 1) & v.mask;
    // Backward shift, as in the key table (erase_where).
    for (std::uint64_t j = (i + 1) & v.mask;; j = (j + 1) & v.mask) {
        const ValueEntry e = v.entries[j];
        if (e.key == 0) break;
        // Example with mask 15, hole 3, j 5: a key whose home is 4 stays, as (5-4)=1 < (5-3)=2; a
        // key whose home is 2 moves, as 3 >= 2.
        if (moves_into_hole(i, j, mix(e.key) & v.mask, v.mask)) {
            v.entries[i] = e;
            i = j;
        }
    }
    v.entries[i] = ValueEntry{0, 0};
    --v.count;
    // An eighth full: half the slots (a quarter full). When that memory
    // cannot be had the table stays as it is.
    const std::uint64_t slots = v.mask + 1;
    if (slots > kMinValueSlots && v.count * 8 < slots) (void)rehash_values(v, slots / 2);
}

LiveSet::LiveSet() {
    try {
        // If a later shard's table fails, the shards not reached still hold nullptr, which
        // free_tables skips.
        for (Shard& s : shards_) s.table.store(new_table(kInitialSlots), std::memory_order_release);
    } catch (...) {
        for (Shard& s : shards_) free_tables(s.table.load(std::memory_order_relaxed));
        throw;
    }
}

LiveSet::~LiveSet() {
    for (Shard& s : shards_) {
        free_tables(s.table.load(std::memory_order_acquire));
        delete[] s.values.entries;
    }
}

bool LiveSet::confirm_absent(const Shard& s, std::uint64_t key, std::uint64_t h) noexcept {
    for (unsigned round = 0;; ++round) {
        const std::uint64_t version = s.version.load(std::memory_order_acquire);
        // An even version means no erasure is mid-shift; if it is unchanged after the probe, no
        // erasure ran during it, so the absence is real. An odd version or a change means look
        // again.
        if ((version & 1) == 0) {
            if (probe(s.table.load(std::memory_order_acquire), key, h)) return true;
            if (s.version.load(std::memory_order_relaxed) == version) return false;
        }
        if (round >= 16) std::this_thread::yield();  // an erasure is held up in its shard
    }
}

void LiveSet::insert(std::uint64_t key, std::uint64_t value) {
    const std::uint64_t h = mix(key);
    // The shard comes from the top bits and the home slot from the low bits of the same hash, so
    // the two choices use different bits.
    Shard& s = shards_[h >> (64 - kShardBits)];
    std::lock_guard<std::mutex> lock(s.writer);
    const Table* t = s.table.load(std::memory_order_relaxed);
    // Example: with 16 slots, the eighth key gives (7 + 1) * 2 = 16 and fits; the ninth gives 18 >
    // 16, so the table grows to 32 first.
    const std::uint64_t count = s.count.load(std::memory_order_relaxed);
    // Room first, in both tables, so that nothing is added when either
    // cannot grow (a grown key table holds the same keys).
    if ((count + 1) * 2 > t->mask + 1) {
        // Grow: the keys go into a table twice as large, published whole.
        Table* bigger = new_table((t->mask + 1) * 2);
        // The new table is not yet visible to look-ups, so relaxed stores suffice here.
        for (std::uint64_t i = 0; i <= t->mask; ++i) {
            const std::uint64_t k = t->slots[i].load(std::memory_order_relaxed);
            if (k == 0) continue;
            std::uint64_t j = mix(k) & bigger->mask;
            while (bigger->slots[j].load(std::memory_order_relaxed) != 0) j = (j + 1) & bigger->mask;
            bigger->slots[j].store(k, std::memory_order_relaxed);
        }
        // The old table stays reachable through the chain and is never freed while the set lives;
        // the release store publishes the copied keys with the pointer.
        bigger->replaced = t;
        s.table.store(bigger, std::memory_order_release);
        t = bigger;
    }
    if (value != 0) {
        // If this throws, the key table may have grown but holds the same keys, so no key has been
        // added.
        reserve_value(s.values);
        put_value(s.values, key, h, value);
    }
    std::uint64_t i = h & t->mask;
    while (t->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & t->mask;
    // The key is written last, with release, after its value is stored.
    t->slots[i].store(key, std::memory_order_release);
    s.count.store(count + 1, std::memory_order_relaxed);
}

template <class Matches>
bool LiveSet::erase_where(std::uint64_t key, Matches matches) noexcept {
    const std::uint64_t h = mix(key);
    Shard& s = shards_[h >> (64 - kShardBits)];
    std::lock_guard<std::mutex> lock(s.writer);
    const Table* t = s.table.load(std::memory_order_relaxed);
    std::uint64_t i = h & t->mask;
    for (;;) {
        const std::uint64_t k = t->slots[i].load(std::memory_order_relaxed);
        if (k == 0) return false;  // not in the set
        if (k == key) break;
        i = (i + 1) & t->mask;
    }
    // The value is read and compared under the shard's mutex, so erase_if's check and removal are
    // one step against other writers of this key.
    const std::uint64_t value = value_of(s.values, key, h);
    if (!matches(value)) return false;
    const std::uint64_t version = s.version.load(std::memory_order_relaxed);
    s.version.store(version + 1, std::memory_order_relaxed);
    // Backward shift: each later key of the run whose home slot does not lie
    // in (i, j] moves into the hole at i, which moves to j. The slots are
    // written with release, so a look-up that reads one of them (with
    // acquire) then reads the odd version or a later one.
    for (std::uint64_t j = (i + 1) & t->mask;; j = (j + 1) & t->mask) {
        const std::uint64_t k = t->slots[j].load(std::memory_order_relaxed);
        if (k == 0) break;
        if (moves_into_hole(i, j, mix(k) & t->mask, t->mask)) {
            t->slots[i].store(k, std::memory_order_release);
            i = j;
        }
    }
    // The final hole is emptied before the even version is published with release, ending the
    // erasure for look-ups.
    t->slots[i].store(0, std::memory_order_release);
    s.version.store(version + 2, std::memory_order_release);
    s.count.store(s.count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    // Only keys with a non-zero value were put in the value table, so only those are removed from
    // it.
    if (value != 0) erase_value(s.values, key, h);
    return true;
}

bool LiveSet::erase(std::uint64_t key) noexcept {
    return erase_where(key, [](std::uint64_t) { return true; });
}

bool LiveSet::erase_if(std::uint64_t key, std::uint64_t value) noexcept {
    return erase_where(key, [value](std::uint64_t v) { return v == value; });
}

std::uint64_t LiveSet::size() const noexcept {
    std::uint64_t n = 0;
    for (const Shard& s : shards_) n += s.count.load(std::memory_order_relaxed);
    return n;
}

}  // namespace trelvan::binding
