"""The macd, bbands, supertrend, gap-momentum, Heikin-Ashi, zlema, pelt,
rodc, Harrington ADX, Kalman, auto-tune, true-range EMA, RSMK, TEMA and
exponential-deviation band plug-ins in a real Polars process: every plug-in
against its state run directly (the test state library; a transcription of
the own loops of heikin_ashi, zlema, tema and kalman) with the plug-in's null
and NaN rule applied here, in several layouts; their planned fields; a case
table of worked examples and edges; and the C-level names and failures."""
import math
import pickle
import random

import polars as pl
import pytest

from test_custom_plugins import (
    CANONICAL_NAN, NAN_FED, SKIP_NULL_OR_NAN, ZERO_FED, ROW, Entries, Spec, TYPE_TEXT, actual_outputs,
    expected_outputs, f64, laid_out, plugin, random_walk_columns, to_bits,
)

NAN = float("nan")
INF = float("inf")
N = None
ZIP = ROW  # the zip shape: null row null, NaN row NaN (input 0's rows)


def fmax(a, b):
    return b if math.isnan(a) else a if math.isnan(b) else (a if a > b else b)


def fmin(a, b):
    return b if math.isnan(a) else a if math.isnan(b) else (a if a < b else b)


def alpha_of(period):
    return 2.0 / (float(period) + 1.0)


def heikin_ashi_reference(rows):
    out = [[], [], [], []]
    prev = None
    for o, h, l, c in rows:
        ha_close = (((o + h) + l) + c) * 0.25
        ha_open = (o + c) * 0.5 if prev is None else (prev[0] + prev[1]) * 0.5
        prev = (ha_open, ha_close)
        for j, v in enumerate((ha_open, fmax(fmax(h, ha_open), ha_close), fmin(fmin(l, ha_open), ha_close), ha_close)):
            out[j].append(v)
    return out


def zlema_reference(period):
    def run(rows):
        a, out, e1, e2 = alpha_of(period), [], None, None
        for (x,) in rows:
            if e1 is None:
                e1 = e2 = x
            else:
                e1 = e1 * (1.0 - a) + a * x
                e2 = e2 * (1.0 - a) + a * e1
            out.append((e1 + e1) - e2)
        return [out]
    return run


def tema_reference(period):
    def run(rows):
        a, out, e = alpha_of(period), [], None
        for (x,) in rows:
            if e is None:
                e = [x, x, x]
            else:
                e[0] = e[0] * (1.0 - a) + a * x
                e[1] = e[1] * (1.0 - a) + a * e[0]
                e[2] = e[2] * (1.0 - a) + a * e[1]
            out.append((3.0 * e[0] - 3.0 * e[1]) + e[2])
        return [out]
    return run


def kalman_reference(q, r):
    def run(rows):
        out, x, p = [], None, 1.0
        for (z,) in rows:
            if x is None:
                x, p = z, 1.0
            else:
                p = p + q
                k = p / (r + p)
                x = x + (z - x) * k
                p = p * (1.0 - k)
            out.append(x)
        return [out]
    return run


