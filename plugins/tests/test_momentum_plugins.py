"""The 21 single-output momentum plug-ins in a real Polars process: every
plug-in against its state run directly (the test state library; a
transcription of the Chande momentum step for cmo) on seeded random walks in
several layouts, a case table of worked examples and edges, and the
failures."""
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

# name: (inputs, keyword sets of the random test)
SINGLE = [{"timeperiod": p} for p in (0, 1, 2, 3, 5, 14)]
APO = [
    {"fastperiod": f, "slowperiod": s, "matype": m}
    for f, s, m in [(3, 5, 0), (5, 3, 0), (2, 3, 1), (12, 4, 1), (0, 4, 0), (4, 0, 1), (4, 4, 8), (3, 6, 255), (1, 1, 2)]
]
SAR = [
    {"optinacceleration": a, "optinmaximum": m}
    for a, m in [(0.02, 0.2), (0.3, 0.1), (0.0, 0.0), (0.1, 0.5)]
]
ULTOSC = [
    {"timeperiod1": a, "timeperiod2": b, "timeperiod3": c}
    for a, b, c in [(2, 3, 5), (5, 3, 2), (0, 0, 0), (1, 2, 3), (7, 14, 28), (0, 4, 1)]
]
PLUGINS = {
    "mom": (1, SINGLE), "roc": (1, SINGLE), "rocp": (1, SINGLE), "rocr": (1, SINGLE), "rocr100": (1, SINGLE),
    "trix": (1, SINGLE), "cmo": (1, SINGLE),
    "adx": (3, SINGLE), "adxr": (3, SINGLE), "dx": (3, SINGLE), "plus_di": (3, SINGLE), "minus_di": (3, SINGLE),
    "plus_dm": (2, SINGLE), "minus_dm": (2, SINGLE),
    "apo": (1, APO), "ppo": (1, APO), "aroonosc": (2, SINGLE), "sar": (2, SAR), "cci": (3, SINGLE),
    "willr": (3, SINGLE), "ultosc": (3, ULTOSC),
}
assert len(PLUGINS) == 21
RING_BACKED = ("mom", "roc", "rocp", "rocr", "rocr100")


def ma_type_code(matype):
    """The plug-ins' one mapping: 1 to 8 kept, 0 and 9 to 255 become 0."""
    return matype if 1 <= matype <= 8 else 0


def cmo_rows(values, period):
    """The Chande momentum step, transcribed: plain sums of the first n
    differences, then gain + (sum - sum / n); (Sg - Sl) * 100 / t for t > 0."""
    p = float(period)
    prev, count, sg, sl, out = None, 0, 0.0, 0.0, []
    for x in values:
        if period < 2:
            out.append(NAN)
            continue
        if prev is None:
            prev = x
            out.append(NAN)
            continue
        d, prev = x - prev, x
        gain, loss = (d, 0.0) if d > 0.0 else (0.0, -d)
        if count < period:
            count += 1
            sg += gain
            sl += loss
            if count < period:
                out.append(NAN)
                continue
        else:
            sg = gain + (sg - sg / p)
            sl = loss + (sl - sl / p)
        t = sg + sl
        out.append((sg - sl) * 100.0 / t if t > 0.0 else 0.0)
    return out


def state_rows(state_library, name, complete, kwargs):
    """The state run directly over the complete rows."""
    if not complete:
        return []
    columns = [list(c) for c in zip(*complete)]
    if name == "cmo":
        return cmo_rows(columns[0], kwargs["timeperiod"])
    if name in ("apo", "ppo"):
        params = (kwargs["fastperiod"], kwargs["slowperiod"], ma_type_code(kwargs["matype"]))
    else:
        params = tuple(kwargs.values())
    return state_library.run(name, columns, [float(v) for v in params])


