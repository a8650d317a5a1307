"""Child of the state-count test of test_regime_plugins.py: one call of a
regime-analytics plug-in on four labels per case, its outcome naming how far
the child's resident memory grew during the call ("ok grew N kB" or
"failed: grew N kB: <failure text>")."""
import sys
from pathlib import Path

import polars as pl
from polars.plugins import register_plugin_function

sys.path.insert(0, str(Path(__file__).resolve().parent))

from bounded_cases import main, memory_kb, reset_peak  # noqa: E402

FRAME = pl.DataFrame([pl.Series("labels", [0, 1, 1, 0], dtype=pl.UInt32)])


def call(case):
    expr = register_plugin_function(plugin_path=case["path"], function_name=case["name"], args=[pl.col("labels")],
                                    kwargs=case["kwargs"], is_elementwise=False)
    return FRAME.select(expr)


def run_case(case):
    # The library loaded and the query engine started before the measure.
    call(dict(case, kwargs=dict(case["kwargs"], num_states=2)))
    reset_peak()
    before = memory_kb("VmRSS:")
    try:
        call(case)
        error = None
    except pl.exceptions.PolarsError as e:
        error = str(e).splitlines()[0]
    grew = max(memory_kb("VmHWM:") - before, 0)
    return f"ok grew {grew} kB" if error is None else f"failed: grew {grew} kB: {error}"


if __name__ == "__main__":
    main(run_case)
