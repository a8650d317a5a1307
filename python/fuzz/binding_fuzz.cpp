// Fuzz target over the binding library's readers and entries: list and
// SwissMode readers, batch entries with fuzzed argument buffers, buffer
// entries with fuzzed fields, and object entries with fuzzed handles.
#include <cstdint>
#include <cstring>
#include <vector>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"

extern "C" {
// The buffer entries are called directly, so their copying, reserve and free paths see fuzzed
// values.
LumenBuffer ffi_trelvan_python_lumenbuffer_from_bytes(ForeignBytes, LumenCallStatus*);
LumenBuffer ffi_trelvan_python_lumenbuffer_reserve(LumenBuffer, std::uint64_t, LumenCallStatus*);
void ffi_trelvan_python_lumenbuffer_free(LumenBuffer, LumenCallStatus*);
// Function entries take argument buffers and a status and return a result buffer, which the fuzzer
// releases after each call.
LumenBuffer crossbind_trelvan_python_fn_func_heikin_ashi(LumenBuffer, LumenBuffer, LumenBuffer, LumenBuffer,
                                                         LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_anchored_vwap(LumenBuffer, LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_kama(std::uint64_t, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_swiss_army_knife(LumenBuffer, LumenBuffer, std::uint64_t, double,
                                                              LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_trendflex_features(std::uint64_t, LumenBuffer, LumenCallStatus*);
// Object entries: a handle is made, stepped, cloned and freed, and methods also get handles they
// did not make.
ObjectHandle crossbind_trelvan_python_fn_constructor_rsi_new(std::uint64_t, LumenCallStatus*);
double crossbind_trelvan_python_fn_method_rsi_next(ObjectHandle, double, LumenCallStatus*);
double crossbind_trelvan_python_fn_method_anchoredvwap_next(ObjectHandle, double, double, std::int8_t,
                                                            LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_rsi(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_rsi(ObjectHandle, LumenCallStatus*);
}

namespace {

using trelvan::binding::release_buffer;

// Resets `st` before the next call; for code 2 the status owns an error buffer, which is released
// first so it does not leak.
void clear(LumenCallStatus& st) {
    if (st.code == 2) release_buffer(st.error_buf);
    st = LumenCallStatus{};
}

// Cursor over the fuzz bytes, handing them out as sizes, kinds and buffer contents.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::vector<LumenBuffer> made;  // released at the end unless the library took them
    // Past the end every byte reads as 0, so a short input never stops a path and just yields
    // zeros.
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        // The first byte read is the most significant, e.g. 01 02 followed by six zeros gives
        // 0x0102000000000000.
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
    // An argument buffer: mostly a library buffer holding the next chunk,
    // sometimes one with broken fields.
    LumenBuffer buffer(LumenCallStatus& st) {
        // kind % 8 picks the buffer: 0 a fabricated one, 1 a library buffer with a broken length,
        // anything else a plain library buffer.
        const std::uint8_t kind = byte();
        // At most 255 bytes, cut to what is left, so the copy never reads past the input.
        std::size_t n = byte();
        if (n > size - pos) n = size - pos;
        // Two fuzzed size fields and no data; it is not recorded in `made`, so nothing tries to
        // release it.
        if (kind % 8 == 0) return LumenBuffer{byte(), byte(), nullptr};
        LumenBuffer b = ffi_trelvan_python_lumenbuffer_from_bytes(
            ForeignBytes{static_cast<std::int32_t>(n), n ? data + pos : nullptr}, &st);
        pos += n;
        // Recorded so the end of the run can release it.
        made.push_back(b);
        if (kind % 8 == 1 && b.capacity != 0) b.len = b.capacity + 1;  // left alone by the entry
        return b;
    }
};

}  // namespace

// The first byte picks one of eight paths; the rest of the input feeds that path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size, 0, {}};
    LumenCallStatus st{};
    switch (in.byte() % 8) {
        case 0: {
            // Each reader gets all remaining bytes; a thrown exception is the expected rejection
            // of bad input and is swallowed.
            const std::uint8_t* rest = data + in.pos;
            const std::size_t n = size - in.pos;
            try {
                (void)trelvan::binding::check_list<double>("series", rest, n);
            } catch (const std::exception&) {
            }
            try {
                (void)trelvan::binding::check_list<bool>("anchor", rest, n);
            } catch (const std::exception&) {
            }
            try {
                (void)trelvan::binding::lift_swiss_mode("mode", rest, n);
            } catch (const std::exception&) {
            }
            break;
        }
        case 1: {
            LumenBuffer a = in.buffer(st), b = in.buffer(st), c = in.buffer(st), d = in.buffer(st);
            LumenBuffer r = crossbind_trelvan_python_fn_func_heikin_ashi(a, b, c, d, &st);
            release_buffer(r);
            break;
        }
        case 2: {
            LumenBuffer a = in.buffer(st), b = in.buffer(st), c = in.buffer(st);
            release_buffer(crossbind_trelvan_python_fn_func_anchored_vwap(a, b, c, &st));
            break;
        }
        case 3: {
            const std::uint64_t period = in.byte();
            LumenBuffer a = in.buffer(st);
            release_buffer(crossbind_trelvan_python_fn_func_kama(period, a, &st));
            break;
        }
        case 4: {
            LumenBuffer a = in.buffer(st);
            // The status left by building the buffer is cleared so the reserve call starts fresh.
            clear(st);
            // Sizes beyond 2^63 - 1 take the overflow path; others stay small.
            std::uint64_t additional = in.u64() >> (in.byte() % 64);
            // For example 2^64 - 1 shifted by 40 gives 2^24 - 1 and is clamped to 2^20, while a
            // shift of 0 keeps the full value for the overflow path.
            if (additional < (1ull << 63) && additional > (1u << 20)) additional = 1u << 20;
            LumenBuffer r = ffi_trelvan_python_lumenbuffer_reserve(a, additional, &st);
            clear(st);
            // The reserved buffer is freed through the library's own free entry, not
            // release_buffer.
            ffi_trelvan_python_lumenbuffer_free(r, &st);
            break;
        }
        case 5: {
            LumenBuffer a = in.buffer(st), b = in.buffer(st);
            // The period byte comes after both buffers, so it is read from behind their chunks.
            const std::uint64_t period = in.byte();
            release_buffer(crossbind_trelvan_python_fn_func_swiss_army_knife(a, b, period, 0.3, &st));
            break;
        }
        case 6: {
            // The result is the argument buffer itself when the call succeeds.
            const std::uint64_t length = in.byte();
            LumenBuffer a = in.buffer(st);
            release_buffer(crossbind_trelvan_python_fn_func_trendflex_features(length, a, &st));
            break;
        }
        default: {
            // A real rsi handle from a fuzzed period, then a fully fuzzed handle passed to
            // rsi_next.
            ObjectHandle h = crossbind_trelvan_python_fn_constructor_rsi_new(in.byte(), &st);
            const ObjectHandle fuzzed = in.u64();
            clear(st);
            crossbind_trelvan_python_fn_method_rsi_next(fuzzed, 1.0, &st);
            clear(st);
            // The rsi handle is given to an anchored VWAP method, i.e. a handle of another object
            // type, with a fuzzed byte for the flag argument.
            crossbind_trelvan_python_fn_method_anchoredvwap_next(h, 1.0, 1.0, static_cast<std::int8_t>(in.byte()), &st);
            clear(st);
            // Steps a clone of `h`, then frees `h` itself.
            crossbind_trelvan_python_fn_method_rsi_next(crossbind_trelvan_python_fn_clone_rsi(h, &st), 2.0, &st);
            crossbind_trelvan_python_fn_free_rsi(h, &st);
            break;
        }
    }
    // Releases any error left by the path's last call.
    clear(st);
    for (const LumenBuffer& b : in.made) release_buffer(b);  // only what is still live
    return 0;
}
