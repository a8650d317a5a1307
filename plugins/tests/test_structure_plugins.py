"""The swing-structure and chart-pattern plug-ins (market_structure,
geometric_patterns) in a real Polars process: every leaf of every row
against the state stepped directly over plain arrays (the test state
library) with the pair rule applied here, in several layouts; the names and
nested types they answer; worked edge cases; and the failure table, through
ctypes."""
import math
import pickle
import random

import polars as pl
import pytest

from test_custom_plugins import (CANONICAL_NAN, NAN, TYPE_TEXT, Entries, f64, kwargs_text, laid_out, plugin,
                                 to_bits)

N = None

STRUCTURE_FIELDS = [
    ("bias", pl.UInt32), ("last_high_price", pl.Float64), ("last_high_bar", pl.UInt64),
    ("last_low_price", pl.Float64), ("last_low_bar", pl.UInt64), ("has_flip", pl.Boolean),
    ("flip_bearish", pl.Boolean), ("flip_price", pl.Float64), ("flip_bar", pl.UInt64),
    ("flip_strength", pl.UInt32), ("swing_depth", pl.UInt32), ("bar_index", pl.UInt64),
]
FLAG_FIELDS = [("id", pl.UInt32), ("is_bull", pl.Boolean), ("pole_length", pl.Float64),
               ("pole_length_atr", pl.Float64), ("breakout_confirmed", pl.Boolean), ("breakout_price", pl.Float64)]
HS_FIELDS = [("id", pl.UInt32), ("is_bearish", pl.Boolean), ("height", pl.Float64), ("height_atr", pl.Float64),
             ("score", pl.Float64), ("breakout_confirmed", pl.Boolean)]

STRUCTURE_DTYPE = pl.Struct(dict(STRUCTURE_FIELDS))
PATTERNS_DTYPE = pl.Struct({"flag": pl.Struct(dict(FLAG_FIELDS)), "hs": pl.Struct(dict(HS_FIELDS))})
# Leaves in row order: (path, dtype).
LEAVES = {
    "market_structure": [((name,), dtype) for name, dtype in STRUCTURE_FIELDS],
    "geometric_patterns": [(("flag", name), dtype) for name, dtype in FLAG_FIELDS]
    + [(("hs", name), dtype) for name, dtype in HS_FIELDS],
}
DTYPE = {"market_structure": STRUCTURE_DTYPE, "geometric_patterns": PATTERNS_DTYPE}
COMPUTE_NAME = {"market_structure": "market_structure_result", "geometric_patterns": "geo_patterns"}
FIELD_NAME = {"market_structure": "market_structure_result", "geometric_patterns": "geometric_patterns"}
NAMES = list(LEAVES)

FLAG_PLACEHOLDER = (0, False, NAN, NAN, False, NAN)
HS_PLACEHOLDER = (0, False, NAN, NAN, NAN, False)


@pytest.fixture(scope="module")
def entries(plugin_path):
    return Entries(plugin_path)


def ordered(a, b):
    """The pair rule: a null or NaN in either gives NaN for both; otherwise
    (larger, smaller), with +0 above -0."""
    if a is None or b is None or math.isnan(a) or math.isnan(b):
        return NAN, NAN
    if a > b or (a == b and math.copysign(1.0, a) > 0):
        return a, b
    return b, a


def leaf_value(dtype, x):
    """A state-library double as the leaf's value (floats as bits)."""
    if dtype == pl.Float64:
        return to_bits(x)
    if dtype == pl.Boolean:
        assert x in (0.0, 1.0)
        return x == 1.0
    assert x == int(x) and x >= 0
    return int(x)


def expected_leaves(state_library, name, a, b, strength):
    pairs = [ordered(x, y) for x, y in zip(a, b)]
    highs, lows = [p[0] for p in pairs], [p[1] for p in pairs]
    outs = state_library.run_outputs(name, [highs, lows], [float(strength)], 12) if pairs else [[]] * 12
    return [[leaf_value(dtype, x) for x in out] for (_, dtype), out in zip(LEAVES[name], outs)]


