"""The six struct-output plug-ins (aroon, stoch, stochf, stochrsi, macdext,
macdfix) in a real Polars process: every field against the state run
directly (the test state library) on seeded random walks in several
layouts, the declared struct through Polars and through both entries at the
C level, a case table of worked examples and edges, and the failures."""
import ctypes
import math
import pickle
import random

import polars as pl
import pytest

from test_custom_plugins import Entries
from plugin_test_support import CANONICAL_NAN, KWARGS_TEXT, NAN_INPUTS, plugin, series, to_bits

NAN = float("nan")
INF = float("inf")
TYPE_TEXT = "invalid series dtype: expected `Float64`, got `{}` for series with name `{}`"


def code(matype):
    """Type byte to the states' code: 1 to 8 kept, 0 and 9 to 255 become 0."""
    return matype if 1 <= matype <= 8 else 0


def stoch_params(k):
    return (k["fastk_period"], k["slowk_period"], code(k["slowk_matype"]), k["slowd_period"], code(k["slowd_matype"]))


def stochf_params(k):
    return (k["fastk_period"], k["fastd_period"], code(k["fastd_matype"]))


def stochrsi_params(k):
    return (k["timeperiod"], k["fastk_period"], k["fastd_period"], code(k["fastd_matype"]))


def macdext_params(k):
    return (k["fastperiod"], code(k["fastmatype"]), k["slowperiod"], code(k["slowmatype"]),
            k["signalperiod"], code(k["signalmatype"]))


def stoch_kw(fk, sk, skm, sd, sdm):
    return {"fastk_period": fk, "slowk_period": sk, "slowk_matype": skm, "slowd_period": sd, "slowd_matype": sdm}


def stochf_kw(fk, fd, fdm):
    return {"fastk_period": fk, "fastd_period": fd, "fastd_matype": fdm}


def stochrsi_kw(tp, fk, fd, fdm):
    return {"timeperiod": tp, "fastk_period": fk, "fastd_period": fd, "fastd_matype": fdm}


def macdext_kw(f, fm, s, sm, g, gm):
    return {"fastperiod": f, "fastmatype": fm, "slowperiod": s, "slowmatype": sm, "signalperiod": g,
            "signalmatype": gm}


class Spec:
    def __init__(self, inputs, fields, keyword_sets, params):
        self.inputs, self.fields, self.keyword_sets, self.params = inputs, fields, keyword_sets, params


SPECS = {
    "aroon": Spec(2, ("down", "up"), [{"timeperiod": p} for p in (0, 1, 2, 3, 5, 14)],
                  lambda k: (k["timeperiod"],)),
    "stoch": Spec(3, ("slowk", "slowd"),
                  [stoch_kw(*a) for a in [(5, 3, 0, 3, 0), (5, 3, 1, 3, 1), (3, 2, 1, 4, 0), (1, 1, 0, 1, 0),
                                          (0, 0, 0, 0, 0), (14, 3, 9, 3, 255), (2, 0, 1, 2, 8), (4, 1, 1, 0, 1)]],
                  stoch_params),
    "stochf": Spec(3, ("fastk", "fastd"),
                   [stochf_kw(*a) for a in [(5, 3, 0), (5, 3, 1), (1, 1, 0), (0, 0, 0), (14, 3, 255), (3, 0, 1),
                                            (2, 6, 8)]],
                   stochf_params),
    "stochrsi": Spec(1, ("fastk", "fastd"),
                     [stochrsi_kw(*a) for a in [(14, 5, 3, 0), (5, 3, 3, 1), (0, 2, 2, 0), (1, 3, 1, 1), (2, 1, 1, 0),
                                                (3, 4, 0, 9), (6, 2, 5, 1)]],
                     stochrsi_params),
    "macdext": Spec(1, ("macd", "signal", "hist"),
                    [macdext_kw(*a) for a in [(12, 1, 26, 1, 9, 1), (26, 1, 12, 1, 9, 1), (3, 0, 6, 0, 2, 0),
                                              (5, 1, 3, 0, 4, 1), (4, 9, 7, 255, 3, 2), (0, 0, 0, 1, 0, 0),
                                              (2, 1, 5, 1, 0, 1), (1, 8, 1, 1, 1, 0)]],
                    macdext_params),
    "macdfix": Spec(1, ("macd", "signal", "hist"), [{"signalperiod": p} for p in (0, 1, 2, 9)],
                    lambda k: (k["signalperiod"],)),
}


