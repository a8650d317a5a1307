"""The trailing-stop, cloud, channel, adaptive-average and oscillator plug-ins
in a real Polars process: every plug-in against its state stepped directly
over plain arrays (the test state library) with the plug-in's null rule
applied here, in several layouts; the names and types they answer; worked
examples; and the failure table of every plug-in, through ctypes."""
import ctypes
import math
import pickle
import random
import struct

import numpy as np
import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, laid_out, plugin, to_bits

NAN = float("nan")
N = None

# Null rules: what a null (or NaN) input row becomes.
NAN_FED = "null read as NaN, fed"
ZERO_FED = "null read as 0.0, fed"
SKIP_NULL_OR_NAN = "null or NaN: NaN in every output, state untouched"
SKIP_NULL = "null: null in every output, state untouched; NaN fed"
ROW = "row shape: null row null, NaN row NaN, to the shorter input"


def pivot_reference(rows):
    """Levels of the previous row (first row 0.0 in all five)."""
    out = [[] for _ in range(5)]
    prev = None
    for h, l, c in rows:
        if prev is None:
            levels = (0.0,) * 5
        else:
            hh, ll, cc = prev
            p = ((hh + ll) + cc) / 3.0
            levels = (p, (p + p) - ll, (p + p) - hh, p + (hh - ll), p - (hh - ll))
        for j in range(5):
            out[j].append(levels[j])
        prev = (h, l, c)
    return out


def reverse_ema_reference(alpha):
    def run(rows):
        cc = 1.0 - alpha
        c1, c2 = cc, cc * cc
        c4, c8, c16, c32, c64, c128 = (math.pow(cc, k) for k in (4.0, 8.0, 16.0, 32.0, 64.0, 128.0))
        out = []
        prev = None
        for (x,) in rows:
            if prev is None:
                e = x
                r = [(1.0 + c1) * x]
                for c in (c2, c4, c8, c16, c32, c64):
                    r.append((1.0 + c) * r[-1])
                prev = [e] + r
            e = alpha * x + cc * prev[0]
            new = [e]
            for k, c in enumerate((c1, c2, c4, c8, c16, c32, c64, c128)):
                new.append(c * new[-1] + prev[k])
            out.append(e - alpha * new[8])
            prev = new[:8]
        return [out]

    return run


class Spec:
    def __init__(self, name, inputs, rule, kwargs, fields, compute_name, field_answer, reference=None):
        self.name = name
        self.inputs = inputs
        self.rule = rule
        self.kwargs = kwargs
        self.fields = fields  # struct field names, or None for one Float64 column
        self.compute_name = compute_name
        self.field_answer = field_answer  # "input 0" or the literal name
        self.reference = reference  # Python transcription, or None for the state library

    @property
    def outputs(self):
        return len(self.fields) if self.fields else 1

    def params(self):
        return [float(v) for v in self.kwargs.values()]


SARExt_KWARGS = dict(startvalue=0.0, offsetonreverse=0.01, accelerationinitlong=0.02, accelerationlong=0.02,
                     accelerationmaxlong=0.2, accelerationinitshort=0.03, accelerationshort=0.01,
                     accelerationmaxshort=0.15)

