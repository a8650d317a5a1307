"""Every plug-in with integer keywords, at the degenerate windows: each
integer keyword at 0, 1 and 2 (the others at their example values), and all
of them at 0 and all at 1, on 3, 40 and 5,000 rows of plausible inputs (and
5,000 rows with NaN holes).

Columns without a validity bitmap go through a state's block step where it
has one; the same rows with a null row after them in the same chunk carry a
bitmap, which sends every row down the per-row path. The two must agree:
both a result, equal bit for bit over the frame's rows (any NaN equal to any
NaN), or both the same failure (text and the plug-in's own report). So a
block step that fails, crashes or computes otherwise where the state stepped
row by row does not is caught for every plug-in alike. The null row follows
every input, or, where walking it changes the outcome (a NaN fed for it that
the state fails on, a row count read from a later input), only the inputs
after input 0, whose extra row is not walked. A plug-in that cannot reach a
block step (no Float64 input) or whose rows all depend on the whole column
(WHOLE_COLUMN) has no per-row layout to compare with: it is run only.

The plug-ins are the library's exports; inputs (names and types by position),
keyword records and example keyword values come from the plug-in tables, the
record table and the notes (scripts/plugin_reference.py), so a new plug-in or
record is swept without a change here. The cases run in a child process
under a time and memory bound (bounded_cases.py): a crash fails its case, not
the run."""
import itertools
import os
import shutil
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "scripts"))

from bounded_cases import main, run_bounded, with_report  # noqa: E402
from test_integer_keyword_bounds import plugin_names  # noqa: E402

DEGENERATE = [0, 1, 2]
# Rows of the frames: within one block, a few blocks' worth of warm-up, and
# several blocks (a block is 2048 rows); the last also with NaN holes: two
# in the first block, none in the second (a whole block after NaN rows met
# the state), one in the third.
FRAMES = [(3, False), (40, False), (5000, False), (5000, True)]
NAN_HOLES = [5, 6, 1500, 4200]
# Plug-ins whose every row depends on the whole column, with one Float64
# input: no layout leaves the rows alone and has a validity bitmap.
WHOLE_COLUMN = {"pelt"}  # the change points of the whole column's segmentation


def keyword_sets(fields, example):
    """Each integer keyword at 0, 1 and 2 with the others at their example
    values, then all integer keywords at 0 and all at 1 (each set once)."""
    sizes = [f for f, t in fields if t == "usize"]
    sets = [example | {f: v} for f in sizes for v in DEGENERATE]
    sets += [example | {f: v for f in sizes} for v in (0, 1)]
    unique = []
    for s in sets:
        if s not in unique:
            unique.append(s)
    return unique


def sweep_cases(path):
    """One case per plug-in with an integer keyword, keyword set and frame."""
    import plugin_reference

    exported = plugin_names(path)
    _, declared = plugin_reference.declarations()
    declared = {d["name"]: d for d in declared}
    assert sorted(declared) == exported, "every exported plug-in is declared in the tables and nothing else"
    cases = []
    for name in exported:
        d = declared[name]
        if not any(t == "usize" for _, t in d["fields"]):
            continue
        floats = any(t == "Float64" for _, t in d["inputs"])
        for kwargs, (rows, holes) in itertools.product(keyword_sets(d["fields"], d["kwargs"]), FRAMES):
            if holes and not floats:
                continue
            label = f"{name}({', '.join(f'{k}={v}' for k, v in kwargs.items())}) on {rows} rows"
            cases.append({"path": path, "name": name, "inputs": d["inputs"], "kwargs": kwargs, "rows": rows,
                          "holes": holes, "label": label + (" with NaN holes" if holes else "")})
    return cases


# ---------------------------------------------------------------------------
# Child side: one case through both paths.

_frames = {}


def frame(inputs, rows, holes):
    """The plausible frame of plugin_reference for these inputs, NaN in one
    Float64 input (in turn) at each hole."""
    import polars as pl
    import plugin_reference

    key = (tuple(map(tuple, inputs)), rows, holes)
    if key not in _frames:
        f = plugin_reference._frame([tuple(i) for i in inputs], pl, rows=rows)
        if holes:
            floats = [c for c in f.columns if f[c].dtype == pl.Float64]
            cols = {c: f[c].to_list() for c in floats}
            for k, r in enumerate(NAN_HOLES):
                cols[floats[k % len(floats)]][r] = float("nan")
            f = f.with_columns([pl.Series(c, v, dtype=pl.Float64) for c, v in cols.items()])
        _frames[key] = f
    return _frames[key]


def canonical(s):
    """A column as comparable values: per Float64 leaf its null mask and its
    bit patterns with every NaN one pattern; other leaves as lists."""
    import numpy as np
    import polars as pl

    if isinstance(s.dtype, pl.Struct):
        return tuple(canonical(s.struct.field(f.name)) for f in s.dtype.fields)
    if isinstance(s.dtype, pl.List):
        return (s.list.len().to_list(), canonical(s.explode()))
    if s.dtype == pl.Float64:
        values = s.to_numpy().astype(np.float64)
        bits = values.view(np.uint64).copy()
        bits[np.isnan(values)] = 0x7FF8000000000000
        return (s.is_null().to_list(), bits.tolist())
    return s.to_list()


