"""Plug-ins whose states take null-free runs in blocks: long columns without
nulls (several blocks, a few NaN rows, whole, sliced and chunked) give, bit
for bit, what the state stepped row by row gives (the test state library),
with a NaN row NaN in every output and not reaching the state."""
import math
import random

import polars as pl
import pytest

from plugin_test_support import CANONICAL_NAN, NAN, laid_out, plugin, to_bits

# plug-in, inputs (high, low, close order), keyword arguments, state-library
# entry and its parameters, struct fields (None: one
# Float64 column)
CASES = [
    ("macd", 1, dict(fast=12, slow=26, signal=9), "macd", [12.0, 26.0, 9.0], ["macd", "signal", "hist"]),
    ("macd", 1, dict(fast=30, slow=4, signal=1), "macd", [30.0, 4.0, 1.0], ["macd", "signal", "hist"]),
    ("willr", 3, dict(timeperiod=14), "willr", [14.0], None),
    ("ht_phasor", 1, {}, "ht_phasor", [], ["inphase", "quadrature"]),
    ("ht_sine", 1, {}, "ht_sine", [], ["sine", "leadsine"]),
    ("stoch", 3, dict(fastk_period=5, slowk_period=3, slowk_matype=0, slowd_period=3, slowd_matype=0), "stoch",
     [5.0, 3.0, 0.0, 3.0, 0.0], ["slowk", "slowd"]),
    ("stoch", 3, dict(fastk_period=14, slowk_period=1, slowk_matype=1, slowd_period=9000, slowd_matype=0), "stoch",
     [14.0, 1.0, 1.0, 9000.0, 0.0], ["slowk", "slowd"]),
    ("stochf", 3, dict(fastk_period=3000, fastd_period=2, fastd_matype=1), "stochf", [3000.0, 2.0, 1.0],
     ["fastk", "fastd"]),
    ("stochrsi", 1, dict(timeperiod=14, fastk_period=5, fastd_period=3, fastd_matype=0), "stochrsi",
     [14.0, 5.0, 3.0, 0.0], ["fastk", "fastd"]),
    ("stochrsi", 1, dict(timeperiod=2, fastk_period=1, fastd_period=20000, fastd_matype=3), "stochrsi",
     [2.0, 1.0, 20000.0, 3.0], ["fastk", "fastd"]),
    ("sar", 2, dict(optinacceleration=0.02, optinmaximum=0.2), "sar", [0.02, 0.2], None),
    ("sarext", 2, dict(startvalue=0.0, offsetonreverse=0.01, accelerationinitlong=0.02, accelerationlong=0.02,
                       accelerationmaxlong=0.2, accelerationinitshort=0.03, accelerationshort=0.01,
                       accelerationmaxshort=0.3), "sarext", [0.0, 0.01, 0.02, 0.02, 0.2, 0.03, 0.01, 0.3], None),
    ("sarext", 2, dict(startvalue=-95.0, offsetonreverse=0.0, accelerationinitlong=0.02, accelerationlong=0.02,
                       accelerationmaxlong=0.2, accelerationinitshort=0.02, accelerationshort=0.02,
                       accelerationmaxshort=0.2), "sarext", [-95.0, 0.0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2], None),
    ("atr", 3, dict(timeperiod=14), "ta_atr", [14.0], None),
    ("atr", 3, dict(timeperiod=1), "ta_atr", [1.0], None),
    ("ta_atr", 3, dict(timeperiod=14), "ta_atr", [14.0], None),
    ("natr", 3, dict(timeperiod=14), "ta_natr", [14.0], None),
    ("ta_natr", 3, dict(timeperiod=5), "ta_natr", [5.0], None),
    ("adx", 3, dict(timeperiod=14), "adx", [14.0], None),
    ("adx", 3, dict(timeperiod=2), "adx", [2.0], None),
    ("adxr", 3, dict(timeperiod=14), "adxr", [14.0], None),
    ("adxr", 3, dict(timeperiod=3000), "adxr", [3000.0], None),
    ("dx", 3, dict(timeperiod=14), "dx", [14.0], None),
    ("plus_di", 3, dict(timeperiod=14), "plus_di", [14.0], None),
    ("minus_di", 3, dict(timeperiod=9), "minus_di", [9.0], None),
    ("plus_dm", 2, dict(timeperiod=14), "plus_dm", [14.0], None),
    ("minus_dm", 2, dict(timeperiod=1), "minus_dm", [1.0], None),
    ("macdext", 1, dict(fastperiod=12, fastmatype=0, slowperiod=26, slowmatype=0, signalperiod=9, signalmatype=0),
     "macdext", [12.0, 0.0, 26.0, 0.0, 9.0, 0.0], ["macd", "signal", "hist"]),
    ("macdext", 1, dict(fastperiod=12, fastmatype=1, slowperiod=26, slowmatype=1, signalperiod=9, signalmatype=0),
     "macdext", [12.0, 1.0, 26.0, 1.0, 9.0, 0.0], ["macd", "signal", "hist"]),
    ("macdext", 1, dict(fastperiod=30, fastmatype=7, slowperiod=4, slowmatype=1, signalperiod=3, signalmatype=1),
     "macdext", [30.0, 7.0, 4.0, 1.0, 3.0, 1.0], ["macd", "signal", "hist"]),
    ("macdext", 1, dict(fastperiod=5, fastmatype=1, slowperiod=3, slowmatype=1, signalperiod=4, signalmatype=1),
     "macdext", [5.0, 1.0, 3.0, 1.0, 4.0, 1.0], ["macd", "signal", "hist"]),
    ("macdfix", 1, dict(signalperiod=9), "macdfix", [9.0], ["macd", "signal", "hist"]),
    ("sma", 1, dict(period=20), "sma", [20.0], None),
    ("ema", 1, dict(period=20), "ema", [20.0], None),
    ("ema", 1, dict(period=1), "ema", [1.0], None),
    ("rsi", 1, dict(timeperiod=14), "rsi", [14.0], None),
    ("rsi", 1, dict(timeperiod=2), "rsi", [2.0], None),
    ("wma", 1, dict(timeperiod=20), "wma", [20.0], None),
    ("kama", 1, dict(timeperiod=10), "kama", [10.0], None),
    ("trima", 1, dict(timeperiod=7), "trima", [7.0], None),
    ("trima", 1, dict(timeperiod=20), "trima", [20.0], None),
    ("dema", 1, dict(timeperiod=20), "dema", [20.0], None),
    ("t3", 1, dict(timeperiod=5, vfactor=0.7), "t3", [5.0, 0.7], None),
    ("cci", 3, dict(timeperiod=14), "cci", [14.0], None),
    ("cci", 3, dict(timeperiod=2), "cci", [2.0], None),
    ("aroon", 2, dict(timeperiod=14), "aroon", [14.0], ["down", "up"]),
    ("aroon", 2, dict(timeperiod=700), "aroon", [700.0], ["down", "up"]),
    ("aroonosc", 2, dict(timeperiod=14), "aroonosc", [14.0], None),
    ("bbands", 1, dict(timeperiod=20, nbdevup=2.0, nbdevdn=1.5, matype=0), "bbands", [20.0, 2.0, 1.5, 0.0],
     ["upper", "middle", "lower"]),
    ("bbands", 1, dict(timeperiod=1, nbdevup=2.0, nbdevdn=2.0, matype=0), "bbands", [1.0, 2.0, 2.0, 0.0],
     ["upper", "middle", "lower"]),
    ("bbands", 1, dict(timeperiod=9000, nbdevup=2.0, nbdevdn=2.0, matype=0), "bbands", [9000.0, 2.0, 2.0, 0.0],
     ["upper", "middle", "lower"]),
    ("bbands", 1, dict(timeperiod=5, nbdevup=2.0, nbdevdn=2.0, matype=1), "bbands", [5.0, 2.0, 2.0, 1.0],
     ["upper", "middle", "lower"]),
    ("aroonosc", 2, dict(timeperiod=700), "aroonosc", [700.0], None),
    ("macdext", 1, dict(fastperiod=12, fastmatype=1, slowperiod=26, slowmatype=1, signalperiod=3000, signalmatype=0),
     "macdext", [12.0, 1.0, 26.0, 1.0, 3000.0, 0.0], ["macd", "signal", "hist"]),
    ("trima", 1, dict(timeperiod=2050), "trima", [2050.0], None),
    ("kama", 1, dict(timeperiod=3000), "kama", [3000.0], None),
    ("wma", 1, dict(timeperiod=2500), "wma", [2500.0], None),
    ("stochf", 3, dict(fastk_period=16, fastd_period=3, fastd_matype=0), "stochf", [16.0, 3.0, 0.0],
     ["fastk", "fastd"]),
    ("stochrsi", 1, dict(timeperiod=14, fastk_period=16, fastd_period=5, fastd_matype=1), "stochrsi",
     [14.0, 16.0, 5.0, 1.0], ["fastk", "fastd"]),
    ("ultosc", 3, dict(timeperiod1=7, timeperiod2=14, timeperiod3=28), "ultosc", [7.0, 14.0, 28.0], None),
    ("ultosc", 3, dict(timeperiod1=3, timeperiod2=2500, timeperiod3=0), "ultosc", [3.0, 2500.0, 0.0], None),
    ("ht_trendline", 1, {}, "ht_trendline", [], None),
    ("obv", 2, {}, "obv", [], None),
    ("trix", 1, dict(timeperiod=14), "trix", [14.0], None),
    ("apo", 1, dict(fastperiod=12, slowperiod=26, matype=0), "apo", [12.0, 26.0, 0.0], None),
    ("apo", 1, dict(fastperiod=26, slowperiod=3, matype=1), "apo", [26.0, 3.0, 1.0], None),
    ("ppo", 1, dict(fastperiod=12, slowperiod=2500, matype=0), "ppo", [12.0, 2500.0, 0.0], None),
    ("ppo", 1, dict(fastperiod=3, slowperiod=10, matype=1), "ppo", [3.0, 10.0, 1.0], None),
    ("trix", 1, dict(timeperiod=900), "trix", [900.0], None),
    ("adosc", 4, dict(fastperiod=3, slowperiod=10), "adosc", [3.0, 10.0], None),
    ("adosc", 4, dict(fastperiod=2500, slowperiod=2), "adosc", [2500.0, 2.0], None),
    ("sum", 1, dict(timeperiod=20), "sum", [20.0], None),
    ("sum", 1, dict(timeperiod=3000), "sum", [3000.0], None),
    ("max", 1, dict(timeperiod=20), "max", [20.0], None),
    ("max", 1, dict(timeperiod=1), "max", [1.0], None),
    ("max", 1, dict(timeperiod=3000), "max", [3000.0], None),
    ("min", 1, dict(timeperiod=200), "min", [200.0], None),
    ("min", 1, dict(timeperiod=2500), "min", [2500.0], None),
    ("maxindex", 1, dict(timeperiod=14), "maxindex", [14.0], None),
    ("maxindex", 1, dict(timeperiod=3000), "maxindex", [3000.0], None),
    ("minindex", 1, dict(timeperiod=30), "minindex", [30.0], None),
    ("minindex", 1, dict(timeperiod=2100), "minindex", [2100.0], None),
    ("midpoint", 1, dict(timeperiod=14), "midpoint", [14.0], None),
    ("midpoint", 1, dict(timeperiod=1500), "midpoint", [1500.0], None),
    ("midprice", 2, dict(timeperiod=14), "midprice", [14.0], None),
    ("midprice", 2, dict(timeperiod=2600), "midprice", [2600.0], None),
    ("trange", 3, {}, "ta_trange", [], None),
    ("var", 1, dict(timeperiod=20, nbdev=1.0), "var", [20.0, 1.0], None),
    ("var", 1, dict(timeperiod=2, nbdev=1.0), "var", [2.0, 1.0], None),
    ("var", 1, dict(timeperiod=3000, nbdev=1.0), "var", [3000.0, 1.0], None),
    ("stddev", 1, dict(timeperiod=14, nbdev=2.0), "stddev", [14.0, 2.0], None),
    ("stddev", 1, dict(timeperiod=1, nbdev=2.0), "stddev", [1.0, 2.0], None),
    ("stddev", 1, dict(timeperiod=2500, nbdev=1.5), "stddev", [2500.0, 1.5], None),
]

