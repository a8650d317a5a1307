"""The 61 candlestick-pattern plug-ins in a real Polars process: every plug-in
against its state stepped directly (test state library) over the complete
rows of one seeded series shaped to trigger patterns, and their planned
output fields."""
import ctypes
import math
import random

import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, from_bits, plugin, to_bits

NAN = float("nan")
INF = float("inf")

# Warm-up: the first W bars of every call are 0.0.
WARM_UP = {
    1: ["cdl_engulfing"],
    2: ["cdl_3outside", "cdl_xsidegap3methods"],
    5: ["cdl_hikkake"],
    6: ["cdl_matchinglow"],
    7: ["cdl_gapsidesidewhite", "cdl_sticksandwich", "cdl_tasukigap"],
    8: ["cdl_3linestrike"],
    10: ["cdl_belthold", "cdl_closingmarubozu", "cdl_doji", "cdl_dragonflydoji", "cdl_gravestonedoji",
         "cdl_highwave", "cdl_hikkakemod", "cdl_longleggeddoji", "cdl_longline", "cdl_marubozu",
         "cdl_rickshawman", "cdl_shortline", "cdl_spinningtop", "cdl_takuri"],
    11: ["cdl_counterattack", "cdl_darkcloudcover", "cdl_dojistar", "cdl_hammer", "cdl_hangingman",
         "cdl_harami", "cdl_haramicross", "cdl_homingpigeon", "cdl_inneck", "cdl_invertedhammer",
         "cdl_kicking", "cdl_kickingbylength", "cdl_onneck", "cdl_piercing", "cdl_separatinglines",
         "cdl_shootingstar", "cdl_thrusting"],
    12: ["cdl_2crows", "cdl_3inside", "cdl_3starsinsouth", "cdl_3whitesoldiers", "cdl_abandonedbaby",
         "cdl_advanceblock", "cdl_eveningdojistar", "cdl_eveningstar", "cdl_identical3crows",
         "cdl_morningdojistar", "cdl_morningstar", "cdl_stalledpattern", "cdl_tristar", "cdl_unique3river",
         "cdl_upsidegap2crows"],
    13: ["cdl_3blackcrows", "cdl_concealbabyswall"],
    14: ["cdl_breakaway", "cdl_ladderbottom", "cdl_mathold", "cdl_risefall3methods"],
}
WARM_UP_OF = {name: w for w, names in WARM_UP.items() for name in names}
NAMES = sorted(WARM_UP_OF, key=str.encode)
assert len(NAMES) == 61
HIKKAKES = ("cdl_hikkake", "cdl_hikkakemod")


# Rare shapes of three to five bars (open, high, low, close relative to a price).
PLANTED = [
    [(4.0, 4.0, 0.0, 0.0), (0.0, 0.0, -3.0, -3.0), (-3.5, -2.5, -4.75, -4.5), (-2.5, -2.5, -5.0, -5.0)],
    [(4.0, 4.0, -5.0, 0.0), (3.0, 3.0, -5.5, 1.0), (-1.0, -1.0, -1.25, -1.25)],
    [(0.0, 5.0, 0.0, 5.0), (6.0, 6.25, 5.5, 5.75), (5.25, 5.5, 4.5, 4.75), (5.0, 5.125, 4.25, 4.5),
     (4.75, 7.5, 4.75, 7.5)],
    [(0.0, 5.5, -0.5, 5.0), (4.5, 4.75, 4.0, 4.25), (4.0, 4.25, 3.5, 3.75), (3.5, 3.75, 3.0, 3.25),
     (3.5, 7.0, 3.5, 7.0)],
    # an inside bar, a false breakout downwards, a close above the inside bar (hikkake, confirmed)
    [(10.0, 12.0, 8.0, 11.0), (10.5, 11.5, 9.0, 10.0), (9.5, 11.0, 8.5, 9.0), (9.0, 10.0, 8.75, 9.5),
     (9.5, 12.5, 9.25, 12.25)],
    # two nested inside bars (the first closing near its low), a false breakout downwards, a confirmation
    [(0.0, 4.0, -4.0, 2.0), (1.0, 3.0, -3.0, -2.75), (-1.0, 2.0, -2.0, 0.0), (-0.5, 1.5, -2.5, -2.0),
     (-1.5, 2.75, -1.75, 2.5)],
]


