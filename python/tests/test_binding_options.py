"""Option analytics and regime features through ctypes."""
import ctypes
import math
import struct

import pytest

from binding import (ENTRIES, CallFailed, LumenBuffer, arg_list, call, enc_u64_list, error_text, free_raw,
                     from_bytes, status, take_bytes)

NOT_LIVE = "LumenBuffer data is not a live allocation of this library"


def u64s(values):
    return from_bytes(enc_u64_list(values))


def failure(name, *args):
    """Calls an entry expected to fail: (result, status text)."""
    st = status()
    out = ENTRIES[name](*args, ctypes.byref(st))
    assert st.code == 2
    return out, error_text(st)


def assert_released(buf):
    st = status()
    free_raw(buf, ctypes.byref(st))
    assert st.code == 2 and error_text(st) == NOT_LIVE


def optional_f64(data):
    if data == b"\0":
        return None
    assert len(data) == 9 and data[0] == 1
    return struct.unpack(">d", data[1:])[0]


def straddle(spot, strikes, ce, pe):
    data = take_bytes(call("func_atm_straddle", spot, arg_list(strikes), arg_list(ce), arg_list(pe)))
    assert len(data) == 24
    return struct.unpack(">3d", data)


def test_atm_straddle():
    assert straddle(100.0, [95.0, 100.0, 105.0], [7.0, 4.0, 1.0], [1.0, 3.0, 6.0]) == (100.0, 7.0, 7.000000000000001)
    assert straddle(100.0, [99.0, 101.0], [1.0, 2.0], [1.0, 2.0])[0] == 99.0
    assert straddle(100.0, [], [], []) == (0.0, 0.0, 0.0)
    out, text = failure("func_atm_straddle", 100.0, arg_list([95.0, 100.0, 105.0]), arg_list([7.0]),
                        arg_list([1.0, 3.0, 6.0]))
    assert text == "index out of bounds: the len is 1 but the index is 1"
    assert out.capacity == 0 and out.len == 0 and not out.data


@pytest.mark.parametrize("strikes,net,expected", [
    ([100.0, 105.0, 110.0], [-5.0, 3.0, 4.0], 100.0),
    ([100.0, 105.0, 110.0], [5.0, 0.0, -4.0], None),
    ([100.0], [-5.0, 3.0], None),
    ([100.0, 105.0], [-5.0], None),
    ([100.0, 105.0], [], None),
])
def test_gex_flip_strike(strikes, net, expected):
    assert optional_f64(take_bytes(call("func_gex_flip_strike", arg_list(strikes), arg_list(net)))) == expected


def test_gex_flip_strike_reading_past_the_strikes_fails():
    _, text = failure("func_gex_flip_strike", arg_list([100.0, 105.0]), arg_list([1.0, 1.0, 1.0, -1.0]))
    assert text == "index out of bounds: the len is 2 but the index is 2"


def test_max_pain():
    assert call("func_max_pain", arg_list([100.0, 110.0]), u64s([10, 0]), u64s([0, 10]), 1) == 100.0
    assert call("func_max_pain", arg_list([100.0, 110.0]), u64s([10]), u64s([0, 10]), 1) == 100.0
    out, text = failure("func_max_pain", arg_list([100.0, 110.0]), u64s([]), u64s([0, 10]), 1)
    assert out == 0.0 and text == "index out of bounds: the len is 0 but the index is 0"
    assert call("func_max_pain", arg_list([]), u64s([]), u64s([]), 1) == 0.0


def test_put_call_ratios_zones_gex_and_synthetic_futures():
    assert call("func_chain_pcr", u64s([10, 30]), u64s([20, 20])) == 1.0
    assert call("func_chain_pcr", u64s([0]), u64s([5])) == 0.0
    data = take_bytes(call("func_strike_pcr", u64s([10, 0, 4]), u64s([20, 5])))
    assert data == struct.pack(">i2d", 2, 2.0, 0.0)
    data = take_bytes(call("func_synthetic_futures", arg_list([100.0]), arg_list([7.0]), arg_list([3.0])))
    assert data == struct.pack(">id", 1, 104.0)
    data = take_bytes(call("func_oi_zones", arg_list([100.0, 110.0, 120.0]), u64s([5, 9, 1]), u64s([7, 2, 8]), 2))
    assert data == struct.pack(">i2di2d", 2, 110.0, 100.0, 2, 120.0, 100.0)
    data = take_bytes(call("func_gex_per_strike", 100.0, arg_list([100.0]), arg_list([0.5]), arg_list([0.25]),
                           u64s([10]), u64s([20]), 2))
    (n,) = struct.unpack_from(">i", data)
    ce, pe, net = struct.unpack_from(">3d", data, 4)
    assert n == 1 and len(data) == 28 and ce == 10.0 and pe == -10.0 and net == 0.0
    _, text = failure("func_synthetic_futures", arg_list([100.0, 105.0]), arg_list([1.0, 2.0]), arg_list([1.0]))
    assert text == "index out of bounds: the len is 1 but the index is 1"


