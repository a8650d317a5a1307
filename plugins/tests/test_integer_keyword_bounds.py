"""Every plug-in with each of its integer keywords at 2^31 and 2^40 on a
60-row frame: each call returns a result or a clean failure, within a time
limit and with the process's resident memory within a few hundred MB.

The plug-ins are the library's exported entries; each one names its keyword
record in its own decoding failure, and the record's fields come from the
record table of plugins/src/kwargs/kwargs.hpp, so a new plug-in or record is
swept without a change here."""
import ctypes
import math
import os
import pickle
import random
import re
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from bounded_cases import assert_bounded, main, run_bounded, with_report  # noqa: E402

ROWS = 60
HUGE = [2**31, 2**40]
# A plain value per field type, with which every plug-in runs on the frame.
PLAIN = {"usize": 3, "f64": 0.5, "u8": 0, "bool": False, "f64_list": [0.5]}
MAX_INPUTS = 6


def record_table():
    """Record name -> [(field, type)] from the record table."""
    text = (HERE.parent / "src/kwargs/kwargs.hpp").read_text()
    table = text[text.index("#define TRELVAN_KWARGS_RECORDS"):]
    table = table[: table.index("#define TRELVAN_KWARGS_STRUCT_BEGIN")]
    records = {}
    for name, body in re.findall(r"RECORD\((\w+)\)(.*?)END\(\1\)", table, re.S):
        records[name] = re.findall(r"FIELD\((\w+),\s*(\w+)\)", body)
    return records


def plugin_names(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True, check=True)
    names = []
    for line in out.stdout.splitlines():
        m = re.fullmatch(r"_polars_plugin_(\w+)", line.split()[-1])
        if m and not m.group(1).startswith("field_") and m.group(1) not in ("get_last_error_message", "get_version"):
            names.append(m.group(1))
    return sorted(names)


def record_of(lib, name):
    """The keyword record a plug-in decodes, from its failure on an empty
    tuple ("... expected struct <Record> with N elements"); None for a
    plug-in that takes no keywords."""
    kwargs = pickle.dumps(())
    slot = (ctypes.c_byte * 40)()
    getattr(lib, f"_polars_plugin_{name}")(None, ctypes.c_size_t(0), kwargs, ctypes.c_size_t(len(kwargs)),
                                           ctypes.byref(slot))
    m = re.search(rb"expected struct (\w+) with \d+ elements?", lib._polars_plugin_get_last_error_message())
    return m.group(1).decode() if m else None


def frame(width, labels):
    """`width` price-like Float64 columns, or UInt32 regime labels."""
    import polars as pl

    rng = random.Random(7)
    if labels:
        return pl.DataFrame({f"c{j}": pl.Series([rng.randrange(4) for _ in range(ROWS)], dtype=pl.UInt32)
                             for j in range(width)})
    close = [100.0]
    for _ in range(ROWS - 1):
        close.append(close[-1] + rng.gauss(0, 1))
    cols = {"c0": close}
    for j in range(1, width):
        cols[f"c{j}"] = [c + (j % 2 and 1.0 or -1.0) * (0.5 + 0.25 * j) for c in close]
    return pl.DataFrame({k: pl.Series(v, dtype=pl.Float64) for k, v in cols.items()})


def call(path, name, shape, kwargs):
    import polars as pl
    from polars.plugins import register_plugin_function

    width, labels = shape
    expr = register_plugin_function(plugin_path=path, function_name=name,
                                    args=[pl.col(f"c{j}") for j in range(width)], kwargs=kwargs,
                                    is_elementwise=False)
    return frame(width, labels).select(expr)


def run_case(case):
    """One call; a failure is given with the plug-in's own report of it (on
    standard error with POLARS_VERBOSE=1), so a memory failure shows."""
    _, error, report = with_report(lambda: call(case["path"], case["name"], case["shape"], case["kwargs"]))
    return "ok" if error is None else "failed: " + report.strip()[-300:]


def sweep_cases(path):
    """One case per plug-in, integer keyword and huge value, with the other
    keywords plain and the input count the plug-in runs with."""
    lib = ctypes.CDLL(path)
    lib._polars_plugin_get_last_error_message.restype = ctypes.c_char_p
    records = record_table()
    cases, unexercised = [], []
    for name in plugin_names(path):
        record = record_of(lib, name)
        if record is None:
            continue
        fields = records[record]
        if not any(t == "usize" for _, t in fields):
            continue
        plain = {f: PLAIN[t] for f, t in fields}
        shapes = [(w, labels) for labels in (False, True) for w in range(1, MAX_INPUTS + 1)]
        shape = next((s for s in shapes if _runs(path, name, s, plain)), None)
        if shape is None:
            unexercised.append(name)
            continue
        for field, typ in fields:
            if typ == "usize":
                for value in HUGE:
                    cases.append({"path": path, "name": name, "shape": shape, "kwargs": plain | {field: value},
                                  "label": f"{name}({field}={value})"})
    return cases, unexercised


def _runs(path, name, shape, kwargs):
    try:
        call(path, name, shape, kwargs)
        return True
    except Exception:
        return False


def test_every_integer_keyword_at_huge_values(plugin_path):
    import pytest

    if shutil.which("nm") is None:
        pytest.skip("nm not available")
    cases, unexercised = sweep_cases(plugin_path)
    assert unexercised == []
    assert len(cases) > 200
    results = run_bounded(__file__, cases, env=dict(os.environ, POLARS_VERBOSE="1"))
    assert_bounded(cases, results, "alloc")


if __name__ == "__main__":
    main(run_case)
