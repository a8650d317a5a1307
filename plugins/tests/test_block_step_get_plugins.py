"""Get-shape plug-ins whose states take null-free runs in blocks (tema,
ta_var, ta_stddev, mfi): long columns (several blocks) with NaN rows across
block edges, null rows in some layouts, whole, sliced and chunked, give bit
for bit what the state stepped over every row gives, each row under the
plug-in's null rule (tema: a null row is fed as 0.0; the others: as NaN; a
NaN row is fed as it is)."""
import math
import random

import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, NAN, laid_out, plugin, to_bits

# plug-in, keyword arguments, state-library entry and its parameters, value a
# null row is fed as, number of inputs (high, low, close, volume order)
CASES = [
    ("tema", dict(period=20), "tema", [20.0], 0.0, 1),
    ("tema", dict(period=1), "tema", [1.0], 0.0, 1),
    ("tema", dict(period=3000), "tema", [3000.0], 0.0, 1),
    ("ta_var", dict(period=20, nbdev=1.0), "ta_var", [20.0, 1.0], NAN, 1),
    ("ta_var", dict(period=2, nbdev=1.0), "ta_var", [2.0, 1.0], NAN, 1),
    ("ta_stddev", dict(period=14, nbdev=2.0), "ta_stddev", [14.0, 2.0], NAN, 1),
    ("ta_stddev", dict(period=2500, nbdev=1.5), "ta_stddev", [2500.0, 1.5], NAN, 1),
    ("mfi", dict(period=14), "mfi", [14.0], NAN, 4),
    ("mfi", dict(period=2), "mfi", [2.0], NAN, 4),
    ("mfi", dict(period=3000), "mfi", [3000.0], NAN, 4),
]

ROWS = 7000  # more than three blocks


def column(rng):
    price, out = 100.0, []
    for i in range(ROWS):
        price = price + rng.gauss(0.0, 1.0)
        out.append(out[-1] if out and i % 997 < 40 else price)  # flat stretches
    return out


def bars(rng):
    """High, low, close around a walk with flat stretches; a volume with
    stretches of zeros."""
    closes = column(rng)
    highs = [c + abs(rng.gauss(0.0, 0.7)) for c in closes]
    lows = [c - abs(rng.gauss(0.0, 0.7)) for c in closes]
    volumes = [0.0 if i % 1500 < 50 else abs(rng.gauss(1000.0, 400.0)) for i in range(ROWS)]
    return [highs, lows, closes, volumes]


@pytest.mark.parametrize("case", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
@pytest.mark.parametrize("layout", ["whole", "sliced", "chunked"])
def test_block_runs_equal_row_steps(plugin_path, state_library, case, layout):
    name, kwargs, entry, params, null_fed, inputs = case
    rng = random.Random(f"{name}-{layout}-{params}")
    # No NaN; NaN rows late in the column (from there on every output NaN);
    # null rows and then NaN rows. With several inputs, each NaN or null row
    # is in one input chosen at random.
    for nan_rows, null_rows in (([], []), ([6000, 6999], []), ([6500], [3, 2047, 4096])):
        cols = [column(rng)] if inputs == 1 else bars(rng)
        where = {r: rng.randrange(inputs) if inputs > 1 else 0 for r in nan_rows + null_rows}
        for r in nan_rows:
            cols[where[r]][r] = NAN
        given = [[None if r in null_rows and where[r] == k else v for r, v in enumerate(c)]
                 for k, c in enumerate(cols)]
        frame = pl.DataFrame([laid_out(f"c{k}", given[k], layout, rng, pad=(7.0, 8.0, 3.0)) for k in range(inputs)])
        got = frame.select(plugin(plugin_path, name, *[pl.col(f"c{k}") for k in range(inputs)], **kwargs))
        got = got.to_series()
        fed = [[null_fed if v is None else v for v in g] for g in given]
        want = [CANONICAL_NAN if math.isnan(v) else to_bits(v)
                for v in state_library.run_outputs(entry, fed, params, 1)[0]]
        bits = [CANONICAL_NAN if v is None or math.isnan(v) else to_bits(v) for v in got.to_list()]
        assert got.null_count() == 0
        assert bits == want, (name, layout, nan_rows, null_rows)
