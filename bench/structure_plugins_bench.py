"""Time per row of the swing-structure and chart-pattern plug-ins
(market_structure, geometric_patterns) on a random walk in several chunks:
at 10k and at 1M rows (the per-row time should stay flat), beside the same
state stepped directly over plain arrays by the test state library; and the
scanner on a steady rise, where the poles that stay alive accumulate.

Usage: python bench/structure_plugins_bench.py [plugin-path]
(default path: TRELVAN_PLUGIN_PATH, else the installed trelvan_plugins module;
the state library is found beside it or under build/, or given by
TRELVAN_TEST_STATES_PATH)."""
import numpy as np

from custom_plugins_bench import (CHUNKS, REPEATS, ROWS, best_of, chunked_frame, direct_run, plug, plugin_path,
                                  random_walk, state_library)

CASES = [("market_structure", 5), ("geometric_patterns", 5), ("market_structure", 100_000)]
SMALL = 10_000


def per_row(seconds, rows):
    return seconds / rows * 1e9


def main():
    path = plugin_path()
    lib = state_library(path)
    data = random_walk(ROWS, 1)
    walk = {k: data[k] for k in ("h", "l", "c")}
    print(f"random walk in {CHUNKS} chunks; ns per row, best of {REPEATS}")
    print(f"{'plug-in':20s} {'strength':>9s} {'10k':>9s} {'1M':>9s} {'1M/10k':>7s} {'direct':>9s} {'1M/dir':>7s}")
    for name, strength in CASES:
        kwargs = dict(swing_strength=strength)
        times = {}
        for n in (SMALL, ROWS):
            frame = chunked_frame({k: v[:n] for k, v in walk.items()}, CHUNKS)
            times[n] = per_row(best_of(lambda: frame.select(plug(path, name, ["h", "l"], kwargs))), n)
        line = f"{name:20s} {strength:9d} {times[SMALL]:9.1f} {times[ROWS]:9.1f} {times[ROWS] / times[SMALL]:7.2f}"
        if lib is not None:
            arrays = [np.ascontiguousarray(walk["h"]), np.ascontiguousarray(walk["l"])]
            direct = per_row(best_of(lambda: direct_run(lib, name, arrays, [float(strength)], 12)), ROWS)
            line += f" {direct:9.1f} {times[ROWS] / direct:7.2f}"
        print(line)

    print("\ngeometric_patterns on a steady rise of 1 per bar (poles stay pending): ns per row")
    for n in (SMALL, 100_000, ROWS):
        ramp = 100.0 + np.arange(n, dtype=np.float64)
        frame = chunked_frame({"h": ramp + 0.5, "l": ramp - 0.5, "c": ramp}, CHUNKS)
        t = per_row(best_of(lambda: frame.select(plug(path, "geometric_patterns", ["h", "l"], dict(swing_strength=5)))), n)
        print(f"{n:>9d} rows: {t:9.1f}")


if __name__ == "__main__":
    main()
