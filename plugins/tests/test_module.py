import importlib

import trelvan_plugins


def test_version_and_same_module_on_reimport():
    assert trelvan_plugins.__version__ == "0.6.0"
    assert trelvan_plugins.__doc__ == ""
    again = importlib.import_module("trelvan_plugins")
    assert again is trelvan_plugins
