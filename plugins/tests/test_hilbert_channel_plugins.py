"""The Hilbert-transform, anchored VWAP, Kalman, band, squeeze, channel,
fractal, vortex, volume-momentum, Hull-average and mixture plug-ins in a real
Polars process: every plug-in against its state stepped directly over plain
arrays (the test state library) or a Python transcription of its algorithm,
with the plug-in's null rule applied here, in several layouts; the names and
types they answer; worked examples; and the failure table of every plug-in,
through ctypes."""
import math
import pickle
import random

import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, laid_out as laid_out_as, plugin, to_bits
from test_custom_plugins import TYPE_TEXT, Entries, kwargs_text

NAN = float("nan")
N = None

# Null rules: what a null (or NaN) input row becomes.
NAN_FED = "null read as NaN, fed"
ZERO_FED = "null read as 0.0, fed"
ROW = "row shape: null row null, NaN row NaN, state untouched"
ROW_I32 = "Int32 row shape: null or NaN row null, state untouched"
ROWS_ONLY = "only input 0's row count is read"

F64, BOOL, I32, U32 = "g", "b", "i", "I"
POLARS = {F64: pl.Float64, BOOL: pl.Boolean, I32: pl.Int32, U32: pl.UInt32}


def anchored_vwap_reference(rows):
    pv_sum, volume_sum, out = 0.0, 0.0, []
    for price, volume, anchor in rows:
        pv = price * volume
        if anchor:
            pv_sum, volume_sum = pv, volume
        else:
            pv_sum, volume_sum = pv_sum + pv, volume_sum + volume
        out.append(0.0 if volume_sum == 0.0 else pv_sum / volume_sum)
    return [out]


def kinematic_kalman_reference(q_pos, q_vel, r):
    def run(rows):
        out = []
        p = v = 0.0
        c00, c01, c11 = 1.0, 0.0, 1.0
        for i, (z,) in enumerate(rows):
            if i == 0:
                p, v = z, 0.0
            else:
                p_hat = p + v
                a00 = ((c00 + (c01 + c01)) + c11) + q_pos
                a01 = c01 + c11
                a11 = q_vel + c11
                s = r + a00
                kp, kv = a00 / s, a01 / s
                y = z - p_hat
                p = p_hat + kp * y
                v = v + kv * y
                c00, c01, c11 = a00 * (1.0 - kp), (1.0 - kp) * a01, a11 - kv * a01
            out.append(p)
        return [out]

    return run


def obvm_reference(obvm_period, signal_period):
    alpha = 2.0 / (float(obvm_period) + 1.0)
    beta = 2.0 / (float(signal_period) + 1.0)

    def run(rows):
        lines, signals = [], []
        volume = prev = line = signal = 0.0
        for i, (p0, p1, p2, v) in enumerate(rows):
            t = (p0 + p1 + p2) / 3.0
            if i == 0:
                line = signal = volume
            else:
                if t > prev:
                    volume = volume + v
                elif t < prev:
                    volume = volume - v
                line = line * (1.0 - alpha) + alpha * volume
                signal = signal * (1.0 - beta) + beta * line
            prev = t
            lines.append(line)
            signals.append(signal)
        return [lines, signals]

    return run


class Spec:
    def __init__(self, name, inputs, rule, kwargs, fields, compute_name, field_answer, reference=None,
                 input_types=None, state=None):
        self.name = name
        self.state = state or name  # the state library's entry
        self.inputs = inputs
        self.rule = rule
        self.kwargs = kwargs
        self.fields = fields  # [(name, format)] of the struct, or one [("", format)] column
        self.compute_name = compute_name
        self.field_answer = field_answer  # "input 0" or the literal name
        self.reference = reference  # Python transcription, or None for the state library
        self.input_types = input_types or [F64] * inputs

    @property
    def is_struct(self):
        return self.fields[0][0] != ""

    def params(self):
        return [float(v) for v in self.kwargs.values()]

    def dtype(self):
        if self.is_struct:
            return pl.Struct({f: POLARS[t] for f, t in self.fields})
        return POLARS[self.fields[0][1]]

    def schema(self, name):
        if self.is_struct:
            return (name, "+s", [(f, t, []) for f, t in self.fields])
        return (name, self.fields[0][1], [])


