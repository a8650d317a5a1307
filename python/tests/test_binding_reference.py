"""What docs/binding.md tells a C caller, checked against the built library:
its ctypes example runs, and the notes on objects, NaN inputs, negative
parameters, batch lists of unequal length and buffers passed again are what
the library does."""
import ctypes
import math
import random
import re
import struct
import sys
import types
from pathlib import Path

import pytest

from binding import (LIB_PATH, CallFailed, LumenBuffer, Object, alloc, arg_list, call, dec_f64_list, dec_record_list,
                     error_text, free, free_raw, from_bytes, reserve, status, take_bytes)

ROOT = Path(__file__).resolve().parents[2]
NAN = float("nan")


def example_block():
    text = (ROOT / "docs/binding.md").read_text()
    section = text.split("\n## Calling it from Python with ctypes\n", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_reference_example_runs(monkeypatch, capsys):
    pytest.importorskip("numpy")
    monkeypatch.setitem(sys.modules, "trelvan_native", types.SimpleNamespace(LIBRARY_PATH=str(LIB_PATH)))
    exec(compile(example_block(), "docs/binding.md example", "exec"), {"__name__": "binding_example"})
    lines = capsys.readouterr().out.splitlines()
    expected = [10.0, 10.5, 11.5, 11.75, 12.375]  # alpha 0.5, seeded with the first value
    assert lines == [f"Ema(3) object: {expected}", f"ema(3) function: {expected}"]


def walk(rows, seed=3):
    rng = random.Random(seed)
    closes = [100.0]
    for _ in range(rows - 1):
        closes.append(max(1.0, closes[-1] + rng.gauss(0.0, 1.0)))
    return closes


def test_object_notes():
    closes = walk(300)
    # VolumeProfile: vah and val are 0.0 on every bar, object and batch.
    vp = Object("VolumeProfile", 20, 10)
    rows = [struct.unpack(">3d", take_bytes(vp.next(c, 1000.0 + i))) for i, c in enumerate(closes)]
    vp.free()
    assert all(r[1] == 0.0 and r[2] == 0.0 for r in rows)
    batch = dec_record_list(take_bytes(call("func_volumeprofile", arg_list(closes),
                                            arg_list([1000.0 + i for i in range(300)]), 20, 10)), "3d")
    assert batch == rows
    # TtmSqueeze: value the histogram, direction the squeeze flag (both states seen).
    ttm = Object("TtmSqueeze", 20, 2.0, 1.5)
    flags = {struct.unpack(">db", take_bytes(ttm.next(c + 1.0, c - 1.0, c)))[1] for c in closes}
    ttm.free()
    assert flags == {0, 1}
    # BullBearHMM: fed prices every label is 1; fed returns both labels occur;
    # a NaN answers 0 and leaves the object as it was.
    fed_prices = Object("BullBearHMM")
    assert {fed_prices.next(c) for c in closes} == {1}
    fed_prices.free()
    returns = [b / a - 1.0 for a, b in zip(closes, closes[1:])]
    a, b = Object("BullBearHMM"), Object("BullBearHMM")
    labels_a = [a.next(r) for r in returns]
    labels_b = []
    for i, r in enumerate(returns):
        if i == 100:
            assert b.next(NAN) == 0 and b.next(math.inf) == 0
        labels_b.append(b.next(r))
    a.free()
    b.free()
    assert set(labels_a) == {1, 2} and labels_b == labels_a


@pytest.mark.parametrize("name,args,inputs", [
    ("Sma", [5], 1), ("Ema", [5], 1), ("Rsi", [5], 1), ("Tema", [5], 1), ("Kama", [5], 1),
    ("Atr", [5], 3), ("HtDcPeriod", [], 1),
])
def test_a_nan_input_stays_for_good(name, args, inputs):
    obj = Object(name, *args)
    xs = [1.0 + (i % 7) for i in range(80)]
    xs[10] = NAN
    out = [obj.next(*([x] * inputs)) for x in xs]
    obj.free()
    assert all(math.isnan(v) for v in out[10:])


def test_minus_one_as_an_unsigned_parameter():
    huge = 2**64 - 1  # what -1 becomes as a u64 argument
    for name in ("Sma", "Wma"):
        with pytest.raises(CallFailed, match="^capacity overflow$"):
            Object(name, huge)
    with pytest.raises(CallFailed, match="^capacity overflow$"):
        call("func_sma", huge, arg_list([1.0, 2.0]))
    for name, inputs in (("Ema", 1), ("Rsi", 1), ("Atr", 3)):
        obj = Object(name, huge)
        obj.next(*([1.0] * inputs))
        obj.free()


def test_sma_and_wma_average_what_they_have_seen():
    xs = [4.0, 8.0, 3.0, 9.0, 5.0, 7.0]
    sma, wma = Object("Sma", 10), Object("Wma", 10)
    got_sma = [sma.next(x) for x in xs]
    got_wma = [wma.next(x) for x in xs]
    sma.free()
    wma.free()
    for i in range(len(xs)):
        seen = xs[:i + 1]
        assert got_sma[i] == pytest.approx(sum(seen) / len(seen), rel=1e-15)
        weights = range(1, len(seen) + 1)
        assert got_wma[i] == pytest.approx(sum(w * x for w, x in zip(weights, seen)) / sum(weights), rel=1e-15)
    assert dec_f64_list(take_bytes(call("func_sma", 10, arg_list(xs)))) == got_sma


def same_floats(a, b):
    return len(a) == len(b) and all(x == y or (math.isnan(x) and math.isnan(y)) for x, y in zip(a, b))


@pytest.mark.parametrize("lengths", [(5, 9, 9), (9, 5, 9), (9, 9, 5), (7, 5, 6), (0, 9, 9), (9, 9, 9)])
def test_batch_lists_of_unequal_length(lengths):
    """The shortest list sets the number of rows; the rest of a longer list
    (NaN here, which would show in any row it reached) is ignored."""
    closes = walk(9)
    rows = min(lengths)
    series = [[c + 1.0 for c in closes], [c - 1.0 for c in closes], closes]
    given = [s[:rows] + [NAN] * (n - rows) for s, n in zip(series, lengths)]
    out = dec_f64_list(take_bytes(call("func_atr", 3, *(arg_list(s) for s in given))))
    atr = Object("Atr", 3)
    expected = [atr.next(h, l, c) for h, l, c in zip(*series)][:rows]
    atr.free()
    assert same_floats(out, expected)
    assert rows < 3 or not math.isnan(out[-1])


NOT_LIVE = "LumenBuffer data is not a live allocation of this library"


@pytest.mark.parametrize("additional,text", [
    (2**64 - 1, "capacity overflow"),
    (2**62, "memory allocation of 4611686018427387909 bytes failed"),
])
def test_a_failing_reserve_releases_the_buffer(additional, text):
    buf = from_bytes(b"hello")
    st = status()
    reserve(buf, additional, ctypes.byref(st))
    assert st.code == 2 and error_text(st) == text
    st = status()
    free_raw(buf, ctypes.byref(st))
    assert st.code == 2 and error_text(st) == NOT_LIVE


def address(buf):
    return ctypes.cast(buf.data, ctypes.c_void_p).value


# A buffer this large is a mapping of its own (above the C library's largest
# threshold for that), whose address the system hands out again for the next
# mapping of that size; its pages are never touched here.
MAPPED = 2**26


def mapped_buffer():
    st = status()
    buf = alloc(MAPPED, ctypes.byref(st))
    assert st.code == 0
    return buf


def empty_list(buf):
    """`buf` read as an empty list (its first 4 bytes, zero)."""
    return LumenBuffer(buf.capacity, 4, buf.data)


@pytest.mark.parametrize("let_go", [free, lambda b: take_bytes(call("func_ema", 3, empty_list(b)))],
                         ids=["freed", "taken over by a call"])
def test_a_buffer_passed_again_takes_over_a_new_buffer_at_its_address(let_go):
    """Refused while its address is not handed out again; once a new buffer of
    the same capacity has that address, the old one frees it (undetected)."""
    old = mapped_buffer()
    let_go(old)
    st = status()
    free_raw(old, ctypes.byref(st))
    assert st.code == 2 and error_text(st) == NOT_LIVE
    held = []
    try:
        for _ in range(8):
            held.append(mapped_buffer())
            if address(held[-1]) == address(old):
                break
        else:
            pytest.skip("the system did not hand out the old address again")
        new = held.pop()
        st = status()
        free_raw(old, ctypes.byref(st))
        assert st.code == 0
        free_raw(new, ctypes.byref(st))
        assert st.code == 2 and error_text(st) == NOT_LIVE
    finally:
        for buf in held:
            free(buf)