ROWS = 7000  # more than three blocks


def columns(rng, inputs, nan_rows):
    price, highs, lows, closes = 100.0, [], [], []
    for i in range(ROWS):
        price = max(1.0, price + rng.gauss(0.0, 1.0))
        if i % 997 < 40:
            price = closes[-1] if closes else price  # a flat stretch
        spread = abs(rng.gauss(0.0, 0.7))
        highs.append(price + spread)
        lows.append(price - spread * rng.random())
        closes.append(lows[-1] + (highs[-1] - lows[-1]) * rng.random())
    volumes = [abs(rng.gauss(1000.0, 400.0)) for _ in range(ROWS)]
    cols = [closes] if inputs == 1 else [highs, lows, closes, volumes][:inputs]
    for r in nan_rows:
        cols[rng.randrange(inputs)][r] = NAN
    return cols


def expected(state_library, entry, params, cols, outputs):
    rows = [list(r) for r in zip(*cols)]
    kept = [r for r in rows if not any(math.isnan(v) for v in r)]
    fed = [list(c) for c in zip(*kept)]
    if outputs == 1 and state_library.lib.trelvan_test_outputs(entry.encode()) == 1:
        outs = [state_library.run(entry, fed, params)]  # one-output entries of the plain table
    else:
        outs = state_library.run_outputs(entry, fed, params, outputs)
    want, k = [[] for _ in range(outputs)], 0
    for r in rows:
        nan = any(math.isnan(v) for v in r)
        for j in range(outputs):
            want[j].append(CANONICAL_NAN if nan else to_bits(outs[j][k]))
        k += not nan
    return want