SPECS = [
    Spec("macd", 1, ZIP, dict(fast=5, slow=3, signal=4), ["macd", "signal", "hist"], "macd", "macd"),
    Spec("bbands", 1, ZIP, dict(timeperiod=6, nbdevup=2.0, nbdevdn=1.5, matype=0), ["upper", "middle", "lower"],
         "bbands", "bbands"),
    Spec("supertrend", 3, SKIP_NULL_OR_NAN, dict(period=7, multiplier=3.0), ["supertrend", "direction"],
         "supertrend", "supertrend"),
    Spec("gap_momentum", 2, NAN_FED, dict(period=5, signal_period=3), ["gap_ratio", "gap_signal"],
         "gap_momentum_result", "gap_momentum_result"),
    Spec("heikin_ashi", 4, ZERO_FED, {}, ["ha_open", "ha_high", "ha_low", "ha_close"], "heikin_ashi_output",
         "heikin_ashi_output", heikin_ashi_reference),
    Spec("zlema", 1, ZERO_FED, dict(period=9), None, "zlema", "input 0", zlema_reference(9)),
    Spec("rodc", 1, NAN_FED, dict(window_size=12, threshold=0.8, smooth_period=4), None, "rodc", "input 0"),
    Spec("harrington_adx", 3, NAN_FED, dict(adx_length=14, adx_smooth_length=5), None, "in0", "input 0"),
    Spec("kalman", 1, NAN_FED, dict(q=0.01, r=0.5), None, "in0", "input 0", kalman_reference(0.01, 0.5)),
    Spec("autotune_filter", 1, NAN_FED, dict(window=8, bandwidth=0.3), None, "autotune", "input 0"),
    Spec("tradj_ema", 3, NAN_FED, dict(period=10, pds=7, mltp=2.0), None, "tradj_ema", "input 0"),
    Spec("rsmk", 2, NAN_FED, dict(length=6, ema_length=4), None, "rsmk", "input 0"),
    Spec("tema", 1, ZERO_FED, dict(period=7), None, "tema", "input 0", tema_reference(7)),
    Spec("exp_dev_bands", 1, NAN_FED, dict(period=5, multiplier=2.0, use_sma=True), ["upper", "middle", "lower"],
         "exp_dev_bands", "exp_dev_bands"),
]
BY_NAME = {s.name: s for s in SPECS}
ALL = [s.name for s in SPECS] + ["pelt"]
assert len(ALL) == 15


@pytest.mark.parametrize("name", ALL)
def test_plugin_equals_the_state_run_directly(plugin_path, state_library, name):
    spec = BY_NAME.get(name) or Spec("pelt", 1, NAN_FED, dict(penalty=3.0, min_dist=4), None, "changepoints",
                                     "input 0")
    rng = random.Random(sum(map(ord, name)))
    for layout in ("whole", "sliced", "chunked", "shorter"):
        n = rng.randrange(300 if name == "pelt" else 1500, 400 if name == "pelt" else 2500)
        cols = random_walk_columns(rng, spec, n)
        if name == "pelt":
            for i in range(n // 2, n):  # a level shift to find
                cols[0][i] = None if cols[0][i] is None else cols[0][i] + 15.0
        frame = pl.DataFrame([laid_out(f"c{j}", cols[j], layout, rng) for j in range(spec.inputs)])
        exprs = [pl.col(f"c{j}") for j in range(spec.inputs)]
        if layout == "shorter":
            # The row-count input shorter: the others are cut to it.
            r = 2 if name == "harrington_adx" else 0
            exprs[r] = exprs[r].head(n - 17)
            cols = [c[: n - 17] for c in cols]
        got = frame.select(plugin(plugin_path, name, *exprs, **spec.kwargs)).to_series()
        if name == "pelt":
            assert got.dtype == pl.UInt32 and got.null_count() == 0
            fed = [NAN if v is None else v for v in cols[0]]
            want = state_library.run("pelt", [fed], [3.0, 4.0])
            assert got.to_list() == [int(v) for v in want], layout
            continue
        assert actual_outputs(spec, got) == expected_outputs(state_library, spec, cols), (name, layout)


@pytest.mark.parametrize("name", ALL)
def test_planned_field(plugin_path, name):
    spec = BY_NAME.get(name)
    inputs = spec.inputs if spec else 1
    frame = pl.LazyFrame({"first": [1.0, 2.0], "b": [1.0, 2.0], "c": [1.0, 2.0], "d": [1.0, 2.0]})
    kwargs = spec.kwargs if spec else dict(penalty=1.0, min_dist=1)
    exprs = [pl.col(c) for c in frame.collect_schema().names()[:inputs]]
    schema = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).collect_schema()
    if spec is None:
        want = pl.UInt32
    elif spec.fields:
        want = pl.Struct({f: pl.Float64 for f in spec.fields})
    else:
        want = pl.Float64
    assert list(schema.values()) == [want]
    # The computed column agrees with the plan.
    assert frame.select(plugin(plugin_path, name, *exprs, **kwargs)).collect().schema == schema