def state_outputs(state_library, name, complete, kwargs):
    spec = SPECS[name]
    if not complete:
        return [[] for _ in spec.fields]
    columns = [list(c) for c in zip(*complete)]
    return state_library.run_outputs(name, columns, [float(v) for v in spec.params(kwargs)], len(spec.fields))


def expected_fields(state_library, name, columns, kwargs):
    """The shape's rule over the walked rows (as many as input 0 has, the
    others being at least as long): a null in any input gives null in every
    field, else a NaN gives NaN; the other rows are the state's steps."""
    rows = len(columns[0])
    kinds, complete = [], []
    for i in range(rows):
        row = [c[i] for c in columns]
        if any(v is None for v in row):
            kinds.append("null")
        elif any(math.isnan(v) for v in row):
            kinds.append("nan")
        else:
            kinds.append(len(complete))
            complete.append(row)
    outs = state_outputs(state_library, name, complete, kwargs)
    return {
        field: [None if k == "null" else CANONICAL_NAN if k == "nan" else to_bits(out[k]) for k in kinds]
        for field, out in zip(SPECS[name].fields, outs)
    }


def actual_fields(struct_series):
    frame = struct_series.struct.unnest()
    return {f: [None if v is None else to_bits(v) for v in frame[f].to_list()] for f in frame.columns}


def walk_columns(rng, n, k):
    """A random walk as high, low, close (or the close alone; high and low
    for two inputs), with ties, null, NaN and infinite rows."""
    close, high, low = [], [], []
    price = 100.0
    for _ in range(n):
        price = round(price + rng.gauss(0.0, 1.0), rng.choice([0, 1, 6]))
        close.append(price)
        high.append(price + round(abs(rng.gauss(0.0, 1.0)), rng.choice([0, 2])))
        low.append(price - round(abs(rng.gauss(0.0, 1.0)), 1))
    cols = [close] if k == 1 else [high, low, close][:k]
    for col in cols:
        for i in range(n):
            r = rng.random()
            if r < 0.05:
                col[i] = None
            elif r < 0.09:
                col[i] = rng.choice(NAN_INPUTS)
            elif r < 0.11:
                col[i] = rng.choice([INF, -INF, 0.0, -0.0])
    return cols


LAYOUTS = ["one_chunk", "sliced", "chunks", "others_longer"]


@pytest.mark.parametrize("name", sorted(SPECS))
def test_every_field_equals_the_state_on_random_walks(plugin_path, state_library, name):
    spec = SPECS[name]
    rng = random.Random(sum(map(ord, name)) * 17 + 3)
    for layout in LAYOUTS:
        n = rng.randrange(40, 120)
        cols = walk_columns(rng, n, spec.inputs)
        frame = pl.DataFrame([series(f"c{j}", cols[j], layout, rng) for j in range(spec.inputs)])
        exprs = [pl.col(f"c{j}") for j in range(spec.inputs)]
        if layout == "others_longer":
            # Input 0 decides the length; the surplus of the others is not read.
            m = n - rng.randrange(1, 10)
            exprs[0] = exprs[0].head(m)
            cols[0] = cols[0][:m]
        for kwargs in spec.keyword_sets:
            got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
            assert got.name == "c0" and got.null_count() == 0
            assert actual_fields(got) == expected_fields(state_library, name, cols, kwargs), (name, layout, kwargs)


