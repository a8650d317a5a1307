"""Runs a list of cases in a child process under a watchdog: each case must
return within a time limit and keep the child's resident memory under a
limit. A case that runs over either limit, or takes the child down, is
recorded as such and the child is started again after it, so one runaway
case cannot stall the run or the machine.

`with_report` runs one call in the child with its standard error caught, so
a failure's own report can be part of a case's outcome.

A test module using it defines `run_case(case) -> str` (the outcome text of
one case, e.g. "ok" or "failed: <text>") and calls `main(run_case)` when run
as a script; the test calls `run_bounded(script, cases, ...)`, which returns
one (outcome, peak resident kB, seconds) triple per case, or keeps a
`BoundedChild` to run cases one at a time, each chosen after the last. The
child's address space can be capped as well: storage sized past the cap then
fails to be had in the child, where the resident-memory watch could only
stop a child already touching it.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time


def with_report(call):
    """Runs `call()` with standard error caught: (its result, None, "") or,
    when it raises, (None, the exception, what was written on standard error
    meanwhile: e.g. a plug-in's own report of an unexpected failure, which it
    gives with POLARS_VERBOSE=1)."""
    import tempfile

    with tempfile.TemporaryFile() as report:
        saved = os.dup(2)
        os.dup2(report.fileno(), 2)
        try:
            return call(), None, ""
        except Exception as e:
            report.seek(0)
            return None, e, report.read().decode(errors="replace")
        finally:
            os.dup2(saved, 2)
            os.close(saved)


def memory_kb(key, pid=None):
    """The /proc status entry `key` ("VmRSS:", "VmHWM:", "VmPeak:") in kB of
    process `pid` (None: this process); 0 when it cannot be read."""
    try:
        with open(f"/proc/{os.getpid() if pid is None else pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_peak():
    """Starts the resident peak (VmHWM) afresh, where the kernel allows it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def main(run_case):
    """Child side: cases as JSON lines on stdin; per case "start" then a
    JSON line [outcome, peak kB, seconds] on stdout."""
    for line in sys.stdin:
        case = json.loads(line)
        reset_peak()
        print("start", flush=True)
        started = time.monotonic()
        try:
            outcome = run_case(case)
        except Exception as e:  # a clean failure surfaced as a Python exception
            outcome = f"failed: {type(e).__name__}: {str(e)[:200]}"
        print(json.dumps([outcome, memory_kb("VmHWM:"), time.monotonic() - started]), flush=True)


def _forward(stream, lines):
    """Every line of one child's output into that child's queue, then None."""
    for line in stream:
        lines.put(line)
    lines.put(None)


def _address_space_limit(kb):
    """In the child before it runs: its address space capped at `kb`, so that
    storage sized beyond it fails to be had instead of being touched."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))

    return limit


class BoundedChild:
    """One child running `script`, started on the first case and again after
    a case that ended it; `address_space_kb` caps the child's address space
    (None: no cap)."""

    def __init__(self, script, env=None, rss_limit_kb=600 * 1024, time_limit=10.0, address_space_kb=None):
        self.script, self.env = script, env
        self.rss_limit_kb, self.time_limit, self.address_space_kb = rss_limit_kb, time_limit, address_space_kb
        self.child = None

    @property
    def pid(self):
        """The running child's process id (None before the first case)."""
        return None if self.child is None else self.child.pid

    def _start(self):
        limit = _address_space_limit(self.address_space_kb) if self.address_space_kb else None
        self.child = subprocess.Popen([sys.executable, self.script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, text=True, env=self.env, preexec_fn=limit)
        self.lines = queue.Queue()
        threading.Thread(target=_forward, args=(self.child.stdout, self.lines), daemon=True).start()
        self.errors = []
        threading.Thread(target=self.errors.extend, args=(self.child.stderr,), daemon=True).start()

    def run(self, case):
        """(outcome, peak kB, seconds) of one case, with the outcomes "killed:
        resident memory over the limit", "killed: over the time limit" or
        "crashed: ..." for a case that ended the child."""
        if self.child is None:
            self._start()
        child, lines = self.child, self.lines
        child.stdin.write(json.dumps(case) + "\n")
        child.stdin.flush()
        started, outcome, peak, seconds = None, None, 0, 0.0
        while outcome is None:
            try:
                line = lines.get(timeout=0.005)
            except queue.Empty:
                line = ""
            if line is None:
                child.wait()
                time.sleep(0.05)
                outcome = f"crashed: exit {child.returncode}: {''.join(self.errors)[-300:]}"
                break
            if line.startswith("start"):
                started = time.monotonic()
            elif line:
                outcome, peak, seconds = json.loads(line)
                break
            rss = memory_kb("VmRSS:", child.pid)
            peak = max(peak, rss)
            if started is not None:
                seconds = time.monotonic() - started
            if rss > self.rss_limit_kb:
                outcome = "killed: resident memory over the limit"
            elif seconds > self.time_limit:
                outcome = "killed: over the time limit"
        if not outcome.startswith(("ok", "failed")):
            self.close()
        return outcome, peak, seconds

    def close(self):
        if self.child is not None:
            if self.child.poll() is None:
                self.child.kill()
            self.child.wait()
            self.child = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run_bounded(script, cases, env=None, rss_limit_kb=600 * 1024, time_limit=10.0, address_space_kb=None):
    """Parent side: runs every case of `cases` (JSON values) through
    `script` in a child (BoundedChild); returns one (outcome, peak kB,
    seconds) per case."""
    with BoundedChild(script, env, rss_limit_kb, time_limit, address_space_kb) as child:
        return [child.run(case) for case in cases]


def assert_bounded(cases, results, memory_failure, rss_limit_kb=600 * 1024):
    """Every case gave a result or a failure that is not a memory failure (a
    failure text holding `memory_failure`): storage is never sized by a
    caller's number alone, so memory cannot run short; and no case's peak
    resident memory reached the limit."""
    bad = [(c["label"], outcome, peak) for c, (outcome, peak, _) in zip(cases, results)
           if not outcome.startswith(("ok", "failed")) or memory_failure in outcome]
    assert bad == []
    worst = max(peak for _, peak, _ in results)
    assert worst < rss_limit_kb, worst
