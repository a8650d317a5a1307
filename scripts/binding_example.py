import ctypes
import struct

import numpy as np
import trelvan_native

lib = ctypes.CDLL(str(trelvan_native.LIBRARY_PATH))


class LumenBuffer(ctypes.Structure):
    _fields_ = [("capacity", ctypes.c_uint64), ("len", ctypes.c_uint64), ("data", ctypes.POINTER(ctypes.c_uint8))]


class ForeignBytes(ctypes.Structure):
    _fields_ = [("len", ctypes.c_int32), ("data", ctypes.POINTER(ctypes.c_uint8))]


class LumenCallStatus(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int8), ("error_buf", LumenBuffer)]


def entry(name, argtypes, restype):
    """An exported entry; every one takes the status record last."""
    fn = getattr(lib, name)
    fn.argtypes = argtypes + [ctypes.POINTER(LumenCallStatus)]
    fn.restype = restype
    return fn


def call(fn, *args):
    """Calls an entry; a failure (status 2) raises with the library's text."""
    status = LumenCallStatus()  # code 0, empty error_buf
    result = fn(*args, ctypes.byref(status))
    if status.code != 0:
        text = ctypes.string_at(status.error_buf.data, status.error_buf.len).decode()
        buffer_free(status.error_buf, ctypes.byref(LumenCallStatus()))
        raise RuntimeError(text)
    return result


FN = "crossbind_trelvan_python_fn_"
u64, f64 = ctypes.c_uint64, ctypes.c_double
from_bytes = entry("ffi_trelvan_python_lumenbuffer_from_bytes", [ForeignBytes], LumenBuffer)
buffer_free = entry("ffi_trelvan_python_lumenbuffer_free", [LumenBuffer], None)

# An object: every method call consumes one reference, so clone first.
ema_new = entry(FN + "constructor_ema_new", [u64], u64)
ema_next = entry(FN + "method_ema_next", [u64, f64], f64)
ema_clone = entry(FN + "clone_ema", [u64], u64)
ema_free = entry(FN + "free_ema", [u64], None)

closes = np.array([10.0, 11.0, 12.5, 12.0, 13.0])
ema = call(ema_new, 3)
stepped = [call(ema_next, call(ema_clone, ema), float(x)) for x in closes]
call(ema_free, ema)  # the constructor's reference
print("Ema(3) object:", stepped)


# A batch function: a list is its count as a big-endian i32, then its items
# big-endian. The entry takes over the argument buffer; the result buffer is
# the caller's to free.
def f64_list(values):
    data = struct.pack(">i", len(values)) + np.asarray(values, dtype=np.float64).astype(">f8").tobytes()
    raw = (ctypes.c_uint8 * len(data)).from_buffer_copy(data)
    return call(from_bytes, ForeignBytes(len(data), raw))


def take_f64_list(buf):
    data = ctypes.string_at(buf.data, buf.len)
    call(buffer_free, buf)
    (n,) = struct.unpack_from(">i", data)
    return np.frombuffer(data, dtype=">f8", count=n, offset=4).astype(np.float64)


ema_batch = entry(FN + "func_ema", [u64, LumenBuffer], LumenBuffer)
batch = take_f64_list(call(ema_batch, 3, f64_list(closes)))
print("ema(3) function:", batch.tolist())