def expected_rows(state_library, name, columns, kwargs):
    """The template's rule: a null in any input gives null, else a NaN gives
    the quiet NaN; the other rows are the state's steps."""
    kinds, complete = split_rows(columns)
    values = state_rows(state_library, name, complete, kwargs)
    return [None if k == "null" else CANONICAL_NAN if k == "nan" else to_bits(values[k]) for k in kinds]


def walk_columns(rng, n, k):
    """A random walk as high, low, close (or the close alone), with ties,
    null, NaN and infinite rows in each column on its own."""
    close, high, low = [], [], []
    price = 100.0
    for _ in range(n):
        price = round(price + rng.gauss(0.0, 1.0), rng.choice([0, 1, 6]))
        spread = round(abs(rng.gauss(0.0, 1.0)), rng.choice([0, 2]))
        close.append(price)
        high.append(price + spread)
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


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_plugin_equals_its_state_on_random_walks(plugin_path, state_library, name):
    k, keyword_sets = PLUGINS[name]
    rng = random.Random(sum(map(ord, name)) * 31 + 5)
    for layout in LAYOUTS:
        n = rng.randrange(40, 100)
        cols = walk_columns(rng, n, k)
        frame = pl.DataFrame([series(f"c{j}", cols[j], layout, rng) for j in range(k)])
        exprs = [pl.col(f"c{j}") for j in range(k)]
        if layout == "unequal":
            exprs, cols = cut_to_unequal_lengths(rng, n, exprs, cols)
        for kwargs in keyword_sets:
            got = frame.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series()
            assert got.name == "c0"
            assert actual_rows(got) == expected_rows(state_library, name, cols, kwargs), (name, layout, kwargs)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_over_groups_equals_separate_calls(plugin_path, name):
    k, keyword_sets = PLUGINS[name]
    rng = random.Random(len(name) * 7 + 1)
    groups = {g: walk_columns(rng, rng.randrange(20, 50), k) for g in ("a", "b", "c")}
    kwargs = keyword_sets[min(3, len(keyword_sets) - 1)]
    over, separate = over_and_separate_rows(plugin_path, name, groups, k, kwargs)
    assert over == separate


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_planned_field_is_input_zero_as_float64(plugin_path, name):
    k, keyword_sets = PLUGINS[name]
    frame = pl.LazyFrame({"hi gh": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0]})
    exprs = [pl.col("hi gh"), pl.col("s"), pl.col("f")][:k]
    schema = frame.select(plugin(plugin_path, name, *exprs, **keyword_sets[0])).collect_schema()
    assert list(schema.items()) == [("hi gh", pl.Float64)]


