"""The plug-in reference (docs/plugins.md), written by reference_docs.py.

Where each fact comes from:
- the plug-ins, their keyword records, input counts and null rules: the
  plug-in tables of plugins/src, read as the compiler reads them (each source
  through the C preprocessor, then every expanded plug-in declaration);
- the records' fields and types: the table TRELVAN_KWARGS_RECORDS of
  plugins/src/kwargs/kwargs.hpp;
- the output (data type, name, struct fields in order, the row count), what
  a null and a NaN row give, the rows that stay undefined at the start, the
  failure texts of a call without keywords, with a keyword missing or with
  an input of another type, and from which value an unsigned-integer keyword
  fails the call (or gives only NaN rows): the built library, called through
  Polars on a fixed random-walk frame (or, for a plug-in whose notes name a
  domain, values inside it), the keyword probes in a child process under an
  address-space cap;
- the prose no table holds (input names, the value, the row rule, failures,
  example keyword values): plugins/src/plugin_notes.toml, one entry per
  plug-in beside family defaults. A plug-in without an entry, or an entry
  without a plug-in, stops the generator.
"""
import concurrent.futures
import functools
import json
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The child-process runner of the plug-in tests, for the probes.
sys.path.insert(0, str(ROOT / "plugins/tests"))
import bounded_cases  # noqa: E402
NOTES = ROOT / "plugins/src/plugin_notes.toml"
KWARGS_HEADER = ROOT / "plugins/src/kwargs/kwargs.hpp"
ROWS = 300
PROBE_ROW = 200

# Input domains a plug-in's notes may name (`domain = "unit"`): the frame's
# Float64 inputs mapped into it, and how the reference says so.
DOMAINS = {
    "unit": (lambda v: math.sin(v), "on inputs inside [-1, 1]: the sine of the walk"),
}

FIELD_TYPES = {
    "usize": "unsigned integer",
    "f64": "float",
    "u8": "integer 0 to 255",
    "bool": "bool",
    "f64_list": "list of floats",
}

NULL_RULES = {
    "row": "a row with a null in any input is null and one with a NaN is NaN; neither reaches the "
           "indicator, so warm-ups count complete rows only",
    "NanFed": "every row is fed to the indicator, a null read as NaN",
    "ZeroFed": "every row is fed to the indicator, a null read as 0.0",
    "SkipNullOrNan": "a row with a null or NaN in any input gives NaN in every output and does not step "
                     "the indicator",
    "SkipNull": "a row with a null in any input gives null in every output and does not step the "
                "indicator; a NaN is fed",
}

RUNNING_WORDS = {"mean": "mean", "weighted mean": "linearly weighted mean (newest weighted most)"}


def library_path(given=None):
    if given:
        return given
    if os.environ.get("TRELVAN_PLUGIN_PATH"):
        return os.environ["TRELVAN_PLUGIN_PATH"]
    import trelvan_plugins

    return trelvan_plugins.__file__


# ---------------------------------------------------------------------------
# The code's tables

def keyword_records():
    """{record: [(field, type)]} from the record table."""
    text = KWARGS_HEADER.read_text()
    body = text[text.index("#define TRELVAN_KWARGS_RECORDS"):]
    body = body[:body.index("\n\n")]
    records = {}
    for m in re.finditer(r"RECORD\((\w+)\)(.*?)END\(\1\)", body, re.S):
        records[m.group(1)] = re.findall(r"FIELD\((\w+),\s*(\w+)\)", m.group(2))
    records["NoKwargs"] = []
    return records


def _preprocess(source):
    compiler = os.environ.get("CXX") or shutil.which("g++") or "c++"
    out = subprocess.run([compiler, "-std=c++20", "-E", "-P", f"-I{ROOT}", str(source)],
                         capture_output=True, text=True, check=True)
    return source, out.stdout


def declared_plugins():
    """[(name, source, record, inputs or None, null rule or None)] in
    declaration order per source file."""
    # Every source that declares plug-ins uses one of the declaration macros.
    sources = sorted(p for p in (ROOT / "plugins/src").rglob("*.cpp")
                     if "kwargs" not in p.parts and re.search(r"TRELVAN_DEFINE_\w*PLUGIN|TRELVAN_\w+_PLUGINS\(|"
                                                              r"TRELVAN_CDL|TRELVAN_\w+_ROW\(", p.read_text()))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        expanded = list(pool.map(_preprocess, sources))
    found = []
    for source, text in expanded:
        starts = [m for m in re.finditer(r"void _polars_plugin_(\w+)\s*\(", text)
                  if not m.group(1).startswith("field_")]
        for m in starts:
            name = m.group(1)
            end = text.find(f"_polars_plugin_field_{name}", m.end())
            body = text[m.end():end]
            rec = re.search(r'run_compute<\s*([\w:]+?)\s*>\s*\(\s*"' + name + '"', body)
            if not rec:
                raise SystemExit(f"{source}: cannot read the keyword record of {name}")
            record = rec.group(1).split("::")[-1]
            inputs = re.search(r"(?:row_plugin(?:_i32)?|get_plugin|float64_inputs|zip_plugin)<\s*(\d+)", body)
            rule = re.search(r"NullRule::(\w+)", body)
            null_rule = rule.group(1) if rule else ("row" if re.search(r"row_plugin|_rows\b", body) else None)
            found.append((name, str(source.relative_to(ROOT)), record, int(inputs.group(1)) if inputs else None,
                          null_rule))
    return found


