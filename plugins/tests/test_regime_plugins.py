"""The regime-label and regime-analytics plug-ins in a real Polars process:
every plug-in against its model or routine run directly (the test state
library) with the plug-in's null rule and numbering applied here, whole,
sliced and chunked; the names and types they answer; worked examples; and the
failure tables, through ctypes."""
import ctypes
import math
import pickle
import random
from pathlib import Path

import polars as pl
import pytest

from bounded_cases import run_bounded
from test_custom_plugins import Entries, kwargs_text, plugin, to_bits

NAN = float("nan")
N = None
U32_MAX = 2**32 - 1

# Regime kinds as the models give them (kind byte).
BULL, BEAR, HIGH, LOW, STATE = range(5)

# Each plug-in's numbering of (kind, index).
NUMBERS = {
    "bull_bear": lambda kind, k: {BULL: 1, BEAR: 2}.get(kind, 0),
    "low_high": lambda kind, k: {LOW: 0, HIGH: 1}.get(kind, 2),
    "vote": lambda kind, k: 4 + k if kind == STATE else {LOW: 0, HIGH: 1, BULL: 2, BEAR: 3}[kind],
    "cluster": lambda kind, k: 4 + k if kind == STATE else {LOW: 0, BULL: 1, BEAR: 2, HIGH: 3}[kind],
}


def label_regime(v):
    """A label read back as (kind, index) by the vote's reading; null is Low."""
    if v is None or v == 0:
        return LOW, 0
    if v < 4:
        return {1: HIGH, 2: BULL, 3: BEAR}[v], 0
    return STATE, (v - 4) % 256


class Direct:
    """The models and routines run directly through the test state library."""

    def __init__(self, state_library):
        self.states = state_library
        self.lib = state_library.lib
        u32p, dp = ctypes.POINTER(ctypes.c_uint32), ctypes.POINTER(ctypes.c_double)
        self.lib.trelvan_test_stability.restype = ctypes.c_double
        self.lib.trelvan_test_stability.argtypes = [u32p, ctypes.c_size_t]
        self.lib.trelvan_test_duration_stats.restype = ctypes.c_size_t
        self.lib.trelvan_test_duration_stats.argtypes = [u32p, ctypes.c_size_t, ctypes.c_uint64, dp, ctypes.c_size_t]
        self.lib.trelvan_test_transition_matrix.argtypes = [u32p, ctypes.c_size_t, ctypes.c_uint64, dp]
        self.lib.trelvan_test_next_state_rows.argtypes = [u32p, ctypes.c_size_t, ctypes.c_uint64, ctypes.c_uint64, dp]

    def model(self, name, cols, params=()):
        """(kind, index) per row, plus the volatility for regimes_ms_garch."""
        outputs = 3 if name == "regimes_ms_garch" else 2
        if not cols[0]:
            return [[] for _ in range(outputs)]
        return self.states.run_outputs(name, cols, list(params), outputs)

    def tar(self, thresholds, xs):
        n = len(xs)
        kinds, idx = (ctypes.c_double * max(n, 1))(), (ctypes.c_double * max(n, 1))()
        t = (ctypes.c_double * max(len(thresholds), 1))(*thresholds)
        err = ctypes.create_string_buffer(256)
        rc = self.lib.trelvan_test_tar(t, ctypes.c_size_t(len(thresholds)), (ctypes.c_double * max(n, 1))(*xs),
                                       ctypes.c_size_t(n), kinds, idx, err, ctypes.c_size_t(256))
        assert rc == 0, err.value
        return list(kinds)[:n], list(idx)[:n]

    def vote(self, weights, regimes):
        kind, index = ctypes.c_uint8(), ctypes.c_uint8()
        n = len(regimes)
        self.lib.trelvan_test_vote(
            (ctypes.c_double * max(len(weights), 1))(*weights), ctypes.c_size_t(len(weights)),
            (ctypes.c_uint8 * max(n, 1))(*[r[0] for r in regimes]), (ctypes.c_uint8 * max(n, 1))(*[r[1] for r in regimes]),
            ctypes.c_size_t(n), ctypes.byref(kind), ctypes.byref(index))
        return kind.value, index.value

    @staticmethod
    def labels(values):
        return (ctypes.c_uint32 * max(len(values), 1))(*[0 if v is None else v for v in values])

    def transition_matrix(self, values, num_states):
        out = (ctypes.c_double * max(num_states * num_states, 1))()
        assert self.lib.trelvan_test_transition_matrix(self.labels(values), len(values), num_states, out) == 0
        flat = list(out)
        return [flat[i * num_states:(i + 1) * num_states] for i in range(num_states)]

    def next_state_rows(self, values, num_states, steps):
        """next_state_probabilities of every row, one call per row."""
        n = len(values)
        out = (ctypes.c_double * max(n * num_states, 1))()
        assert self.lib.trelvan_test_next_state_rows(self.labels(values), n, num_states, steps, out) == 0
        flat = list(out)
        return [flat[i * num_states:(i + 1) * num_states] for i in range(n)]

    def stability(self, values):
        return self.lib.trelvan_test_stability(self.labels(values), len(values))

    def duration_stats(self, values, num_states):
        cap = len(values) + 1
        out = (ctypes.c_double * (6 * cap))()
        count = self.lib.trelvan_test_duration_stats(self.labels(values), len(values), num_states, out, cap)
        flat = list(out)
        return [flat[6 * i:6 * i + 6] for i in range(count)]