SPECS = [
    Spec("atr_trailing_stop", 3, SKIP_NULL_OR_NAN, dict(period=5, multiplier=2.5), ["stop", "direction"],
         "atr_ts_output", "atr_ts_output"),
    Spec("sarext", 2, ROW, SARExt_KWARGS, None, "sarext", "input 0"),
    Spec("ichimoku_cloud", 2, SKIP_NULL_OR_NAN, dict(p1=9, p2=26, p3=52),
         ["tenkan", "kijun", "senkou_a", "senkou_b"], "ichimoku_output", "ichimoku_output"),
    Spec("keltner_channels", 3, SKIP_NULL, dict(ema_period=20, atr_period=10, multiplier=2.0),
         ["upper", "middle", "lower"], "keltner_channels", "keltner_channels"),
    Spec("pivot_points", 3, ZERO_FED, {}, ["p", "r1", "s1", "r2", "s2"], "pivot_output", "pivot_points",
         pivot_reference),
    Spec("alma", 1, ZERO_FED, dict(period=9, offset=0.85, sigma=6.0), None, "alma", "input 0"),
    Spec("mama", 1, SKIP_NULL_OR_NAN, dict(fastlimit=0.5, slowlimit=0.05), ["mama", "fama"], "mama_result",
         "mama_result"),
    Spec("mavp", 2, NAN_FED, dict(minperiod=2, maxperiod=12, matype=0), None, "mavp", "input 0"),
    Spec("reverse_ema", 1, NAN_FED, dict(alpha=0.3), None, "reverse_ema", "input 0", reverse_ema_reference(0.3)),
    Spec("adaptive_ema", 3, NAN_FED, dict(period=10, pds=14), None, "adaptive_ema", "adaptive_ema"),
    Spec("ta_stddev", 1, NAN_FED, dict(period=5, nbdev=2.0), None, "ta_stddev", "input 0"),
    Spec("ta_var", 1, NAN_FED, dict(period=5, nbdev=2.0), None, "ta_var", "input 0"),
    Spec("vfi", 4, NAN_FED, dict(period=13, coef=0.2, vcoef=2.5, smoothing_period=3), None, "vfi", "input 0"),
    Spec("mfi", 4, NAN_FED, dict(period=7), None, "mfi", "input 0"),
    Spec("vpn", 4, NAN_FED, dict(period=6, smooth_period=3), None, "vpn", "vpn"),
    Spec("wavetrend", 3, ZERO_FED, dict(n1=5, n2=9, n3=4), ["wt1", "wt2"], "wavetrend", "wavetrend"),
    Spec("sdo", 1, SKIP_NULL_OR_NAN, dict(lookback_period=5, period=2, ema_pds=3), None, "sdo", "sdo"),
]
assert len(SPECS) == 17
BY_NAME = {s.name: s for s in SPECS}


def random_walk_columns(rng, spec, n):
    """High, low, close (and volume) of a random walk, or one price column;
    mavp's second input is a window length. Nulls and NaNs sprinkled in;
    stretches without any keep the states that never recover from a NaN
    worth comparing."""
    price, highs, lows, closes, volumes = 100.0, [], [], [], []
    for _ in range(n):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        spread = abs(rng.gauss(0.0, 0.7))
        highs.append(price + spread)
        lows.append(price - spread * rng.random())
        closes.append(lows[-1] + (highs[-1] - lows[-1]) * rng.random())
        volumes.append(float(rng.randrange(100, 5000)))
    if spec.inputs == 1:
        cols = [closes]
    elif spec.name == "mavp":
        cols = [closes, [rng.choice([rng.uniform(-1.0, 15.0), float(rng.randrange(0, 14)), 2.5]) for _ in range(n)]]
    else:
        cols = [highs, lows, closes, volumes][: spec.inputs]
    holes = n // 3  # the last two thirds carry the nulls and NaNs
    for col in cols:
        for i in range(holes, n):
            r = rng.random()
            if r < 0.01:
                col[i] = None
            elif r < 0.015:
                col[i] = NAN
    return cols


def expected_outputs(state_library, spec, cols):
    rows = min(len(c) for c in cols) if spec.rule == ROW else len(cols[0])
    kinds, fed = [], []
    for i in range(rows):
        row = [c[i] for c in cols]
        nulls = any(v is None for v in row)
        nans = any(v is not None and math.isnan(v) for v in row)
        if spec.rule in (SKIP_NULL_OR_NAN,) and (nulls or nans):
            kinds.append("nan")
        elif spec.rule in (SKIP_NULL, ROW) and nulls:
            kinds.append("null")
        elif spec.rule == ROW and nans:
            kinds.append("nan")
        else:
            fill = 0.0 if spec.rule == ZERO_FED else NAN
            kinds.append(len(fed))
            fed.append([fill if v is None else v for v in row])
    if spec.reference is not None:
        outs = spec.reference(fed)
    elif fed:
        outs = state_library.run_outputs(spec.name, [list(c) for c in zip(*fed)], spec.params(), spec.outputs)
    else:
        outs = [[] for _ in range(spec.outputs)]
    expected = []
    for out in outs:
        col = []
        for k in kinds:
            if k == "null":
                col.append(None)
            elif k == "nan":
                col.append(CANONICAL_NAN)
            else:
                col.append(to_bits(out[k]))
        expected.append(col)
    return expected