def test_chain_pcr_with_a_malformed_pe_oi_releases_ce_oi():
    ce = u64s([1, 2])
    pe = from_bytes(b"\0\0\0\2" + bytes(8))
    out, text = failure("func_chain_pcr", ce, pe)
    assert out == 0.0
    assert text == "Failed to convert arg 'pe_oi':\nnot enough bytes remaining in buffer (0 < 8)"
    assert_released(ce)
    assert_released(pe)


@pytest.mark.parametrize("strike,text", [(99.8, b"ATM"), (99.0, b"ITM"), (101.0, b"OTM"), (math.nan, b"ATM")])
def test_moneyness(strike, text):
    st = status()
    out = take_bytes(ENTRIES["func_moneyness"](100.0, strike, ctypes.byref(st)))
    assert out == text and st.code == 0


def test_implied_vol():
    price = call("func_bs_call_price", 100.0, 100.0, 0.05, 1.0, 0.2)
    vol = optional_f64(take_bytes(call("func_implied_vol", price, 100.0, 100.0, 0.05, 1.0, 1)))
    assert abs(vol - 0.2) < 1e-12
    assert take_bytes(call("func_implied_vol", price, 100.0, 100.0, 0.05, 0.0, 1)) == b"\0"
    assert take_bytes(call("func_implied_vol", 100.0, 100.0, 100.0, 0.05, 1.0, 1)) == b"\0"
    out, text = failure("func_implied_vol", price, 100.0, 100.0, 0.05, 0.0, 2)
    assert text == "Failed to convert arg 'is_call':\nunexpected byte for Boolean"
    assert out.capacity == 0 and out.len == 0 and not out.data


def test_greeks_with_a_bad_flag():
    for name in ("func_bs_delta", "func_bs_rho", "func_bs_theta"):
        out, text = failure(name, 100.0, 100.0, 0.05, 1.0, 0.2, 2)
        assert out == 0.0 and text == "Failed to convert arg 'is_call':\nunexpected byte for Boolean"
        assert len(text.encode()) == 60
    assert call("func_bs_delta", 100.0, 90.0, 0.05, 0.0, 0.2, 0) == 0.0
    assert call("func_bs_delta", 100.0, 90.0, 0.05, 0.0, 0.2, 1) == 1.0


@pytest.mark.parametrize("args", [
    (100.0, 100.0, 0.05, 1.0, 0.2), (100.0, 100.0, 0.05, 0.0, 0.2), (math.nan,) * 5, (-1.0, 0.0, 0.0, -1.0, 0.0),
    (math.inf, -math.inf, math.inf, math.inf, -math.inf),
])
def test_frameless_entries_never_touch_the_status(args):
    for name in ("func_bs_vega", "func_bs_gamma", "func_nse_risk_free_rate"):
        st = status()
        ctypes.memset(ctypes.byref(st, 1), 0xAB, ctypes.sizeof(st) - 1)
        before = bytes(st)
        ENTRIES[name](*(args if name != "func_nse_risk_free_rate" else ()), ctypes.byref(st))
        assert bytes(st) == before
    assert ENTRIES["func_nse_risk_free_rate"](None) == 0.065


def test_bs_vega_values():
    vega = ENTRIES["func_bs_vega"]
    assert vega(100.0, 100.0, 0.05, 1.0, 0.2, None) == 37.524034691693785
    assert vega(100.0, 100.0, 0.05, 0.0, 0.2, None) == 0.0
    assert vega(100.0, 100.0, 0.05, -1.0, 0.2, None) == 0.0
    assert math.isnan(vega(100.0, 100.0, 0.05, math.nan, 0.2, None))
    assert ENTRIES["func_bs_gamma"](0.0, 100.0, 0.05, 1.0, 0.2, None) == 0.0


@pytest.mark.parametrize("regime_id,vector,label", [
    (0, [1, 0, 0, 0, 0], 0), (1, [0, 1, 0, 0, 0], 1), (3, [0, 0, 0, 1, 0], 3), (4, [1, 0, 0, 0, 0], 4),
    (9, [0, 0, 0, 0, 1], 9), (259, [0, 0, 0, 0, 1], 259), (260, [1, 0, 0, 0, 0], 4),
    (2**32 - 1, [0, 0, 0, 0, 1], 0xFB + 4),
])
def test_regime_to_features(regime_id, vector, label):
    st = status()
    data = take_bytes(ENTRIES["func_regime_to_features"](regime_id, ctypes.byref(st)))
    assert st.code == 0 and len(data) == 48
    assert data == struct.pack(">i5di", 5, *map(float, vector), label)


def test_nse_lot_size():
    def lot(buf):
        return take_bytes(call("func_nse_lot_size", buf))

    assert lot(from_bytes(b"nifty")) == bytes.fromhex("0100000032")
    assert lot(from_bytes(b"BankNifty")) == bytes.fromhex("010000000f")
    assert lot(from_bytes(b"NIFTY50")) == b"\0"
    assert lot(from_bytes(b"")) == b"\0"
    assert lot(LumenBuffer()) == b"\0"
    assert lot(from_bytes(b"\xffnifty")) == b"\0"
    symbol = from_bytes(b"sensex")
    assert lot(symbol) == bytes.fromhex("010000000a")
    assert_released(symbol)
    with pytest.raises(CallFailed) as e:
        call("func_nse_lot_size", LumenBuffer(0, 3, None))
    assert str(e.value) == "null LumenBuffer had non-zero length"
