"""Time per row of the trailing-stop, cloud, channel, adaptive-average and
oscillator plug-ins on a 1M-row random walk in several chunks, beside the
same state stepped directly over plain arrays by the test state library (a
plain loop, no columns); and the per-row time of ichimoku_cloud and
adaptive_ema with windows as long as the column, at 10k and at 1M rows.

Usage: python bench/custom_plugins_bench.py [plugin-path] [name ...]
(default path: TRELVAN_PLUGIN_PATH, else the installed trelvan_plugins module;
the state library is found beside it or under build/, or given by
TRELVAN_TEST_STATES_PATH; names select plug-ins, all by default)."""
import ctypes
import glob
import os
import sys
import time

import numpy as np
import polars as pl
from polars.plugins import register_plugin_function

ROWS = 1_000_000
CHUNKS = 7
REPEATS = 3

# name: (input columns, kwargs, outputs of the direct run or 0 when the plug-in computes itself)
PLUGINS = {
    "atr_trailing_stop": (["h", "l", "c"], dict(period=14, multiplier=3.0), 2),
    "sarext": (["h", "l"], dict(startvalue=0.0, offsetonreverse=0.0, accelerationinitlong=0.02,
                                accelerationlong=0.02, accelerationmaxlong=0.2, accelerationinitshort=0.02,
                                accelerationshort=0.02, accelerationmaxshort=0.2), 1),
    "ichimoku_cloud": (["h", "l"], dict(p1=9, p2=26, p3=52), 4),
    "keltner_channels": (["h", "l", "c"], dict(ema_period=20, atr_period=10, multiplier=2.0), 3),
    "pivot_points": (["h", "l", "c"], {}, 0),
    "alma": (["c"], dict(period=9, offset=0.85, sigma=6.0), 1),
    "mama": (["c"], dict(fastlimit=0.5, slowlimit=0.05), 2),
    "mavp": (["c", "p"], dict(minperiod=2, maxperiod=30, matype=0), 1),
    "reverse_ema": (["c"], dict(alpha=0.1), 0),
    "adaptive_ema": (["h", "l", "c"], dict(period=10, pds=10), 1),
    "ta_stddev": (["c"], dict(period=20, nbdev=2.0), 1),
    "ta_var": (["c"], dict(period=20, nbdev=1.0), 1),
    "vfi": (["h", "l", "c", "v"], dict(period=130, coef=0.2, vcoef=2.5, smoothing_period=3), 1),
    "mfi": (["h", "l", "c", "v"], dict(period=14), 1),
    "vpn": (["h", "l", "c", "v"], dict(period=30, smooth_period=3), 1),
    "wavetrend": (["h", "l", "c"], dict(n1=10, n2=21, n3=4), 2),
    "sdo": (["c"], dict(lookback_period=10, period=2, ema_pds=3), 1),
}


def plugin_path():
    if len(sys.argv) > 1 and not sys.argv[1].isidentifier():
        return sys.argv[1]
    if os.environ.get("TRELVAN_PLUGIN_PATH"):
        return os.environ["TRELVAN_PLUGIN_PATH"]
    import trelvan_plugins

    return trelvan_plugins.__file__


def state_library(path):
    found = os.environ.get("TRELVAN_TEST_STATES_PATH")
    if not found:
        beside = os.path.join(os.path.dirname(path), "libtrelvan_test_states.so")
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        candidates = [beside] if os.path.exists(beside) else glob.glob(os.path.join(root, "build", "*",
                                                                                    "libtrelvan_test_states.so"))
        if not candidates:
            return None
        found = max(candidates, key=os.path.getmtime)
    lib = ctypes.CDLL(found)
    lib.trelvan_test_run_outputs.restype = ctypes.c_int
    return lib


def best_of(fn):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def direct_run(lib, name, arrays, params, outputs):
    rows = len(arrays[0])
    P = ctypes.POINTER(ctypes.c_double)
    ins = (P * len(arrays))(*[a.ctypes.data_as(P) for a in arrays])
    outs_np = [np.empty(rows) for _ in range(outputs)]
    outs = (P * outputs)(*[o.ctypes.data_as(P) for o in outs_np])
    par = (ctypes.c_double * max(len(params), 1))(*params)
    err = ctypes.create_string_buffer(256)
    rc = lib.trelvan_test_run_outputs(name.encode(), par, ctypes.c_size_t(len(params)), ins,
                                      ctypes.c_size_t(len(arrays)), ctypes.c_size_t(rows), outs,
                                      ctypes.c_size_t(outputs), err, ctypes.c_size_t(256))
    assert rc == 0, (name, rc, err.value)


def random_walk(rows, seed):
    rng = np.random.default_rng(seed)
    close = 100.0 + np.cumsum(rng.standard_normal(rows))
    spread = np.abs(rng.standard_normal(rows)) * 0.5
    return {
        "h": close + spread,
        "l": close - spread,
        "c": close,
        "v": rng.uniform(100.0, 5000.0, rows),
        "p": rng.uniform(0.0, 40.0, rows),
    }


def chunked_frame(data, chunks):
    rows = len(data["c"])
    cuts = np.linspace(0, rows, chunks + 1).astype(int)
    parts = [pl.DataFrame({k: v[a:b] for k, v in data.items()}) for a, b in zip(cuts[:-1], cuts[1:])]
    return pl.concat(parts, rechunk=False)


def plug(path, name, cols, kwargs):
    return register_plugin_function(plugin_path=path, function_name=name, args=[pl.col(c) for c in cols],
                                    kwargs=kwargs or None, is_elementwise=False)


def main():
    path = plugin_path()
    chosen = [a for a in sys.argv[1:] if a.isidentifier()] or list(PLUGINS)
    lib = state_library(path)
    data = random_walk(ROWS, 1)
    frame = chunked_frame(data, CHUNKS)
    print(f"{ROWS} rows in {frame.n_chunks()} chunks; ns per row, best of {REPEATS}")
    print(f"{'plug-in':20s} {'plug-in':>10s} {'direct':>10s} {'ratio':>7s}")
    for name in chosen:
        cols, kwargs, outputs = PLUGINS[name]
        t_plugin = best_of(lambda: frame.select(plug(path, name, cols, kwargs)))
        line = f"{name:20s} {t_plugin / ROWS * 1e9:10.1f}"
        if lib is not None and outputs:
            arrays = [np.ascontiguousarray(data[c]) for c in cols]
            params = [float(v) for v in kwargs.values()]
            t_direct = best_of(lambda: direct_run(lib, name, arrays, params, outputs))
            line += f" {t_direct / ROWS * 1e9:10.1f} {t_plugin / t_direct:7.2f}"
        print(line)

    print("\nwindows as long as the column: ns per row")
    for name, cols, make in [
        ("ichimoku_cloud", ["h", "l"], lambda n: dict(p1=n, p2=n, p3=n)),
        ("adaptive_ema", ["h", "l", "c"], lambda n: dict(period=10, pds=n)),
    ]:
        if name not in chosen:
            continue
        per_row = {}
        for n in (10_000, ROWS):
            small = chunked_frame({k: v[:n] for k, v in data.items()}, CHUNKS)
            per_row[n] = best_of(lambda: small.select(plug(path, name, cols, make(n)))) / n * 1e9
        print(f"{name:20s} 10k: {per_row[10_000]:8.1f}  1M: {per_row[ROWS]:8.1f}  "
              f"ratio {per_row[ROWS] / per_row[10_000]:.2f}")


if __name__ == "__main__":
    main()
