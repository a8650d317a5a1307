"""A small demonstration of trelvan from Python: indicators, candlestick
patterns and struct-valued bands of a random-walk price series, computed by
the plug-ins inside Polars; then binding objects and batch functions called
through ctypes."""
import ctypes
import random
import struct

import polars as pl
from polars.plugins import register_plugin_function

import trelvan_native
import trelvan_plugins

PLUGIN = trelvan_plugins.__file__


def indicator(name, *columns, **kwargs):
    return register_plugin_function(
        plugin_path=PLUGIN,
        function_name=name,
        args=[pl.col(c) for c in columns],
        kwargs=kwargs,
        is_elementwise=False,
    )


def pattern(name):
    """A candlestick-pattern plug-in over open, high, low and close (by position)."""
    return register_plugin_function(
        plugin_path=PLUGIN,
        function_name=name,
        args=[pl.col("open"), pl.col("high"), pl.col("low"), pl.col("close")],
        is_elementwise=False,
    )


def random_walk(rows, seed):
    rng = random.Random(seed)
    price, prices = 100.0, []
    for _ in range(rows):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        prices.append(price)
    return prices


def bars_of(closes, seed):
    """Open, high and low for each close: the bar opens at the previous close."""
    rng = random.Random(seed)
    opens = [closes[0]] + closes[:-1]
    highs = [max(o, c) + abs(rng.gauss(0.0, 0.5)) for o, c in zip(opens, closes)]
    lows = [min(o, c) - abs(rng.gauss(0.0, 0.5)) for o, c in zip(opens, closes)]
    return opens, highs, lows


# Every table fits a 100-column terminal: a few columns each, two decimals.
TABLE = dict(tbl_width_chars=100, tbl_cols=-1, float_precision=2, tbl_hide_column_data_types=True,
             tbl_hide_dataframe_shape=True)

BIAS = {0: "none yet", 1: "bullish", 2: "bearish"}
BULL_BEAR = {1: "bull", 2: "bear"}


def show(title, frame, rows=8, legend=None):
    """A title line, the last `rows` rows, and what coded columns mean."""
    print(f"\n{title}")
    with pl.Config(tbl_rows=rows, **TABLE):
        print(frame.tail(rows))
    if legend:
        print(legend)


def named(column, codes, name):
    """A text column beside a coded one: its meaning."""
    return pl.col(column).replace_strict(codes, default="?", return_dtype=pl.String).alias(name)