def actual_outputs(spec, series):
    if spec.fields:
        assert series.dtype == pl.Struct({f: pl.Float64 for f in spec.fields})
        parts = [series.struct.field(f) for f in spec.fields]
    else:
        assert series.dtype == pl.Float64
        parts = [series]
    return [[None if v is None else to_bits(v) for v in p.to_list()] for p in parts]


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_plugin_equals_the_state_run_directly(plugin_path, state_library, name):
    spec = BY_NAME[name]
    rng = random.Random(sum(map(ord, name)))
    for layout in ("whole", "sliced", "chunked", "input 0 shorter"):
        n = rng.randrange(2000, 3000)
        cols = random_walk_columns(rng, spec, n)
        frame = pl.DataFrame([laid_out(f"c{j}", cols[j], layout, rng) for j in range(spec.inputs)])
        exprs = [pl.col(f"c{j}") for j in range(spec.inputs)]
        if layout == "input 0 shorter":
            exprs[0] = exprs[0].head(n - 17)
            cols[0] = cols[0][: n - 17]
        got = frame.select(plugin(plugin_path, name, *exprs, **spec.kwargs)).to_series()
        assert actual_outputs(spec, got) == expected_outputs(state_library, spec, cols), (name, layout)


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_planned_field(plugin_path, name):
    spec = BY_NAME[name]
    frame = pl.LazyFrame({"first": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0], "b": [True, False]})
    exprs = [pl.col("first"), pl.col("s"), pl.col("f"), pl.col("b")][: spec.inputs]
    schema = frame.select(plugin(plugin_path, name, *exprs, **spec.kwargs)).collect_schema()
    dtype = pl.Struct({f: pl.Float64 for f in spec.fields}) if spec.fields else pl.Float64
    assert list(schema.values()) == [dtype]


# ---------------------------------------------------------------------------
# The entries called through ctypes: compute names, literal field answers and
# the failure tables.


class ColumnExport(ctypes.Structure):
    _fields_ = [("schema", ctypes.c_void_p), ("arrays", ctypes.c_void_p), ("count", ctypes.c_size_t),
                ("release", ctypes.c_void_p), ("private_data", ctypes.c_void_p)]


RELEASE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)


class Entries:
    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
        self.keep = []

    def last_error(self):
        return self.lib._polars_plugin_get_last_error_message().decode()

    def column(self, series):
        series = series.rechunk()
        schema = (ctypes.c_byte * 72)()
        array = (ctypes.c_byte * 80)()
        series._export_arrow_to_c(ctypes.addressof(array), ctypes.addressof(schema))
        arrays = (ctypes.c_void_p * 1)(ctypes.addressof(array))
        self.keep += [schema, array, arrays]
        return ColumnExport(ctypes.addressof(schema), ctypes.addressof(arrays), 1, None, None)

    def compute(self, name, series, kwargs_bytes):
        """(schema name, format, child names) of the result, or None and the last error."""
        records = (ColumnExport * max(len(series), 1))(*[self.column(s) for s in series])
        slot = ColumnExport()
        getattr(self.lib, f"_polars_plugin_{name}")(
            records, ctypes.c_size_t(len(series)), kwargs_bytes, ctypes.c_size_t(len(kwargs_bytes)), ctypes.byref(slot))
        if slot.schema is None:
            assert bytes(slot) == bytes(40), "the slot was touched"
            return None, self.last_error()
        out = read_schema(slot.schema)
        RELEASE(slot.release)(ctypes.addressof(slot))
        return out, None

    def field(self, name, inputs=()):
        """The answer of the output-field entry for the fields of `inputs` (series)."""
        schemas = (ctypes.c_byte * (72 * max(len(inputs), 1)))()
        for k, s in enumerate(inputs):
            array = (ctypes.c_byte * 80)()
            s.rechunk()._export_arrow_to_c(ctypes.addressof(array), ctypes.addressof(schemas) + 72 * k)
            self.keep.append(array)
        self.keep.append(schemas)
        slot = (ctypes.c_byte * 72)()
        getattr(self.lib, f"_polars_plugin_field_{name}")(
            schemas if inputs else None, ctypes.c_size_t(len(inputs)), ctypes.byref(slot))
        if bytes(slot) == bytes(72):
            return None, self.last_error()
        out = read_schema(ctypes.addressof(slot))
        RELEASE(struct.unpack_from("<Q", bytes(slot), 56)[0])(ctypes.addressof(slot))
        return out, None