ONE = [("", F64)]
SVE_KW = dict(bands_period=8, bands_deviation=2.0, low_band_adjust=0.9, mid_line_length=5)
TTM_KW = dict(period=10, multiplier_bb=2.0, multiplier_kc=1.5)
KALMAN_KW = dict(q_pos=0.01, q_vel=0.001, r=0.5)
OBVM_KW = dict(obvm_period=10, signal_period=5)

SPECS = [
    Spec("ht_dcperiod", 1, ROW, {}, ONE, "", "input 0"),
    Spec("ht_dcphase", 1, ROW, {}, ONE, "", "input 0"),
    Spec("ht_trendline", 1, ROW, {}, ONE, "", "input 0"),
    Spec("ht_trendmode", 1, ROW_I32, {}, [("", I32)], "", "input 0"),
    Spec("ht_phasor", 1, ROW, {}, [("inphase", F64), ("quadrature", F64)], "ht_phasor", "ht_phasor"),
    Spec("ht_sine", 1, ROW, {}, [("sine", F64), ("leadsine", F64)], "ht_sine", "ht_sine"),
    Spec("anchored_vwap", 3, ZERO_FED, {}, ONE, "anchored_vwap", "input 0", anchored_vwap_reference,
         [F64, F64, BOOL]),
    Spec("kinematic_kalman", 1, NAN_FED, KALMAN_KW, ONE, "kinematic_kalman", "input 0",
         kinematic_kalman_reference(**KALMAN_KW)),
    Spec("sve_volatility_bands", 3, NAN_FED, SVE_KW, [("upper", F64), ("middle", F64), ("lower", F64)],
         "sve_bands_data", "sve_bands"),
    Spec("ttm_squeeze", 3, ZERO_FED, TTM_KW, [("histogram", F64), ("is_squeezed", BOOL)], "ttm_squeeze_output",
         "ttm_squeeze"),
    Spec("donchian_channels", 2, ZERO_FED, dict(period=7), [("upper", F64), ("middle", F64), ("lower", F64)],
         "donchian_data", "donchian_data", state="donchian"),
    Spec("bill_williams_fractals", 2, ZERO_FED, {}, [("bearish", BOOL), ("bullish", BOOL)], "fractals_data",
         "fractals_data"),
    Spec("vortex_indicator", 3, ZERO_FED, dict(period=9), [("vi_plus", F64), ("vi_minus", F64)], "vortex_output",
         "vortex"),
    Spec("obvm", 4, NAN_FED, OBVM_KW, [("obvm", F64), ("signal", F64)], "obvm_data", "obvm_data",
         obvm_reference(**OBVM_KW)),
    Spec("hma", 1, ZERO_FED, dict(period=10), [("", F64)], "hma", "hma"),
    Spec("gmm", 1, ROWS_ONLY, dict(k=3), [("", U32)], "gmm_regime", "gmm_regime"),
]
assert len(SPECS) == 16
BY_NAME = {s.name: s for s in SPECS}


def random_walk_columns(rng, spec, n):
    """High, low, close and volume of a random walk (one price column for a
    one-input plug-in; price, volume and a Boolean anchor for anchored_vwap),
    nulls and NaNs sprinkled over the last two thirds."""
    price, highs, lows, closes, volumes = 100.0, [], [], [], []
    for _ in range(n):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        spread = abs(rng.gauss(0.0, 0.7))
        highs.append(price + spread)
        lows.append(price - spread * rng.random())
        closes.append(lows[-1] + (highs[-1] - lows[-1]) * rng.random())
        volumes.append(float(rng.randrange(0, 5000)) if rng.random() < 0.9 else 0.0)
    if spec.name == "anchored_vwap":
        anchors = [rng.random() < 0.02 for _ in range(n)]
        for i in range(n):
            if rng.random() < 0.03:
                anchors[i] = None
        cols = [closes, volumes, anchors]
    elif spec.inputs == 1:
        cols = [closes]
    else:
        cols = [highs, lows, closes, volumes][: spec.inputs]
    holes = n // 3
    for col, kind in zip(cols, spec.input_types):
        if kind != F64:
            continue
        for i in range(holes, n):
            r = rng.random()
            if r < 0.01:
                col[i] = None
            elif r < 0.015:
                col[i] = NAN
    return cols


