#!/usr/bin/env bash
# Builds and installs trelvan into the project's virtual environment and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m pip install -q --no-build-isolation .
.venv/bin/python scripts/demo.py
