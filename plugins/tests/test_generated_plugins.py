"""The 37 generated plug-ins in a real Polars process: every plug-in against
the test state library on seeded random inputs in several layouts, and one
case table of worked examples and edge cases."""
import ctypes
import math
import random

import polars as pl
import pytest

from plugin_test_support import (CANONICAL_NAN, INF, NAN, NAN_INPUTS, actual_rows, plugin, series,
                                 split_rows, to_bits)


# name: (inputs, has timeperiod)
PLUGINS = {
    "acos": (1, False), "asin": (1, False), "atan": (1, False), "ceil": (1, False), "cos": (1, False),
    "cosh": (1, False), "exp": (1, False), "floor": (1, False), "ln": (1, False), "log10": (1, False),
    "sin": (1, False), "sinh": (1, False), "sqrt": (1, False), "tan": (1, False), "tanh": (1, False),
    "add": (2, False), "sub": (2, False), "mult": (2, False), "div": (2, False), "bop": (4, False),
    "max": (1, True), "min": (1, True), "sum": (1, True), "maxindex": (1, True), "minindex": (1, True),
    "wma": (1, True), "obv": (2, False),
    "ta_linearreg": (1, True), "ta_linearreg_angle": (1, True), "ta_linearreg_intercept": (1, True),
    "ta_linearreg_slope": (1, True), "ta_tsf": (1, True), "ta_beta": (2, True), "ta_correl": (2, True),
    "ta_trange": (3, False), "ta_atr": (3, True), "ta_natr": (3, True),
}
assert len(PLUGINS) == 37


def library_rows(state_library, name, complete, period):
    """The state or function run directly over the complete rows, with the
    plug-in layer's one mapping: maxindex and minindex with timeperiod 0 give
    the index of the newest row, where the state built with period 0 gives the
    count of values fed."""
    params = () if period is None else (float(period),)
    out = state_library.run(name, [list(col) for col in zip(*complete)], params) if complete else []
    if name in ("maxindex", "minindex") and period == 0:
        out = [v - 1.0 for v in out]
    return out


def expected_rows(state_library, name, columns, period):
    kinds, complete = split_rows(columns)
    values = library_rows(state_library, name, complete, period)
    out = []
    for k in kinds:
        if k == "null":
            out.append(None)
        elif k == "nan":
            out.append(CANONICAL_NAN)
        else:
            out.append(to_bits(values[k]))
    return out


def random_column(rng, n, name):
    specials = [0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -0.5, INF, -INF, 710.0, 1000.0, 1e308, 5.0, 5.0]
    out = []
    for _ in range(n):
        r = rng.random()
        if r < 0.08:
            out.append(None)
        elif r < 0.16:
            out.append(rng.choice(NAN_INPUTS))
        elif r < 0.26:
            out.append(rng.choice(specials))
        elif r < 0.4 and name in ("acos", "asin"):
            out.append(rng.uniform(-1.0, 1.0))
        else:
            out.append(round(rng.gauss(50.0, 20.0), rng.choice([0, 1, 6, 12])))
    return out


LAYOUTS = ["one_chunk", "sliced", "chunks", "unequal"]


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_plugin_equals_the_state_run_on_complete_rows(plugin_path, state_library, name):
    k, has_period = PLUGINS[name]
    rng = random.Random(hash(name) % 1000 + 17)
    periods = [0, 1, 2, 5, 40] if has_period else [None]
    for layout in LAYOUTS:
        n = rng.randrange(25, 60)
        cols = [random_column(rng, n, name) for _ in range(k)]
        frame = pl.DataFrame([series(f"c{j}", cols[j], layout, rng) for j in range(k)])
        exprs = [pl.col(f"c{j}") for j in range(k)]
        if layout == "unequal":
            lengths = [n - 3 * j for j in range(k)]
            rng.shuffle(lengths)
            exprs = [e.head(m) for e, m in zip(exprs, lengths)]
            cols = [c[:m] for c, m in zip(cols, lengths)]
        for period in periods:
            kwargs = {} if period is None else {"timeperiod": period}
            got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
            want = expected_rows(state_library, name, cols, period)
            assert actual_rows(got) == want, (name, layout, period)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_planned_field_is_input_zero_as_float64(plugin_path, name):
    k, has_period = PLUGINS[name]
    frame = pl.LazyFrame({"first": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0], "b": [True, False]})
    exprs = [pl.col("first"), pl.col("s"), pl.col("f"), pl.col("b")][:k]
    kwargs = {"timeperiod": 3} if has_period else {}
    schema = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).collect_schema()
    assert list(schema.items()) == [("first", pl.Float64)]