def main():
    print(f"trelvan_plugins {trelvan_plugins.__version__} loaded from\n  {PLUGIN}")
    closes = random_walk(5000, seed=42)
    opens, highs, lows = bars_of(closes, seed=43)
    df = pl.DataFrame({"open": opens, "high": highs, "low": lows, "close": closes})
    print(f"{df.height} bars of a seeded random walk (open, high, low, close)")
    out = df.with_columns(
        indicator("sma", "close", period=20).alias("sma_20"),
        indicator("ema", "close", period=20).alias("ema_20"),
        indicator("rsi", "close", timeperiod=14).alias("rsi_14"),
        pattern("cdl_engulfing").alias("engulfing"),
        pattern("cdl_doji").alias("doji"),
        indicator("adx", "high", "low", "close", timeperiod=14).alias("adx_14"),
        indicator("willr", "high", "low", "close", timeperiod=14).alias("willr_14"),
        indicator("atr", "high", "low", "close", timeperiod=14).alias("atr_14"),
        indicator("linearreg", "close", timeperiod=20).alias("linearreg_20"),
        indicator("typprice", "high", "low", "close").alias("typprice"),
    )
    show("Averages and oscillators (sma, ema, rsi, adx, willr)",
         out.select("close", "sma_20", "ema_20", "rsi_14", "adx_14", "willr_14"))
    show("Range, regression and candlestick patterns (atr, linearreg, typprice, cdl_engulfing, cdl_doji)",
         out.select("high", "low", "close", "atr_14", "linearreg_20", "typprice", "engulfing", "doji"),
         legend="engulfing: +100 bullish, -100 bearish, 0 none; doji: 100 a doji, 0 none")
    print("bars with an engulfing pattern:", out.filter(pl.col("engulfing") != 0.0).height)
    print("doji bars:", out.filter(pl.col("doji") == 100.0).height)
    # The channels and the adaptive average come back as struct columns,
    # unnested into their fields.
    bands = df.select(
        "close",
        indicator("keltner_channels", "high", "low", "close", ema_period=20, atr_period=10, multiplier=2.0)
        .alias("keltner"),
        indicator("mama", "close", fastlimit=0.5, slowlimit=0.05).alias("mama"),
    ).unnest("keltner", "mama")
    show("Keltner channels (struct upper, middle, lower) and MAMA (struct mama, fama)", bands)
    # The slow stochastic: one struct column of "slowk" and "slowd".
    stoch = df.select(
        "close",
        indicator("stoch", "high", "low", "close", fastk_period=5, slowk_period=3, slowk_matype=0,
                  slowd_period=3, slowd_matype=0).alias("stoch"),
    ).unnest("stoch")
    show("Slow stochastic stoch(5, 3, 3) (struct slowk, slowd)", stoch, rows=6)
    # The swing structure of the same bars: the bias, the last swing high and
    # low, and the rows that flipped the bias.
    structure = df.select(
        "close",
        indicator("market_structure", "high", "low", swing_strength=5).alias("structure"),
    ).unnest("structure").with_columns(named("bias", BIAS, "meaning"))
    show("Market structure (swing_strength 5): bias and the last swing high and low",
         structure.select("close", "bias", "meaning", "last_high_price", "last_high_bar", "last_low_price",
                          "last_low_bar"),
         legend="bias: 1 bullish, 2 bearish, 0 none yet")
    show("Market structure: the last bars that flipped the bias",
         structure.filter(pl.col("has_flip")).select("bar_index", "flip_bearish", "flip_price", "flip_bar",
                                                     "flip_strength", "bias", "meaning"),
         legend="flip_bearish: true when the flip turned the bias bearish")
    # The sine wave of the dominant cycle (a struct of sine and lead sine)
    # and a VWAP whose sums restart on each bar flagged by a Boolean column.
    flows = df.with_columns(
        pl.Series("volume", [float(1000 + (i * 37) % 500) for i in range(len(closes))]),
        (pl.int_range(pl.len()) % 250 == 0).alias("session_start"),
    ).select(
        "close",
        "session_start",
        indicator("ht_sine", "close").alias("ht_sine"),
        indicator("anchored_vwap", "close", "volume", "session_start").alias("vwap"),
    ).unnest("ht_sine")
    show("Hilbert sine (struct sine, leadsine) and a VWAP restarting at each session_start",
         flows.slice(246, 8))
    regime_demo(df)
    # MACD, Bollinger bands and SuperTrend, each one struct column.
    trend = df.select(
        "close",
        indicator("macd", "close", fast=12, slow=26, signal=9).alias("macd"),
        indicator("bbands", "close", timeperiod=20, nbdevup=2.0, nbdevdn=2.0, matype=0).alias("bb"),
        indicator("supertrend", "high", "low", "close", period=10, multiplier=3.0).alias("st"),
    )
    trend = trend.with_columns(
        pl.col("macd").struct.rename_fields(["macd", "macd_signal", "macd_hist"]),
        pl.col("bb").struct.rename_fields(["bb_upper", "bb_middle", "bb_lower"]),
    ).unnest("macd", "bb", "st")
    show("MACD(12, 26, 9) (struct macd, signal, hist)", trend.select("close", "macd", "macd_signal", "macd_hist"))
    show("Bollinger bands (20, 2) and SuperTrend (10, 3)",
         trend.select("close", "bb_upper", "bb_middle", "bb_lower", "supertrend", "direction"),
         legend="direction: +1 up trend (line below the price), -1 down trend (line above)")
    print("supertrend direction changes:", trend.filter(pl.col("direction").diff() != 0.0).height)
    binding_demo(df["close"].to_list())


