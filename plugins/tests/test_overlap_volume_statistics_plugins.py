"""The 24 row-shape plug-ins of the overlap, price-transform, volume,
volatility and statistics modules in a real Polars process: every plug-in
against its state run directly (the test state library; Python for ad and the
price transforms) with the row rule and the plug-in layer's mappings, on
seeded random walks in several layouts; a case table of worked examples and
edges; the failures."""
import ctypes
import math
import pickle
import random
import time

import polars as pl
import pytest

from plugin_test_support import (CANONICAL_NAN, KWARGS_TEXT, LAYOUTS, NAN_INPUTS, _Column, actual_rows,
                                 cut_to_unequal_lengths, over_and_separate_rows, plugin, series, split_rows,
                                 to_bits)

NAN = float("nan")
INF = float("inf")
N = None

PERIODS = [{"timeperiod": p} for p in (0, 1, 2, 3, 5, 14)]
KAMA = [{"timeperiod": p} for p in (1, 2, 3, 5, 14)]
T3 = [{"timeperiod": p, "vfactor": v} for p, v in [(2, 0.7), (3, 0.0), (1, 0.7), (0, 0.7), (5, -1.5), (2, NAN)]]
ADOSC = [{"fastperiod": f, "slowperiod": s} for f, s in [(3, 10), (10, 3), (1, 2), (0, 3), (2, 2), (5, 1)]]
DEV = [{"timeperiod": p, "nbdev": d} for p, d in [(0, 2.0), (1, 1.0), (2, 2.0), (3, 1.0), (5, -0.5), (14, INF)]]
NONE = [{}]
# name: (inputs, keyword sets of the random test)
PLUGINS = {
    "trima": (1, PERIODS), "midpoint": (1, PERIODS), "midprice": (2, PERIODS), "kama": (1, KAMA),
    "t3": (1, T3), "dema": (1, PERIODS),
    "avgprice": (4, NONE), "medprice": (2, NONE), "typprice": (3, NONE), "wclprice": (3, NONE),
    "ad": (4, NONE), "adosc": (4, ADOSC),
    "trange": (3, NONE), "atr": (3, PERIODS), "natr": (3, PERIODS),
    "stddev": (1, DEV), "var": (1, DEV),
    "linearreg": (1, PERIODS), "linearreg_slope": (1, PERIODS), "linearreg_intercept": (1, PERIODS),
    "linearreg_angle": (1, PERIODS), "tsf": (1, PERIODS), "correl": (2, PERIODS), "beta": (2, PERIODS),
}
assert len(PLUGINS) == 24
NO_RECORD = ("avgprice", "medprice", "typprice", "wclprice", "ad", "trange")
# The plug-ins running the state of a ta_ plug-in.
TWINS = ("trange", "atr", "natr", "linearreg", "linearreg_slope", "linearreg_intercept", "linearreg_angle",
         "tsf", "correl")
# Windows sized by timeperiod: a window that cannot be addressed fails the call.
RING_BACKED = ("trima", "midpoint", "midprice", "stddev", "var", "linearreg", "linearreg_slope",
               "linearreg_intercept", "linearreg_angle", "tsf", "correl", "beta")

FORMULAS = {
    "avgprice": lambda o, h, l, c: (((o + h) + l) + c) * 0.25,
    "medprice": lambda h, l: (h + l) * 0.5,
    "typprice": lambda h, l, c: ((h + l) + c) / 3.0,
    "wclprice": lambda h, l, c: ((h + l) + (c + c)) * 0.25,
}


def ad_rows(rows):
    total, out = 0.0, []
    for h, l, c, v in rows:
        r = h - l
        m = ((c - l) - (h - c)) / r if r > 0.0 else 0.0
        total = m * v + total
        out.append(total)
    return out


def state_rows(state_library, name, complete, kwargs):
    """The state run directly over the complete rows, with the plug-in
    layer's mappings: natr NaN on a zero close, beta NaN where the state has
    no slope."""
    if not complete:
        return []
    if name in FORMULAS:
        return [FORMULAS[name](*row) for row in complete]
    if name == "ad":
        return ad_rows(complete)
    columns = [list(c) for c in zip(*complete)]
    params = [float(v) for v in kwargs.values()]
    if name == "beta":
        slope, has = state_library.run("beta_slope", columns, params)
        return [s if h == 1.0 else NAN for s, h in zip(slope, has)]
    values = state_library.run("ta_" + name if name in TWINS else name, columns, params)
    if name == "natr":
        values = [NAN if c == 0.0 else v for v, c in zip(values, columns[2])]
    return values


