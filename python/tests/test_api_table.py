"""The API table holds every object, function and record of the binding."""
from collections import Counter

from binding import TABLE

OBJECTS = TABLE["objects"]
FUNCTIONS = TABLE["functions"]
LIST_TYPES = {"f64[]", "u64[]", "bool[]"}


def test_counts():
    assert len(OBJECTS) == 134
    assert sum(len(o["methods"]) for o in OBJECTS) == 135
    assert len(FUNCTIONS) == 151
    assert len(TABLE["records"]) == 47
    assert sum(1 for o in OBJECTS if not o["args"]) == 23
    assert sum(1 for o in OBJECTS if o["docstring"]) == 111
    assert len(TABLE["docstring"].encode()) == 339 and not TABLE["docstring"].endswith("\n")
    assert TABLE["swiss_mode"] == ["EMA", "SMA", "Gauss", "Butterworth", "Smooth", "HighPass",
                                   "TwoPoleHighPass", "BandPass", "BandStop"]


def test_result_encodings():
    records = {r["name"] for r in TABLE["records"]}
    kinds = Counter()
    for f in FUNCTIONS:
        r = f["result"]
        if r == "f64[]":
            kinds["f64 list"] += 1
        elif r.endswith("[]") and r[:-2] in records:
            kinds["record list"] += 1
        elif r == "f64[][]":
            kinds["list of lists"] += 1
        elif r in records:
            kinds["record"] += 1
        elif r == "f64?":
            kinds["optional f64"] += 1
        elif r == "u32?":
            kinds["optional u32"] += 1
        elif r == "text":
            kinds["text"] += 1
        elif r == "f64":
            kinds["f64"] += 1
    assert kinds == {"f64 list": 88, "record list": 44, "list of lists": 2, "record": 3,
                     "optional f64": 2, "optional u32": 1, "text": 1, "f64": 10}


def test_batch_arguments_map_onto_their_objects():
    objects = {o["name"]: o for o in OBJECTS}
    batch = [f for f in FUNCTIONS if f["object"]]
    assert len(batch) == 131
    lists_first = []
    for f in batch:
        obj = objects[f["object"]]
        scalars = [a for a in f["args"] if a[1] not in LIST_TYPES]
        lists = [a[0] for a in f["args"] if a[1] in LIST_TYPES]
        assert scalars == obj["args"], f["name"]
        inputs = [a[0] for a in obj["methods"][0]["args"]]
        if len(inputs) > 1 or f["name"] == "market_structure_batch":
            assert [{"highs": "high", "lows": "low"}.get(n, n) for n in lists] == inputs, f["name"]
        else:
            assert len(lists) == 1
        kinds = [a[1] in LIST_TYPES for a in f["args"]]
        if kinds[0] and not all(kinds):
            lists_first.append(f["name"])
    assert sorted(lists_first) == ["adosc", "cycletrendanalytics", "donchian", "ichimoku", "keltner", "stoch",
                                   "swiss_army_knife", "ultimate_bands", "ultimate_channel", "volumeprofile"]
    unbatched = {o["name"] for o in OBJECTS} - {f["object"] for f in batch}
    assert unbatched == {"BullBearHMM", "GeometricPatternScanner", "RobustnessEvaluator"}


def test_conversion_failure_names():
    names = Counter()
    for f in FUNCTIONS:
        for name, typ in f["args"]:
            if typ in LIST_TYPES or typ in ("bool", "SwissMode"):
                names[name] += 1
    assert len(names) == 20
    assert names["series"] == 98 and names["high"] == 24 and names["low"] == 24 and names["close"] == 22
    assert names["anchor"] == 1 and names["mode"] == 1 and names["is_call"] == 4


def test_built_rows():
    built_objects = {o["name"] for o in OBJECTS if o["status"] == "built"}
    built_functions = {f["name"] for f in FUNCTIONS if f["status"] == "built"}
    assert {"Ema", "Rsi", "Atr", "Tema", "Ad", "AnchoredVwap", "HeikinAshi", "PivotPoints", "Sma",
            "Kama"} <= built_objects
    assert {"ema", "rsi", "atr", "tema", "ad", "anchored_vwap", "heikin_ashi", "pivot_points", "sma", "kama",
            "nse_risk_free_rate"} <= built_functions


def test_the_library_exports_only_entries():
    import shutil
    import subprocess

    import pytest

    from binding import LIB_PATH

    if shutil.which("nm") is None:
        pytest.skip("nm not available")
    out = subprocess.run(["nm", "-D", "--defined-only", str(LIB_PATH)], capture_output=True, text=True, check=True)
    names = [line.split()[-1] for line in out.stdout.splitlines() if line.strip()]
    assert names and all(n.startswith(("crossbind_trelvan_python_", "ffi_trelvan_python_", "CROSSBIND_META_"))
                         for n in names)
    built = sum(1 for o in TABLE["objects"] if o["status"] == "built")
    methods = sum(len(o["methods"]) for o in TABLE["objects"] if o["status"] == "built")
    functions = sum(1 for f in TABLE["functions"] if f["status"] == "built")
    entries = [n for n in names if n.startswith("crossbind_trelvan_python_fn_")]
    assert len(entries) == 3 * built + methods + functions