# ---------------------------------------------------------------------------
# Worked examples and edges.

RES_O = [1.0, 0.3, 0.1, 0.9, 1.3, 1.7, 2.0]
RES_C = [1.0, 1.2, 1.05, 1.25, 1.6, 1.9, 2.1]
RISING_H, RISING_L = [10.0, 11.0, 12.0, 13.0, 14.0, 15.0], [9.0, 10.0, 11.0, 12.0, 13.0, 14.0]
RISING_C = [9.5, 10.5, 11.5, 12.5, 13.5, 14.5]

CASES = [
    # name, input columns, kwargs, {field: expected} ("" the column; NaN the quiet NaN)
    ("bbands", [[1.0, 3.0]], dict(timeperiod=2, nbdevup=2.0, nbdevdn=2.0, matype=0),
     {"upper": [NAN, 4.0], "middle": [NAN, 2.0], "lower": [NAN, 0.0]}),
    ("bbands", [[1.0, 3.0]], dict(timeperiod=2, nbdevup=2.0, nbdevdn=2.0, matype=200),
     {"upper": [NAN, 4.0], "middle": [NAN, 2.0], "lower": [NAN, 0.0]}),
    ("bbands", [[1.0, N, NAN, 3.0]], dict(timeperiod=2, nbdevup=2.0, nbdevdn=2.0, matype=9),
     {"upper": [NAN, N, NAN, 4.0], "middle": [NAN, N, NAN, 2.0], "lower": [NAN, N, NAN, 0.0]}),
    ("bbands", [[1.0, 3.0]], dict(timeperiod=2**40, nbdevup=2.0, nbdevdn=2.0, matype=0),
     {"upper": [NAN, NAN], "middle": [NAN, NAN], "lower": [NAN, NAN]}),
    ("supertrend", [[10.0], [8.0], [9.0]], dict(period=3, multiplier=2.0), {"supertrend": [5.0], "direction": [1.0]}),
    ("supertrend", [[10.0], [8.0], [4.0]], dict(period=3, multiplier=2.0), {"supertrend": [13.0], "direction": [-1.0]}),
    ("supertrend", [[10.0, 10.0], [N, 8.0], [9.0, 9.0]], dict(period=3, multiplier=2.0),
     {"supertrend": [NAN, 5.0], "direction": [NAN, 1.0]}),
    ("gap_momentum", [[5.0], [7.0]], dict(period=3, signal_period=3), {"gap_ratio": [1.0], "gap_signal": [1.0]}),
    ("gap_momentum", [[5.0, 9.0, 30.0], [7.0, 20.0, 40.0]], dict(period=3, signal_period=3),
     {"gap_ratio": [1.0, 1.0, 1.0], "gap_signal": [1.0, 1.0, 1.0]}),
    ("gap_momentum", [RES_O, RES_C], dict(period=3, signal_period=3), {"gap_ratio": [None] * 6 + [1.0]}),
    ("gap_momentum", [RES_O, RES_C], dict(period=2**63 - 1, signal_period=2**40), {}),
    ("heikin_ashi", [[1.0], [4.0], [0.5], [3.0]], {},
     {"ha_open": [2.0], "ha_high": [4.0], "ha_low": [0.5], "ha_close": [2.125]}),
    ("heikin_ashi", [[1.0, 2.0, 2.0], [4.0, 5.0, 5.0], [0.5, 1.0, 1.0], [3.0, NAN, 3.0]], {},
     {"ha_open": [2.0, 2.0625, NAN], "ha_high": [4.0, 5.0, 5.0], "ha_close": [2.125, NAN, 2.75]}),
    ("zlema", [[3.0, N, 5.0]], dict(period=1), {"": [3.0, 0.0, 5.0]}),
    ("zlema", [[3.0, NAN, 5.0]], dict(period=3), {"": [3.0, NAN, NAN]}),
    ("tema", [[3.0, 4.0, 9.0]], dict(period=1), {"": [3.0, 4.0, 9.0]}),
    ("tema", [[3.0, NAN, 9.0]], dict(period=4), {"": [3.0, NAN, NAN]}),
    ("pelt", [[0.0, 0.0, 0.0, 0.0, 10.0, 10.0, 10.0, 10.0]], dict(penalty=1.0, min_dist=2),
     {"": [0, 0, 0, 0, 1, 0, 0, 0]}),
    ("pelt", [[0.0, 0.0, 10.0]], dict(penalty=1.0, min_dist=2), {"": [0, 0, 0]}),
    ("rodc", [[1.0, 2.0, 3.0]], dict(window_size=0, threshold=0.5, smooth_period=2), {"": [INF, INF, INF]}),
    ("rodc", [[1.0, 3.0, 2.0, 4.0]], dict(window_size=3, threshold=0.5, smooth_period=1), {"": [0.0, 0.0, 0.0, 100.0]}),
    ("rodc", [[1.0, 3.0, 2.0]], dict(window_size=2**63 - 1, threshold=0.5, smooth_period=2**40),
     {"": [0.0, 0.0, 0.0]}),
    ("harrington_adx", [[5.0, 6.0, 7.0, 8.0, 9.0], [4.0, 5.0, 6.0, 7.0, 8.0], [4.5, 5.5, 6.5]],
     dict(adx_length=3, adx_smooth_length=2), {"": [0.0, None, None]}),
    ("kalman", [[3.0, 5.0, 4.0, 8.0]], dict(q=0.0, r=1.0), {"": [3.0, 4.0, 4.0, 5.0]}),
    ("kalman", [[3.0, 5.0, 4.0]], dict(q=0.0, r=0.0), {"": [3.0, 5.0, NAN]}),
    ("kalman", [[3.0, N, 4.0]], dict(q=0.1, r=0.2), {"": [3.0, NAN, NAN]}),
    ("autotune_filter", [[float(i % 5) for i in range(7)]], dict(window=4, bandwidth=0.3), {"": [0.0] * 7}),
    ("autotune_filter", [[1.0, 2.0]], dict(window=2**63 - 1, bandwidth=0.3), {"": [0.0, 0.0]}),
    ("tradj_ema", [[11.0, 12.0, 13.0], [9.0, 10.0, 11.0], [10.0, 11.0, 13.0]], dict(period=3, pds=1, mltp=5.0),
     {"": [10.0, 10.5, 11.75]}),
    ("tradj_ema", [[11.0, 12.0], [9.0, 10.0], [10.0, 11.0]], dict(period=3, pds=2**40, mltp=1.0), {"": [10.0, None]}),
    ("rsmk", [[2.0, 3.0, 4.0, 5.0]] * 2, dict(length=1, ema_length=3), {"": [0.0, 0.0, 0.0, 0.0]}),
    ("rsmk", [[2.0, 3.0, 0.0, 4.0], [1.0, 1.0, 1.0, 1.0]], dict(length=2**63 - 1, ema_length=3),
     {"": [0.0, 0.0, 0.0, 0.0]}),
    ("exp_dev_bands", [[1.0, 2.0, 3.0, 4.0]], dict(period=3, multiplier=0.0, use_sma=True),
     {"upper": [1.0, 1.5, 2.0, 3.0], "middle": [1.0, 1.5, 2.0, 3.0], "lower": [1.0, 1.5, 2.0, 3.0]}),
    ("exp_dev_bands", [[1.0, N, 3.0]], dict(period=3, multiplier=1.0, use_sma=False),
     {"upper": [1.0, NAN, NAN], "middle": [1.0, NAN, NAN]}),
    ("exp_dev_bands", [[1.0, 2.0]], dict(period=2**40, multiplier=1.0, use_sma=True), {"middle": [1.0, 1.5]}),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_case_table(plugin_path, case):
    name, columns, kwargs, expected = case
    width = max(len(c) for c in columns)
    frame = pl.DataFrame(
        {f"c{j}": pl.Series(col + [0.0] * (width - len(col)), dtype=pl.Float64) for j, col in enumerate(columns)}
    )
    exprs = [pl.col(f"c{j}").head(len(col)) for j, col in enumerate(columns)]
    got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
    for field, want in expected.items():
        values = (got.struct.field(field) if field else got).to_list()
        assert len(values) == len(want), (field, values, want)
        for g, w in zip(values, want):
            if w is None:
                continue  # not asserted
            elif math.isnan(w):
                assert g is not None and math.isnan(g), (field, values, want)
            else:
                assert g is not None and to_bits(float(g)) == to_bits(float(w)), (field, values, want)


def test_macd_swapped_periods_give_the_same_columns(plugin_path):
    frame = pl.DataFrame({"x": [math.sin(i * 0.3) * 10 + i * 0.1 for i in range(120)]})
    a = frame.select(plugin(plugin_path, "macd", pl.col("x"), fast=12, slow=26, signal=9)).to_series()
    b = frame.select(plugin(plugin_path, "macd", pl.col("x"), fast=26, slow=12, signal=9)).to_series()
    assert a.struct.unnest().equals(b.struct.unnest()) and a.struct.field("hist").drop_nans().len() > 0


def test_bbands_type_codes_outside_one_to_eight_are_simple(plugin_path):
    frame = pl.DataFrame({"x": [math.cos(i * 0.2) + i * 0.05 for i in range(60)]})
    runs = [frame.select(plugin(plugin_path, "bbands", pl.col("x"), timeperiod=5, nbdevup=2.0, nbdevdn=2.0,
                                matype=m)).to_series().struct.unnest() for m in (0, 9, 200, 255, 1)]
    assert all(r.equals(runs[0]) for r in runs[1:4]) and not runs[4].equals(runs[0])


@pytest.mark.parametrize("code", range(9))
def test_bbands_timeperiod_beyond_the_rows_equals_the_state(plugin_path, state_library, code):
    x = [100.0 + math.sin(i) for i in range(40)]
    for tp in (40, 41, 55):
        got = pl.DataFrame({"x": x}).select(plugin(plugin_path, "bbands", pl.col("x"), timeperiod=tp, nbdevup=2.0,
                                                    nbdevdn=1.0, matype=code)).to_series()
        want = state_library.run_outputs("bbands", [x], [tp, 2.0, 1.0, code], 3)
        for field, w in zip(("upper", "middle", "lower"), want):
            assert [to_bits(v) for v in got.struct.field(field).to_list()] == [to_bits(v) for v in w], (tp, field)


def test_kalman_without_noise_follows_the_formula(plugin_path):
    # q = r = 0: row 1's gain is 1/(0 + 1), then 0/0: the formula, not "equals the input".
    got = pl.DataFrame({"z": [3.0, 5.0, 4.0, 7.0]}).select(
        plugin(plugin_path, "kalman", pl.col("z"), q=0.0, r=0.0)).to_series()
    values = got.to_list()
    assert got.name == "z" and values[:2] == [3.0, 5.0] and all(math.isnan(v) for v in values[2:])


# ---------------------------------------------------------------------------
# C level: result names, field order, no null rows, failures.


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


def spec_or_pelt(name):
    return BY_NAME.get(name) or Spec("pelt", 1, NAN_FED, dict(penalty=1.0, min_dist=1), None, "changepoints", "input 0")


@pytest.mark.parametrize("name", ALL)
def test_result_names_and_field_order(entries, name):
    spec = spec_or_pelt(name)
    cols = [f64(f"in{j}", [1.0, None, 3.0, NAN]) for j in range(spec.inputs)]
    got, error = entries.compute(name, cols, pickle.dumps(spec.kwargs, protocol=5))
    fmt = "I" if name == "pelt" else "g"
    want = (spec.compute_name, "+s", [(f, "g", []) for f in spec.fields]) if spec.fields else (spec.compute_name, fmt, [])
    assert error is None and got == want
    # The output-field entry: the literal struct whatever the inputs, or
    # input field 0's name.
    field, error = entries.field(name, [pl.Series("close", [1], dtype=pl.Int64)])
    if spec.fields:
        assert error is None and field == (spec.field_answer, "+s", [(f, "g", []) for f in spec.fields])
        assert entries.field(name) == (field, None)
    else:
        assert error is None and field == ("close", fmt, [])


@pytest.mark.parametrize("name", ALL)
def test_no_null_rows(plugin_path, name):
    spec = spec_or_pelt(name)
    frame = pl.DataFrame({f"c{j}": pl.Series([1.0, None, 3.0, NAN, 2.0], dtype=pl.Float64) for j in range(spec.inputs)})
    got = frame.select(plugin(plugin_path, name, *[pl.col(c) for c in frame.columns], **spec.kwargs)).to_series()
    parts = [got.struct.field(f) for f in spec.fields] if spec.fields else [got]
    nulls = sum(p.null_count() for p in parts)
    assert nulls == (len(parts) if spec.rule == ZIP else 0)


def test_too_few_inputs_before_any_type_check(entries):
    ints = pl.Series("qty", [1, 2], dtype=pl.Int64)
    assert entries.compute("gap_momentum", [ints], pickle.dumps(dict(period=2, signal_period=2)))[1] == "PANIC"
    assert entries.compute("heikin_ashi", [ints, ints, ints], b"")[1] == "PANIC"
    # Counted first, then typed in order.
    good = f64("x", [1.0, 2.0])
    assert entries.compute("heikin_ashi", [good, ints, good, good], b"\xff") == (None, TYPE_TEXT.format("i64", "qty"))
    # Other plug-ins check the type of an earlier input before a missing later one.
    assert entries.compute("supertrend", [ints], pickle.dumps(dict(period=2, multiplier=1.0))) == (
        None, TYPE_TEXT.format("i64", "qty"))
    assert entries.compute("tradj_ema", [good, good], pickle.dumps(dict(period=2, pds=2, mltp=1.0)))[1] == "PANIC"


@pytest.mark.parametrize("name, short", [("supertrend", 1), ("gap_momentum", 1), ("heikin_ashi", 3), ("rsmk", 1),
                                         ("tradj_ema", 2), ("harrington_adx", 0)])
def test_a_shorter_other_input_panics(entries, name, short):
    spec = BY_NAME[name]
    cols = [f64(f"in{j}", [1.0, 2.0, 3.0, 4.0]) for j in range(spec.inputs)]
    cols[short] = f64("short", [1.0, 2.0])
    assert entries.compute(name, cols, pickle.dumps(spec.kwargs, protocol=5)) == (None, "PANIC")


HUGE = [2**40, 2**63 - 1]


@pytest.mark.parametrize("name", ALL)
def test_huge_parameters_never_end_the_process(entries, name):
    spec = spec_or_pelt(name)
    cols = [f64(f"in{j}", [1.0, 2.0, 1.5, 3.0]) for j in range(spec.inputs)]
    for big in HUGE:
        kwargs = {k: (big if isinstance(v, int) and not isinstance(v, bool) and k != "matype" else v)
                  for k, v in spec.kwargs.items()}
        got, error = entries.compute(name, cols, pickle.dumps(kwargs, protocol=5))
        assert (got is None) == (error is not None) and error in (None, "PANIC"), (name, big, error)
