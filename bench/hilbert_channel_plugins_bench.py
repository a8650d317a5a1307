"""Time per row of the Hilbert-transform, anchored VWAP, Kalman, band,
squeeze, channel, fractal, vortex, volume-momentum, Hull-average and mixture
plug-ins on a 1M-row random walk in several chunks, beside the same state
stepped directly over plain arrays by the test state library (a plain loop,
no columns); and the per-row time of sve_volatility_bands, ttm_squeeze and
donchian_channels with windows as long as the column, at 10k and at 1M rows.

Usage: python bench/hilbert_channel_plugins_bench.py [plugin-path] [name ...]
(the plug-in and state libraries are found as bench/custom_plugins_bench.py
finds them; names select plug-ins, all by default)."""
import sys

import numpy as np

from custom_plugins_bench import (CHUNKS, REPEATS, ROWS, best_of, chunked_frame, direct_run, plug, plugin_path,
                                  random_walk, state_library)

# name: (input columns, kwargs, outputs of the direct run or 0 when the plug-in computes itself)
# (the state library's entry is the plug-in's name, or the one in STATE_ENTRY)
PLUGINS = {
    "ht_dcperiod": (["c"], {}, 1),
    "ht_dcphase": (["c"], {}, 1),
    "ht_trendline": (["c"], {}, 1),
    "ht_trendmode": (["c"], {}, 1),
    "ht_phasor": (["c"], {}, 2),
    "ht_sine": (["c"], {}, 2),
    "anchored_vwap": (["c", "v", "a"], {}, 1),
    "kinematic_kalman": (["c"], dict(q_pos=0.01, q_vel=0.001, r=0.5), 0),
    "sve_volatility_bands": (["h", "l", "c"], dict(bands_period=20, bands_deviation=2.0, low_band_adjust=0.9,
                                                   mid_line_length=20), 3),
    "ttm_squeeze": (["h", "l", "c"], dict(period=20, multiplier_bb=2.0, multiplier_kc=1.5), 2),
    "donchian_channels": (["h", "l"], dict(period=20), 3),
    "bill_williams_fractals": (["h", "l"], {}, 2),
    "vortex_indicator": (["h", "l", "c"], dict(period=14), 2),
    "obvm": (["h", "l", "c", "v"], dict(obvm_period=20, signal_period=9), 0),
    "hma": (["c"], dict(period=20), 1),
    "gmm": (["c"], dict(k=3), 0),
}

STATE_ENTRY = {"donchian_channels": "donchian"}

LONG_WINDOWS = [
    ("sve_volatility_bands", ["h", "l", "c"],
     lambda n: dict(bands_period=n, bands_deviation=2.0, low_band_adjust=0.9, mid_line_length=n)),
    ("ttm_squeeze", ["h", "l", "c"], lambda n: dict(period=n, multiplier_bb=2.0, multiplier_kc=1.5)),
    ("donchian_channels", ["h", "l"], lambda n: dict(period=n)),
]


def main():
    path = plugin_path()
    chosen = [a for a in sys.argv[1:] if a.isidentifier()] or list(PLUGINS)
    lib = state_library(path)
    data = random_walk(ROWS, 1)
    data["a"] = np.random.default_rng(2).random(ROWS) < 0.01
    frame = chunked_frame(data, CHUNKS)
    print(f"{ROWS} rows in {frame.n_chunks()} chunks; ns per row, best of {REPEATS}")
    print(f"{'plug-in':24s} {'plug-in':>10s} {'direct':>10s} {'ratio':>7s}")
    for name in chosen:
        cols, kwargs, outputs = PLUGINS[name]
        t_plugin = best_of(lambda: frame.select(plug(path, name, cols, kwargs)))
        line = f"{name:24s} {t_plugin / ROWS * 1e9:10.1f}"
        if lib is not None and outputs:
            arrays = [np.ascontiguousarray(data[c], dtype=np.float64) for c in cols]
            params = [float(v) for v in kwargs.values()]
            t_direct = best_of(lambda: direct_run(lib, STATE_ENTRY.get(name, name), arrays, params, outputs))
            line += f" {t_direct / ROWS * 1e9:10.1f} {t_plugin / t_direct:7.2f}"
        print(line)

    print("\nwindows as long as the column: ns per row")
    for name, cols, make in LONG_WINDOWS:
        if name not in chosen:
            continue
        per_row = {}
        for n in (10_000, ROWS):
            small = chunked_frame({k: v[:n] for k, v in data.items()}, CHUNKS)
            per_row[n] = best_of(lambda: small.select(plug(path, name, cols, make(n)))) / n * 1e9
        print(f"{name:24s} 10k: {per_row[10_000]:8.1f}  1M: {per_row[ROWS]:8.1f}  "
              f"ratio {per_row[ROWS] / per_row[10_000]:.2f}")


if __name__ == "__main__":
    main()