def shaped_bars(rng, n):
    """Bars (open, high, low, close): long, short and doji bodies, flat bars,
    gaps, shadows from none to long, runs of one colour, planted shapes;
    prices on a grid of 1/8 so that equal prices occur."""
    grid = lambda x: round(x * 8.0) / 8.0  # noqa: E731
    bars, prev, direction = [], 100.0, 1.0
    while len(bars) < n:
        if rng.random() < 0.04 and len(bars) + 5 <= n:
            p = grid(prev)
            bars += [tuple(p + v for v in bar) for bar in rng.choice(PLANTED)]
            prev = bars[-1][3]
            continue
        if rng.random() < 0.3:
            direction = -direction
        g = rng.random()
        open_ = prev
        if g < 0.25:
            open_ = prev + rng.choice([1.0, -1.0]) * (0.25 + 2.5 * rng.random())
        elif g < 0.45:
            open_ = prev + (rng.random() - 0.5) * 0.5
        open_ = grid(open_)
        k = rng.random()
        if k < 0.3:
            body = 2.0 + 3.0 * rng.random()
        elif k < 0.55:
            body = 0.125 + 0.5 * rng.random()
        elif k < 0.7:
            body = 0.0
        else:
            body = 0.5 + 1.5 * rng.random()
        close = grid(open_ + direction * body)

        def shadow():
            s = rng.random()
            return 0.0 if s < 0.35 else grid(0.4 * rng.random()) if s < 0.7 else grid(0.5 + 4.0 * rng.random())

        if 0.55 <= k < 0.6:
            bars.append((open_, open_, open_, open_))
        else:
            bars.append((open_, max(open_, close) + shadow(), min(open_, close) - shadow(), close))
        prev = bars[-1][3]
    return bars


