/*
 * Tests trelvan::RingBuffer, a deque of doubles whose head and tail are free-running unsigned
 * 64-bit counters masked into a power-of-two slot array, with reads indexed from the tail (the
 * oldest value). The tests check the slot-count rule, construction from vectors and zeros, and
 * pushes and pops at both ends, including counters that wrap below zero. They also cover storage
 * that grows lazily from kFirstSlots up to the full slot count, and copies that stay independent.
 * Batch operations (drop_oldest, push_run, replace_oldest) are compared with the equivalent
 * sequences of single pops and pushes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/src/utils/ring_buffer.hpp"

using trelvan::RingBuffer;

TEST(RingBuffer, CapacityRule) {
    // Slots are the next power of two strictly above the capacity, so 7 gets 8 but 8 gets 16; a
    // capacity of 0 gets 16.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 16}, {1, 2}, {4, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 32}};
    for (auto [cap, slots] : cases) {
        RingBuffer rb(cap);
        EXPECT_EQ(rb.slot_count(), slots) << "capacity " << cap;
        EXPECT_EQ(rb.len(), 0u);
        // at reads fresh slots as zeros even when nothing is held.
        for (std::uint64_t i = 0; i < slots; ++i) EXPECT_EQ(rb.at(i), 0.0);
    }
}

TEST(RingBuffer, FromVec) {
    // Seven values lay out like capacity 7: slots 0..6 are filled, head ends at 7 and tail stays
    // 0.
    RingBuffer rb = RingBuffer::from_vec(std::vector<double>(7, 0.0));
    EXPECT_EQ(rb.slot_count(), 8u);
    EXPECT_EQ(rb.len(), 7u);
    EXPECT_EQ(rb.head(), 7u);
    EXPECT_EQ(rb.tail(), 0u);
    RingBuffer empty = RingBuffer::from_vec({});
    EXPECT_EQ(empty.slot_count(), 16u);
    EXPECT_EQ(empty.len(), 0u);
    RingBuffer vals = RingBuffer::from_vec({1.0, 2.0, 3.0});
    EXPECT_EQ(vals.to_vec_from(0), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(RingBuffer, PopOnEmptyChangesNothing) {
    RingBuffer rb(4);
    // An empty pop from either end returns nullopt rather than throwing.
    EXPECT_FALSE(rb.pop().has_value());
    EXPECT_FALSE(rb.pop_back().has_value());
    EXPECT_EQ(rb.head(), 0u);
    EXPECT_EQ(rb.tail(), 0u);
    EXPECT_EQ(rb.len(), 0u);
}

TEST(RingBuffer, PushFrontWrapsTail) {
    RingBuffer rb(4);
    rb.push_front(5.0);
    // Decrementing tail from 0 wraps the unsigned counter, and masked it lands on the last slot.
    EXPECT_EQ(rb.tail(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(rb.front(), 5.0);
    EXPECT_EQ(rb.back(), 5.0);  // head 0: back reads slot (0 - 1) & mask, the last slot
    // get is tail-relative, so get(0) is the front.
    EXPECT_EQ(*rb.get(0), 5.0);
}

TEST(RingBuffer, BackPushedWindow) {
    RingBuffer rb(3);
    for (int i = 1; i <= 10; ++i) {
        // Capacity 3 is not enforced by push, so the loop pops by hand to keep the newest three.
        rb.push(i);
        if (rb.len() > 3) rb.pop();
    }
    EXPECT_EQ(rb.to_vec_from(0), (std::vector<double>{8, 9, 10}));
    EXPECT_EQ(rb.to_vec_from(1), (std::vector<double>{9, 10}));
    // Starting indexes at or past len yield an empty vector, not an error.
    EXPECT_TRUE(rb.to_vec_from(3).empty());
    EXPECT_TRUE(rb.to_vec_from(99).empty());
    EXPECT_EQ(rb.front(), 8.0);
    EXPECT_EQ(rb.back(), 10.0);
    // get returns nullopt past len.
    EXPECT_FALSE(rb.get(3).has_value());
}

TEST(RingBuffer, FrontPushedWindow) {
    // Starting with four zeros makes the first iteration already pop_back a zero, so after 9
    // pushes only 9, 8, 7, 6 remain.
    RingBuffer rb = RingBuffer::from_vec(std::vector<double>(4, 0.0));
    for (int i = 1; i <= 9; ++i) {
        if (rb.len() == 4) rb.pop_back();
        rb.push_front(i);
    }
    EXPECT_EQ(rb.to_vec_from(0), (std::vector<double>{9, 8, 7, 6}));
}

TEST(RingBuffer, NeverPoppedKeepsNewestSlots) {
    RingBuffer rb(5);  // 8 slots
    const std::uint64_t n = 1000;
    // len reaches 1000 although there are only 8 slots; later pushes overwrite, so only the newest
    // 8 indexes (992..999) are readable.
    for (std::uint64_t i = 0; i < n; ++i) rb.push(static_cast<double>(i));
    EXPECT_EQ(rb.len(), n);
    for (std::uint64_t k = 0; k < rb.slot_count(); ++k) {
        EXPECT_EQ(*rb.get(n - 1 - k), static_cast<double>(n - 1 - k));
    }
}

TEST(RingBuffer, HugeCapacityFailsCleanly) {
    // The constructor rejects these capacities with std::length_error instead of attempting the
    // allocation.
    EXPECT_THROW(RingBuffer(std::uint64_t{1} << 59), std::length_error);
    EXPECT_THROW(RingBuffer(std::numeric_limits<std::uint64_t>::max()), std::length_error);
    try {
        RingBuffer rb(std::uint64_t{1} << 59);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "capacity overflow");
    }
}

TEST(RingBuffer, LargeCapacityIsLazy) {
    // 2^25 slots (256 MiB) of zero pages: untouched storage costs nothing.
    RingBuffer rb((std::uint64_t{1} << 25) - 1);
    rb.push(1.0);
    EXPECT_EQ(rb.back(), 1.0);
    RingBuffer copy = rb;
    EXPECT_EQ(copy.back(), 1.0);
}

TEST(RingBuffer, StorageGrowsWithTheValuesHeld) {
    // Capacity 10000 (16384 slots): storage starts at kFirstSlots and
    // doubles as pushes fill it, keeping counters and positions; pushed from
    // the back, from the front and in runs, every read is the full storage's.
    const std::uint64_t cap = 10000;
    // The three buffers get the same 12000 values pushed one by one from the back, one by one from
    // the front, and in runs.
    RingBuffer back(cap), front(cap), runs(cap);
    EXPECT_EQ(back.slot_count(), RingBuffer::kFirstSlots);
    std::vector<double> xs(12000);
    for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<double>(i) * 0.5;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        back.push(xs[i]);
        if (back.len() > cap) back.pop();
        front.push_front(xs[i]);
        if (front.len() > cap) front.pop_back();
    }
    for (std::size_t i = 0; i < xs.size(); i += 700) {
        // There are 17 runs of 700 (11900 values) and a last run of 100.
        const std::uint64_t n = i + 700 <= xs.size() ? 700 : xs.size() - i;
        runs.push_run(xs.data() + i, n);
        // drop_oldest trims a whole run's excess at once, matching one pop per push.
        if (runs.len() > cap) runs.drop_oldest(runs.len() - cap);
    }
    for (RingBuffer* rb : {&back, &front, &runs}) {
        EXPECT_EQ(rb->len(), cap);
        // Holding 10000 values, every storage has grown to its full 16384 slots.
        EXPECT_EQ(rb->slot_count(), 16384u);
    }
    // 12000 pushes and 2000 pops leave head at 12000 and tail at 2000.
    EXPECT_EQ(back.head(), 12000u);
    EXPECT_EQ(back.tail(), 2000u);
    for (std::uint64_t k = 0; k < cap; ++k) {
        ASSERT_EQ(back.at(k), xs[2000 + k]);
        ASSERT_EQ(runs.at(k), xs[2000 + k]);
        // Front-pushed, the newest is at index 0, so index k holds xs[11999 - k].
        ASSERT_EQ(front.at(k), xs[xs.size() - 1 - k]);
    }
    RingBuffer copy = back;
    // This push brings the copy to 10001 values, since push never caps at capacity; index 0 is
    // unchanged.
    copy.push(1.0);
    EXPECT_EQ(copy.back(), 1.0);
    EXPECT_EQ(copy.at(0), xs[2000]);
    // A huge capacity holds only what was pushed.
    RingBuffer huge(std::uint64_t{1} << 40);
    for (int i = 0; i < 5000; ++i) huge.push(i);
    // Storage doubled only until it held 5000 values, not toward the 2^40 capacity.
    EXPECT_EQ(huge.slot_count(), 8192u);
    EXPECT_EQ(huge.at(4999), 4999.0);
}

TEST(RingBuffer, FrontPushedFromEmptyWrapsBothCounters) {
    // A front-pushed window started with RingBuffer(n), not from_vec: tail
    // counts down from 0 and the first pop_back moves head below 0.
    RingBuffer rb(3);
    for (int i = 1; i <= 50; ++i) {
        if (rb.len() == 3) {
            // pop_back returns the value pushed three iterations earlier, i - 3.
            const double dropped = *rb.pop_back();
            EXPECT_EQ(dropped, static_cast<double>(i - 3));
        }
        rb.push_front(i);
        for (std::uint64_t k = 0; k < rb.len(); ++k) EXPECT_EQ(*rb.get(k), static_cast<double>(i - static_cast<int>(k)));
        EXPECT_EQ(rb.front(), static_cast<double>(i));
    }
    EXPECT_EQ(rb.head(), std::numeric_limits<std::uint64_t>::max() - 46);  // 0 - 47 pops
    EXPECT_EQ(rb.tail(), std::numeric_limits<std::uint64_t>::max() - 49);  // 0 - 50 pushes
    EXPECT_EQ(rb.back(), 48.0);
    EXPECT_EQ(rb.to_vec_from(0), (std::vector<double>{50, 49, 48}));
}

TEST(RingBuffer, CopyIsIndependent) {
    RingBuffer a(4);
    a.push(1.0);
    a.push(2.0);
    // b gets its own storage: b's push and a's later pop do not show in the other.
    RingBuffer b = a;
    b.push(3.0);
    a.pop();
    EXPECT_EQ(a.to_vec_from(0), (std::vector<double>{2.0}));
    EXPECT_EQ(b.to_vec_from(0), (std::vector<double>{1.0, 2.0, 3.0}));
    a = b;
    EXPECT_EQ(a.to_vec_from(0), (std::vector<double>{1.0, 2.0, 3.0}));
    // Assignment also carries over b's slot count.
    EXPECT_EQ(a.slot_count(), 8u);
}

namespace trelvan {
namespace {

TEST(RingBuffer, ZerosHoldsThatManyZeros) {
    // zeros(n) matches from_vec of n zeros: head n, tail 0, same slot rule.
    RingBuffer rb = RingBuffer::zeros(7);
    EXPECT_EQ(rb.slot_count(), 8u);
    EXPECT_EQ(rb.len(), 7u);
    EXPECT_EQ(rb.head(), 7u);
    EXPECT_EQ(rb.tail(), 0u);
    for (std::uint64_t i = 0; i < 7; ++i) EXPECT_EQ(*rb.get(i), 0.0);
    RingBuffer empty = RingBuffer::zeros(0);
    EXPECT_EQ(empty.slot_count(), 16u);
    EXPECT_EQ(empty.len(), 0u);
    EXPECT_THROW(RingBuffer::zeros(std::uint64_t{1} << 62), std::length_error);
}

}  // namespace
}  // namespace trelvan

TEST(RingBuffer, DropOldestIsPopsUnread) {
    // k of 5 and 9 reach or pass the 5 values held (8 slots, capacity 4 not enforced); drop_oldest
    // must then stop where extra pops on empty would, with the same tail.
    for (std::uint64_t k : {0u, 1u, 3u, 5u, 9u}) {
        RingBuffer dropped(4), popped(4);
        for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) {
            dropped.push(v);
            popped.push(v);
        }
        dropped.drop_oldest(k);
        for (std::uint64_t i = 0; i < k; ++i) (void)popped.pop();
        EXPECT_EQ(dropped.len(), popped.len()) << k;
        EXPECT_EQ(dropped.tail(), popped.tail()) << k;
        EXPECT_EQ(dropped.to_vec_from(0), popped.to_vec_from(0)) << k;
    }
}

TEST(RingBuffer, ReplaceOldestIsPopThenPush) {
    // {capacity, values held}: a partly filled window, one holding as many
    // values as its storage has slots (the slot read is the slot written),
    // and a growing one whose first storage is full (no growth may follow).
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {7, 3}, {7, 8}, {10000, RingBuffer::kFirstSlots}};
    for (auto [cap, held] : cases) {
        RingBuffer replaced(cap), reference(cap);
        for (std::uint64_t i = 0; i < held; ++i) {
            replaced.push(static_cast<double>(i) + 0.25);
            reference.push(static_cast<double>(i) + 0.25);
        }
        // The slot count is recorded to confirm replace_oldest never grows storage.
        const std::uint64_t slots = replaced.slot_count();
        for (int step = 0; step < 20; ++step) {
            const double v = -1.5 * step;
            const std::optional<double> popped = reference.pop();
            reference.push(v);
            ASSERT_TRUE(popped.has_value());
            // replace_oldest returns the evicted oldest value and writes v as the newest.
            EXPECT_EQ(replaced.replace_oldest(v), *popped) << cap << " step " << step;
        }
        EXPECT_EQ(replaced.len(), held) << cap;
        EXPECT_EQ(replaced.slot_count(), slots) << cap;
        EXPECT_EQ(replaced.head(), reference.head()) << cap;
        EXPECT_EQ(replaced.tail(), reference.tail()) << cap;
        EXPECT_EQ(replaced.to_vec_from(0), reference.to_vec_from(0)) << cap;
        if (held < cap) {
            // A push still grows a full storage below the capacity.
            replaced.push(9.0);
            // Only the {10000, kFirstSlots} case is full (held equals slots) and doubles; {7, 3}
            // already has all 8 slots and keeps them. {7, 8} skips this block, as 8 exceeds
            // capacity 7.
            EXPECT_EQ(replaced.slot_count(), held == slots ? 2 * slots : slots) << cap;
            EXPECT_EQ(replaced.back(), 9.0) << cap;
            EXPECT_EQ(replaced.at(0), reference.at(0)) << cap;
        }
    }
}
