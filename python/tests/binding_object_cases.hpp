// Table-driven checks of binding objects against their core states: every
// object of a table is built through its constructor entry and, beside it,
// the same core state directly; both are stepped over one seeded random walk
// (NaN, infinities, zero ranges, a gap) and every record field or list item
// must be equal bit for bit. The batch entry must give the object's values,
// warm-up included, for unequal list lengths and empty lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"

using U = std::uint64_t;
using B = LumenBuffer;
using S = LumenCallStatus;
using H = ObjectHandle;

// The entries of the objects under test: constructor, next, free, batch.
#define OBJECT_ENTRIES(low, ctor_params, next_params, next_result, batch_params)             \
    H crossbind_trelvan_python_fn_constructor_##low##_new ctor_params;                       \
    next_result crossbind_trelvan_python_fn_method_##low##_next next_params;                 \
    void crossbind_trelvan_python_fn_free_##low(H, S*);                                      \
    H crossbind_trelvan_python_fn_clone_##low(H, S*);                                        \
    B crossbind_trelvan_python_fn_func_##low batch_params;
// The same where the batch function has a name of its own.
#define OBJECT_ENTRIES_NAMED(low, func, ctor_params, next_params, next_result, batch_params) \
    H crossbind_trelvan_python_fn_constructor_##low##_new ctor_params;                       \
    next_result crossbind_trelvan_python_fn_method_##low##_next next_params;                 \
    void crossbind_trelvan_python_fn_free_##low(H, S*);                                      \
    H crossbind_trelvan_python_fn_clone_##low(H, S*);                                        \
    B crossbind_trelvan_python_fn_func_##func batch_params;

