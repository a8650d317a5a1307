"""Location of the trelvan_python binding library installed with this package."""
from pathlib import Path

LIBRARY_PATH = Path(__file__).with_name("libtrelvan_python.so")

__all__ = ["LIBRARY_PATH"]