ANY = "any number"
HLC = ([10.0, 11.0], [9.0, 10.0], [9.5, 10.5])
DM_HL = ([10.0, 11.0, 13.0, 12.0], [9.0, 10.0, 11.0, 10.0])
SERIES6 = [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0]]
FLAT3 = ([5.0] * 6, [5.0] * 6, [5.0] * 6)
CASES = [
    # Rate of change.
    ("mom", [[1.0, 2.0, 3.0, 4.0, 5.0]], {"timeperiod": 3}, [NAN, NAN, NAN, 3.0, 3.0]),
    ("mom", [[4.0, 5.0]], {"timeperiod": 1}, [NAN, 1.0]),
    ("roc", [[4.0, 5.0]], {"timeperiod": 1}, [NAN, 25.0]),
    ("rocp", [[4.0, 5.0]], {"timeperiod": 1}, [NAN, 0.25]),
    ("rocr", [[4.0, 5.0]], {"timeperiod": 1}, [NAN, 1.25]),
    ("rocr100", [[4.0, 5.0]], {"timeperiod": 1}, [NAN, 125.0]),
    ("roc", [[10.0, 11.0]], {"timeperiod": 1}, [NAN, 10.0]),
    ("roc", [[0.0, 5.0]], {"timeperiod": 1}, [NAN, 0.0]),
    ("rocp", [[-0.0, 5.0]], {"timeperiod": 1}, [NAN, 0.0]),
    ("rocr", [[0.0, 5.0]], {"timeperiod": 1}, [NAN, 0.0]),
    ("rocr100", [[0.0, 5.0]], {"timeperiod": 1}, [NAN, 0.0]),
    ("mom", [[3.0, 0.0, -2.0]], {"timeperiod": 0}, [0.0, 0.0, 0.0]),
    ("roc", [[3.0, 0.0, -2.0]], {"timeperiod": 0}, [0.0, 0.0, -0.0]),
    ("rocr", [[3.0, 0.0, -2.0]], {"timeperiod": 0}, [1.0, 0.0, 1.0]),
    ("rocr100", [[3.0, 0.0, -2.0]], {"timeperiod": 0}, [100.0, 0.0, 100.0]),
    ("mom", [[1.0, N, 2.0, 3.0, 4.0, 5.0]], {"timeperiod": 2}, [NAN, N, NAN, 2.0, 2.0, 2.0]),
    ("mom", [[1.0, NAN, 2.0, 3.0]], {"timeperiod": 1}, [NAN, NAN, 1.0, 1.0]),
    ("roc", [[]], {"timeperiod": 1}, []),
    # trix and cmo.
    ("cmo", [[1.0, 2.0, 3.0, 2.0, 1.0]], {"timeperiod": 2}, [NAN, NAN, 100.0, 0.0, -50.0]),
    ("cmo", [[1.0, 2.0, 3.0, 4.0]], {"timeperiod": 2}, [NAN, NAN, 100.0, 100.0]),
    ("cmo", [[7.0] * 5], {"timeperiod": 3}, [NAN, NAN, NAN, 0.0, 0.0]),
    ("cmo", [[1.0, N, 2.0, NAN, 3.0, 2.0]], {"timeperiod": 2}, [NAN, N, NAN, NAN, 100.0, 0.0]),
    ("cmo", [[1.0, 2.0, N, 3.0]], {"timeperiod": 1}, [NAN, NAN, N, NAN]),
    ("cmo", [[1.0, 2.0, 3.0]], {"timeperiod": 0}, [NAN, NAN, NAN]),
    ("trix", SERIES6, {"timeperiod": 2}, [NAN, NAN, NAN, NAN, 40.0, 28.57142857142857]),
    ("trix", [[0.0] * 6], {"timeperiod": 2}, [NAN, NAN, NAN, NAN, 0.0, 0.0]),
    ("trix", [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]], {"timeperiod": 3}, [NAN] * 7),
    ("trix", SERIES6, {"timeperiod": 1}, [NAN] * 6),
    ("trix", [[1.0, N, 2.0]], {"timeperiod": 0}, [NAN, N, NAN]),
    # Directional movement.
    ("dx", HLC, {"timeperiod": 1}, [NAN, 100.0]),
    ("plus_di", HLC, {"timeperiod": 1}, [NAN, 200.0 / 3.0]),
    ("minus_di", HLC, {"timeperiod": 1}, [NAN, 0.0]),
    ("dx", HLC, {"timeperiod": 0}, [NAN, NAN]),
    ("adx", HLC, {"timeperiod": 1}, [NAN, NAN]),
    ("adxr", HLC, {"timeperiod": 1}, [NAN, NAN]),
    ("plus_dm", DM_HL, {"timeperiod": 2}, [NAN, 1.0, 2.5, 1.25]),
    ("minus_dm", DM_HL, {"timeperiod": 2}, [NAN, 0.0, 0.0, 1.0]),
    ("plus_dm", DM_HL, {"timeperiod": 1}, [NAN, 1.0, 2.0, 0.0]),
    ("minus_dm", DM_HL, {"timeperiod": 1}, [NAN, 0.0, 0.0, 1.0]),
    ("plus_dm", DM_HL, {"timeperiod": 0}, [NAN] * 4),
    ("dx", FLAT3, {"timeperiod": 2}, [NAN] * 6),
    ("plus_di", FLAT3, {"timeperiod": 2}, [NAN] * 6),
    ("minus_di", FLAT3, {"timeperiod": 2}, [NAN] * 6),
    ("adx", FLAT3, {"timeperiod": 2}, [NAN] * 6),
    ("adxr", FLAT3, {"timeperiod": 2}, [NAN] * 6),
    ("plus_dm", FLAT3[:2], {"timeperiod": 2}, [NAN] + [0.0] * 5),
    ("minus_dm", FLAT3[:2], {"timeperiod": 2}, [NAN] + [0.0] * 5),
    # A null close hides the whole bar: the next bar is measured against the first.
    ("plus_di", ([10.0, 30.0, 11.0], [9.0, 1.0, 10.0], [9.5, N, 10.5]), {"timeperiod": 1}, [NAN, N, 200.0 / 3.0]),
    ("plus_di", ([10.0, 30.0, 11.0], [9.0, NAN, 10.0], [9.5, 2.0, 10.5]), {"timeperiod": 1}, [NAN, NAN, 200.0 / 3.0]),
    # Oscillators.
    ("apo", SERIES6, {"fastperiod": 3, "slowperiod": 5, "matype": 0}, [NAN] * 4 + [1.0, 1.0]),
    ("ppo", SERIES6, {"fastperiod": 3, "slowperiod": 5, "matype": 0}, [NAN] * 4 + [(4.0 - 3.0) / 3.0 * 100.0, 25.0]),
    ("apo", [[1.0, 2.0, 3.0, 4.0]], {"fastperiod": 2, "slowperiod": 3, "matype": 1}, [NAN, NAN, 0.5, 0.5]),
    ("apo", SERIES6, {"fastperiod": 5, "slowperiod": 3, "matype": 0}, [NAN] * 4 + [-1.0, -1.0]),
    ("apo", [[0.0] * 6], {"fastperiod": 3, "slowperiod": 5, "matype": 0}, [NAN] * 4 + [0.0, 0.0]),
    ("ppo", [[0.0] * 6], {"fastperiod": 3, "slowperiod": 5, "matype": 0}, [NAN] * 6),
    ("ppo", [[0.0] * 6], {"fastperiod": 2, "slowperiod": 3, "matype": 1}, [NAN] * 6),
    ("apo", SERIES6, {"fastperiod": 0, "slowperiod": 3, "matype": 1}, [NAN] * 6),
    ("willr", FLAT3, {"timeperiod": 3}, [NAN, NAN, 0.0, 0.0, 0.0, 0.0]),
    ("willr", FLAT3, {"timeperiod": 1}, [NAN] * 6),
    ("cci", ([3.0] * 5, [1.0] * 5, [2.0] * 5), {"timeperiod": 3}, [NAN, NAN, 0.0, 0.0, 0.0]),
    ("cci", ([3.0] * 5, [1.0] * 5, [2.0] * 5), {"timeperiod": 0}, [NAN] * 5),
    ("aroonosc", ([2.0, 1.0, 3.0], [1.0, 2.0, 2.0]), {"timeperiod": 2}, [NAN, NAN, 100.0]),
    ("aroonosc", ([2.0, 1.0, 3.0], [1.0, 2.0, 2.0]), {"timeperiod": 1}, [NAN, NAN, NAN]),
    ("aroonosc", ([2.0, N, 1.0, 3.0], [1.0, 0.0, 2.0, 2.0]), {"timeperiod": 2}, [NAN, N, NAN, 100.0]),
    ("sar", ([10.0, 11.0, 12.0, 11.5], [9.0, 10.0, 11.0, 10.0]),
     {"optinacceleration": 0.3, "optinmaximum": 0.1}, [NAN, ANY, ANY, ANY]),
    ("ultosc", HLC, {"timeperiod1": 0, "timeperiod2": 0, "timeperiod3": 0}, [NAN, 0.0]),
    ("ultosc", ([5.0] * 4, [5.0] * 4, [5.0] * 4), {"timeperiod1": 1, "timeperiod2": 1, "timeperiod3": 1},
     [NAN, 0.0, 0.0, 0.0]),
    ("ultosc", ([1.0, 2.0, 3.0, 4.0], [1.0, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0, 5.0]),
     {"timeperiod1": 1, "timeperiod2": 2, "timeperiod3": 3}, [NAN] * 3),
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
        elif w is ANY:
            assert g is not None and math.isfinite(g), (got, expected)
        elif math.isnan(w):
            assert g is not None and to_bits(g) == CANONICAL_NAN, (got, expected)
        else:
            assert g is not None and to_bits(g) == to_bits(w), (got, expected)