# ---------------------------------------------------------------------------
# Facts from the built library

def _frame(inputs, pl, domain=None, rows=ROWS):
    """A fixed frame of `rows` rows: one column per input named in0, in1, ...
    (a price-like random walk, its open, high, low, volume and returns,
    regime labels or anchor flags, by the input's name and type; Float64
    inputs mapped into `domain` when one is named)."""
    rng = random.Random(7)
    close, closes = 100.0, []
    for _ in range(rows):
        close = max(1.0, close + rng.gauss(0.0, 1.0))
        closes.append(close)
    opens = [closes[0]] + closes[:-1]
    spread = [abs(rng.gauss(0.0, 0.6)) for _ in range(rows)]
    series = {
        "open": opens,
        "high": [max(o, c) + s for o, c, s in zip(opens, closes, spread)],
        "low": [min(o, c) - s for o, c, s in zip(opens, closes, spread)],
        "close": closes,
        "volume": [1000.0 + (i * 37) % 500 for i in range(rows)],
        "returns": [(b / a - 1.0) for a, b in zip(opens, closes)],
        "labels": [(i // 17) % 3 for i in range(rows)],
        "anchor": [i % 50 == 0 for i in range(rows)],
    }
    cols = []
    for i, (name, dtype) in enumerate(inputs):
        kind = name if name in series else ("close" if dtype == "Float64" else None)
        if dtype == "Boolean":
            values = series["anchor"]
        elif dtype in ("UInt32", "Int32", "Int64"):
            values = series["labels"]
        else:
            values = series.get(kind, closes)
            if domain:
                values = [DOMAINS[domain][0](v) for v in values]
        cols.append(pl.Series(f"in{i}", values, dtype=getattr(pl, dtype)))
    return pl.DataFrame(cols)


def _expr(lib, name, n, kwargs, pl):
    from polars.plugins import register_plugin_function

    return register_plugin_function(plugin_path=lib, function_name=name,
                                    args=[pl.col(f"in{i}") for i in range(n)],
                                    kwargs=kwargs or None, is_elementwise=False)


ARROW_FORMATS = {"g": "Float64", "I": "UInt32", "L": "UInt64", "i": "Int32", "b": "Boolean",
                 "l": "Int64", "u": "String", "U": "String"}
POLARS_FORMATS = {"Float64": b"g", "UInt32": b"I", "Int32": b"i", "Int64": b"l", "Boolean": b"b"}


def planned_field(lib, name, inputs):
    """(name, data type) of the field the plug-in's output-field entry plans
    for Float64 (or the given) input fields named in0, in1, ..."""
    import ctypes

    class ArrowSchema(ctypes.Structure):
        pass

    ArrowSchema._fields_ = [("format", ctypes.c_char_p), ("name", ctypes.c_char_p),
                            ("metadata", ctypes.c_char_p), ("flags", ctypes.c_int64),
                            ("n_children", ctypes.c_int64),
                            ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
                            ("dictionary", ctypes.POINTER(ArrowSchema)),
                            ("release", ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))),
                            ("private_data", ctypes.c_void_p)]
    so = ctypes.CDLL(lib)
    entry = getattr(so, f"_polars_plugin_field_{name}")
    entry.argtypes = [ctypes.POINTER(ArrowSchema), ctypes.c_size_t, ctypes.POINTER(ArrowSchema)]
    entry.restype = None
    names = [f"in{i}".encode() for i in range(len(inputs))]
    fields = (ArrowSchema * len(inputs))()
    for i, (_, dtype) in enumerate(inputs):
        fields[i].format = POLARS_FORMATS[dtype]
        fields[i].name = names[i]
        fields[i].flags = 2  # nullable
    out = ArrowSchema()
    entry(fields, len(inputs), ctypes.byref(out))
    if not out.release:
        raise SystemExit(f"{name}: the output-field entry planned no field")

    def describe(schema):
        fmt = schema.format.decode()
        if fmt == "+s":
            kids = [schema.children[i].contents for i in range(schema.n_children)]
            return "struct {" + ", ".join(f"`{k.name.decode()}` {describe(k)}" for k in kids) + "}"
        if fmt in ("+l", "+L"):
            return f"List({describe(schema.children[0].contents)})"
        return ARROW_FORMATS.get(fmt, fmt)

    result = (out.name.decode() if out.name else "", describe(out))
    out.release(ctypes.byref(out))
    return result


