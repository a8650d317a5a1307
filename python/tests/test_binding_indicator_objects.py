"""The streaming-core and filter objects of the binding through ctypes:
record bytes, the filters' worked examples, period 0, argument failures and a
poisoned object."""
import math
import random
import struct

import pytest

from binding import ENTRIES, CallFailed, Object, arg_list, call, dec_f64_list, from_bytes, status, take_bytes

NAN = float("nan")
INF = float("inf")


def series(name, args, inputs):
    obj = Object(name, *args)
    out = [obj.next(x) for x in inputs]
    obj.free()
    return out


def test_aroon_record_bytes_from_a_real_bar():
    aroon = Object("Aroon", 2)
    for high, low in ((1.0, 1.0), (2.0, 0.5)):
        take_bytes(aroon.next(high, low))
    # highest high on this bar, lowest low one bar back
    got = take_bytes(aroon.next(3.0, 1.5))
    assert got == bytes.fromhex("4059000000000000 4049000000000000")
    aroon.free()


def test_supertrend_direction_byte_and_squeeze_directions():
    st = Object("SuperTrend", 3, 1.0)
    bars = [(10.0, 9.0, 9.5), (10.0, 9.0, 9.5), (9.0, 8.0, 8.0)]
    out = [take_bytes(st.next(*b)) for b in bars]
    st.free()
    assert [b[-1] for b in out] == [0x01, 0x01, 0xFF]
    assert struct.unpack(">db", out[2]) == (9.75, -1)

    rng = random.Random(5)
    high, low, close, p = [], [], [], 100.0
    for i in range(400):
        p += rng.gauss(0, 1 if (i // 50) % 2 else 0.1)  # calm and wild stretches: squeeze on and off
        high.append(p + rng.random())
        low.append(p - rng.random())
        close.append(p)
    close[100] = NAN
    raw = take_bytes(call("func_ttmsqueeze", 20, 2.0, 1.5, arg_list(high), arg_list(low), arg_list(close)))
    assert struct.unpack(">i", raw[:4])[0] == 400
    directions = {raw[4 + 9 * i + 8] for i in range(400)}
    assert directions == {0, 1}


@pytest.mark.parametrize("name,args,inputs", [
    ("Aroon", [0], [(2.0, 1.0), (3.0, 0.5), (NAN, 1.0)]),
    ("Dema", [0], [(1.0,), (2.0,), (INF,)]),
    ("T3", [0, 0.7], [(1.0,), (2.0,), (3.0,)]),
])
def test_period_zero_is_built_and_stepped(name, args, inputs):
    obj = Object(name, *args)
    for row in inputs:
        r = obj.next(*row)
        if not isinstance(r, float):
            take_bytes(r)
    obj.free()


@pytest.mark.parametrize("name,args,expected", [
    ("SuperSmoother", [10], [10.0, 11.0, 12.0, 12.537863539146745]),
    ("HighPass", [10], [0.0, 0.0, 0.0, 0.0]),
    ("UltimateSmoother", [10], [10.0, 11.0, 12.0, 13.0]),
    ("Butterworth2", [10], [10.0, 11.0, 11.411295887559593, None]),
    ("Butterworth3", [10], [10.0, 11.0, 12.0, 12.563784662894932]),
    ("Bandpass", [20, 0.3], [0.45035005911131465, None, None, None]),
    ("RoofingFilter", [48, 10], [0.0, 0.0, None, None]),
])
def test_filter_examples(name, args, expected):
    got = series(name, args, [10.0, 11.0, 12.0, 13.0])
    for g, w in zip(got, expected):
        if w is not None:
            assert g == w, (g, w)
    # the batch form gives the same values
    assert dec_f64_list(take_bytes(call(f"func_{name.lower()}", *args, arg_list([10.0, 11.0, 12.0, 13.0])))) == got


def test_truncated_bandpass_reads_its_alpha_as_bandpass_does():
    inputs = [0.0] * 11 + [1.0]
    got = series("TruncatedBandpass", [20, 0.1, 10], inputs)
    assert got == [0.0] * 11 + [0.015466291403100407]
    assert dec_f64_list(take_bytes(call("func_truncatedbandpass", 20, 0.1, 10, arg_list(inputs)))) == got


def test_cci_total_an_infinity_entered_keeps_its_arithmetic():
    # The total is inf, then NaN for good (inf - inf); the mean deviation is
    # then NaN, not above 0, so 0.0, on the flat window as before it.
    bars = [(x, x, x) for x in (1.0, INF, 3.0, 3.0, 3.0)]
    cci = Object("Cci", 2)
    got = [cci.next(*b) for b in bars]
    cci.free()
    assert math.isnan(got[0]) and got[1:] == [0.0] * 4
    cols = [arg_list([b[k] for b in bars]) for k in range(3)]
    batch = dec_f64_list(take_bytes(call("func_cci", 2, *cols)))
    assert math.isnan(batch[0]) and batch[1:] == got[1:]


def test_universal_oscillator_starts_at_zero_then_hits_the_peak():
    for inputs, sign in (([10.0, 11.0, 12.0], 1.0), ([12.0, 11.0, 10.0], -1.0)):
        assert series("UniversalOscillator", [20], inputs) == [0.0, 0.0, sign]


def test_vortex_low_with_trailing_bytes_fails_before_the_operation():
    bad_low = from_bytes(struct.pack(">i2d", 2, 1.0, 2.0) + b"\x00\x00\x00")
    st = status()
    r = ENTRIES["func_vortex"](14, arg_list([3.0, 4.0]), bad_low, arg_list([2.0, 3.0]), st)
    assert st.code == 2
    assert take_bytes(st.error_buf).decode() == (
        "Failed to convert arg 'low':\njunk data left in buffer after lifting (count: 3)")
    assert (r.capacity, r.len, bool(r.data)) == (0, 0, False)


def test_poisoned_mama_fails_later_calls_while_clone_and_free_work():
    mama = Object("Mama", 0.05, 0.5)  # fast limit below the slow limit
    for x in (10.0, 11.0, 12.0, 13.0, 14.0):
        assert struct.unpack(">2d", take_bytes(mama.next(x))) == (x, x)
    with pytest.raises(CallFailed) as e:
        mama.next(15.0)
    assert str(e.value) == "Mama: bounds out of order (lower above upper, or NaN)"
    copy = mama.clone()
    for _ in range(2):
        with pytest.raises(CallFailed, match="^object lock poisoned by an earlier failure$"):
            mama.next(16.0)
    call("free_mama", copy)
    freed = mama.handle
    mama.free()
    with pytest.raises(CallFailed, match="^invalid object handle$"):
        call("free_mama", freed)
    # an infinite price fails the bar after it, in the object and the batch alike
    with pytest.raises(CallFailed, match="^Mama: bounds out of order"):
        call("func_mama", 0.5, 0.05, arg_list([float(i) for i in range(10)] + [INF, 1.0]))
    raw = take_bytes(call("func_mama", 0.5, 0.05, arg_list([1.0] * 10 + [INF])))  # failing bar not reached
    assert struct.unpack(">i", raw[:4])[0] == 11 and len(raw) == 4 + 11 * 16


HUGE = 2**62


@pytest.mark.parametrize("name,args,batch", [
    ("wma", [HUGE], lambda: call("func_wma", HUGE, arg_list([1.0]))),
    ("alma", [HUGE, 0.85, 6.0], lambda: call("func_alma", HUGE, 0.85, 6.0, arg_list([1.0]))),
    ("donchian", [HUGE], lambda: call("func_donchian", arg_list([2.0]), arg_list([1.0]), HUGE)),
    ("truncatedbandpass", [20, 0.1, HUGE], lambda: call("func_truncatedbandpass", 20, 0.1, HUGE, arg_list([1.0]))),
])
def test_huge_periods_fail_with_status_two(name, args, batch):
    st = status()
    assert ENTRIES[f"constructor_{name}_new"](*args, st) == 0
    assert st.code == 2 and take_bytes(st.error_buf) == b"capacity overflow"
    with pytest.raises(CallFailed, match="^capacity overflow$"):
        batch()
