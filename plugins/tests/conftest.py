"""Shared fixtures of the plug-in tests run inside a real Polars process."""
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
