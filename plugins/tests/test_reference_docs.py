"""The two references against the built libraries: docs/plugins.md lists
exactly the exported plug-ins, each documented keyword is one its plug-in's
decoder reads, the keyword values it says fail a call (or give only NaN
rows) do so, docs/binding.md lists exactly the binding library's exports,
and both are what scripts/reference_docs.py writes from the tables today."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import polars as pl
import pytest
from polars.plugins import register_plugin_function

ROOT = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(ROOT / "scripts"))
import bounded_cases  # noqa: E402
import plugin_reference  # noqa: E402
import reference_docs  # noqa: E402

PLUGINS_DOC = ROOT / "docs/plugins.md"
BINDING_DOC = ROOT / "docs/binding.md"


def exported(path, pattern):
    if shutil.which("nm") is None:
        pytest.skip("nm not available")
    out = subprocess.run(["nm", "-D", "--defined-only", str(path)], capture_output=True, text=True, check=True)
    return {m.group(1) for line in out.stdout.splitlines() if (m := re.fullmatch(pattern, line.split()[-1]))}


def documented_plugins():
    """{name: [(keyword, type words)]} from the reference's entries."""
    text = PLUGINS_DOC.read_text()
    out = {}
    for m in re.finditer(r"^### `(\w+)`\n(.*?)(?=^### |^## |\Z)", text, re.M | re.S):
        line = re.search(r"^- keywords: (.*)$", m.group(2), re.M).group(1)
        out[m.group(1)] = re.findall(r"`(\w+)`", line) if not line.startswith("none") else []
    return out


def test_documented_plugins_are_the_exported_ones(plugin_path):
    documented = set(documented_plugins())
    # The module's two service entries are not plug-ins.
    services = {"get_version", "get_last_error_message"}
    assert exported(plugin_path, r"_polars_plugin_(?!field_)(\w+)") - services == documented
    assert exported(plugin_path, r"_polars_plugin_field_(\w+)") == documented


def call(plugin_path, name, n_inputs, kwargs):
    frame = pl.DataFrame({f"in{i}": [1.0, 2.0, 3.0, 4.0] for i in range(n_inputs)})
    expr = register_plugin_function(plugin_path=plugin_path, function_name=name,
                                    args=[pl.col(f"in{i}") for i in range(n_inputs)], kwargs=kwargs,
                                    is_elementwise=False)
    return frame.select(expr)


def test_every_documented_keyword_is_read_by_the_decoder(plugin_path):
    """With all documented keywords the record decodes; without any one of
    them it fails naming that field, so each is a field the decoder reads."""
    notes = plugin_reference.tomllib.loads(plugin_reference.NOTES.read_text())
    checked = 0
    for name, keywords in documented_plugins().items():
        if not keywords:
            continue
        entry = notes["plugin"][name]
        kwargs = {k: entry.get("kwargs", {}).get(k, notes["keyword_examples"].get(k)) for k in keywords}
        n_inputs = len(entry.get("inputs", "x").split(","))
        try:
            call(plugin_path, name, max(n_inputs, 1), kwargs)
        except pl.exceptions.PolarsError as e:  # a failure of the indicator on 4 rows is fine
            assert "decoding error" not in str(e), f"{name}: {e}"
        for k in keywords:
            fewer = {key: v for key, v in kwargs.items() if key != k} or {"unused": 0}
            with pytest.raises(pl.exceptions.PolarsError, match=f"missing field `{k}`"):
                call(plugin_path, name, max(n_inputs, 1), fewer)
        checked += 1
    assert checked > 100


