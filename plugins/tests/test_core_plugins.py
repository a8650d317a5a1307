"""sma, ema and rsi through Polars' plug-in interface, and the frame's failures."""
import ctypes
import math
import random
import struct

import polars as pl
import pytest
from polars.plugins import register_plugin_function

NAN = float("nan")


def plugin(path, name, expr, **kwargs):
    return register_plugin_function(
        plugin_path=path, function_name=name, args=expr, kwargs=kwargs, is_elementwise=False
    )


def run(path, name, values, **kwargs):
    series = values if isinstance(values, pl.Series) else pl.Series("x", values, dtype=pl.Float64)
    out = pl.DataFrame({series.name: series}).select(plugin(path, name, pl.col(series.name), **kwargs))
    return out.to_series()


def bits(values):
    """Rows as comparable keys: None for null, the bit pattern otherwise (any NaN alike)."""
    keys = []
    for v in values:
        if v is None:
            keys.append(None)
        elif math.isnan(v):
            keys.append("nan")
        else:
            keys.append(struct.pack("<d", v))
    return keys


def assert_rows(actual, expected):
    assert bits(actual.to_list()) == bits(expected), (actual.to_list(), expected)


# Reference steps written from the indicators' definitions (same operations in
# the same order, so the results agree to the bit).
def sma_ref(values, period):
    window, total, out = [], 0.0, []
    for v in values:
        if v is None:
            out.append(None)
            continue
        if math.isnan(v):
            out.append(NAN)
            continue
        window.append(v)
        total = total + v
        if len(window) > period:
            total = total - window.pop(0)
        out.append(total / len(window) if window else NAN)
    return out


def ema_ref(values, period):
    alpha = 2.0 / (float(period) + 1.0)
    value, out = None, []
    for v in values:
        if v is None:
            out.append(None)
        elif math.isnan(v):
            out.append(NAN)
        else:
            value = v if value is None else (v * alpha) + ((1.0 - alpha) * value)
            out.append(value)
    return out


def rsi_ref(values, period):
    p = float(period)
    prev, count, sg, sl, ag, al, out = None, 0, 0.0, 0.0, 0.0, 0.0, []
    for v in values:
        if v is None:
            out.append(None)
            continue
        if math.isnan(v) or period < 2:
            out.append(NAN)
            continue
        if prev is None:
            prev = v
            out.append(NAN)
            continue
        diff, prev = v - prev, v
        gain, loss = (diff, 0.0) if diff > 0 else (0.0, -diff)
        if count < period:
            count += 1
            sg += gain
            sl += loss
            if count < period:
                out.append(NAN)
                continue
            ag, al = sg / p, sl / p
        else:
            ag = (gain + ag * (p - 1.0)) / p
            al = (loss + al * (p - 1.0)) / p
        out.append(100.0 if al == 0.0 else 100.0 - 100.0 / (1.0 + ag / al))
    return out


def random_walk(n, seed):
    rng = random.Random(seed)
    price, rows = 100.0, []
    for i in range(n):
        price += rng.gauss(0.0, 1.0)
        rows.append(None if i % 17 == 5 else (NAN if i % 23 == 7 else price))
    return rows


# --- worked examples -------------------------------------------------------


