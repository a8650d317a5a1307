"""A small demonstration of trelvan from Python: moving averages, RSI and two
candlestick patterns of a random-walk price series, computed by the plug-ins
inside Polars."""
import random

import polars as pl
from polars.plugins import register_plugin_function

import trelvan_plugins

PLUGIN = trelvan_plugins.__file__


def indicator(name, column, **kwargs):
    return register_plugin_function(
        plugin_path=PLUGIN,
        function_name=name,
        args=pl.col(column),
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


def main():
    print(f"trelvan_plugins {trelvan_plugins.__version__} loaded from {PLUGIN}")
    closes = random_walk(5000, seed=42)
    opens, highs, lows = bars_of(closes, seed=43)
    df = pl.DataFrame({"open": opens, "high": highs, "low": lows, "close": closes})
    out = df.with_columns(
        indicator("sma", "close", period=20).alias("sma_20"),
        indicator("ema", "close", period=20).alias("ema_20"),
        indicator("rsi", "close", timeperiod=14).alias("rsi_14"),
        pattern("cdl_engulfing").alias("engulfing"),
        pattern("cdl_doji").alias("doji"),
    )
    with pl.Config(tbl_rows=12, tbl_cols=-1, float_precision=2):
        print(out.tail(12))
    print("bars with an engulfing pattern:", out.filter(pl.col("engulfing") != 0.0).height)
    print("doji bars:", out.filter(pl.col("doji") == 100.0).height)


if __name__ == "__main__":
    main()
