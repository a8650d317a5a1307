"""Time per row of the regime-label plug-ins on 1M rows in several chunks,
beside the same model stepped directly over plain arrays by the test state
library; and the per-row time of the label analytics at 10k and at 1M rows
(regimes_next_state_prob with 8 states and 10 steps, regimes_duration_stats
with num_states 2^32 - 1, and the other two).

Usage: python bench/regime_plugins_bench.py [plugin-path]
(paths found as in custom_plugins_bench.py)."""
import ctypes

import numpy as np

from custom_plugins_bench import best_of, chunked_frame, direct_run, plug, plugin_path, random_walk, state_library

ROWS = 1_000_000
CHUNKS = 7
TAR = [-0.01, 0.0, 0.01]

# name: (input columns, kwargs, outputs of the direct run; 0: thresholds, None: no direct run)
LABELS = {
    "hmm_bull_bear": (["r"], {}, 2),
    "regimes_hsmm": (["r"], {}, 2),
    "regimes_hmm_gas": (["r"], {}, 2),
    "regimes_ms_garch": (["r"], {}, 3),
    "regimes_tar": (["r"], dict(thresholds=TAR), 0),
    "volatility_clusterer": (["h", "l", "c"], dict(atr_period=14, window_size=100, k=4), 2),
    "regimes_ensemble": (["a", "b", "d"], dict(weights=[1.0, 2.0, 0.5]), None),
}

ANALYTICS = {
    "regimes_next_state_prob": dict(num_states=8, steps=10),
    "regimes_duration_stats": dict(num_states=2**32 - 1),
    "regimes_transition_matrix": dict(num_states=8),
    "regimes_stability_score": {},
}


def tar_direct(lib, x):
    rows = len(x)
    P = ctypes.POINTER(ctypes.c_double)
    kinds, idx = np.empty(rows), np.empty(rows)
    t = (ctypes.c_double * len(TAR))(*TAR)
    err = ctypes.create_string_buffer(256)
    rc = lib.trelvan_test_tar(t, ctypes.c_size_t(len(TAR)), x.ctypes.data_as(P), ctypes.c_size_t(rows),
                              kinds.ctypes.data_as(P), idx.ctypes.data_as(P), err, ctypes.c_size_t(256))
    assert rc == 0, err.value


def main():
    path = plugin_path()
    lib = state_library(path)
    data = random_walk(ROWS, 7)
    rng = np.random.default_rng(7)
    data["r"] = np.concatenate([[0.0], np.diff(data["c"]) / data["c"][:-1]])
    labels = {k: np.minimum(rng.geometric(0.3, ROWS) - 1, 9).astype(np.uint32) for k in ("a", "b", "d")}
    data.update(labels)
    frame = chunked_frame(data, CHUNKS)
    print(f"{ROWS} rows in {frame.n_chunks()} chunks; ns per row, best of 3")
    print(f"{'plug-in':22s} {'plug-in':>10s} {'direct':>10s} {'ratio':>7s}")
    for name, (cols, kwargs, outputs) in LABELS.items():
        t_plugin = best_of(lambda: frame.select(plug(path, name, cols, kwargs)))
        line = f"{name:22s} {t_plugin / ROWS * 1e9:10.1f}"
        if lib is not None and outputs is not None:
            arrays = [np.ascontiguousarray(data[c]) for c in cols]
            if outputs == 0:
                t_direct = best_of(lambda: tar_direct(lib, arrays[0]))
            else:
                params = [float(v) for v in kwargs.values()]
                t_direct = best_of(lambda: direct_run(lib, name, arrays, params, outputs))
            line += f" {t_direct / ROWS * 1e9:10.1f} {t_plugin / t_direct:7.2f}"
        print(line)

    print("\nlabel analytics: ns per row")
    for name, kwargs in ANALYTICS.items():
        per_row = {}
        for n in (10_000, ROWS):
            small = chunked_frame({"c": data["c"][:n], "a": labels["a"][:n]}, CHUNKS)
            per_row[n] = best_of(lambda: small.select(plug(path, name, ["a"], kwargs))) / n * 1e9
        print(f"{name:26s} 10k: {per_row[10_000]:8.1f}  1M: {per_row[ROWS]:8.1f}  "
              f"ratio {per_row[ROWS] / per_row[10_000]:.2f}")


if __name__ == "__main__":
    main()
