/* The binding library's C ABI on 64-bit Windows, checked from outside.
 *
 * Loads trelvan_python.dll with LoadLibrary and calls its entries through
 * function-pointer types that spell the 64-bit Windows convention out by hand:
 * a 24-byte LumenBuffer (and the 16-byte ForeignBytes) argument is the address
 * of a copy the caller makes; a LumenBuffer result is written into a slot whose
 * address the caller passes ahead of every declared parameter (the handle of a
 * method included) and which the entry returns. No structure is ever passed
 * by value here, so an entry built to another convention fails these checks.
 *
 * Usage: binding_windows_test.exe DLL DESCRIPTIONS
 * (a second copy of the program, started with --clone-trap in place of
 * DESCRIPTIONS, checks that a clone on a saturated count ends the process)
 * DESCRIPTIONS has one line per description record:
 *   SYMBOL HEX-BYTES CHECKSUM-ENTRY-or-"-" CHECKSUM-or-"-"
 * (written from the API table's JSON copy); every record's bytes and every
 * checksum are compared with the DLL's. Prints the failed checks; exits 1 on
 * any. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Fields run capacity, len, data, 8 bytes each on 64-bit Windows, for the 24 bytes asserted below;
   all three empty is what a failed entry must leave in its slot, as is_zero tests. */
typedef struct {
    uint64_t capacity;
    uint64_t len;
    uint8_t* data;
} LumenBuffer;

/* The 4-byte signed len is followed by 4 bytes of padding before the pointer, giving 16 bytes; a
   negative len is refused by from_bytes. */
typedef struct {
    int32_t len;
    const uint8_t* data;
} ForeignBytes;

/* Code 0 means success; on code 2 error_buf carries the failure text, which the caller releases
   (see failed_with). The int8_t code is padded so error_buf starts at offset 8 and the status is
   32 bytes. */
typedef struct {
    int8_t code;
    LumenBuffer error_buf;
} LumenCallStatus;

/* An array of size -1 does not compile, so any mismatch of these sizes or the offset stops the
   build rather than the run. */
typedef char layout_checks[(sizeof(LumenBuffer) == 24 && sizeof(ForeignBytes) == 16 &&
                            sizeof(LumenCallStatus) == 32 && offsetof(LumenCallStatus, error_buf) == 8)
                               ? 1
                               : -1];

/* The entries, by the stated convention. */
typedef LumenBuffer* (*AllocFn)(LumenBuffer* slot, uint64_t size, LumenCallStatus* st);
typedef LumenBuffer* (*FromBytesFn)(LumenBuffer* slot, const ForeignBytes* bytes, LumenCallStatus* st);
/* Reserve gets its input buffer as the address of a caller's copy and writes the grown buffer into
   slot; afterwards the test releases only the result. */
typedef LumenBuffer* (*ReserveFn)(LumenBuffer* slot, LumenBuffer* buffer, uint64_t additional, LumenCallStatus* st);
typedef void (*BufferFreeFn)(LumenBuffer* buffer, LumenCallStatus* st);
typedef uint32_t (*VersionFn)(void);
typedef uint16_t (*ChecksumFn)(void);
/* Scalar parameters keep their declared order after the slot; only the buffer arguments become
   addresses. */
typedef LumenBuffer* (*EmaFn)(LumenBuffer* slot, uint64_t period, LumenBuffer* series, LumenCallStatus* st);
typedef LumenBuffer* (*AtrFn)(LumenBuffer* slot, uint64_t period, LumenBuffer* high, LumenBuffer* low,
                              LumenBuffer* close, LumenCallStatus* st);
/* Objects cross as 64-bit handles; a failed constructor returns 0 with a failed status, as the Sma
   case checks. */
typedef uint64_t (*NewPeriodFn)(uint64_t period, LumenCallStatus* st);
typedef uint64_t (*NewFn)(LumenCallStatus* st);
/* A method takes its handle first and consumes one reference to it, which is why calls pass a
   fresh clone while the handle is still needed. */
typedef double (*NextF64Fn)(uint64_t handle, double input, LumenCallStatus* st);
typedef double (*VwapNextFn)(uint64_t handle, double price, double volume, int8_t anchor, LumenCallStatus* st);
typedef LumenBuffer* (*PivotNextFn)(LumenBuffer* slot, uint64_t handle, double high, double low, double close,
                                    LumenCallStatus* st);