def actual_leaves(name, series):
    assert series.dtype == DTYPE[name]
    leaves = []
    for path, dtype in LEAVES[name]:
        s = series
        for step in path:
            assert s.null_count() == 0
            s = s.struct.field(step)
        assert s.null_count() == 0 and s.dtype == dtype
        leaves.append([to_bits(v) if dtype == pl.Float64 else v for v in s.to_list()])
    return leaves


def run(plugin_path, name, a, b, strength, layout="whole", rng=None):
    frame = pl.DataFrame([laid_out("a", a, layout, rng), laid_out("b", b, layout, rng)])
    return frame.select(plugin(plugin_path, name, pl.col("a"), pl.col("b"), swing_strength=strength)).to_series()


def random_walk_pair(rng, n):
    """Two range bounds of a random walk, each row's pair in random order,
    with ties, signed zeros, nulls and NaNs sprinkled over the last two thirds."""
    price, a, b = 100.0, [], []
    for _ in range(n):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        spread = abs(rng.gauss(0.0, 0.7))
        hi, lo = price + spread, price - spread * rng.random()
        r = rng.random()
        if r < 0.01:
            hi = lo
        elif r < 0.012:
            hi, lo = 0.0, -0.0
        if rng.random() < 0.5:
            hi, lo = lo, hi
        a.append(hi)
        b.append(lo)
    for col in (a, b):
        for i in range(n // 3, n):
            r = rng.random()
            if r < 0.01:
                col[i] = None
            elif r < 0.015:
                col[i] = NAN
    return a, b


CASES = [("market_structure", s) for s in (0, 1, 3, 25)] + [("geometric_patterns", s) for s in (0, 2, 5)]


@pytest.mark.parametrize("name,strength", CASES)
def test_plugin_equals_the_state_run_directly(plugin_path, state_library, name, strength):
    rng = random.Random(1000 * strength + len(name))
    seen = set()
    for layout in ("whole", "sliced", "chunked"):
        n = rng.randrange(2000, 3000)
        a, b = random_walk_pair(rng, n)
        got = run(plugin_path, name, a, b, strength, layout, rng)
        assert actual_leaves(name, got) == expected_leaves(state_library, name, a, b, strength), layout
        # The inputs in the other order give the identical column.
        assert actual_leaves(name, run(plugin_path, name, b, a, strength, layout, rng)) == actual_leaves(name, got)
        leaves = {path: values for (path, _), values in zip(LEAVES[name], actual_leaves(name, got))}
        for path, values in leaves.items():
            if path in (("has_flip",), ("flag", "id"), ("hs", "id")):
                seen.add((path, any(values)))
        if name == "geometric_patterns":
            # Each pair is ordered high >= low, so every flag is a bull flag.
            flags = [bull for fid, bull in zip(leaves[("flag", "id")], leaves[("flag", "is_bull")]) if fid]
            assert all(flags)
    # The random walks reach flips (and flags and head-and-shoulders).
    assert all(hit for _, hit in seen), seen


@pytest.mark.parametrize("strength", [2**32 + 5, 2**62, 2**63 - 1024])
@pytest.mark.parametrize("name", NAMES)
def test_huge_swing_strengths_run_and_confirm_nothing(plugin_path, state_library, name, strength):
    rng = random.Random(7)
    a, b = random_walk_pair(rng, 300)
    got = actual_leaves(name, run(plugin_path, name, a, b, strength))
    assert got == expected_leaves(state_library, name, a, b, strength)
    if name == "market_structure":
        fields = dict(zip([f for f, _ in STRUCTURE_FIELDS], got))
        assert set(fields["swing_depth"]) == {strength & 0xFFFFFFFF}
        assert fields["bar_index"] == list(range(1, 301))
        assert not any(fields["has_flip"]) and set(fields["last_high_price"]) == {CANONICAL_NAN}


@pytest.mark.parametrize("strength", [2**63, 2**64 - 1])
@pytest.mark.parametrize("name", NAMES)
def test_strengths_beyond_the_signed_range_are_refused_by_the_decoder(entries, name, strength):
    # Keyword integers are read within the signed 64-bit range.
    kw = pickle.dumps(dict(swing_strength=strength), protocol=5)
    got = entries.compute(name, [f64("hi", [3.0, 4.0]), f64("lo", [1.0, 2.0])], kw)
    assert got == (None, kwargs_text("decoding error: invalid value: integer too large"))


def test_field_entry_answers_the_literal_nested_layout(plugin_path):
    frame = pl.LazyFrame({"i": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0], "b": [True, False]})
    for name in NAMES:
        for exprs in ([pl.col("i"), pl.col("s")], [pl.col("f"), pl.col("f")], [pl.col("b"), pl.col("i"), pl.col("s")]):
            schema = frame.select(plugin(plugin_path, name, *exprs, swing_strength=2)).collect_schema()
            assert list(schema.values()) == [DTYPE[name]]


