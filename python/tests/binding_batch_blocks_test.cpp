// The batch rule's block path: which adapters take it (decided at compile
// time), and that a state stepped in blocks gives the bytes the row loop
// gives, across block edges, refused blocks, unequal lists and in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "python/src/lib/adapters.hpp"
#include "python/src/lib/adapters_cycle.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/batch.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"
#include "python/src/lib/frame.hpp"

namespace trelvan::binding {
namespace {

using batch_detail::block_steppable;
using F64 = ListView<double>;

// The binding's rows whose states have a block step take the block path.
static_assert(block_steppable<adapters::Macd, MacdResult, F64>());
static_assert(block_steppable<adapters::Willr, double, F64, F64, F64>());
static_assert(block_steppable<adapters::Mom, double, F64>());
static_assert(block_steppable<adapters::Roc, double, F64>());
static_assert(!block_steppable<adapters::Macd, MacdResult, F64, F64>());

// Blocks taken by the toy states' block steps (which refuse a NaN).
int blocks_taken = 0;

// A toy state: a running sum and the last input, in either order of its two
// outputs.
struct SumLast {
    double first;
    double second;
};
template <bool Swapped>
struct Summer {
    explicit Summer(std::uint64_t scale) : scale(static_cast<double>(scale)) {}
    SumLast next(double x) {
        sum += x * scale;
        return Swapped ? SumLast{x, sum} : SumLast{sum, x};
    }
    bool next_run(const double* x, double* first, double* second, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (x[i] != x[i]) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            const SumLast o = next(x[i]);
            first[i] = o.first;
            second[i] = o.second;
        }
        ++blocks_taken;
        return true;
    }
    double scale;
    double sum = 0.0;
};

// Records of the toy output: fields in the output's order, and reversed.
struct InOrder {
    double first;
    double second;
    static constexpr std::uint64_t kEncodedSize = 16;
    template <class O>
    static constexpr InOrder from_fields(const O& o) {
        return InOrder{o.first, o.second};
    }
};
struct Reversed {
    double second;
    double first;
    static constexpr std::uint64_t kEncodedSize = 16;
    template <class O>
    static constexpr Reversed from_fields(const O& o) {
        return Reversed{o.second, o.first};
    }
};
template <class W>
void write(W& w, const InOrder& r) {
    w.f64(r.first);
    w.f64(r.second);
}
template <class W>
void write(W& w, const Reversed& r) {
    w.f64(r.second);
    w.f64(r.first);
}

// A one-output toy: x times the scale, plus the previous input.
struct Scaled {
    explicit Scaled(std::uint64_t scale) : scale(static_cast<double>(scale)) {}
    double next(double x) {
        const double v = x * scale + previous;
        previous = x;
        return v;
    }
    bool next_run(const double* x, double* out, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (x[i] != x[i]) return false;
        for (std::uint64_t i = 0; i < n; ++i) out[i] = next(x[i]);
        ++blocks_taken;
        return true;
    }
    double scale;
    double previous = 0.0;
};
// The one-output toy with its output as a one-field struct (the results of
// a batch written in place are records of one f64).
struct Value {
    double value;
};
struct Valued : Scaled {
    using Scaled::Scaled;
    Value next(double x) { return Value{Scaled::next(x)}; }
};
struct ValueRecord {
    double value;
    static constexpr std::uint64_t kEncodedSize = 8;
    template <class O>
    static constexpr ValueRecord from_fields(const O& o) {
        return ValueRecord{o.value};
    }
};
template <class W>
void write(W& w, const ValueRecord& r) {
    w.f64(r.value);
}
// A two-input toy: a sum of differences.
struct Spread {
    double next(double a, double b) { return total += a - b; }
    bool next_run(const double* a, const double* b, double* out, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i)
            if (a[i] != a[i] || b[i] != b[i]) return false;
        for (std::uint64_t i = 0; i < n; ++i) out[i] = next(a[i], b[i]);
        ++blocks_taken;
        return true;
    }
    double total = 0.0;
};

