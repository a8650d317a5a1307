// Keyword-argument decoding: time per record and peak heap bytes per input
// byte, for ordinary records and for hostile list-heavy inputs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>
#include <string>

#include "plugins/src/kwargs/kwargs.hpp"

// ---------------------------------------------------------------------------
// Heap accounting: every operator new of this program is counted by the size
// the C library's allocator hands out (a few atomic additions per block).

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* counted_alloc(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
    const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using Bytes = std::basic_string<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Decodes `input` as record R once per iteration; reports the peak heap bytes
// above the starting level per input byte.
template <class R>
void run_decode(benchmark::State& state, const Bytes& input) {
    std::int64_t peak_extra = 0;
    for (auto _ : state) {
        const std::int64_t base = g_live.load();
        g_peak.store(base);
        try {
            R r = R::from_pickle(input.data(), input.size());
            benchmark::DoNotOptimize(r);
        } catch (const trelvan::KwargsError& e) {
            benchmark::DoNotOptimize(e.what());
        }
        const std::int64_t extra = g_peak.load() - base;
        if (extra > peak_extra) peak_extra = extra;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    state.counters["peak_bytes_per_input_byte"] =
        static_cast<double>(peak_extra) / static_cast<double>(input.size());
}

// Python's pickles (protocol 5) of a few ordinary records.
const std::string kSma("\x80\x05\x95\x0f\x00\x00\x00\x00\x00\x00\x00}\x94\x8c\x06period\x94K\x0es.", 26);
const std::string kBbands(
    "\x80\x05\x95\x45\x00\x00\x00\x00\x00\x00\x00}\x94(\x8c\x0atimeperiod\x94K\x14\x8c\x07nbdevup\x94G@\x00\x00"
    "\x00\x00\x00\x00\x00\x8c\x07nbdevdn\x94G@\x00\x00\x00\x00\x00\x00\x00\x8c\x06matype\x94K\x00u.",
    80);
const std::string kMacd(
    "\x80\x05\x95\x22\x00\x00\x00\x00\x00\x00\x00}\x94(\x8c\x04" "fast\x94K\x0c\x8c\x04slow\x94K\x1a\x8c\x06"
    "signal\x94K\x09u.",
    45);

void BM_OrdinaryRecords(benchmark::State& state) {
    const Bytes sma = bytes_of(kSma), bbands = bytes_of(kBbands), macd = bytes_of(kMacd);
    for (auto _ : state) {
        benchmark::DoNotOptimize(trelvan::SmaKwargs::from_pickle(sma.data(), sma.size()));
        benchmark::DoNotOptimize(trelvan::BbandsKwargs::from_pickle(bbands.data(), bbands.size()));
        benchmark::DoNotOptimize(trelvan::MacdKwargs::from_pickle(macd.data(), macd.size()));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_OrdinaryRecords);

// MARK, then one-byte values (None, empty tuple, list and dict), then LIST:
// the record reader fails on the first element.
Bytes list_heavy(std::size_t size) {
    std::string s = "(";
    static const char kOneByte[] = "N)]}";
    while (s.size() + 2 < size) s += kOneByte[s.size() % 4];
    s += "l.";
    return bytes_of(s);
}

void BM_ListHeavy(benchmark::State& state) {
    static const Bytes one = list_heavy(1u << 20);
    static const Bytes ten = list_heavy(10u << 20);
    run_decode<trelvan::SmaKwargs>(state, state.range(0) == 1 ? one : ten);
}
BENCHMARK(BM_ListHeavy)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// {"period": 14, "x": [10M floats]}: the unknown field is skipped.
void BM_UnknownFloatList(benchmark::State& state) {
    static const Bytes input = [] {
        std::string s = "}(\x8c\x06periodK\x0e\x8c\x01x(";
        const std::string one("G?\xf0\x00\x00\x00\x00\x00\x00", 9);
        s.reserve(s.size() + 10000000 * one.size() + 4);
        for (int i = 0; i < 10000000; ++i) s += one;
        s += "lu.";
        return bytes_of(s);
    }();
    run_decode<trelvan::SmaKwargs>(state, input);
}
BENCHMARK(BM_UnknownFloatList)->Unit(benchmark::kMillisecond);

}  // namespace
