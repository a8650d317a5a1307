"""Byte buffers, argument conversion and the call frame through ctypes."""
import ctypes
import math
import struct

import pytest

from binding import (ENTRIES, CallFailed, ForeignBytes, LumenBuffer, alloc, arg_list, buffer_bytes, call,
                     dec_f64_list, enc_bool_list, enc_f64_list, error_text, free, free_raw, from_bytes,
                     from_bytes_raw, reserve, status, take_bytes)

P = ctypes.POINTER(ctypes.c_uint8)


def run(fn, *args):
    st = status()
    out = fn(*args, ctypes.byref(st))
    return out, st


def test_alloc_and_free():
    buf, st = run(alloc, 16)
    assert st.code == 0 and buf.capacity == 16 and buf.len == 16 and buffer_bytes(buf) == bytes(16)
    free(buf)
    buf, st = run(alloc, 0)
    assert st.code == 0 and buf.capacity == 0 and buf.len == 0
    free(buf)
    free(LumenBuffer())  # the empty buffer releases nothing


@pytest.mark.parametrize("size,text", [(2**63, "capacity overflow"), (2**64 - 1, "capacity overflow"),
                                       (2**62, "memory allocation of 4611686018427387904 bytes failed")])
def test_alloc_failures(size, text):
    buf, st = run(alloc, size)
    assert st.code == 2 and error_text(st) == text
    assert buf.capacity == 0 and buf.len == 0 and not buf.data


def test_from_bytes():
    assert take_bytes(from_bytes(b"abc")) == b"abc"
    buf, st = run(from_bytes_raw, ForeignBytes(0, None))
    assert st.code == 0 and buf.capacity == 0 and buf.data
    free(buf)
    _, st = run(from_bytes_raw, ForeignBytes(3, None))
    assert error_text(st) == "null ForeignBytes had non-zero length"
    raw = (ctypes.c_uint8 * 4)()
    _, st = run(from_bytes_raw, ForeignBytes(-1, raw))
    assert error_text(st) == ("bytes length negative or overflowed: "
                              "out of range integral type conversion attempted")


def test_reserve():
    buf = from_bytes(b"hello")
    same, st = run(reserve, buf, 0)
    assert st.code == 0 and ctypes.addressof(same.data.contents) == ctypes.addressof(buf.data.contents)
    grown, st = run(reserve, same, 10)
    assert st.code == 0 and grown.capacity == 10 + 5 and buffer_bytes(grown) == b"hello"
    free(grown)
    empty, st = run(reserve, LumenBuffer(), 3)
    assert st.code == 0 and empty.capacity == 8 and empty.len == 0
    free(empty)
    buf = from_bytes(b"x")
    _, st = run(reserve, buf, 2**63)
    assert error_text(st) == "capacity overflow"  # and the buffer was released
    eight = from_bytes(bytes(8))
    eight.len = 5
    grown, st = run(reserve, eight, 10)
    assert grown.capacity == 16
    free(grown)


BAD_BUFFERS = [
    (LumenBuffer(5, 0, None), "null LumenBuffer had non-zero capacity"),
    (LumenBuffer(0, 5, None), "null LumenBuffer had non-zero length"),
]


@pytest.mark.parametrize("buf,text", BAD_BUFFERS)
def test_structurally_bad_buffers(buf, text):
    for entry in (lambda b, s: free_raw(b, s), lambda b, s: reserve(b, 1, s)):
        st = status()
        entry(buf, ctypes.byref(st))
        assert st.code == 2 and error_text(st) == text
    with pytest.raises(CallFailed) as e:
        call("func_ema", 3, buf)
    assert str(e.value) == text


def test_length_above_capacity_and_foreign_data_are_left_alone():
    buf = from_bytes(bytes(4))
    bad = LumenBuffer(4, 8, buf.data)
    _, st = run(free_raw, bad)
    assert error_text(st) == "LumenBuffer length exceeds capacity"
    foreign = (ctypes.c_uint8 * 16)()
    for b in (LumenBuffer(16, 4, ctypes.cast(foreign, P)), LumenBuffer(8, 4, buf.data)):
        _, st = run(free_raw, b)
        assert error_text(st) == "LumenBuffer data is not a live allocation of this library"
    free(buf)
    _, st = run(free_raw, buf)  # already released
    assert error_text(st) == "LumenBuffer data is not a live allocation of this library"