@pytest.mark.parametrize(
    "name,kwargs,values,expected",
    [
        ("ema", {"period": 3}, [1.0, 2.0, 3.0], [1.0, 1.5, 2.25]),
        ("ema", {"period": 1}, [5.0, -2.0, 7.5], [5.0, -2.0, 7.5]),
        ("ema", {"period": 0}, [1.0, 2.0, 4.0], [1.0, 3.0, 5.0]),
        ("ema", {"period": 3}, [None, 4.0, NAN, 6.0], [None, 4.0, NAN, 5.0]),
        ("rsi", {"timeperiod": 0}, [1.0, None, 2.0, 3.0], [NAN, None, NAN, NAN]),
        ("rsi", {"timeperiod": 1}, [1.0, None, 2.0, 3.0], [NAN, None, NAN, NAN]),
        ("rsi", {"timeperiod": 2}, [1.0, 2.0, 3.0, 2.0], [NAN, NAN, 100.0, 50.0]),
        ("rsi", {"timeperiod": 3}, [4.0] * 6, [NAN, NAN, NAN, 100.0, 100.0, 100.0]),
        ("sma", {"period": 3}, [1.0, 2.0, 3.0, 4.0], [1.0, 1.5, 2.0, 3.0]),
        ("sma", {"period": 0}, [1.0, None, 2.0], [NAN, None, NAN]),
        ("sma", {"period": 2}, [2.0, NAN, 4.0, None, 6.0], [2.0, NAN, 3.0, None, 5.0]),
        ("sma", {"period": 1}, [3.0, 9.0], [3.0, 9.0]),
        ("sma", {"period": 3}, [7.0] * 5, [7.0] * 5),
        ("ema", {"period": 3}, [], []),
        ("rsi", {"timeperiod": 2}, [None, None], [None, None]),
    ],
)
def test_worked_examples(plugin_path, name, kwargs, values, expected):
    assert_rows(run(plugin_path, name, values, **kwargs), expected)


def test_nan_row_leaves_every_state_untouched(plugin_path):
    with_nan = [1.0, 3.0, NAN, 2.0, 5.0, 4.0]
    without = [1.0, 3.0, 2.0, 5.0, 4.0]
    for name, kwargs in [("sma", {"period": 3}), ("ema", {"period": 4}), ("rsi", {"timeperiod": 2})]:
        a = run(plugin_path, name, with_nan, **kwargs).to_list()
        b = run(plugin_path, name, without, **kwargs).to_list()
        assert math.isnan(a[2])
        assert bits(a[:2] + a[3:]) == bits(b)


def test_huge_periods_work(plugin_path):
    values = [1.0, 2.0, None, 4.0]
    for period in (2**62, 2**63 - 1):
        assert_rows(run(plugin_path, "sma", values, period=period), [1.0, 1.5, None, 7.0 / 3.0])
        assert_rows(run(plugin_path, "rsi", values, timeperiod=period), [NAN, NAN, None, NAN])
        assert_rows(run(plugin_path, "ema", values, period=period), ema_ref(values, period))


@pytest.mark.parametrize(
    "name,key,period,ref",
    [("sma", "period", 20, sma_ref), ("ema", "period", 20, ema_ref), ("rsi", "timeperiod", 14, rsi_ref)],
)
def test_random_walk_matches_reference_in_any_layout(plugin_path, name, key, period, ref):
    rows = random_walk(3000, seed=7)
    expected = ref(rows, period)
    full = pl.Series("price", rows, dtype=pl.Float64)
    assert_rows(run(plugin_path, name, full, **{key: period}), expected)

    # The same rows sliced out of a longer column.
    longer = pl.Series("price", [9.0] * 11 + rows + [9.0] * 5, dtype=pl.Float64)
    sliced = longer.slice(11, len(rows))
    assert_rows(run(plugin_path, name, sliced, **{key: period}), expected)

    # The same rows in several chunks, each a slice of its own buffer.
    parts = [longer.slice(11 + a, b - a) for a, b in [(0, 1), (1, 700), (700, 701), (701, 2100), (2100, 3000)]]
    chunked = pl.concat(parts, rechunk=False)
    assert chunked.n_chunks() == 5
    result = run(plugin_path, name, chunked, **{key: period})
    assert_rows(result, expected)
    assert result.n_chunks() == 1


def test_output_name_and_type(plugin_path):
    df = pl.DataFrame({"close": [1.0, 2.0], "volume": [3.0, 4.0]})
    out = df.select(plugin(plugin_path, "sma", [pl.col("close"), pl.col("volume")], period=2))
    assert out.columns == ["close"]
    assert out.schema["close"] == pl.Float64
    lazy = df.lazy().select(plugin(plugin_path, "rsi", pl.col("volume"), timeperiod=2))
    assert lazy.collect_schema() == pl.Schema({"volume": pl.Float64})