@pytest.fixture(scope="module")
def direct(state_library):
    return Direct(state_library)


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


# ---------------------------------------------------------------------------
# Input columns.


def returns_column(rng, n, holes=True):
    """Calm and turbulent stretches of returns; nulls and NaNs in the last third."""
    out, turbulent = [], False
    for _ in range(n):
        if rng.random() < 0.03:
            turbulent = not turbulent
        out.append(rng.gauss(-0.003, 0.03) if turbulent else rng.gauss(0.001, 0.008))
    if holes:
        for i in range(2 * n // 3, n):
            r = rng.random()
            out[i] = None if r < 0.01 else NAN if r < 0.015 else out[i]
    return out


def bars_columns(rng, n, flat=0):
    """High, low, close of a random walk, the first `flat` bars without range
    (so that the centroids are seeded from the window); at most one null per
    row, never on the first row nor after a null close (a true range without
    any operand makes the smoothed range NaN for good)."""
    price, h, l, c = 100.0, [100.0] * flat, [100.0] * flat, [100.0] * flat
    scale = 1.0
    for _ in range(n - flat):
        if rng.random() < 0.01:
            scale = rng.choice([0.05, 0.3, 1.0, 4.0])
        price = max(1.0, price + rng.gauss(0.0, scale))
        spread = abs(rng.gauss(0.0, 0.8 * scale))
        h.append(price + spread)
        l.append(price - spread * rng.random())
        c.append(l[-1] + (h[-1] - l[-1]) * rng.random())
    cols = [h, l, c]
    for i in range(1, n):
        if rng.random() < 0.02 and c[i - 1] is not None:
            cols[rng.randrange(3)][i] = None
    return cols


ENSEMBLE_LABELS = [0, 1, 2, 3, 4, 5, 259, 260, 300, U32_MAX, None]


def label_columns(rng, n, count, values):
    return [[rng.choice(values) for _ in range(n)] for _ in range(count)]


def laid_out(name, values, dtype, layout, rng):
    s = pl.Series(name, values, dtype=dtype)
    if layout == "sliced":
        pad = pl.Series(name, [7, None, 3], dtype=pl.Int64).cast(dtype)
        return pl.concat([pad, s, pad]).rechunk().slice(3, len(values))
    if layout == "chunked":
        a = rng.randrange(1, len(values) - 1)
        b = rng.randrange(a, len(values))
        return pl.concat([s.slice(0, a), s.slice(a, b - a), s.slice(b)], rechunk=False)
    return s


# ---------------------------------------------------------------------------
# The eleven plug-ins: inputs, kwargs, result, and the direct run.


class Spec:
    def __init__(self, name, make, kwargs, dtype, compute_name, field_answer, reference, input_dtype=pl.Float64):
        self.name = name
        self.make = make  # rng, n -> input columns (lists)
        self.kwargs = kwargs
        self.dtype = dtype
        self.compute_name = compute_name
        self.field_answer = field_answer  # "input 0", or (name, dtype) of the literal answer
        self.reference = reference  # (direct, columns) -> expected values of the column
        self.input_dtype = input_dtype


def model_labels(name, numbering, null_value=NAN, params=()):
    def run(direct, cols):
        fed = [[null_value if v is None else v for v in c] for c in cols]
        kinds, idx = direct.model(name, fed, params)[:2]
        return [NUMBERS[numbering](int(a), int(b)) for a, b in zip(kinds, idx)]

    return run


def ms_garch_reference(direct, cols):
    kinds, idx, vol = direct.model("regimes_ms_garch", [[0.0 if v is None else v for v in cols[0]]])
    return [{"regime": NUMBERS["vote"](int(a), int(b)), "estimated_vol": to_bits(v)} for a, b, v in zip(kinds, idx, vol)]


TAR_THRESHOLDS = [0.01, -0.01, 0.0, 0.02, 0.0]


def tar_reference(direct, cols):
    kinds, idx = direct.tar(TAR_THRESHOLDS, cols[0])
    return [NUMBERS["vote"](int(a), int(b)) for a, b in zip(kinds, idx)]


ENSEMBLE_WEIGHTS = [1.0, 2.5, 0.75]


def ensemble_reference(direct, cols):
    rows = len(cols[0])
    out = []
    for i in range(rows):
        kind, index = direct.vote(ENSEMBLE_WEIGHTS, [label_regime(c[i]) for c in cols])
        out.append(NUMBERS["vote"](kind, index))
    return out


def bits_rows(rows):
    return [[to_bits(v) for v in r] for r in rows]


ANALYTICS_LABELS = [0, 2, 3, 5, 5, 7, 2, 0, U32_MAX, None]
NUM_STATES = 6

STRUCT_DURATION = pl.Struct({"regime_id": pl.UInt32, "mean_duration": pl.Float64, "median_duration": pl.Float64,
                             "std_duration": pl.Float64, "max_duration": pl.UInt32,
                             "total_observations": pl.UInt32})
MS_GARCH = pl.Struct({"regime": pl.UInt32, "estimated_vol": pl.Float64})
LIST_F64 = pl.List(pl.Float64)


def duration_reference(direct, cols):
    return [{"regime_id": int(r[0]), "mean_duration": to_bits(r[1]), "median_duration": to_bits(r[2]),
             "std_duration": to_bits(r[3]), "max_duration": int(r[4]) & U32_MAX,
             "total_observations": int(r[5]) & U32_MAX} for r in direct.duration_stats(cols[0], NUM_STATES)]


def sticky_labels(rng, n):
    """Labels that stay a while, so that runs and transitions are worth counting."""
    out, cur = [], 0
    for _ in range(n):
        if rng.random() < 0.2:
            cur = rng.choice(ANALYTICS_LABELS)
        out.append(cur)
    return [out]


SPECS = [
    Spec("hmm_bull_bear", lambda rng, n: [returns_column(rng, n)], {}, pl.UInt32, "hmm_regime", "input 0",
         model_labels("hmm_bull_bear", "bull_bear")),
    Spec("regimes_hsmm", lambda rng, n: [returns_column(rng, n)], {}, pl.UInt32, "hsmm_regime",
         ("hsmm_regime", pl.UInt32), model_labels("regimes_hsmm", "low_high")),
    Spec("regimes_hmm_gas", lambda rng, n: [returns_column(rng, n)], {}, pl.UInt32, "hmm_gas_regime", "input 0",
         model_labels("regimes_hmm_gas", "low_high")),
    Spec("regimes_ms_garch", lambda rng, n: [returns_column(rng, n)], {}, MS_GARCH, "ms_garch_data",
         ("ms_garch_data", MS_GARCH), ms_garch_reference),
    Spec("regimes_tar", lambda rng, n: [returns_column(rng, n, holes=False)], dict(thresholds=TAR_THRESHOLDS),
         pl.UInt32, "tar_regime", ("tar_regime", pl.UInt32), tar_reference),
    Spec("volatility_clusterer", lambda rng, n: bars_columns(rng, n, flat=5), dict(atr_period=14, window_size=60, k=4), pl.UInt32,
         "volatility_regime", "input 0", model_labels("volatility_clusterer", "cluster", params=(14, 60, 4))),
    Spec("regimes_ensemble", lambda rng, n: label_columns(rng, n, 3, ENSEMBLE_LABELS), dict(weights=ENSEMBLE_WEIGHTS),
         pl.UInt32, "ensemble_regime", "input 0", ensemble_reference, pl.UInt32),
    Spec("regimes_next_state_prob", sticky_labels, dict(num_states=NUM_STATES, steps=10), LIST_F64,
         "next_state_probs", ("next_state_probs", LIST_F64),
         lambda d, cols: bits_rows(d.next_state_rows(cols[0], NUM_STATES, 10)), pl.UInt32),
    Spec("regimes_stability_score", sticky_labels, {}, pl.Float64, "stability_score", "input 0",
         lambda d, cols: [to_bits(d.stability(cols[0]))] * len(cols[0]), pl.UInt32),
    Spec("regimes_transition_matrix", sticky_labels, dict(num_states=NUM_STATES), LIST_F64, "transition_matrix",
         ("regime_transition_matrix", LIST_F64),
         lambda d, cols: bits_rows(d.transition_matrix(cols[0], NUM_STATES)), pl.UInt32),
    Spec("regimes_duration_stats", sticky_labels, dict(num_states=NUM_STATES), STRUCT_DURATION, "duration_stats",
         ("duration_stats", STRUCT_DURATION), duration_reference, pl.UInt32),
]
assert len(SPECS) == 11
BY_NAME = {s.name: s for s in SPECS}


def column_values(series):
    """Values of a result column, doubles as their bits."""
    if series.dtype == LIST_F64:
        return [[to_bits(v) for v in row] for row in series.to_list()]
    if series.dtype == pl.Float64:
        return [to_bits(v) for v in series.to_list()]
    if isinstance(series.dtype, pl.Struct):
        return [{k: to_bits(v) if isinstance(v, float) else v for k, v in row.items()} for row in series.to_list()]
    return series.to_list()


def run(plugin_path, spec, cols, layout="whole", rng=None, **kwargs):
    frame = pl.DataFrame([laid_out(f"c{j}", c, spec.input_dtype, layout, rng) for j, c in enumerate(cols)])
    expr = plugin(plugin_path, spec.name, *[pl.col(f"c{j}") for j in range(len(cols))], **(kwargs or spec.kwargs))
    return frame.select(expr).to_series()


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_plugin_equals_the_model_run_directly(plugin_path, direct, name):
    spec = BY_NAME[name]
    rng = random.Random(sum(map(ord, name)))
    for layout in ("whole", "sliced", "chunked"):
        cols = spec.make(rng, rng.randrange(1500, 2500))
        got = run(plugin_path, spec, cols, layout, rng)
        assert got.dtype == spec.dtype
        assert column_values(got) == spec.reference(direct, cols), (name, layout)


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_empty_inputs_give_an_empty_typed_column(plugin_path, name):
    spec = BY_NAME[name]
    inputs = 3 if name in ("volatility_clusterer", "regimes_ensemble") else 1
    got = run(plugin_path, spec, [[] for _ in range(inputs)])
    assert got.dtype == spec.dtype
    if name == "regimes_transition_matrix":
        assert got.to_list() == [[0.0] * NUM_STATES] * NUM_STATES
    else:
        assert got.len() == 0


def test_planned_types_in_a_lazy_query(plugin_path):
    frame = pl.LazyFrame({"x": [0.1, 0.2], "y": [0.1, 0.2], "z": [0.1, 0.2]}).with_columns(
        lab=pl.Series([0, 1], dtype=pl.UInt32))
    for spec in SPECS:
        cols = ["lab"] if spec.input_dtype == pl.UInt32 else ["x", "y", "z"]
        schema = frame.select(plugin(plugin_path, spec.name, *[pl.col(c) for c in cols], **spec.kwargs)).collect_schema()
        assert list(schema.values()) == [spec.dtype], spec.name


# ---------------------------------------------------------------------------
# Names and field answers through ctypes.


def arrow_format(dtype):
    if dtype == pl.UInt32:
        return ("I", [])
    if dtype == pl.Float64:
        return ("g", [])
    if dtype == LIST_F64:
        return ("+L", [("item", "g", [])])
    return ("+s", [(f.name, *arrow_format(f.dtype)) for f in dtype.fields])


def schema_of(name, dtype):
    fmt, kids = arrow_format(dtype)
    return (name, fmt, kids)


def good_inputs(spec, rows=4):
    if spec.input_dtype == pl.UInt32:
        count = 2 if spec.name == "regimes_ensemble" else 1
        return [pl.Series(f"in{j}", [0, 1, 1, 0, 2, 3][:rows], dtype=pl.UInt32) for j in range(count)]
    count = 3 if spec.name == "volatility_clusterer" else 1
    return [pl.Series(f"in{j}", [1.0, 1.5, 0.5, 2.0, 1.0, 1.0][:rows], dtype=pl.Float64) for j in range(count)]


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_compute_name_and_field_answers(entries, name):
    spec = BY_NAME[name]
    got, error = entries.compute(name, good_inputs(spec), pickle.dumps(spec.kwargs, protocol=5))
    assert error is None and got == schema_of(spec.compute_name, spec.dtype)
    fields = [pl.Series("close", [1], dtype=pl.Int64), pl.Series("x", ["a"])]
    got, error = entries.field(name, fields)
    if spec.field_answer == "input 0":
        assert error is None and got == schema_of("close", spec.dtype)
        # Derived from input field 0: without one the call records "PANIC".
        assert entries.field(name) == (None, "PANIC")
    else:
        assert error is None and got == schema_of(*spec.field_answer)
        assert entries.field(name) == (got, None)


# ---------------------------------------------------------------------------
# Failure tables.


def type_text(expected, got, name):
    return f"invalid series dtype: expected `{expected}`, got `{got}` for series with name `{name}`"


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_failure_table(entries, name):
    spec = BY_NAME[name]
    good = good_inputs(spec)
    kw = pickle.dumps(spec.kwargs, protocol=5)
    if spec.kwargs:
        first = next(iter(spec.kwargs))
        missing = pickle.dumps({k: v for k, v in spec.kwargs.items() if k != first}, protocol=5)
        for inputs in (good, []):
            assert entries.compute(name, inputs, missing) == (
                None, kwargs_text(f"decoding error: missing field `{first}`"))
        assert entries.compute(name, good, kw + b"\x00") == (
            None, kwargs_text(f"eval error at offset {len(kw)}: trailing bytes found"))
    else:
        # No record: the bytes are never read.
        assert entries.compute(name, good, b"\xff not a pickle")[1] is None
    assert entries.compute(name, [], kw) == (None, "PANIC")
    expected = "UInt32" if spec.input_dtype == pl.UInt32 else "Float64"
    wrong = pl.Series("qty", [1, 2, 3, 4], dtype=pl.Int64 if expected == "UInt32" else pl.UInt32)
    got_name = "i64" if expected == "UInt32" else "u32"
    assert entries.compute(name, [wrong] + good[1:], kw) == (None, type_text(expected, got_name, "qty"))
    # Extra inputs of any type are ignored by the plug-ins with a fixed count.
    if name != "regimes_ensemble":
        assert entries.compute(name, good + [pl.Series("s", ["a"])], kw)[1] is None


def test_failure_table_of_the_multi_input_plugins(entries):
    spec = BY_NAME["volatility_clusterer"]
    kw = pickle.dumps(spec.kwargs, protocol=5)
    good = good_inputs(spec)
    int_col = pl.Series("qty", [1, 2, 3, 4], dtype=pl.Int64)
    # Fewer than three inputs, after the present ones passed: "PANIC"; a wrong
    # type at an earlier position comes first.
    assert entries.compute("volatility_clusterer", good[:2], kw) == (None, "PANIC")
    assert entries.compute("volatility_clusterer", [good[0], int_col], kw) == (None, type_text("Float64", "i64", "qty"))
    assert entries.compute("volatility_clusterer", good[:2] + [int_col], kw) == (None, type_text("Float64", "i64", "qty"))
    for k in (1, 2):
        shorter = list(good)
        shorter[k] = pl.Series("short", [1.0, 2.0], dtype=pl.Float64)
        assert entries.compute("volatility_clusterer", shorter, kw) == (None, "PANIC")
    # Every input of the vote is a UInt32 label column; a shorter one fails,
    # a longer one is read up to input 0's length.
    kw = pickle.dumps(dict(weights=[1.0]), protocol=5)
    labels = pl.Series("a", [0, 1, 2, 3], dtype=pl.UInt32)
    assert entries.compute("regimes_ensemble", [labels, int_col], kw) == (None, type_text("UInt32", "i64", "qty"))
    assert entries.compute("regimes_ensemble", [labels, labels.head(3)], kw) == (None, "PANIC")
    assert entries.compute("regimes_ensemble", [labels.head(3), labels], kw)[1] is None


def test_stability_score_ignores_even_malformed_kwargs(plugin_path, entries):
    labels = pl.Series("a", [0, 0, 1], dtype=pl.UInt32)
    assert entries.compute("regimes_stability_score", [labels], b"\x80\x05 broken")[1] is None


def expect_panic(plugin_path, name, cols, dtype=pl.Float64, **kwargs):
    frame = pl.DataFrame([pl.Series(f"c{j}", c, dtype=dtype) for j, c in enumerate(cols)])
    with pytest.raises(pl.exceptions.ComputeError, match="panicked"):
        frame.select(plugin(plugin_path, name, *[pl.col(c) for c in frame.columns], **kwargs))


def test_tar_fails_on_values_without_a_bucket(plugin_path, capfd, monkeypatch):
    # A NaN among two or more thresholds fails before any row, also without rows.
    for rows in ([], [1.0, 2.0]):
        expect_panic(plugin_path, "regimes_tar", [rows], thresholds=[1.0, NAN])
    # A single NaN threshold fails at the first row; without rows nothing fails.
    expect_panic(plugin_path, "regimes_tar", [[1.0]], thresholds=[NAN])
    assert run(plugin_path, BY_NAME["regimes_tar"], [[]], thresholds=[NAN]).to_list() == []
    # A null or NaN row fails at that row, and the report names it.
    monkeypatch.setenv("POLARS_VERBOSE", "1")
    for bad in (N, NAN):
        capfd.readouterr()
        expect_panic(plugin_path, "regimes_tar", [[0.5, 1.5, bad]], thresholds=[1.0])
        assert "row 2 " in capfd.readouterr().err
    # Without thresholds every row gives 0, nulls and NaNs included.
    assert run(plugin_path, BY_NAME["regimes_tar"], [[N, NAN, 5.0]], thresholds=[]).to_list() == [0, 0, 0]


def test_volatility_clusterer_failures(plugin_path):
    bars = [[10.0, 11.0, 12.0], [9.0, 9.5, 10.0], [9.5, 10.0, 11.0]]
    for k in (0, 1):
        expect_panic(plugin_path, "volatility_clusterer", bars, atr_period=3, window_size=2, k=k)
        # Zero rows succeed.
        spec = BY_NAME["volatility_clusterer"]
        assert run(plugin_path, spec, [[], [], []], atr_period=3, window_size=2, k=k).to_list() == []
    spec = BY_NAME["volatility_clusterer"]
    # A NaN smoothed value in the window when the centroids are seeded: a
    # first bar without range keeps every centroid at 0, a second bar without
    # high and low makes the smoothed value NaN.
    expect_panic(plugin_path, "volatility_clusterer", [[10.0, N, 11.0], [10.0, N, 9.0], [10.0, 10.0, 10.0]],
                 atr_period=3, window_size=3, k=2)
    # A null high on the first row: every smoothed value NaN, a NaN centroid
    # when the warm-up length (20) is reached; 0 on every row before.
    h = [N] + [10.0 + i % 3 for i in range(24)]
    l = [9.0] + [9.0 - i % 2 for i in range(24)]
    c = [9.5] * 25
    expect_panic(plugin_path, "volatility_clusterer", [h, l, c], atr_period=3, window_size=20, k=2)
    assert run(plugin_path, spec, [h[:19], l[:19], c[:19]], atr_period=3, window_size=20, k=2).to_list() == [0] * 19


MAX_MATRIX_STATES = 2**14


def bound_error(num_states):
    return f"invalid keyword value: expected at most `16384`, got `{num_states}` for keyword `num_states`"


@pytest.mark.parametrize("num_states", [MAX_MATRIX_STATES + 1, 2**20, 2**32, 2**63 - 1])
def test_matrix_state_counts_above_the_bound_fail_naming_the_value(plugin_path, num_states):
    frame = pl.DataFrame([pl.Series("c0", [0, 1, 1, 0], dtype=pl.UInt32)])
    for name, kwargs in (("regimes_transition_matrix", {}), ("regimes_next_state_prob", dict(steps=1))):
        with pytest.raises(pl.exceptions.ComputeError) as e:
            frame.select(plugin(plugin_path, name, pl.col("c0"), num_states=num_states, **kwargs))
        assert bound_error(num_states) in str(e.value) and "panicked" not in str(e.value)


def test_next_state_probabilities_at_the_bound(plugin_path):
    # Fewer rows than states is fine: the power is formed over the states that occur.
    top = MAX_MATRIX_STATES - 1
    got = run(plugin_path, BY_NAME["regimes_next_state_prob"], [[3, 9000, 3, top]], num_states=MAX_MATRIX_STATES,
              steps=3)
    assert got.len() == 4 and all(len(r) == MAX_MATRIX_STATES for r in got.to_list())
    row = got.to_list()[0]
    # 3 -> 9000 -> 3 -> half to 9000, half to the top state (never left).
    assert (row[3], row[9000], row[top]) == (0.0, 0.25, 0.25) and sum(row) == 0.5


def test_transition_matrix_at_the_bound_is_the_full_matrix(plugin_path):
    top = MAX_MATRIX_STATES - 1
    got = analytics(plugin_path, "regimes_transition_matrix", [0, 1, 1, top, 0], num_states=MAX_MATRIX_STATES)
    assert got.len() == MAX_MATRIX_STATES
    assert (got.list.len() == MAX_MATRIX_STATES).all()
    sums = got.list.sum()
    assert sums.sum() == 3.0 and (sums[0], sums[1], sums[top]) == (1.0, 1.0, 1.0)
    assert got[0][1] == 1.0 and (got[1][1], got[1][top]) == (0.5, 0.5) and got[top][0] == 1.0


def test_matrix_state_count_far_above_the_bound_sizes_nothing(plugin_path):
    """num_states 2^20 (an 8 TiB matrix) fails in a child under an address-space
    limit, its resident memory growing by less than a few MB."""
    script = Path(__file__).resolve().parent / "state_count_probe.py"
    cases = [{"path": plugin_path, "name": name, "kwargs": dict(num_states=2**20, **extra), "label": name}
             for name, extra in (("regimes_transition_matrix", {}), ("regimes_next_state_prob", dict(steps=1)))]
    results = run_bounded(str(script), cases, address_space_kb=4 * 1024 * 1024)
    for case, (outcome, _, _) in zip(cases, results):
        assert outcome.startswith("failed: grew "), (case["label"], outcome)
        grew_kb = int(outcome.split()[2])
        assert grew_kb < 4 * 1024, (case["label"], grew_kb)
        assert bound_error(2**20) in outcome, (case["label"], outcome)


# ---------------------------------------------------------------------------
# Worked examples and edge cases of the label plug-ins.

EIGHT = [0.0, 0.001, 0.001, 0.001, 0.001, -0.03, -0.03, 0.001]

LABEL_EXAMPLES = [
    ("hmm_bull_bear", [0.001, -0.05, -0.05, 0.002, 0.003], {}, [1, 2, 2, 2, 2]),
    ("regimes_hsmm", EIGHT, {}, [0, 1, 1, 1, 1, 1, 1, 0]),
    ("regimes_hmm_gas", EIGHT, {}, [0, 0, 0, 0, 0, 1, 1, 1]),
    ("regimes_tar", [0.5, 1.0, 1.5, 2.0, 2.5], dict(thresholds=[2.0, 1.0]), [0, 5, 5, 6, 1]),
    ("regimes_tar", [0.5, 1.0, 1.5], dict(thresholds=[1.0]), [0, 5, 1]),
    # Sticks at 1 after a null, a NaN or a value far from both means.
    ("hmm_bull_bear", [-0.05, -0.05, N, -0.05, -0.05], {}, [2, 2, 1, 1, 1]),
    ("hmm_bull_bear", [-0.05, NAN, -0.05], {}, [2, 1, 1]),
    ("hmm_bull_bear", [-0.05, 1.0, -0.05, -0.05], {}, [2, 1, 1, 1]),
    # The first row starts the model whatever it holds; later nulls keep the state.
    ("regimes_hsmm", [N, 0.001, -0.03, N, NAN, -0.03], {}, [0, 1, 1, 1, 1, 1]),
    # Equal starting probabilities give 1; a later null repeats the label.
    ("regimes_hmm_gas", [N, 0.001, 0.001, NAN, N], {}, [1, 0, 0, 0, 0]),
    ("regimes_hmm_gas", [NAN], {}, [1]),
]


@pytest.mark.parametrize("case", range(len(LABEL_EXAMPLES)))
def test_label_examples(plugin_path, case):
    name, values, kwargs, want = LABEL_EXAMPLES[case]
    assert run(plugin_path, BY_NAME[name], [values], **kwargs).to_list() == want


def test_ms_garch_examples(plugin_path):
    got = run(plugin_path, BY_NAME["regimes_ms_garch"], [EIGHT]).struct.unnest()
    assert got["regime"].to_list() == [0, 0, 0, 0, 0, 1, 1, 1]
    assert got["estimated_vol"].to_list()[:2] == [0.01, 0.010055759543664515]
    # The first row gives 0 and 0.01 whatever it holds; a null is the return
    # 0.0; from a NaN on, the volatility is NaN and the regime repeats.
    nulls = run(plugin_path, BY_NAME["regimes_ms_garch"], [[NAN, -0.02, N, 0.01]])
    zeros = run(plugin_path, BY_NAME["regimes_ms_garch"], [[5.0, -0.02, 0.0, 0.01]])
    assert column_values(nulls) == column_values(zeros)
    assert nulls.struct.unnest()["estimated_vol"].to_list()[0] == 0.01
    frozen = run(plugin_path, BY_NAME["regimes_ms_garch"], [[0.0, -0.03, -0.03, NAN, 0.001, 0.0]]).struct.unnest()
    regimes, vols = frozen["regime"].to_list(), frozen["estimated_vol"].to_list()
    assert regimes[3:] == [regimes[2]] * 3 and all(math.isnan(v) for v in vols[3:])


def test_volatility_clusterer_warm_up(plugin_path, direct):
    spec = BY_NAME["volatility_clusterer"]
    h, l, c = bars_columns(random.Random(5), 400)
    # 10 * k above window_size, or window_size 0 (one value kept): the window
    # never reaches the warm-up length.
    for kw in (dict(atr_period=5, window_size=30, k=4), dict(atr_period=5, window_size=0, k=2)):
        assert run(plugin_path, spec, [h, l, c], **kw).to_list() == [0] * 400
    # Labels from the row where the window holds max(10 * k, window_size) values.
    got = run(plugin_path, spec, [h, l, c], atr_period=5, window_size=45, k=4).to_list()
    kinds, idx = direct.model("volatility_clusterer", [[NAN if v is None else v for v in col] for col in (h, l, c)],
                              (5, 45, 4))
    assert got == [NUMBERS["cluster"](int(a), int(b)) for a, b in zip(kinds, idx)]
    assert got[:44] == [0] * 44 and len(set(got[44:])) > 1


ENSEMBLE_EXAMPLES = [
    # inputs, weights, expected
    ([[0, 1, 2, 3, 4, 259, 260, N]], [5.0], [0, 1, 2, 3, 4, 259, 4, 0]),
    ([[0, N, 3], [1, 0, 2]], [1.0, 2.0], [1, 0, 2]),
    ([[7, 263], [7, 263], [2, 2]], [1.0, 1.0, 1.5], [7, 7]),
]


@pytest.mark.parametrize("case", range(len(ENSEMBLE_EXAMPLES)))
def test_ensemble_examples(plugin_path, case):
    cols, weights, want = ENSEMBLE_EXAMPLES[case]
    assert run(plugin_path, BY_NAME["regimes_ensemble"], cols, weights=weights).to_list() == want


def test_ensemble_ties_return_a_tied_label_the_same_on_every_call(plugin_path):
    cols = [[0, 3, 260], [1, 2, 5]]
    first = run(plugin_path, BY_NAME["regimes_ensemble"], cols, weights=[]).to_list()
    assert first[0] in (0, 1) and first[1] in (3, 2) and first[2] in (4, 5)
    for _ in range(5):
        assert run(plugin_path, BY_NAME["regimes_ensemble"], cols, weights=[]).to_list() == first


# ---------------------------------------------------------------------------
# Worked examples and edge cases of the analytics plug-ins.

SIX = [0, 0, 1, 1, 1, 0]


def analytics(plugin_path, name, labels, **kwargs):
    return run(plugin_path, BY_NAME[name], [labels], **kwargs)


def test_analytics_worked_example(plugin_path):
    assert analytics(plugin_path, "regimes_transition_matrix", SIX, num_states=2).to_list() == [
        [0.5, 0.5], [1 / 3, 2 / 3]]
    assert analytics(plugin_path, "regimes_stability_score", SIX).to_list() == [0.6] * 6
    stats = analytics(plugin_path, "regimes_duration_stats", SIX, num_states=2).to_list()
    assert stats == [
        dict(regime_id=0, mean_duration=1.5, median_duration=2.0, std_duration=0.5, max_duration=2,
             total_observations=3),
        dict(regime_id=1, mean_duration=3.0, median_duration=3.0, std_duration=0.0, max_duration=3,
             total_observations=3)]
    rows = analytics(plugin_path, "regimes_next_state_prob", SIX, num_states=2, steps=2).to_list()
    for i, row in enumerate(rows):
        want = (5 / 12, 7 / 12) if i in (0, 1, 5) else (7 / 18, 11 / 18)
        assert all(abs(a - b) <= 1e-15 for a, b in zip(row, want)), (i, row)
    assert analytics(plugin_path, "regimes_next_state_prob", SIX, num_states=2, steps=0).to_list() == [
        [1.0, 0.0] if v == 0 else [0.0, 1.0] for v in SIX]


def test_analytics_edge_cases(plugin_path, direct):
    # A null label is label 0 in all four.
    with_null = [N, 0, 1, 1, 1, N]
    for name, kw in (("regimes_transition_matrix", dict(num_states=2)), ("regimes_stability_score", {}),
                     ("regimes_duration_stats", dict(num_states=2)),
                     ("regimes_next_state_prob", dict(num_states=2, steps=2))):
        assert analytics(plugin_path, name, with_null, **kw).to_list() == analytics(plugin_path, name, SIX, **kw).to_list()
    # A label at or above num_states: zeros, not counted, cuts runs, no record.
    cut = [0, 0, 5, 0, 1, 1]
    assert analytics(plugin_path, "regimes_transition_matrix", cut, num_states=2).to_list() == [
        [0.5, 0.5], [0.0, 1.0]]
    assert analytics(plugin_path, "regimes_next_state_prob", cut, num_states=2, steps=1).to_list()[2] == [0.0, 0.0]
    assert [r["regime_id"] for r in analytics(plugin_path, "regimes_duration_stats", cut, num_states=2).to_list()] == [0, 1]
    assert analytics(plugin_path, "regimes_duration_stats", cut, num_states=2).to_list()[0]["max_duration"] == 2
    # A state never left: all-zero rows, also after steps.
    assert analytics(plugin_path, "regimes_transition_matrix", [0, 1], num_states=2).to_list() == [
        [0.0, 1.0], [0.0, 0.0]]
    assert analytics(plugin_path, "regimes_next_state_prob", [0, 1], num_states=2, steps=3).to_list() == [
        [0.0, 0.0], [0.0, 0.0]]
    # A single row.
    assert analytics(plugin_path, "regimes_stability_score", [1]).to_list() == [1.0]
    assert analytics(plugin_path, "regimes_transition_matrix", [1], num_states=2).to_list() == [[0.0, 0.0]] * 2
    assert analytics(plugin_path, "regimes_next_state_prob", [1], num_states=2, steps=0).to_list() == [[0.0, 1.0]]
    assert analytics(plugin_path, "regimes_next_state_prob", [1], num_states=2, steps=4).to_list() == [[0.0, 0.0]]
    assert analytics(plugin_path, "regimes_duration_stats", [1], num_states=2).to_list() == [
        dict(regime_id=1, mean_duration=1.0, median_duration=1.0, std_duration=0.0, max_duration=1,
             total_observations=1)]
    # An even number of runs: the upper middle value.
    runs = [0] + [1] * 1 + [0] + [1] * 4 + [0] + [1] * 2 + [0] + [1] * 3
    stat = analytics(plugin_path, "regimes_duration_stats", runs, num_states=2).to_list()[1]
    assert (stat["median_duration"], stat["mean_duration"]) == (3.0, 2.5)
    # num_states 0.
    assert analytics(plugin_path, "regimes_next_state_prob", SIX, num_states=0, steps=1).to_list() == [[]] * 6
    assert analytics(plugin_path, "regimes_transition_matrix", SIX, num_states=0).len() == 0
    assert analytics(plugin_path, "regimes_duration_stats", SIX, num_states=0).len() == 0
    # The duration count is compared whole: from 2^32 on every label is a
    # state, the largest included.
    cut_top = [0, 0, U32_MAX, U32_MAX, 1, N]
    for num_states in (2**32, 2**32 + 2, 2**63 - 1):
        stats = analytics(plugin_path, "regimes_duration_stats", cut_top, num_states=num_states).to_list()
        assert [(r["regime_id"], r["total_observations"]) for r in stats] == [(0, 3), (1, 1), (U32_MAX, 2)]
    assert [r["regime_id"] for r in analytics(plugin_path, "regimes_duration_stats", cut_top,
                                              num_states=2**32 - 1).to_list()] == [0, 1]


# Labels cycling 0 -> 1 -> 2: T^k moves k mod 3 states on, exactly.
CYCLE = [0, 1, 2] * 5


@pytest.mark.parametrize("steps,moved", [(2**32, 1), (2**32 + 1, 2), (2**33, 2), (2**62 + 2, 0), (2**63 - 1, 1)])
def test_steps_are_taken_whole(plugin_path, direct, steps, moved):
    """steps past 32 bits: 2^32 moves one state on (not T^0, the one-hot row
    at the label), 2^62 + 2 none; and on a chain whose powers are not
    permutations, the rows equal the routine's to the bit."""
    got = analytics(plugin_path, "regimes_next_state_prob", CYCLE, num_states=3, steps=steps).to_list()
    assert got == [[1.0 if k == (label + moved) % 3 else 0.0 for k in range(3)] for label in CYCLE]
    rng = random.Random(steps % 1000)
    values = [rng.choice([0, 1, 1, 2, 3]) for _ in range(60)]
    got = analytics(plugin_path, "regimes_next_state_prob", values, num_states=4, steps=steps)
    assert column_values(got) == bits_rows(direct.next_state_rows(values, 4, steps))


@pytest.mark.parametrize("num_states,steps", [(8, 10), (50, 7), (3, 0), (30, 2**32 - 1), (30, 2**40 + 3)])
def test_next_state_rows_equal_the_routine_row_by_row(plugin_path, direct, num_states, steps):
    """One power for all rows, over the states that occur, against the routine
    called per row with the whole matrix."""
    rng = random.Random(num_states)
    values = [rng.choice([0, 3, 7, 17, 29, 49, 60]) % (num_states + 3) for _ in range(150)]
    got = analytics(plugin_path, "regimes_next_state_prob", values, num_states=num_states, steps=steps)
    assert column_values(got) == bits_rows(direct.next_state_rows(values, num_states, steps))
    got = analytics(plugin_path, "regimes_transition_matrix", values, num_states=num_states)
    assert column_values(got) == bits_rows(direct.transition_matrix(values, num_states))