def documented_binding_entries():
    """The exported names the binding reference gives: object and function
    rows through the naming rules of its preamble, plus the listed entries."""
    text = BINDING_DOC.read_text()
    head, rest = text.split("\n## Objects\n")
    object_part, rest = rest.split("\n## Functions\n")
    function_part, record_part = rest.split("\n## Records\n")
    objects = re.findall(r"^\| `(\w+)`[^|]*\| `(\w+)\([^|]*\| (.*) \|$", object_part, re.M)
    functions = re.findall(r"^\| `(\w+)`[^|]*\|", function_part, re.M)
    records = re.findall(r"^\| `(\w+)` \|", record_part, re.M)
    listed = re.findall(r"^\| `(ffi_\w+)` \|", head, re.M)
    names = set(listed) | {"CROSSBIND_META_NAMESPACE_TRELVAN_PYTHON", "CROSSBIND_META_TRELVAN_PYTHON_ENUM_SWISSMODE"}
    meta = "CROSSBIND_META_TRELVAN_PYTHON_"
    for obj, ctor, methods in objects:
        low = obj.lower()
        parts = [f"constructor_{low}_{ctor}"] + [f"method_{low}_{m}" for m in re.findall(r"`(\w+)\(", methods)]
        names |= {f"crossbind_trelvan_python_fn_{p}" for p in parts}
        names |= {f"crossbind_trelvan_python_checksum_{p}" for p in parts}
        names |= {meta + p.upper() for p in parts}
        names |= {f"crossbind_trelvan_python_fn_clone_{low}", f"crossbind_trelvan_python_fn_free_{low}",
                  f"{meta}INTERFACE_{obj.upper()}"}
    for fn in functions:
        names |= {f"crossbind_trelvan_python_fn_func_{fn}", f"crossbind_trelvan_python_checksum_func_{fn}",
                  f"{meta}FUNC_{fn.upper()}"}
    names |= {f"{meta}RECORD_{r.upper()}" for r in records}
    return names, objects, functions, records


def test_binding_reference_lists_exactly_the_exported_entries():
    lib = Path(os.environ.get("TRELVAN_PYTHON_LIB", ROOT / "build/dev/libtrelvan_python.so"))
    names, objects, functions, records = documented_binding_entries()
    import api_table

    assert (len(objects), len(functions), len(records)) == (
        len(api_table.OBJECTS), len(api_table.FUNCTIONS), len(api_table.RECORDS))
    assert exported(lib, r"((?:crossbind|ffi|CROSSBIND)_\w+)") == names


def test_references_are_what_the_tables_give(plugin_path):
    assert BINDING_DOC.read_text() == reference_docs.binding_markdown(), "run scripts/reference_docs.py"
    assert PLUGINS_DOC.read_text() == plugin_reference.markdown(plugin_path), "run scripts/reference_docs.py"


COUNT = r"2\^\d+(?: [-+] \d+)?|\d+"
COUNT_CLAIM = re.compile(r"a ((?:`\w+`(?:, | or )?)+) of (" + COUNT + r") (or more fails the call \(\"([^\"]*)\"\)"
                         r"|to 2\^63 - 1 does not fail: every row is NaN)")


def count_value(words):
    """The count of "2^59", "2^59 - 1", "2^58 + 1" or "31"."""
    if words.isdigit():
        return int(words)
    power, sign, gap = re.fullmatch(r"2\^(\d+)(?: ([-+]) (\d+))?", words).groups()
    return 2 ** int(power) + (int(gap) * (1 if sign == "+" else -1) if gap else 0)


def test_count_words_reads_back():
    for value in (0, 3, 31, 1000, 1024, 1500, 2**14 + 1, 2**27 + 1, 2**58 + 1, 2**59 - 1, 2**59, 2**60 - 2, 2**63 - 1):
        assert count_value(plugin_reference.count_words(value)) == value, value
    assert [plugin_reference.count_words(v) for v in (31, 2**14 + 1, 2**59 - 1)] == ["31", "2^14 + 1", "2^59 - 1"]