def read_schema(address):
    fmt, name, _, _, n_children, children = struct.unpack("<QQQqqQ", ctypes.string_at(address, 48))
    kids = [read_schema(ctypes.c_void_p.from_address(children + 8 * k).value) for k in range(n_children)]
    return ctypes.string_at(name).decode(), ctypes.string_at(fmt).decode(), kids


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


def kwargs_bytes(spec):
    return pickle.dumps(spec.kwargs, protocol=5)


def f64(name, values):
    return pl.Series(name, values, dtype=pl.Float64)


def expected_schema(spec, name):
    if spec.fields:
        return (name, "+s", [(f, "g", []) for f in spec.fields])
    return (name, "g", [])


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_compute_name_and_field_answers(entries, name):
    spec = BY_NAME[name]
    cols = [f64(f"in{j}", [1.0, 2.0, 3.0]) for j in range(spec.inputs)]
    got, error = entries.compute(name, cols, kwargs_bytes(spec))
    assert error is None and got == expected_schema(spec, spec.compute_name)
    got, error = entries.field(name)
    if spec.field_answer == "input 0":
        # Derived from input field 0: without one the guard records "PANIC".
        assert got is None and error == "PANIC"
    else:
        assert error is None and got == expected_schema(spec, spec.field_answer)
    # With input fields (named "close" and of any type).
    fields = [pl.Series("close", [1], dtype=pl.Int64)] + [pl.Series(f"x{j}", ["a"]) for j in range(spec.inputs)]
    got, error = entries.field(name, fields)
    want = ("close", "g", []) if spec.field_answer == "input 0" else expected_schema(spec, spec.field_answer)
    assert error is None and got == want


def kwargs_text(inner):
    return f"could not parse kwargs: '{inner}'\n\nCheck: registration of kwargs in the plugin."


TYPE_TEXT = "invalid series dtype: expected `Float64`, got `{}` for series with name `{}`"


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_failure_table(entries, name):
    spec = BY_NAME[name]
    good = [f64(f"in{j}", [1.0, 2.0, 3.0, 4.0]) for j in range(spec.inputs)]
    kw = kwargs_bytes(spec)
    if spec.kwargs:
        first = next(iter(spec.kwargs))
        missing = pickle.dumps({k: v for k, v in spec.kwargs.items() if k != first}, protocol=5)
        # Decoding comes before any input is looked at.
        for inputs in (good, []):
            assert entries.compute(name, inputs, missing) == (None, kwargs_text(f"decoding error: missing field `{first}`"))
        trailing = kw + b"\x00"
        assert entries.compute(name, good, trailing) == (
            None, kwargs_text(f"eval error at offset {len(kw)}: trailing bytes found"))
    else:
        # No record: the bytes are never read.
        assert entries.compute(name, good, b"\xff not a pickle")[1] is None
    # A missing input, after every earlier input passed its type check.
    assert entries.compute(name, good[:-1], kw) == (None, "PANIC")
    # A wrong type at an earlier position is reported before a missing later one.
    int_col = pl.Series("qty", [1, 2, 3, 4], dtype=pl.Int64)
    if spec.inputs > 1:
        assert entries.compute(name, [int_col], kw) == (None, TYPE_TEXT.format("i64", "qty"))
    # A wrong type at the last position.
    assert entries.compute(name, good[:-1] + [int_col], kw) == (None, TYPE_TEXT.format("i64", "qty"))
    # Extra inputs of any type are ignored.
    assert entries.compute(name, good + [pl.Series("s", ["a"])], kw)[1] is None
    if spec.inputs > 1:
        shorter = good[:-1] + [f64("short", [1.0, 2.0])]
        if spec.rule == ROW:
            got, error = entries.compute(name, shorter, kw)
            assert error is None
        else:
            # A later input shorter than input 0 fails the read.
            assert entries.compute(name, shorter, kw) == (None, "PANIC")