@pytest.mark.parametrize("case", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
@pytest.mark.parametrize("layout", ["whole", "sliced", "chunked"])
def test_block_runs_equal_row_steps(plugin_path, state_library, case, layout):
    name, inputs, kwargs, entry, params, fields = case
    rng = random.Random(f"{name}-{layout}-{params}")
    for nan_rows in ([], [5, 2047, 2048, 4100, 6999]):
        cols = columns(rng, inputs, nan_rows)
        frame = pl.DataFrame([laid_out(f"c{j}", cols[j], layout, rng, pad=(7.0, 8.0, 3.0)) for j in range(inputs)])
        got = frame.select(plugin(plugin_path, name, *[pl.col(f"c{j}") for j in range(inputs)], **kwargs))
        got = got.to_series()
        assert got.null_count() == 0
        want = expected(state_library, entry, params, cols, len(fields or [None]))
        for j, f in enumerate(fields or [None]):
            values = got.to_list() if f is None else got.struct.field(f).to_list()
            bits = [CANONICAL_NAN if math.isnan(v) else to_bits(v) for v in values]
            want_j = [CANONICAL_NAN if b & 0x7FF0000000000000 == 0x7FF0000000000000 and b & 0xFFFFFFFFFFFFF else b
                      for b in want[j]]
            assert bits == want_j, (name, f, layout, nan_rows)
