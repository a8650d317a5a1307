"""Get-shape plug-ins whose states take null-free runs in blocks (tema):
long columns (several blocks) with NaN rows across block edges, null rows
in some layouts, whole, sliced and chunked, give bit for bit what the state
stepped over every row gives, each row under the plug-in's null rule (tema:
a null row is fed as 0.0, a NaN row is fed as it is)."""
import math
import random

import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, NAN, laid_out, plugin, to_bits

# plug-in, keyword arguments, state-library entry and its parameters, value a
# null row is fed as
CASES = [
    ("tema", dict(period=20), "tema", [20.0], 0.0),
    ("tema", dict(period=1), "tema", [1.0], 0.0),
    ("tema", dict(period=3000), "tema", [3000.0], 0.0),
]

ROWS = 7000  # more than three blocks


def column(rng):
    price, out = 100.0, []
    for i in range(ROWS):
        price = price + rng.gauss(0.0, 1.0)
        out.append(out[-1] if out and i % 997 < 40 else price)  # flat stretches
    return out


@pytest.mark.parametrize("case", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
@pytest.mark.parametrize("layout", ["whole", "sliced", "chunked"])
def test_block_runs_equal_row_steps(plugin_path, state_library, case, layout):
    name, kwargs, entry, params, null_fed = case
    rng = random.Random(f"{name}-{layout}-{params}")
    # No NaN; NaN rows late in the column (from there on every output NaN);
    # null rows and then NaN rows.
    for nan_rows, null_rows in (([], []), ([6000, 6999], []), ([6500], [3, 2047, 4096])):
        values = column(rng)
        for r in nan_rows:
            values[r] = NAN
        given = [None if r in null_rows else v for r, v in enumerate(values)]
        frame = pl.DataFrame([laid_out("c0", given, layout, rng, pad=(7.0, 8.0, 3.0))])
        got = frame.select(plugin(plugin_path, name, pl.col("c0"), **kwargs)).to_series()
        fed = [null_fed if v is None else v for v in given]
        want = [CANONICAL_NAN if math.isnan(v) else to_bits(v)
                for v in state_library.run_outputs(entry, [fed], params, 1)[0]]
        bits = [CANONICAL_NAN if v is None or math.isnan(v) else to_bits(v) for v in got.to_list()]
        assert got.null_count() == 0
        assert bits == want, (name, layout, nan_rows, null_rows)