@pytest.mark.parametrize("name", [s.name for s in SPECS])
def test_empty_inputs_give_an_empty_column(plugin_path, name):
    spec = BY_NAME[name]
    frame = pl.DataFrame({f"c{j}": pl.Series([], dtype=pl.Float64) for j in range(spec.inputs)})
    got = frame.select(plugin(plugin_path, name, *[pl.col(c) for c in frame.columns], **spec.kwargs)).to_series()
    assert got.len() == 0
    assert got.dtype == (pl.Struct({f: pl.Float64 for f in spec.fields}) if spec.fields else pl.Float64)


# ---------------------------------------------------------------------------
# Worked examples and edge cases.

H4, L4, C4 = [10.0, 11.0, 7.0, 8.0], [8.0, 9.0, 5.0, 6.0], [9.0, 10.5, 6.0, 7.5]
SAR_H, SAR_L = [10.0, 11.0, 12.0, 11.5, 9.0, 8.5], [9.0, 10.0, 11.0, 10.5, 8.0, 7.5]
SAR_KW = dict(startvalue=0.0, offsetonreverse=0.0, accelerationinitlong=0.02, accelerationlong=0.02,
              accelerationmaxlong=0.2, accelerationinitshort=0.02, accelerationshort=0.02, accelerationmaxshort=0.2)
# Results the Parts give "about" or to 1e-12.
TOLERANT = {"sarext", "reverse_ema", "ta_stddev", "ta_var"}