def outcome(case, route):
    """("result", canonical rows) or ("failure", Polars' text, the plug-in's
    own report lines) of one call over the case's frame, laid out by `route`:
    None: each input one chunk without a validity bitmap (null-free runs go
    through a block step where the state has one); "appended": a null row
    after the rows of every input, in the same chunk, so every run has a
    bitmap and goes row by row, compared over the rows before the null;
    "beyond": the same for every input after input 0 only, so the rows
    walked (as many as input 0 has) are the frame's rows alone."""
    import polars as pl
    from plugin_test_support import plugin

    if "columns" in case:
        columns = [pl.Series(f"in{k}", c, dtype=pl.Float64) for k, c in enumerate(case["columns"])]
    else:
        f = frame(case["inputs"], case["rows"], case["holes"])
        columns = [f[c] for c in f.columns]
    if route is not None:
        first = 0 if route == "appended" else 1
        columns = columns[:first] + [pl.concat([c, pl.Series(c.name, [None], dtype=c.dtype)]).rechunk()
                                     for c in columns[first:]]
    expr = plugin(case["path"], case["name"], *[pl.lit(c) for c in columns], **case["kwargs"])
    out, error, report = with_report(lambda: pl.select(expr.alias("out"))["out"])
    if error is not None:
        own = [line for line in report.splitlines() if line.startswith(case["name"] + ": ")]
        return ("failure", str(error).split("\n\n")[0], own)
    return ("result", canonical(out.head(case["rows"])))


def first_difference(a, b, path=""):
    """Where two canonical columns first differ (a path of indices)."""
    if not isinstance(a, (list, tuple)) or not isinstance(b, (list, tuple)) or len(a) != len(b):
        return f"{path or 'column'}: {str(a)[:80]} vs {str(b)[:80]}"
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return first_difference(x, y, f"{path}[{i}]")
    return None


def _said(o):
    return "a result" if o[0] == "result" else f"{o[1]!r} {o[2]}"


def run_case(case):
    """ "ok: <kind>" when the call over null-free columns gives what a per-row
    layout gives: "appended", or, where the extra row walked there changes
    the outcome (a plug-in that fails on a NaN fed for the null, or reads its
    rows from a later input), "beyond". A plug-in none of whose inputs can
    reach a block step (see `per_row_routes`) is only run. A case with
    `want` also needs that column from the null-free call."""
    import polars as pl

    blocks = outcome(case, None)
    if "want" in case and blocks != ("result", canonical(pl.Series(case["want"], dtype=pl.Float64))):
        return f"failed: null-free columns give {_said(blocks)}, not {case['want']}"
    routes = per_row_routes(case)
    rows = []
    for route in routes:
        rows.append(outcome(case, route))
        if rows[-1] == blocks:
            return f"ok: {blocks[0]}"
    if not routes:
        return f"ok: {blocks[0]} (no per-row layout)"
    text = f"null-free columns give {_said(blocks)}; row by row " + \
        "; ".join(f"({r}) {_said(o)}" for r, o in zip(routes, rows))
    if all(o[0] == "result" for o in [blocks] + rows):
        text += "; they differ at " + first_difference(blocks[1], rows[0][1])
    return "failed: " + text


def per_row_routes(case):
    """The per-row layouts to compare with: none for a plug-in without a
    Float64 input (a block step steps doubles) or one whose every row depends
    on the whole column (a row appended changes the rows before it)."""
    if case["name"] in WHOLE_COLUMN or all(t != "Float64" for _, t in case["inputs"]):
        return []
    return ["appended"] + (["beyond"] if len(case["inputs"]) > 1 else [])


# ---------------------------------------------------------------------------
# Parent side.

@pytest.fixture(scope="module")
def cases(plugin_path):
    if shutil.which("nm") is None:
        pytest.skip("nm not available")
    return sweep_cases(plugin_path)


def test_every_plugin_with_integer_keywords_is_swept(cases):
    names = {c["name"] for c in cases}
    assert len(names) > 90
    # The fault this sweep is for: a block step reading past its window.
    assert any(c["name"] == "ultosc" and c["kwargs"] == dict(timeperiod1=0, timeperiod2=0, timeperiod3=0)
               for c in cases)


def test_ultosc_with_every_period_zero_gives_zero_from_the_second_row(plugin_path):
    # Each ratio's window is empty, so counts as 0: NaN on the first row
    # (no previous close), then 0.0, also once its sums are formed.
    case = {"path": plugin_path, "name": "ultosc", "inputs": [("high", "Float64"), ("low", "Float64"),
                                                               ("close", "Float64")],
            "kwargs": dict(timeperiod1=0, timeperiod2=0, timeperiod3=0), "rows": 3, "label": "ultosc 0, 0, 0",
            "columns": [[2.0, 3.0, 4.0], [0.0, 1.0, 2.0], [1.0, 2.0, 3.0]], "want": [float("nan"), 0.0, 0.0]}
    ((outcome, _, _),) = run_bounded(__file__, [case], env=dict(os.environ, POLARS_VERBOSE="1"))
    assert outcome == "ok: result"


@pytest.mark.parametrize("rows,holes", FRAMES, ids=[f"{r}rows{'-nan-holes' if h else ''}" for r, h in FRAMES])
def test_degenerate_windows_give_the_per_row_outcome(cases, rows, holes):
    mine = [c for c in cases if c["rows"] == rows and c["holes"] == holes]
    results = run_bounded(__file__, mine, env=dict(os.environ, POLARS_VERBOSE="1"))
    bad = [(c["label"], outcome) for c, (outcome, _, _) in zip(mine, results) if not outcome.startswith("ok")]
    assert bad == []


if __name__ == "__main__":
    main(run_case)