@pytest.mark.parametrize("name", sorted(SPECS))
def test_declared_struct_and_unnest(plugin_path, name):
    spec = SPECS[name]
    frame = pl.LazyFrame({f"c{j}": [1.0, 2.0, 3.0] for j in range(spec.inputs)})
    expr = plugin(plugin_path, name, *[pl.col(f"c{j}") for j in range(spec.inputs)], **spec.keyword_sets[0])
    schema = frame.select(expr).collect_schema()
    assert list(schema.items()) == [("c0", pl.Struct({f: pl.Float64 for f in spec.fields}))]
    unnested = frame.select(expr).unnest("c0").collect()
    assert unnested.columns == list(spec.fields) and unnested.height == 3


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


def struct_schema(struct_name, fields):
    return (struct_name, "+s", [(f, "g", []) for f in fields])


def pickled(kwargs):
    return pickle.dumps(kwargs, protocol=5)


@pytest.mark.parametrize("name", sorted(SPECS))
def test_struct_and_field_literals_through_both_entries(entries, name):
    spec = SPECS[name]
    want = struct_schema(name, spec.fields)
    cols = [pl.Series(f"in{j}", [1.0, 2.0, 3.0]) for j in range(spec.inputs)]
    assert entries.compute(name, cols, pickled(spec.keyword_sets[0])) == (want, None)
    assert entries.field(name) == (want, None)
    others = [pl.Series("close", [1], dtype=pl.Int64), pl.Series("s", ["a"])]
    assert entries.field(name, others) == (want, None)


# --- case table -----------------------------------------------------------

def run(plugin_path, name, columns, kwargs):
    """The struct column of `name` over `columns` (lists; None a null)."""
    width = max([len(c) for c in columns] + [0])
    frame = pl.DataFrame({f"c{j}": pl.Series(list(c) + [0.0] * (width - len(c)), dtype=pl.Float64)
                          for j, c in enumerate(columns)})
    exprs = [pl.col(f"c{j}").head(len(c)) for j, c in enumerate(columns)]
    return frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()


def fields_of(plugin_path, name, columns, kwargs):
    frame = run(plugin_path, name, columns, kwargs).struct.unnest()
    return [frame[f].to_list() for f in frame.columns]


def first_pair_row(values):
    """1-based row of the first row whose every field is a number."""
    return next(i + 1 for i, row in enumerate(zip(*values)) if all(v is not None and not math.isnan(v) for v in row))


def is_nan(v):
    return v is not None and to_bits(v) == CANONICAL_NAN


def prices(n, seed):
    rng = random.Random(seed)
    price, high, low, close = 100.0, [], [], []
    for _ in range(n):
        price += rng.gauss(0.0, 1.0)
        close.append(price)
        high.append(price + 0.5 + abs(rng.gauss(0.0, 1.0)))
        low.append(price - 0.5 - abs(rng.gauss(0.0, 1.0)))
    return high, low, close


STOCH_553 = stoch_kw(5, 3, 0, 3, 0)
MACD_CODES = (0, 1, 2, 8, 9, 255)


@pytest.mark.parametrize("name", sorted(SPECS))
def test_zero_rows_give_an_empty_struct(plugin_path, name):
    spec = SPECS[name]
    got = run(plugin_path, name, [[]] * spec.inputs, spec.keyword_sets[0])
    assert got.len() == 0 and got.dtype == pl.Struct({f: pl.Float64 for f in spec.fields})


def test_null_and_nan_rows_null_first(plugin_path):
    high = [3.0, None, NAN, None, 4.0, 6.0, 5.0]
    low = [1.0, 2.0, 1.0, NAN, NAN, 2.0, 3.0]
    down, up = fields_of(plugin_path, "aroon", [high, low], {"timeperiod": 2})
    assert down[1] is None and up[1] is None and down[3] is None and up[3] is None
    assert all(is_nan(v) for v in (down[2], up[2], down[4], up[4]))
    # Rows 1, 6 and 7 are the only accepted ones: the first values come on the third.
    assert is_nan(down[5]) and is_nan(up[5])
    assert (down[6], up[6]) == (0.0, 50.0)


