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


COUNT_CLAIM = re.compile(r"a ((?:`\w+`(?:, | or )?)+) of (2\^\d+(?: [-+] \d+)?) (or more fails the call \(\"([^\"]*)\""
                         r"(; smaller values are not tried)?\)|to 2\^63 - 1 does not fail: every row is NaN)")


def count_value(words):
    """The count of "2^59", "2^59 - 1", "2^58 + 1"."""
    power, sign, gap = re.fullmatch(r"2\^(\d+)(?: ([-+]) (\d+))?", words).groups()
    return 2 ** int(power) + (int(gap) * (1 if sign == "+" else -1) if gap else 0)


def test_documented_keyword_limits_are_what_the_library_does(plugin_path):
    """Every "a `kw` of V or more fails the call" of the reference: V fails
    with the text given and V - 1 does not (unless smaller values are said
    not to be tried); every "of 2^59 to 2^63 - 1 does not fail": both give
    only NaN rows. Called here directly, with the documented keywords."""
    _, declared = plugin_reference.declarations()
    by_name = {d["name"]: d for d in declared}
    text = PLUGINS_DOC.read_text()
    claims = 0
    failing = set()
    for m in re.finditer(r"^### `(\w+)`\n(.*?)(?=^### |^## |\Z)", text, re.M | re.S):
        d = by_name[m.group(1)]
        frame = plugin_reference._frame(d["inputs"], pl, d["entry"].get("domain"))
        args = [pl.col(f"in{i}") for i in range(len(d["inputs"]))]

        def run(kw, value):
            out, error = plugin_reference._run(plugin_path, d["name"], args, d["kwargs"] | {kw: value}, frame, pl)
            return error if error else out.to_list()

        line = re.search(r"^- failures: (.*)$", m.group(2), re.M).group(1)
        for claim in COUNT_CLAIM.finditer(line):
            value = count_value(claim.group(2))
            for kw in re.findall(r"`(\w+)`", claim.group(1)):
                claims += 1
                if claim.group(4) is not None:
                    failing.add(d["name"])
                    assert run(kw, value) == claim.group(4), (d["name"], kw)
                    if claim.group(5) is None:
                        assert isinstance(run(kw, value - 1), list), (d["name"], kw)
                else:
                    for v in (value, 2**63 - 1):
                        rows = run(kw, v)
                        assert isinstance(rows, list) and rows, (d["name"], kw, v)
                        assert all(plugin_reference._undefined(r) for r in rows), (d["name"], kw, v)
    # The windows of the block steps fail from 2^59: a few of them, as found.
    assert {"max", "sum", "var", "midpoint", "donchian_channels", "mfi"} <= failing
    assert claims >= 90