def expected_rows(state_library, name, columns, kwargs):
    """Null in any input: null; else NaN in any input: the quiet NaN; the
    other rows are the state's steps."""
    kinds, complete = split_rows(columns)
    values = state_rows(state_library, name, complete, kwargs)
    return [None if k == "null" else CANONICAL_NAN if k == "nan" else to_bits(values[k]) for k in kinds]


def walk_columns(rng, n, k):
    """A random walk as (open,) high, low, close (, volume), with flat
    stretches, zero closes, null, NaN and infinite rows in each column."""
    close, high, low, opens, volume = [], [], [], [], []
    price = 100.0
    for i in range(n):
        if rng.random() > 0.15:
            price = round(price + rng.gauss(0.0, 1.0), rng.choice([0, 1, 6]))
        opens.append(close[-1] if close else price)
        close.append(price if rng.random() > 0.03 else 0.0)
        high.append(price + round(abs(rng.gauss(0.0, 1.0)), rng.choice([0, 2])))
        low.append(price - round(abs(rng.gauss(0.0, 1.0)), rng.choice([0, 1])))
        volume.append(float(rng.randrange(0, 5000)))
    cols = {1: [close], 2: [high, low], 3: [high, low, close], 4: [high, low, close, volume]}[k]
    for col in cols:
        for i in range(n):
            r = rng.random()
            if r < 0.05:
                col[i] = None
            elif r < 0.09:
                col[i] = rng.choice(NAN_INPUTS)
            elif r < 0.10:
                col[i] = rng.choice([INF, -INF, -0.0])
    return cols


def inputs_of(name, cols):
    """avgprice reads open, high, low, close: the walk's volume column serves as open."""
    return [cols[3]] + cols[:3] if name == "avgprice" else cols


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_plugin_equals_its_state_on_random_walks(plugin_path, state_library, name):
    k, keyword_sets = PLUGINS[name]
    rng = random.Random(sum(map(ord, name)) * 37 + 3)
    for layout in LAYOUTS:
        n = rng.randrange(40, 100)
        cols = inputs_of(name, walk_columns(rng, n, k))
        frame = pl.DataFrame([series(f"c{j}", cols[j], layout, rng) for j in range(k)])
        exprs = [pl.col(f"c{j}") for j in range(k)]
        if layout == "unequal":
            exprs, cols = cut_to_unequal_lengths(rng, n, exprs, cols)
        for kwargs in keyword_sets:
            got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
            assert got.name == "c0"
            assert actual_rows(got) == expected_rows(state_library, name, cols, kwargs), (name, layout, kwargs)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_over_groups_and_planned_field(plugin_path, name):
    k, keyword_sets = PLUGINS[name]
    rng = random.Random(len(name) * 11 + 2)
    groups = {g: walk_columns(rng, rng.randrange(20, 50), k) for g in ("a", "b", "c")}
    kwargs = keyword_sets[min(2, len(keyword_sets) - 1)]
    over, separate = over_and_separate_rows(plugin_path, name, groups, k, kwargs)
    assert over == separate
    lazy = pl.LazyFrame({"hi gh": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0], "t": [1, 2]})
    fields = [pl.col("hi gh"), pl.col("s"), pl.col("f"), pl.col("t")][:k]
    schema = lazy.select(plugin(plugin_path, name, *fields, **keyword_sets[0])).collect_schema()
    assert list(schema.items()) == [("hi gh", pl.Float64)]