ANY_NAN = "any NaN"
N = None
SPECIALS_AND_EXAMPLES = [
    # Math transforms: the C library's special values.
    ("sqrt", [[-1.0, -0.0, INF, 4.0]], {}, [ANY_NAN, -0.0, INF, 2.0]),
    ("ln", [[0.0, -1.0, 1.0, INF]], {}, [-INF, ANY_NAN, 0.0, INF]),
    ("log10", [[0.0, -1.0, 1.0, 1000.0]], {}, [-INF, ANY_NAN, 0.0, 3.0]),
    ("acos", [[2.0, 1.0]], {}, [ANY_NAN, 0.0]),
    ("asin", [[-1.5, -0.0]], {}, [ANY_NAN, -0.0]),
    ("atan", [[INF, -INF]], {}, [math.pi / 2, -math.pi / 2]),
    ("exp", [[710.0, -INF, 0.0]], {}, [INF, 0.0, 1.0]),
    ("cosh", [[INF, -INF, 1000.0]], {}, [INF, INF, INF]),
    ("sinh", [[INF, -INF]], {}, [INF, -INF]),
    ("tanh", [[INF, -INF]], {}, [1.0, -1.0]),
    ("sin", [[INF, -INF, -0.0]], {}, [ANY_NAN, ANY_NAN, -0.0]),
    ("cos", [[INF, -INF, 0.0]], {}, [ANY_NAN, ANY_NAN, 1.0]),
    ("tan", [[INF, -INF, -0.0]], {}, [ANY_NAN, ANY_NAN, -0.0]),
    ("floor", [[-0.5, 2.5, -0.0, INF, -INF]], {}, [-1.0, 2.0, -0.0, INF, -INF]),
    ("ceil", [[-0.5, 2.5, -0.0, INF, -INF]], {}, [-0.0, 3.0, -0.0, INF, -INF]),
    ("floor", [[4503599627370495.5, -4503599627370495.5, 1e-310, -1e-310, 2.0**60, -7.0]], {},
     [4503599627370495.0, -4503599627370496.0, 0.0, -1.0, 2.0**60, -7.0]),
    ("ceil", [[4503599627370495.5, -4503599627370495.5, 1e-310, -1e-310, 2.0**60, -7.0]], {},
     [4503599627370496.0, -4503599627370495.0, 1.0, -0.0, 2.0**60, -7.0]),
    ("sqrt", [[N, NAN_INPUTS[1], 9.0]], {}, [N, NAN, 3.0]),
    ("sqrt", [[]], {}, []),
    # Operators: IEEE results, inputs in order.
    ("div", [[1.0, -1.0, 0.0], [0.0, 0.0, 0.0]], {}, [INF, -INF, ANY_NAN]),
    ("div", [[1.0, -1.0, 0.0], [-0.0, -0.0, -0.0]], {}, [-INF, INF, ANY_NAN]),
    ("sub", [[INF, 5.0], [INF, 2.0]], {}, [ANY_NAN, 3.0]),
    ("add", [[INF, 1.0], [-INF, 2.0]], {}, [ANY_NAN, 3.0]),
    ("mult", [[0.0, 1.7e308], [INF, 1.7e308]], {}, [ANY_NAN, INF]),
    ("add", [[NAN, NAN_INPUTS[2]], [N, NAN_INPUTS[1]]], {}, [N, NAN]),
    ("add", [[1.0, 2.0, 3.0, 4.0, 5.0], [1.0, 1.0, 1.0]], {}, [2.0, 3.0, 4.0]),
    # bop: open, high, low, close.
    ("bop", [[10.0, 11.0, 5.0, 5.0, 3.0], [12.0, 12.0, 7.0, 8.0, 9.0], [8.0, 8.0, 7.0, 12.0, 1.0],
             [11.0, 10.0, 9.0, 9.0, 3.0]], {}, [0.25, -0.25, 0.0, 0.0, 0.0]),
    ("bop", [[INF], [INF], [INF], [1.0]], {}, [0.0]),
    # Rolling windows.
    ("max", [[1.0, N, 3.0, 2.0]], {"timeperiod": 2}, [NAN, N, 3.0, 3.0]),
    ("max", [[1.0, NAN, 3.0]], {"timeperiod": 2}, [NAN, NAN, 3.0]),
    ("maxindex", [[1.0, N, 3.0, 2.0]], {"timeperiod": 2}, [NAN, N, 1.0, 1.0]),
    ("maxindex", [[5.0, 5.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, 0.0]),
    ("minindex", [[3.0, 1.0, 2.0]], {"timeperiod": 2}, [NAN, 1.0, 1.0]),
    ("max", [[3.0, 1.0, 2.0]], {"timeperiod": 1}, [3.0, 1.0, 2.0]),
    ("min", [[3.0, 1.0, 2.0]], {"timeperiod": 0}, [3.0, 1.0, 2.0]),
    ("sum", [[3.0, 1.0, 2.0]], {"timeperiod": 0}, [3.0, 1.0, 2.0]),
    ("wma", [[3.0, 1.0, 2.0]], {"timeperiod": 1}, [3.0, 1.0, 2.0]),
    ("wma", [[3.0, 1.0, 2.0]], {"timeperiod": 0}, [0.0, 0.0, 0.0]),
    ("maxindex", [[3.0, N, 1.0, 2.0]], {"timeperiod": 1}, [0.0, N, 1.0, 2.0]),
    ("maxindex", [[3.0, N, 1.0, 2.0]], {"timeperiod": 0}, [0.0, N, 1.0, 2.0]),
    ("minindex", [[3.0, 1.0, 2.0]], {"timeperiod": 0}, [0.0, 1.0, 2.0]),
    ("min", [[3.0, 1.0, 2.0]], {"timeperiod": 4}, [NAN, NAN, NAN]),
    ("minindex", [[3.0, 1.0, 2.0]], {"timeperiod": 4}, [NAN, NAN, NAN]),
    ("wma", [[1.0, 2.0, 3.0]], {"timeperiod": 2}, [1.0, 5.0 / 3.0, 8.0 / 3.0]),
    ("wma", [[1.0, 2.0, 3.0]], {"timeperiod": 9}, [1.0, 5.0 / 3.0, 14.0 / 6.0]),
    ("sum", [[1e16, 1.0, 1.0]], {"timeperiod": 2}, [NAN, 1e16, 1.0]),
    ("sum", [[INF, 1.0, 2.0, 3.0]], {"timeperiod": 2}, [NAN, INF, ANY_NAN, ANY_NAN]),
    ("sum", [[1.0, 2.0, N, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 7.0]),
    ("max", [[NAN, -INF, 2.0]], {"timeperiod": 2}, [NAN, NAN, 2.0]),
    ("max", [[1.0, -INF, -INF]], {"timeperiod": 2}, [NAN, 1.0, -INF]),
    ("maxindex", [[1.0, -INF, -INF]], {"timeperiod": 2}, [NAN, 0.0, 1.0]),
    ("obv", [[10.0, 11.0, 11.0, 9.0], [100.0, 200.0, 300.0, 400.0]], {}, [100.0, 300.0, 300.0, -100.0]),
    ("obv", [[10.0, N, 9.0], [100.0, 200.0, 300.0]], {}, [100.0, N, -200.0]),
    # Regression, forecast, beta, correlation.
    ("ta_linearreg", [[1.0, 2.0, N, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 3.0, 4.0]),
    ("ta_tsf", [[1.0, 2.0, N, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 4.0, 5.0]),
    ("ta_linearreg_slope", [[1.0, 2.0, N, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 1.0, 1.0]),
    ("ta_linearreg_intercept", [[1.0, 2.0, N, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 1.0, 2.0]),
    ("ta_linearreg_angle", [[1.0, 2.0, N, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, N, 45.0, 45.0]),
    ("ta_linearreg", [[1.0, 2.0, NAN, 3.0, 4.0]], {"timeperiod": 3}, [NAN, NAN, NAN, 3.0, 4.0]),
    ("ta_linearreg", [[5.0, 7.0, 4.0]], {"timeperiod": 2}, [NAN, 7.0, 4.0]),
    ("ta_tsf", [[5.0, 7.0, 4.0]], {"timeperiod": 2}, [NAN, 9.0, 1.0]),
    ("ta_linearreg_slope", [[5.0, 7.0, 4.0]], {"timeperiod": 1}, [NAN, NAN, NAN]),
    ("ta_tsf", [[5.0, 7.0, 4.0]], {"timeperiod": 0}, [NAN, NAN, NAN]),
    ("ta_correl", [[1.0, 2.0, 3.0], [2.0, 4.0, 7.0]], {"timeperiod": 1}, [NAN, NAN, NAN]),
    ("ta_beta", [[1.0, 2.0, 3.0], [2.0, 4.0, 7.0]], {"timeperiod": 0}, [NAN, 0.0, 0.0]),
    ("ta_beta", [[1.0, 0.0, 3.0, 4.0], [2.0, 4.0, 7.0, 8.0]], {"timeperiod": 1}, [NAN, 0.0, NAN, 0.0]),
    ("ta_correl", [[1.0, 2.0, 3.0], [2.0, 4.0, 7.0]], {"timeperiod": 3}, [NAN, NAN, 0.993399267798783]),
    ("ta_correl", [[2.0, 2.0, 2.0], [2.0, 4.0, 7.0]], {"timeperiod": 3}, [NAN, NAN, NAN]),
    ("ta_beta", [[100.0, 110.0, 99.0], [50.0, 60.0, 48.0]], {"timeperiod": 2}, [NAN, NAN, 2.0]),
    ("ta_beta", [[1.0, 2.0, 4.0, 8.0, 16.0], [1.0, 3.0, 2.0, 5.0, 1.0]], {"timeperiod": 2}, [NAN, NAN, 0.0, 0.0, 0.0]),
    # Range and volatility: high, low, close.
    ("ta_trange", [[10.0, 12.0, 12.5, 13.0], [9.0, 11.0, 11.0, 12.0], [9.5, 11.5, 12.0, 12.5]], {},
     [NAN, 2.5, 1.5, 1.0]),
    ("ta_atr", [[10.0, 12.0, 12.5, 13.0], [9.0, 11.0, 11.0, 12.0], [9.5, 11.5, 12.0, 12.5]], {"timeperiod": 2},
     [NAN, NAN, 2.0, 1.5]),
    ("ta_natr", [[10.0, 12.0, 12.5, 13.0], [9.0, 11.0, 11.0, 12.0], [9.5, 11.5, 12.0, 12.5]], {"timeperiod": 2},
     [NAN, NAN, 16.666666666666664, 12.0]),
    ("ta_atr", [[10.0, 12.0, 12.5, 13.0], [9.0, 11.0, 11.0, 12.0], [9.5, 11.5, 12.0, 12.5]], {"timeperiod": 1},
     [NAN, 2.5, 1.5, 1.0]),
    ("ta_atr", [[10.0, 12.0, 12.5], [9.0, 11.0, 11.0], [9.5, 11.5, 12.0]], {"timeperiod": 0}, [NAN, NAN, NAN]),
    ("ta_natr", [[10.0, 12.0, 12.5], [9.0, 11.0, 11.0], [9.5, 11.5, 12.0]], {"timeperiod": 0}, [NAN, NAN, NAN]),
    ("ta_trange", [[10.0, 12.0, 12.5, 13.0], [9.0, 11.0, 11.0, 12.0], [9.5, N, 12.0, 12.5]], {},
     [NAN, N, 3.0, 1.0]),
    ("ta_trange", [[10.0, 12.0, 12.5], [N, 11.0, 11.0], [9.5, 11.5, 12.0]], {}, [N, NAN, 1.5]),
    ("ta_natr", [[10.0, 12.0, 12.5], [9.0, 11.0, 11.0], [9.5, 11.5, 0.0]], {"timeperiod": 1}, [NAN, 2.5 / 11.5 * 100.0, 0.0]),
    ("ta_atr", [[10.0, 12.0, 12.5], [9.0, 11.0, 11.0], [9.5, 11.5, 0.0]], {"timeperiod": 1}, [NAN, 2.5, 1.5]),
]


@pytest.mark.parametrize("case", SPECIALS_AND_EXAMPLES, ids=lambda c: c[0])
def test_examples_and_edge_cases(plugin_path, case):
    name, columns, kwargs, expected = case
    width = max(len(c) for c in columns)
    frame = pl.DataFrame(
        {f"c{j}": pl.Series(col + [0.0] * (width - len(col)), dtype=pl.Float64) for j, col in enumerate(columns)}
    )
    exprs = [pl.col(f"c{j}").head(len(col)) for j, col in enumerate(columns)]
    got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series().to_list()
    assert len(got) == len(expected), (got, expected)
    for g, w in zip(got, expected):
        if w is None:
            assert g is None, (got, expected)
        elif w is ANY_NAN:
            assert g is not None and math.isnan(g), (got, expected)
        elif isinstance(w, float) and math.isnan(w):
            # A warm-up NaN of a state or a NaN input row: the quiet NaN.
            assert g is not None and to_bits(g) == CANONICAL_NAN, (got, expected)
        else:
            assert g is not None and to_bits(g) == to_bits(w), (got, expected)


def test_keyword_bytes_are_ignored_without_a_record(plugin_path):
    frame = pl.DataFrame({"p": [10.0, 11.0], "v": [1.0, 2.0], "i": [1, 2]})
    for kwargs in ({}, {"timeperiod": "x"}, {"anything": [1, 2]}):
        got = frame.select(plugin(plugin_path, "obv", pl.col("p"), pl.col("v"), pl.col("i"), **kwargs))
        assert got.to_series().to_list() == [1.0, 3.0]


def test_missing_timeperiod_is_the_kwargs_text(plugin_path):
    frame = pl.DataFrame({"x": [1.0]})
    with pytest.raises(Exception, match="missing field `timeperiod`"):
        frame.select(plugin(plugin_path, "wma", pl.col("x"), other=1))


def test_float32_input_is_refused_with_the_type_text(plugin_path):
    frame = pl.DataFrame({"x": pl.Series([1.0], dtype=pl.Float32)})
    with pytest.raises(Exception, match="expected `Float64`, got `f32` for series with name `x`"):
        frame.select(plugin(plugin_path, "sqrt", pl.col("x")))


def test_huge_timeperiods(plugin_path):
    frame = pl.DataFrame({"x": [1.0, 2.0, None, 4.0]})
    for name in ("max", "min", "sum", "maxindex", "minindex", "ta_linearreg", "ta_tsf"):
        got = frame.select(plugin(plugin_path, name, pl.col("x"), timeperiod=2**40)).to_series().to_list()
        assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2)
    wma = frame.select(plugin(plugin_path, "wma", pl.col("x"), timeperiod=2**40)).to_series().to_list()
    assert wma == [1.0, 5.0 / 3.0, None, (1.0 + 4.0 + 12.0) / 6.0]
    for name in ("max", "min", "sum", "maxindex", "minindex", "wma"):
        with pytest.raises(Exception, match="panicked"):
            frame.select(plugin(plugin_path, name, pl.col("x"), timeperiod=2**59))
    for name in ("ta_linearreg", "ta_linearreg_angle", "ta_linearreg_intercept", "ta_linearreg_slope", "ta_tsf"):
        got = frame.select(plugin(plugin_path, name, pl.col("x"), timeperiod=2**59)).to_series().to_list()
        assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2)
    for name in ("ta_beta", "ta_correl"):
        got = frame.select(plugin(plugin_path, name, pl.col("x"), pl.col("x"), timeperiod=2**59)).to_series()
        assert got.null_count() == 1 and got.is_nan().sum() == 3


def test_state_library_holds_the_37(state_library):
    lib = state_library.lib
    lib.trelvan_test_entry_name.restype = ctypes.c_char_p
    names = {lib.trelvan_test_entry_name(i).decode() for i in range(lib.trelvan_test_entry_count())}
    assert set(PLUGINS) <= names
    assert all(lib.trelvan_test_outputs(n.encode()) == 1 for n in PLUGINS)
    with pytest.raises(RuntimeError, match="returned 1"):
        state_library.run("no_such_state", [[1.0]])
    with pytest.raises(RuntimeError, match="returned 2"):
        state_library.run("add", [[1.0]])