def _describe_dtype(dtype, pl):
    if isinstance(dtype, pl.Struct):
        return "struct {" + ", ".join(f"`{f.name}` {_describe_dtype(f.dtype, pl)}" for f in dtype.fields) + "}"
    if isinstance(dtype, pl.List):
        return f"List({_describe_dtype(dtype.inner, pl)})"
    return str(dtype)


def _undefined(value):
    if value is None:
        return True
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, dict):
        return all(_undefined(v) for v in value.values())
    return False


def _undefined_kinds(value):
    """{"null", "NaN"}: what an undefined row is made of."""
    if value is None:
        return {"null"}
    if isinstance(value, dict):
        return set().union(*(_undefined_kinds(v) for v in value.values())) if value else set()
    return {"NaN"}


def _running_kind(values, x, period):
    """"mean" or "weighted mean" when each of the first `period` rows is the
    mean (or the linearly weighted mean, newest weighted most) of the values
    seen so far; None otherwise."""
    n = min(period, len(values), len(x))
    if n < 3 or not all(isinstance(v, float) for v in values[:n]):
        return None

    def close(a, b):
        return abs(a - b) <= 1e-12 * max(1.0, abs(b))

    if all(close(values[i], sum(x[:i + 1]) / (i + 1)) for i in range(n)):
        return "mean"
    weighted = [sum((j + 1) * x[j] for j in range(i + 1)) / ((i + 1) * (i + 2) / 2) for i in range(n)]
    if all(close(values[i], weighted[i]) for i in range(n)):
        return "weighted mean"
    return None


def _row_kind(value):
    if value is None:
        return "null"
    if isinstance(value, float):
        return "NaN" if math.isnan(value) else "a value"
    if isinstance(value, dict):
        kinds = {_row_kind(v) for v in value.values()}
        if len(kinds) == 1:
            k = kinds.pop()
            return {"null": "null in every field", "NaN": "NaN in every field"}.get(k, "values")
        return "values"
    return "a value"


def _failure_text(error):
    text = str(error)
    m = re.search(r"the plugin failed with message: (.*)", text)
    text = (m.group(1) if m else text.splitlines()[0]).strip()
    return text if len(text) <= 120 else text[:117] + "..."


def _run(lib, name, args, kwargs, frame, pl):
    from polars.plugins import register_plugin_function

    expr = register_plugin_function(plugin_path=lib, function_name=name, args=args, kwargs=kwargs or None,
                                    is_elementwise=False)
    try:
        return frame.select(expr.alias("out"))["out"], None
    except pl.exceptions.PolarsError as e:
        return None, _failure_text(e)


def _probe_shorter(lib, name, inputs, kwargs, frame, pl):
    """What a last input 10 rows shorter than the others gives."""
    args = [pl.col(f"in{i}") for i in range(len(inputs))]
    args[-1] = args[-1].head(ROWS - 10)
    out, error = _run(lib, name, args, kwargs, frame, pl)
    if error:
        return f'fails: "{error}"'
    return f"gives {len(out)} rows"


def _probe_wrong_type(lib, name, inputs, kwargs, frame, pl):
    """What an Int64 column in place of input 0 gives."""
    args = [pl.col(f"in{i}") for i in range(len(inputs))]
    args[0] = pl.int_range(pl.len(), dtype=pl.Int64).alias(inputs[0][0])
    out, error = _run(lib, name, args, kwargs, frame, pl)
    return f'fails: "{error}"' if error else "is accepted"


def _probe_keywords(lib, name, inputs, kwargs, frame, pl):
    """The failure texts of a call without keywords and of one without the
    first keyword (the others given)."""
    args = [pl.col(f"in{i}") for i in range(len(inputs))]
    _, none = _run(lib, name, args, None, frame, pl)
    first = next(iter(kwargs))
    fewer = {k: v for k, v in kwargs.items() if k != first} or {"unused": 0}
    _, missing = _run(lib, name, args, fewer, frame, pl)
    if none is None or missing is None:
        raise SystemExit(f"{name}: a call without its keywords does not fail")
    return none, first, missing


# Unsigned-integer keywords at huge values. A window of 2^59 values or more
# fails (core/src/utils/ring_buffer.cpp), and some plug-ins hold windows
# longer or shorter than their keyword, or other storage: each unsigned-integer
# keyword is tried at 2^59 and at 2^63 - 1 (the largest integer the keyword
# decoder takes), on the frame of the warm-ups with the other keywords at
# their example values. Where it fails, the smallest failing value is found
# by bisection from the example value up.
#
# Every such call runs in a child process (a Prober) whose address space is
# capped at PROBE_ADDRESS_SPACE_KB: a keyword that sizes storage by its value
# alone would have that storage refused there, where in this process it could
# be had and then touched until the system's out-of-memory killer ended it.
# A smallest failing value that fails only for want of memory (the plug-in's
# own report names std::bad_alloc), or a call that ends the child, stops the
# generator: the keyword needs a bound of its own, the same on every machine.
HUGE_COUNT = 2**59
TOP_COUNT = 2**63 - 1
PROBE_ADDRESS_SPACE_KB = 6 * 1024 * 1024
PROBE_SECONDS = 60.0