def moving_prices(n, seed):
    rng = random.Random(seed)
    price, high, low, close = 100.0, [], [], []
    for _ in range(n):
        price += rng.gauss(0.0, 1.0)
        close.append(price)
        high.append(price + 0.5 + abs(rng.gauss(0.0, 1.0)))
        low.append(price - 0.5 - abs(rng.gauss(0.0, 1.0)))
    return high, low, close


def first_number(values):
    return next(i + 1 for i, v in enumerate(values) if not math.isnan(v))


def test_directional_warm_up_at_period_14(plugin_path):
    high, low, close = moving_prices(60, 3)
    first = {
        name: first_number(run_case(plugin_path, name, [high, low, close][:k], {"timeperiod": 14}).to_list())
        for name, k in [("dx", 3), ("plus_di", 3), ("minus_di", 3), ("adx", 3), ("adxr", 3), ("plus_dm", 2),
                        ("minus_dm", 2)]
    }
    assert first == {"dx": 15, "plus_di": 15, "minus_di": 15, "adx": 28, "adxr": 41, "plus_dm": 14, "minus_dm": 14}
    # Row 14 of plus_dm is the plain sum of the one-bar movements of rows 2 to 14.
    total = 0.0
    for i in range(1, 14):
        up, down = high[i] - high[i - 1], low[i - 1] - low[i]
        total += up if up > down and up > 0.0 else 0.0
    assert run_case(plugin_path, "plus_dm", [high, low], {"timeperiod": 14}).to_list()[13] == total