def test_aroon_values_and_periods(plugin_path):
    high = [1.0, 2.0, 3.0, 4.0, 5.0, 3.0, 2.0]
    low = [0.0, 1.0, 2.0, 3.0, 4.0, 1.0, 0.5]
    down, up = fields_of(plugin_path, "aroon", [high, low], {"timeperiod": 3})
    assert all(is_nan(v) for v in down[:3] + up[:3])
    f = 100.0 / 3.0
    # Row 4: lowest low 3 rows back, highest high on the row; row 7: low 0.5
    # on the row, high 5 two rows back.
    assert [down[3], up[3]] == [0.0 * f, 3.0 * f]
    assert [down[6], up[6]] == [3.0 * f, 1.0 * f]
    for p in (0, 1):
        assert all(is_nan(v) for col in fields_of(plugin_path, "aroon", [high, low], {"timeperiod": p}) for v in col)
    rising = [float(i) for i in range(20)]
    _, up = fields_of(plugin_path, "aroon", [rising, rising], {"timeperiod": 11})
    assert up[11:] == [100.00000000000001] * 9
    # At period 14 the factor form, not 100 * k / 14.
    steps = [10.0, 20.0, 30.0, 40.0] + [39.0 - i for i in range(16)]
    _, up = fields_of(plugin_path, "aroon", [steps, steps], {"timeperiod": 14})
    assert up[14] == 3.0 * (100.0 / 14.0) and up[14] != 100.0 * 3.0 / 14.0


def test_input_zero_decides_the_length(plugin_path):
    high, low = [2.0, 3.0, 4.0], [1.0, 2.0, 3.0, 1.0, 0.0]
    assert run(plugin_path, "aroon", [high, low], {"timeperiod": 2}).len() == 3
    for low in ([1.0, 2.0], [1.0], []):
        with pytest.raises(pl.exceptions.ComputeError) as err:
            run(plugin_path, "aroon", [high, low], {"timeperiod": 2})
        assert (f"lengths don't match: expected struct fields to have given length. given = 3, "
                f"field length = {len(low)}.") in str(err.value)
    # A literal low of one row: no row copied over the column.
    frame = pl.DataFrame({"h": [1.0, 2.0, 3.0, 4.0]})
    with pytest.raises(pl.exceptions.ComputeError, match="given = 4, field length = 1"):
        frame.select(plugin(plugin_path, "aroon", pl.col("h"), pl.lit(1.0), timeperiod=2))
    with pytest.raises(pl.exceptions.ComputeError, match="given = 4, field length = 1"):
        frame.select(plugin(plugin_path, "stochf", pl.col("h"), pl.col("h"), pl.lit(1.0), **stochf_kw(2, 2, 0)))


def test_stochastic_warm_ups_and_flat_window(plugin_path):
    high, low, close = prices(40, 3)
    assert first_pair_row(fields_of(plugin_path, "stoch", [high, low, close], STOCH_553)) == 9
    assert first_pair_row(fields_of(plugin_path, "stochf", [high, low, close], stochf_kw(5, 3, 0))) == 7
    assert first_pair_row(fields_of(plugin_path, "stochrsi", [close], stochrsi_kw(14, 5, 3, 0))) == 21
    flat = [5.0] * 8
    k, d = fields_of(plugin_path, "stochf", [flat, flat, flat], stochf_kw(3, 2, 0))
    assert k[3:] == [50.0] * 5 and d[3:] == [50.0] * 5
    k, d = fields_of(plugin_path, "stochrsi", [flat], stochrsi_kw(2, 2, 1, 0))
    assert k[3:] == [50.0] * 5


def test_type_bytes(plugin_path):
    high, low, close = prices(40, 5)
    makers = {
        "stoch": ([high, low, close], lambda m: stoch_kw(5, 3, m, 3, m)),
        "stochf": ([high, low, close], lambda m: stochf_kw(5, 3, m)),
        "stochrsi": ([close], lambda m: stochrsi_kw(5, 4, 3, m)),
        "macdext": ([close], lambda m: macdext_kw(4, m, 8, m, 3, m)),
    }
    for name, (cols, make) in makers.items():
        runs = {m: actual_fields(run(plugin_path, name, cols, make(m))) for m in (0, 1, 2, 8, 9, 255)}
        assert runs[0] == runs[2] == runs[8] == runs[9] == runs[255], name
        assert runs[1] != runs[0], name


