"""Every convertible parameter of every built entry, fed a value it cannot
convert: the failure names exactly that parameter, and every buffer argument
is released, those before it and those after it alike."""
import ctypes
import struct

import pytest

from binding import (ENTRIES, TABLE, Object, enc_bool_list, enc_f64_list, enc_u64_list, error_text, free_raw,
                     from_bytes, status)

NAMES = {"series", "high", "low", "close", "open", "volume", "price", "highs", "lows", "strikes", "ce_ltp", "pe_ltp",
         "ce_gamma", "pe_gamma", "net_gex", "ce_oi", "pe_oi", "anchor", "is_call", "mode"}
CONVERTIBLE = {"f64[]", "u64[]", "bool[]", "bool", "SwissMode"}
GOOD = {"f64[]": enc_f64_list([1.0, 2.0]), "u64[]": enc_u64_list([1, 2]), "bool[]": enc_bool_list([True, False]),
        "SwissMode": struct.pack(">i", 1), "text": b"NIFTY"}
BAD = {"f64[]": (struct.pack(">i", 2) + bytes(8), "not enough bytes remaining in buffer (0 < 8)"),
       "u64[]": (struct.pack(">i", 1) + bytes(9), "junk data left in buffer after lifting (count: 1)"),
       "bool[]": (struct.pack(">i", 1) + b"\2", "unexpected byte for Boolean"),
       "SwissMode": (struct.pack(">i", 10), "Invalid SwissMode enum value: 10"),
       "bool": (2, "unexpected byte for Boolean")}
SCALARS = {"f64": 1.0, "u64": 2, "u32": 1, "bool": 1}


def cases():
    """(entry, leading handle object or None, args, parameter)."""
    out = []
    for fn in TABLE["functions"]:
        if fn["status"] == "built":
            out += [(f"func_{fn['name']}", None, fn["args"], name) for name, t in fn["args"] if t in CONVERTIBLE]
    for obj in TABLE["objects"]:
        if obj["status"] != "built":
            continue
        for m in obj["methods"]:
            out += [(f"method_{obj['name'].lower()}_{m['name']}", obj, m["args"], name)
                    for name, t in m["args"] if t in CONVERTIBLE]
    return out


CASES = cases()


def build_args(args, failing):
    values, buffers = [], []
    for name, typ in args:
        if name == failing:
            data, reason = BAD[typ]
            value = from_bytes(data) if typ != "bool" else data
        elif typ in SCALARS:
            value = SCALARS[typ]
        else:
            value = from_bytes(GOOD[typ])
        if not isinstance(value, (int, float)):
            buffers.append(value)
        values.append(value)
    return values, buffers, BAD[dict(args)[failing]][1]


@pytest.mark.parametrize("entry,obj,args,name", CASES, ids=[f"{c[0]}:{c[3]}" for c in CASES])
def test_a_failing_argument_is_named_and_every_buffer_released(entry, obj, args, name):
    assert name in NAMES or obj is not None
    values, buffers, reason = build_args(args, name)
    handle = []
    if obj is not None:
        target = Object(obj["name"], *(SCALARS.get(t) or from_bytes(GOOD[t]) for _, t in obj["args"]))
        handle = [target.clone()]
    st = status()
    ENTRIES[entry](*handle, *values, ctypes.byref(st))
    assert st.code == 2
    assert error_text(st) == f"Failed to convert arg '{name}':\n{reason}"
    for buf in buffers:
        free_st = status()
        free_raw(buf, ctypes.byref(free_st))
        assert free_st.code == 2
        assert error_text(free_st) == "LumenBuffer data is not a live allocation of this library"
    if obj is not None:
        target.free()


def test_the_failure_names_are_the_twenty():
    names = {c[3] for c in CASES if c[1] is None}
    assert names <= NAMES
    if all(f["status"] == "built" for f in TABLE["functions"]):
        assert names == NAMES
