"""Seconds per call of the sdo plug-in over 100,000 rows of a random walk with
lookback_period 20 and 100,000 (period 10, ema_pds 3), for one or more
plug-in builds, the builds alternating call by call (the machine is noisy);
best of the repeats, except that a build whose call takes over a second is
timed once.

Usage: python bench/sdo_window_bench.py [--repeats N] [--long-repeats N] plugin-path [plugin-path ...]"""
import argparse
import time

import numpy as np
import polars as pl
from polars.plugins import register_plugin_function

ROWS = 100_000


def call(path, frame, lookback):
    expr = register_plugin_function(plugin_path=path, function_name="sdo", args=[pl.col("c")],
                                    kwargs=dict(lookback_period=lookback, period=10, ema_pds=3),
                                    is_elementwise=False)
    start = time.perf_counter()
    out = frame.select(expr)
    elapsed = time.perf_counter() - start
    return elapsed, out.to_series()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--long-repeats", type=int, default=10)
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    rng = np.random.default_rng(5)
    frame = pl.DataFrame({"c": 100.0 + np.cumsum(rng.standard_normal(ROWS))})
    for lookback, repeats in ((20, a.repeats), (100_000, a.long_repeats)):
        best = {p: float("inf") for p in a.paths}
        results = {}
        for _ in range(repeats):
            for p in a.paths:
                if 1.0 < best[p] < float("inf"):
                    continue  # a call of seconds is timed once
                t, s = call(p, frame, lookback)
                best[p] = min(best[p], t)
                results[p] = s
        first = results[a.paths[0]]
        same = all(np.array_equal(first.to_numpy().view(np.uint64), s.to_numpy().view(np.uint64))
                   for s in results.values())
        for p in a.paths:
            print(f"lookback {lookback:>7d}  {best[p]:9.4f} s  {p}")
        print(f"  outputs bit-identical across builds: {same}")


if __name__ == "__main__":
    main()