struct PairInOrder : adapters::Direct<Summer<false>, InOrder> {};
struct PairSwapped : adapters::Direct<Summer<true>, InOrder> {};
struct PairReversedRecord : adapters::Direct<Summer<false>, Reversed> {};
struct One : adapters::Direct<Scaled> {};
struct OneInPlace : adapters::Direct<Valued, ValueRecord> {};
struct Two : adapters::Direct<Spread> {
    static State make() { return State{}; }  // its own make keeps the block path
};
struct OwnNext : adapters::Direct<Scaled> {
    static double next(State& s, double x) { return s.next(-x); }
};
struct OwnTemplateNext : adapters::Direct<Scaled> {
    template <class... A>
    static double next(State& s, A... x) {
        return s.next(x...) + 1.0;
    }
};
struct OwnFinish : adapters::Direct<Scaled> {
    static double finish(double v) { return v; }
};
struct OwnShortcut : adapters::Direct<Scaled> {
    static std::optional<double> next_shortcut(double) { return std::nullopt; }
};
struct OwnRows : adapters::Direct<Scaled> {
    static void batch_rows(ByteWriter&, State&, std::uint64_t, const F64&) {}
};

static_assert(block_steppable<PairInOrder, InOrder, F64>());
static_assert(block_steppable<PairSwapped, InOrder, F64>());  // by name: the record follows the output
static_assert(!block_steppable<PairReversedRecord, Reversed, F64>());
static_assert(block_steppable<One, double, F64>());
static_assert(block_steppable<Two, double, F64, F64>());
static_assert(block_steppable<OneInPlace, ValueRecord, F64>());
static_assert(!block_steppable<OwnNext, double, F64>());
static_assert(!block_steppable<OwnTemplateNext, double, F64>());
static_assert(!block_steppable<OwnFinish, double, F64>());
static_assert(!block_steppable<OwnShortcut, double, F64>());
static_assert(!block_steppable<OwnRows, double, F64>());

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Encoded list bytes (count then big-endian items) of a series.
std::vector<std::uint8_t> list_bytes(const std::vector<double>& v) {
    LumenBuffer b = lower(v);
    std::vector<std::uint8_t> out(b.data, b.data + b.len);
    release_buffer(b);
    return out;
}
F64 view(const std::vector<std::uint8_t>& bytes) {
    return check_list<double>("series", bytes.data(), bytes.size());
}
std::vector<std::uint8_t> taken(LumenBuffer b) {
    std::vector<std::uint8_t> out(b.data, b.data + b.len);
    release_buffer(b);
    return out;
}

// A series of `n` values with NaN at the given rows.
std::vector<double> series(std::uint64_t n, std::uint64_t seed, const std::vector<std::uint64_t>& nan_rows) {
    std::vector<double> v(n);
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (double& x : v) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        x = static_cast<double>(static_cast<std::int64_t>(s >> 11) % 20001 - 10000) / 64.0;
    }
    for (std::uint64_t r : nan_rows)
        if (r < n) v[r] = kNan;
    return v;
}

// The bytes of the row loop: a fresh state stepped row by row, each result
// encoded as the batch encodes it.
template <class Adapter, class Item, class Make, class... V>
std::vector<std::uint8_t> row_loop(Make make, const V&... lists) {
    auto state = make();
    std::uint64_t rows = std::min({static_cast<std::uint64_t>(lists.size())...});
    ByteWriter w(16);
    w.count(rows);
    for (std::uint64_t i = 0; i < rows; ++i) write(w, Adapter::next(state, lists[i]...));
    return taken(w.finish());
}

struct Case {
    std::uint64_t rows;
    std::vector<std::uint64_t> nan_rows;
    int blocks_taken;  // blocks stepped by the block step, the rest row by row
};
const std::vector<Case> kCases = {
    {0, {}, 0},
    {1, {}, 1},
    {2047, {}, 1},
    {2048, {}, 1},
    {2049, {}, 2},
    {7000, {}, 4},
    {7000, {2047, 2048}, 2},       // a NaN at each side of the first block edge
    {7000, {0, 6999}, 2},          // the first and the last row
    {7000, {4095, 4096, 6144}, 1}, // blocks 1, 2 and 3 refused
    {5, {2}, 0},
};

