"""Every binding object built with each of its integer arguments at 2^31 and
stepped 60 bars, and every function called with each integer argument at
2^31 on 60-row lists: each call returns a result or a clean failure (status
2), within a time limit and with the process's resident memory within a few
hundred MB. The objects, functions and argument types come from the API
table, so a new row is swept without a change here."""
import os
import random
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "plugins/tests"))

from bounded_cases import assert_bounded, main, run_bounded  # noqa: E402

ROWS = 60
HUGE = 2**31
PLAIN = {"u64": 3, "u32": 3, "f64": 0.5, "bool": 0, "SwissMode": 4}


def series(seed):
    rng = random.Random(seed)
    out = [100.0]
    for _ in range(ROWS - 1):
        out.append(out[-1] + rng.gauss(0, 1))
    return out


def argument(typ, value, seed):
    """The C value of one argument: a scalar as it is, a list as a new buffer."""
    import binding

    if typ == "SwissMode":
        return binding.from_bytes(struct.pack(">i", value))
    if typ == "f64[]":
        return binding.arg_list(series(seed))
    if typ == "u64[]":
        return binding.from_bytes(binding.enc_u64_list([int(v) for v in series(seed)]))
    if typ == "bool[]":
        return binding.from_bytes(binding.enc_bool_list([i % 3 == 0 for i in range(ROWS)]))
    return value


def release(result):
    import binding

    if isinstance(result, binding.LumenBuffer):
        binding.take_bytes(result)


def run_case(case):
    import binding

    if case["kind"] == "object":
        obj = binding.Object(case["name"], *(argument(t, v, 0) for t, v in case["args"]))
        try:
            inputs = [series(j + 1) for j in range(len(case["inputs"]))]
            for i in range(ROWS):
                release(obj.next(*(0 if t == "bool" else col[i] for t, col in zip(case["inputs"], inputs))))
        finally:
            obj.free()
    else:
        release(binding.call(f"func_{case['name']}", *(argument(t, v, j) for j, (t, v) in enumerate(case["args"]))))
    return "ok"


def sweep_cases():
    from binding import TABLE

    cases = []

    def add(kind, name, args, inputs=()):
        for j, (_, typ) in enumerate(args):
            if typ in ("u64", "u32"):
                values = [(t, HUGE if k == j else PLAIN.get(t)) for k, (_, t) in enumerate(args)]
                cases.append({"kind": kind, "name": name, "args": values, "inputs": list(inputs),
                              "label": f"{name}({args[j][0]}=2^31)"})

    for obj in TABLE["objects"]:
        if obj["status"] == "built":
            nxt = next((m for m in obj["methods"] if m["name"] == "next"), None)
            add("object", obj["name"], obj["args"], [t for _, t in nxt["args"]] if nxt else [])
    for fn in TABLE["functions"]:
        if fn["status"] == "built" and all(t in PLAIN or t.endswith("[]") for _, t in fn["args"]):
            add("function", fn["name"], fn["args"])
    return cases


def test_every_integer_argument_at_two_to_the_31():
    cases = sweep_cases()
    assert len(cases) > 150
    results = run_bounded(__file__, cases, env=dict(os.environ))
    assert_bounded(cases, results, "memory allocation failed")


if __name__ == "__main__":
    main(run_case)
