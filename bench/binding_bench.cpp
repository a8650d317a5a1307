// Batch entries of the binding library against the same state stepped in C++
// into a fresh std::vector, on one million bars (argument buffers are built
// outside the timed region; the entry decodes, steps and encodes).
//
// Both sides run with the allocator keeping freed memory (no trimming, no
// mmap for large blocks), as in a warmed-up process: otherwise the entry's
// result buffer, freed and allocated beside the argument buffers, is handed
// back to the system each round and pays its page faults again, while the
// native vector reuses warm pages.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/ehlers_autocorrelation.hpp"
#include "core/src/indicators/feature_extractors.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"

extern "C" {
// These are the binding library's batch entries. Each takes its periods as integers and its series
// as encoded LumenBuffer lists, reports through LumenCallStatus, and returns an encoded result
// buffer.
LumenBuffer crossbind_trelvan_python_fn_func_sma(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ema(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_rsi(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_atr(std::uint64_t, LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_macd(std::uint64_t, std::uint64_t, std::uint64_t, LumenBuffer,
                                                  LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_willr(std::uint64_t, LumenBuffer, LumenBuffer, LumenBuffer,
                                                   LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_mom(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_stoch(LumenBuffer, LumenBuffer, LumenBuffer, std::uint64_t, std::uint64_t,
                                                   std::uint64_t, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_ehlersautocorrelation(std::uint64_t, std::uint64_t, LumenBuffer,
                                                                  LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_cyber_cycle_features(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_heikin_ashi(LumenBuffer, LumenBuffer, LumenBuffer, LumenBuffer,
                                                         LumenCallStatus*);
// Declares the constructor, clone, next and free entries of one object type. The constructor takes
// one integer, which the object benchmarks set to 14.
#define TRELVAN_OBJECT_ENTRIES(low)                                                                    \
    ObjectHandle crossbind_trelvan_python_fn_constructor_##low##_new(std::uint64_t, LumenCallStatus*); \
    ObjectHandle crossbind_trelvan_python_fn_clone_##low(ObjectHandle, LumenCallStatus*);              \
    double crossbind_trelvan_python_fn_method_##low##_next(ObjectHandle, double, LumenCallStatus*);    \
    void crossbind_trelvan_python_fn_free_##low(ObjectHandle, LumenCallStatus*);
TRELVAN_OBJECT_ENTRIES(sma)
TRELVAN_OBJECT_ENTRIES(ema)
TRELVAN_OBJECT_ENTRIES(rsi)
#undef TRELVAN_OBJECT_ENTRIES
ObjectHandle crossbind_trelvan_python_fn_constructor_macd_new(std::uint64_t, std::uint64_t, std::uint64_t,
                                                              LumenCallStatus*);
// Macd's object entries differ from the macro's: the constructor takes three periods, and next
// returns an encoded buffer instead of a double.
ObjectHandle crossbind_trelvan_python_fn_clone_macd(ObjectHandle, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_method_macd_next(ObjectHandle, double, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_macd(ObjectHandle, LumenCallStatus*);
// These are the byte-buffer entries for allocating, growing and freeing a LumenBuffer, timed
// against calloc below.
LumenBuffer ffi_trelvan_python_lumenbuffer_alloc(std::uint64_t, LumenCallStatus*);
LumenBuffer ffi_trelvan_python_lumenbuffer_reserve(LumenBuffer, std::uint64_t, LumenCallStatus*);
void ffi_trelvan_python_lumenbuffer_free(LumenBuffer, LumenCallStatus*);
}

namespace {
using namespace trelvan;
// One million bars, so each encoded list holds about 8 MB of doubles.
constexpr std::size_t kBars = 1'000'000;

// Runs during static initialisation, before any benchmark. 1 << 30 bytes is 1 GiB, so an 8 MB list
// or result stays far below both thresholds and is kept in the heap after it is freed.
const bool kWarmAllocator = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return true;
}();

// The first call for a seed fills its series, and later calls return the same vector. The seed
// indexes a four-entry cache, so only seeds 0 to 3 are valid; entry<4> uses exactly these four.
const std::vector<double>& prices(int seed) {
    static std::vector<double> cache[4];
    std::vector<double>& v = cache[seed];
    if (v.empty()) {
        std::mt19937_64 rng(seed + 1);
        std::normal_distribution<double> d(0.0, 1.0);
        v.resize(kBars);
        double p = 100.0;
        // This is a random walk that starts at 100 and adds a standard normal step per bar. The
        // generator is seeded with seed + 1, so each seed gives its own fixed series.
        for (double& x : v) x = (p += d(rng));
    }
    return v;
}

// Copies the first `rows` values (rows must not exceed the series length) and encodes them as one
// list. The writer starts sized at 4 bytes plus 8 per value, for example 8,000,004 bytes for a
// million bars.
LumenBuffer list_arg(const std::vector<double>& values, std::size_t rows = kBars) {
    const std::vector<double> head(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rows));
    binding::ByteWriter w(4 + head.size() * 8);
    binding::write(w, head);
    return w.finish();
}

template <class Step>
void native(benchmark::State& st, Step step) {
    // Each iteration steps a new state and builds a new vector, so the timing includes the result
    // vector's allocation, as the entry's result buffer does.
    for (auto _ : st) {
        auto out = step();
        benchmark::DoNotOptimize(out.data());
    }
}

// The entry over the first `rows` bars (all by default; a short series keeps
// the argument and result buffers in the caches, so the time is the
// entry's own work per row rather than memory traffic).
template <std::size_t N, class Call>
void entry(benchmark::State& st, Call call, std::size_t rows = kBars) {
    // Building the argument buffers and releasing the result both happen with timing paused. Only
    // the entry's decoding, stepping and encoding are measured.
    for (auto _ : st) {
        st.PauseTiming();
        std::array<LumenBuffer, N> args;
        // Argument i is built from seed i. A three-list entry therefore gets seeds 0, 1 and 2, the
        // same series the native loops read as high, low and close.
        for (std::size_t i = 0; i < N; ++i) args[i] = list_arg(prices(static_cast<int>(i)), rows);
        st.ResumeTiming();
        LumenCallStatus status{};
        // The status is not checked here, so a failing entry still produces a time.
        LumenBuffer r = call(args, &status);
        benchmark::DoNotOptimize(r.data);
        st.PauseTiming();
        binding::release_buffer(r);
        st.ResumeTiming();
    }
}

void BM_sma_native(benchmark::State& st) {
    native(st, [] {
        // Uses period 14, matching the 14 passed to the entry below, so both sides compute the
        // same series.
        Sma s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_sma_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_sma(14, a[0], s); });
}
void BM_ema_native(benchmark::State& st) {
    native(st, [] {
        Ema s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_ema_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_ema(14, a[0], s); });
}
void BM_rsi_native(benchmark::State& st) {
    native(st, [] {
        Rsi s(14);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_rsi_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_rsi(14, a[0], s); });
}
void BM_atr_native(benchmark::State& st) {
    native(st, [] {
        // Reads seeds 0, 1 and 2 in the order entry<3> passes a[0], a[1] and a[2].
        EmaAtr s(14);
        std::vector<double> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_atr_entry(benchmark::State& st) {
    entry<3>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_atr(14, a[0], a[1], a[2], s); });
}
void BM_heikin_ashi_native(benchmark::State& st) {
    native(st, [] {
        HeikinAshi s;
        std::vector<HeikinAshiCandle> out;
        out.reserve(kBars);
        // Four inputs read seeds 0 to 3, the full price cache.
        const auto &o = prices(0), &h = prices(1), &l = prices(2), &c = prices(3);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(o[i], h[i], l[i], c[i]));
        return out;
    });
}
void BM_heikin_ashi_entry(benchmark::State& st) {
    entry<4>(st, [](auto& a, auto* s) {
        return crossbind_trelvan_python_fn_func_heikin_ashi(a[0], a[1], a[2], a[3], s);
    });
}

void BM_macd_native(benchmark::State& st) {
    native(st, [] {
        // Periods 12, 26 and 9 match the three integers passed to the macd entry.
        Macd s(12, 26, 9);
        std::vector<MacdOutput> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_macd_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_macd(12, 26, 9, a[0], s); });
}
void BM_willr_native(benchmark::State& st) {
    native(st, [] {
        // Period 14 over seeds 0, 1 and 2, matching the willr entry's arguments.
        Willr s(14);
        std::vector<double> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_willr_entry(benchmark::State& st) {
    entry<3>(st,
             [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_willr(14, a[0], a[1], a[2], s); });
}
void BM_mom_native(benchmark::State& st) {
    native(st, [] {
        // Period 10, matching the mom entry.
        Mom s(10);
        std::vector<double> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_mom_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_mom(10, a[0], s); });
}
// The same three entries over 20,000 bars (the buffers stay in the caches).
constexpr std::size_t kCachedBars = 20'000;
// At 20,000 bars each list is about 160 KB, small enough to stay in the caches between passes.
void BM_macd_entry_cached(benchmark::State& st) {
    entry<1>(
        st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_macd(12, 26, 9, a[0], s); }, kCachedBars);
}
void BM_willr_entry_cached(benchmark::State& st) {
    entry<3>(
        st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_willr(14, a[0], a[1], a[2], s); },
        kCachedBars);
}
void BM_mom_entry_cached(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_mom(10, a[0], s); }, kCachedBars);
}
void BM_stoch_native(benchmark::State& st) {
    native(st, [] {
        // The entry takes 14, 3 and 3 after its three lists. The two zeros passed to the native
        // constructor have no counterpart among the entry's arguments.
        Stoch s(14, 3, 0, 3, 0);
        std::vector<StochValues> out;
        out.reserve(kBars);
        const auto &h = prices(0), &l = prices(1), &c = prices(2);
        for (std::size_t i = 0; i < kBars; ++i) out.push_back(s.next(h[i], l[i], c[i]));
        return out;
    });
}
void BM_stoch_entry(benchmark::State& st) {
    entry<3>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_stoch(a[0], a[1], a[2], 14, 3, 3, s); });
}

// A list of 10 lags per bar: the native side copies each bar's list into one
// flat vector, the entry writes it into the result once.
void BM_ehlersautocorrelation_native(benchmark::State& st) {
    native(st, [] {
        // Window 20 with 10 lags. The reserve of kBars × 10 doubles, about 80 MB, covers every
        // bar's lags without growing the vector.
        EhlersAutocorrelation s(20, 10);
        std::vector<double> out;
        out.reserve(kBars * 10);
        for (double x : prices(0)) {
            // `next` returns a reference to the state's lag vector, so its contents are copied
            // into `out` before the next bar changes them.
            const std::vector<double>& lags = s.next(x);
            out.insert(out.end(), lags.begin(), lags.end());
        }
        return out;
    });
}
void BM_ehlersautocorrelation_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_ehlersautocorrelation(20, 10, a[0], s); });
}
void BM_cyber_cycle_features_native(benchmark::State& st) {
    native(st, [] {
        // Period 14, matching the entry's first argument.
        CyberCycleFeatureExtractor s(14);
        std::vector<CyberCycleFeatures> out;
        out.reserve(kBars);
        for (double x : prices(0)) out.push_back(s.next(x));
        return out;
    });
}
void BM_cyber_cycle_features_entry(benchmark::State& st) {
    entry<1>(st, [](auto& a, auto* s) { return crossbind_trelvan_python_fn_func_cyber_cycle_features(14, a[0], s); });
}

}  // namespace

// Each native benchmark is registered beside its entry, so the results sit in adjacent rows.
BENCHMARK(BM_sma_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sma_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ema_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ema_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsi_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rsi_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atr_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_atr_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heikin_ashi_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_heikin_ashi_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_macd_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_willr_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_willr_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mom_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mom_entry)->Unit(benchmark::kMillisecond);
// The cached-size runs report in microseconds, since 20,000 bars take far less time than a
// million.
BENCHMARK(BM_macd_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_willr_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mom_entry_cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stoch_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stoch_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ehlersautocorrelation_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ehlersautocorrelation_entry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cyber_cycle_features_native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cyber_cycle_features_entry)->Unit(benchmark::kMillisecond);

// Object methods called from C the way the generated module calls them:
// clone, then `next` consuming the clone, one bar per iteration. Beside them:
// the same states stepped directly, the plain loop with what every call needs
// (the object's mutex locked and unlocked, the clone's count added and
// released), and that loop with the registry check the entries made before
// (one process-wide reader-writer lock around a hash map, twice per bar).
// `->Threads(8)` runs eight threads, each on an object of its own.
namespace {

// A second thread that only waits: locks and counts below run in a process
// with more than one thread, as in a Python process.
const bool kSecondThread = [] {
    // The detached thread's wait predicate is always false, so the thread stays blocked for the
    // life of the process.
    std::thread([] {
        static auto* m = new std::mutex();  // never destroyed: the thread waits on them at exit
        static auto* cv = new std::condition_variable();
        std::unique_lock<std::mutex> lock(*m);
        cv->wait(lock, [] { return false; });
    }).detach();
    return true;
}();

// kType is __LINE__ at each expansion. Sma, Ema and Rsi are expanded on separate lines, so their
// type numbers differ and the registry check can tell them apart.
#define TRELVAN_OBJECT_BENCH_ENTRIES(Name, low)                                                                      \
    struct Name##Object {                                                                                            \
        using State = ::trelvan::Name;                                                                               \
        static constexpr std::uint32_t kType = __LINE__;                                                             \
        static ObjectHandle make(LumenCallStatus* s) { return crossbind_trelvan_python_fn_constructor_##low##_new(14, s); } \
        static ObjectHandle clone(ObjectHandle h, LumenCallStatus* s) { return crossbind_trelvan_python_fn_clone_##low(h, s); } \
        static double next(ObjectHandle h, double x, LumenCallStatus* s) {                                          \
            return crossbind_trelvan_python_fn_method_##low##_next(h, x, s);                                         \
        }                                                                                                            \
        static void free(ObjectHandle h, LumenCallStatus* s) { crossbind_trelvan_python_fn_free_##low(h, s); }      \
    };
TRELVAN_OBJECT_BENCH_ENTRIES(Sma, sma)
TRELVAN_OBJECT_BENCH_ENTRIES(Ema, ema)
TRELVAN_OBJECT_BENCH_ENTRIES(Rsi, rsi)
#undef TRELVAN_OBJECT_BENCH_ENTRIES

template <class O>
void BM_object_entry(benchmark::State& st) {
    // Each thread constructs its own object, so the eight threads never share a handle.
    LumenCallStatus status{};
    const ObjectHandle h = O::make(&status);
    const std::vector<double>& x = prices(0);
    // Thread t starts at bar t × 1000, so threads read different bars. The index wraps to 0 at
    // kBars.
    std::size_t i = static_cast<std::size_t>(st.thread_index()) * 1000;
    for (auto _ : st) {
        // Each bar makes one clone call and one next call on that clone, the pair the generated
        // module makes per method call.
        benchmark::DoNotOptimize(O::next(O::clone(h, &status), x[i], &status));
        if (++i == kBars) i = 0;
    }
    O::free(h, &status);
    // The status is read only once, after free, so a failure in any earlier call that leaves a
    // nonzero code marks the whole run as failed.
    if (status.code != 0) st.SkipWithError("call failed");
    st.SetItemsProcessed(st.iterations());
}

template <class O>
void BM_object_direct(benchmark::State& st) {
    // Calls the state with no handle, clone, count or lock, giving the floor for the entry cost.
    typename O::State s(14);
    const std::vector<double>& x = prices(0);
    std::size_t i = static_cast<std::size_t>(st.thread_index()) * 1000;
    for (auto _ : st) {
        benchmark::DoNotOptimize(s.next(x[i]));
        if (++i == kBars) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
}

template <class S>
struct PlainObject {
    // `strong` starts at 1, the object's own reference. Each call adds one and removes one, so it
    // returns to 1 between calls.
    std::atomic<std::uint64_t> strong{1};
    std::mutex mutex;
    S state{14};
};

template <class S>
double plain_call(PlainObject<S>& o, double x) {
    // The increment is relaxed and the decrement is acq_rel. fetch_sub returns the old value, so
    // seeing 1 means the count just reached zero, which this loop treats as impossible and aborts
    // on.
    o.strong.fetch_add(1, std::memory_order_relaxed);
    double v;
    {
        // The lock is taken around `next` only, as every entry call locks the object's mutex.
        std::lock_guard<std::mutex> lock(o.mutex);
        v = o.state.next(x);
    }
    if (o.strong.fetch_sub(1, std::memory_order_acq_rel) == 1) std::abort();
    return v;
}

template <class O>
void BM_object_plain(benchmark::State& st) {
    // Each thread owns its own PlainObject, so the mutex and count are never contended across
    // threads.
    auto o = std::make_unique<PlainObject<typename O::State>>();
    const std::vector<double>& x = prices(0);
    std::size_t i = static_cast<std::size_t>(st.thread_index()) * 1000;
    for (auto _ : st) {
        benchmark::DoNotOptimize(plain_call(*o, x[i]));
        if (++i == kBars) i = 0;
    }
    st.SetItemsProcessed(st.iterations());
}

// The check of a handle as the entries made it before: a shared lock of one
// process-wide reader-writer lock around a map of live handles and types.
struct RwLockRegistryReference {
    // add and remove take the lock exclusively, and check takes it shared. The map goes from an
    // object's address to its type number.
    std::shared_mutex mutex;
    std::unordered_map<std::uintptr_t, std::uint32_t> live;
    void add(const void* p, std::uint32_t type) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        live[reinterpret_cast<std::uintptr_t>(p)] = type;
    }
    void remove(const void* p) {
        std::unique_lock<std::shared_mutex> lock(mutex);
        live.erase(reinterpret_cast<std::uintptr_t>(p));
    }
    void check(const void* p, std::uint32_t type) {
        std::shared_lock<std::shared_mutex> lock(mutex);
        auto it = live.find(reinterpret_cast<std::uintptr_t>(p));
        // Aborts if the handle is not registered or was registered under another type.
        if (it == live.end() || it->second != type) std::abort();
    }
};
RwLockRegistryReference& rwlock_registry() {
    // Allocated once and never deleted, so one registry is shared by every thread and benchmark.
    static RwLockRegistryReference* r = new RwLockRegistryReference();
    return *r;
}

template <class O>
void BM_object_plain_rwlock_registry(benchmark::State& st) {
    auto o = std::make_unique<PlainObject<typename O::State>>();
    RwLockRegistryReference& r = rwlock_registry();
    // Every thread registers its own object in the same registry. With eight threads, all the
    // shared locks in `check` go to one shared_mutex.
    r.add(o.get(), O::kType);
    const std::vector<double>& x = prices(0);
    std::size_t i = static_cast<std::size_t>(st.thread_index()) * 1000;
    for (auto _ : st) {
        r.check(o.get(), O::kType);  // clone
        r.check(o.get(), O::kType);  // next
        benchmark::DoNotOptimize(plain_call(*o, x[i]));
        if (++i == kBars) i = 0;
    }
    // Unregisters the object before it is destroyed at the end of the function.
    r.remove(o.get());
    st.SetItemsProcessed(st.iterations());
}

// A method with a record result: the buffer is released through the entry,
// as the generated module does once it has read it.
void BM_object_macd_entry(benchmark::State& st) {
    LumenCallStatus status{};
    const ObjectHandle h = crossbind_trelvan_python_fn_constructor_macd_new(12, 26, 9, &status);
    const std::vector<double>& x = prices(0);
    std::size_t i = static_cast<std::size_t>(st.thread_index()) * 1000;
    for (auto _ : st) {
        const LumenBuffer r =
            crossbind_trelvan_python_fn_method_macd_next(crossbind_trelvan_python_fn_clone_macd(h, &status), x[i], &status);
        benchmark::DoNotOptimize(r.data);
        // The record buffer is freed through the library's own free entry, so that call is part of
        // each timed bar.
        ffi_trelvan_python_lumenbuffer_free(r, &status);
        if (++i == kBars) i = 0;
    }
    crossbind_trelvan_python_fn_free_macd(h, &status);
    if (status.code != 0) st.SkipWithError("call failed");
    st.SetItemsProcessed(st.iterations());
}

// Byte-buffer entries: allocate and free, and allocate, grow and free.
void BM_buffer_alloc_free_entry(benchmark::State& st) {
    LumenCallStatus status{};
    for (auto _ : st) {
        // Allocates 48 bytes, the same size as the calloc in the two reference loops below.
        const LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(48, &status);
        benchmark::DoNotOptimize(b.data);
        ffi_trelvan_python_lumenbuffer_free(b, &status);
    }
    if (status.code != 0) st.SkipWithError("call failed");
    st.SetItemsProcessed(st.iterations());
}
void BM_buffer_reserve_entry(benchmark::State& st) {
    LumenCallStatus status{};
    for (auto _ : st) {
        LumenBuffer b = ffi_trelvan_python_lumenbuffer_alloc(16, &status);
        // reserve returns the buffer to use afterwards, which replaces b. This is grown from 16 to
        // 100 bytes before the free.
        b = ffi_trelvan_python_lumenbuffer_reserve(b, 100, &status);
        benchmark::DoNotOptimize(b.data);
        ffi_trelvan_python_lumenbuffer_free(b, &status);
    }
    if (status.code != 0) st.SkipWithError("call failed");
    st.SetItemsProcessed(st.iterations());
}

// Allocate and free as the entries did before: calloc, then one process-wide
// mutex around a map of live allocations taken at the allocation, the check
// and the release.
struct MutexRegistryReference {
    // Maps each live allocation's address to its size, and the mutex guards the map.
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::uint64_t> live;
};
MutexRegistryReference& mutex_registry() {
    static MutexRegistryReference* r = new MutexRegistryReference();
    return *r;
}
void BM_buffer_alloc_free_mutex_registry(benchmark::State& st) {
    MutexRegistryReference& r = mutex_registry();
    for (auto _ : st) {
        // One allocation takes three separate lock sections: one to record it, one to check it is
        // still live, and one to erase it. That gives three acquisitions of the shared mutex per
        // buffer.
        void* p = std::calloc(48, 1);
        const auto key = reinterpret_cast<std::uintptr_t>(p);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.live[key] = 48;
        }
        benchmark::DoNotOptimize(p);
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            // Aborts if the address was not found, which cannot happen within one thread's own
            // sequence.
            if (r.live.find(key) == r.live.end()) std::abort();
        }
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.live.erase(key);
        }
        std::free(p);
    }
    st.SetItemsProcessed(st.iterations());
}
// Plain calloc and free with no registry, the floor both other allocation benchmarks are compared
// against.
void BM_buffer_alloc_free_plain(benchmark::State& st) {
    for (auto _ : st) {
        void* p = std::calloc(48, 1);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    st.SetItemsProcessed(st.iterations());
}

}  // namespace

// Each benchmark runs with one thread and with eight. UseRealTime measures wall time, so the
// eight-thread rate is combined throughput and shows any contention.
#define TRELVAN_THREADED(...) BENCHMARK(__VA_ARGS__)->Threads(1)->Threads(8)->UseRealTime()
// The four variants per type run in order: entry, plain loop, plain loop with registry, and direct
// state.
TRELVAN_THREADED(BM_object_entry<SmaObject>);
TRELVAN_THREADED(BM_object_plain<SmaObject>);
TRELVAN_THREADED(BM_object_plain_rwlock_registry<SmaObject>);
TRELVAN_THREADED(BM_object_direct<SmaObject>);
TRELVAN_THREADED(BM_object_entry<EmaObject>);
TRELVAN_THREADED(BM_object_plain<EmaObject>);
TRELVAN_THREADED(BM_object_plain_rwlock_registry<EmaObject>);
TRELVAN_THREADED(BM_object_direct<EmaObject>);
TRELVAN_THREADED(BM_object_entry<RsiObject>);
TRELVAN_THREADED(BM_object_plain<RsiObject>);
TRELVAN_THREADED(BM_object_plain_rwlock_registry<RsiObject>);
TRELVAN_THREADED(BM_object_direct<RsiObject>);
// The Macd entry runs alone, since its next returns a buffer that each iteration must free.
TRELVAN_THREADED(BM_object_macd_entry);
// These are the buffer entries and the two calloc loops they are compared with, at one and eight
// threads.
TRELVAN_THREADED(BM_buffer_alloc_free_entry);
TRELVAN_THREADED(BM_buffer_alloc_free_mutex_registry);
TRELVAN_THREADED(BM_buffer_alloc_free_plain);
TRELVAN_THREADED(BM_buffer_reserve_entry);
#undef TRELVAN_THREADED