/* Returns the handle it was given; the checks require it to leave the status as it was. */
typedef uint64_t (*CloneFn)(uint64_t handle, LumenCallStatus* st);
typedef void (*FreeFn)(uint64_t handle, LumenCallStatus* st);

/* Loaded once in main; every entry lookup and every description symbol is resolved against it. */
static HMODULE lib;
/* Counted by CHECK; main exits 1 when failures is non-zero. */
static int failures;
static int checks;

/* Counts every check and, on failure, prints the line, the condition's text and a printf-style
   message; the run goes on so one pass reports every failed check. */
#define CHECK(cond, ...)                                          \
    do {                                                          \
        ++checks;                                                 \
        if (!(cond)) {                                            \
            ++failures;                                           \
            printf("FAILED line %d: %s: ", __LINE__, #cond);      \
            printf(__VA_ARGS__);                                  \
            printf("\n");                                         \
        }                                                         \
    } while (0)

/* A missing export ends the run at once with exit code 1, since the check that needs it cannot
   run. */
static FARPROC entry(const char* name) {
    FARPROC p = GetProcAddress(lib, name);
    if (!p) {
        printf("FAILED: %s is not exported\n", name);
        exit(1);
    }
    return p;
}

/* Set in main before any check runs; the helpers below call them, so nothing may use them earlier. */
static AllocFn lb_alloc;
static FromBytesFn lb_from_bytes;
static ReserveFn lb_reserve;
static BufferFreeFn lb_free;

/* Code 0 and a zeroed error_buf, the state each entry is given. */
static LumenCallStatus fresh_status(void) {
    LumenCallStatus st;
    memset(&st, 0, sizeof st);
    return st;
}

/* The state a failed entry must leave in its result slot; slots are filled with 0xAB first so a
   slot the entry never wrote fails this. */
static int is_zero(const LumenBuffer* b) { return b->capacity == 0 && b->len == 0 && b->data == NULL; }

/* A returned buffer's bytes are compared with `want`, then the buffer is released. */
static int take_equals(LumenBuffer b, const void* want, size_t n) {
    /* With n of 0 the data pointer is not read, since an empty buffer may hold NULL. The buffer is
       released even when the bytes differ, and a failed release also makes the result false. */
    int same = b.len == n && (n == 0 || memcmp(b.data, want, n) == 0);
    LumenCallStatus st = fresh_status();
    lb_free(&b, &st);
    return same && st.code == 0;
}

/* The failure text of a status with code 2 (released), compared with `want`;
 * the status is then reset for the next call, as a caller does. */
static int failed_with(LumenCallStatus* st, const char* want) {
    /* On any other code nothing is released or reset and 0 is returned, so the check fails and the
       status stays as the entry left it. */
    if (st->code != 2) return 0;
    /* take_equals releases error_buf, so the failure text is freed once, here. */
    int same = take_equals(st->error_buf, want, strlen(want));
    *st = fresh_status();
    return same;
}

/* Copies n bytes into a new library buffer; any failure ends the run, since later checks depend on
   it. n is narrowed to the signed 32-bit length ForeignBytes carries. */
static LumenBuffer bytes_buffer(const void* data, size_t n) {
    ForeignBytes fb = {(int32_t)n, (const uint8_t*)data};
    LumenBuffer slot;
    LumenCallStatus st = fresh_status();
    LumenBuffer* r = lb_from_bytes(&slot, &fb, &st);
    if (r != &slot || st.code != 0) {
        printf("FAILED: from_bytes of %u bytes\n", (unsigned)n);
        exit(1);
    }
    return slot;
}

/* The binding encoding of a list of doubles: big-endian i32 count, then the
 * big-endian IEEE bytes of each value. */
static size_t encode_f64_list(uint8_t* out, const double* v, int n) {
    size_t k = 0;
    /* Shifts 24, 16, 8, 0 write the count most significant byte first: n = 4 gives 00 00 00 04. */
    for (int s = 24; s >= 0; s -= 8) out[k++] = (uint8_t)((uint32_t)n >> s);
    for (int i = 0; i < n; ++i) {
        uint64_t bits;
        /* memcpy takes the double's bit pattern without breaking aliasing rules. */
        memcpy(&bits, &v[i], 8);
        for (int s = 56; s >= 0; s -= 8) out[k++] = (uint8_t)(bits >> s);
    }
    /* 4 + 8n bytes: 36 for four values. */
    return k;
}

static LumenBuffer f64_list(const double* v, int n) {
    /* Room for the count and up to 16 values. */
    uint8_t enc[4 + 8 * 16];
    return bytes_buffer(enc, encode_f64_list(enc, v, n));
}

/* The prefix put before the conversion error of the argument named series. */
static const char kConvertSeries[] = "Failed to convert arg 'series':\n";

static void buffer_entries(void) {
    LumenCallStatus st = fresh_status();
    LumenBuffer slot;
    memset(&slot, 0xAB, sizeof slot);
    /* alloc(16) must return the slot's own address and fill it with 16 zero bytes, capacity and
       length both 16. */
    LumenBuffer* r = lb_alloc(&slot, 16, &st);
    uint8_t zeros[16] = {0};
    CHECK(r == &slot, "alloc returned %p, slot %p", (void*)r, (void*)&slot);
    CHECK(st.code == 0 && slot.capacity == 16 && slot.len == 16 && slot.data != NULL &&
              memcmp(slot.data, zeros, 16) == 0,
          "alloc(16): code %d capacity %llu len %llu", st.code, (unsigned long long)slot.capacity,
          (unsigned long long)slot.len);
    lb_free(&slot, &st);
    CHECK(st.code == 0, "free of an allocated buffer: code %d", st.code);

    memset(&slot, 0xAB, sizeof slot);
    /* A 2^63-byte request must fail with capacity overflow, still return the slot and leave it
       zeroed. */
    r = lb_alloc(&slot, (uint64_t)1 << 63, &st);
    CHECK(r == &slot && is_zero(&slot) && failed_with(&st, "capacity overflow"), "alloc(2^63)");

    static const uint8_t abc[3] = {'a', 'b', 'c'};
    ForeignBytes fb = {3, abc};
    st = fresh_status();
    r = lb_from_bytes(&slot, &fb, &st);
    /* data != abc shows the bytes were copied rather than borrowed; capacity may exceed 3. */
    CHECK(r == &slot && st.code == 0 && slot.capacity >= 3 && slot.data != abc, "from_bytes(abc)");
    /* The entry gets the address of fb and must not write through it. */
    CHECK(fb.len == 3 && fb.data == abc, "from_bytes changed the caller's copy of its argument");
    CHECK(take_equals(slot, "abc", 3), "from_bytes(abc) bytes");

    const struct {
        ForeignBytes fb;
        const char* text;
    } bad_bytes[] = {
        {{3, NULL}, "null ForeignBytes had non-zero length"},
        {{-1, abc}, "bytes length negative or overflowed: out of range integral type conversion attempted"},
    };
    /* Each bad argument must leave a zeroed slot and a code-2 status with exactly that text;
       failed_with resets st for the next case. */
    for (size_t i = 0; i < sizeof bad_bytes / sizeof bad_bytes[0]; ++i) {
        memset(&slot, 0xAB, sizeof slot);
        r = lb_from_bytes(&slot, &bad_bytes[i].fb, &st);
        CHECK(r == &slot && is_zero(&slot) && failed_with(&st, bad_bytes[i].text), "from_bytes case %u",
              (unsigned)i);
    }

    LumenBuffer hello = bytes_buffer("hello", 5);
    LumenBuffer arg = hello;
    /* The 10 extra bytes on top of the 5 held give the expected capacity of 15; the length stays
       5. Only the result is released afterwards, not hello. */
    r = lb_reserve(&slot, &arg, 10, &st);
    CHECK(r == &slot && st.code == 0 && slot.capacity == 15 && slot.len == 5, "reserve(hello, 10): capacity %llu",
          (unsigned long long)slot.capacity);
    CHECK(take_equals(slot, "hello", 5), "reserve keeps the bytes");

    LumenBuffer x = bytes_buffer("x", 1);
    arg = x;
    memset(&slot, 0xAB, sizeof slot);
    /* As with alloc, an addition of 2^63 must be refused with capacity overflow and a zeroed slot. */
    r = lb_reserve(&slot, &arg, (uint64_t)1 << 63, &st);
    CHECK(r == &slot && is_zero(&slot) && failed_with(&st, "capacity overflow"), "reserve(x, 2^63)");

    /* Buffers whose fields break the rules are refused and left alone. */
    LumenBuffer four = bytes_buffer("\0\0\0\0", 4);
    /* An array the library did not allocate, for the live-allocation case. */
    static uint8_t foreign[16];
    const struct {
        LumenBuffer b;
        const char* text;
    } bad_buffers[] = {
        {{5, 0, NULL}, "null LumenBuffer had non-zero capacity"},
        {{0, 5, NULL}, "null LumenBuffer had non-zero length"},
        {{4, 8, four.data}, "LumenBuffer length exceeds capacity"},
        {{16, 4, foreign}, "LumenBuffer data is not a live allocation of this library"},
    };
    /* Each refused free must report its text; the third case points at four.data, so that
       allocation must survive the refusal, which is checked after the loop. */
    for (size_t i = 0; i < sizeof bad_buffers / sizeof bad_buffers[0]; ++i) {
        arg = bad_buffers[i].b;
        lb_free(&arg, &st);
        CHECK(failed_with(&st, bad_buffers[i].text), "free of bad buffer %u", (unsigned)i);
    }
    /* Code 0 here shows the refused free through four.data left the allocation intact. */
    lb_free(&four, &st);
    CHECK(st.code == 0, "the refused buffer is still live");
}

static void function_entries(void) {
    /* entry() ends the run if either function is not exported. */
    EmaFn ema = (EmaFn)entry("crossbind_trelvan_python_fn_func_ema");
    AtrFn atr = (AtrFn)entry("crossbind_trelvan_python_fn_func_atr");
    LumenCallStatus st = fresh_status();
    LumenBuffer slot;

    const double series[] = {2.0, 4.0, 8.0, 6.0};
    const double ema_want[] = {2.0, 3.0, 5.5, 5.75};
    /* With period 3 the wanted values follow k = 2/(3+1) = 0.5 seeded with the first value: 2,
       2+0.5*(4-2) = 3, 3+0.5*(8-3) = 5.5, 5.5+0.5*(6-5.5) = 5.75. */
    LumenBuffer arg = f64_list(series, 4);
    LumenBuffer* r = ema(&slot, 3, &arg, &st);
    uint8_t want[4 + 8 * 16];
    size_t n = encode_f64_list(want, ema_want, 4);
    CHECK(r == &slot && st.code == 0, "ema returned %p (slot %p), code %d", (void*)r, (void*)&slot, st.code);
    /* The values are compared only after a successful call, since otherwise slot was not written. */
    if (r == &slot && st.code == 0) CHECK(take_equals(slot, want, n), "ema values");

    /* A leading count that, per the expected text, the conversion of series rejects. */
    static const uint8_t bad_count[4] = {0xff, 0xff, 0xff, 0xff};
    arg = bytes_buffer(bad_count, 4);
    memset(&slot, 0xAB, sizeof slot);
    r = ema(&slot, 3, &arg, &st);
    char text[128];
    /* The expected text is the series prefix followed by the integer conversion message. */
    snprintf(text, sizeof text, "%sout of range integral type conversion attempted", kConvertSeries);
    CHECK(r == &slot && is_zero(&slot) && failed_with(&st, text), "ema conversion failure");

    const double high[] = {10.0, 12.0}, low[] = {8.0, 9.0}, close[] = {30.0, 11.0};
    LumenBuffer h = f64_list(high, 2), l = f64_list(low, 2), c = f64_list(close, 2);
    /* Period 14: the wanted second value is 2 + (2/15)*(21 - 2) = 4.5333..., where 21 is the
       greatest of 12-9, |12-30| and |9-30|, and 2 is the first bar's high minus low. */
    r = atr(&slot, 14, &h, &l, &c, &st);
    const double atr_want[] = {2.0, 4.533333333333333};
    n = encode_f64_list(want, atr_want, 2);
    CHECK(r == &slot && st.code == 0, "atr code %d", st.code);
    if (r == &slot && st.code == 0) CHECK(take_equals(slot, want, n), "atr values");

    /* Fewer bytes than its leading count calls for, so converting close fails with 0 of 8 bytes
       left. */
    static const uint8_t short_list[12] = {0, 0, 0, 2, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0};
    h = f64_list(high, 2);
    l = f64_list(low, 2);
    c = bytes_buffer(short_list, sizeof short_list);
    memset(&slot, 0xAB, sizeof slot);
    r = atr(&slot, 14, &h, &l, &c, &st);
    CHECK(r == &slot && is_zero(&slot) &&
              failed_with(&st, "Failed to convert arg 'close':\nnot enough bytes remaining in buffer (0 < 8)"),
          "atr conversion failure");
}

static void object_entries(void) {
    NewPeriodFn ema_new = (NewPeriodFn)entry("crossbind_trelvan_python_fn_constructor_ema_new");
    NextF64Fn ema_next = (NextF64Fn)entry("crossbind_trelvan_python_fn_method_ema_next");
    CloneFn ema_clone = (CloneFn)entry("crossbind_trelvan_python_fn_clone_ema");
    FreeFn ema_free = (FreeFn)entry("crossbind_trelvan_python_fn_free_ema");
    LumenCallStatus st = fresh_status();

    /* Ema(2) uses k = 2/3: the first next returns its input 4. */
    uint64_t h = ema_new(2, &st);
    CHECK(h != 0 && st.code == 0, "Ema(2): handle %llu code %d", (unsigned long long)h, st.code);
    /* A clone leaves the status alone, even one that holds an earlier failure. */
    LumenCallStatus held = fresh_status();
    /* A status already holding a code-2 failure; the clone must leave code and capacity as they
       were. */
    held.code = 2;
    held.error_buf.capacity = 7;
    CHECK(ema_clone(h, &held) == h && held.code == 2 && held.error_buf.capacity == 7, "clone");
    double v = ema_next(h, 4.0, &st);  /* consumes the clone's reference */
    CHECK(st.code == 0 && v == 4.0, "first next of Ema(2): %g", v);
    /* 4 + (2/3)*(10 - 4) = 8. */
    v = ema_next(ema_clone(h, &st), 10.0, &st);
    CHECK(st.code == 0 && v == 8.0, "second next of Ema(2): %g", v);
    /* Drops the reference h itself held; both clones were consumed by the next calls. */
    ema_free(h, &st);
    CHECK(st.code == 0, "free: code %d", st.code);
    /* The last reference went with the free. */
    v = ema_next(h, 1.0, &st);
    CHECK(v == 0.0 && failed_with(&st, "invalid object handle"), "next on a freed handle");
    /* A handle the library never issued must be refused with 0.0 and the same text. */
    v = ema_next(12345, 1.0, &st);
    CHECK(v == 0.0 && failed_with(&st, "invalid object handle"), "next on a made-up handle");
    ema_free(0, &st);
    CHECK(failed_with(&st, "invalid object handle"), "free of handle 0");

    NewFn vwap_new = (NewFn)entry("crossbind_trelvan_python_fn_constructor_anchoredvwap_new");
    VwapNextFn vwap_next = (VwapNextFn)entry("crossbind_trelvan_python_fn_method_anchoredvwap_next");
    CloneFn vwap_clone = (CloneFn)entry("crossbind_trelvan_python_fn_clone_anchoredvwap");
    FreeFn vwap_free = (FreeFn)entry("crossbind_trelvan_python_fn_free_anchoredvwap");
    h = vwap_new(&st);
    CHECK(h != 0 && st.code == 0, "AnchoredVwap()");
    /* Anchor byte 2 is not a valid Boolean; the call must refuse it and still consume the clone,
       which the final free checks. */
    v = vwap_next(vwap_clone(h, &st), 10.0, 1.0, 2, &st);
    CHECK(v == 0.0 && failed_with(&st, "Failed to convert arg 'anchor':\nunexpected byte for Boolean"),
          "anchor byte 2");
    /* Price 10 with volume 1 is the first accepted bar, so the average equals its price, showing
       the refused call left no trace. */
    v = vwap_next(vwap_clone(h, &st), 10.0, 1.0, 0, &st);
    CHECK(st.code == 0 && v == 10.0, "vwap after the refused call: %g", v);
    /* Anchor 1 restarts the average at this bar, so the result is the price 12 rather than a mix
       with the earlier 10. */
    v = vwap_next(vwap_clone(h, &st), 12.0, 2.0, 1, &st);
    CHECK(st.code == 0 && v == 12.0, "vwap anchored: %g", v);
    vwap_free(h, &st);
    CHECK(st.code == 0, "vwap free: the refused call consumed its reference");

    /* A method with a buffer result: the slot goes ahead of the handle. */
    NewFn pivot_new = (NewFn)entry("crossbind_trelvan_python_fn_constructor_pivotpoints_new");
    PivotNextFn pivot_next = (PivotNextFn)entry("crossbind_trelvan_python_fn_method_pivotpoints_next");
    CloneFn pivot_clone = (CloneFn)entry("crossbind_trelvan_python_fn_clone_pivotpoints");
    FreeFn pivot_free = (FreeFn)entry("crossbind_trelvan_python_fn_free_pivotpoints");
    h = pivot_new(&st);
    LumenBuffer slot;
    /* High 12, low 8, close 10; the wanted first result is all zeros. */
    LumenBuffer* r = pivot_next(&slot, pivot_clone(h, &st), 12.0, 8.0, 10.0, &st);
    uint8_t want[8 * 5];
    const double first[5] = {0.0, 0.0, 0.0, 0.0, 0.0}, second[5] = {10.0, 12.0, 8.0, 14.0, 6.0};
    encode_f64_list(want, first, 5);  /* the record: the values alone, no count */
    /* want + 4 skips the four count bytes encode_f64_list writes ahead of the 40 value bytes. */
    CHECK(r == &slot && st.code == 0 && take_equals(slot, want + 4, 40), "pivot points, first bar");
    /* The wanted second result comes from the previous bar (12, 8, 10): pivot (12+8+10)/3 = 10,
       then 2*10-8 = 12, 2*10-12 = 8, 10+(12-8) = 14, 10-(12-8) = 6. */
    r = pivot_next(&slot, pivot_clone(h, &st), 1.0, 1.0, 1.0, &st);
    uint8_t enc[4 + 40];
    encode_f64_list(enc, second, 5);
    CHECK(r == &slot && st.code == 0 && take_equals(slot, enc + 4, 40), "pivot points, second bar");
    pivot_free(h, &st);
    CHECK(st.code == 0, "pivot free");

    NewPeriodFn sma_new = (NewPeriodFn)entry("crossbind_trelvan_python_fn_constructor_sma_new");
    /* A period of 2^62 must fail in the constructor with capacity overflow and handle 0. */
    h = sma_new((uint64_t)1 << 62, &st);
    CHECK(h == 0 && failed_with(&st, "capacity overflow"), "Sma(2^62)");
}

/* Child mode: a clone on a strong count above 2^63 - 1 must end the process
 * through the illegal-instruction trap. */
static int clone_trap_child(void) {
    /* Runs only in the child process; its exit code is what the parent examines. */
    NewPeriodFn ema_new = (NewPeriodFn)entry("crossbind_trelvan_python_fn_constructor_ema_new");
    CloneFn ema_clone = (CloneFn)entry("crossbind_trelvan_python_fn_clone_ema");
    LumenCallStatus st = fresh_status();
    uint64_t h = ema_new(2, &st);
    /* Exit codes 3 and 4 mark a failed constructor and a clone that returned; neither equals the
       trap's exception code. */
    if (h == 0) return 3;
    *(volatile uint64_t*)(uintptr_t)(h - 16) = (uint64_t)1 << 63;  /* the strong count */
    ema_clone(h, &st);
    return 4;  /* not reached when the trap fires */
}

static void clone_trap(const char* dll) {
    char self[MAX_PATH];
    char command[3 * MAX_PATH];
    /* The child is this same executable, found through the running module's path. */
    GetModuleFileNameA(NULL, self, sizeof self);
    /* The arguments match main's argc of 3: the DLL, then --clone-trap in the place of
       DESCRIPTIONS. */
    snprintf(command, sizeof command, "\"%s\" \"%s\" --clone-trap", self, dll);
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    /* A child that cannot be started counts as one failed check, and no exit code is read. */
    if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        CHECK(0, "CreateProcess: error %lu", (unsigned long)GetLastError());
        return;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    /* A process ended by an unhandled exception exits with the exception code, so the trap shows
       as STATUS_ILLEGAL_INSTRUCTION. */
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    CHECK(code == (DWORD)STATUS_ILLEGAL_INSTRUCTION, "clone on a saturated count: exit code 0x%lx",
          (unsigned long)code);
}

/* Only lowercase hex digits are read; any other character yields -1. */
static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* Every description record's bytes and every checksum against the table copy. */
static void descriptions(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        printf("FAILED: cannot open %s\n", path);
        exit(1);
    }
    static char line[1 << 16];
    static uint8_t bytes[1 << 15];
    int records = 0, checksums = 0;
    while (fgets(line, sizeof line, f)) {
        /* Tokens split on spaces and newlines; a line with fewer than four is skipped and not
           counted. */
        char* symbol = strtok(line, " \n");
        char* hex = strtok(NULL, " \n");
        char* checksum_entry = strtok(NULL, " \n");
        char* checksum = strtok(NULL, " \n");
        if (!symbol || !hex || !checksum_entry || !checksum) continue;
        /* Two hex digits per byte. */
        size_t n = strlen(hex) / 2;
        for (size_t i = 0; i < n && i < sizeof bytes; ++i)
            bytes[i] = (uint8_t)(hex_value(hex[2 * i]) * 16 + hex_value(hex[2 * i + 1]));
        /* The record symbol is an exported data symbol, so its address is compared byte by byte
           with the decoded hex. */
        const uint8_t* data = (const uint8_t*)GetProcAddress(lib, symbol);
        CHECK(data != NULL && memcmp(data, bytes, n) == 0, "description record %s", symbol);
        ++records;
        if (strcmp(checksum_entry, "-") != 0) {
            ChecksumFn fn = (ChecksumFn)GetProcAddress(lib, checksum_entry);
            /* The checksum column is decimal. */
            unsigned want = (unsigned)strtoul(checksum, NULL, 10);
            /* Each entry is called twice, so a value that changes between calls fails. */
            CHECK(fn != NULL && fn() == want && fn() == want, "checksum %s", checksum_entry);
            ++checksums;
        }
    }
    fclose(f);
    /* A file with no usable lines fails rather than passing with nothing compared. */
    CHECK(records > 0, "no description records in %s", path);
    printf("%d description records and %d checksum entries compared\n", records, checksums);
}

