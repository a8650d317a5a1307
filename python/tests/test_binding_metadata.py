"""The interface description records and the checksum entries, read from the
loaded library itself: symbol names and sizes from `nm -D -S`, bytes through
ctypes. The expected records are typed by hand below from the published
layout, not taken from the build's generated sources."""
import ctypes
import shutil
import subprocess
import threading
from collections import Counter

import pytest

from binding import LIB, LIB_PATH

META = "CROSSBIND_META_"
CHECKSUM = "crossbind_trelvan_python_checksum_"


# --- FNV-1a 64 and its 16-bit fold --------------------------------------------------------------
def fnv1a64(data):
    h = 0xCBF29CE484222325
    for byte in data:
        h ^= byte
        h = (h * 0x100000001B3) % (1 << 64)
    return h


def fold16(h):
    return (h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48)) & 0xFFFF


def test_fnv1a64_reference_values():
    assert fnv1a64(b"") == 0xCBF29CE484222325
    assert fnv1a64(b"a") == 0xAF63DC4C8601EC8C
    assert fnv1a64(b"foobar") == 0x85944171F73967E8


# --- the library's own symbols ---------------------------------------------------------------
def _symbols():
    if shutil.which("nm") is None:
        pytest.skip("nm not available", allow_module_level=True)
    out = subprocess.run(["nm", "-D", "-S", "--defined-only", str(LIB_PATH)], capture_output=True, text=True,
                         check=True).stdout
    symbols = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4:
            symbols[parts[3]] = (parts[2], int(parts[1], 16))
        elif len(parts) == 3:
            symbols[parts[2]] = (parts[1], None)
    return symbols


SYMBOLS = _symbols()
META_SYMBOLS = {n: size for n, (kind, size) in SYMBOLS.items() if n.startswith(META)}
CHECKSUM_ENTRIES = sorted(n for n in SYMBOLS if n.startswith(CHECKSUM))


def meta_bytes(name):
    size = META_SYMBOLS[name]
    return bytes((ctypes.c_uint8 * size).in_dll(LIB, name))


def checksum_entry(name):
    fn = getattr(LIB, name)
    fn.argtypes = []
    fn.restype = ctypes.c_uint16
    return fn


def record_of(entry):
    """crossbind_trelvan_python_checksum_method_ema_next -> CROSSBIND_META_TRELVAN_PYTHON_METHOD_EMA_NEXT"""
    return "CROSSBIND_META_TRELVAN_PYTHON_" + entry[len(CHECKSUM):].upper()


def test_exports_603_records_and_420_checksum_entries():
    assert len(META_SYMBOLS) == 603
    assert all(SYMBOLS[n][0] in "RD" for n in META_SYMBOLS), "description records are data symbols"
    groups = Counter(n.removeprefix("CROSSBIND_META_TRELVAN_PYTHON_").split("_")[0] for n in META_SYMBOLS)
    assert groups == {"CONSTRUCTOR": 134, "METHOD": 135, "FUNC": 151, "INTERFACE": 134, "RECORD": 47, "ENUM": 1,
                      "CROSSBIND": 1}
    assert "CROSSBIND_META_NAMESPACE_TRELVAN_PYTHON" in META_SYMBOLS
    assert "CROSSBIND_META_TRELVAN_PYTHON_ENUM_SWISSMODE" in META_SYMBOLS
    assert len(CHECKSUM_ENTRIES) == 420
    assert all(SYMBOLS[n][0] == "T" for n in CHECKSUM_ENTRIES)
    kinds = Counter(n[len(CHECKSUM):].split("_")[0] for n in CHECKSUM_ENTRIES)
    assert kinds == {"constructor": 134, "method": 135, "func": 151}
    # One entry per constructor, method and function record, and no other.
    described = {n for n in META_SYMBOLS if n.split("_")[4] in ("CONSTRUCTOR", "METHOD", "FUNC")}
    assert {record_of(e) for e in CHECKSUM_ENTRIES} == described


def test_every_checksum_is_the_fold_of_its_own_record():
    for entry in CHECKSUM_ENTRIES:
        expected = fold16(fnv1a64(meta_bytes(record_of(entry))))
        assert checksum_entry(entry)() == expected, entry


def test_checksums_are_constant_across_calls_and_threads():
    entries = [checksum_entry(e) for e in CHECKSUM_ENTRIES]
    first = [fn() for fn in entries]
    mismatches = []

    def worker():
        for _ in range(20):
            if [fn() for fn in entries] != first:
                mismatches.append(1)

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not mismatches


# --- records typed by hand from the layout ---------------------------------------------------
def text(s):
    data = s.encode()
    return bytes([len(data)]) + data


def doc(s=""):
    data = s.encode()
    return len(data).to_bytes(2, "little") + data