# --- failures ----------------------------------------------------------------


def test_int64_input_gives_the_type_mismatch(plugin_path):
    df = pl.DataFrame({"qty": [1, 2, 3]})
    with pytest.raises(pl.exceptions.ComputeError) as err:
        df.select(plugin(plugin_path, "sma", pl.col("qty"), period=2))
    assert "invalid series dtype: expected `Float64`, got `i64` for series with name `qty`" in str(err.value)


def test_missing_kwargs_field_gives_the_wrapped_decoder_text(plugin_path):
    df = pl.DataFrame({"a": [1.0]})
    for name in ("sma", "ema", "rsi"):
        with pytest.raises(pl.exceptions.ComputeError) as err:
            df.select(plugin(plugin_path, name, pl.col("a"), window=3))
        key = "timeperiod" if name == "rsi" else "period"
        assert (
            f"could not parse kwargs: 'decoding error: missing field `{key}`'"
            "\n\nCheck: registration of kwargs in the plugin."
        ) in str(err.value)


def test_empty_kwargs_bytes_are_a_decoding_error(plugin_path):
    # No keyword arguments reach the plug-in as empty bytes.
    with pytest.raises(pl.exceptions.ComputeError) as err:
        pl.DataFrame({"a": [1.0]}).select(plugin(plugin_path, "sma", pl.col("a")))
    assert "could not parse kwargs: 'eval error at offset 0: " in str(err.value)


class _Column(ctypes.Structure):
    _fields_ = [(n, ctypes.c_void_p) for n in ("schema", "arrays", "count", "release", "private_data")]


def test_zero_input_columns_fail_cleanly(plugin_path):
    lib = ctypes.CDLL(plugin_path)
    lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
    assert ctypes.sizeof(_Column) == 40
    for name in ("sma", "ema", "rsi"):
        key = b"timeperiod" if name == "rsi" else b"period"
        kwargs = b"\x80\x05}\x94\x8c" + bytes([len(key)]) + key + b"\x94K\x03s."
        slot = _Column()
        getattr(lib, f"_polars_plugin_{name}")(None, ctypes.c_size_t(0), kwargs, ctypes.c_size_t(len(kwargs)), ctypes.byref(slot))
        assert lib._polars_plugin_get_last_error_message() == b"PANIC"
        assert slot.release is None
        field = (ctypes.c_byte * 72)()
        getattr(lib, f"_polars_plugin_field_{name}")(None, ctypes.c_size_t(0), ctypes.byref(field))
        assert bytes(field) == bytes(72)


def test_version_entry_returns_one(plugin_path):
    lib = ctypes.CDLL(plugin_path)
    lib._polars_plugin_get_version.restype = ctypes.c_uint32
    assert lib._polars_plugin_get_version() == 1
    assert lib._polars_plugin_get_version() == 1


@pytest.mark.parametrize("verbose,reports", [(None, False), ("0", False), ("true", False), ("1 ", False), ("1", True)])
def test_failure_report_only_with_polars_verbose_exactly_one(plugin_path, verbose, reports):
    import os
    import subprocess
    import sys

    script = (
        "import ctypes, sys\n"
        f"lib = ctypes.CDLL({plugin_path!r})\n"
        "lib._polars_plugin_get_version()\n"
        "slot = (ctypes.c_byte * 40)()\n"
        "kw = b'\\x80\\x05}\\x94\\x8c\\x06period\\x94K\\x03s.'\n"
        "lib._polars_plugin_sma(None, ctypes.c_size_t(0), kw, ctypes.c_size_t(len(kw)), ctypes.byref(slot))\n"
        "lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p\n"
        "print(lib._polars_plugin_get_last_error_message().decode())\n"
    )
    env = {k: v for k, v in os.environ.items() if k != "POLARS_VERBOSE"}
    if verbose is not None:
        env["POLARS_VERBOSE"] = verbose
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0
    assert done.stdout == "PANIC\n"
    if reports:
        assert done.stderr.endswith("\n") and done.stderr.count("\n") == 1
    else:
        assert done.stderr == ""