// Runs the batch and the row loop over the same lists and compares their
// bytes, and the blocks the block step took.
template <class Adapter, class Item, class Make, class... V>
void expect_row_loop_bytes(int blocks, Make make, const V&... lists) {
    blocks_taken = 0;
    const auto got = taken(run_batch<Adapter, Item>(make, view(list_bytes(lists))...));
    EXPECT_EQ(blocks_taken, blocks);
    EXPECT_EQ(got, (row_loop<Adapter, Item>(make, lists...)));
}

TEST(BindingBatchBlocks, BlockPathGivesTheRowLoopBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        const std::vector<double> x = series(c.rows, 1, c.nan_rows);
        const std::vector<double> y = series(c.rows + 3, 2, {});  // a longer second list
        const int b = c.blocks_taken;
        expect_row_loop_bytes<PairInOrder, InOrder>(b, [] { return PairInOrder::make(std::uint64_t{3}); }, x);
        expect_row_loop_bytes<PairSwapped, InOrder>(b, [] { return PairSwapped::make(std::uint64_t{3}); }, x);
        expect_row_loop_bytes<One, double>(b, [] { return One::make(std::uint64_t{2}); }, x);
        expect_row_loop_bytes<Two, double>(b, [] { return Two::make(); }, x, y);
        expect_row_loop_bytes<Two, double>(b, [] { return Two::make(); }, y, x);
        // An adapter with its own `next` keeps the row loop (and its results).
        expect_row_loop_bytes<OwnTemplateNext, double>(0, [] { return OwnTemplateNext::make(std::uint64_t{2}); }, x);
        expect_row_loop_bytes<OwnNext, double>(0, [] { return OwnNext::make(std::uint64_t{2}); }, x);
    }
}

TEST(BindingBatchBlocks, InPlaceBlockPathGivesTheRowLoopBytes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows");
        const std::vector<double> x = series(c.rows, 3, c.nan_rows);
        const auto want = row_loop<OneInPlace, ValueRecord>([] { return OneInPlace::make(std::uint64_t{5}); }, x);
        ByteWriter w(4 + x.size() * 8);
        write(w, x);
        ArgBuffers<1> args(std::array<LumenBuffer, 1>{w.finish()});
        const F64 items = args.list<double>(0, "series");
        blocks_taken = 0;
        const auto make = [] { return OneInPlace::make(std::uint64_t{5}); };
        EXPECT_EQ(taken(run_batch_in_place<OneInPlace>(args, 0, make, items)), want);
        EXPECT_EQ(blocks_taken, c.blocks_taken);
    }
}

// The binding's own rows on the block path against their objects' states
// stepped row by row, with NaN rows at the block edges.
TEST(BindingBatchBlocks, BindingRowsGiveTheRowLoopBytes) {
    const std::vector<double> h = series(7000, 4, {2047, 4096}), l = series(7001, 5, {2048}),
                              c = series(7000, 6, {6999});
    const auto hb = list_bytes(h), lb = list_bytes(l), cb = list_bytes(c);
    for (std::uint64_t period : {0ull, 1ull, 2ull, 14ull, 3000ull}) {
        SCOPED_TRACE(period);
        const auto willr = [&] { return adapters::Willr::make(period); };
        EXPECT_EQ(taken(run_batch<adapters::Willr, double>(willr, view(hb), view(lb), view(cb))),
                  (row_loop<adapters::Willr, double>(willr, h, l, c)));
        const auto mom = [&] { return adapters::Mom::make(period); };
        EXPECT_EQ(taken(run_batch<adapters::Mom, double>(mom, view(cb))), (row_loop<adapters::Mom, double>(mom, c)));
        const auto macd = [&] { return adapters::Macd::make(period, period * 2 + 1, period / 2); };
        EXPECT_EQ(taken(run_batch<adapters::Macd, MacdResult>(macd, view(cb))),
                  (row_loop<adapters::Macd, MacdResult>(macd, c)));
    }
}

}  // namespace
}  // namespace trelvan::binding