class Prober:
    """Plug-in calls on the frame of the warm-ups, made in a child process
    under the address-space cap; a child that a call ended is started again
    for the next call. Used as a context manager."""

    def __init__(self, lib, address_space_kb=PROBE_ADDRESS_SPACE_KB):
        self.lib = lib
        self.address_space_kb = address_space_kb
        self.child = bounded_cases.BoundedChild(
            str(Path(__file__).resolve()), env=dict(os.environ, POLARS_VERBOSE="1"),
            rss_limit_kb=address_space_kb, time_limit=PROBE_SECONDS, address_space_kb=address_space_kb)

    def outcome(self, name, inputs, kwargs, domain=None, detail=True):
        """("fails", text, the plug-in's report), ("undefined", {"NaN",
        "null"}, "") when every row is null or NaN, or ("values", None, "");
        without `detail` the rows are not looked at: ("values", None, "")
        for any result. A call that ends the child stops the generator."""
        case = {"lib": self.lib, "name": name, "inputs": inputs, "kwargs": kwargs, "domain": domain,
                "detail": detail}
        outcome, _, seconds = self.child.run(case)
        if not outcome.startswith("ok "):
            raise SystemExit(f"{name} with {kwargs}: the probing process did not return ({outcome}, after "
                             f"{seconds:.1f} s): a keyword that sizes storage needs a bound of its own")
        kind, found, report = json.loads(outcome[3:])
        return kind, set(found) if kind == "undefined" else found, report

    def close(self):
        self.child.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _probe_case(case):
    """Child side of a Prober: one call, as "ok " and the JSON of the outcome."""
    import polars as pl

    inputs = tuple(tuple(i) for i in case["inputs"])
    frame = _probe_frame(inputs, case["domain"])
    args = [pl.col(f"in{i}") for i in range(len(inputs))]
    expr = _expr_of(case["lib"], case["name"], args, case["kwargs"] or None).alias("out")
    out, error, report = bounded_cases.with_report(lambda: frame.select(expr)["out"])
    if error is not None:
        if not isinstance(error, pl.exceptions.PolarsError):
            raise error
        return "ok " + json.dumps(["fails", _failure_text(error), report])
    if case["detail"]:
        values = out.to_list()
        if values and all(_undefined(v) for v in values):
            kinds = set().union(*(_undefined_kinds(v) for v in values))
            return "ok " + json.dumps(["undefined", sorted(kinds), ""])
    return "ok " + json.dumps(["values", None, ""])


@functools.lru_cache(maxsize=None)
def _probe_frame(inputs, domain):
    """The frame of the warm-ups for `inputs` ((name, data type) pairs), made
    once per child."""
    import polars as pl

    return _frame(list(inputs), pl, domain)


