"""Time per row of plug-ins through two builds of the plug-in library side by
side in one Polars process (say, a build of the branch point and one of the
change), on a 1M-row random walk in several chunks: each round runs every
chosen plug-in through both builds, in alternating order, and the best round
of each counts.

Usage: python bench/plugin_builds_bench.py FIRST.so SECOND.so [name ...]
(names select plug-ins, all of the table by default)."""
import sys
import time

from custom_plugins_bench import CHUNKS, ROWS, chunked_frame, plug, random_walk

ROUNDS = 9

# name: (input columns, kwargs)
PLUGINS = {
    "ht_dcperiod": (["c"], {}),
    "ht_trendline": (["c"], {}),
    "ultosc": (["h", "l", "c"], dict(timeperiod1=7, timeperiod2=14, timeperiod3=28)),
    "adx": (["h", "l", "c"], dict(timeperiod=14)),
    "adxr": (["h", "l", "c"], dict(timeperiod=14)),
    "dx": (["h", "l", "c"], dict(timeperiod=14)),
    "plus_di": (["h", "l", "c"], dict(timeperiod=14)),
    "cmo": (["c"], dict(timeperiod=14)),
    "trix": (["c"], dict(timeperiod=14)),
    "apo": (["c"], dict(fastperiod=12, slowperiod=26, matype=0)),
    "ppo": (["c"], dict(fastperiod=12, slowperiod=26, matype=1)),
    "max": (["c"], dict(timeperiod=20)),
    "min": (["c"], dict(timeperiod=20)),
    "maxindex": (["c"], dict(timeperiod=20)),
    "minindex": (["c"], dict(timeperiod=20)),
    "midpoint": (["c"], dict(timeperiod=20)),
    "midprice": (["h", "l"], dict(timeperiod=20)),
    "trange": (["h", "l", "c"], {}),
    "atr": (["h", "l", "c"], dict(timeperiod=20)),
    "natr": (["h", "l", "c"], dict(timeperiod=20)),
    "obv": (["c", "v"], {}),
    "ad": (["h", "l", "c", "v"], {}),
    "adosc": (["h", "l", "c", "v"], dict(fastperiod=3, slowperiod=10)),
    "var": (["c"], dict(timeperiod=20, nbdev=2.0)),
    "stddev": (["c"], dict(timeperiod=20, nbdev=2.0)),
    "ta_var": (["c"], dict(period=20, nbdev=2.0)),
    "ta_stddev": (["c"], dict(period=20, nbdev=2.0)),
    "mfi": (["h", "l", "c", "v"], dict(period=20)),
}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    builds = sys.argv[1:3]
    chosen = sys.argv[3:] or list(PLUGINS)
    frame = chunked_frame(random_walk(ROWS, 1), CHUNKS)
    best = {}
    for r in range(ROUNDS):
        for name in chosen:
            cols, kwargs = PLUGINS[name]
            for b in (0, 1) if r % 2 == 0 else (1, 0):
                expr = plug(builds[b], name, cols, kwargs)
                start = time.perf_counter()
                frame.select(expr)
                t = time.perf_counter() - start
                best[name, b] = min(best.get((name, b), float("inf")), t)
    print(f"{ROWS} rows in {frame.n_chunks()} chunks; ns per row, best of {ROUNDS} alternating rounds")
    print(f"{'plug-in':14s} {'first':>8s} {'second':>8s} {'second/first':>13s}")
    for name in chosen:
        a, b = (best[name, k] / ROWS * 1e9 for k in (0, 1))
        print(f"{name:14s} {a:8.1f} {b:8.1f} {b / a:13.2f}")


if __name__ == "__main__":
    main()