def test_stochrsi_periods_below_two_and_fastk_zero(plugin_path, entries):
    _, _, close = prices(30, 7)
    for tp in (0, 1):
        assert all(is_nan(v) for col in fields_of(plugin_path, "stochrsi", [close], stochrsi_kw(tp, 3, 2, 0))
                   for v in col)
    kw = stochrsi_kw(14, 0, 3, 0)
    assert entries.compute("stochrsi", [pl.Series("x", close)], pickled(kw)) == (None, "PANIC")
    with pytest.raises(Exception, match="panicked"):
        run(plugin_path, "stochrsi", [close], kw)
    # Without an accepted row the step never runs: the column returns.
    for col in fields_of(plugin_path, "stochrsi", [[None, NAN, None]], kw):
        assert col[0] is None and is_nan(col[1]) and col[2] is None


def test_macd_variants(plugin_path):
    _, _, close = prices(60, 9)
    for f, s, g in ((3, 6, 2), (6, 3, 4), (5, 5, 1)):
        for fm, sm, gm in ((0, 0, 0), (1, 1, 1), (1, 0, 1), (0, 1, 2)):
            values = fields_of(plugin_path, "macdext", [close], macdext_kw(f, fm, s, sm, g, gm))
            assert first_pair_row(values) == max(f, s) + g - 1, (f, s, g, fm, sm, gm)
    base = actual_fields(run(plugin_path, "macdext", [close], macdext_kw(4, 0, 7, 0, 3, 0)))
    for c in (9, 255):
        for pos in ("fastmatype", "slowmatype", "signalmatype"):
            kw = macdext_kw(4, 0, 7, 0, 3, 0) | {pos: c}
            assert actual_fields(run(plugin_path, "macdext", [close], kw)) == base
    assert (actual_fields(run(plugin_path, "macdext", [close], macdext_kw(12, 1, 5, 1, 4, 1)))
            == actual_fields(run(plugin_path, "macdext", [close], macdext_kw(5, 1, 12, 1, 4, 1))))
    assert first_pair_row(fields_of(plugin_path, "macdfix", [close], {"signalperiod": 9})) == 34
    macd, signal, hist = fields_of(plugin_path, "macdfix", [close], {"signalperiod": 1})
    assert first_pair_row([macd, signal, hist]) == 26 and hist[25] == 0.0


@pytest.mark.parametrize("name", ["stochrsi", "macdext", "macdfix"])
def test_a_second_input_is_ignored(plugin_path, name):
    kw = SPECS[name].keyword_sets[0]
    _, _, close = prices(50, 11)
    frame = pl.DataFrame({"x": close, "i": list(range(50))})
    alone = frame.select(plugin(plugin_path, name, pl.col("x"), **kw)).to_series()
    extra = frame.select(plugin(plugin_path, name, pl.col("x"), pl.col("i"), **kw)).to_series()
    assert actual_fields(alone) == actual_fields(extra)


# --- failures ---------------------------------------------------------------

@pytest.mark.parametrize("name", sorted(SPECS))
def test_kwargs_come_first(entries, name):
    spec = SPECS[name]
    kw = spec.keyword_sets[0]
    good = [pl.Series(f"in{j}", [1.0, 2.0]) for j in range(spec.inputs)]
    last = list(kw)[-1]
    missing = pickled({k: v for k, v in kw.items() if k != last})
    for inputs in (good, [], [pl.Series("i", [1, 2])]):
        assert entries.compute(name, inputs, missing) == (None, KWARGS_TEXT.format(f"decoding error: missing field `{last}`"))
    raw = pickled(kw)
    assert entries.compute(name, good, raw + b"\x00") == (
        None, KWARGS_TEXT.format(f"eval error at offset {len(raw)}: trailing bytes found"))
    types = [f for f in kw if f.endswith("matype")]
    for f in types:
        text = KWARGS_TEXT.format("decoding error: invalid value: integer `256`, expected u8")
        assert entries.compute(name, good, pickled(kw | {f: 256})) == (None, text)


