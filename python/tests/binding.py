"""ctypes access to the binding library for the tests, driven by the JSON copy
of the API table that the build writes beside the generated entries.

TRELVAN_PYTHON_LIB names the library (default: build/dev of this checkout);
the table copy is found under the library's build tree, or TRELVAN_API_TABLE.
"""
import ctypes
import json
import os
import struct
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LIB_PATH = Path(os.environ.get("TRELVAN_PYTHON_LIB", ROOT / "build/dev/libtrelvan_python.so"))
TABLE_PATH = Path(os.environ.get("TRELVAN_API_TABLE",
                                 LIB_PATH.parent / "generated/python/src/lib/api_table.json"))
TABLE = json.loads(TABLE_PATH.read_text())


class LumenBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class ForeignBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class LumenCallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", LumenBuffer)]


assert ctypes.sizeof(LumenBuffer) == 24 and ctypes.sizeof(ForeignBytes) == 16
assert ctypes.sizeof(LumenCallStatus) == 32 and LumenCallStatus.error_buf.offset == 8

LIB = ctypes.CDLL(str(LIB_PATH))
STATUS_P = ctypes.POINTER(LumenCallStatus)

C_ARG = {"f64": ctypes.c_double, "u64": ctypes.c_uint64, "u32": ctypes.c_uint32, "bool": ctypes.c_int8}


def c_arg(typ):
    return C_ARG.get(typ, LumenBuffer)


def c_result(typ):
    return {"f64": ctypes.c_double, "i32": ctypes.c_int32, "none": None}.get(typ, LumenBuffer)


def _declare(name, argtypes, restype):
    fn = getattr(LIB, name)
    fn.argtypes = argtypes + [STATUS_P]
    fn.restype = restype
    return fn


# The byte-buffer entries.
alloc = _declare("ffi_trelvan_python_lumenbuffer_alloc", [ctypes.c_uint64], LumenBuffer)
from_bytes_raw = _declare("ffi_trelvan_python_lumenbuffer_from_bytes", [ForeignBytes], LumenBuffer)
reserve = _declare("ffi_trelvan_python_lumenbuffer_reserve", [LumenBuffer, ctypes.c_uint64], LumenBuffer)
free_raw = _declare("ffi_trelvan_python_lumenbuffer_free", [LumenBuffer], None)

ENTRIES = {}
for obj in TABLE["objects"]:
    if obj["status"] != "built":
        continue
    low = obj["name"].lower()
    ENTRIES[f"constructor_{low}_{obj['constructor']}"] = _declare(
        f"crossbind_trelvan_python_fn_constructor_{low}_{obj['constructor']}",
        [c_arg(t) for _, t in obj["args"]], ctypes.c_uint64)
    for m in obj["methods"]:
        ENTRIES[f"method_{low}_{m['name']}"] = _declare(
            f"crossbind_trelvan_python_fn_method_{low}_{m['name']}",
            [ctypes.c_uint64] + [c_arg(t) for _, t in m["args"]], c_result(m["result"]))
    ENTRIES[f"clone_{low}"] = _declare(f"crossbind_trelvan_python_fn_clone_{low}", [ctypes.c_uint64], ctypes.c_uint64)
    ENTRIES[f"free_{low}"] = _declare(f"crossbind_trelvan_python_fn_free_{low}", [ctypes.c_uint64], None)
for fn in TABLE["functions"]:
    if fn["status"] == "built":
        ENTRIES[f"func_{fn['name']}"] = _declare(f"crossbind_trelvan_python_fn_func_{fn['name']}",
                                                 [c_arg(t) for _, t in fn["args"]], c_result(fn["result"]))


class CallFailed(Exception):
    pass


def status():
    return LumenCallStatus()


def buffer_bytes(buf):
    if buf.len == 0:
        return b""
    return ctypes.string_at(buf.data, buf.len)


def free(buf):
    st = status()
    free_raw(buf, ctypes.byref(st))
    assert st.code == 0


def take_bytes(buf):
    """The bytes of a returned buffer, which is then released."""
    data = buffer_bytes(buf)
    free(buf)
    return data


def from_bytes(data):
    st = status()
    raw = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
    buf = from_bytes_raw(ForeignBytes(len(data), raw), ctypes.byref(st))
    assert st.code == 0
    return buf


def error_text(st):
    return take_bytes(st.error_buf).decode()


def call(name, *args):
    """Calls an entry; returns its result or raises CallFailed(text)."""
    st = status()
    result = ENTRIES[name](*args, ctypes.byref(st))
    if st.code != 0:
        assert st.code == 2
        raise CallFailed(error_text(st))
    return result


# Encoders and decoders of the binding encoding.
def enc_f64_list(values):
    return struct.pack(f">i{len(values)}d", len(values), *values)


def enc_u64_list(values):
    return struct.pack(f">i{len(values)}Q", len(values), *values)


def enc_bool_list(values):
    return struct.pack(f">i{len(values)}B", len(values), *(int(v) for v in values))


def dec_f64_list(data):
    (n,) = struct.unpack_from(">i", data)
    assert len(data) == 4 + 8 * n
    return list(struct.unpack_from(f">{n}d", data, 4))


def dec_record_list(data, fmt):
    (n,) = struct.unpack_from(">i", data)
    size = struct.calcsize(">" + fmt)
    assert len(data) == 4 + size * n
    return [struct.unpack_from(">" + fmt, data, 4 + i * size) for i in range(n)]


def arg_list(values):
    return from_bytes(enc_f64_list(values))


class Object:
    """A binding object: the handle is cloned for each method call."""

    def __init__(self, name, *args):
        self.low = name.lower()
        ctor = next(o["constructor"] for o in TABLE["objects"] if o["name"] == name)
        self.handle = call(f"constructor_{self.low}_{ctor}", *args)
        assert self.handle != 0

    def clone(self):
        st = status()
        h = ENTRIES[f"clone_{self.low}"](self.handle, ctypes.byref(st))
        assert st.code == 0 and h == self.handle
        return h

    def method(self, name, *args):
        return call(f"method_{self.low}_{name}", self.clone(), *args)

    def next(self, *args):
        return self.method("next", *args)

    def free(self):
        call(f"free_{self.low}", self.handle)
        self.handle = 0
