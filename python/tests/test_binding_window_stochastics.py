"""EhlersStochastic and MesaStochastic objects, whose window extremes slide
instead of being scanned: stepped through handles cloned mid-stream (every
clone steps the one state) they give, bit for bit, the batch function's
result, over windows from 0 to longer than the series, on a walk with NaN
and infinities late in it (they poison the roofing stage for good)."""
import random
import struct

import pytest

from binding import Object, arg_list, call, dec_f64_list, take_bytes

NAN = float("nan")
INF = float("inf")

CASES = {
    "EhlersStochastic": lambda w: (48, 10, w),
    "MesaStochastic": lambda w: (w, 48, 10),
}


def walk(n, seed):
    rng = random.Random(seed)
    xs, p = [], 100.0
    for _ in range(n):
        p += rng.gauss(0, 1)
        xs.append(p)
    return xs


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("window", [0, 1, 2, 3, 40, 2500, 100_000])
@pytest.mark.parametrize("special", [None, NAN, INF, -INF])
def test_object_through_clones_equals_batch(name, window, special):
    xs = walk(2000, window)
    if special is not None:
        xs[1700] = special
    args = CASES[name](window)
    low = name.lower()
    batch = dec_f64_list(take_bytes(call(f"func_{low}", *args, arg_list(xs))))
    obj = Object(name, *args)
    out = [obj.next(x) for x in xs[:700]]
    # A handle cloned mid-stream steps the same state, in turn with the first,
    # and stays usable once the first is freed.
    twin = Object.__new__(Object)
    twin.low, twin.handle = low, obj.clone()
    for i, x in enumerate(xs[700:1800]):
        out.append(twin.next(x) if i % 2 else obj.next(x))
    obj.free()
    out += [twin.next(x) for x in xs[1800:]]
    twin.free()
    assert struct.pack(f">{len(xs)}d", *out) == struct.pack(f">{len(xs)}d", *batch)
