"""The binding's own indicators as objects and batch functions through ctypes:
values, lifecycle, failures and threads."""
import math
import random
import struct
import threading

import pytest

from binding import (ENTRIES, TABLE, CallFailed, Object, arg_list, call, dec_f64_list, enc_bool_list, from_bytes,
                     status, take_bytes)

NAN = float("nan")


def same(a, b):
    return struct.pack(">d", a) == struct.pack(">d", b)


def feed(name, args, rows):
    obj = Object(name, *args)
    out = [obj.next(*row) for row in rows]
    obj.free()
    return out


@pytest.mark.parametrize("name,args,inputs,expected", [
    ("Ema", [3], [10.0, 20.0], [10.0, 15.0]),
    ("Ema", [0], [10.0, 20.0], [10.0, 30.0]),
    ("Rsi", [2], [1.0, 2.0, 3.0], [NAN, NAN, 100.0]),
    ("Rsi", [2], [3.0, 2.0, 1.0], [NAN, NAN, 0.0]),
    ("Rsi", [1], [1.0, 2.0, 3.0], [NAN, NAN, NAN]),
    ("Rsi", [3], [5.0, 5.0, 5.0, 5.0], [NAN, NAN, NAN, 100.0]),
    ("Tema", [5], [7.5, 8.0], [7.5, None]),
])
def test_single_input_steps(name, args, inputs, expected):
    out = feed(name, args, [(x,) for x in inputs])
    for got, want in zip(out, expected):
        if want is None:
            continue
        assert (math.isnan(got) and math.isnan(want)) or got == want


def test_atr_ad_vwap_pivots_heikin_ashi():
    assert feed("Atr", [14], [(10.0, 8.0, 30.0)]) == [2.0]
    assert feed("Ad", [], [(12.0, 8.0, 11.0, 100.0), (NAN, 8.0, 9.0, 5.0)]) == [50.0, 50.0]
    vwap = Object("AnchoredVwap")
    assert vwap.next(10.0, 0.0, 0) == 0.0
    assert vwap.next(12.0, 2.0, 1) == 12.0
    assert vwap.next(15.0, 2.0, 0) == 13.5
    vwap.free()
    piv = Object("PivotPoints")
    assert struct.unpack(">5d", take_bytes(piv.next(12.0, 8.0, 10.0))) == (0.0,) * 5
    assert struct.unpack(">5d", take_bytes(piv.next(1.0, 1.0, 1.0))) == (10.0, 12.0, 8.0, 14.0, 6.0)
    piv.free()
    ha = Object("HeikinAshi")
    assert struct.unpack(">4d", take_bytes(ha.next(10.0, 13.0, 9.0, 12.0))) == (11.0, 13.0, 9.0, 11.0)
    assert struct.unpack(">4d", take_bytes(ha.next(11.0, NAN, 10.0, 12.0)))[0] == 11.0
    ha.free()


def test_anchor_byte_two_consumes_the_reference():
    vwap = Object("AnchoredVwap")
    with pytest.raises(CallFailed) as e:
        vwap.next(10.0, 1.0, 2)
    assert str(e.value) == "Failed to convert arg 'anchor':\nunexpected byte for Boolean"
    assert vwap.next(10.0, 1.0, 0) == 10.0  # the state was not stepped
    vwap.free()


def test_method_on_the_last_reference_and_dead_handles():
    ema = Object("Ema", 3)
    h = ema.handle
    assert call("method_ema_next", h, 4.0) == 4.0  # consumes the only reference
    for entry, args in (("method_ema_next", (h, 1.0)), ("free_ema", (h,)), ("method_rsi_next", (h, 1.0))):
        with pytest.raises(CallFailed, match="^invalid object handle$"):
            call(entry, *args)
    st = status()
    assert ENTRIES["clone_ema"](h, st) == 0 and st.code == 2
    for bad in (0, 12345):
        with pytest.raises(CallFailed, match="^invalid object handle$"):
            call("method_ema_next", bad, 1.0)
    rsi = Object("Rsi", 14)
    with pytest.raises(CallFailed, match="^invalid object handle$"):
        call("method_ema_next", rsi.handle, 1.0)  # another type's handle: no count touched
    freed = rsi.handle
    rsi.free()  # the only reference: a count touched above would have kept it alive
    with pytest.raises(CallFailed, match="^invalid object handle$"):
        call("free_rsi", freed)


def test_kama_period_zero_poisons_and_stays_balanced():
    kama = Object("Kama", 0)
    with pytest.raises(CallFailed) as e:
        kama.next(1.0)
    assert str(e.value) == "index out of bounds: the len is 1 but the index is 18446744073709551615"
    for _ in range(3):
        with pytest.raises(CallFailed, match="^object lock poisoned by an earlier failure$"):
            kama.next(1.0)
    other = Object("Kama", 2)
    assert math.isnan(other.next(1.0))
    other.free()
    freed = kama.handle
    kama.free()  # clone-then-call on the poisoned object left exactly one reference
    with pytest.raises(CallFailed, match="^invalid object handle$"):
        call("free_kama", freed)


def test_huge_sma_period():
    st = status()
    assert ENTRIES["constructor_sma_new"](2**62, st) == 0
    assert st.code == 2 and take_bytes(st.error_buf) == b"capacity overflow"


def random_series(n, rng, nan_at=None):
    out = [100.0 + rng.gauss(0, 1) for _ in range(n)]
    if nan_at is not None and n > nan_at:
        out[nan_at] = NAN
    return out


