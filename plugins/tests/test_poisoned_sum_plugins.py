"""Plug-ins whose states keep running sums beside an exact flat-window count,
in a real Polars process: once a NaN or an infinity has entered a running sum
(an infinity leaves NaN behind when it departs), the sum keeps its own
arithmetic for good; the flat answer stands only for the residue of finite
sums. One table covers every such plug-in."""
import math

import polars as pl
import pytest

from plugin_test_support import plugin, to_bits

NAN = float("nan")
INF = float("inf")

WITH_INF = [1.0, INF, 3.0, 3.0, 3.0]
WITH_NAN = [1.0, NAN, 3.0, 3.0, 3.0]
AFTER_INF = [NAN, 0.0, 0.0, 0.0, 0.0]
# The money-flow example: the NaN volume enters the positive flow sum, which
# stays NaN once a negative flow makes the ratio count.
MFI_PRICE = [1.0, 2.0, 3.0, 2.0, 1.0, 0.5]
MFI_WANT = [NAN, NAN, 100.0, NAN, NAN, NAN]
ULTOSC_INF = [[1.0, 2.0, INF, 3.0, 3.0, 3.0], [1.0, 2.0, 3.0, 3.0, 3.0, 3.0], [1.0, 2.0, 3.0, 3.0, 3.0, 3.0]]
ULTOSC_OVERFLOW = [[0.0, 1e308, 1e308, 1e308, 1e308], [0.0, 0.0, 0.0, 1e308, 1e308], [0.0, 1e308, 1e308, 1e308, 1e308]]
BETA_IN = [[1.0, 2.0, INF, 4.0, 4.0, 4.0, 4.0], [1.0, 2.0, 3.0, 5.0, 4.0, 6.0, 7.0]]
CORREL_IN = [[1.0, INF, 3.0, 4.0, 6.0], [1.0, 2.0, 3.0, 5.0, 4.0]]
BANDS_INF = {"upper": [NAN, INF, INF, NAN, NAN], "middle": [NAN, INF, INF, NAN, NAN], "lower": [NAN, INF, INF, NAN, NAN]}

# name, input columns, keywords, expected ({field: values} for a struct)
CASES = [
    ("mfi", [MFI_PRICE] * 3 + [[1.0, NAN, 1.0, 1.0, 1.0, 1.0]], dict(period=2), MFI_WANT),
    ("mfi", [MFI_PRICE] * 3 + [[1.0, INF, 1.0, 1.0, 1.0, 1.0]], dict(period=2), MFI_WANT),
    ("mfi", [[3.0, 2.0, 3.0, 4.0, 5.0, 4.0]] * 3 + [[1.0, NAN, 1.0, 1.0, 1.0, 1.0]], dict(period=2),
     [NAN, NAN, 100.0, 100.0, 100.0, 100.0]),
    ("var", [WITH_INF], dict(timeperiod=2, nbdev=1.0), AFTER_INF),
    ("stddev", [WITH_INF], dict(timeperiod=2, nbdev=2.0), AFTER_INF),
    ("var", [[1e154] * 4], dict(timeperiod=2, nbdev=1.0), [NAN, INF, INF, INF]),
    ("ta_var", [WITH_NAN], dict(period=2, nbdev=1.0), AFTER_INF),
    ("ta_stddev", [WITH_INF], dict(period=2, nbdev=2.0), AFTER_INF),
    ("bbands", [WITH_INF], dict(timeperiod=2, nbdevup=2.0, nbdevdn=2.0, matype=0), BANDS_INF),
    ("beta", BETA_IN, dict(timeperiod=2), [NAN] * 7),
    ("ta_beta", BETA_IN, dict(timeperiod=2), [NAN, NAN, 0.0, 0.0, 0.0, 0.0, 0.0]),
    ("correl", CORREL_IN, dict(timeperiod=2), [NAN, NAN, NAN, 1.0, -1.0]),
    ("ta_correl", CORREL_IN, dict(timeperiod=2), [NAN, NAN, NAN, 1.0, -1.0]),
    ("cci", [WITH_INF] * 3, dict(timeperiod=2), AFTER_INF),
    ("ultosc", ULTOSC_INF, dict(timeperiod1=1, timeperiod2=2, timeperiod3=2), [NAN, NAN, 0.0, 0.0, 0.0, 0.0]),
    ("ultosc", ULTOSC_OVERFLOW, dict(timeperiod1=2, timeperiod2=2, timeperiod3=2), [NAN] * 5),
]


def same(got, want):
    if math.isnan(want):
        return got is not None and math.isnan(got)
    return got is not None and to_bits(got) == to_bits(want)


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_a_sum_a_nan_or_infinity_entered_keeps_its_arithmetic(plugin_path, case):
    name, columns, kwargs, expected = case
    frame = pl.DataFrame({f"c{i}": pl.Series(c, dtype=pl.Float64) for i, c in enumerate(columns)})
    out = frame.select(plugin(plugin_path, name, *[pl.col(f"c{i}") for i in range(len(columns))], **kwargs))
    fields = expected if isinstance(expected, dict) else {None: expected}
    for field, want in fields.items():
        got = (out.to_series() if field is None else out.to_series().struct.field(field)).to_list()
        assert len(got) == len(want) and all(same(g, w) for g, w in zip(got, want)), (name, field, got, want)