def smallest_failing(fails, passing, failing):
    """The smallest value above `passing` for which fails(value) holds, given
    that it holds at `failing` and not at `passing` and that the calls fail
    from some value on. The bracket is narrowed to two neighbouring powers of
    two first (a call near a bound that sizes storage is the costly one, and
    bounds lie at or next to powers of two), then its ends are tried, then it
    is halved."""
    while True:
        low, high = passing.bit_length(), (failing - 1).bit_length()
        powers = [1 << k for k in range(low, high) if passing < (1 << k) < failing]
        if not powers:
            break
        mid = powers[len(powers) // 2]
        if fails(mid):
            failing = mid
        else:
            passing = mid
    for probe in (failing - 1, passing + 1):
        if passing < probe < failing:
            if fails(probe):
                failing = probe
            else:
                passing = probe
    while failing - passing > 1:
        mid = (passing + failing) // 2
        if fails(mid):
            failing = mid
        else:
            passing = mid
    return failing


def _probe_counts(prober, name, inputs, kwargs, domain, counts):
    """Per unsigned-integer keyword: {"fails_from": the smallest failing
    value, "text": its failure text} where 2^59 or 2^63 - 1 fails; {"undefined":
    kinds} where both give only null or NaN rows; nothing otherwise."""
    facts = {}
    for kw in counts:
        seen = {}

        def outcome(value):
            # Only the two huge values are asked whether every row is undefined.
            if value not in seen:
                seen[value] = prober.outcome(name, inputs, kwargs | {kw: value}, domain,
                                             detail=value in (HUGE_COUNT, TOP_COUNT))
            return seen[value]

        huge, top = outcome(HUGE_COUNT), outcome(TOP_COUNT)
        if huge[0] != "fails" and top[0] != "fails":
            if huge[0] == top[0] == "undefined":
                facts[kw] = {"undefined": huge[1] | top[1]}
            continue
        if top[0] != "fails":
            raise SystemExit(f"{name}: `{kw}` fails at {HUGE_COUNT} but not at {TOP_COUNT}")
        example = kwargs[kw]
        if outcome(example)[0] == "fails":
            raise SystemExit(f"{name}: the example value {example} of `{kw}` fails")
        passing = HUGE_COUNT if huge[0] != "fails" else example
        first = smallest_failing(lambda v: outcome(v)[0] == "fails", passing, HUGE_COUNT if huge[0] == "fails"
                                 else TOP_COUNT)
        _, text, report = outcome(first)
        if "bad_alloc" in report:
            raise SystemExit(f"{name}: `{kw}` fails from {first} for want of memory under the probes' "
                             f"{prober.address_space_kb // 1024} MiB address-space cap: it needs a bound of its own")
        facts[kw] = {"fails_from": first, "text": text}
    return facts


def observe(lib, name, inputs, kwargs, domain=None, counts=(), prober=None):
    """Output description and row count, leading undefined rows, what a null
    and a NaN in input 0 at one row give, the failure texts, and what the
    unsigned-integer keywords `counts` give at huge values, from the library
    through Polars."""
    import polars as pl

    frame = _frame(inputs, pl, domain)
    expr = _expr(lib, name, len(inputs), kwargs, pl).alias("out")
    schema = frame.lazy().select(_expr(lib, name, len(inputs), kwargs, pl)).collect_schema()
    ((_, dtype),) = schema.items()
    planned_name, planned_dtype = planned_field(lib, name, inputs)
    if planned_dtype != _describe_dtype(dtype, pl):
        raise SystemExit(f"{name}: planned {planned_dtype}, Polars reads {_describe_dtype(dtype, pl)}")
    facts = {"dtype": planned_dtype, "name": planned_name}
    try:
        out = frame.select(expr)["out"]
    except Exception as e:  # noqa: BLE001 - a failing example is reported, not hidden
        raise SystemExit(f"{name}: the example call fails: {e}")
    values = out.to_list()
    facts["length"] = len(values)
    lead = 0
    while lead < len(values) and _undefined(values[lead]):
        lead += 1
    facts["leading"] = lead
    facts["leading_kinds"] = set().union(*(_undefined_kinds(v) for v in values[:lead])) if lead else set()
    window = kwargs.get("period", kwargs.get("timeperiod"))
    facts["running"] = (_running_kind(values, frame["in0"].to_list(), window)
                        if lead == 0 and isinstance(window, int) and inputs[0][1] == "Float64" else None)
    facts["keywords"] = _probe_keywords(lib, name, inputs, kwargs, frame, pl) if kwargs else None
    facts["shorter"] = _probe_shorter(lib, name, inputs, kwargs, frame, pl) if len(inputs) > 1 else None
    facts["wrong_type"] = _probe_wrong_type(lib, name, inputs, kwargs, frame, pl)
    facts["counts"] = _probe_counts(prober, name, inputs, kwargs, domain, counts) if counts else {}
    if lead == len(values):
        # Every row of the example is undefined already: rows undefined at a
        # huge count tell nothing of that count.
        facts["counts"] = {kw: f for kw, f in facts["counts"].items() if "undefined" not in f}
    for what, fill in (("null", None), ("nan", float("nan"))):
        if inputs[0][1] != "Float64":
            facts[what] = None
            continue
        col = frame["in0"].to_list()
        col[PROBE_ROW] = fill
        probed = frame.with_columns(pl.Series("in0", col, dtype=pl.Float64))
        try:
            row = probed.select(expr)["out"].to_list()
            facts[what] = _row_kind(row[PROBE_ROW]) if PROBE_ROW < len(row) else "no row"
        except Exception:  # noqa: BLE001
            facts[what] = "the call fails"
    return facts


# ---------------------------------------------------------------------------
# The reference

def _parse_inputs(text):
    out = []
    for part in filter(None, (p.strip() for p in text.split(","))):
        name, _, dtype = part.partition(":")
        out.append((name.strip(), dtype.strip() or "Float64"))
    return out


def _kwargs_literal(kwargs):
    return ", ".join(f"{k}={v!r}" for k, v in kwargs.items())


def _example_kwargs(fields, notes, entry):
    given = entry.get("kwargs", {})
    values = {}
    for field, _typ in fields:
        if field in given:
            values[field] = given[field]
        elif field in notes["keyword_examples"]:
            values[field] = notes["keyword_examples"][field]
        else:
            raise SystemExit(f"no example value for keyword `{field}`: add it to keyword_examples or the plug-in")
    return values


def declarations():
    """The notes, and every declared plug-in as the tables and the notes give
    it before the library is called: [{name, source, record, fields, inputs,
    rule, kwargs, entry}] in declaration order (`inputs` [(name, data type)]
    by position, `kwargs` the example keyword values)."""
    notes = tomllib.loads(NOTES.read_text())
    records = keyword_records()
    declared = declared_plugins()
    entries = notes["plugin"]
    names = [d[0] for d in declared]
    missing = [n for n in names if n not in entries]
    extra = [n for n in entries if n not in names]
    if missing or extra:
        raise SystemExit(f"{NOTES.relative_to(ROOT)}: plug-ins without an entry: {missing}; "
                         f"entries without a plug-in: {extra}")
    families = {f["source"]: f for f in notes["family"]}
    out = []
    for name, source, record, n_inputs, rule in declared:
        if source not in families:
            raise SystemExit(f"{NOTES.relative_to(ROOT)}: no family for {source}")
        fam = families[source]
        entry = entries[name]
        inputs = _parse_inputs(entry.get("inputs", fam.get("inputs", "")))
        if n_inputs is not None and len(inputs) != n_inputs:
            raise SystemExit(f"{name}: {len(inputs)} inputs in the notes, {n_inputs} in the table")
        fields = records[record]
        out.append({"name": name, "source": source, "record": record, "fields": fields, "inputs": inputs,
                    "rule": rule, "kwargs": _example_kwargs(fields, notes, entry), "entry": entry})
    return notes, out


def collect(lib):
    """[(family, [plug-in entry dict])] in the notes' family order."""
    with Prober(lib) as prober:
        return _collect(lib, prober)


def _collect(lib, prober):
    notes, declared = declarations()
    families = {f["source"]: f for f in notes["family"]}
    grouped = {src: [] for src in families}
    for d in declared:
        fam, entry, name = families[d["source"]], d["entry"], d["name"]
        domain = entry.get("domain")
        if domain is not None and domain not in DOMAINS:
            raise SystemExit(f"{name}: unknown domain {domain!r}")
        facts = observe(lib, name, d["inputs"], d["kwargs"], domain,
                        [field for field, typ in d["fields"] if typ == "usize"], prober)
        length = entry.get("length")
        if (facts["length"] != ROWS) != (length is not None):
            raise SystemExit(f"{name}: {facts['length']} rows for {ROWS} input rows; the notes' `length` "
                             + ("must say why" if length is None else "is only for a count other than the input's"))
        grouped[d["source"]].append({
            "name": name, "record": d["record"], "fields": d["fields"], "inputs": d["inputs"], "rule": d["rule"],
            "kwargs": d["kwargs"], "facts": facts, "domain": domain, "length": length,
            "value": entry.get("value", fam.get("value", "")).replace("{name}", name),
            "rows": entry.get("rows", fam.get("rows")),
            "failures": entry.get("failures", fam.get("failures")),
        })
    return notes, [(families[src], grouped[src]) for src in families if grouped[src]]


def _output_line(e):
    f = e["facts"]
    first = e["inputs"][0][0]
    if f["name"] == "in0":
        named = f"named after input 0 (`{first}`)"
    elif re.fullmatch(r"in\d+", f["name"]):
        named = f"named after input {f['name'][2:]} (`{e['inputs'][int(f['name'][2:])][0]}`)"
    else:
        named = f"named `{f['name']}`"
    line = f"{f['dtype']}, {named}"
    if e["length"]:
        kw = f" with {_kwargs_literal(e['kwargs'])}" if e["kwargs"] else ""
        line += f"; {f['length']} rows for the {ROWS}-row frame{kw}: {e['length'].strip()}"
    return line


def _warmup_words(f):
    """"the first 14 rows are NaN", "the first row is null", ..."""
    kinds = " or ".join(k for k in ("null", "NaN") if k in f["leading_kinds"])
    if f["leading"] == f["length"]:
        return f"every row is {kinds}"
    if f["leading"] == 1:
        return f"the first row is {kinds}"
    return f"the first {f['leading']} rows are {kinds}"


def _rows_line(e):
    f = e["facts"]
    parts = []
    prose = e["rows"] or NULL_RULES.get(e["rule"] or "", "")
    if prose:
        parts.append(prose)
    observed = []
    if f["null"] is not None:
        def gives(kind):
            return "fails the call" if kind == "the call fails" else f"gives {kind}"
        observed.append(f"a null in input 0 {gives(f['null'])}")
        observed.append(f"a NaN {gives(f['nan'])}")
    if observed:
        parts.append("; ".join(observed))
    kw = f" with {_kwargs_literal(e['kwargs'])}" if e["kwargs"] else ""
    if e["domain"]:
        kw += f" ({DOMAINS[e['domain']][1]})"
    if f["leading"]:
        parts.append(f"warm-up: {_warmup_words(f)}{kw}")
    elif f["running"]:
        parts.append(f"warm-up: none{kw}; until the window fills each row is the {RUNNING_WORDS[f['running']]} "
                     "of the values seen so far")
    else:
        parts.append(f"warm-up: no leading null or NaN rows{kw}")
    return ". ".join(p[0].upper() + p[1:] for p in parts) + "."


def count_words(value):
    """A count as a power of two, or one near it: "2^59", "2^58 + 1",
    "2^60 - 2"; counts below 1024, and those farther from a power of two than
    1/64 of it, in decimal."""
    power = 1 << max(value.bit_length() - 1, 0)
    for p in (power, power * 2):
        gap = value - p
        if p >= 1024 and abs(gap) <= min(1023, p >> 6):
            base = f"2^{p.bit_length() - 1}"
            return base if gap == 0 else f"{base} {'+' if gap > 0 else '-'} {abs(gap)}"
    return str(value)


def _count_lines(e):
    """What the entry's unsigned-integer keywords give at huge values: "a
    `timeperiod` of 2^59 or more fails the call (...)", keywords with the
    same finding named together."""
    groups = {}
    for kw, f in e["facts"]["counts"].items():
        if "fails_from" in f:
            key = ("fails", f["fails_from"], f["text"])
        else:
            key = ("undefined", tuple(sorted(f["undefined"])))
        groups.setdefault(key, []).append(kw)
    lines = []
    for key, kws in groups.items():
        names = ", ".join(f"`{k}`" for k in kws[:-1]) + f" or `{kws[-1]}`" if len(kws) > 1 else f"`{kws[0]}`"
        if key[0] == "fails":
            _, first, text = key
            lines.append(f'a {names} of {count_words(first)} or more fails the call ("{text}")')
        else:
            kinds = " or ".join(k for k in ("null", "NaN") if k in key[1])
            lines.append(f"a {names} of {count_words(HUGE_COUNT)} to {count_words(TOP_COUNT)} does not fail: "
                         f"every row is {kinds}")
    return lines


def _namesake_limits(plugins, by_name):
    """The keyword values from which the namesakes of a family's `ta_`
    plug-ins fail the call ("on a `timeperiod` of 2^59 or more"), checked:
    there each such `ta_` plug-in gives only NaN rows."""
    limits = set()
    for e in plugins:
        base = by_name.get(e["name"].removeprefix("ta_")) if e["name"].startswith("ta_") else None
        for kw, f in (base["facts"]["counts"].items() if base else ()):
            if "fails_from" not in f:
                continue
            own = e["facts"]["counts"].get(kw, {})
            if own.get("undefined") != {"NaN"} or f["fails_from"] < HUGE_COUNT:
                raise SystemExit(f"{e['name']}: `{base['name']}` fails from `{kw}` = {f['fails_from']}, where "
                                 f"{e['name']} gives {own or 'values'}, not only NaN rows")
            limits.add((kw, f["fails_from"]))
    if not limits:
        raise SystemExit("no namesake of a `ta_` plug-in fails on a huge keyword: the family note says some do")
    return " or ".join(f"on a `{kw}` of {count_words(first)} or more" for kw, first in sorted(limits))


def _failures_line(e):
    f = e["facts"]
    parts = []
    if f["keywords"]:
        none, first, missing = f["keywords"]
        parts.append(f'a call without keywords fails: "{none}"; one without `{first}`: "{missing}"')
    if f["shorter"] is not None:
        parts.append(f"a last input 10 rows shorter than the others {f['shorter']}")
    parts.append(f"an Int64 column as input 0 {f['wrong_type']}")
    parts += _count_lines(e)
    if e["failures"]:
        parts.append(e["failures"].strip())
    return "; ".join(parts) + "."


def _keywords_line(e):
    if not e["fields"]:
        return "none (any given are ignored)"
    return ", ".join(f"`{n}` {FIELD_TYPES[t]}" for n, t in e["fields"]) + " (all required)"


def _names(names):
    quoted = [f"`{n}`" for n in names]
    return quoted[0] if len(quoted) == 1 else ", ".join(quoted[:-1]) + " and " + quoted[-1]


def _warmups(plugins):
    """The leading undefined rows of a family's plug-ins, grouped by count:
    "the first 32 rows are NaN for `a` and `b`, the first 63 for `c`"."""
    groups = {}
    for e in plugins:
        groups.setdefault(e["facts"]["leading"], []).append(e["name"])
    kinds = set().union(*(e["facts"]["leading_kinds"] for e in plugins))
    words = " or ".join(k for k in ("null", "NaN") if k in kinds)
    parts = []
    for count in sorted(c for c in groups if c):
        lead = f"the first {count} rows are {words} for" if not parts else f"the first {count} for"
        parts.append(f"{lead} {_names(groups[count])}")
    if 0 in groups:
        parts.append(f"none for {_names(groups[0])}")
    return ", ".join(parts)


def _section_facts(lib, families):
    """The measured texts of the reference's first section: the failures of
    `rsi` called as users most often slip, and which plug-ins' warm-ups hold
    nulls or run over the values seen so far."""
    import polars as pl

    frame = _frame([("x", "Float64")], pl).rename({"in0": "close"})

    def error_line(kwargs, dtype=None):
        arg = pl.col("close") if dtype is None else pl.col("close").cast(dtype)
        try:
            frame.select(_expr_of(lib, "rsi", [arg], kwargs).alias("out"))
        except pl.exceptions.PolarsError as e:
            return f"{type(e).__module__}.{type(e).__name__}: {str(e).splitlines()[0]}"
        raise SystemExit(f"rsi with {kwargs} and {dtype} does not fail")

    entries = [e for _, plugins in families for e in plugins]
    running = {}
    for e in entries:
        if e["facts"]["running"]:
            running.setdefault(e["facts"]["running"], []).append(e["name"])
    if not running:
        raise SystemExit("no plug-in averages the values seen so far: the preamble's warm-up paragraph says some do")
    null_warmups = [e["name"] for e in entries if "null" in e["facts"]["leading_kinds"]]
    no_keywords = error_line(None)
    if error_line({}) != no_keywords:
        raise SystemExit("rsi: kwargs={} fails otherwise than no kwargs: the preamble says they fail alike")
    return {
        "{no_keywords_error}": no_keywords,
        "{misnamed_keyword_error}": error_line({"period": 14}),
        "{mistyped_keyword_error}": error_line({"timeperiod": 14.0}),
        "{negative_keyword_error}": error_line({"timeperiod": -1}),
        "{int64_error}": error_line({"timeperiod": 14}, pl.Int64),
        "{float32_error}": error_line({"timeperiod": 14}, pl.Float32),
        "{running_averages}": " and ".join(f"{_names(names)} {'gives' if len(names) == 1 else 'give'} the "
                                           f"{RUNNING_WORDS[kind]}" for kind, names in sorted(running.items())),
        "{null_warmups}": (f" (the exceptions, {_names(null_warmups)}, start with null rows)" if null_warmups
                           else ""),
        "{huge_count}": count_words(HUGE_COUNT),
        "{top_count}": count_words(TOP_COUNT),
    }


def _expr_of(lib, name, args, kwargs):
    from polars.plugins import register_plugin_function

    return register_plugin_function(plugin_path=lib, function_name=name, args=args, kwargs=kwargs,
                                    is_elementwise=False)


def markdown(lib):
    notes, families = collect(lib)
    total = sum(len(p) for _, p in families)
    preamble = notes["preamble"].strip().replace("{count}", str(total))
    for key, text in _section_facts(lib, families).items():
        if key not in preamble:
            raise SystemExit(f"{NOTES.relative_to(ROOT)}: the preamble does not use {key}")
        preamble = preamble.replace(key, text)
    out = [preamble, ""]
    out.append("## Families\n")
    for fam, plugins in families:
        anchor = re.sub(r"[^a-z0-9 -]", "", fam["title"].lower()).replace(" ", "-")
        out.append(f"- [{fam['title']}](#{anchor}) ({len(plugins)})")
    out.append("")
    by_name = {e["name"]: e for _, plugins in families for e in plugins}
    for fam, plugins in families:
        out.append(f"## {fam['title']}\n")
        about = fam.get("about", "").strip().replace("{warmups}", _warmups(plugins))
        if "{namesake_limits}" in about:
            about = about.replace("{namesake_limits}", _namesake_limits(plugins, by_name))
        out.append(f"Source: `{fam['source']}`. {about}\n".rstrip() + "\n")
        ex = plugins[0] if "example" not in fam else next(p for p in plugins if p["name"] == fam["example"])
        # An input named x is any series: the example passes the close.
        cols = ", ".join(f'"{"close" if n == "x" else n}"' for n, _ in ex["inputs"])
        kw = f", kwargs=dict({_kwargs_literal(ex['kwargs'])})" if ex["kwargs"] else ""
        out.append(f"Example: `plug(\"{ex['name']}\", {cols}{kw})`\n")
        for e in plugins:
            out.append(f"### `{e['name']}`\n")
            if e["value"]:
                out.append(e["value"].strip() + "\n")
            ins = ", ".join(f"`{n}` {t}" for n, t in e["inputs"])
            out.append(f"- inputs (by position): {ins}")
            out.append(f"- keywords: {_keywords_line(e)}")
            out.append(f"- output: {_output_line(e)}")
            out.append(f"- rows: {_rows_line(e)}")
            out.append(f"- failures: {_failures_line(e)}")
            out.append("")
    return "\n".join(out).rstrip() + "\n"


if __name__ == "__main__":
    # The child of a Prober.
    bounded_cases.main(_probe_case)
