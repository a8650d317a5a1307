"""A small demonstration of trelvan from Python: moving averages, RSI, ADX and
Williams' %R of a random-walk price series, computed by the plug-ins inside
Polars."""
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
    close = random_walk(5000, seed=42)
    rng = random.Random(7)
    df = pl.DataFrame({
        "high": [c + abs(rng.gauss(0.0, 0.5)) for c in close],
        "low": [c - abs(rng.gauss(0.0, 0.5)) for c in close],
        "close": close,
    })
    out = df.with_columns(
        indicator("sma", "close", period=20).alias("sma_20"),
        indicator("ema", "close", period=20).alias("ema_20"),
        indicator("rsi", "close", timeperiod=14).alias("rsi_14"),
        indicator("adx", "high", "low", "close", timeperiod=14).alias("adx_14"),
        indicator("willr", "high", "low", "close", timeperiod=14).alias("willr_14"),
    )
    with pl.Config(tbl_rows=12):
        print(out.tail(12))


if __name__ == "__main__":
    main()