FORMAT = {pl.UInt32: "I", pl.UInt64: "L", pl.Float64: "g", pl.Boolean: "b"}


def schema_tree(name, dtype):
    if isinstance(dtype, pl.Struct):
        return (name, "+s", [schema_tree(f.name, f.dtype) for f in dtype.fields])
    return (name, FORMAT[dtype], [])


@pytest.mark.parametrize("name", NAMES)
def test_compute_and_field_names_through_ctypes(entries, name):
    kw = pickle.dumps(dict(swing_strength=1), protocol=5)
    got, error = entries.compute(name, [f64("x", [1.0, 2.0, 3.0]), f64("y", [0.0, 1.0, 2.0])], kw)
    assert error is None and got == schema_tree(COMPUTE_NAME[name], DTYPE[name])
    want = schema_tree(FIELD_NAME[name], DTYPE[name])
    any_fields = [pl.Series("close", [1], dtype=pl.Int64), pl.Series("s", ["a"]), pl.Series("b", [True])]
    for fields in ([], any_fields[:1], any_fields):
        assert entries.field(name, fields) == (want, None)


@pytest.mark.parametrize("name", NAMES)
def test_failure_table(entries, name):
    kw = pickle.dumps(dict(swing_strength=2), protocol=5)
    good = [f64("hi", [3.0, 4.0, 5.0, 6.0]), f64("lo", [1.0, 2.0, 3.0, 4.0])]
    int_col = pl.Series("qty", [1, 2, 3, 4], dtype=pl.Int64)
    missing = kwargs_text("decoding error: missing field `swing_strength`")
    trailing = kwargs_text(f"eval error at offset {len(kw)}: trailing bytes found")
    cases = [
        (good, pickle.dumps({}, protocol=5), missing),
        ([], pickle.dumps({}, protocol=5), missing),  # decoding comes before the inputs
        (good, kw + b"\x00", trailing),
        ([], kw, "PANIC"),
        (good[:1], kw, "PANIC"),
        ([int_col], kw, TYPE_TEXT.format("i64", "qty")),
        ([good[0], int_col], kw, TYPE_TEXT.format("i64", "qty")),
        ([good[0], f64("short", [1.0, 2.0])], kw, "PANIC"),
    ]
    for inputs, kwargs, text in cases:
        assert entries.compute(name, inputs, kwargs) == (None, text), (inputs, text)
    # A longer input 1 is read to input 0's length; extra inputs are ignored.
    plain, error = entries.compute(name, good, kw)
    assert error is None
    longer = [good[0], f64("lo", [1.0, 2.0, 3.0, 4.0, 9.0, 9.0])]
    assert entries.compute(name, longer, kw) == (plain, None)
    assert entries.compute(name, good + [pl.Series("s", ["a"])], kw) == (plain, None)


@pytest.mark.parametrize("name", NAMES)
def test_empty_inputs_give_an_empty_nested_column(plugin_path, name):
    got = run(plugin_path, name, [], [], 3)
    assert got.len() == 0 and got.dtype == DTYPE[name]