def expected_outputs(state_library, spec, cols):
    """Per output, the bits of every row (None for null; booleans as they are)."""
    rows = len(cols[0])
    n_out = len(spec.fields)
    if spec.rule == ROWS_ONLY:
        return [[0] * rows]
    kinds, fed = [], []
    for i in range(rows):
        row = [c[i] for c in cols]
        nulls = any(v is None for v in row)
        nans = any(v is not None and isinstance(v, float) and math.isnan(v) for v in row)
        if spec.rule in (ROW, ROW_I32) and nulls:
            kinds.append("null")
        elif spec.rule == ROW and nans:
            kinds.append("nan")
        elif spec.rule == ROW_I32 and nans:
            kinds.append("null")
        else:
            if spec.name == "anchored_vwap":
                fill = [0.0, 0.0, False]
            else:
                fill = [0.0 if spec.rule == ZERO_FED else NAN] * len(row)
            kinds.append(len(fed))
            fed.append([fill[k] if v is None else v for k, v in enumerate(row)])
    if spec.reference is not None:
        outs = spec.reference(fed)
    elif fed:
        outs = state_library.run_outputs(spec.state, [list(c) for c in zip(*fed)], spec.params(), n_out)
    else:
        outs = [[] for _ in range(n_out)]
    expected = []
    for (_, kind), out in zip(spec.fields, outs):
        col = []
        for k in kinds:
            if k == "null":
                col.append(None)
            elif k == "nan":
                col.append(CANONICAL_NAN)
            elif kind == F64:
                col.append(to_bits(out[k]))
            elif kind == BOOL:
                col.append(out[k] != 0.0)
            else:  # Int32: NaN gives 0, else clamped and truncated
                x = out[k]
                col.append(0 if math.isnan(x) else int(max(-2147483648.0, min(2147483647.0, x))))
        expected.append(col)
    return expected


def actual_outputs(spec, series):
    assert series.dtype == spec.dtype()
    parts = [series.struct.field(f) for f, _ in spec.fields] if spec.is_struct else [series]
    out = []
    for (_, kind), p in zip(spec.fields, parts):
        values = p.to_list()
        out.append([v if v is None or kind != F64 else to_bits(v) for v in values])
    return out


def laid_out(name, values, kind, layout, rng):
    pad = (True, None, False) if kind == BOOL else (7.0, None, 3.0)
    return laid_out_as(name, values, layout, rng, POLARS[kind], pad)


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_plugin_equals_the_state_run_directly(plugin_path, state_library, name):
    spec = BY_NAME[name]
    rng = random.Random(sum(map(ord, name)))
    for layout in ("whole", "sliced", "chunked", "input 0 shorter"):
        n = rng.randrange(2000, 3000)
        cols = random_walk_columns(rng, spec, n)
        frame = pl.DataFrame([laid_out(f"c{j}", cols[j], spec.input_types[j], layout, rng)
                              for j in range(spec.inputs)])
        exprs = [pl.col(f"c{j}") for j in range(spec.inputs)]
        if layout == "input 0 shorter":
            exprs[0] = exprs[0].head(n - 17)
            cols[0] = cols[0][: n - 17]
        got = frame.select(plugin(plugin_path, name, *exprs, **spec.kwargs)).to_series()
        assert actual_outputs(spec, got) == expected_outputs(state_library, spec, cols), (name, layout)


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_planned_field(plugin_path, name):
    spec = BY_NAME[name]
    frame = pl.LazyFrame({"first": [1.0, 2.0], "s": ["a", "b"], "f": [1.0, 2.0], "b": [True, False]})
    exprs = [pl.col("first"), pl.col("s"), pl.col("f"), pl.col("b")][: spec.inputs]
    schema = frame.select(plugin(plugin_path, name, *exprs, **spec.kwargs)).collect_schema()
    assert list(schema.values()) == [spec.dtype()]


# ---------------------------------------------------------------------------
# The entries called through ctypes: compute names, field answers and the
# failure tables.


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


def kwargs_bytes(spec):
    return pickle.dumps(spec.kwargs, protocol=5)


def series_of(kind, name, n=4):
    if kind == BOOL:
        return pl.Series(name, [False, True, None, False][:n], dtype=pl.Boolean)
    return pl.Series(name, [1.0, 2.0, 3.0, 4.0][:n], dtype=pl.Float64)