def test_type_byte_zero_and_nine_to_255_are_the_simple_average(plugin_path):
    rng = random.Random(11)
    values = [[100.0 + rng.gauss(0.0, 3.0) for _ in range(40)]]
    for name in ("apo", "ppo"):
        runs = {m: actual_rows(run_case(plugin_path, name, values, {"fastperiod": 3, "slowperiod": 7, "matype": m}))
                for m in (0, 1, 2, 8, 9, 255)}
        assert runs[0] == runs[2] == runs[8] == runs[9] == runs[255]
        assert runs[1] != runs[0]


def test_ultosc_weights_follow_the_record_order(plugin_path):
    high, low, close = moving_prices(45, 5)
    a = run_case(plugin_path, "ultosc", [high, low, close], {"timeperiod1": 7, "timeperiod2": 14, "timeperiod3": 28})
    b = run_case(plugin_path, "ultosc", [high, low, close], {"timeperiod1": 28, "timeperiod2": 14, "timeperiod3": 7})
    a, b = a.to_list(), b.to_list()
    assert all(math.isnan(v) for v in a[:28] + b[:28])
    assert all(math.isfinite(v) for v in a[28:] + b[28:])
    assert a[28:] != b[28:]


# --- failures ----------------------------------------------------------------


def some_kwargs(name):
    return PLUGINS[name][1][0]


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_missing_field_is_the_wrapped_kwargs_text(plugin_path, name):
    k = PLUGINS[name][0]
    kwargs = dict(some_kwargs(name))
    missing = list(kwargs)[-1]
    del kwargs[missing]
    kwargs["other"] = 1
    frame = pl.DataFrame({f"c{j}": [1.0] for j in range(k)})
    with pytest.raises(pl.exceptions.ComputeError) as err:
        frame.select(plugin(plugin_path, name, *[pl.col(f"c{j}") for j in range(k)], **kwargs))
    assert KWARGS_TEXT.format(f"decoding error: missing field `{missing}`") in str(err.value)


