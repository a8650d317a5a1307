#!/usr/bin/env bash
# Installs what the demo needs (compiler, CMake, Ninja, Python headers, and
# Polars into .venv; none of the test toolchain), builds and installs trelvan
# into the project's virtual environment and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
echo "demo: building and installing trelvan into .venv (log: build/logs/demo-install.log)"
mkdir -p build/logs
if ! .venv/bin/python -m pip install -v --no-build-isolation . >build/logs/demo-install.log 2>&1; then
  grep -E -m 20 -A 4 '(error|Error)[: ]|FAILED:' build/logs/demo-install.log | head -n 60
  tail -n 30 build/logs/demo-install.log
  echo "demo: the build failed (full output in build/logs/demo-install.log)"
  exit 1
fi
.venv/bin/python scripts/demo.py
