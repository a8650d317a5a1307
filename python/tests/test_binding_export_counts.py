"""The exported entries per kind follow the built rows of the table; with
every row built they are the library's full interface."""
import re
import shutil
import subprocess
from collections import Counter

import pytest

from binding import LIB_PATH, TABLE


def exported_kinds():
    if shutil.which("nm") is None:
        pytest.skip("nm not available")
    out = subprocess.run(["nm", "-D", "--defined-only", str(LIB_PATH)], capture_output=True, text=True, check=True)
    kinds = Counter()
    for line in out.stdout.splitlines():
        m = re.fullmatch(r"crossbind_trelvan_python_fn_(constructor|method|func|clone|free)_\w+", line.split()[-1])
        if m:
            kinds[m.group(1)] += 1
    return kinds


def test_entries_per_kind():
    objects = [o for o in TABLE["objects"] if o["status"] == "built"]
    expected = {"constructor": len(objects), "clone": len(objects), "free": len(objects),
                "method": sum(len(o["methods"]) for o in objects),
                "func": sum(1 for f in TABLE["functions"] if f["status"] == "built")}
    assert exported_kinds() == {k: v for k, v in expected.items() if v}
    pending = [o["name"] for o in TABLE["objects"] if o["status"] != "built"]
    pending += [f["name"] for f in TABLE["functions"] if f["status"] != "built"]
    if not pending:
        assert expected == {"constructor": 134, "method": 135, "func": 151, "clone": 134, "free": 134}
