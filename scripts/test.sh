#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests (ctest), the Python
# tests in a real Polars process and through ctypes (pytest), both again with
# the fused multiply-add instruction left unused (TRELVAN_NO_FMA=1), the C++
# tests under address and undefined-behaviour sanitizers, the binding's thread
# tests (C++ and ctypes) under the thread sanitizer, the Windows x64 build of
# the binding library checked under wine, and the keyword-argument and binding
# fuzzers for a bounded time.
#
# Output: one "== <phase>" header per phase, then the phase's summary line.
# Every build writes its full output to a log under build/logs/; a failed
# build prints its first errors and the log's tail, marks the run failed and
# the run goes on with the next phase. The run ends with a recap of every
# phase's summary line and the verdict, "all tests passed" or "tests FAILED"
# (exit status 0 or 1).
#
# Environment: TRELVAN_FUZZ_SECONDS, the time each fuzzer runs (default 60).
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || { echo "setup failed"; echo "tests FAILED"; exit 1; }

jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
logs=build/logs
mkdir -p "$logs"
status=0
recap=()

# A phase: its header (the long title) and the short name its recap line
# starts with.
phase() {
  echo
  echo "== $1"
  phase_name=$2
}

# Prints the current phase's summary line and adds it to the recap, where a
# line keeps within 100 characters: a longer summary is cut in the middle,
# keeping its end (which names the log of a failure).
summary() {
  echo "-- $1"
  local line="$phase_name: $1"
  if [ ${#line} -gt 100 ]; then line="${line:0:48}...${line: -49}"; fi
  recap+=("$line")
}

# Marks the run failed; the summary $1 is followed by the log to read, $2.
failed() {
  status=1
  summary "$1 (log: $2)"
}

# Prints what a failed build's log $1 shows of the failure: the lines of its
# first 20 errors (each with the 4 lines after it, 60 lines at most) and the
# log's last 12 lines, each line once and in the log's order, cut to 160
# characters (compiler command lines run to thousands); a gap in between is
# shown as "[... N lines ...]".
show_failure() {
  awk -v width=160 '
    { line[NR] = $0 }
    /(error|Error)[: ]|FAILED:/ && errors < 20 && excerpt < 60 {
      errors++
      for (i = NR; i <= NR + 4 && excerpt < 60; i++) if (!(i in keep)) { keep[i] = 1; excerpt++ }
    }
    END {
      for (i = NR - 11; i <= NR; i++) if (i >= 1) keep[i] = 1
      last = 0
      for (i = 1; i <= NR; i++) {
        if (!(i in keep)) continue
        if (i > last + 1) printf "[... %d lines ...]\n", i - last - 1
        s = line[i]
        if (length(s) > width) s = substr(s, 1, width - 3) "..."
        print s
        last = i
      }
    }' "$1"
}

# Runs a build command with its output in the log $1; on failure prints the
# first compiler errors and the log's tail (show_failure) and marks the run
# failed.
build_into() {
  local log=$1
  shift
  local start=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "built in $((SECONDS - start))s (log: $log)"
    return 0
  fi
  echo "BUILD FAILED after $((SECONDS - start))s; first errors and the end of $log:"
  show_failure "$log"
  return 1
}

# ctest over a build directory; the summary is ctest's own
# "N% tests passed, M tests failed out of K" line.
run_ctest() {
  local dir=$1 log=$2
  shift 2
  "$@" ctest --test-dir "$dir" -j "$jobs" --output-on-failure 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then summary "${line:-ctest passed}"; else failed "${line:-ctest failed (exit $rc)}" "$log"; fi
}

# pytest over the test directories that hold test files (new test files are
# picked up by directory); the summary is pytest's last line.
pydirs=()
for d in plugins/tests python/tests; do
  if ls "$d"/test_*.py >/dev/null 2>&1; then pydirs+=("$d"); fi
done
run_pytest() {
  local log=$1
  shift
  if [ ${#pydirs[@]} -eq 0 ]; then
    summary "no Python test files"
    return
  fi
  "$@" .venv/bin/python -m pytest -q -p no:cacheprovider "${pydirs[@]}" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(tail -n 1 "$log" | sed 's/^=* *//; s/ *=*$//')
  if [ "$rc" -eq 0 ] || [ "$rc" -eq 5 ]; then summary "$line"; else failed "pytest: $line" "$log"; fi
}

phase "build and install (with C++ tests and benchmarks)" "build"
pip_built=0
if build_into "$logs/pip.log" .venv/bin/python -m pip install -v --no-build-isolation \
  -C cmake.define.TRELVAN_TESTS=ON -C cmake.define.TRELVAN_BENCH=ON .; then
  pip_built=1
  summary "built and installed"
else
  failed "build FAILED" "$logs/pip.log"
fi

export TRELVAN_TEST_STATES_PATH="$PWD/build/pip/libtrelvan_test_states.so"
export TRELVAN_PYTHON_LIB="$PWD/build/pip/libtrelvan_python.so"

phase "C++ tests" "C++ tests"
if [ $pip_built -eq 1 ]; then run_ctest build/pip "$logs/ctest.log"; else failed "not run: the build failed" "$logs/pip.log"; fi

phase "Python tests" "Python tests"
if [ $pip_built -eq 1 ]; then run_pytest "$logs/pytest.log"; else failed "not run: the build failed" "$logs/pip.log"; fi

# The library takes the fused multiply-add instruction where the processor has
# it; the same tests again on the C library's fma, as on a processor without it.
phase "C++ tests without the fused multiply-add instruction" "C++ tests, no FMA"
if [ $pip_built -eq 1 ]; then
  run_ctest build/pip "$logs/ctest-no-fma.log" env TRELVAN_NO_FMA=1
else
  failed "not run: the build failed" "$logs/pip.log"
fi

phase "Python tests without the fused multiply-add instruction" "Python tests, no FMA"
if [ $pip_built -eq 1 ]; then
  run_pytest "$logs/pytest-no-fma.log" env TRELVAN_NO_FMA=1
else
  failed "not run: the build failed" "$logs/pip.log"
fi

phase "C++ tests under address and undefined-behaviour sanitizers" "C++ tests, ASan/UBSan"
if build_into "$logs/asan-build.log" bash -c \
  'cmake -S . -B build/asan -G Ninja -DTRELVAN_SANITIZE=ON -DTRELVAN_PYTHON_MODULE=OFF && cmake --build build/asan'; then
  run_ctest build/asan "$logs/asan-ctest.log" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
else
  failed "build FAILED" "$logs/asan-build.log"
fi

phase "binding thread tests under the thread sanitizer" "thread tests, TSan"
if build_into "$logs/tsan-build.log" bash -c \
  'cmake -S . -B build/tsan -G Ninja -DTRELVAN_THREAD_SANITIZE=ON -DTRELVAN_PYTHON_MODULE=OFF &&
   cmake --build build/tsan --target binding_test binding_indicator_objects_test trelvan_python'; then
  tsan_ok=1
  tsan_cases=0
  for t in binding_test binding_indicator_objects_test; do
    TSAN_OPTIONS=halt_on_error=1 "build/tsan/$t" --gtest_filter='BindingConcurrency.*' 2>&1 | tee "$logs/tsan-$t.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || tsan_ok=0
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$logs/tsan-$t.log")
    tsan_cases=$((tsan_cases + ${n:-0}))
  done
  # The runtime is preloaded into the venv's interpreter itself (an ELF binary,
  # not a wrapper script), which loads the instrumented binding library.
  TSAN_OPTIONS=halt_on_error=1 LD_PRELOAD="$(gcc -print-file-name=libtsan.so)" \
    TRELVAN_PYTHON_LIB="$PWD/build/tsan/libtrelvan_python.so" \
    .venv/bin/python -m pytest -q -p no:cacheprovider python/tests/test_binding_objects.py -k "thread or storm" \
    2>&1 | tee "$logs/tsan-pytest.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || tsan_ok=0
  line="$tsan_cases C++ cases passed; ctypes: $(tail -n 1 "$logs/tsan-pytest.log" | sed 's/^=* *//; s/ *=*$//')"
  if [ $tsan_ok -eq 1 ]; then summary "$line"; else failed "FAILED ($line)" "$logs/tsan-*.log"; fi
else
  failed "build FAILED" "$logs/tsan-build.log"
fi

# Only the binding library is cross-compiled (not the plug-ins, not the
# GoogleTest programs), with the C-ABI test program that wine runs.
phase "Windows x64 build of the binding library, checked under wine" "Windows build"
windows_start=$SECONDS
if build_into "$logs/windows-build.log" bash -c \
  'cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake \
     -DTRELVAN_TESTS=OFF -DTRELVAN_PYTHON_MODULE=OFF &&
   cmake --build build/windows --target trelvan_python binding_windows_test'; then
  .venv/bin/python python/tests/windows/run_windows_test.py build/windows 2>&1 | tee "$logs/windows-check.log"
  rc=${PIPESTATUS[0]}
  line="$(tail -n 1 "$logs/windows-check.log") in $((SECONDS - windows_start))s"
  if [ "$rc" -eq 0 ]; then summary "$line"; else failed "$line" "$logs/windows-check.log"; fi
else
  failed "build FAILED" "$logs/windows-build.log"
fi

if [ -n "$(ls plugins/fuzz/*_fuzz.cpp python/fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  phase "fuzzing keyword-argument decoding and the binding entries" "fuzzers"
  seconds=${TRELVAN_FUZZ_SECONDS:-60}
  fuzz_notes=()
  fuzz_log=  # the log of the first fuzzer that failed to build or run
  if build_into "$logs/fuzz-configure.log" env CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
    -DTRELVAN_FUZZ=ON -DTRELVAN_SANITIZE=ON -DTRELVAN_TESTS=OFF -DTRELVAN_PYTHON_MODULE=OFF; then
    fuzz_ok=1
    for src in plugins/fuzz/*_fuzz.cpp python/fuzz/*_fuzz.cpp; do
      name=$(basename "$src" .cpp)
      if ! build_into "$logs/fuzz-$name-build.log" cmake --build build/fuzz --target "$name"; then
        fuzz_ok=0
        fuzz_notes+=("$name build FAILED")
        fuzz_log=${fuzz_log:-$logs/fuzz-$name-build.log}
        continue
      fi
      corpus=build/fuzz/corpus-$name
      mkdir -p "$corpus"
      if build/fuzz/"$name" -max_total_time="$seconds" -max_len=4096 "$corpus" "$(dirname "$src")/seeds" \
        >"$logs/fuzz-$name.log" 2>&1; then
        note="$name: no failure in ${seconds}s ($(find "$corpus" -type f | wc -l) corpus entries)"
        echo "$note"
        fuzz_notes+=("$name ok")
      else
        tail -n 40 "$logs/fuzz-$name.log" | cut -c 1-160
        fuzz_ok=0
        fuzz_notes+=("$name FAILED")
        fuzz_log=${fuzz_log:-$logs/fuzz-$name.log}
      fi
    done
    line="$(IFS=,; echo "${fuzz_notes[*]}" | sed 's/,/, /g')"
    if [ $fuzz_ok -eq 1 ]; then summary "$line (${seconds}s each)"; else failed "$line" "$fuzz_log"; fi
  else
    failed "configure FAILED" "$logs/fuzz-configure.log"
  fi
fi

echo
echo "== recap"
for line in "${recap[@]}"; do echo "$line"; done
if [ $status -ne 0 ]; then
  echo "tests FAILED"
else
  echo "all tests passed"
fi
exit $status