BATCH_ROWS = [f for f in TABLE["functions"] if f["status"] == "built" and f["object"]]
SCALAR_VALUES = {"u64": 4, "f64": 1.5, "u32": 3}


def scalar_values(fn):
    """The function's single values; a SwissMode is a new buffer (code 4)
    each time, since a call consumes it."""
    return [from_bytes(struct.pack(">i", 4)) if t == "SwissMode" else SCALAR_VALUES[t]
            for _, t in fn["args"] if not t.endswith("[]")]


@pytest.mark.parametrize("fn", BATCH_ROWS, ids=lambda f: f["name"])
@pytest.mark.parametrize("lengths", [(0,), (30,), (17, 12, 25, 9)])
def test_batch_equals_a_fresh_object(fn, lengths):
    """Every built batch function gives, byte for byte, the list of what a
    fresh object returns bar by bar (NaN rows, unequal and empty lists)."""
    rng = random.Random(f"{fn['name']}{lengths}")
    lists = []
    for i, (_, t) in enumerate(a for a in fn["args"] if a[1].endswith("[]")):
        n = lengths[i % len(lengths)]
        lists.append((t, [rng.random() < 0.3 for _ in range(n)] if t == "bool[]" else random_series(n, rng, 7)))
    buffers = iter([from_bytes(enc_bool_list(v)) if t == "bool[]" else arg_list(v) for t, v in lists])
    values = iter(scalar_values(fn))
    # In the table's argument order: some functions put their lists first.
    args = [next(buffers) if t.endswith("[]") else next(values) for _, t in fn["args"]]
    try:
        got = take_bytes(call(f"func_{fn['name']}", *args))
    except CallFailed as e:
        got = str(e)  # a failing step: the object fails on the same row with the same text
    rows = min(len(v) for _, v in lists)
    obj = Object(fn["object"], *scalar_values(fn))
    want = [struct.pack(">i", rows)]
    try:
        for i in range(rows):
            r = obj.next(*(int(v[i]) if t == "bool[]" else v[i] for t, v in lists))
            want.append(struct.pack(">d", r) if isinstance(r, float) else take_bytes(r))
        want = b"".join(want)
    except CallFailed as e:
        want = str(e)
    obj.free()
    assert got == want


def test_eight_threads_on_one_ad():
    ad = Object("Ad")
    results, per_thread = [], 500

    def work():
        mine = [ad.next(2.0, 1.0, 2.0, 1.0) for _ in range(per_thread)]
        results.extend(mine)

    threads = [threading.Thread(target=work) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(results) == [float(i) for i in range(1, 8 * per_thread + 1)]
    ad.free()


def test_clone_free_storm_and_last_free_racing_a_method():
    for _ in range(20):
        rsi = Object("Rsi", 3)
        clones = [rsi.clone() for _ in range(64)]
        barrier = threading.Barrier(4)

        def drop(hs):
            barrier.wait()
            for h in hs:
                call("free_rsi", h)

        def step():
            barrier.wait()
            call("method_rsi_next", clones[-1], 1.0)

        threads = [threading.Thread(target=drop, args=(clones[i:i + 21],)) for i in (0, 21, 42)]
        threads[2] = threading.Thread(target=drop, args=(clones[42:63],))
        threads.append(threading.Thread(target=step))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        freed = rsi.handle
        rsi.free()
        with pytest.raises(CallFailed, match="^invalid object handle$"):
            call("free_rsi", freed)


def test_batch_edge_cases():
    ramp = [float(i % 7) + i * 0.1 for i in range(20)]
    rsi = dec_f64_list(take_bytes(call("func_rsi", 14, arg_list(ramp))))
    assert [math.isnan(v) for v in rsi] == [True] * 14 + [False] * 6
    for period in (0, 1):
        assert all(math.isnan(v) for v in dec_f64_list(take_bytes(call("func_rsi", period, arg_list(ramp)))))
    ad = dec_f64_list(take_bytes(call("func_ad", arg_list([3.0] * 5), arg_list([1.0] * 4), arg_list([3.0] * 6),
                                      arg_list([1.0] * 6))))
    assert ad == [1.0, 2.0, 3.0, 4.0]
    ema = dec_f64_list(take_bytes(call("func_ema", 3, arg_list([1.0, 2.0, NAN, 4.0, 5.0]))))
    assert ema[:2] == [1.0, 1.5] and all(math.isnan(v) for v in ema[2:])
    assert take_bytes(call("func_heikin_ashi", arg_list([]), arg_list([1.0]), arg_list([1.0]),
                           arg_list([1.0]))) == b"\0\0\0\0"


def test_clone_keeps_a_failed_status_and_handles_are_distinct():
    a, b = Object("Ema", 3), Object("Ema", 3)
    assert a.handle != b.handle
    st = status()
    st.code = 2
    before = bytes(st)
    assert ENTRIES["clone_ema"](a.handle, st) == a.handle
    assert bytes(st) == before
    call("free_ema", a.handle)
    assert a.next(5.0) == 5.0 and b.next(7.0) == 7.0  # independent states
    a.free()
    b.free()


def test_batch_failures_discard_the_partial_result():
    with pytest.raises(CallFailed) as e:
        call("func_kama", 0, arg_list([1.0, 2.0]))
    assert str(e.value) == "index out of bounds: the len is 1 but the index is 18446744073709551615"
    assert take_bytes(call("func_kama", 0, arg_list([]))) == b"\0\0\0\0"  # never stepped
    with pytest.raises(CallFailed, match="^capacity overflow$"):
        call("func_sma", 2**62, arg_list([1.0]))
