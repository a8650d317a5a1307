// The binding library's encoding, records, failure paths and object
// lifecycle, driven through its exported entries (leaks and double frees are
// caught by the sanitizer build; live allocations are counted here too).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/batch.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"
#include "python/src/lib/live_set.hpp"
#include "python/src/lib/objects.hpp"
#include "core/src/indicators/incremental/sma.hpp"

extern "C" {
LumenBuffer ffi_trelvan_python_lumenbuffer_from_bytes(ForeignBytes, LumenCallStatus*);
void ffi_trelvan_python_lumenbuffer_free(LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_atr(std::uint64_t, LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_anchored_vwap(LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_ad_new(LumenCallStatus*);
double crossbind_trelvan_python_fn_method_ad_next(ObjectHandle, double, double, double, double, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_ad(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_ad(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_kama_new(std::uint64_t, LumenCallStatus*);
double crossbind_trelvan_python_fn_method_kama_next(ObjectHandle, double, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_kama(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_kama(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_sma_new(std::uint64_t, LumenCallStatus*);
double crossbind_trelvan_python_fn_method_sma_next(ObjectHandle, double, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_sma(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_sma(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_macd_new(std::uint64_t, std::uint64_t, std::uint64_t,
                                                              LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_method_macd_next(ObjectHandle, double, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_macd(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_macd(ObjectHandle, LumenCallStatus*);
LumenBuffer ffi_trelvan_python_lumenbuffer_alloc(std::uint64_t, LumenCallStatus*);
LumenBuffer ffi_trelvan_python_lumenbuffer_reserve(LumenBuffer, std::uint64_t, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ema(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ad(LumenBuffer, LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_aroon(std::uint64_t, LumenBuffer, LumenBuffer, LumenCallStatus*);
}

namespace trelvan::binding {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

template <class T>
Bytes encoded(const T& value) {
    LumenBuffer b = lower(value);
    Bytes out(b.data, b.data + b.len);
    release_buffer(b);
    return out;
}

TEST(BindingEncoding, RecordsAndOptionalsFromTheirLayouts) {
    EXPECT_EQ(encoded(AroonResult{100.0, 50.0}), hex("4059000000000000 4049000000000000"));
    EXPECT_EQ(encoded(SuperTrendResult{1.5, -1}), hex("3FF8000000000000 FF"));
    EXPECT_EQ(encoded(HurstFeaturesResult{0.5, -99}), hex("3FE0000000000000 FFFFFF9D"));
    EXPECT_EQ(encoded(std::optional<std::uint32_t>(50)), hex("01 00000032"));
    EXPECT_EQ(encoded(std::optional<double>()), hex("00"));
    EXPECT_EQ(encoded(std::vector<double>{}), hex("00000000"));
    EXPECT_EQ(encoded(std::vector<double>{std::bit_cast<double>(0x7FF8000000000000ull), -0.0}),
              hex("00000002 7FF8000000000000 8000000000000000"));
    MarketStructureStateResult ms{0, std::nullopt, std::nullopt, std::nullopt, 3, 7};
    EXPECT_EQ(encoded(ms), hex("00000000 000000 00000003 0000000000000007"));
    ms.current_flip = FlipEventResult{true, 2.0, 5, 9};
    EXPECT_EQ(encoded(ms).size(), 19u + 21u);
    GeometricNextResult g{MarketStructureStateResult{1, SwingPointResult{4, 1.0, true}, std::nullopt, std::nullopt, 1, 2},
                          std::nullopt, std::nullopt};
    Bytes gb = encoded(g);
    ASSERT_EQ(gb.size(), 19u + 17u + 2u);
    EXPECT_EQ(gb[gb.size() - 1], 0);
    EXPECT_EQ(gb[gb.size() - 2], 0);
    EXPECT_EQ(encoded(RegimeFeaturesResult{{1.0, 0.0, 0.0, 0.0, 0.0}, 1}).size(), 48u);
    EXPECT_EQ(encoded(OIZonesResult{{1.0}, {}}).size(), 4u + 8u + 4u);
}

TEST(BindingEncoding, ListLimitAndReaders) {
    ByteWriter w(8);
    try {
        w.count(2147483648ull);
        FAIL();
    } catch (const BindingError& e) {
        EXPECT_STREQ(e.what(), "out of range integral type conversion attempted");
    }
    struct Case {
        const char* bytes;
        const char* reason;  // nullptr: reads
    };
    const Case modes[] = {
        {"00000003", nullptr},
        {"00000000", "Invalid SwissMode enum value: 0"},
        {"FFFFFFFD", "Invalid SwissMode enum value: -3"},
        {"00000003 00", "junk data left in buffer after lifting (count: 1)"},
        {"0000000A 00", "Invalid SwissMode enum value: 10"},
        {"000000", "not enough bytes remaining in buffer (3 < 4)"},
    };
    for (const Case& c : modes) {
        Bytes b = hex(c.bytes);
        try {
            EXPECT_EQ(lift_swiss_mode("mode", b.data(), b.size()), SwissMode::Gauss);
            EXPECT_EQ(c.reason, nullptr);
        } catch (const ConversionFailure& e) {
            EXPECT_EQ(e.reason, c.reason);
        }
    }
    Bytes bools = hex("00000002 0100");
    ListView<bool> v = check_list<bool>("anchor", bools.data(), bools.size());
    EXPECT_TRUE(v[0]);
    EXPECT_FALSE(v[1]);
    Bytes bad = hex("00000001 02");
    EXPECT_THROW(check_list<bool>("anchor", bad.data(), bad.size()), ConversionFailure);
}

LumenBuffer bytes_arg(const Bytes& b) {
    LumenCallStatus st{};
    LumenBuffer out = ffi_trelvan_python_lumenbuffer_from_bytes(
        ForeignBytes{static_cast<std::int32_t>(b.size()), b.empty() ? nullptr : b.data()}, &st);
    EXPECT_EQ(st.code, 0);
    return out;
}

LumenBuffer list_arg(std::vector<double> values) {
    ByteWriter w(4);
    write(w, values);
    return w.finish();
}

std::string take_error(LumenCallStatus& st) {
    std::string text(reinterpret_cast<const char*>(st.error_buf.data), st.error_buf.len);
    release_buffer(st.error_buf);
    st = LumenCallStatus{};
    return text;
}

TEST(BindingFailurePaths, EveryArgumentBufferIsReleasedOrLeftAlone) {
    const std::uint64_t before = live_allocation_count();
    LumenCallStatus st{};
    // Failing first argument: the later buffers are released unread.
    LumenBuffer r = crossbind_trelvan_python_fn_func_atr(3, bytes_arg(hex("00000002 3FF0000000000000")),
                                                         list_arg({1.0}), list_arg({1.0}), &st);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(take_error(st), "Failed to convert arg 'high':\nnot enough bytes remaining in buffer (0 < 8)");
    // Failing last argument: the earlier values are released.
    crossbind_trelvan_python_fn_func_atr(3, list_arg({1.0}), list_arg({1.0}), bytes_arg(hex("FFFFFFFF")), &st);
    EXPECT_EQ(take_error(st), "Failed to convert arg 'close':\nout of range integral type conversion attempted");
    // Failing middle argument: the first released, the third released unread.
    crossbind_trelvan_python_fn_func_atr(3, list_arg({1.0}), bytes_arg(hex("00000001 3FF0000000000000 00")),
                                         list_arg({1.0}), &st);
    EXPECT_EQ(take_error(st), "Failed to convert arg 'low':\njunk data left in buffer after lifting (count: 1)");
    // A structurally bad buffer is left alone; the others are released.
    std::uint8_t stack_bytes[16] = {};
    crossbind_trelvan_python_fn_func_atr(3, list_arg({1.0}), LumenBuffer{16, 4, stack_bytes}, list_arg({1.0}), &st);
    EXPECT_EQ(take_error(st), "LumenBuffer data is not a live allocation of this library");
    crossbind_trelvan_python_fn_func_anchored_vwap(list_arg({1.0}), list_arg({1.0}), bytes_arg(hex("00000001 02")),
                                                   &st);
    EXPECT_EQ(take_error(st), "Failed to convert arg 'anchor':\nunexpected byte for Boolean");
    // Success: arguments released, the result is the caller's.
    r = crossbind_trelvan_python_fn_func_atr(3, list_arg({2.0, 3.0}), list_arg({1.0}), list_arg({1.5, 2.0}), &st);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(r.len, 12u);
    ffi_trelvan_python_lumenbuffer_free(r, &st);
    EXPECT_EQ(live_allocation_count(), before);
}

TEST(BindingObjects, PoisonedKamaStaysBalanced) {
    const std::uint64_t handles = live_handle_count();
    LumenCallStatus st{};
    ObjectHandle h = crossbind_trelvan_python_fn_constructor_kama_new(0, &st);
    ASSERT_NE(h, 0u);
    crossbind_trelvan_python_fn_method_kama_next(crossbind_trelvan_python_fn_clone_kama(h, &st), 1.0, &st);
    EXPECT_EQ(take_error(st), "index out of bounds: the len is 1 but the index is 18446744073709551615");
    for (int i = 0; i < 3; ++i) {
        crossbind_trelvan_python_fn_method_kama_next(crossbind_trelvan_python_fn_clone_kama(h, &st), 1.0, &st);
        EXPECT_EQ(take_error(st), "object lock poisoned by an earlier failure");
    }
    EXPECT_EQ(header_of(h)->strong.load(), 1u);
    crossbind_trelvan_python_fn_free_kama(h, &st);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(live_handle_count(), handles);
}

TEST(BindingConcurrency, EightThreadsOnOneAdCountOneToN) {
    LumenCallStatus st{};
    ObjectHandle h = crossbind_trelvan_python_fn_constructor_ad_new(&st);
    constexpr int kThreads = 8;
    constexpr int kSteps = 2000;
    std::vector<std::vector<double>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            LumenCallStatus s{};
            for (int i = 0; i < kSteps; ++i) {
                ObjectHandle c = crossbind_trelvan_python_fn_clone_ad(h, &s);
                seen[t].push_back(crossbind_trelvan_python_fn_method_ad_next(c, 2.0, 1.0, 2.0, 1.0, &s));
            }
            EXPECT_EQ(s.code, 0);
        });
    }
    for (auto& th : threads) th.join();
    std::vector<double> all;
    for (auto& v : seen) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<double>(i + 1));
    crossbind_trelvan_python_fn_free_ad(h, &st);
    EXPECT_EQ(st.code, 0);
}

TEST(BindingConcurrency, CloneFreeStormsAndALastFreeRacingAMethod) {
    const std::uint64_t handles = live_handle_count();
    for (int round = 0; round < 50; ++round) {
        LumenCallStatus st{};
        ObjectHandle h = crossbind_trelvan_python_fn_constructor_ad_new(&st);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            ObjectHandle mine[16];
            for (auto& c : mine) c = crossbind_trelvan_python_fn_clone_ad(h, &st);
            threads.emplace_back([&go, mine, t]() mutable {
                LumenCallStatus s{};
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 16; ++i) {
                    if (t == 0 && i == 15) {
                        crossbind_trelvan_python_fn_method_ad_next(mine[i], 2.0, 1.0, 2.0, 1.0, &s);
                    } else {
                        ObjectHandle extra = crossbind_trelvan_python_fn_clone_ad(mine[i], &s);
                        crossbind_trelvan_python_fn_free_ad(extra, &s);
                        crossbind_trelvan_python_fn_free_ad(mine[i], &s);
                    }
                }
                EXPECT_EQ(s.code, 0);
            });
        }
        crossbind_trelvan_python_fn_free_ad(h, &st);  // the constructor's reference goes first
        go.store(true);
        for (auto& th : threads) th.join();
        EXPECT_EQ(st.code, 0);
    }
    EXPECT_EQ(live_handle_count(), handles);
}

}  // namespace
}  // namespace trelvan::binding

namespace trelvan::binding {
namespace {

// A state whose step succeeds and whose result conversion (after the lock
// is released) may fail, as with a step returning too few values.
struct CountingState {
    int steps = 0;
};

TEST(BindingObjects, AFailingResultConversionDoesNotPoison) {
    const ObjectHandle h = construct_object<CountingState>(9999, [] { return CountingState{}; });
    auto call = [&](bool fail_conversion) {
        LumenCallStatus st{};
        const std::uint64_t extra = header_of(h)->strong.fetch_add(1) + 1;
        EXPECT_GE(extra, 2u);
        const double r = call_frame<double>(&st, 0.0, [&] {
            MethodReference<CountingState> ref(h, 9999);
            const int n = ref.step([](CountingState& s) { return ++s.steps; });
            if (fail_conversion) throw BindingError("index out of bounds: the len is 1 but the index is 1");
            return static_cast<double>(n);
        });
        std::string text = st.code == 2 ? take_error(st) : "";
        return std::make_pair(r, text);
    };
    EXPECT_EQ(call(true).second, "index out of bounds: the len is 1 but the index is 1");
    EXPECT_EQ(call(true).second, "index out of bounds: the len is 1 but the index is 1");
    EXPECT_EQ(call(false).first, 3.0);  // the state advanced; the lock is not poisoned
    LumenCallStatus st{};
    free_object<CountingState>(h, 9999, &st);
    EXPECT_EQ(st.code, 0);
}

// Values near a live handle (inside its block, misaligned, or equal to it in
// the bits a registry key keeps) are no handle: refused, no count touched.
TEST(BindingObjects, ValuesNearALiveHandleAreRefused) {
    LumenCallStatus st{};
    const ObjectHandle h = crossbind_trelvan_python_fn_constructor_sma_new(3, &st);
    ASSERT_NE(h, 0u);
    const std::uint64_t handles = live_handle_count();
    const ObjectHandle near[] = {h + 8,
                                 h + 16,
                                 h - 16,
                                 h + 1,
                                 h | (std::uint64_t{1} << 52),
                                 h | (std::uint64_t{1} << 60),
                                 h | (std::uint64_t{1} << 63),
                                 h << 4,
                                 h >> 4,
                                 std::uint64_t{3}};
    for (const ObjectHandle bad : near) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(crossbind_trelvan_python_fn_clone_sma(bad, &st), 0u);
        EXPECT_EQ(take_error(st), "invalid object handle");
        crossbind_trelvan_python_fn_free_sma(bad, &st);
        EXPECT_EQ(take_error(st), "invalid object handle");
    }
    EXPECT_EQ(header_of(h)->strong.load(), 1u);
    EXPECT_EQ(live_handle_count(), handles);
    crossbind_trelvan_python_fn_free_sma(h, &st);
    EXPECT_EQ(st.code, 0);
}

TEST(BindingObjects, FailedConstructorsKeepNothing) {
    const std::uint64_t handles = live_handle_count();
    const std::uint64_t allocations = live_allocation_count();
    LumenCallStatus st{};
    EXPECT_EQ(crossbind_trelvan_python_fn_constructor_sma_new(std::uint64_t{1} << 62, &st), 0u);
    EXPECT_EQ(take_error(st), "capacity overflow");
    EXPECT_EQ(live_handle_count(), handles);
    EXPECT_EQ(live_allocation_count(), allocations);
}

TEST(BindingFrameDeathTest, AnEscapingFailureEndsTheProcess) {
    EXPECT_DEATH(entry_guard([]() -> int { throw 1; }), "panic in a function that cannot unwind");
}

TEST(BindingFrame, FailuresWithoutTextAndNullStatus) {
    LumenCallStatus st{};
    EXPECT_EQ(call_frame<double>(&st, 0.0, []() -> double { throw 42; }), 0.0);
    EXPECT_EQ(take_error(st), "Unknown panic!");
    EXPECT_EQ(call_frame<double>(nullptr, -1.0, []() -> double { throw std::bad_alloc(); }), -1.0);
    EXPECT_EQ(call_frame<double>(&st, 0.0, []() -> double { throw std::bad_alloc(); }), 0.0);
    EXPECT_EQ(take_error(st), "memory allocation failed");
}

}  // namespace
}  // namespace trelvan::binding

namespace trelvan::binding {
namespace {

struct AdapterWithoutShortcut {};

// Result forms the built rows do not use yet: a list-of-lists batch, a text
// result and a `next` answered without the lock.
struct PairAdapter {
    struct State {
        double scale;
    };
    static State make(double scale) { return State{scale}; }
    static std::vector<double> next(State& s, double x) { return {x, x * s.scale}; }
    static std::optional<std::int32_t> next_shortcut(double x) {
        return std::isfinite(x) ? std::nullopt : std::optional<std::int32_t>(0);
    }
};

TEST(BindingForms, ListOfListsTextAndShortcut) {
    Bytes in = hex("00000002 3FF0000000000000 4000000000000000");
    ListView<double> series = check_list<double>("series", in.data(), in.size());
    LumenBuffer out = run_batch<PairAdapter, std::vector<double>>([] { return PairAdapter::make(3.0); }, series);
    EXPECT_EQ(Bytes(out.data, out.data + out.len),
              hex("00000002 00000002 3FF0000000000000 4008000000000000 00000002 4000000000000000 4018000000000000"));
    release_buffer(out);
    LumenBuffer text = lower_result(std::string_view("ITM"));
    EXPECT_EQ(Bytes(text.data, text.data + text.len), hex("49544D"));
    release_buffer(text);
    EXPECT_EQ((next_shortcut<PairAdapter, std::int32_t>(NAN)), std::optional<std::int32_t>(0));
    EXPECT_EQ((next_shortcut<PairAdapter, std::int32_t>(1.0)), std::nullopt);
    EXPECT_EQ((next_shortcut<AdapterWithoutShortcut, double>(1.0)), std::nullopt);
}

}  // namespace
}  // namespace trelvan::binding

namespace trelvan::binding {
namespace {

// Look-ups take no lock: while other threads erase keys that collide with
// them (each erasure shifts the later keys of its run back, past a look-up
// in flight), a key that stays in the set is always found and a key never
// inserted never is. The colliding keys go in first, so that erasing them
// moves the keys that stay.
TEST(BindingConcurrency, LookUpsNeverMissAKeyWhileOtherKeysComeAndGo) {
    constexpr std::uint64_t kStable = 1000;
    constexpr std::uint64_t kChurn = 3000;
    const auto stable = [](std::uint64_t i) { return (2 * i + 1) << 4; };
    const auto churn = [](std::uint64_t i) { return (2 * i + 2) << 4; };
    const auto absent = [](std::uint64_t i) { return ((2 * i + 1) << 4) + 8; };
    std::uint64_t misses = 0, false_hits = 0;
    for (int round = 0; round < 40; ++round) {
        auto set = std::make_unique<LiveSet>();
        for (std::uint64_t i = 0; i < kChurn; ++i) set->insert(churn(i));
        for (std::uint64_t i = 0; i < kStable; ++i) set->insert(stable(i));
        std::atomic<int> readers_ready{0}, writers{4};
        std::atomic<std::uint64_t> round_misses{0}, round_false_hits{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                readers_ready.fetch_add(1);
                do {
                    for (std::uint64_t i = 0; i < kStable; ++i) {
                        if (!set->contains(stable(i))) round_misses.fetch_add(1);
                        if (set->contains(absent(i))) round_false_hits.fetch_add(1);
                    }
                } while (writers.load() > 0);
            });
        }
        for (std::uint64_t t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                while (readers_ready.load() < 4) std::this_thread::yield();
                for (std::uint64_t i = t; i < kChurn; i += 4) EXPECT_TRUE(set->erase(churn(i)));
                for (std::uint64_t i = t; i < kChurn; i += 4) set->insert(churn(i));  // moves no key
                writers.fetch_sub(1);
            });
        }
        for (auto& th : threads) th.join();
        misses += round_misses.load();
        false_hits += round_false_hits.load();
        EXPECT_EQ(set->size(), kStable + kChurn);
    }
    EXPECT_EQ(misses, 0u);
    EXPECT_EQ(false_hits, 0u);
}

// Eight threads each create, step, clone and free objects of their own at
// once: every step gives the state's own value, a wrong-type handle is
// refused without touching its count, and the registries end balanced.
TEST(BindingConcurrency, ThreadsCreatingSteppingCloningAndFreeingTheirOwnObjects) {
    const std::uint64_t handles = live_handle_count();
    const std::uint64_t allocations = live_allocation_count();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            LumenCallStatus st{};
            for (int round = 0; round < 100; ++round) {
                const ObjectHandle h = crossbind_trelvan_python_fn_constructor_sma_new(3, &st);
                const ObjectHandle m = crossbind_trelvan_python_fn_constructor_macd_new(3, 5, 2, &st);
                ASSERT_NE(h, 0u);
                ASSERT_NE(m, 0u);
                ::trelvan::Sma reference(3);
                for (int i = 0; i < 6; ++i) {
                    const double x = 100.0 + t + 0.25 * (round + i);
                    const ObjectHandle extra = crossbind_trelvan_python_fn_clone_sma(h, &st);
                    crossbind_trelvan_python_fn_free_sma(crossbind_trelvan_python_fn_clone_sma(extra, &st), &st);
                    const double v = crossbind_trelvan_python_fn_method_sma_next(extra, x, &st);
                    const double want = reference.next(x);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(want));
                    const LumenBuffer r =
                        crossbind_trelvan_python_fn_method_macd_next(crossbind_trelvan_python_fn_clone_macd(m, &st), x, &st);
                    EXPECT_EQ(r.len, 24u);
                    ffi_trelvan_python_lumenbuffer_free(r, &st);
                }
                ASSERT_EQ(st.code, 0);
                EXPECT_EQ(crossbind_trelvan_python_fn_clone_ad(h, &st), 0u);  // an Sma is not an Ad
                EXPECT_EQ(take_error(st), "invalid object handle");
                EXPECT_EQ(header_of(h)->strong.load(), 1u);
                crossbind_trelvan_python_fn_free_macd(m, &st);
                crossbind_trelvan_python_fn_free_sma(h, &st);
                ASSERT_EQ(st.code, 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(live_handle_count(), handles);
    EXPECT_EQ(live_allocation_count(), allocations);
}

// Eight threads allocate, grow and free buffers at once; the bytes survive
// growth, a foreign buffer is refused meanwhile, and the registry ends
// balanced.
TEST(BindingConcurrency, ThreadsAllocatingGrowingAndFreeingBuffers) {
    const std::uint64_t allocations = live_allocation_count();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            LumenCallStatus st{};
            for (int round = 0; round < 500; ++round) {
                const std::uint64_t n = 1 + static_cast<std::uint64_t>((round * 7 + t) % 40);
                LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(n, &st);
                ASSERT_EQ(b.len, n);
                std::memset(b.data, t + 1, n);
                b = ffi_trelvan_python_lumenbuffer_reserve(b, 100, &st);
                ASSERT_GE(b.capacity, n + 100);
                for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(b.data[i], t + 1);
                if (round % 50 == 0) {
                    std::uint8_t stack_bytes[16] = {};
                    ffi_trelvan_python_lumenbuffer_free(LumenBuffer{16, 0, stack_bytes}, &st);
                    EXPECT_EQ(take_error(st), "LumenBuffer data is not a live allocation of this library");
                    ffi_trelvan_python_lumenbuffer_free(LumenBuffer{b.capacity + 1, 0, b.data}, &st);
                    EXPECT_EQ(take_error(st), "LumenBuffer data is not a live allocation of this library");
                }
                ffi_trelvan_python_lumenbuffer_free(b, &st);
                ASSERT_EQ(st.code, 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(live_allocation_count(), allocations);
}

// A buffer handed back with a capacity other than its own, to free, reserve
// or as an argument, is refused and left as it was: its bytes, its place in
// the registry, and the owner's free afterwards. Its own capacity frees it
// once; the second free is refused.
TEST(BindingBuffers, AWrongCapacityLeavesTheBufferAsItWas) {
    const std::uint64_t allocations = live_allocation_count();
    LumenBuffer b = list_arg({1.0, 2.0, 3.0});
    const Bytes bytes(b.data, b.data + b.len);
    LumenCallStatus st{};
    for (const std::uint64_t capacity : {std::uint64_t{1}, b.capacity - 1, b.capacity + 1, std::uint64_t{1} << 40}) {
        SCOPED_TRACE(capacity);
        const LumenBuffer wrong{capacity, capacity < b.len ? capacity : b.len, b.data};
        ffi_trelvan_python_lumenbuffer_free(wrong, &st);
        EXPECT_EQ(take_error(st), kForeignDataText);
        EXPECT_EQ(ffi_trelvan_python_lumenbuffer_reserve(wrong, 64, &st).data, nullptr);
        EXPECT_EQ(take_error(st), kForeignDataText);
        EXPECT_EQ(crossbind_trelvan_python_fn_func_ema(3, wrong, &st).data, nullptr);
        EXPECT_EQ(take_error(st), kForeignDataText);
        EXPECT_EQ(Bytes(b.data, b.data + b.len), bytes);
        EXPECT_EQ(live_allocation_count(), allocations + 1);
    }
    // The same buffer for all three lists of one call: read by it, freed once.
    const LumenBuffer same = list_arg({2.0, 3.0});
    const LumenBuffer r = crossbind_trelvan_python_fn_func_atr(3, same, same, same, &st);
    ASSERT_EQ(st.code, 0);
    EXPECT_EQ(r.len, 4u + 2 * 8);
    release_buffer(r);
    EXPECT_EQ(live_allocation_count(), allocations + 1);
    b = ffi_trelvan_python_lumenbuffer_reserve(b, 0, &st);  // room enough: handed back as it was
    ASSERT_EQ(st.code, 0);
    EXPECT_EQ(Bytes(b.data, b.data + b.len), bytes);
    ffi_trelvan_python_lumenbuffer_free(b, &st);
    EXPECT_EQ(st.code, 0);
    ffi_trelvan_python_lumenbuffer_free(b, &st);
    EXPECT_EQ(take_error(st), kForeignDataText);
    EXPECT_EQ(live_allocation_count(), allocations);
}

// How long the buffer race below runs: TRELVAN_BUFFER_RACE_SECONDS, or 1.5 s.
std::chrono::duration<double> buffer_race_time() {
    const char* text = std::getenv("TRELVAN_BUFFER_RACE_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return std::chrono::duration<double>(seconds > 0.0 ? seconds : 1.5);
}

// The buffer sizes the races below alternate between: 40 MiB (memory the
// allocator maps for it and unmaps when it is freed) and 4 KiB (many more
// per second).
constexpr std::uint64_t kRaceBufferSizes[2] = {std::uint64_t{40} << 20, 4096};

// One thread allocates buffers, publishes each one's data pointer and frees
// it; fifteen threads meanwhile hand that pointer back. Twelve give a
// capacity of 1 (never a buffer's own) to the free, reserve and argument
// entries: each call is refused and reads nothing behind the pointer, which
// the owner may be releasing at that moment. Three free it with the
// capacity published beside it: each buffer is then freed exactly once, by
// the owner or by one of them, and a free that comes too late is refused.
// The buffers alternate between 40 MiB (memory the allocator maps for it and
// unmaps when it is freed) and 4 KiB (many more per second).
TEST(BindingConcurrency, BufferChecksRacingTheOwnersFreeReadNoReleasedMemory) {
    constexpr int kRacers = 15;
    const std::uint64_t allocations = live_allocation_count();
    const auto deadline = std::chrono::steady_clock::now() + buffer_race_time();
    std::atomic<std::uint8_t*> published{nullptr};
    std::atomic<std::uint64_t> published_capacity{0};
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> made{0}, freed_by_owner{0}, freed_by_racers{0}, wrong_outcomes{0}, calls{0};
    std::vector<std::thread> racers;
    for (int r = 0; r < kRacers; ++r) {
        racers.emplace_back([&, r] {
            LumenCallStatus st{};
            const int kind = r % 5;  // 0, 1: free; 2: reserve; 3: argument; 4: free with the right capacity
            while (!done.load(std::memory_order_relaxed)) {
                std::uint8_t* p = published.load(std::memory_order_acquire);
                if (p == nullptr) continue;
                LumenBuffer result{0, 0, nullptr};
                if (kind <= 1) ffi_trelvan_python_lumenbuffer_free(LumenBuffer{1, 0, p}, &st);
                if (kind == 2) result = ffi_trelvan_python_lumenbuffer_reserve(LumenBuffer{1, 0, p}, 8, &st);
                if (kind == 3) result = crossbind_trelvan_python_fn_func_ema(3, LumenBuffer{1, 0, p}, &st);
                if (kind == 4) {
                    const std::uint64_t capacity = published_capacity.load(std::memory_order_relaxed);
                    ffi_trelvan_python_lumenbuffer_free(LumenBuffer{capacity, 0, p}, &st);
                }
                calls.fetch_add(1, std::memory_order_relaxed);
                if (kind == 4 && st.code == 0) {
                    freed_by_racers.fetch_add(1);
                    continue;
                }
                if (st.code != 2 || take_error(st) != kForeignDataText || result.data != nullptr)
                    wrong_outcomes.fetch_add(1);
            }
        });
    }
    std::thread owner([&] {
        LumenCallStatus st{};
        while (std::chrono::steady_clock::now() < deadline) {
            const std::uint64_t n = made.load();
            const LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(kRaceBufferSizes[n % 2], &st);
            if (st.code != 0 || b.capacity != kRaceBufferSizes[n % 2]) {
                wrong_outcomes.fetch_add(1);
                break;
            }
            made.fetch_add(1);
            published_capacity.store(b.capacity, std::memory_order_relaxed);
            published.store(b.data, std::memory_order_release);
            // Mostly freed at once; two in eight once the racers have made a
            // few calls more.
            const std::uint64_t seen = calls.load();
            while (n % 8 >= 6 && calls.load() < seen + 16) {
                // spin: a yield would hand the core away for a whole time slice
            }
            ffi_trelvan_python_lumenbuffer_free(b, &st);
            if (st.code == 0) {
                freed_by_owner.fetch_add(1);
            } else if (take_error(st) != kForeignDataText) {  // a racer with its capacity freed it first
                wrong_outcomes.fetch_add(1);
            }
        }
        done.store(true);
    });
    owner.join();
    for (auto& th : racers) th.join();
    EXPECT_EQ(wrong_outcomes.load(), 0u);
    EXPECT_GT(made.load(), 0u);
    EXPECT_GT(calls.load(), 0u);
    EXPECT_EQ(freed_by_owner.load() + freed_by_racers.load(), made.load());
    EXPECT_EQ(live_allocation_count(), allocations);
    std::printf("%llu buffers (%llu freed by a racer), %llu racing calls\n",
                static_cast<unsigned long long>(made.load()), static_cast<unsigned long long>(freed_by_racers.load()),
                static_cast<unsigned long long>(calls.load()));
}


// The argument layouts of the shared-buffer tests: one letter a position.
// 'b' the shared buffer, 'x' a buffer of its own whose conversion fails (3
// bytes: no list), 'g' a list of its own. `shared_fails`: b holds 3 bytes
// (the call fails at b's first position), else a list of one value.
struct SharedBufferCase {
    const char* layout;
    bool shared_fails;
    bool fails() const { return shared_fails || std::strchr(layout, 'x') != nullptr; }
};
// Four positions: `ad`, failing at the first, a middle and the last
// position; two: `aroon`.
constexpr SharedBufferCase kSharedBufferCases[] = {
    {"bbbb", true}, {"xbbb", false}, {"bxbb", false}, {"bbxb", false}, {"bbbx", false}, {"gbxb", false},
    {"bgbg", true}, {"gbbg", false}, {"bbbb", false}, {"bgbg", false}, {"bb", true},    {"xb", false},
    {"bx", false},  {"bb", false},
};

// Writes the shared buffer's bytes: a list of one value, or 3 bytes.
void fill_shared(LumenBuffer& b, bool fails) {
    static const Bytes one = hex("00000001 3FF0000000000000");
    if (fails) {
        b.len = 3;
    } else {
        std::memcpy(b.data, one.data(), one.size());
        b.len = one.size();
    }
}

// The case's argument buffers, b at its positions (new buffers for the
// others), in the first N.
template <std::size_t N>
std::array<LumenBuffer, N> layout_buffers(const SharedBufferCase& c, const LumenBuffer& b) {
    std::array<LumenBuffer, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = c.layout[i] == 'b' ? b : c.layout[i] == 'x' ? bytes_arg(hex("000000")) : list_arg({2.0});
    return a;
}

// Calls `ad` or `aroon` (by the layout's length) with the case's buffers:
// the result and status as the entry left them.
LumenBuffer call_with_shared(const SharedBufferCase& c, const LumenBuffer& b, LumenCallStatus& st) {
    if (std::strlen(c.layout) == 4) {
        const auto a = layout_buffers<4>(c, b);
        return crossbind_trelvan_python_fn_func_ad(a[0], a[1], a[2], a[3], &st);
    }
    const auto a = layout_buffers<2>(c, b);
    return crossbind_trelvan_python_fn_func_aroon(2, a[0], a[1], &st);
}

// Threads call `ad` and `aroon` with one buffer in two to four argument
// positions (40 MiB and 4 KiB in turn), failing at the first, a middle or
// the last position or succeeding, while other threads allocate buffers of
// the same sizes, write and read back their first and last 4 KiB and free
// them. The allocator hands a freed 40 MiB block straight back, so a call
// that looked up its shared buffer again after freeing it would take over
// and free another thread's new buffer: that thread's bytes would go (or
// its memory be unmapped under it) and its own free be refused. None is;
// every call fails or succeeds as its arguments say, and the registry ends
// balanced.
TEST(BindingConcurrency, ACallGivenOneBufferInSeveralPositionsFreesOnlyWhatItTook) {
    constexpr int kCallers = 4;
    constexpr int kOthers = 4;
    const std::uint64_t allocations = live_allocation_count();
    const auto deadline = std::chrono::steady_clock::now() + buffer_race_time();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> calls{0}, others_rounds{0}, wrong_calls{0}, refused_frees{0}, changed_bytes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kCallers; ++t) {
        threads.emplace_back([&, t] {
            LumenCallStatus st{};
            for (std::uint64_t k = static_cast<std::uint64_t>(t); !done.load(std::memory_order_relaxed); ++k) {
                const SharedBufferCase& c = kSharedBufferCases[k % std::size(kSharedBufferCases)];
                LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(kRaceBufferSizes[k % 2], &st);
                if (st.code != 0) {
                    wrong_calls.fetch_add(1);
                    break;
                }
                fill_shared(b, c.shared_fails);
                const LumenBuffer r = call_with_shared(c, b, st);
                calls.fetch_add(1, std::memory_order_relaxed);
                if (c.fails()) {
                    if (st.code != 2 || r.data != nullptr ||
                        take_error(st).rfind("Failed to convert arg '", 0) != 0)
                        wrong_calls.fetch_add(1);
                } else if (st.code != 0 || r.len == 0) {
                    wrong_calls.fetch_add(1);
                    st = LumenCallStatus{};
                } else {
                    ffi_trelvan_python_lumenbuffer_free(r, &st);
                }
            }
        });
    }
    for (int t = 0; t < kOthers; ++t) {
        threads.emplace_back([&, t] {
            LumenCallStatus st{};
            for (std::uint64_t k = static_cast<std::uint64_t>(t); !done.load(std::memory_order_relaxed); ++k) {
                const std::uint64_t size = kRaceBufferSizes[k % 2];
                const LumenBuffer v = ffi_trelvan_python_lumenbuffer_alloc(size, &st);
                if (st.code != 0) {
                    refused_frees.fetch_add(1);
                    break;
                }
                const std::uint64_t edge = size < 4096 ? size : 4096;
                const auto mark = static_cast<std::uint8_t>(0x5A ^ k);
                std::memset(v.data, mark, edge);
                std::memset(v.data + size - edge, mark, edge);
                std::this_thread::yield();  // the callers run meanwhile
                for (std::uint64_t i = 0; i < edge; ++i) {
                    if (v.data[i] != mark || v.data[size - edge + i] != mark) {
                        changed_bytes.fetch_add(1);
                        break;
                    }
                }
                ffi_trelvan_python_lumenbuffer_free(v, &st);
                if (st.code != 0) {
                    refused_frees.fetch_add(1);
                    take_error(st);
                }
                others_rounds.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done.store(true);
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong_calls.load(), 0u);
    EXPECT_EQ(refused_frees.load(), 0u);
    EXPECT_EQ(changed_bytes.load(), 0u);
    EXPECT_GT(calls.load(), 0u);
    EXPECT_GT(others_rounds.load(), 0u);
    EXPECT_EQ(live_allocation_count(), allocations);
    std::printf("%llu calls with a shared buffer, %llu buffers of other threads\n",
                static_cast<unsigned long long>(calls.load()), static_cast<unsigned long long>(others_rounds.load()));
}

// The ownership of a call whose every free hands the buffer's address to
// another owner at once, registered again with the same capacity (as
// another thread's new buffer of that size may be), so that a look-up of
// that address after the free would certainly find that owner's buffer.
// It counts such look-ups and frees of the other owner's buffers.
struct ReusingOwnership {
    static inline std::vector<LumenBuffer> others;  // the addresses the call freed, now another owner's
    static inline int looked_up_after_free = 0;
    static inline int others_freed = 0;
    static inline int lookups = 0;  // of buffers that own memory
    static bool is_others(const std::uint8_t* data) {
        for (const LumenBuffer& o : others)
            if (o.data == data) return true;
        return false;
    }
    static const char* try_take_over(const LumenBuffer& b) noexcept {
        if (b.data != nullptr && b.capacity != 0) {
            ++lookups;
            if (is_others(b.data)) ++looked_up_after_free;
        }
        return binding::try_take_over(b);
    }
    static void free_owned(const LumenBuffer& b) noexcept {
        if (b.data == nullptr || b.capacity == 0) return;
        if (is_others(b.data)) {
            ++others_freed;
            return;
        }
        others.push_back(hand_out(b));
    }
    // Frees the other owner's buffers (taken over first where they are
    // still registered).
    static void release_others() {
        for (const LumenBuffer& o : others) {
            (void)binding::try_take_over(o);
            binding::free_owned(o);
        }
        others.clear();
        looked_up_after_free = 0;
        others_freed = 0;
        lookups = 0;
    }
};

// Converts the lists of `args` in order, up to the first failure (a
// conversion that fails, or a buffer refused).
template <std::size_t N>
void convert_lists(ArgBuffers<N, ReusingOwnership>& args) {
    try {
        for (std::size_t i = 0; i < N; ++i) (void)args.template list<double>(i, "x");
    } catch (const ConversionFailure&) {
    } catch (const BindingError&) {
    }
}

// The same layouts as the race above, on one thread with the address reuse
// made certain: however a call ends, it frees each of its buffers once,
// after taking over every one still pending, and looks up no address it has
// freed. A buffer handed back as the result (at a position it shares) is
// not freed, and a buffer refused at one position is not looked up at a
// later one (it stays the caller's).
TEST(BindingBuffers, ACallLooksUpNoBufferItHasFreed) {
    const std::uint64_t allocations = live_allocation_count();
    auto run = [&]<std::size_t N>(const SharedBufferCase& c, std::integral_constant<std::size_t, N>) {
        SCOPED_TRACE(std::string(c.layout) + (c.shared_fails ? ", b fails" : ""));
        LumenCallStatus st{};
        LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(4096, &st);
        fill_shared(b, c.shared_fails);
        const std::array<LumenBuffer, N> given = layout_buffers<N>(c, b);
        std::vector<const std::uint8_t*> distinct;
        for (const LumenBuffer& g : given)
            if (std::find(distinct.begin(), distinct.end(), g.data) == distinct.end()) distinct.push_back(g.data);
        {
            ArgBuffers<N, ReusingOwnership> args(given);
            convert_lists(args);
        }
        EXPECT_EQ(ReusingOwnership::looked_up_after_free, 0);
        EXPECT_EQ(ReusingOwnership::others_freed, 0);
        // Every buffer was looked up, taken over and freed once.
        EXPECT_EQ(ReusingOwnership::lookups, static_cast<int>(distinct.size()));
        ASSERT_EQ(ReusingOwnership::others.size(), distinct.size());
        for (const std::uint8_t* d : distinct) EXPECT_TRUE(ReusingOwnership::is_others(d));
        ReusingOwnership::release_others();
    };
    for (const SharedBufferCase& c : kSharedBufferCases) {
        if (std::strlen(c.layout) == 4) {
            run(c, std::integral_constant<std::size_t, 4>{});
        } else {
            run(c, std::integral_constant<std::size_t, 2>{});
        }
    }
    EXPECT_EQ(live_allocation_count(), allocations);

    LumenCallStatus st{};
    {
        // Handed back at its second position: nothing is freed.
        LumenBuffer b = list_arg({1.0, 2.0});
        LumenBuffer result{};
        {
            ArgBuffers<2, ReusingOwnership> args({b, b});
            convert_lists(args);
            result = args.hand_back(1);
        }
        EXPECT_EQ(ReusingOwnership::lookups, 1);
        EXPECT_TRUE(ReusingOwnership::others.empty());
        ReusingOwnership::release_others();
        EXPECT_EQ(result.data, b.data);
        ffi_trelvan_python_lumenbuffer_free(result, &st);
        EXPECT_EQ(st.code, 0);
    }
    {
        // Refused at its first position (another capacity), pending at the
        // next three: looked up once, left to the caller.
        LumenBuffer b = list_arg({1.0});
        {
            LumenBuffer wrong = b;
            wrong.capacity += 1;
            ArgBuffers<4, ReusingOwnership> args({wrong, b, b, b});
            convert_lists(args);
        }
        EXPECT_EQ(ReusingOwnership::lookups, 1);
        EXPECT_TRUE(ReusingOwnership::others.empty());
        ReusingOwnership::release_others();
        ffi_trelvan_python_lumenbuffer_free(b, &st);
        EXPECT_EQ(st.code, 0);
    }
    EXPECT_EQ(live_allocation_count(), allocations);
}

}  // namespace
}  // namespace trelvan::binding