def good_inputs(spec, n=4):
    return [series_of(k, f"in{j}", n) for j, k in enumerate(spec.input_types)]


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_compute_name_and_field_answers(entries, name):
    spec = BY_NAME[name]
    got, error = entries.compute(name, good_inputs(spec, 3), kwargs_bytes(spec))
    assert error is None and got == spec.schema(spec.compute_name)
    got, error = entries.field(name)
    if spec.field_answer == "input 0":
        assert got is None and error == "PANIC"
    else:
        # A literal answer needs no input field.
        assert error is None and got == spec.schema(spec.field_answer)
    fields = [pl.Series("close", [1], dtype=pl.Int64)] + [pl.Series(f"x{j}", ["a"]) for j in range(spec.inputs)]
    got, error = entries.field(name, fields)
    want = ("close", spec.fields[0][1], []) if spec.field_answer == "input 0" else spec.schema(spec.field_answer)
    assert error is None and got == want


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_failure_table(entries, name):
    spec = BY_NAME[name]
    good = good_inputs(spec)
    kw = kwargs_bytes(spec)
    if spec.kwargs:
        first = next(iter(spec.kwargs))
        missing = pickle.dumps({k: v for k, v in spec.kwargs.items() if k != first}, protocol=5)
        for inputs in (good, []):
            assert entries.compute(name, inputs, missing) == (None, kwargs_text(f"decoding error: missing field `{first}`"))
        assert entries.compute(name, good, kw + b"\x00") == (
            None, kwargs_text(f"eval error at offset {len(kw)}: trailing bytes found"))
    else:
        assert entries.compute(name, good, b"\xff not a pickle")[1] is None
    assert entries.compute(name, good[:-1], kw) == (None, "PANIC")
    assert entries.compute(name, good + [pl.Series("s", ["a"])], kw)[1] is None
    int_col = pl.Series("qty", [1, 2, 3, 4], dtype=pl.Int64)
    if spec.rule == ROWS_ONLY:
        # Any type: only the row count is read.
        assert entries.compute(name, [int_col], kw)[1] is None
        return
    if name == "anchored_vwap":
        # The count comes before any type.
        assert entries.compute(name, [int_col, int_col], kw) == (None, "PANIC")
        bool_text = TYPE_TEXT.replace("Float64", "Boolean")
        assert entries.compute(name, good[:2] + [series_of(F64, "flag")], kw) == (
            None, bool_text.format("f64", "flag"))
        assert entries.compute(name, [good[0], good[2], good[2]], kw) == (None, TYPE_TEXT.format("bool", "in2"))
    if spec.inputs > 1 and name != "anchored_vwap":
        assert entries.compute(name, [int_col], kw) == (None, TYPE_TEXT.format("i64", "qty"))
    assert entries.compute(name, [int_col] + good[1:], kw) == (None, TYPE_TEXT.format("i64", "qty"))
    assert entries.compute(name, [pl.Series("f", [1.0], dtype=pl.Float32)] + good[1:], kw) == (
        None, TYPE_TEXT.format("f32", "f"))
    if spec.inputs > 1:
        shorter = good[:-1] + [series_of(spec.input_types[-1], "short", 2)]
        assert entries.compute(name, shorter, kw) == (None, "PANIC")


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_empty_inputs_give_an_empty_column(plugin_path, name):
    spec = BY_NAME[name]
    frame = pl.DataFrame({f"c{j}": pl.Series([], dtype=POLARS[k]) for j, k in enumerate(spec.input_types)})
    got = frame.select(plugin(plugin_path, name, *[pl.col(c) for c in frame.columns], **spec.kwargs)).to_series()
    assert got.len() == 0 and got.dtype == spec.dtype()


def test_all_null_input_gives_all_null_rows(plugin_path):
    frame = pl.DataFrame({"x": pl.Series([None] * 80, dtype=pl.Float64)})
    for name in ("ht_dcperiod", "ht_trendmode", "ht_phasor", "ht_sine"):
        got = frame.select(plugin(plugin_path, name, pl.col("x"))).to_series()
        parts = [got.struct.field(f) for f in got.struct.fields] if got.dtype == pl.Struct else [got]
        assert all(p.null_count() == 80 for p in parts), name


# ---------------------------------------------------------------------------
# Worked examples and edge cases.