# ---------------------------------------------------------------------------
# Worked edge cases of the swing structure.


def structure_rows(plugin_path, bars, strength):
    """The rows of market_structure over (high, low) bars as dicts."""
    got = run(plugin_path, "market_structure", [h for h, _ in bars], [l for _, l in bars], strength)
    return got.to_list()


def placeholder_row(i, depth):
    return dict(bias=0, last_high_price=NAN, last_high_bar=0, last_low_price=NAN, last_low_bar=0, has_flip=False,
                flip_bearish=False, flip_price=NAN, flip_bar=0, flip_strength=0, swing_depth=depth, bar_index=i + 1)


def same_row(got, want):
    return got.keys() == want.keys() and all(
        to_bits(g) == to_bits(w) if isinstance(w, float) else g == w and type(g) is type(w)
        for g, w in zip(got.values(), want.values()))


def test_warm_up_rows_are_placeholders_and_strength_zero_acts_as_one(plugin_path):
    rng = random.Random(3)
    a, b = random_walk_pair(rng, 200)
    for strength in (1, 3, 7):
        rows = structure_rows(plugin_path, list(zip(a, b)), strength)
        for i in range(2 * strength):
            assert same_row(rows[i], placeholder_row(i, strength)), (strength, i, rows[i])
    zero = run(plugin_path, "market_structure", a, b, 0)
    one = run(plugin_path, "market_structure", a, b, 1)
    assert actual_leaves("market_structure", zero) == actual_leaves("market_structure", one)
    assert set(zero.struct.field("swing_depth").to_list()) == {1}


def test_first_swing_high_is_confirmed_on_the_third_bar(plugin_path):
    rows = structure_rows(plugin_path, [(1.0, 0.0), (3.0, 1.0), (2.0, 0.0)], 1)
    assert same_row(rows[2], dict(placeholder_row(2, 1), last_high_price=3.0, last_high_bar=1))
    # The same bars with each pair's bounds swapped.
    rows = structure_rows(plugin_path, [(0.0, 1.0), (1.0, 3.0), (2.0, 0.0)], 1)
    assert rows[2]["last_high_price"] == 3.0 and rows[2]["last_high_bar"] == 1


# Swing highs 2, 3, 4 (bars 1, 3, 5) then a lower high 3.5 (bar 7); the lows
# stay at 0.5 between them, so only the first swing low is kept.
ZIGZAG = [(1.0, 0.5), (2.0, 1.5), (1.0, 0.5), (3.0, 2.5), (1.0, 0.5), (4.0, 3.5), (1.0, 0.5), (3.5, 3.0),
          (1.0, 0.5), (1.0, 0.5)]


def test_bias_needs_a_second_higher_high_and_flips_on_a_lower_high(plugin_path):
    rows = structure_rows(plugin_path, ZIGZAG, 1)
    assert [r["bias"] for r in rows] == [0, 0, 0, 0, 0, 0, 1, 1, 2, 2]
    assert [r["has_flip"] for r in rows] == [False] * 8 + [True, False]
    flip = rows[8]
    assert (flip["flip_bearish"], flip["flip_price"], flip["flip_bar"], flip["flip_strength"]) == (True, 3.5, 7, 2)
    # The broken structure's last swing high stays.
    assert (flip["last_high_price"], flip["last_high_bar"]) == (4.0, 5)
    assert same_row(rows[9], dict(rows[9], has_flip=False, flip_bearish=False, flip_price=NAN, flip_bar=0,
                                  flip_strength=0))
    # The mirror image: lower lows, bias bearish, a bullish flip with bias 1.
    mirror = structure_rows(plugin_path, [(-lo, -hi) for hi, lo in ZIGZAG], 1)
    assert [r["bias"] for r in mirror] == [0, 0, 0, 0, 0, 0, 2, 2, 1, 1]
    assert (mirror[8]["has_flip"], mirror[8]["flip_bearish"], mirror[8]["flip_price"]) == (True, False, -3.5)


