"""Seconds to step EhlersStochastic and MesaStochastic binding objects 100,000
bars of a random walk through the binding library (one clone and one next
per bar, as the Python wrapper calls them), with a window of 20 and of
100,000, for one or more builds of the library, alternating build by build;
best of the repeats, except that a build whose run takes over a second is
timed once.

Usage: python bench/stochastic_objects_bench.py [--repeats N] [--long-repeats N] libtrelvan_python.so [...]"""
import argparse
import ctypes
import time

import numpy as np

BARS = 100_000


class LumenBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class LumenCallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", LumenBuffer)]


# object: constructor arguments for a window w
OBJECTS = {
    "EhlersStochastic": lambda w: (48, 10, w),
    "MesaStochastic": lambda w: (w, 48, 10),
}


def entries(path, name):
    lib = ctypes.CDLL(path)
    low = name.lower()
    P = ctypes.POINTER(LumenCallStatus)
    ctor = getattr(lib, f"crossbind_trelvan_python_fn_constructor_{low}_new")
    ctor.argtypes = [ctypes.c_uint64] * 3 + [P]
    ctor.restype = ctypes.c_uint64
    clone = getattr(lib, f"crossbind_trelvan_python_fn_clone_{low}")
    clone.argtypes = [ctypes.c_uint64, P]
    clone.restype = ctypes.c_uint64
    nxt = getattr(lib, f"crossbind_trelvan_python_fn_method_{low}_next")
    nxt.argtypes = [ctypes.c_uint64, ctypes.c_double, P]
    nxt.restype = ctypes.c_double
    free = getattr(lib, f"crossbind_trelvan_python_fn_free_{low}")
    free.argtypes = [ctypes.c_uint64, P]
    free.restype = None
    return ctor, clone, nxt, free


def run(path, name, w, xs):
    ctor, clone, nxt, free = entries(path, name)
    st = LumenCallStatus()
    s = ctypes.byref(st)
    h = ctor(*OBJECTS[name](w), s)
    assert st.code == 0
    out = np.empty(len(xs))
    start = time.perf_counter()
    for i, x in enumerate(xs):
        out[i] = nxt(clone(h, s), x, s)
    elapsed = time.perf_counter() - start
    assert st.code == 0
    free(h, s)
    return elapsed, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--long-repeats", type=int, default=3)
    ap.add_argument("paths", nargs="+")
    a = ap.parse_args()
    xs = (100.0 + np.cumsum(np.random.default_rng(9).standard_normal(BARS))).tolist()
    for name in OBJECTS:
        for w, repeats in ((20, a.repeats), (100_000, a.long_repeats)):
            best = {p: float("inf") for p in a.paths}
            outs = {}
            for _ in range(repeats):
                for p in a.paths:
                    if 1.0 < best[p] < float("inf"):
                        continue  # a run of seconds is timed once
                    t, out = run(p, name, w, xs)
                    best[p] = min(best[p], t)
                    outs[p] = out.view(np.uint64)
            same = all(np.array_equal(outs[a.paths[0]], o) for o in outs.values())
            for p in a.paths:
                print(f"{name:17s} window {w:>7d}  {best[p]:9.4f} s  {p}")
            print(f"  outputs bit-identical across builds: {same}")


if __name__ == "__main__":
    main()
