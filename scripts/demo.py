"""A small demonstration of trelvan from Python."""
import trelvan_plugins

print(f"trelvan_plugins {trelvan_plugins.__version__} loaded from {trelvan_plugins.__file__}")