def regime_demo(df):
    """Bull and bear labels of the returns from the two-state hidden Markov
    model, and how long each regime lasts."""
    returns = df.select((pl.col("close") / pl.col("close").shift(1) - 1.0).fill_null(0.0).alias("ret"))
    labelled = returns.with_columns(indicator("hmm_bull_bear", "ret").alias("regime"))
    show("Bull/bear regimes of the returns (hmm_bull_bear)",
         labelled.with_columns(named("regime", BULL_BEAR, "meaning")), rows=5,
         legend="regime: 1 bull, 2 bear (each regime plug-in numbers its own: docs/regime_labels.md)")
    runs = labelled.select(indicator("regimes_duration_stats", "regime", num_states=3)).to_series()
    show("How long each regime lasts (regimes_duration_stats, in bars)",
         runs.struct.unnest().with_columns(named("regime_id", BULL_BEAR, "meaning"))
         .select("regime_id", "meaning", pl.col("mean_duration").alias("mean"),
                 pl.col("median_duration").alias("median"), pl.col("std_duration").alias("std"),
                 pl.col("max_duration").alias("longest"), pl.col("total_observations").alias("bars")),
         rows=3)


class LumenBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class ForeignBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class LumenCallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", LumenBuffer)]


def binding_demo(closes):
    lib = ctypes.CDLL(str(trelvan_native.LIBRARY_PATH))
    status_p = ctypes.POINTER(LumenCallStatus)
    handle = ctypes.c_uint64

    def declare(name, argtypes, restype):
        fn = getattr(lib, name)
        fn.argtypes, fn.restype = argtypes + [status_p], restype
        return fn

    rsi_new = declare("crossbind_trelvan_python_fn_constructor_rsi_new", [ctypes.c_uint64], handle)
    rsi_next = declare("crossbind_trelvan_python_fn_method_rsi_next", [handle, ctypes.c_double], ctypes.c_double)
    rsi_clone = declare("crossbind_trelvan_python_fn_clone_rsi", [handle], handle)
    rsi_free = declare("crossbind_trelvan_python_fn_free_rsi", [handle], None)
    from_bytes = declare("ffi_trelvan_python_lumenbuffer_from_bytes", [ForeignBytes], LumenBuffer)
    buffer_free = declare("ffi_trelvan_python_lumenbuffer_free", [LumenBuffer], None)
    heikin_ashi = declare("crossbind_trelvan_python_fn_func_heikin_ashi", [LumenBuffer] * 4, LumenBuffer)

    def checked(fn, *args):
        st = LumenCallStatus()
        out = fn(*args, ctypes.byref(st))
        if st.code != 0:
            text = ctypes.string_at(st.error_buf.data, st.error_buf.len).decode()
            buffer_free(st.error_buf, ctypes.byref(LumenCallStatus()))
            raise RuntimeError(text)
        return out

    # An Rsi object: each method call consumes a reference, so clone first.
    rsi = checked(rsi_new, 14)
    values = [checked(rsi_next, checked(rsi_clone, rsi), x) for x in closes[:20]]
    checked(rsi_free, rsi)
    print(f"\nBinding library through ctypes:\n  {trelvan_native.LIBRARY_PATH}")
    print("Rsi(14) object, bars 15..20:", [round(v, 2) for v in values[14:]])

    # The heikin_ashi batch function: lists are big-endian with an i32 count.
    def f64_list(xs):
        data = struct.pack(f">i{len(xs)}d", len(xs), *xs)
        raw = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
        return checked(from_bytes, ForeignBytes(len(data), raw))

    bars = closes[:5]
    opens = [c - 0.5 for c in bars]
    highs = [c + 1.0 for c in bars]
    lows = [c - 1.0 for c in bars]
    out = checked(heikin_ashi, f64_list(opens), f64_list(highs), f64_list(lows), f64_list(bars))
    data = ctypes.string_at(out.data, out.len)
    checked(buffer_free, out)
    (n,) = struct.unpack_from(">i", data)
    print("heikin_ashi (open, high, low, close):")
    for i in range(n):
        print("  ", tuple(round(v, 3) for v in struct.unpack_from(">4d", data, 4 + 32 * i)))


if __name__ == "__main__":
    main()