@pytest.mark.parametrize("name", sorted(TWINS) + ["beta"])
def test_twins_differ_only_by_the_mappings(plugin_path, name):
    k = PLUGINS[name][0]
    rng = random.Random(99)
    cols = walk_columns(rng, 80, k)
    frame = pl.DataFrame({f"c{j}": pl.Series(cols[j], dtype=pl.Float64) for j in range(k)})
    exprs = [pl.col(f"c{j}") for j in range(k)]
    for kwargs in PLUGINS[name][1]:
        ours = actual_rows(frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series())
        twin = actual_rows(frame.select(plugin(plugin_path, "ta_" + name, *exprs, **kwargs)).to_series())
        if name == "natr":
            twin = [CANONICAL_NAN if t is not None and c == 0.0 else t for t, c in zip(twin, cols[2])]
        if name == "beta":
            # The twin's 0.0 stands for a slope of 0 or for none (NaN here).
            assert all(o == t or (t == 0 and o == CANONICAL_NAN) for o, t in zip(ours, twin)), kwargs
        else:
            assert ours == twin, kwargs
    # The same failure texts: keyword arguments, then a wrong input type.
    failures = [(PLUGINS[name][1][-1], [pl.col("c0").cast(pl.Float32)] + exprs[1:])]
    if name not in NO_RECORD:
        failures.append(({"other": 1}, exprs))
    for kwargs, bad in failures:
        texts = []
        for which in (name, "ta_" + name):
            with pytest.raises(pl.exceptions.ComputeError) as err:
                frame.select(plugin(plugin_path, which, *bad, **kwargs))
            texts.append(str(err.value).replace("ta_" + name, name))
        assert texts[0] == texts[1]