def run(plugin_path, name, columns, kinds=None, **kwargs):
    kinds = kinds or [F64] * len(columns)
    frame = pl.DataFrame({f"c{j}": pl.Series(col, dtype=POLARS[k]) for j, (col, k) in enumerate(zip(columns, kinds))})
    return frame.select(plugin(plugin_path, name, *[pl.col(c) for c in frame.columns], **kwargs)).to_series()


def walk(n, seed=3):
    rng = random.Random(seed)
    price, out = 100.0, []
    for _ in range(n):
        price += rng.gauss(0.0, 1.0)
        out.append(price)
    return out


def test_ht_dcperiod_skips_a_nan_row_in_its_warm_up(plugin_path):
    x = walk(40)
    x[5] = NAN
    got = run(plugin_path, "ht_dcperiod", [x]).to_list()
    assert all(to_bits(v) == CANONICAL_NAN for v in got[:33])
    assert not math.isnan(got[33])


def test_ht_trendmode_warm_up_is_zero_and_nan_rows_null(plugin_path):
    got = run(plugin_path, "ht_trendmode", [walk(70)]).to_list()
    assert got[:63] == [0] * 63 and set(got[63:]) <= {0, 1}
    x = walk(70)
    x[3], x[4] = NAN, None
    got = run(plugin_path, "ht_trendmode", [x]).to_list()
    assert got[3] is None and got[4] is None and got[:3] == [0, 0, 0]


@pytest.mark.parametrize("name", ["ht_dcperiod", "ht_dcphase", "ht_trendline", "ht_trendmode"])
@pytest.mark.parametrize("layout", ["whole", "sliced", "chunked"])
def test_hilbert_rows_over_null_free_blocks(plugin_path, state_library, name, layout):
    # Null-free columns longer than three blocks (the states take them in
    # blocks), NaN rows across block edges: a NaN row NaN (null for the Int32
    # trend mode), every other row the state stepped over the other rows.
    spec = BY_NAME[name]
    rng = random.Random(f"{name}-{layout}")
    for nan_rows in ([], [70, 2047, 4100], [0, 2048, 6999]):
        x = walk(7000, seed=11)
        for r in nan_rows:
            x[r] = NAN
        frame = pl.DataFrame([laid_out("c0", x, F64, layout, rng)])
        got = frame.select(plugin(plugin_path, name, pl.col("c0"))).to_series()
        assert got.null_count() == (len(nan_rows) if spec.rule == ROW_I32 else 0)
        assert actual_outputs(spec, got) == expected_outputs(state_library, spec, [x]), nan_rows


def test_ht_phasor_and_sine_warm_up_and_nan_rows(plugin_path):
    got = run(plugin_path, "ht_phasor", [walk(33)])
    for f in ("inphase", "quadrature"):
        values = got.struct.field(f).to_list()
        assert all(math.isnan(v) for v in values[:32]) and not math.isnan(values[32])
    x = walk(64) + [NAN, None]
    got = run(plugin_path, "ht_sine", [x])
    for f in ("sine", "leadsine"):
        values = got.struct.field(f).to_list()
        assert all(math.isnan(v) for v in values[:63]) and not math.isnan(values[63])
        assert to_bits(values[64]) == CANONICAL_NAN and values[65] is None


def test_hilbert_ignores_extra_inputs_and_kwargs_bytes(plugin_path, entries):
    frame = pl.DataFrame({"x": walk(70), "s": ["a"] * 70})
    alone = frame.select(plugin(plugin_path, "ht_sine", pl.col("x"))).to_series()
    extra = frame.select(plugin(plugin_path, "ht_sine", pl.col("x"), pl.col("s"))).to_series()
    assert alone.equals(extra)
    assert entries.compute("ht_sine", [frame.get_column("x")], b"\x80\x05garbage")[1] is None