EXAMPLES = [
    # name, input columns, kwargs, {output: expected}; NaN means the quiet NaN.
    ("atr_trailing_stop", [H4, L4, C4], dict(period=3, multiplier=2.0),
     {"stop": [5.0, 6.5, 13.5, 13.25], "direction": [1.0, 1.0, -1.0, -1.0]}),
    ("atr_trailing_stop", [[10.0, 99.0, 11.0, 7.0, 7.0], [8.0, N, 9.0, 5.0, 5.0], [9.0, 1.0, 10.5, NAN, 6.0]],
     dict(period=3, multiplier=2.0),
     {"stop": [5.0, NAN, 6.5, NAN, 13.5], "direction": [1.0, NAN, 1.0, NAN, -1.0]}),
    ("atr_trailing_stop", [[10.0, 11.0], [8.0, 9.0], [9.0, 10.5]], dict(period=0, multiplier=1.0),
     {"stop": [7.0, 8.5], "direction": [1.0, 1.0]}),
    ("sarext", [SAR_H, SAR_L], SAR_KW, {"": [NAN, 9.0, 9.04, 9.1584, -12.0, -11.92]}),
    ("sarext", [[10.0, N, 11.0, 12.0], [9.0, 9.5, NAN, 11.0]], SAR_KW, {"": [NAN, N, NAN, 9.0]}),
    ("sarext", [[10.0, 11.0, 12.0], [9.0, 10.0]], SAR_KW, {"": [NAN, 9.0]}),
    ("sarext", [[10.0, 11.0], [9.0, 6.0]], dict(SAR_KW, startvalue=5.0), {"": [NAN, 5.0]}),
    ("sarext", [[N, 10.0, 11.0], [9.0, 9.0, 10.0]], SAR_KW, {"": [N, NAN, 9.0]}),
    ("ichimoku_cloud", [[12.0, N, 14.0], [10.0, 10.0, NAN]], dict(p1=2, p2=3, p3=4),
     {"tenkan": [11.0, NAN, NAN], "kijun": [11.0, NAN, NAN], "senkou_a": [11.0, NAN, NAN],
      "senkou_b": [11.0, NAN, NAN]}),
    ("ichimoku_cloud", [[12.0, 14.0], [10.0, 9.0]], dict(p1=0, p2=2, p3=1),
     {"tenkan": [0.0, 0.0], "kijun": [11.0, 11.5], "senkou_a": [5.5, 5.75], "senkou_b": [11.0, 11.5]}),
    ("keltner_channels", [[12.0, N, 13.0], [9.0, 9.0, 10.0], [10.5, 10.0, NAN]],
     dict(ema_period=3, atr_period=3, multiplier=2.0),
     {"upper": [16.5, N, NAN], "middle": [10.5, N, NAN], "lower": [4.5, N, NAN]}),
    ("keltner_channels", [[12.0, 15.0], [9.0, 12.0], [10.5, 13.5]], dict(ema_period=1, atr_period=1, multiplier=1.0),
     {"upper": [13.5, 13.5 + 4.5], "middle": [10.5, 13.5], "lower": [7.5, 13.5 - 4.5]}),
    ("keltner_channels", [[12.0, 13.0, 14.0], [9.0, NAN, 10.0], [10.5, 11.0, 12.0]],
     dict(ema_period=3, atr_period=3, multiplier=2.0),
     {"upper": [16.5, NAN, NAN], "middle": [10.5, NAN, NAN], "lower": [4.5, NAN, NAN]}),
    ("pivot_points", [[12.0], [9.0], [9.0]], {}, {"p": [0.0], "r1": [0.0], "s1": [0.0], "r2": [0.0], "s2": [0.0]}),
    ("pivot_points", [[12.0, 1.0, N, NAN, 5.0], [9.0, 1.0, 3.0, 4.0, 5.0], [9.0, 1.0, 3.0, 4.0, 5.0]], {},
     {"p": [0.0, 10.0, 1.0, 2.0, NAN], "r1": [0.0, 11.0, 1.0, 1.0, NAN], "s1": [0.0, 8.0, 1.0, 4.0, NAN],
      "r2": [0.0, 13.0, 1.0, -1.0, NAN], "s2": [0.0, 7.0, 1.0, 5.0, NAN]}),
    ("alma", [[4.0, N, 2.0]], dict(period=0, offset=0.85, sigma=6.0), {"": [0.0, 0.0, 0.0]}),
    ("alma", [[4.0, 2.0, 6.0]], dict(period=2, offset=0.5, sigma=0.0), {"": [4.0, 3.0, 4.0]}),
    ("mama", [[5.0, N, 6.0, NAN, 7.0, 8.0, 9.0]], dict(fastlimit=0.5, slowlimit=0.05),
     {"mama": [5.0, NAN, 6.0, NAN, 7.0, 8.0, 9.0], "fama": [5.0, NAN, 6.0, NAN, 7.0, 8.0, 9.0]}),
    ("mavp", [[1.0, 2.0, 3.0, 4.0], [9.0, 9.0, 2.5, N]], dict(minperiod=1, maxperiod=3, matype=0),
     {"": [NAN, NAN, 2.0, 4.0]}),
    ("mavp", [[1.0, 2.0, 3.0], [1.0, 1.0, 1.0]], dict(minperiod=2, maxperiod=0, matype=5), {"": [NAN, NAN, NAN]}),
    ("reverse_ema", [[1.0, 2.0, 3.0, 4.0, 5.0]], dict(alpha=0.5), {"": [0.0, 0.5, 1.25, 2.125, 3.0624999998836]}),
    ("reverse_ema", [[1.0, N, 3.0]], dict(alpha=0.5), {"": [0.0, NAN, NAN]}),
    ("adaptive_ema", [[11.0, 12.0], [9.0, 9.0], [10.0, N]], dict(period=3, pds=0), {"": [10.0, NAN]}),
    ("adaptive_ema", [[N, 10.0], [10.0, N], [10.0, 12.0]], dict(period=3, pds=5), {"": [10.0, 11.0]}),
    ("adaptive_ema", [[11.0, 12.0, 13.0], [9.0, 9.0, 9.0], [N, 10.0, 11.0]], dict(period=3, pds=2),
     {"": [NAN, NAN, NAN]}),
    ("ta_stddev", [[1.0, 2.0, 3.0, 4.0]], dict(period=3, nbdev=2.0),
     {"": [NAN, NAN, 2.0 * math.sqrt(2.0 / 3.0), 2.0 * math.sqrt(2.0 / 3.0)]}),
    ("ta_var", [[1.0, 2.0, 3.0, 4.0]], dict(period=3, nbdev=2.0), {"": [NAN, NAN, 2.0 / 3.0, 2.0 / 3.0]}),
    ("ta_var", [[1.0, 2.0, N, 4.0, 5.0, 6.0]], dict(period=2, nbdev=1.0), {"": [NAN, 0.25, 0.0, 0.0, 0.0, 0.0]}),
    ("ta_stddev", [[1.0, 2.0, 3.0]], dict(period=0, nbdev=3.0), {"": [0.0, 0.0, 0.0]}),
    ("mfi", [[10.0, 11.0, 10.0], [10.0, 11.0, 10.0], [10.0, 11.0, 10.0], [1.0, 2.0, 1.0]], dict(period=2),
     {"": [NAN, NAN, 68.75]}),
    ("mfi", [[10.0, 10.0, 10.0]] * 3 + [[1.0, 2.0, 1.0]], dict(period=1), {"": [NAN, NAN, NAN]}),
    ("vpn", [[10.0], [9.0], [9.5], [100.0]], dict(period=3, smooth_period=2), {"": [0.0]}),
    ("wavetrend", [[10.0], [9.0], [9.5]], dict(n1=3, n2=3, n3=1), {"wt1": [0.0], "wt2": [0.0]}),
    ("sdo", [[1.0, 2.0, 4.0]], dict(lookback_period=2, period=1, ema_pds=1), {"": [0.0, 0.0, 100.0]}),
    ("sdo", [[1.0, N, 2.0, NAN, 4.0]], dict(lookback_period=2, period=1, ema_pds=1),
     {"": [0.0, NAN, 0.0, NAN, 100.0]}),
]


