#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests (ctest), the Python
# tests in a real Polars process and through ctypes (pytest), both again with
# the fused multiply-add instruction left unused (TRELVAN_NO_FMA=1), the C++
# tests under address and undefined-behaviour sanitizers, the binding's thread
# tests (C++ and ctypes) under the thread sanitizer, the Windows x64 build of
# the binding library checked under wine, and the keyword-argument and binding
# fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
status=0

echo "== build and install (with C++ tests and benchmarks)"
.venv/bin/python -m pip install -q --no-build-isolation -C cmake.define.TRELVAN_TESTS=ON -C cmake.define.TRELVAN_BENCH=ON .

echo "== C++ tests"
ctest --test-dir build/pip -j "$jobs" --output-on-failure || status=1

echo "== Python tests"
export TRELVAN_TEST_STATES_PATH="$PWD/build/pip/libtrelvan_test_states.so"
export TRELVAN_PYTHON_LIB="$PWD/build/pip/libtrelvan_python.so"
set +e
pydirs=()
for d in plugins/tests python/tests; do
  if ls "$d"/test_*.py >/dev/null 2>&1; then pydirs+=("$d"); fi
done
rc=5
if [ ${#pydirs[@]} -gt 0 ]; then
  .venv/bin/python -m pytest -q "${pydirs[@]}"
  rc=$?
fi
set -e
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then status=1; fi

# The library takes the fused multiply-add instruction where the processor has
# it; the same tests again on the C library's fma, as on a processor without it.
echo "== C++ and Python tests on the path without the fused multiply-add instruction"
export TRELVAN_NO_FMA=1
ctest --test-dir build/pip -j "$jobs" --output-on-failure || status=1
set +e
rc=5
if [ ${#pydirs[@]} -gt 0 ]; then
  .venv/bin/python -m pytest -q "${pydirs[@]}"
  rc=$?
fi
set -e
if [ $rc -ne 0 ] && [ $rc -ne 5 ]; then status=1; fi
unset TRELVAN_NO_FMA

echo "== C++ tests under sanitizers"
cmake -S . -B build/asan -G Ninja -DTRELVAN_SANITIZE=ON -DTRELVAN_PYTHON_MODULE=OFF >/dev/null
cmake --build build/asan >/dev/null
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1

echo "== binding thread tests under the thread sanitizer"
cmake -S . -B build/tsan -G Ninja -DTRELVAN_THREAD_SANITIZE=ON -DTRELVAN_PYTHON_MODULE=OFF >/dev/null
cmake --build build/tsan --target binding_test binding_indicator_objects_test trelvan_python >/dev/null
for t in binding_test binding_indicator_objects_test; do
  TSAN_OPTIONS=halt_on_error=1 "build/tsan/$t" --gtest_filter='BindingConcurrency.*' || status=1
done
# The runtime is preloaded into the venv's interpreter itself (an ELF binary,
# not a wrapper script), which loads the instrumented binding library.
if TSAN_OPTIONS=halt_on_error=1 LD_PRELOAD="$(gcc -print-file-name=libtsan.so)" \
  TRELVAN_PYTHON_LIB="$PWD/build/tsan/libtrelvan_python.so" \
  .venv/bin/python -m pytest -q -p no:cacheprovider python/tests/test_binding_objects.py -k "thread or storm"; then
  :
else
  status=1
fi

# Only the binding library is cross-compiled (not the plug-ins, not the
# GoogleTest programs), with the C-ABI test program that wine runs.
echo "== Windows x64 build of the binding library, checked under wine"
windows_start=$SECONDS
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
  -DTRELVAN_TESTS=OFF -DTRELVAN_PYTHON_MODULE=OFF >/dev/null
cmake --build build/windows --target trelvan_python binding_windows_test >/dev/null
.venv/bin/python python/tests/windows/run_windows_test.py build/windows || status=1
echo "Windows build and check: $((SECONDS - windows_start))s"

if [ -n "$(ls plugins/fuzz/*_fuzz.cpp python/fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  echo "== fuzzing keyword-argument decoding and the binding entries"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTRELVAN_FUZZ=ON -DTRELVAN_SANITIZE=ON \
    -DTRELVAN_TESTS=OFF -DTRELVAN_PYTHON_MODULE=OFF >/dev/null
  seconds=${TRELVAN_FUZZ_SECONDS:-60}
  for src in plugins/fuzz/*_fuzz.cpp python/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" .cpp)
    cmake --build build/fuzz --target "$name" >/dev/null
    corpus=build/fuzz/corpus-$name
    mkdir -p "$corpus"
    if build/fuzz/"$name" -max_total_time="$seconds" -max_len=4096 "$corpus" "$(dirname "$src")/seeds" >build/fuzz/"$name".log 2>&1; then
      echo "$name: no failure in ${seconds}s ($(grep -c . "$corpus"/* 2>/dev/null | wc -l) corpus entries)"
    else
      tail -40 build/fuzz/"$name".log
      status=1
    fi
  done
fi

if [ $status -ne 0 ]; then
  echo "tests FAILED"
else
  echo "all tests passed"
fi
exit $status