M = text("trelvan_python")
U32, U64, I32, F64, BOOL, TEXT, NONE = b"\x02", b"\x03", b"\x06", b"\x09", b"\x0a", b"\x0b", b"\xff"


def opt(t):
    return b"\x0c" + t


def rec(name):
    return b"\x0d" + M + text(name)


def enum(name):
    return b"\x0e" + M + text(name)


def obj(name):
    return b"\x10" + M + text(name)


def lst(t):
    return b"\x11" + t


def args(*pairs):
    return bytes([len(pairs)]) + b"".join(text(n) + t + b"\x00" for n, t in pairs)


def function(name, arguments, result):
    return b"\x00" + M + text(name) + b"\x00" + arguments + result + doc()


def method(object_name, name, arguments, result):
    return b"\x01" + M + text(object_name) + text(name) + b"\x00" + arguments + result + doc()


def constructor(object_name, name, arguments):
    return b"\x07" + M + text(object_name) + text(name) + b"\x00" + arguments + obj(object_name) + doc()


def fields(*pairs):
    return bytes([len(pairs)]) + b"".join(text(n) + t + b"\x00" + doc() for n, t in pairs)


DOCSTRING = "\n".join([
    "Boundary Conditions & Error Behavior:",
    "- Period > Length: If a period parameter exceeds the input length, outputs will be NaN until the warmup "
    "is satisfied.",
    "- NaN Inputs: NaN values in inputs propagate as NaN in the output for the duration of the rolling window.",
    "- Negative Params: Negative period/length parameters will raise a ValueError.",
])
SWISS = ["EMA", "SMA", "Gauss", "Butterworth", "Smooth", "HighPass", "TwoPoleHighPass", "BandPass", "BandStop"]

P = "CROSSBIND_META_TRELVAN_PYTHON_"
HAND_TYPED = {
    P + "FUNC_NSE_RISK_FREE_RATE": bytes.fromhex("000e") + b"trelvan_python" + bytes.fromhex("12")
    + b"nse_risk_free_rate" + bytes.fromhex("0000090000"),
    P + "FUNC_EMA": function("ema", args(("period", U64), ("series", lst(F64))), lst(F64)),
    P + "FUNC_GEX_PER_STRIKE": function("gex_per_strike", args(
        ("spot", F64), ("strikes", lst(F64)), ("ce_gamma", lst(F64)), ("pe_gamma", lst(F64)),
        ("ce_oi", lst(U64)), ("pe_oi", lst(U64)), ("lot_size", U32)), lst(rec("GexResult"))),
    P + "FUNC_GEX_FLIP_STRIKE": function("gex_flip_strike", args(("strikes", lst(F64)), ("net_gex", lst(F64))),
                                         opt(F64)),
    P + "FUNC_NSE_LOT_SIZE": function("nse_lot_size", args(("symbol", TEXT)), opt(U32)),
    P + "FUNC_MONEYNESS": function("moneyness", args(("spot", F64), ("strike", F64)), TEXT),
    P + "FUNC_ANCHORED_VWAP": function("anchored_vwap", args(("price", lst(F64)), ("volume", lst(F64)),
                                                             ("anchor", lst(BOOL))), lst(F64)),
    P + "FUNC_GRIFFITHSSPECTRUM": function("griffithsspectrum", args(
        ("lower_bound", U64), ("upper_bound", U64), ("length", U64), ("series", lst(F64))), lst(lst(F64))),
    P + "METHOD_EMA_NEXT": method("Ema", "next", args(("input", F64)), F64),
    P + "METHOD_AROON_NEXT": method("Aroon", "next", args(("high", F64), ("low", F64)), rec("AroonResult")),
    P + "METHOD_MARKETSTRUCTURE_NEXT": method("MarketStructure", "next", args(("high", F64), ("low", F64)),
                                              rec("MarketStructureStateResult")),
    P + "METHOD_BULLBEARHMM_NEXT": method("BullBearHMM", "next", args(("price", F64)), I32),
    P + "METHOD_ROBUSTNESSEVALUATOR_ADD_TEST_RESULT": method("RobustnessEvaluator", "add_test_result",
                                                             args(("net_profit", F64)), NONE),
    P + "METHOD_ROBUSTNESSEVALUATOR_CALCULATE_SCORE": method("RobustnessEvaluator", "calculate_score", args(), F64),
    P + "CONSTRUCTOR_SWISSARMYKNIFE_NEW": constructor("SwissArmyKnife", "new", args(
        ("mode", enum("SwissMode")), ("period", U64), ("delta", F64))),
    P + "CONSTRUCTOR_BULLBEARHMM_BULL_BEAR": constructor("BullBearHMM", "bull_bear", args()),
    P + "CONSTRUCTOR_EMA_NEW": constructor("Ema", "new", args(("period", U64))),
    P + "INTERFACE_EMA": b"\x04" + M + text("Ema") + doc(DOCSTRING),
    P + "INTERFACE_AD": b"\x04" + M + text("Ad") + doc(),
    P + "INTERFACE_SWISSARMYKNIFE": b"\x04" + M + text("SwissArmyKnife") + doc(),
    P + "RECORD_AROONRESULT": b"\x02" + M + text("AroonResult") + fields(("up", F64), ("down", F64)) + doc(),
    P + "RECORD_MARKETSTRUCTURESTATERESULT": b"\x02" + M + text("MarketStructureStateResult") + fields(
        ("bias", U32), ("last_swing_high", opt(rec("SwingPointResult"))),
        ("last_swing_low", opt(rec("SwingPointResult"))), ("current_flip", opt(rec("FlipEventResult"))),
        ("swing_depth_used", U32), ("bar_index", U64)) + doc(),
    P + "RECORD_GEOMETRICNEXTRESULT": b"\x02" + M + text("GeometricNextResult") + fields(
        ("market_structure", rec("MarketStructureStateResult")), ("flag", opt(rec("FlagPatternResult"))),
        ("hs", opt(rec("HsPatternResult")))) + doc(),
    P + "RECORD_OIZONESRESULT": b"\x02" + M + text("OIZonesResult") + fields(
        ("resistance_strikes", lst(F64)), ("support_strikes", lst(F64))) + doc(),
    P + "ENUM_SWISSMODE": b"\x03" + M + text("SwissMode") + b"\x00\x00" + bytes([9])
    + b"".join(text(v) + b"\x00\x00" + doc() for v in SWISS) + b"\x00" + doc(),
    "CROSSBIND_META_NAMESPACE_TRELVAN_PYTHON": b"\x06" + M + M,
}


