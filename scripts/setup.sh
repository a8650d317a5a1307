#!/usr/bin/env bash
# Installs what building needs: Debian packages (only those missing) and a
# project-local virtual environment (.venv) with the Python packages.
# Safe to run again; a second run installs nothing.
#
#   bash scripts/setup.sh        everything the tests need (scripts/test.sh)
#   bash scripts/setup.sh demo   only what the demo needs (scripts/demo.sh):
#                                no GoogleTest, Google Benchmark, clang,
#                                MinGW-w64 or wine
#
# Environment: PYTHON, the interpreter that makes .venv (default python3; it
# must be Python 3.11 or later with its venv module).
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-tests}

# Compiler, build tools and the Python headers for the extension module.
debs=(build-essential cmake ninja-build python3-venv python3-dev)
requirements=requirements-demo.txt
# The demo's packages come without their recommended extras.
apt_options=(--no-install-recommends)
if [ "$what" != demo ]; then
  apt_options=()
  # C++ tests and benchmarks, the fuzzers (clang with libFuzzer), and the
  # Windows build of the binding library and its check: MinGW-w64 (posix
  # thread model) and wine.
  debs+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix wine64)
  requirements=requirements-dev.txt
fi
missing=()
for p in "${debs[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
fi

python=${PYTHON:-python3}
if ! .venv/bin/python -m pip --version >/dev/null 2>&1; then
  rm -rf .venv
  "$python" -m venv .venv
fi
# One stamp per requirements file: a copy of the file as last installed.
stamp=.venv/.installed-$requirements
if [ ! -f "$stamp" ] || ! cat requirements-demo.txt "$requirements" | cmp -s - "$stamp"; then
  echo "setup: installing the Python packages of $requirements into .venv"
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q -r "$requirements"
  cat requirements-demo.txt "$requirements" >"$stamp"
fi