@pytest.mark.parametrize("name", sorted(SPECS))
def test_presence_then_type_per_position(entries, name):
    spec = SPECS[name]
    kw = pickled(spec.keyword_sets[0])
    good = [pl.Series(f"in{j}", [1.0, 2.0]) for j in range(spec.inputs)]
    for pos in range(spec.inputs):
        # Missing at this position (the earlier ones passed): "PANIC".
        assert entries.compute(name, good[:pos], kw) == (None, "PANIC")
        for bad, shown in ((pl.Series("i", [1, 2]), "i64"), (pl.Series("s", [1.0, 2.0], dtype=pl.Float32), "f32")):
            inputs = good[:pos] + [bad] + good[pos + 1:]
            assert entries.compute(name, inputs, kw) == (None, TYPE_TEXT.format(shown, bad.name))
            # Before a missing later position.
            assert entries.compute(name, good[:pos] + [bad], kw) == (None, TYPE_TEXT.format(shown, bad.name))


def test_field_entry_with_an_unreadable_schema(plugin_path):
    lib = ctypes.CDLL(plugin_path)
    lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
    for name in SPECS:
        slot = (ctypes.c_byte * 72)(*range(72))
        getattr(lib, f"_polars_plugin_field_{name}")(None, ctypes.c_size_t(1), ctypes.byref(slot))
        assert lib._polars_plugin_get_last_error_message() == b"PANIC"
        assert bytes(slot) == bytes(range(72))


@pytest.mark.parametrize("period", [2**59, 2**63 - 1])
def test_periods_too_large(plugin_path, period):
    x = [1.0, 2.0, None, 4.0]
    hlc = [[2.0, 3.0, None, 5.0], [1.0, 2.0, 1.0, 3.0], [1.5, 2.5, 2.0, 4.0]]
    p = period
    rings = [
        ("stoch", hlc, stoch_kw(p, 3, 1, 3, 1)), ("stoch", hlc, stoch_kw(2, p, 0, 3, 1)),
        ("stoch", hlc, stoch_kw(2, 3, 1, p, 9)), ("stochf", hlc, stochf_kw(p, 2, 1)),
        ("stochf", hlc, stochf_kw(2, p, 0)), ("stochrsi", [x], stochrsi_kw(2, 1, p, 0)),
        ("macdext", [x], macdext_kw(p, 0, 3, 1, 2, 1)), ("macdext", [x], macdext_kw(2, 1, 3, 1, p, 8)),
    ]
    for name, cols, kw in rings:
        with pytest.raises(Exception, match="panicked"):
            run(plugin_path, name, cols, kw)
    no_rings = [
        ("aroon", hlc[:2], {"timeperiod": p}), ("stoch", hlc, stoch_kw(2, p, 1, p, 1)),
        ("stochf", hlc, stochf_kw(2, p, 1)), ("stochrsi", [x], stochrsi_kw(p, p, p, 1)),
        ("macdext", [x], macdext_kw(p, 1, p, 1, p, 1)), ("macdfix", [x], {"signalperiod": p}),
    ]
    for name, cols, kw in no_rings:
        for col in fields_of(plugin_path, name, cols, kw):
            assert col[2] is None and all(is_nan(v) for i, v in enumerate(col) if i != 2), (name, kw)


def test_periods_beyond_the_rows_give_the_warm_up_quickly(plugin_path):
    high, low, close = prices(5000, 13)
    big = 2**40
    for name, cols, kw in [
        ("stoch", [high, low, close], stoch_kw(big, 3, 0, 3, 0)), ("stoch", [high, low, close], stoch_kw(3, big, 0, 3, 0)),
        ("stochf", [high, low, close], stochf_kw(3, big, 0)), ("stochrsi", [close], stochrsi_kw(3, 3, big, 0)),
        ("macdext", [close], macdext_kw(3, 0, big, 0, 3, 0)),
    ]:
        assert all(is_nan(v) for col in fields_of(plugin_path, name, cols, kw) for v in col), (name, kw)