def test_anchored_vwap_examples(plugin_path):
    k3 = [F64, F64, BOOL]
    got = run(plugin_path, "anchored_vwap", [[10.0, 20.0, 30.0], [1.0, 1.0, 2.0], [False, False, True]], k3)
    assert got.to_list() == [10.0, 15.0, 30.0]
    # An anchor on the first row changes nothing; a null anchor is false.
    got = run(plugin_path, "anchored_vwap", [[10.0, 20.0, 30.0], [1.0, 1.0, 2.0], [True, None, False]], k3)
    assert got.to_list() == [10.0, 15.0, 22.5]
    # Zero or null volumes give 0.0; a null price with volume pulls toward 0.
    got = run(plugin_path, "anchored_vwap", [[10.0, 20.0, None, 5.0], [0.0, None, 2.0, 2.0], [False] * 4], k3)
    assert got.to_list() == [0.0, 0.0, 0.0, 2.5]
    # A NaN price stays in the sum until the next anchor.
    got = run(plugin_path, "anchored_vwap", [[10.0, NAN, 20.0, 30.0], [1.0, 1.0, 1.0, 1.0],
                                             [False, False, False, True]], k3).to_list()
    assert got[0] == 10.0 and math.isnan(got[1]) and math.isnan(got[2]) and got[3] == 30.0


def test_kinematic_kalman_examples(plugin_path):
    got = run(plugin_path, "kinematic_kalman", [[0.0, 1.0, 2.0]], q_pos=0.0, q_vel=0.0, r=1.0).to_list()
    assert got[0] == 0.0 and abs(got[1] - 2.0 / 3.0) <= 1e-15 and abs(got[2] - 5.0 / 3.0) <= 1e-15
    got = run(plugin_path, "kinematic_kalman", [[0.0, 1.0, 2.0, 3.0, 4.0]], q_pos=0.0, q_vel=0.0, r=0.0).to_list()
    assert not any(math.isnan(v) for v in got[:3]) and all(math.isnan(v) for v in got[3:])
    got = run(plugin_path, "kinematic_kalman", [[5.0] * 6], q_pos=0.1, q_vel=0.01, r=2.0).to_list()
    assert got == [5.0] * 6
    got = run(plugin_path, "kinematic_kalman", [[N, 1.0, 2.0]], q_pos=0.1, q_vel=0.01, r=2.0).to_list()
    assert all(math.isnan(v) for v in got)


def test_sve_and_ttm_first_rows(plugin_path):
    h, l, c = 12.0, 9.0, 10.5
    got = run(plugin_path, "sve_volatility_bands", [[h], [l], [c]], **SVE_KW)
    assert abs(got.struct.field("upper")[0] - (c + 2.0 * (h - l))) <= 1e-12
    assert abs(got.struct.field("lower")[0] - (c - 2.0 * 0.9 * (h - l))) <= 1e-12
    assert got.struct.field("middle")[0] == (h + l + c) / 3.0
    got = run(plugin_path, "ttm_squeeze", [[h], [l], [c]], **TTM_KW)
    assert got.struct.field("histogram")[0] == c - (c + (h + l) * 0.5) * 0.5
    assert got.struct.field("is_squeezed")[0] is True
    # Period 0: histogram NaN and never squeezed.
    got = run(plugin_path, "ttm_squeeze", [[h, h], [l, l], [c, c]], period=0, multiplier_bb=2.0, multiplier_kc=1.5)
    assert all(math.isnan(v) for v in got.struct.field("histogram")) and not any(got.struct.field("is_squeezed"))


def test_donchian_periods_zero_and_one(plugin_path):
    big = 1.7976931348623157e308
    got = run(plugin_path, "donchian_channels", [[12.0, N, 14.0], [10.0, 11.0, NAN]], period=0)
    assert got.struct.field("upper").to_list() == [-big] * 3
    assert got.struct.field("lower").to_list() == [big] * 3 and got.struct.field("middle").to_list() == [0.0] * 3
    got = run(plugin_path, "donchian_channels", [[12.0, N, 14.0], [10.0, 11.0, 13.0]], period=1)
    assert got.struct.field("upper").to_list() == [12.0, 0.0, 14.0]
    assert got.struct.field("lower").to_list() == [10.0, 11.0, 13.0]
    assert got.struct.field("middle").to_list() == [11.0, 5.5, 13.5]


def test_fractals_are_reported_two_rows_late(plugin_path):
    highs = [1.0, 2.0, 5.0, 2.0, 1.0, 1.0, 1.0]
    lows = [5.0, 4.0, N, 4.0, 5.0, 5.0, 5.0]
    got = run(plugin_path, "bill_williams_fractals", [highs, lows])
    assert got.struct.field("bearish").to_list() == [False] * 4 + [True, False, False]
    assert got.struct.field("bullish").to_list() == [False] * 4 + [True, False, False]
    plateau = run(plugin_path, "bill_williams_fractals", [[1.0, 2.0, 2.0, 2.0, 1.0, 1.0], [0.0] * 6])
    assert not any(plateau.struct.field("bearish"))