int main(int argc, char** argv) {
    /* The child mode takes the same two arguments, with --clone-trap second. */
    if (argc != 3) {
        printf("usage: %s DLL DESCRIPTIONS\n", argv[0]);
        return 2;
    }
    /* A crash ends the process with its exception code, no dialog. */
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    lib = LoadLibraryA(argv[1]);
    if (!lib) {
        printf("FAILED: LoadLibrary(%s): error %lu\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }
    /* The child returns right after loading, before any check or buffer entry lookup. */
    if (strcmp(argv[2], "--clone-trap") == 0) return clone_trap_child();
    /* Any other contract version counts as one failure, and the run goes on. */
    VersionFn version = (VersionFn)entry("ffi_trelvan_python_crossbind_contract_version");
    CHECK(version() == 30, "contract version %u", version());
    /* These four must be set before buffer_entries and the helpers that call them. */
    lb_alloc = (AllocFn)entry("ffi_trelvan_python_lumenbuffer_alloc");
    lb_from_bytes = (FromBytesFn)entry("ffi_trelvan_python_lumenbuffer_from_bytes");
    lb_reserve = (ReserveFn)entry("ffi_trelvan_python_lumenbuffer_reserve");
    lb_free = (BufferFreeFn)entry("ffi_trelvan_python_lumenbuffer_free");

    /* The clone-trap child is started after the in-process checks, and the descriptions come last. */
    buffer_entries();
    function_entries();
    object_entries();
    clone_trap(argv[1]);
    descriptions(argv[2]);
    printf("%d checks, %d failed\n", checks, failures);
    return failures == 0 ? 0 : 1;
}
