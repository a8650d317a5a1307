"""Helpers shared by the plug-in tests: bit patterns, plug-in registration,
laid-out input columns and the null/NaN split of reference rows."""
import ctypes
import math
import struct

import polars as pl
from polars.plugins import register_plugin_function

NAN = float("nan")
INF = float("inf")
CANONICAL_NAN = 0x7FF8000000000000


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


def to_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


# NaN inputs of every kind: plain, negative, with a payload.
NAN_INPUTS = [NAN, from_bits(0xFFF8000000000000), from_bits(0x7FF8000000000123), from_bits(0xFFF80000DEADBEEF)]


def plugin(path, name, *exprs, **kwargs):
    return register_plugin_function(
        plugin_path=path, function_name=name, args=list(exprs), kwargs=kwargs or None, is_elementwise=False
    )


def actual_rows(series):
    return [None if v is None else to_bits(v) for v in series.to_list()]


def series(name, values, layout, rng):
    s = pl.Series(name, values, dtype=pl.Float64)
    if layout == "sliced":
        pad = pl.Series(name, [7.0, None, 3.0], dtype=pl.Float64)
        return pl.concat([pad, s, pad]).rechunk().slice(3, len(values))
    if layout == "chunks" and len(values) > 2:
        a = rng.randrange(1, len(values) - 1)
        b = rng.randrange(a, len(values))
        return pl.concat([s.slice(0, a), s.slice(a, b - a), s.slice(b)], rechunk=False)
    return s


def laid_out(name, values, layout, rng, dtype=pl.Float64, pad=(7.0, None, 3.0)):
    """`values` as a series laid out "sliced" (a view inside padding),
    "chunked" (three chunks) or else whole."""
    s = pl.Series(name, values, dtype=dtype)
    if layout == "sliced":
        pad = pl.Series(name, list(pad), dtype=dtype)
        return pl.concat([pad, s, pad]).rechunk().slice(3, len(values))
    if layout == "chunked":
        a = rng.randrange(1, len(values) - 1)
        b = rng.randrange(a, len(values))
        return pl.concat([s.slice(0, a), s.slice(a, b - a), s.slice(b)], rechunk=False)
    return s


def split_rows(columns):
    """Rows to the shortest column, each "null" (a null in any input), "nan"
    (else a NaN in any input) or the index of the row in `complete`, the list
    of the other rows."""
    rows = min(len(c) for c in columns)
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
    return kinds, complete


LAYOUTS = ["one_chunk", "sliced", "chunks", "unequal"]

KWARGS_TEXT = "could not parse kwargs: '{}'\n\nCheck: registration of kwargs in the plugin."


class _Column(ctypes.Structure):
    _fields_ = [(n, ctypes.c_void_p) for n in ("schema", "arrays", "count", "release", "private_data")]


def cut_to_unequal_lengths(rng, n, exprs, cols):
    """The inputs cut to shuffled lengths n, n - 4, n - 8, ...: the expressions
    and the reference columns alike."""
    lengths = [n - 4 * j for j in range(len(exprs))]
    rng.shuffle(lengths)
    return [e.head(m) for e, m in zip(exprs, lengths)], [c[:m] for c, m in zip(cols, lengths)]


def over_and_separate_rows(plugin_path, name, groups, k, kwargs):
    """The plug-in over the concatenated groups with `.over("g")`, and run on
    each group on its own: both as rows of bit patterns."""
    frame = pl.DataFrame(
        {"g": [g for g, cols in groups.items() for _ in cols[0]]}
        | {f"c{j}": pl.Series([v for cols in groups.values() for v in cols[j]], dtype=pl.Float64) for j in range(k)}
    )
    exprs = [pl.col(f"c{j}") for j in range(k)]
    over = frame.select(plugin(plugin_path, name, *exprs, **kwargs).over("g")).to_series()
    separate = []
    for g in groups:
        part = frame.filter(pl.col("g") == g)
        separate += actual_rows(part.select(plugin(plugin_path, name, *exprs, **kwargs)).to_series())
    return actual_rows(over), separate