def test_a_nan_row_becomes_the_first_swing_for_good(plugin_path):
    bars = [(1.0, 0.0), (None, 0.5), (2.0, 1.0)] + ZIGZAG
    rows = structure_rows(plugin_path, bars, 1)
    for r in rows[2:]:
        assert to_bits(r["last_high_price"]) == CANONICAL_NAN and r["last_high_bar"] == 1
        assert to_bits(r["last_low_price"]) == CANONICAL_NAN and r["last_low_bar"] == 1
    assert [r["bar_index"] for r in rows] == list(range(1, len(bars) + 1))


# ---------------------------------------------------------------------------
# Scripted patterns.


def pattern_rows(plugin_path, a, b, strength):
    got = run(plugin_path, "geometric_patterns", a, b, strength)
    flag = got.struct.field("flag").struct.unnest().rows()
    hs = got.struct.field("hs").struct.unnest().rows()
    return flag, hs


def same_tuple(got, want):
    return len(got) == len(want) and all(
        to_bits(g) == to_bits(w) if isinstance(w, float) else g == w for g, w in zip(got, want))


def assert_reported_only(rows, placeholder, reported):
    for i, r in enumerate(rows):
        if i not in reported:
            assert same_tuple(r, placeholder), (i, r)


def test_a_scripted_bull_flag_reaches_the_output(plugin_path, state_library):
    # A pole over bars 0..2 (bottom 9, top 20), three drifting bars, a breakout.
    bars = [(10.0, 9.0), (15.0, 10.0), (20.0, 15.0)] + [(19.0 - 0.2 * k, 18.5 - 0.2 * k) for k in range(3)]
    bars.append((21.0, 20.0))
    # Each pair in either order.
    a = [h if i % 2 else l for i, (h, l) in enumerate(bars)]
    b = [l if i % 2 else h for i, (h, l) in enumerate(bars)]
    flag, hs = pattern_rows(plugin_path, a, b, 2)
    outs = state_library.run_outputs("geometric_patterns", [[h for h, _ in bars], [l for _, l in bars]], [2.0], 12)
    # Pole length 11 in units of the scanner's range average; breakout at the midpoint.
    assert same_tuple(flag[6], (1, True, 11.0, outs[3][6], True, 20.5))
    assert_reported_only(flag, FLAG_PLACEHOLDER, {6})
    assert_reported_only(hs, HS_PLACEHOLDER, set())


def zigzag_path(points):
    """Bars of a path through (bar, price) points, a quarter above and below it."""
    mids = []
    for (b0, p0), (b1, p1) in zip(points, points[1:]):
        mids += [p0 + (p1 - p0) * (b - b0) / (b1 - b0) for b in range(b0, b1)]
    mids.append(points[-1][1])
    return [m + 0.25 for m in mids], [m - 0.25 for m in mids]


def test_a_scripted_head_and_shoulders_top_reaches_the_output(plugin_path, state_library):
    # Shoulders 98.25 (bars 10 and 30), head 100.25 (bar 20), troughs 89.75 and
    # 90.25 (bars 15 and 25), then a fall through the neckline.
    high, low = zigzag_path([(0, 94.0), (10, 98.0), (15, 90.0), (20, 100.0), (25, 90.5), (30, 98.0), (40, 80.0)])
    flag, hs = pattern_rows(plugin_path, low, high, 2)
    outs = state_library.run_outputs("geometric_patterns", [high, low], [2.0], 12)
    want = (int(outs[6][35]), outs[7][35] == 1.0, outs[8][35], outs[9][35], outs[10][35], outs[11][35] == 1.0)
    assert same_tuple(hs[35], want)
    # Bearish, height from the head to the neckline, score at least 60.
    assert hs[35][1] is True and hs[35][2] == 10.25 and 60.0 <= hs[35][4] <= 90.0 and hs[35][5] is True
    assert_reported_only(hs, HS_PLACEHOLDER, {35})
    # The ids are shared with the flags that the rising legs form.
    assert hs[35][0] not in {r[0] for r in flag}