def conv(name, reason):
    return f"Failed to convert arg '{name}':\n{reason}"


@pytest.mark.parametrize("data,reason", [
    (b"", "not enough bytes remaining in buffer (0 < 4)"),
    (b"\0\0\0", "not enough bytes remaining in buffer (3 < 4)"),
    (struct.pack(">id", 2, 1.0), "not enough bytes remaining in buffer (0 < 8)"),
    (struct.pack(">i2d", 3, 1.0, 2.0) + bytes(4), "not enough bytes remaining in buffer (4 < 8)"),
    (struct.pack(">id", 1, 1.0) + bytes(3), "junk data left in buffer after lifting (count: 3)"),
    (b"\xff\xff\xff\xff", "out of range integral type conversion attempted"),
    (struct.pack(">i", 2**31 - 1), "not enough bytes remaining in buffer (0 < 8)"),
])
def test_list_conversion_failures(data, reason):
    with pytest.raises(CallFailed) as e:
        call("func_ema", 3, from_bytes(data) if data else LumenBuffer())
    assert str(e.value) == conv("series", reason)


def test_empty_series_and_encoding_examples():
    assert take_bytes(call("func_ema", 3, arg_list([]))) == b"\0\0\0\0"
    assert enc_f64_list([1.0]) == bytes.fromhex("000000013FF0000000000000")
    out = dec_f64_list(take_bytes(call("func_ema", 3, from_bytes(enc_f64_list([-0.0, float("nan")])))))
    assert math.copysign(1.0, out[0]) == -1.0 and math.isnan(out[1])


def test_atr_failure_names_and_release_order():
    good = [1.0, 2.0]
    short_high = from_bytes(struct.pack(">id", 2, 1.0))
    with pytest.raises(CallFailed) as e:
        call("func_atr", 14, short_high, arg_list(good), arg_list(good))
    assert str(e.value) == conv("high", "not enough bytes remaining in buffer (0 < 8)")
    with pytest.raises(CallFailed) as e:
        call("func_atr", 14, arg_list(good), arg_list(good), from_bytes(b"\xff\xff\xff\xfe"))
    assert str(e.value) == conv("close", "out of range integral type conversion attempted")
    # A structurally bad later buffer is left alone and reports nothing.
    with pytest.raises(CallFailed) as e:
        call("func_atr", 14, from_bytes(b"\0"), arg_list(good), LumenBuffer(0, 3, None))
    assert str(e.value) == conv("high", "not enough bytes remaining in buffer (1 < 4)")


def test_bool_lists_and_bytes():
    price = arg_list([10.0, 20.0])
    volume = arg_list([1.0, 1.0])
    out = call("func_anchored_vwap", price, volume, from_bytes(enc_bool_list([True, False])))
    assert dec_f64_list(take_bytes(out)) == [10.0, 15.0]
    with pytest.raises(CallFailed) as e:
        call("func_anchored_vwap", arg_list([1.0]), arg_list([1.0]), from_bytes(b"\0\0\0\1\2"))
    assert str(e.value) == conv("anchor", "unexpected byte for Boolean")


def test_success_leaves_the_status_untouched():
    st = status()
    st.code = 0
    ctypes.memset(ctypes.byref(st, 1), 0xAB, 7)
    before = bytes(st)
    buf = ENTRIES["func_sma"](2, arg_list([1.0, 2.0]), ctypes.byref(st))
    assert bytes(st) == before
    free(buf)
    assert call("func_nse_risk_free_rate") == 0.065


def test_null_status_is_never_written():
    assert ENTRIES["func_ema"](3, LumenBuffer(0, 5, None), None).capacity == 0
    buf = ENTRIES["func_sma"](2, arg_list([1.0]), None)
    assert dec_f64_list(take_bytes(buf)) == [1.0]
    assert ENTRIES["method_ema_next"](0, 1.0, None) == 0.0
    assert alloc(2**63, None).capacity == 0