namespace trelvan::binding::object_cases {

using Bytes = std::vector<std::uint8_t>;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The encoding of one record field or of a double result.
inline void put(Bytes& out, double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
inline void put(Bytes& out, std::int8_t v) { out.push_back(static_cast<std::uint8_t>(v)); }
inline void put(Bytes& out, bool v) { out.push_back(v ? 1 : 0); }
inline void put(Bytes& out, std::int32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
template <class... F>
inline Bytes fields(F... f) {
    Bytes out;
    (put(out, f), ...);
    return out;
}

inline Bytes take(LumenBuffer b) {
    Bytes out(b.data, b.data + b.len);
    release_buffer(b);
    return out;
}
inline Bytes take(double v) { return fields(v); }

inline std::string error_text(S& st) {
    std::string text(reinterpret_cast<const char*>(st.error_buf.data), st.error_buf.len);
    release_buffer(st.error_buf);
    st = S{};
    return text;
}

inline LumenBuffer list_arg(const std::vector<double>& values) {
    ByteWriter w(4);
    write(w, values);
    return w.finish();
}

// One bar of every input an object may take.
struct Bar {
    double high, low, close, volume, price;
};

// A seeded random walk with a NaN bar, infinite bars, bars of zero range and
// a gap; `flat` makes every bar's range zero.
inline std::vector<Bar> walk(std::uint64_t seed, std::size_t n) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Bar> out;
    double p = 100.0;
    for (std::size_t i = 0; i < n; ++i) {
        p += step(rng);
        if (i == n / 2) p += 25.0;  // the gap
        const double up = unit(rng) * 2.0, down = unit(rng) * 2.0;
        Bar b{p + up, p - down, p - down + (up + down) * unit(rng), 1000.0 * unit(rng), p};
        if (i % 37 == 11) b.high = b.low = b.close = b.price = p;  // zero range
        out.push_back(b);
    }
    const std::size_t specials[] = {n - 40, n - 30, n - 20};
    const double values[] = {kNaN, kInf, -kInf};
    for (int k = 0; k < 3; ++k) {
        Bar& b = out[specials[k]];
        b = Bar{values[k], values[k], values[k], values[k], values[k]};
    }
    return out;
}

// Inputs of an object's `next`, in order.
enum class Inputs { Series, HighLow, HighLowClose, HighLowCloseVolume, PriceVolume, CloseOpen };

inline std::vector<double> row(Inputs kind, const Bar& b) {
    switch (kind) {
        case Inputs::Series: return {b.price};
        case Inputs::HighLow: return {b.high, b.low};
        case Inputs::HighLowClose: return {b.high, b.low, b.close};
        case Inputs::HighLowCloseVolume: return {b.high, b.low, b.close, b.volume};
        case Inputs::PriceVolume: return {b.price, b.volume};
        case Inputs::CloseOpen: return {b.close, b.price};  // the walk's price as the open
    }
    return {};
}

// One object of the table: how to build it through its entry, step it and
// run its batch entry, and how to build and step the same core state.
struct Case {
    const char* name;
    Inputs inputs;
    std::function<H(S*)> construct;
    std::function<Bytes(H, const std::vector<double>&, S*)> next;
    std::function<void(H, S*)> free;
    std::function<H(H, S*)> clone;
    std::function<LumenBuffer(const std::vector<LumenBuffer>&, S*)> batch;
    // A fresh core state stepped over rows: each row's expected bytes.
    std::function<std::function<Bytes(const std::vector<double>&)>()> direct;
};

template <class Core, class Make, class Fill>
std::function<std::function<Bytes(const std::vector<double>&)>()> core(Make make, Fill fill) {
    return [make, fill] {
        auto state = std::make_shared<Core>(make());
        return [state, fill](const std::vector<double>& in) -> Bytes {
            Core& s = *state;
            if constexpr (requires { s.next(0.0); }) {
                return fill(s.next(in.at(0)));
            } else if constexpr (requires { s.next(0.0, 0.0); }) {
                return fill(s.next(in.at(0), in.at(1)));
            } else if constexpr (requires { s.next(0.0, 0.0, 0.0); }) {
                return fill(s.next(in.at(0), in.at(1), in.at(2)));
            } else {
                return fill(s.next(in.at(0), in.at(1), in.at(2), in.at(3)));
            }
        };
    };
}

#define ENTRY(kind, low) crossbind_trelvan_python_fn_##kind##_##low
#define NEXT_1(low) [](H h, const std::vector<double>& v, S* s) { return take(ENTRY(method, low##_next)(h, v[0], s)); }
#define NEXT_2(low) [](H h, const std::vector<double>& v, S* s) { return take(ENTRY(method, low##_next)(h, v[0], v[1], s)); }
#define NEXT_3(low) \
    [](H h, const std::vector<double>& v, S* s) { return take(ENTRY(method, low##_next)(h, v[0], v[1], v[2], s)); }
#define NEXT_4(low) \
    [](H h, const std::vector<double>& v, S* s) { return take(ENTRY(method, low##_next)(h, v[0], v[1], v[2], v[3], s)); }
#define LIFE(low) [](H h, S* s) { ENTRY(free, low)(h, s); }, [](H h, S* s) { return ENTRY(clone, low)(h, s); }
#define BATCH(low, ...) [](const std::vector<LumenBuffer>& l, S* s) { return ENTRY(func, low)(__VA_ARGS__, s); }

inline const auto one = [](double v) { return fields(v); };

// Steps an object through its entries over the rows: the encoded result of
// each row, stopping at the first failure (its text in `failure`).
inline std::vector<Bytes> through_object(const Case& c, const std::vector<std::vector<double>>& rows,
                                  std::string& failure) {
    S st{};
    H h = c.construct(&st);
    EXPECT_EQ(st.code, 0);
    std::vector<Bytes> out;
    for (const auto& r : rows) {
        H ref = c.clone(h, &st);  // `next` consumes a reference
        Bytes b = c.next(ref, r, &st);
        if (st.code != 0) {
            failure = error_text(st);
            break;
        }
        out.push_back(std::move(b));
    }
    c.free(h, &st);
    EXPECT_EQ(st.code, 0);
    return out;
}

inline std::vector<Bytes> through_core(const Case& c, const std::vector<std::vector<double>>& rows, std::string& failure) {
    auto step = c.direct();
    std::vector<Bytes> out;
    for (const auto& r : rows) {
        try {
            out.push_back(step(r));
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
    }
    return out;
}

inline void expect_every_field_equals_the_core_state(const std::vector<Case>& table) {
    const std::uint64_t before = live_allocation_count();
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed : {1u, 2u}) {
            std::vector<std::vector<double>> rows;
            for (const Bar& b : walk(seed, 300)) rows.push_back(row(c.inputs, b));
            std::string object_failure, core_failure;
            const auto got = through_object(c, rows, object_failure);
            const auto want = through_core(c, rows, core_failure);
            EXPECT_EQ(object_failure, core_failure);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "bar " << i + 1;
        }
    }
    EXPECT_EQ(live_allocation_count(), before);
}

inline void expect_batch_equals_the_object(const std::vector<Case>& table) {
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const std::vector<Bar> bars = walk(7, 280);
        const std::size_t width = row(c.inputs, bars[0]).size();
        for (std::size_t shortest : {std::size_t{0}, std::size_t{1}, std::size_t{150}, std::size_t{275}}) {
            // Column k holds bars[0 .. len_k); the first list is the shortest.
            std::vector<std::vector<double>> columns(width);
            for (std::size_t k = 0; k < width; ++k) {
                const std::size_t len = shortest + (k == 0 ? 0 : 3 * k);
                for (std::size_t i = 0; i < len && i < bars.size(); ++i) columns[k].push_back(row(c.inputs, bars[i])[k]);
            }
            std::vector<LumenBuffer> lists;
            for (const auto& col : columns) lists.push_back(list_arg(col));
            S st{};
            LumenBuffer r = c.batch(lists, &st);
            std::vector<std::vector<double>> rows;
            for (std::size_t i = 0; i < shortest; ++i) rows.push_back(row(c.inputs, bars[i]));
            std::string failure;
            const auto each = through_object(c, rows, failure);
            if (!failure.empty()) {
                ASSERT_EQ(st.code, 2);
                EXPECT_EQ(error_text(st), failure);
                EXPECT_EQ(r.data, nullptr);
                continue;
            }
            ASSERT_EQ(st.code, 0) << error_text(st);
            Bytes want = {static_cast<std::uint8_t>(shortest >> 24), static_cast<std::uint8_t>(shortest >> 16),
                          static_cast<std::uint8_t>(shortest >> 8), static_cast<std::uint8_t>(shortest)};
            for (const Bytes& b : each) want.insert(want.end(), b.begin(), b.end());
            EXPECT_EQ(take(r), want) << "rows " << shortest;
        }
    }
}

}  // namespace trelvan::binding::object_cases
