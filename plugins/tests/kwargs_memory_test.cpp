// Memory of keyword-argument decoding: hostile pickles of many small values
// stay within a fixed number of heap bytes per input byte. This program
// counts every operator new, as the C library's allocator would charge it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/tests/kwargs_fixture.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// The allocator's charge for a block: its size and an 8-byte header, rounded
// up to 16, at least 32.
std::size_t charge(std::size_t n) {
    const std::size_t c = (n + 8 + 15) / 16 * 16;
    return c < 32 ? 32 : c;
}

void* counted_alloc(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
    if (p == nullptr) throw std::bad_alloc();
    *p = charge(n);
    const std::size_t live = g_live.fetch_add(*p, std::memory_order_relaxed) + *p;
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return reinterpret_cast<char*>(p) + 16;
}

void counted_free(void* q) noexcept {
    if (q == nullptr) return;
    auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - 16);
    g_live.fetch_sub(*p, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace trelvan {
namespace {

using kwargs_test::ExactBytes;

struct Decoded {
    std::string text;       // "ok <period>" or the failure text
    double peak_per_byte;   // peak heap bytes during decoding per input byte
};

Decoded decode_sma(const std::string& input) {
    const ExactBytes bytes(input);
    Decoded d;
    const std::size_t base = g_live.load();
    g_peak.store(base);
    try {
        d.text = "ok " + std::to_string(SmaKwargs::from_pickle(bytes.data.get(), bytes.size).period);
    } catch (const KwargsError& e) {
        d.text = e.what();
    }
    d.peak_per_byte = static_cast<double>(g_peak.load() - base) / static_cast<double>(input.size());
    return d;
}

// `head`, then `unit` repeated to about `size` bytes, then `tail`.
std::string repeated(const std::string& head, const std::string& unit, const std::string& tail, std::size_t size) {
    std::string s = head;
    s.reserve(size + tail.size() + unit.size());
    while (s.size() + unit.size() + tail.size() <= size) s += unit;
    return s + tail;
}

// One-byte values in a list: each is 16 bytes on the stack, whose block
// becomes the list's; growing it moves it once more (the old representation
// took about 250 bytes per input byte).
constexpr double kBytesPerInputByte = 32.0;
// Other shapes: two values per two bytes through DUP, appending a marked
// list to a list that already holds elements, ...
constexpr double kHostileBytesPerInputByte = 34.0;

TEST(KwargsMemory, TenMegabytesOfOneByteValuesStayWithinTheBudget) {
    // MARK, None / () / [] / {} ten million times, LIST: the record reader
    // then fails on the first element, as it does for the short form.
    const std::string big = repeated("(", "N)]}", "l.", 10u << 20);
    const Decoded d = decode_sma(big);
    EXPECT_EQ(d.text, "decoding error: invalid type: unit value, expected usize");
    EXPECT_EQ(d.text, decode_sma("(N)]}l.").text);
    EXPECT_LE(d.peak_per_byte, kBytesPerInputByte);
    std::printf("one-byte values    %6.2f heap bytes per input byte\n", d.peak_per_byte);
}

TEST(KwargsMemory, HostileShapesStayWithinTheBudget) {
    const std::string period = "}(\x8c\x06periodK\x07\x8c\x01x";  // {"period": 7, "x": ...}
    struct Case {
        const char* what;
        std::string head, unit, tail;
        const char* text;
    };
    const Case cases[] = {
        {"appended Nones", period + "]", "Na", "u.", "ok 7"},
        {"memoized Nones", period + "(", std::string("N\x94", 2), "lu.", "ok 7"},
        {"duplicated Nones", period + "(", "N2", "lu.", "ok 7"},
        {"one-tuples", period + "(", "N\x85", "lu.", "ok 7"},
        {"lists of one", period + "(", "(Nl", "lu.", "ok 7"},
        {"empty globals", period + "(", "c\n\n", "lu.", "decoding error: unresolved global reference"},
        {"one-byte texts", period + "(", std::string("C\x01" "a", 3), "lu.", "ok 7"},
        {"dict entries", period + "}(", "NN", "uu.", "ok 7"},
        {"memo references", period + "(N\x94", std::string("h\x00", 2), "lu.", "ok 7"},
        {"floats", period + "(", std::string("G?\xf0\x00\x00\x00\x00\x00\x00", 9), "lu.", "ok 7"},
        {"lists of seventeen", period + "(", "(" + std::string(17, 'N') + "l", "lu.", "ok 7"},
        {"appends to a list", period + "]Na(", "N", "eu.", "ok 7"},
        {"open marks", "", "(", "N.", "decoding error: invalid type: unit value, expected struct SmaKwargs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode_sma(repeated(c.head, c.unit, c.tail, 1u << 20));
        EXPECT_EQ(d.text, c.text);
        EXPECT_LE(d.peak_per_byte, kHostileBytesPerInputByte);
        std::printf("%-18s %6.2f heap bytes per input byte\n", c.what, d.peak_per_byte);
    }
}

}  // namespace
}  // namespace trelvan
