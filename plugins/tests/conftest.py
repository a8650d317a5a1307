"""Shared fixtures of the plug-in tests run inside a real Polars process."""
import ctypes
import glob
import os

import pytest


@pytest.fixture(scope="session")
def plugin_path():
    """Path of the plug-in library: TRELVAN_PLUGIN_PATH if set, else the installed module."""
    path = os.environ.get("TRELVAN_PLUGIN_PATH")
    if path:
        return path
    import trelvan_plugins

    return trelvan_plugins.__file__


STATE_LIBRARY_NAME = "libtrelvan_test_states.so"


def _state_library_path(plugin_path):
    """TRELVAN_TEST_STATES_PATH if set; else beside the plug-in library (a
    development build); else the newest one under the repository's build/."""
    path = os.environ.get("TRELVAN_TEST_STATES_PATH")
    if path:
        return path
    beside = os.path.join(os.path.dirname(plugin_path), STATE_LIBRARY_NAME)
    if os.path.exists(beside):
        return beside
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    found = glob.glob(os.path.join(root, "build", "*", STATE_LIBRARY_NAME))
    if not found:
        pytest.fail(f"{STATE_LIBRARY_NAME} not found: build with TRELVAN_TESTS=ON or set TRELVAN_TEST_STATES_PATH")
    return max(found, key=os.path.getmtime)


class StateLibrary:
    """The test-only state library: runs a state or C function over plain arrays."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.trelvan_test_run.restype = ctypes.c_int
        self.lib.trelvan_test_run.argtypes = [
            ctypes.c_char_p,
            ctypes.POINTER(ctypes.c_double),
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.POINTER(ctypes.c_double)),
            ctypes.c_size_t,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_double),
        ]
        self.lib.trelvan_test_last_error.restype = ctypes.c_char_p
        self.lib.trelvan_test_outputs.restype = ctypes.c_size_t
        self.lib.trelvan_test_outputs.argtypes = [ctypes.c_char_p]

    def run(self, name, inputs, params=()):
        """Every row of the equally long `inputs` (lists of floats) through entry
        `name`: one list of results, or one list per output for an entry with
        several outputs."""
        rows = len(inputs[0]) if inputs else 0
        outputs = self.lib.trelvan_test_outputs(name.encode())
        arrays = [(ctypes.c_double * rows)(*col) for col in inputs]
        ptrs = (ctypes.POINTER(ctypes.c_double) * max(len(arrays), 1))(
            *[ctypes.cast(a, ctypes.POINTER(ctypes.c_double)) for a in arrays]
        )
        par = (ctypes.c_double * max(len(params), 1))(*params)
        out = (ctypes.c_double * max(rows * outputs, 1))()
        rc = self.lib.trelvan_test_run(name.encode(), par, len(params), ptrs, len(arrays), rows, out)
        if rc != 0:
            raise RuntimeError(f"state library: {name} returned {rc}: {self.lib.trelvan_test_last_error()!r}")
        values = list(out)
        if outputs == 1:
            return values[:rows]
        return [values[j * rows : (j + 1) * rows] for j in range(outputs)]

    def run_outputs(self, name, inputs, params, n_outputs):
        """Every row of `inputs` through a multi-output entry: one list per output."""
        fn = self.lib.trelvan_test_run_outputs
        fn.restype = ctypes.c_int
        rows = len(inputs[0]) if inputs else 0
        arrays = [(ctypes.c_double * max(rows, 1))(*col) for col in inputs]
        ptrs = (ctypes.POINTER(ctypes.c_double) * len(arrays))(
            *[ctypes.cast(a, ctypes.POINTER(ctypes.c_double)) for a in arrays]
        )
        outs = [(ctypes.c_double * max(rows, 1))() for _ in range(n_outputs)]
        out_ptrs = (ctypes.POINTER(ctypes.c_double) * n_outputs)(
            *[ctypes.cast(o, ctypes.POINTER(ctypes.c_double)) for o in outs]
        )
        par = (ctypes.c_double * max(len(params), 1))(*params)
        error = ctypes.create_string_buffer(512)
        rc = fn(name.encode(), par, ctypes.c_size_t(len(params)), ptrs, ctypes.c_size_t(len(arrays)),
                ctypes.c_size_t(rows), out_ptrs, ctypes.c_size_t(n_outputs), error, ctypes.c_size_t(512))
        if rc != 0:
            raise RuntimeError(f"state library: {name} returned {rc}: {error.value!r}")
        return [list(o)[:rows] for o in outs]


@pytest.fixture(scope="session")
def state_library(plugin_path):
    return StateLibrary(_state_library_path(plugin_path))
