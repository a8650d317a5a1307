"""The sdo plug-in, whose range of recent moves slides instead of being
scanned, against a literal transcription that scans the moves window on
every row: bit for bit over lookbacks from 0 to longer than the column, on a
column with null and NaN rows (skipped), infinities, flat stretches and
values near the square root of the largest double."""
import math
import random

import polars as pl
import pytest

from plugin_test_support import plugin, to_bits

NAN = float("nan")
INF = float("inf")
LARGEST = 1.7976931348623157e308


def sdo_reference(values, lookback, period, ema_pds):
    alpha = 2.0 / (ema_pds + 1.0)
    prices, moves, ema, out = [], [], None, []
    for x in values:
        if x is None or math.isnan(x):
            out.append(NAN)
            continue
        prices.append(x)
        if len(prices) > period + 1:
            prices.pop(0)
        if len(prices) <= period:
            out.append(0.0)
            continue
        o = prices[0]
        d = abs(x - o)
        moves.append(d)
        if len(moves) > lookback:
            moves.pop(0)
        mx, mn = -LARGEST, LARGEST
        for m in moves:  # oldest first, NaN passed over
            if m > mx:
                mx = m
            if m < mn:
                mn = m
        rng = mx - mn
        v = (d - mn) / rng if rng > 0.0 else 0.0
        s = v if x > o else (-v if x < o else 0.0)
        ema = s if ema is None else s * alpha + (1.0 - alpha) * ema
        out.append(100.0 * ema)
    return out


def column(n, seed):
    rng = random.Random(seed)
    xs, p = [], 0.0
    while len(xs) < n:
        r = rng.random()
        if r < 0.03:
            xs.append(None)
        elif r < 0.06:
            xs.append(NAN)
        elif r < 0.08:
            xs.append(rng.choice([INF, -INF]))
        elif r < 0.12:
            xs += [p] * rng.randint(2, 25)  # flat stretch
        else:
            p += rng.gauss(0, 1)
            xs.append(p * (1e154 if seed % 2 else 1.0))
    return xs[:n]


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("lookback", [0, 1, 2, 3, 50, 499, 500, 100_000])
@pytest.mark.parametrize("period", [0, 1, 4])
def test_sdo_equals_the_scanning_transcription(plugin_path, seed, lookback, period):
    xs = column(500, seed)
    got = pl.DataFrame({"c": pl.Series(xs, dtype=pl.Float64)}).select(
        plugin(plugin_path, "sdo", pl.col("c"), lookback_period=lookback, period=period, ema_pds=3)
    ).to_series().to_list()
    want = sdo_reference(xs, lookback, period, 3)
    # Same bits, or NaN on both sides (which NaN an operation gives is the processor's).
    key = lambda v: "nan" if math.isnan(v) else to_bits(v)  # noqa: E731
    assert [key(g) for g in got] == [key(w) for w in want]