def test_vortex_one_rules(plugin_path):
    got = run(plugin_path, "vortex_indicator", [[3.0] * 5, [3.0] * 5, [3.0] * 5], period=3)
    assert got.struct.field("vi_plus").to_list() == [1.0] * 5 and got.struct.field("vi_minus").to_list() == [1.0] * 5
    got = run(plugin_path, "vortex_indicator", [[12.0, 14.0, 13.0], [10.0, 11.0, 9.0], [11.0, 13.0, 10.0]], period=0)
    assert got.struct.field("vi_plus").to_list() == [1.0] * 3
    # A NaN high after the first row: vi_plus NaN from that row, vi_minus from the next.
    got = run(plugin_path, "vortex_indicator", [[12.0, NAN, 13.0, 14.0], [10.0, 11.0, 9.0, 10.0],
                                                [12.0, 12.0, 10.0, 12.0]], period=10)
    plus, minus = got.struct.field("vi_plus").to_list(), got.struct.field("vi_minus").to_list()
    assert plus[0] == 1.0 and all(math.isnan(v) for v in plus[1:])
    assert not math.isnan(minus[1]) and all(math.isnan(v) for v in minus[2:])


def test_obvm_row_zero_and_periods(plugin_path):
    got = run(plugin_path, "obvm", [[NAN, 2.0], [1.0, 2.0], [1.0, 2.0], [NAN, 5.0]], **OBVM_KW)
    assert got.struct.field("obvm")[0] == 0.0 and got.struct.field("signal")[0] == 0.0
    rising = [[1.0, 2.0, 3.0, 4.0]] * 3 + [[7.0, 7.0, 7.0, 7.0]]
    got = run(plugin_path, "obvm", rising, obvm_period=1, signal_period=1)
    assert got.struct.field("obvm").to_list() == [0.0, 7.0, 14.0, 21.0]
    got = run(plugin_path, "obvm", rising, obvm_period=0, signal_period=0)
    assert got.struct.field("obvm").to_list() == [0.0, 14.0, 14.0, 28.0]


def test_hma_period_zero_and_nulls(plugin_path):
    assert run(plugin_path, "hma", [[4.0, N, NAN, 2.0]], period=0).to_list() == [0.0] * 4
    # A null row is averaged as 0.0; a NaN row is NaN until it leaves the windows.
    nulls = run(plugin_path, "hma", [[4.0, N, 3.0, 5.0]], period=4).to_list()
    assert nulls == run(plugin_path, "hma", [[4.0, 0.0, 3.0, 5.0]], period=4).to_list()
    got = run(plugin_path, "hma", [[4.0, NAN] + [3.0] * 6], period=4).to_list()
    assert not math.isnan(got[0]) and all(math.isnan(v) for v in got[1:5]) and not math.isnan(got[7])


def test_gmm_counts_rows_of_any_type(plugin_path):
    for series in (pl.Series("i", [1, None, 3], dtype=pl.Int64), pl.Series("s", ["a", None, "c"])):
        got = pl.DataFrame([series]).select(plugin(plugin_path, "gmm", pl.col(series.name), k=0)).to_series()
        assert got.dtype == pl.UInt32 and got.to_list() == [0, 0, 0]


def test_windows_that_cannot_be_sized_fail_cleanly(plugin_path):
    frame = pl.DataFrame({"h": [2.0, 3.0], "l": [1.0, 2.0], "c": [1.5, 2.5]})
    huge = 2**59
    hlc = [pl.col("h"), pl.col("l"), pl.col("c")]
    calls = [
        ("sve_volatility_bands", hlc, dict(SVE_KW, bands_period=huge)),
        ("sve_volatility_bands", hlc, dict(SVE_KW, mid_line_length=huge)),
        ("ttm_squeeze", hlc, dict(TTM_KW, period=huge)),
        ("donchian_channels", hlc[:2], dict(period=huge)),
        ("vortex_indicator", hlc, dict(period=huge)),
        ("hma", [pl.col("c")], dict(period=huge)),
    ]
    for name, exprs, kwargs in calls:
        with pytest.raises(Exception, match="panicked"):
            frame.select(plugin(plugin_path, name, *exprs, **kwargs))