@pytest.mark.parametrize("case", EXAMPLES, ids=lambda c: c[0])
def test_worked_examples(plugin_path, case):
    name, columns, kwargs, expected = case
    width = max(len(c) for c in columns)
    frame = pl.DataFrame(
        {f"c{j}": pl.Series(col + [0.0] * (width - len(col)), dtype=pl.Float64) for j, col in enumerate(columns)}
    )
    exprs = [pl.col(f"c{j}").head(len(col)) for j, col in enumerate(columns)]
    got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
    for field, want in expected.items():
        values = (got.struct.field(field) if field else got).to_list()
        tolerance = 1e-12 if name in TOLERANT else 0.0
        assert len(values) == len(want), (field, values, want)
        for g, w in zip(values, want):
            if w is None:
                assert g is None, (field, values, want)
            elif math.isnan(w):
                assert g is not None and to_bits(g) == CANONICAL_NAN, (field, values, want)
            elif tolerance:
                assert g is not None and abs(g - w) <= tolerance, (field, values, want)
            else:
                assert g is not None and to_bits(g) == to_bits(w), (field, values, want)


def test_sarext_gives_the_state_values_bit_for_bit(plugin_path):
    frame = pl.DataFrame({"h": SAR_H, "l": SAR_L})
    got = frame.select(plugin(plugin_path, "sarext", pl.col("h"), pl.col("l"), **SAR_KW)).to_series().to_list()
    assert to_bits(got[2]) == to_bits(9.0399999999999991) and to_bits(got[3]) == to_bits(9.1583999999999985)


