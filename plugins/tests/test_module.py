import importlib

import trelvan_plugins


def test_version_and_same_module_on_reimport():
    assert trelvan_plugins.__version__ == "0.6.0"
    assert trelvan_plugins.__doc__ == ""
    again = importlib.import_module("trelvan_plugins")
    assert again is trelvan_plugins


_LOAD = (
    "import importlib.machinery, importlib.util\n"
    "def load(path):\n"
    "    loader = importlib.machinery.ExtensionFileLoader('trelvan_plugins', path)\n"
    "    spec = importlib.util.spec_from_file_location('trelvan_plugins', path, loader=loader)\n"
    "    module = importlib.util.module_from_spec(spec)\n"
    "    loader.exec_module(module)\n"
    "    return module\n"
)


def _run(script):
    import subprocess
    import sys

    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)


def test_initialisation_runs_again_and_returns_the_kept_module(plugin_path):
    # A second initialisation in the same interpreter (the module was dropped
    # from sys.modules) returns the module object made by the first.
    import os

    done = _run(
        "import importlib, sys\n"
        f"sys.path.insert(0, {os.path.dirname(plugin_path)!r})\n"
        "a = importlib.import_module('trelvan_plugins')\n"
        f"assert a.__file__ == {plugin_path!r}, a.__file__\n"
        "del sys.modules['trelvan_plugins']\n"
        "b = importlib.import_module('trelvan_plugins')\n"
        "print(a is b, b.__version__)\n"
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True 0.6.0\n"


def test_import_from_a_second_interpreter_is_refused(plugin_path):
    inner = _LOAD + (
        "try:\n"
        f"    load({plugin_path!r})\n"
        "except ImportError:\n"
        "    pass\n"
        "else:\n"
        "    raise RuntimeError('imported in a second interpreter')\n"
    )
    script = (
        "try:\n"
        "    import _xxsubinterpreters as si\n"
        "except ImportError:\n"
        "    print('skip')\n"
        "    raise SystemExit\n"
        + _LOAD
        + f"load({plugin_path!r})\n"
        "iid = si.create()\n"
        f"si.run_string(iid, {inner!r})\n"
        "print('refused')\n"
    )
    done = _run(script)
    if done.stdout == "skip\n":
        import pytest

        pytest.skip("no sub-interpreter support in this Python")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "refused\n"