def test_matype_256_is_a_kwargs_failure(plugin_path):
    frame = pl.DataFrame({"x": [1.0]})
    for name in ("apo", "ppo"):
        with pytest.raises(pl.exceptions.ComputeError) as err:
            frame.select(plugin(plugin_path, name, pl.col("x"), fastperiod=2, slowperiod=3, matype=256))
        assert KWARGS_TEXT.format("decoding error: invalid value: integer `256`, expected u8") in str(err.value)


def test_kwargs_are_checked_before_the_inputs(plugin_path):
    frame = pl.DataFrame({"i": [1, 2]})
    with pytest.raises(pl.exceptions.ComputeError) as err:
        frame.select(plugin(plugin_path, "willr", pl.col("i"), window=3))
    assert "could not parse kwargs" in str(err.value)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_presence_then_type_per_position(plugin_path, name):
    k = PLUGINS[name][0]
    kwargs = some_kwargs(name)
    frame = pl.DataFrame({
        "f": [1.0, 2.0], "g": [2.0, 3.0], "h": [0.5, 1.0],
        "i": [1, 2], "s": pl.Series([1.0, 2.0], dtype=pl.Float32),
    })
    good = [pl.col("f"), pl.col("g"), pl.col("h")]
    for pos in range(k):
        for col, shown in (("i", "i64"), ("s", "f32")):
            exprs = good[:pos] + [pl.col(col)] + good[pos + 1:k]
            with pytest.raises(pl.exceptions.ComputeError) as err:
                frame.select(plugin(plugin_path, name, *exprs, **kwargs))
            text = f"invalid series dtype: expected `Float64`, got `{shown}` for series with name `{col}`"
            assert text in str(err.value)
    # A wrong type before the missing position is reported first.
    if k > 1:
        with pytest.raises(pl.exceptions.ComputeError, match="got `i64`"):
            frame.select(plugin(plugin_path, name, pl.col("i"), **kwargs))
    # Extra inputs are not read, whatever their type.
    extra = good[:k] + [pl.col("s"), pl.col("i")]
    with_extra = frame.select(plugin(plugin_path, name, *extra, **kwargs)).to_series()
    alone = frame.select(plugin(plugin_path, name, *good[:k], **kwargs)).to_series()
    assert actual_rows(with_extra) == actual_rows(alone)


def pickled(kwargs):
    return pickle.dumps(kwargs, protocol=5)


@pytest.mark.parametrize("name", sorted(PLUGINS))
def test_entries_without_inputs_fail_as_panic_and_leave_the_slot(plugin_path, name):
    lib = ctypes.CDLL(plugin_path)
    lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
    kwargs = pickled(some_kwargs(name))
    slot = _Column(1, 2, 3, 4, 5)
    getattr(lib, f"_polars_plugin_{name}")(None, ctypes.c_size_t(0), kwargs, ctypes.c_size_t(len(kwargs)),
                                           ctypes.byref(slot))
    assert lib._polars_plugin_get_last_error_message() == b"PANIC"
    assert [slot.schema, slot.arrays, slot.count, slot.release, slot.private_data] == [1, 2, 3, 4, 5]
    # Trailing bytes after the pickled record: the kwargs text, before any input is looked at.
    getattr(lib, f"_polars_plugin_{name}")(None, ctypes.c_size_t(0), kwargs + b"\x00", ctypes.c_size_t(len(kwargs) + 1),
                                           ctypes.byref(slot))
    text = lib._polars_plugin_get_last_error_message().decode()
    assert text == KWARGS_TEXT.format(f"eval error at offset {len(kwargs)}: trailing bytes found")
    assert slot.release == 4
    # The output-field entry with no input field.
    lib._polars_plugin_get_last_error_message()
    field = (ctypes.c_byte * 72)(*range(72))
    getattr(lib, f"_polars_plugin_field_{name}")(None, ctypes.c_size_t(0), ctypes.byref(field))
    assert lib._polars_plugin_get_last_error_message() == b"PANIC"
    assert bytes(field) == bytes(range(72))