def test_smallest_failing_value_is_found_from_the_example_up():
    """The search finds every bound between the passing and the failing value
    it is given, calling at most once at a value that passes above half the
    bound (a call near a bound that sizes storage is the costly one)."""
    for passing, failing in ((14, 2**59), (3, 2**59), (0, 2**63 - 1), (2**59, 2**63 - 1)):
        for first in {passing + 1, 31, 1000, 2**14 + 1, 2**27 + 1, 2**31, 2**58 + 1, 2**59 - 1, 2**60 - 2,
                      failing}:
            if not passing < first <= failing:
                continue
            calls = []

            def fails(v):
                calls.append(v)
                return v >= first

            assert plugin_reference.smallest_failing(fails, passing, failing) == first, (passing, failing, first)
            at_a_power = any(first - d > 0 and (first - d) & (first - d - 1) == 0 for d in (0, 1))
            if at_a_power:
                assert len([v for v in calls if first // 2 < v < first]) <= 1, (first, calls)


def test_a_keyword_failing_for_want_of_memory_stops_the_generator(plugin_path):
    """Under a cap too low for the transition matrix at its bound (512 MiB
    above what a probing child takes after a call, which depends on the
    machine's thread count), the call fails in the probing child with the
    plug-in's report naming std::bad_alloc, and the keyword search stops
    instead of documenting a value that the cap chose."""
    _, declared = plugin_reference.declarations()
    d = next(d for d in declared if d["name"] == "regimes_transition_matrix")
    with plugin_reference.Prober(plugin_path) as prober:
        assert prober.outcome(d["name"], d["inputs"], d["kwargs"], None, False)[0] == "values"
        settled_kb = bounded_cases.memory_kb("VmPeak:", prober.child.pid)
    assert settled_kb > 0
    with plugin_reference.Prober(plugin_path, address_space_kb=settled_kb + 512 * 1024) as prober:
        kind, _, report = prober.outcome(d["name"], d["inputs"], d["kwargs"] | {"num_states": 2**14}, None, False)
        assert kind == "fails" and "bad_alloc" in report
        with pytest.raises(SystemExit, match="fails from .* for want of memory .* MiB address-space cap"):
            plugin_reference._probe_counts(prober, d["name"], d["inputs"], d["kwargs"], None, ["num_states"])


def test_documented_keyword_limits_are_what_the_library_does(plugin_path):
    """Every "a `kw` of V or more fails the call" of the reference: V fails
    with the text given and V - 1 does not; every "of 2^59 to 2^63 - 1 does
    not fail": both give only NaN rows. Called with the documented keywords,
    in the generator's probing child (under its address-space cap: V - 1 may
    be a bound that sizes storage)."""
    _, declared = plugin_reference.declarations()
    by_name = {d["name"]: d for d in declared}
    text = PLUGINS_DOC.read_text()
    claims = 0
    failing = set()
    with plugin_reference.Prober(plugin_path) as prober:
        for m in re.finditer(r"^### `(\w+)`\n(.*?)(?=^### |^## |\Z)", text, re.M | re.S):
            d = by_name[m.group(1)]

            def run(kw, value, detail=True):
                return prober.outcome(d["name"], d["inputs"], d["kwargs"] | {kw: value}, d["entry"].get("domain"),
                                      detail)

            line = re.search(r"^- failures: (.*)$", m.group(2), re.M).group(1)
            for claim in COUNT_CLAIM.finditer(line):
                value = count_value(claim.group(2))
                for kw in re.findall(r"`(\w+)`", claim.group(1)):
                    claims += 1
                    if claim.group(4) is not None:
                        failing.add(d["name"])
                        assert run(kw, value)[:2] == ("fails", claim.group(4)), (d["name"], kw)
                        assert run(kw, value - 1, detail=False)[0] != "fails", (d["name"], kw)
                    else:
                        for v in (value, 2**63 - 1):
                            assert run(kw, v) == ("undefined", {"NaN"}, ""), (d["name"], kw, v)
    # The windows of the block steps fail from 2^59: a few of them, as found;
    # and the bounds of their own.
    assert {"max", "sum", "var", "midpoint", "donchian_channels", "mfi", "alma", "regimes_transition_matrix",
            "regimes_next_state_prob"} <= failing
    assert claims >= 90
