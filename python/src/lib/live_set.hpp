// A set of non-zero 64-bit keys, each with a 64-bit value, that any number of
// threads look up at once without a lock and without an atomic
// read-modify-write: the registries of live object handles (keys only, every
// value 0) and of live buffers (the value is the buffer's capacity).
//
// The keys are spread by a hash over 128 shards. A shard is an open-addressing
// table (linear probing, at most half full) of atomic words, 0 marking an
// empty slot. Insertions and erasures take the shard's own mutex (padded, so
// shards share no cache line); a look-up of a key only loads:
// - an insertion fills an empty slot and never moves a key, and a growing
//   shard copies its keys into a new table before publishing it, so no
//   look-up misses a key that was there when it began;
// - an erasure shifts the keys after the erased one back (no tombstones) and
//   may move a key past a look-up, so it makes the shard's version odd while
//   it works; a look-up that finds nothing re-reads the version and looks
//   again if an erasure ran meanwhile. A found key needs no such check.
// A replaced key table is kept (never freed) so that a look-up still reading
// it stays valid; the tables a shard has replaced hold fewer slots together
// than its current one.
// The values live apart from the keys, in a table of the shard's own that
// only the shard's mutex guards (no look-up of a key reads it): the keys
// whose value is not 0, with their values. It grows and shrinks with those
// keys and is freed and replaced at will, so after a peak of keys the set
// keeps no more than its key tables. A check of a key together with its
// value (`erase_if`) is one step against every other insertion and erasure
// of that key: of two calls that erase a key, exactly one finds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace trelvan::binding {

struct LiveSet {
    LiveSet();
    // Frees every table; no look-up may be running (the registries
    // themselves are never destroyed).
    ~LiveSet();
    LiveSet(const LiveSet&) = delete;
    LiveSet& operator=(const LiveSet&) = delete;

    // Whether `key` is in the set. Loads only; a key that is found costs
    // the loads of the table pointer and of the slots probed.
    bool contains(std::uint64_t key) const noexcept {
        if (key == 0) return false;
        const std::uint64_t h = mix(key);
        const Shard& s = shards_[h >> (64 - kShardBits)];
        if (probe(s.table.load(std::memory_order_acquire), key, h)) return true;
        return confirm_absent(s, key, h);
    }

    // Adds `key` (not in the set, not 0) with `value`. Throws std::bad_alloc
    // (the key not added) when the shard's key or value table must grow and
    // the new table cannot be had.
    void insert(std::uint64_t key, std::uint64_t value = 0);
    // Removes `key`; false (and nothing done) when it is not in the set.
    bool erase(std::uint64_t key) noexcept;
    // Removes `key` if it is in the set with `value`; false (and nothing
    // done) when it is not in the set or has another value.
    bool erase_if(std::uint64_t key, std::uint64_t value) noexcept;
    // Number of keys (exact while no insertion or erasure runs).
    std::uint64_t size() const noexcept;

private:
    static constexpr unsigned kShardBits = 7;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;

    struct Table {
        std::uint64_t mask;     // slots - 1
        const Table* replaced;  // the table this one replaced, kept
        std::atomic<std::uint64_t>* slots;
    };

    // The keys with a value other than 0, and their values: open addressing
    // (linear probing from the key's home slot, at most half full, erasure by
    // backward shift), under the shard's mutex only. No entries until the
    // first such key; it halves when an eighth full, down to kMinValueSlots.
    struct ValueEntry {
        std::uint64_t key;  // 0: empty
        std::uint64_t value;
    };
    struct Values {
        ValueEntry* entries = nullptr;
        std::uint64_t mask = 0;  // slots - 1, when there are entries
        std::uint64_t count = 0;
    };

    // The table pointer, read by every look-up, on a line of its own; the
    // writers' mutex, version, count and values on the next.
    struct alignas(128) Shard {
        std::atomic<const Table*> table{nullptr};
        alignas(64) std::mutex writer;
        std::atomic<std::uint64_t> version{0};
        std::atomic<std::uint64_t> count{0};
        Values values;
    };

    // A bijective mix (the finaliser of MurmurHash3): top bits choose the
    // shard, low bits the home slot.
    static std::uint64_t mix(std::uint64_t k) noexcept {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ull;
        k ^= k >> 33;
        return k;
    }

    static bool probe(const Table* t, std::uint64_t key, std::uint64_t h) noexcept {
        for (std::uint64_t i = h & t->mask, n = 0; n <= t->mask; i = (i + 1) & t->mask, ++n) {
            // Acquire: a slot an erasure wrote shows the erasure's odd version
            // to the version read after the probe.
            const std::uint64_t k = t->slots[i].load(std::memory_order_acquire);
            if (k == key) return true;
            if (k == 0) return false;
        }
        return false;
    }

    // Backward-shift erasure, in either table: whether the key in slot j,
    // whose home slot is `home`, moves into the hole at `hole` (its home
    // does not lie in the cyclic range (hole, j]).
    static bool moves_into_hole(std::uint64_t hole, std::uint64_t j, std::uint64_t home, std::uint64_t mask) noexcept {
        return ((j - home) & mask) >= ((j - hole) & mask);
    }

    // Looks again until no erasure ran during the look-up.
    static bool confirm_absent(const Shard& s, std::uint64_t key, std::uint64_t h) noexcept;
    // Removes the key of `key`'s shard for which `matches(value)` holds.
    template <class Matches>
    bool erase_where(std::uint64_t key, Matches matches) noexcept;
    static Table* new_table(std::uint64_t slots);
    static void free_tables(const Table* t) noexcept;
    // The value of `key` (0 when it has none).
    static std::uint64_t value_of(const Values& v, std::uint64_t key, std::uint64_t h) noexcept;
    // Room for one more value; throws std::bad_alloc (nothing changed) when
    // a larger table cannot be had.
    static void reserve_value(Values& v);
    // Stores `value` (not 0) for `key` (without one yet), in reserved room.
    static void put_value(Values& v, std::uint64_t key, std::uint64_t h, std::uint64_t value) noexcept;
    // Removes the value of `key` (which has one); the table may shrink.
    static void erase_value(Values& v, std::uint64_t key, std::uint64_t h) noexcept;
    // Moves the values into a table of `slots` entries; false (nothing
    // changed) when it cannot be had.
    static bool rehash_values(Values& v, std::uint64_t slots) noexcept;

    Shard shards_[kShards];
};

}  // namespace trelvan::binding