@pytest.mark.parametrize("period", [2**59, 2**63 - 1])
def test_periods_too_large_for_a_window(plugin_path, period):
    x = [1.0, 2.0, None, 4.0]
    hlc = [[2.0, 3.0, None, 5.0], [1.0, 2.0, 1.0, 3.0], [1.5, 2.5, 2.0, 4.0]]
    for name in RING_BACKED:
        with pytest.raises(Exception, match="panicked"):
            run_case(plugin_path, name, [x], {"timeperiod": period})
    for name in ("apo", "ppo"):
        for kwargs in ({"fastperiod": period, "slowperiod": 3, "matype": 0},
                       {"fastperiod": 2, "slowperiod": period, "matype": 9}):
            with pytest.raises(Exception, match="panicked"):
                run_case(plugin_path, name, [x], kwargs)
        got = run_case(plugin_path, name, [x], {"fastperiod": period, "slowperiod": period, "matype": 1}).to_list()
        assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2)
    for name, (k, keyword_sets) in PLUGINS.items():
        if name in RING_BACKED or keyword_sets is not SINGLE:
            continue
        got = run_case(plugin_path, name, (hlc if k > 1 else [x])[:k], {"timeperiod": period}).to_list()
        assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2), name
    got = run_case(plugin_path, "ultosc", hlc, {"timeperiod1": 1, "timeperiod2": period, "timeperiod3": 2}).to_list()
    assert got[2] is None and all(math.isnan(v) for i, v in enumerate(got) if i != 2)


def test_period_2_pow_40_gives_the_warm_up_column_quickly(plugin_path, state_library):
    high, low, close = moving_prices(20000, 9)
    period = 2**40
    start = time.perf_counter()
    for name, (k, keyword_sets) in PLUGINS.items():
        if keyword_sets is SINGLE:
            kwargs = {"timeperiod": period}
        elif name in ("apo", "ppo"):
            kwargs = {"fastperiod": 3, "slowperiod": period, "matype": 0}
        elif name == "ultosc":
            kwargs = {"timeperiod1": 2, "timeperiod2": period, "timeperiod3": 3}
        else:
            continue
        columns = [close] if k == 1 else [high, low, close][:k]
        got = run_case(plugin_path, name, columns, kwargs).to_list()
        assert all(math.isnan(v) for v in got), name
    assert time.perf_counter() - start < 5.0


@pytest.mark.parametrize("name", RING_BACKED + ("cmo", "apo", "willr"))
def test_long_stretches_without_nan(plugin_path, state_library, name):
    """Stretches of thousands of rows without NaN (where a state may step a
    whole block at once), across chunk boundaries, with a few NaN and null rows."""
    k = PLUGINS[name][0]
    high, low, close = moving_prices(9000, 21)
    cols = [close] if k == 1 else [high, low, close]
    for i in (100, 4321, 4322, 8000):
        cols[0][i] = NAN
    cols[-1][6000] = None
    frame = pl.DataFrame([pl.concat([pl.Series(f"c{j}", c[:3000]), pl.Series(f"c{j}", c[3000:])], rechunk=False)
                          for j, c in enumerate(cols)])
    for kwargs in ({"timeperiod": 10}, {"timeperiod": 0}, {"timeperiod": 2500}) if name != "apo" else APO[:3]:
        got = frame.select(plugin(plugin_path, name, *[pl.col(f"c{j}") for j in range(k)], **kwargs)).to_series()
        assert actual_rows(got) == expected_rows(state_library, name, cols, kwargs), kwargs