def test_mama_fails_on_the_sixth_valid_row_with_unordered_limits(plugin_path):
    kwargs = dict(fastlimit=0.05, slowlimit=0.5)
    five = pl.DataFrame({"x": [1.0, N, 2.0, 3.0, NAN, 4.0, 5.0]})
    got = five.select(plugin(plugin_path, "mama", pl.col("x"), **kwargs)).to_series()
    assert got.struct.field("fama").to_list()[5:] == [4.0, 5.0]
    six = pl.DataFrame({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]})
    with pytest.raises(Exception, match="panicked"):
        six.select(plugin(plugin_path, "mama", pl.col("x"), **kwargs))


def test_mavp_with_unordered_periods_fails_once_the_history_is_full(plugin_path):
    kwargs = dict(minperiod=5, maxperiod=3, matype=0)
    short = pl.DataFrame({"x": [1.0, 2.0], "p": [2.0, 2.0]})
    got = short.select(plugin(plugin_path, "mavp", pl.col("x"), pl.col("p"), **kwargs)).to_series()
    assert got.is_nan().all()
    full = pl.DataFrame({"x": [1.0, 2.0, 3.0], "p": [2.0, 2.0, 2.0]})
    with pytest.raises(Exception, match="panicked"):
        full.select(plugin(plugin_path, "mavp", pl.col("x"), pl.col("p"), **kwargs))


def test_windows_that_cannot_be_sized_fail_cleanly(plugin_path):
    frame = pl.DataFrame({"h": [2.0, 3.0], "l": [1.0, 2.0], "c": [1.5, 2.5]})
    huge = 2**59
    calls = [
        ("alma", [pl.col("c")], dict(period=huge, offset=0.85, sigma=6.0)),
        ("adaptive_ema", [pl.col("h"), pl.col("l"), pl.col("c")], dict(period=3, pds=huge)),
        ("ichimoku_cloud", [pl.col("h"), pl.col("l")], dict(p1=9, p2=26, p3=huge)),
        ("ta_stddev", [pl.col("c")], dict(period=huge, nbdev=1.0)),
    ]
    for name, exprs, kwargs in calls:
        with pytest.raises(Exception, match="panicked"):
            frame.select(plugin(plugin_path, name, *exprs, **kwargs))


def test_several_plugins_in_one_select_equal_one_at_a_time(plugin_path):
    rng = np.random.default_rng(7)
    n = 1_000_000
    close = 100.0 + np.cumsum(rng.normal(0.0, 1.0, n))
    spread = np.abs(rng.normal(0.0, 0.5, n))
    frame = pl.DataFrame({"h": close + spread, "l": close - spread, "c": close, "v": rng.uniform(100, 1000, n)})
    hlc = [pl.col("h"), pl.col("l"), pl.col("c")]
    exprs = [
        plugin(plugin_path, "keltner_channels", *hlc, ema_period=20, atr_period=10, multiplier=2.0).alias("k"),
        plugin(plugin_path, "mama", pl.col("c"), fastlimit=0.5, slowlimit=0.05).alias("m"),
        plugin(plugin_path, "ichimoku_cloud", pl.col("h"), pl.col("l"), p1=9, p2=26, p3=52).alias("i"),
        plugin(plugin_path, "adaptive_ema", *hlc, period=10, pds=500).alias("a"),
        plugin(plugin_path, "vpn", *hlc, pl.col("v"), period=14, smooth_period=3).alias("v"),
    ]
    together = frame.select(exprs)
    for e in exprs:
        alone = frame.select(e)
        assert column_bits(together.get_column(alone.columns[0])) == column_bits(alone.to_series())


def column_bits(s):
    parts = [s.struct.field(f) for f in s.struct.fields] if s.dtype == pl.Struct else [s]
    return [(p.name, p.null_count(), p.to_numpy().view(np.uint64).tobytes()) for p in parts]