def series_with_gaps(seed, n):
    """The four price columns of a shaped series with null rows, NaN rows
    (of several NaN bit patterns), an infinite price and unequal lengths."""
    rng = random.Random(seed)
    bars = shaped_bars(rng, n)
    nans = [NAN, from_bits(0xFFF8000000000000), from_bits(0x7FF0000000000001)]
    cols = [[bar[k] for bar in bars] for k in range(4)]
    for i in rng.sample(range(n), n // 12):
        cols[rng.randrange(4)][i] = None
    for i in rng.sample(range(n), n // 12):
        cols[rng.randrange(4)][i] = rng.choice(nans)
    cols[rng.randrange(4)][n // 2] = INF
    cols[rng.randrange(4)][n // 3] = -INF
    # Unequal lengths: the shortest input sets the length.
    for k, cut in enumerate([0, 3, 1, 5]):
        cols[k] = cols[k][: n - cut]
    return cols


def in_chunks(name, values, cuts, sliced=False):
    parts, at = [], 0
    for cut in cuts + [len(values)]:
        part = pl.Series(name, values[at:cut], dtype=pl.Float64)
        if sliced:
            pad = pl.Series(name, [7.0, None, 3.0], dtype=pl.Float64)
            part = pl.concat([pad, part, pad]).rechunk().slice(3, cut - at)
        parts.append(part)
        at = cut
    return pl.concat(parts, rechunk=False)


SEED, BARS = 20261214, 600
COLUMNS = series_with_gaps(SEED, BARS)
# Each input in its own chunk layout; the last one's chunks are slices of longer buffers.
LAYOUTS = [[], [37, 200, 201], [1, 2, 3, 150], [90, 400]]


@pytest.mark.parametrize("name", NAMES)
def test_plugin_equals_its_state_on_the_complete_rows(plugin_path, state_library, name):
    lengths = [len(c) for c in COLUMNS]
    width = max(lengths)
    padded = [c + [0.0] * (width - len(c)) for c in COLUMNS]
    frame = pl.DataFrame(
        [
            in_chunks(n, c, cuts, sliced=n == "close")
            for n, c, cuts in zip(["open", "high", "low", "close"], padded, LAYOUTS)
        ]
    )
    assert [frame[n].n_chunks() for n in frame.columns] == [1, 4, 5, 3]
    # The shortest input sets the length; each input keeps its chunk layout.
    exprs = [pl.col(n).head(m) for n, m in zip(["open", "high", "low", "close"], lengths)]
    got = frame.select(plugin(plugin_path, name, *exprs)).to_series()
    assert got.name == "open"  # the planned name, given by the host to the empty-named result
    assert got.dtype == pl.Float64

    rows = min(lengths)
    complete, where = [], []
    for i in range(rows):
        row = [c[i] for c in COLUMNS]
        if all(v is not None and not math.isnan(v) for v in row):
            where.append(i)
            complete.append(row)
    values = state_library.run(name, [list(c) for c in zip(*complete)])
    # Null before NaN; every other row is the state's value, bit for bit.
    want = [None if any(c[i] is None for c in COLUMNS) else CANONICAL_NAN for i in range(rows)]
    for i, v in zip(where, values):
        want[i] = to_bits(v)
    actual = [None if v is None else to_bits(v) for v in got.to_list()]
    assert actual == want

    allowed = {0.0, 100.0} if name == "cdl_doji" else {0.0, 100.0, -100.0}
    if name in HIKKAKES:
        allowed |= {200.0, -200.0}
        assert any(abs(v) == 200.0 for v in values), "the series holds a confirmation"
    assert set(values) <= allowed
    # The first W complete bars are 0.0.
    assert all(v == 0.0 for v in values[: WARM_UP_OF[name]])


def test_the_series_triggers_most_patterns(state_library):
    complete = [row for row in zip(*COLUMNS) if all(v is not None and not math.isnan(v) for v in row)]
    scoring = [n for n in NAMES if any(v != 0.0 for v in state_library.run(n, [list(c) for c in zip(*complete)]))]
    assert len(scoring) >= 45, sorted(set(NAMES) - set(scoring))


@pytest.mark.parametrize("name", NAMES)
def test_planned_field_is_input_zero_as_float64(plugin_path, name):
    frame = pl.LazyFrame({"first": [1, 2], "s": ["a", "b"], "f": [1.0, 2.0], "b": [True, False]})
    exprs = [pl.col("first"), pl.col("s"), pl.col("f"), pl.col("b")]
    schema = frame.select(plugin(plugin_path, name, *exprs)).collect_schema()
    assert list(schema.items()) == [("first", pl.Float64)]


def test_state_library_holds_the_61(state_library):
    lib = state_library.lib
    lib.trelvan_test_entry_name.restype = ctypes.c_char_p
    names = {lib.trelvan_test_entry_name(i).decode() for i in range(lib.trelvan_test_entry_count())}
    assert {n for n in names if n.startswith("cdl_")} == set(NAMES)


def test_both_entries_of_every_plugin_are_exported(plugin_path):
    lib = ctypes.CDLL(plugin_path)
    for name in NAMES:
        assert hasattr(lib, f"_polars_plugin_{name}") and hasattr(lib, f"_polars_plugin_field_{name}"), name


def test_wrong_types_are_refused_by_position(plugin_path):
    frame = pl.DataFrame({"o": [1.0], "h": pl.Series([1.0], dtype=pl.Float32), "i": [1], "s": ["x"]})
    with pytest.raises(Exception, match="expected `Float64`, got `f32` for series with name `h`"):
        frame.select(plugin(plugin_path, "cdl_hammer", pl.col("o"), pl.col("h")))
    with pytest.raises(Exception, match="expected `Float64`, got `i64` for series with name `i`"):
        frame.select(plugin(plugin_path, "cdl_doji", pl.col("i"), pl.col("o"), pl.col("o"), pl.col("o")))
    with pytest.raises(Exception, match="PANIC|panicked"):
        frame.select(plugin(plugin_path, "cdl_engulfing", pl.col("o"), pl.col("o"), pl.col("o")))
    # A fifth String column and keyword arguments change nothing.
    got = frame.select(
        plugin(plugin_path, "cdl_doji", pl.col("o"), pl.col("o"), pl.col("o"), pl.col("o"), pl.col("s"), x=1)
    )
    assert got.to_series().to_list() == [0.0]


def test_a_split_series_starts_the_warm_up_again(plugin_path):
    # Engulfing from the second bar: a black bar, then a white one engulfing it.
    frame = pl.DataFrame({"o": [10.0, 9.0, 12.0], "h": [10.5, 12.5, 12.5], "l": [8.5, 8.5, 7.5], "c": [9.5, 11.0, 8.0]})
    exprs = [pl.col(c) for c in "ohlc"]
    whole = frame.select(plugin(plugin_path, "cdl_engulfing", *exprs)).to_series().to_list()
    assert whole == [0.0, 100.0, -100.0]
    second = frame.slice(2).select(plugin(plugin_path, "cdl_engulfing", *exprs)).to_series().to_list()
    assert second == [0.0]