HLC = ([10.0, 11.0, 12.0, 11.0], [8.0, 9.0, 9.0, 10.0], [9.0, 10.0, 11.0, 10.5])
AD_ROWS = ([10.0, 10.0, 12.0, 8.0], [8.0, 10.0, 10.0, 10.0], [9.5, 10.0, 10.0, 9.0], [100.0, 1000.0, 200.0, 50.0])
ADOSC_ROWS = ([10.0, 10.0, 12.0, 12.0], [8.0, 10.0, 10.0, 10.0], [9.5, 10.0, 10.0, 12.0], [60.0, 1000.0, 30.0, 40.0])
ONE_TO = lambda n: [[float(i) for i in range(1, n + 1)]]  # noqa: E731
# The intercept of the window 2, 3, 5 as the fit computes it: (sum y - sum x * slope) / n.
B_INTERCEPT = (10.0 - 3.0 * 1.5) / 3.0
CASES = [
    # Overlap.
    ("trima", ONE_TO(5), {"timeperiod": 3}, [NAN, NAN, 2.0, 3.0, 4.0]),
    ("trima", ONE_TO(5), {"timeperiod": 4}, [NAN, NAN, NAN, 2.5, 3.5]),
    ("trima", ONE_TO(3), {"timeperiod": 0}, [NAN] * 3),
    ("trima", [[1.5, N, -2.0]], {"timeperiod": 1}, [1.5, N, -2.0]),
    ("midpoint", [[1.0, 5.0, 3.0, 2.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, 3.0, 3.5, 3.0]),
    ("midpoint", [[1.0, 5.0, 3.0]], {"timeperiod": 0}, [1.0, 5.0, 3.0]),
    ("midprice", ([3.0, 4.0, 6.0], [1.0, 2.0, 2.0]), {"timeperiod": 2}, [NAN, 2.5, 4.0]),
    ("midprice", ([3.0, 4.0, 6.0, 7.0, 8.0], [1.0, 2.0, 2.0]), {"timeperiod": 2}, [NAN, 2.5, 4.0]),
    ("midprice", ([3.0, NAN, 6.0], [1.0, N, 2.0]), {"timeperiod": 2}, [NAN, N, 3.5]),
    ("midprice", ([3.0, 5.0], [1.0, 4.0]), {"timeperiod": 1}, [2.0, 4.5]),
    ("dema", ONE_TO(4), {"timeperiod": 2}, [NAN, NAN, 3.0, 4.0]),
    ("dema", ONE_TO(6), {"timeperiod": 3}, [NAN] * 4 + [5.0, 6.0]),
    ("dema", [[1.0, N, 2.0, 3.0, 4.0]], {"timeperiod": 2}, [NAN, N, NAN, 3.0, 4.0]),
    ("dema", ONE_TO(3), {"timeperiod": 0}, [NAN] * 3),
    ("dema", ONE_TO(3), {"timeperiod": 1}, [1.0, 2.0, 3.0]),
    ("t3", ONE_TO(8), {"timeperiod": 2, "vfactor": 0.7}, [NAN] * 6 + [6.549999999999997, 7.550000000000001]),
    ("t3", ONE_TO(8), {"timeperiod": 2, "vfactor": 0.0}, [NAN] * 6 + [5.5, 6.5]),
    ("t3", ONE_TO(3), {"timeperiod": 0, "vfactor": 0.7}, [NAN] * 3),
    ("t3", ONE_TO(3), {"timeperiod": 1, "vfactor": 0.7}, [1.0, 2.0, 3.0]),
    ("kama", ONE_TO(5), {"timeperiod": 2}, [NAN, NAN, 2.444444444444444, 3.135802469135802, 3.964334705075445]),
    ("kama", [[5.0] * 4], {"timeperiod": 2}, [NAN, NAN, 5.0, 5.0]),
    ("kama", [[N, N]], {"timeperiod": 0}, [N, N]),
    ("kama", [[]], {"timeperiod": 0}, []),
    # Price transforms.
    ("avgprice", ([1e16], [1.0], [1.0], [-1e16]), {}, [0.0]),
    ("typprice", ([2.0], [2.0], [1.0]), {}, [5.0 / 3.0]),
    ("wclprice", ([1e16], [1.0], [1.0]), {}, [2.5e15 + 0.5]),
    ("medprice", ([3.0, 3.0, 3.0], [4.0, NAN, N]), {}, [3.5, NAN, N]),
    ("typprice", ([2.0, N, 4.0, 1.0], [1.0, NAN, 2.0], [3.0, 1.0, 3.0]), {}, [2.0, N, 3.0]),
    # Volume.
    ("ad", AD_ROWS, {}, [50.0, 50.0, -150.0, -150.0]),
    ("ad", ([10.0, N, 12.0, 12.0], [8.0, 10.0, 10.0, 10.0], [9.5, 10.0, NAN, 11.0], [100.0, 1000.0, 200.0, 200.0]),
     {}, [50.0, N, NAN, 50.0]),
    ("adosc", ADOSC_ROWS, {"fastperiod": 1, "slowperiod": 3}, [NAN, NAN, -20.0, 10.0]),
    ("adosc", ADOSC_ROWS, {"fastperiod": 3, "slowperiod": 1}, [NAN, NAN, 20.0, -10.0]),
    ("adosc", tuple(c[:3] for c in ADOSC_ROWS), {"fastperiod": 1, "slowperiod": 2}, [NAN, 0.0, -10.000000000000002]),
    ("adosc", tuple(c[:3] for c in ADOSC_ROWS), {"fastperiod": 2, "slowperiod": 1}, [NAN, 0.0, 10.000000000000002]),
    ("adosc", ADOSC_ROWS, {"fastperiod": 0, "slowperiod": 2}, [NAN] * 4),
    # Volatility.
    ("trange", HLC, {}, [NAN, 2.0, 3.0, 1.0]),
    ("atr", HLC, {"timeperiod": 2}, [NAN, NAN, 2.5, 1.75]),
    ("natr", HLC, {"timeperiod": 2}, [NAN, NAN, 22.727272727272727, 16.666666666666664]),
    ("atr", HLC, {"timeperiod": 1}, [NAN, 2.0, 3.0, 1.0]),
    ("natr", (HLC[0], HLC[1], [9.0, 10.0, 0.0, 10.5]), {"timeperiod": 2}, [NAN, NAN, NAN, 64.28571428571429]),
    ("natr", (HLC[0], HLC[1], [9.0, 10.0, -0.0, 10.5]), {"timeperiod": 2}, [NAN, NAN, NAN, 64.28571428571429]),
    ("trange", ([10.0, 11.0, 12.0], [8.0, 9.0, 11.0], [9.0, N, 11.5]), {}, [NAN, N, 3.0]),
    ("atr", HLC, {"timeperiod": 0}, [NAN] * 4),
    ("natr", HLC, {"timeperiod": 0}, [NAN] * 4),
    # Deviation.
    ("stddev", [[1.0, 3.0, 7.0]], {"timeperiod": 2, "nbdev": 2.0}, [NAN, 2.0, 4.0]),
    ("var", [[1.0, 3.0, 7.0]], {"timeperiod": 2, "nbdev": 2.0}, [NAN, 1.0, 4.0]),
    ("stddev", [[1.0, N, 3.0, NAN, 7.0]], {"timeperiod": 2, "nbdev": 2.0}, [NAN, N, 2.0, NAN, 4.0]),
    ("var", [[0.3] * 3], {"timeperiod": 3, "nbdev": 1.0}, [NAN, NAN, 1.3877787807814457e-17]),
    ("var", [[0.1] * 3], {"timeperiod": 3, "nbdev": 1.0}, [NAN, NAN, 0.0]),
    ("stddev", [[0.1] * 3], {"timeperiod": 3, "nbdev": 1.0}, [NAN, NAN, 0.0]),
    ("stddev", [[1.0, 5.0]], {"timeperiod": 0, "nbdev": 3.0}, [0.0, 0.0]),
    ("var", [[1.0, 5.0]], {"timeperiod": 1, "nbdev": 3.0}, [0.0, 0.0]),
    # Regression.
    ("linearreg", ONE_TO(3), {"timeperiod": 3}, [NAN, NAN, 3.0]),
    ("linearreg_slope", ONE_TO(3), {"timeperiod": 3}, [NAN, NAN, 1.0]),
    ("linearreg_intercept", ONE_TO(3), {"timeperiod": 3}, [NAN, NAN, 1.0]),
    ("linearreg_angle", ONE_TO(3), {"timeperiod": 3}, [NAN, NAN, 45.0]),
    ("tsf", ONE_TO(3), {"timeperiod": 3}, [NAN, NAN, 4.0]),
    ("linearreg_slope", [[1.0, 2.0, 3.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 1.0, 1.5]),
    ("linearreg_intercept", [[1.0, 2.0, 3.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 1.0, B_INTERCEPT]),
    ("linearreg", [[1.0, 2.0, 3.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 3.0, 1.5 * 2.0 + B_INTERCEPT]),
    ("tsf", [[1.0, 2.0, 3.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 4.0, 1.5 * 3.0 + B_INTERCEPT]),
    ("linearreg_angle", [[1.0, 2.0, 3.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 45.0, math.atan(1.5) * 57.29577951308232]),
    ("linearreg_slope", [[1.0, N, 2.0, 3.0]], {"timeperiod": 3}, [NAN, N, NAN, 1.0]),
    ("linearreg_slope", [[1.0, NAN, 2.0, 3.0]], {"timeperiod": 3}, [NAN, NAN, NAN, 1.0]),
    ("correl", (ONE_TO(3)[0], ONE_TO(3)[0]), {"timeperiod": 3}, [NAN, NAN, 1.0000000000000002]),
    ("correl", ([1.0, 1.0, 1.0], ONE_TO(3)[0]), {"timeperiod": 3}, [NAN, NAN, NAN]),
    ("correl", ([1.0, 2.0, 3.0, 4.0, 5.0], [1.0, N, 2.0]), {"timeperiod": 2}, [NAN, N, 1.0]),
    ("beta", ([100.0, 110.0, 99.0], [50.0, 60.0, 48.0]), {"timeperiod": 2}, [NAN, NAN, 2.0]),
    ("beta", ([100.0, 0.0, 50.0, 100.0, 200.0], [100.0, 50.0, 100.0, 200.0, 400.0]), {"timeperiod": 2},
     [NAN, NAN, NAN, 0.75, NAN]),
] + [
    (name, cols, {"timeperiod": p}, [NAN if v is not None else N for v in cols[0]])
    for p in (0, 1)
    for name, cols in [("linearreg", [[1.0, N, 2.0, 3.0, 4.0]]), ("linearreg_slope", [[1.0, N, 2.0, 3.0, 4.0]]),
                       ("linearreg_intercept", [[1.0, N, 2.0, 3.0, 4.0]]), ("linearreg_angle", [[1.0, N, 2.0, 3.0, 4.0]]),
                       ("tsf", [[1.0, N, 2.0, 3.0, 4.0]]), ("correl", ([1.0, N, 2.0, 3.0, 4.0], [2.0, 1.0, 4.0, 3.0, 5.0])),
                       ("beta", ([1.0, N, 2.0, 3.0, 4.0], [2.0, 1.0, 4.0, 3.0, 5.0]))]
]


def frame_of(columns):
    width = max(len(c) for c in columns)
    return pl.DataFrame(
        {f"c{j}": pl.Series(list(col) + [0.0] * (width - len(col)), dtype=pl.Float64) for j, col in enumerate(columns)}
    ), [pl.col(f"c{j}").head(len(col)) for j, col in enumerate(columns)]


def run_case(plugin_path, name, columns, kwargs):
    frame, exprs = frame_of(columns)
    return frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_examples_and_edge_cases(plugin_path, case):
    name, columns, kwargs, expected = case
    got = run_case(plugin_path, name, columns, kwargs).to_list()
    assert len(got) == len(expected), (got, expected)
    for g, w in zip(got, expected):
        if w is None:
            assert g is None, (got, expected)
        elif math.isnan(w):
            assert g is not None and to_bits(g) == CANONICAL_NAN, (got, expected)
        else:
            assert g is not None and to_bits(g) == to_bits(w), (got, expected)


def test_kama_with_period_0_fails_on_its_first_row(plugin_path):
    for col in ([1.0, 2.0], [N, NAN, 3.0]):
        with pytest.raises(Exception, match="panicked"):
            run_case(plugin_path, "kama", [col], {"timeperiod": 0})


def test_swapping_adosc_periods_negates_it(plugin_path):
    rng = random.Random(4)
    close = [100.0 + rng.gauss(0.0, 3.0) for _ in range(200)]
    cols = [[c + rng.random() for c in close], [c - rng.random() for c in close], close,
            [float(rng.randrange(1, 1000)) for _ in close]]
    a = run_case(plugin_path, "adosc", cols, {"fastperiod": 3, "slowperiod": 10}).to_list()
    b = run_case(plugin_path, "adosc", cols, {"fastperiod": 10, "slowperiod": 3}).to_list()
    assert [x is None for x in a] == [y is None for y in b]
    # Exactly negated (a difference of 0 is +0.0 either way round).
    assert all(x is None or (math.isnan(x) and math.isnan(y)) or x == -y for x, y in zip(a, b))
    assert sum(1 for x in a if x is not None and math.isfinite(x) and x != 0.0) > 150


# --- failures ----------------------------------------------------------------


def pickled(kwargs):
    return pickle.dumps(kwargs, protocol=5)


def some_kwargs(name):
    return PLUGINS[name][1][0]


@pytest.mark.parametrize("name", sorted(set(PLUGINS) - set(NO_RECORD)))
def test_missing_field_is_the_wrapped_kwargs_text_before_the_inputs(plugin_path, name):
    kwargs = dict(some_kwargs(name))
    missing = list(kwargs)[-1]
    del kwargs[missing]
    kwargs["other"] = 1
    frame = pl.DataFrame({"i": [1, 2]})
    with pytest.raises(pl.exceptions.ComputeError) as err:
        frame.select(plugin(plugin_path, name, pl.col("i"), **kwargs))
    assert KWARGS_TEXT.format(f"decoding error: missing field `{missing}`") in str(err.value)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_presence_then_type_per_position(plugin_path, name):
    k = PLUGINS[name][0]
    kwargs = some_kwargs(name)
    frame = pl.DataFrame({
        "f": [1.0, 2.0], "g": [2.0, 3.0], "h": [0.5, 1.0], "v": [10.0, 20.0],
        "i": [1, 2], "s": pl.Series([1.0, 2.0], dtype=pl.Float32),
    })
    good = [pl.col("f"), pl.col("g"), pl.col("h"), pl.col("v")]
    for pos in range(k):
        for col, shown in (("i", "i64"), ("s", "f32")):
            exprs = good[:pos] + [pl.col(col)] + good[pos + 1:k]
            with pytest.raises(pl.exceptions.ComputeError) as err:
                frame.select(plugin(plugin_path, name, *exprs, **kwargs))
            text = f"invalid series dtype: expected `Float64`, got `{shown}` for series with name `{col}`"
            assert text in str(err.value)
    if k > 1:
        # A missing position: "PANIC", after the positions before it passed.
        with pytest.raises(Exception, match="panicked"):
            frame.select(plugin(plugin_path, name, *good[:k - 1], **kwargs))
        with pytest.raises(pl.exceptions.ComputeError, match="got `i64`"):
            frame.select(plugin(plugin_path, name, pl.col("i"), **kwargs))
    extra = good[:k] + [pl.col("s"), pl.col("i")]
    with_extra = frame.select(plugin(plugin_path, name, *extra, **kwargs)).to_series()
    alone = frame.select(plugin(plugin_path, name, *good[:k], **kwargs)).to_series()
    assert actual_rows(with_extra) == actual_rows(alone)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_entries_without_inputs_fail_as_panic_and_leave_the_slot(plugin_path, name):
    lib = ctypes.CDLL(plugin_path)
    lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
    slot = _Column(1, 2, 3, 4, 5)
    compute = getattr(lib, f"_polars_plugin_{name}")
    kwargs = pickled(some_kwargs(name))
    compute(None, ctypes.c_size_t(0), kwargs, ctypes.c_size_t(len(kwargs)), ctypes.byref(slot))
    assert lib._polars_plugin_get_last_error_message() == b"PANIC"
    # Bytes that are no pickle: the kwargs text, or never read by the six without a record.
    junk = b"\xff\x00 not a pickle"
    compute(None, ctypes.c_size_t(0), junk, ctypes.c_size_t(len(junk)), ctypes.byref(slot))
    text = lib._polars_plugin_get_last_error_message().decode()
    assert text == "PANIC" if name in NO_RECORD else text.startswith("could not parse kwargs"), text
    assert [slot.schema, slot.arrays, slot.count, slot.release, slot.private_data] == [1, 2, 3, 4, 5]
    field = (ctypes.c_byte * 72)(*range(72))
    getattr(lib, f"_polars_plugin_field_{name}")(None, ctypes.c_size_t(0), ctypes.byref(field))
    assert lib._polars_plugin_get_last_error_message() == b"PANIC"
    assert bytes(field) == bytes(range(72))


def test_keyword_arguments_are_ignored_without_a_record(plugin_path):
    cols = walk_columns(random.Random(8), 30, 4)
    for name in NO_RECORD:
        k = PLUGINS[name][0]
        frame, exprs = frame_of(cols[:k])
        runs = [actual_rows(frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series())
                for kwargs in ({}, {"timeperiod": "x"}, {"anything": [1, 2]})]
        assert runs[0] == runs[1] == runs[2], name


def kwargs_with_period(name, period):
    if name == "t3":
        return {"timeperiod": period, "vfactor": 0.7}
    if name in ("stddev", "var"):
        return {"timeperiod": period, "nbdev": 2.0}
    if name == "adosc":
        return {"fastperiod": 3, "slowperiod": period}
    return {"timeperiod": period}


@pytest.mark.parametrize("period", [2**59, 2**63 - 1])
def test_periods_too_large_for_a_window(plugin_path, period):
    cols = [[2.0, 3.0, None, 5.0], [1.0, 2.0, 1.0, 3.0], [1.5, 2.5, 2.0, 4.0], [1.0, 2.0, 3.0, 4.0]]
    for name, (k, keyword_sets) in PLUGINS.items():
        if name in NO_RECORD:
            continue
        if name in RING_BACKED and (name != "trima" or period > 2**60):
            with pytest.raises(Exception, match="panicked"):
                run_case(plugin_path, name, cols[:k], kwargs_with_period(name, period))
        else:
            got = run_case(plugin_path, name, cols[:k], kwargs_with_period(name, period)).to_list()
            assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2), name


def test_period_2_pow_40_gives_the_warm_up_column_quickly(plugin_path):
    cols = walk_columns(random.Random(9), 20000, 4)
    start = time.perf_counter()
    for name, (k, keyword_sets) in PLUGINS.items():
        if name in NO_RECORD:
            continue
        got = run_case(plugin_path, name, cols[:k], kwargs_with_period(name, 2**40))
        assert (got.is_nan() | got.is_null()).all(), name
    assert time.perf_counter() - start < 5.0
