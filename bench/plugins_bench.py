"""Throughput of the sma and ema plug-ins against Polars' own rolling_mean and
ewm_mean on one 10-million-row Float64 column.

Usage: python bench/plugins_bench.py [plugin-path]
(default: TRELVAN_PLUGIN_PATH, else the installed trelvan_plugins module)."""
import os
import sys
import time

import numpy as np
import polars as pl
from polars.plugins import register_plugin_function

ROWS = 10_000_000
PERIOD = 20
REPEATS = 5


def plugin_path():
    if len(sys.argv) > 1:
        return sys.argv[1]
    if os.environ.get("TRELVAN_PLUGIN_PATH"):
        return os.environ["TRELVAN_PLUGIN_PATH"]
    import trelvan_plugins

    return trelvan_plugins.__file__


def best_time(df, expr):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        df.select(expr)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    path = plugin_path()
    rng = np.random.default_rng(1)
    df = pl.DataFrame({"close": 100.0 + np.cumsum(rng.standard_normal(ROWS))})

    def plug(name):
        return register_plugin_function(
            plugin_path=path, function_name=name, args=pl.col("close"), kwargs={"period": PERIOD}, is_elementwise=False
        )

    pairs = [
        ("sma", plug("sma"), "rolling_mean", pl.col("close").rolling_mean(window_size=PERIOD, min_samples=1)),
        ("ema", plug("ema"), "ewm_mean", pl.col("close").ewm_mean(span=PERIOD, adjust=False)),
    ]
    print(f"{ROWS:,} rows, period {PERIOD}, best of {REPEATS}; plug-in {path}")
    for name, expr, native_name, native in pairs:
        t_plugin = best_time(df, expr)
        t_native = best_time(df, native)
        print(
            f"{name:>4}: plug-in {ROWS / t_plugin / 1e6:8.1f} M rows/s | "
            f"{native_name} {ROWS / t_native / 1e6:8.1f} M rows/s | ratio plug-in/native time {t_plugin / t_native:5.2f}"
        )


if __name__ == "__main__":
    main()
