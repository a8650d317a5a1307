"""A small demonstration of trelvan from Python: moving averages and RSI of a
random-walk price series, its Keltner channels and MESA adaptive average,
computed by the plug-ins inside Polars."""
import random

import polars as pl
from polars.plugins import register_plugin_function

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


def random_walk(rows, seed):
    rng = random.Random(seed)
    price, prices = 100.0, []
    for _ in range(rows):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        prices.append(price)
    return prices


def main():
    print(f"trelvan_plugins {trelvan_plugins.__version__} loaded from {PLUGIN}")
    df = pl.DataFrame({"close": random_walk(5000, seed=42)})
    out = df.with_columns(
        indicator("sma", "close", period=20).alias("sma_20"),
        indicator("ema", "close", period=20).alias("ema_20"),
        indicator("rsi", "close", timeperiod=14).alias("rsi_14"),
    )
    with pl.Config(tbl_rows=12):
        print(out.tail(12))

    # High and low around the close; the channels and the adaptive average
    # come back as struct columns, unnested into their fields.
    bars = df.with_columns(
        high=pl.col("close") + 0.5,
        low=pl.col("close") - 0.5,
    )
    bands = bars.select(
        "close",
        indicator("keltner_channels", "high", "low", "close", ema_period=20, atr_period=10, multiplier=2.0)
        .alias("keltner"),
        indicator("mama", "close", fastlimit=0.5, slowlimit=0.05).alias("mama"),
    ).unnest("keltner", "mama")
    with pl.Config(tbl_rows=8, tbl_cols=8):
        print(bands.tail(8))


if __name__ == "__main__":
    main()
