"""Batch functions whose states step blocks of rows at a time give, byte for
byte, what their object gives stepped one row at a time: long series with
NaN rows at the block edges (2048 rows a block), infinities, signed zeros
and flat stretches, unequal list lengths, and a short series."""
import random
import struct

import pytest

from binding import TABLE, CallFailed, Object, arg_list, call, take_bytes

NAN = float("nan")
INF = float("inf")
FUNCTIONS = {f["name"]: f for f in TABLE["functions"]}

# name, constructor values (in the table's order of the single values)
CASES = [
    ("macd", [12, 26, 9]),
    ("macd", [0, 1, 2]),
    ("macd", [2, 2, 0]),
    ("macd", [3000, 40, 2100]),
    ("willr", [14]),
    ("willr", [0]),
    ("willr", [2]),
    ("willr", [3000]),
    ("mom", [10]),
    ("mom", [0]),
    ("mom", [1]),
    ("mom", [2500]),
    ("roc", [10]),
    ("roc", [1]),
    ("roc", [2500]),
    # Rows whose states are the hot streaming steps: they take the block path
    # as soon as their states have a block step.
    ("sma", [14]),
    ("wma", [2500]),
    ("kama", [10]),
    ("kama", [3000]),
    ("t3", [5, 0.7]),
    ("dema", [20]),
    ("tema", [2]),
    ("rsi", [14]),
    ("cci", [20]),
    ("adx", [14]),
    ("atr", [14]),
    ("sar", [0.02, 0.2]),
    ("stoch", [14, 3, 3]),
    ("htdcperiod", []),
    ("htsine", []),
    ("obv", []),
    ("adosc", [3, 10]),
    ("adosc", [2500, 2]),
]

# (rows per list, NaN rows per list): the first list of a function takes the
# first entry, the next lists the following ones (cycled).
LAYOUTS = [
    ([7000, 7003, 7001], [[2047, 2048, 4095, 6999], [0, 2049], [4096, 6143]]),
    ([5, 6, 5], [[2], [], [4]]),
]


def rough_series(n, rng, nan_rows):
    """A random walk with flat stretches, signed zeros and a far value; the
    given rows NaN, and one infinity in the second half of long series."""
    out, p = [], 100.0
    for i in range(n):
        r = rng.random()
        if r < 0.1:
            pass  # flat
        elif r < 0.12:
            p = rng.choice([0.0, -0.0])
        elif r < 0.125:
            p = rng.choice([1e300, -1e-300])
        else:
            p = (p if abs(p) < 1e6 else 100.0) + rng.gauss(0, 1)
        out.append(p)
    if n > 5000:
        out[5000] = INF
    for r in nan_rows:
        out[r] = NAN
    return out


def batch_bytes(fn, scalars, lists):
    values, buffers = iter(scalars), iter(lists)
    args = [arg_list(next(buffers)) if t == "f64[]" else next(values) for _, t in fn["args"]]
    try:
        return take_bytes(call(f"func_{fn['name']}", *args))
    except CallFailed as e:
        return str(e)  # a failing step: the object fails on the same row with the same text


def row_by_row_bytes(fn, scalars, lists):
    rows = min(len(v) for v in lists)
    obj = Object(fn["object"], *scalars)
    out = [struct.pack(">i", rows)]
    try:
        for i in range(rows):
            r = obj.next(*(v[i] for v in lists))
            out.append(struct.pack(">d", r) if isinstance(r, float) else take_bytes(r))
        return b"".join(out)
    except CallFailed as e:
        return str(e)
    finally:
        obj.free()


@pytest.mark.parametrize("layout", range(len(LAYOUTS)), ids=["long", "short"])
@pytest.mark.parametrize("name,scalars", CASES, ids=[f"{n}{s}" for n, s in CASES])
def test_block_stepped_batch_equals_the_object_row_by_row(name, scalars, layout):
    fn = FUNCTIONS[name]
    rng = random.Random(f"{name}{scalars}{layout}")
    lengths, nan_rows = LAYOUTS[layout]
    count = sum(t == "f64[]" for _, t in fn["args"])
    lists = [rough_series(lengths[k % len(lengths)], rng, nan_rows[k % len(nan_rows)]) for k in range(count)]
    got = batch_bytes(fn, scalars, lists)
    assert isinstance(got, bytes)
    assert got == row_by_row_bytes(fn, scalars, lists)