def test_hand_typed_docstring_is_339_bytes():
    assert len(DOCSTRING.encode()) == 339 and not DOCSTRING.endswith("\n")


@pytest.mark.parametrize("symbol", sorted(HAND_TYPED))
def test_record_bytes_match_the_layout(symbol):
    assert meta_bytes(symbol).hex(" ") == HAND_TYPED[symbol].hex(" ")


def test_docstring_objects():
    interfaces = {n: meta_bytes(n) for n in META_SYMBOLS if n.startswith(P + "INTERFACE_")}
    with_doc = {n for n, data in interfaces.items() if data.endswith(doc(DOCSTRING))}
    without = {n for n, data in interfaces.items() if data.endswith(doc())}
    assert len(with_doc) == 111 and len(without) == 23 and not with_doc & without
    assert {n.removeprefix(P + "INTERFACE_") for n in without} == {n.upper() for n in [
        "Ad", "Adosc", "AnchoredVwap", "BullBearHMM", "CyberCycleFeatureExtractor", "CycleTrendAnalytics",
        "Donchian", "GeometricPatternScanner", "GriffithsDominantCycleFeatureExtractor", "HeikinAshi",
        "HurstFeatureExtractor", "Ichimoku", "InstantaneousTrendlineFeatureExtractor", "Keltner", "MarketStructure",
        "PivotPoints", "RobustnessEvaluator", "Stoch", "SwissArmyKnife", "TrendflexFeatureExtractor",
        "UltimateBands", "UltimateChannel", "VolumeProfile"]}


WORKED = {
    "func_nse_risk_free_rate": 0xD5F5,
    "func_ema": 0xDC3A,
    "method_ema_next": 0xC77C,
    "constructor_bullbearhmm_bull_bear": 0xFD21,
    "method_robustnessevaluator_add_test_result": 0x72A0,
    "func_gex_per_strike": 0x72A1,
    "constructor_swissarmyknife_new": 0x7784,
}


@pytest.mark.parametrize("item", sorted(WORKED))
def test_worked_checksums(item):
    assert checksum_entry(CHECKSUM + item)() == WORKED[item]
    hand = HAND_TYPED[P + item.upper()]
    assert fold16(fnv1a64(hand)) == WORKED[item]


def test_items_with_equal_shapes_keep_their_own_checksums():
    # The records carry the items' names, so these differ like any others.
    pairs = [("constructor_fmdemodulator_new", "constructor_wma_new"),
             ("func_moneyness", "method_trendflexfeatureextractor_next")]
    for a, b in pairs:
        va, vb = checksum_entry(CHECKSUM + a)(), checksum_entry(CHECKSUM + b)()
        assert va == fold16(fnv1a64(meta_bytes(record_of(CHECKSUM + a))))
        assert vb == fold16(fnv1a64(meta_bytes(record_of(CHECKSUM + b))))
        assert va != vb
