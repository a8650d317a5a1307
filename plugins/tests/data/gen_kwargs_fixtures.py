#!/usr/bin/env python3
"""Writes the keyword-argument decoding fixtures used by the C++ tests.

    .venv/bin/python plugins/tests/data/gen_kwargs_fixtures.py

kwargs_values.txt: one pickled Python value per line, at protocols 0 to 5:
    <case> TAB <protocol> TAB <pickle hex> TAB <expected value tree>
The expected tree is written in the decoder's terms (see canon()).

kwargs_records.txt: keyword arguments of every record, as a dict, a tuple
and a list, at protocols 0 to 5:
    <record> TAB <form> TAB <protocol> TAB <pickle hex> TAB <expected fields>
The expected fields are "name=value;..." with unsigned and byte fields in
decimal, doubles as the hex of their bits ("nan" for a NaN), booleans
true/false and lists as [v,v,...].

kwargs_record_fields.txt: the records with their fields in declaration order:
    <record> TAB name:type,name:type,...

kwargs_cases.txt: single decoding cases, successes and failures, Python
pickles at every protocol and hand-built pickles ("raw"):
    <record> TAB <label> TAB <pickle hex> TAB ok <expected fields> | err <text>
The error texts are written out by hand from the decoder's rules.
"""
import math
import os
import pickle
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- records

RECORDS = [
    ("AdaptiveEmaKwargs", "period usize, pds usize"),
    ("AdoscKwargs", "fastperiod usize, slowperiod usize"),
    ("AlmaKwargs", "period usize, offset f64, sigma f64"),
    ("ApoKwargs", "fastperiod usize, slowperiod usize, matype u8"),
    ("AtrTrailingStopKwargs", "period usize, multiplier f64"),
    ("AutoTuneFilterKwargs", "window usize, bandwidth f64"),
    ("BbandsKwargs", "timeperiod usize, nbdevup f64, nbdevdn f64, matype u8"),
    ("DevKwargs", "timeperiod usize, nbdev f64"),
    ("EmaKwargs", "period usize"),
    ("ExpDevBandsKwargs", "period usize, multiplier f64, use_sma bool"),
    ("GapMomentumKwargs", "period usize, signal_period usize"),
    ("GeometricPatternsKwargs", "swing_strength usize"),
    ("GmmKwargs", "k usize"),
    ("HarringtonAdxKwargs", "adx_length usize, adx_smooth_length usize"),
    ("HmaKwargs", "period usize"),
    ("IchimokuCloudKwargs", "p1 usize, p2 usize, p3 usize"),
    ("KalmanKwargs", "q f64, r f64"),
    ("KeltnerChannelsKwargs", "ema_period usize, atr_period usize, multiplier f64"),
    ("KinematicKalmanKwargs", "q_pos f64, q_vel f64, r f64"),
    ("MacdExtKwargs", "fastperiod usize, fastmatype u8, slowperiod usize, slowmatype u8, "
                      "signalperiod usize, signalmatype u8"),
    ("MacdFixKwargs", "signalperiod usize"),
    ("MacdKwargs", "fast usize, slow usize, signal usize"),
    ("MamaKwargs", "fastlimit f64, slowlimit f64"),
    ("MarketStructureKwargs", "swing_strength usize"),
    ("MavpKwargs", "minperiod usize, maxperiod usize, matype u8"),
    ("MfiKwargs", "period usize"),
    ("ObvmKwargs", "obvm_period usize, signal_period usize"),
    ("PeltKwargs", "penalty f64, min_dist usize"),
    ("PeriodKwargs", "period usize"),
    ("RegimesDurationStatsKwargs", "num_states usize"),
    ("RegimesEnsembleKwargs", "weights f64_list"),
    ("RegimesNextStateProbKwargs", "num_states usize, steps usize"),
    ("RegimesTarKwargs", "thresholds f64_list"),
    ("RegimesTransitionMatrixKwargs", "num_states usize"),
    ("ReverseEmaKwargs", "alpha f64"),
    ("RodcKwargs", "window_size usize, threshold f64, smooth_period usize"),
    ("RsiKwargs", "timeperiod usize"),
    ("RSMKKwargs", "length usize, ema_length usize"),
    ("SarExtKwargs", "startvalue f64, offsetonreverse f64, accelerationinitlong f64, accelerationlong f64, "
                     "accelerationmaxlong f64, accelerationinitshort f64, accelerationshort f64, "
                     "accelerationmaxshort f64"),
    ("SarKwargs", "optinacceleration f64, optinmaximum f64"),
    ("SdoKwargs", "lookback_period usize, period usize, ema_pds usize"),
    ("SinglePeriodKwargs", "timeperiod usize"),
    ("SmaKwargs", "period usize"),
    ("StochfKwargs", "fastk_period usize, fastd_period usize, fastd_matype u8"),
    ("StochKwargs", "fastk_period usize, slowk_period usize, slowk_matype u8, slowd_period usize, "
                    "slowd_matype u8"),
    ("StochrsiKwargs", "timeperiod usize, fastk_period usize, fastd_period usize, fastd_matype u8"),
    ("SupertrendKwargs", "period usize, multiplier f64"),
    ("SveKwargs", "bands_period usize, bands_deviation f64, low_band_adjust f64, mid_line_length usize"),
    ("T3Kwargs", "timeperiod usize, vfactor f64"),
    ("TaStddevKwargs", "period usize, nbdev f64"),
    ("TaVarKwargs", "period usize, nbdev f64"),
    ("TEMAKwargs", "period usize"),
    ("TRAdjEMAKwargs", "period usize, pds usize, mltp f64"),
    ("TtmKwargs", "period usize, multiplier_bb f64, multiplier_kc f64"),
    ("UltoscKwargs", "timeperiod1 usize, timeperiod2 usize, timeperiod3 usize"),
    ("VfiKwargs", "period usize, coef f64, vcoef f64, smoothing_period usize"),
    ("VolatilityClustererKwargs", "atr_period usize, window_size usize, k usize"),
    ("VortexKwargs", "period usize"),
    ("VpnKwargs", "period usize, smooth_period usize"),
    ("WaveTrendKwargs", "n1 usize, n2 usize, n3 usize"),
    ("ZlemaKwargs", "period usize"),
]
assert len(RECORDS) == 61


def fields_of(spec):
    return [tuple(part.split()) for part in spec.split(", ")]


# Python values per field type, for a few variants of every record.
VALUE_SETS = {
    "usize": [14, 0, 2**40, 2**63 - 1, 300, 2**31 - 1, 2**31],
    "u8": [0, 255, 7, 1, 200, 3, 128],
    "f64": [2.5, 3, -0.0, float("nan"), float("inf"), 1e-300, -7],
    "bool": [True, False, True, False, True, False, True],
    "f64_list": [[0.3, 0.7], (1, 2.5), [], [float("-inf"), 2**53 + 1, -1e20], (0.1,), [5], [1.5, 2.5, 3.5]],
}
VARIANTS = 3


def field_text(kind, v):
    if kind in ("usize", "u8"):
        return str(v)
    if kind == "bool":
        return "true" if v else "false"
    if kind == "f64":
        return f64_text(float(v))
    return "[" + ",".join(f64_text(float(x)) for x in v) + "]"


def f64_text(x):
    if math.isnan(x):
        return "nan"
    return struct.pack(">d", x).hex()


def record_lines():
    out = []
    for name, spec in RECORDS:
        fields = fields_of(spec)
        for variant in range(VARIANTS):
            values = []
            for i, (fname, kind) in enumerate(fields):
                values.append(VALUE_SETS[kind][(variant + i) % len(VALUE_SETS[kind])])
            expected = ";".join(f"{f}={field_text(k, v)}" for (f, k), v in zip(fields, values))
            as_dict = {f: v for (f, _), v in zip(fields, values)}
            forms = [("dict", as_dict), ("tuple", tuple(values)), ("list", list(values))]
            if variant == 1:
                # Extra keys of every kind, keys in reverse order.
                extra = dict(reversed(list(as_dict.items())))
                extra["unknown"] = {"nested": [None, b"raw", "text", (1, 2.5)], "set": {1, 2}}
                extra["Period"] = float("nan")
                forms.append(("dict-extra", extra))
            for proto in range(6):
                for form, value in forms:
                    data = pickle.dumps(value, protocol=proto)
                    out.append(f"{name}\t{form}\t{proto}\t{data.hex()}\t{expected}")
    return out


# ---------------------------------------------------------------- value trees

class Plain:
    def __init__(self):
        self.a = 1
        self.b = [1, 2]


class Slotted:
    __slots__ = ("x",)

    def __init__(self):
        self.x = 5


def plain_function():
    return None


def canon(o, proto, path=()):
    """The value tree as the decoder holds it, memo references resolved."""
    if any(o is p for p in path):
        return "<recursive>"
    if o is None:
        return "None"
    if o is True:
        return "True"
    if o is False:
        return "False"
    if isinstance(o, int):
        if -2**31 <= o < 2**31:
            return f"I64({o})"
        if abs(o) >= 2**64:
            return "Int(huge-)" if o < 0 else "Int(huge+)"
        return f"Int({o})"
    if isinstance(o, float):
        return f"F64({struct.pack('>d', o).hex()})"
    if isinstance(o, str):
        return f"S({o.encode('utf-8').hex()})"
    if isinstance(o, bytes):
        if not o and proto < 3:
            return "G(__builtin__.bytes)"
        return f"B({o.hex()})"
    if isinstance(o, bytearray):
        return f"B({bytes(o).hex()})"
    if isinstance(o, type) or callable(o):
        module = o.__module__
        if proto < 3 and module == "builtins":
            module = "__builtin__"
        return f"G({module}.{o.__qualname__})"
    inner = path + (o,)
    if isinstance(o, list):
        return "L[" + ",".join(canon(x, proto, inner) for x in o) + "]"
    if isinstance(o, tuple):
        return "T[" + ",".join(canon(x, proto, inner) for x in o) + "]"
    if isinstance(o, frozenset):
        return "FS[" + ",".join(canon(x, proto, inner) for x in o) + "]"
    if isinstance(o, set):
        return "Set[" + ",".join(canon(x, proto, inner) for x in o) + "]"
    if isinstance(o, dict):
        return "D{" + ",".join(canon(k, proto, inner) + ":" + canon(v, proto, inner) for k, v in o.items()) + "}"
    # Any other object: an empty dict.
    return "D{}"


def value_cases():
    shared = ["x"]
    rec_list = []
    rec_list.append(rec_list)
    rec_dict = {"period": 3}
    rec_dict["self"] = rec_dict
    shared_tuple = (1, "t")
    cases = [
        ("none", None),
        ("true", True),
        ("false", False),
        ("small_ints", [0, 1, 255, 256, 65535, 65536, -1, -129, 2**31 - 1, -2**31]),
        ("big_ints", [2**31, -2**31 - 1, 2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**64 - 1, 2**64, -2**64, 2**70,
                      -2**70, 2**200]),
        ("floats", [0.0, -0.0, 1.5, 1e300, -1e-300, float("inf"), float("-inf"), 5e-324, 0.1]),
        ("nan", float("nan")),
        ("strings", ["", "period", "é", "\u20ac", "\U0001F600", "a\\b", "line\nfeed\r\x00\x1a", "tab\t'\"", "\u0301"]),
        ("bytes", [b"", b"ab", bytes(range(256))]),
        ("bytearrays", [bytearray(b"ab"), bytearray(range(200, 256))]),
        ("kwargs", {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 0}),
        ("nested", {"a": [1, (2, 3), {"b": [4.5, None]}], "c": ((), [], {}), "d": {"e": {"f": {"g": "h"}}}}),
        ("shared_list", {"period": 14, "a": shared, "b": shared}),
        ("shared_tuple", [shared_tuple, shared_tuple, (shared_tuple,)]),
        ("recursive_list", rec_list),
        ("recursive_dict", rec_dict),
        ("sets", [set(), {1, 2, 3}, frozenset(), frozenset(["a", "b"]), {(1, 2)}]),
        ("objects", [Plain(), {"o": Plain()}, Plain()]),
        ("classes", [Plain, Slotted, plain_function, len, dict]),
        ("tuples", [(), (1,), (1, 2), (1, 2, 3), (1, 2, 3, 4)]),
        ("long_list", list(range(1000))),
        ("long_text", "k" * 1000),
        ("dict_int_keys", {0: "zero", 1.5: None, (1, 2): [3], None: True}),
    ]
    out = []
    for name, value in cases:
        for proto in range(6):
            data = pickle.dumps(value, protocol=proto)
            out.append(f"{name}\t{proto}\t{data.hex()}\t{canon(value, proto)}")
    return out


D = "decoding error: "


def err(text):
    return "err " + text


def case_list():
    """(record, label, python value or raw bytes, outcome)."""
    shared = [0.25, 0.75]
    rec_list = []
    rec_list.append(rec_list)
    rec_dict = {"period": 3}
    rec_dict["x"] = rec_dict
    field_self = {}
    field_self["period"] = field_self
    sma_dict = {"period": 14}
    cases = [
        # Missing fields: the first absent one in declaration order.
        ("HmaKwargs", "empty dict", {}, err(D + "missing field `period`")),
        ("BbandsKwargs", "only matype", {"matype": 0}, err(D + "missing field `timeperiod`")),
        ("BbandsKwargs", "no nbdevdn", {"timeperiod": 20, "nbdevup": 2.0, "matype": 0},
         err(D + "missing field `nbdevdn`")),
        ("BbandsKwargs", "no nbdevup nbdevdn", {"timeperiod": 20, "matype": 0}, err(D + "missing field `nbdevup`")),
        ("StochKwargs", "ends only", {"fastk_period": 1, "slowd_matype": 1}, err(D + "missing field `slowk_period`")),
        ("SarExtKwargs", "empty dict", {}, err(D + "missing field `startvalue`")),
        ("RegimesEnsembleKwargs", "empty dict", {}, err(D + "missing field `weights`")),
        ("EmaKwargs", "capital key", {"Period": 3}, err(D + "missing field `period`")),
        ("EmaKwargs", "trailing blank", {"period ": 3}, err(D + "missing field `period`")),
        ("DevKwargs", "period for timeperiod", {"period": 5, "nbdev": 1.0}, err(D + "missing field `timeperiod`")),
        ("TaStddevKwargs", "timeperiod for period", {"timeperiod": 5, "nbdev": 1.0},
         err(D + "missing field `period`")),
        ("SupertrendKwargs", "only multiplier", {"multiplier": 3.0}, err(D + "missing field `period`")),
        ("SupertrendKwargs", "only period", {"period": 3}, err(D + "missing field `multiplier`")),
        # Unsigned size field.
        ("HmaKwargs", "period 2.0", {"period": 2.0}, err(D + "invalid type: floating point `2.0`, expected usize")),
        ("HmaKwargs", "period nan", {"period": float("nan")},
         err(D + "invalid type: floating point `NaN`, expected usize")),
        ("HmaKwargs", "period -1", {"period": -1}, err(D + "invalid value: integer `-1`, expected usize")),
        ("HmaKwargs", "period -2^63", {"period": -2**63},
         err(D + "invalid value: integer `-9223372036854775808`, expected usize")),
        ("HmaKwargs", "period 2^63", {"period": 2**63}, err(D + "invalid value: integer too large")),
        ("HmaKwargs", "period 2^64", {"period": 2**64}, err(D + "invalid value: integer too large")),
        ("HmaKwargs", "period -2^63-1", {"period": -2**63 - 1}, err(D + "invalid value: integer too large")),
        ("HmaKwargs", "period 2^63-1", {"period": 2**63 - 1}, "ok period=9223372036854775807"),
        ("HmaKwargs", "period 0", {"period": 0}, "ok period=0"),
        ("HmaKwargs", "period text", {"period": "5"}, err(D + 'invalid type: string "5", expected usize')),
        ("HmaKwargs", "period true", {"period": True}, err(D + "invalid type: boolean `true`, expected usize")),
        ("HmaKwargs", "period none", {"period": None}, err(D + "invalid type: unit value, expected usize")),
        ("HmaKwargs", "period list", {"period": [1]}, err(D + "invalid type: sequence, expected usize")),
        ("HmaKwargs", "period dict", {"period": {}}, err(D + "invalid type: map, expected usize")),
        ("HmaKwargs", "period bytes", {"period": b"5"}, err(D + "invalid type: byte array, expected usize")),
        # Byte field.
        ("BbandsKwargs", "matype 256", {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 256},
         err(D + "invalid value: integer `256`, expected u8")),
        ("BbandsKwargs", "matype -1", {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": -1},
         err(D + "invalid value: integer `-1`, expected u8")),
        ("BbandsKwargs", "matype 300 first", {"matype": 300}, err(D + "invalid value: integer `300`, expected u8")),
        ("BbandsKwargs", "matype 1.0", {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 1.0},
         err(D + "invalid type: floating point `1.0`, expected u8")),
        # Double field.
        ("KalmanKwargs", "q text", {"q": "x", "r": 1.0}, err(D + 'invalid type: string "x", expected f64')),
        ("KalmanKwargs", "q true", {"q": True, "r": 1.0}, err(D + "invalid type: boolean `true`, expected f64")),
        ("KalmanKwargs", "q 2^64", {"q": 2**64, "r": 1.0}, err(D + "invalid value: integer too large")),
        ("KalmanKwargs", "ints", {"q": 9007199254740993, "r": -3},
         "ok q=4340000000000000;r=c008000000000000"),
        ("KalmanKwargs", "int extremes", {"q": 2**63 - 1, "r": -2**63},
         "ok q=43e0000000000000;r=c3e0000000000000"),
        # Boolean field.
        ("ExpDevBandsKwargs", "use_sma 1", {"period": 1, "multiplier": 1.0, "use_sma": 1},
         err(D + "invalid type: integer `1`, expected a boolean")),
        ("ExpDevBandsKwargs", "use_sma 0", {"period": 1, "multiplier": 1.0, "use_sma": 0},
         err(D + "invalid type: integer `0`, expected a boolean")),
        ("ExpDevBandsKwargs", "use_sma 1.0", {"period": 1, "multiplier": 1.0, "use_sma": 1.0},
         err(D + "invalid type: floating point `1.0`, expected a boolean")),
        ("ExpDevBandsKwargs", "positional 1", [20, 2.0, 1], err(D + "invalid type: integer `1`, expected a boolean")),
        ("ExpDevBandsKwargs", "positional True", [20, 2.0, True],
         "ok period=20;multiplier=4000000000000000;use_sma=true"),
        # List-of-doubles field.
        ("RegimesTarKwargs", "flat float", {"thresholds": 0.5},
         err(D + "invalid type: floating point `0.5`, expected a sequence")),
        ("RegimesTarKwargs", "text element", {"thresholds": [0.3, "x"]},
         err(D + 'invalid type: string "x", expected f64')),
        ("RegimesTarKwargs", "text", {"thresholds": "ab"}, err(D + 'invalid type: string "ab", expected a sequence')),
        ("RegimesTarKwargs", "bytes", {"thresholds": b"ab"}, err(D + "invalid type: byte array, expected a sequence")),
        ("RegimesTarKwargs", "dict", {"thresholds": {"a": 1}}, err(D + "invalid type: map, expected a sequence")),
        ("RegimesTarKwargs", "nested list", {"thresholds": [[1.0]]}, err(D + "invalid type: sequence, expected f64")),
        ("RegimesTarKwargs", "positional flat", [0.3, 0.7],
         err(D + "invalid type: floating point `0.3`, expected a sequence")),
        ("RegimesTarKwargs", "positional nested", [[0.3, 0.7]],
         "ok thresholds=[3fd3333333333333,3fe6666666666666]"),
        ("RegimesTarKwargs", "positional text element", [[0.3, "s"]],
         err(D + 'invalid type: string "s", expected f64')),
        ("RegimesTarKwargs", "duplicate", None, None),  # hand-built below
        ("RegimesEnsembleKwargs", "2^64 element", {"weights": [1.0, 2**64]}, err(D + "invalid value: integer too large")),
        ("RegimesEnsembleKwargs", "set", {"weights": {2.0}}, "ok weights=[4000000000000000]"),
        ("RegimesEnsembleKwargs", "shared list", {"weights": shared, "zz": shared},
         "ok weights=[3fd0000000000000,3fe8000000000000]"),
        ("RegimesEnsembleKwargs", "shared list first unknown", {"zz": shared, "weights": shared},
         "ok weights=[3fd0000000000000,3fe8000000000000]"),
        ("RegimesEnsembleKwargs", "tuple twice", ((1.0, 2.0), (1.0, 2.0)),
         "ok weights=[3ff0000000000000,4000000000000000]"),
        # Positional form.
        ("BbandsKwargs", "two elements", [20, 2.0],
         err(D + "invalid length 2, expected struct BbandsKwargs with 4 elements")),
        ("BbandsKwargs", "one element", [20], err(D + "invalid length 1, expected struct BbandsKwargs with 4 elements")),
        ("MacdFixKwargs", "empty tuple", (), err(D + "invalid length 0, expected struct MacdFixKwargs with 1 element")),
        ("EmaKwargs", "empty list", [], err(D + "invalid length 0, expected struct EmaKwargs with 1 element")),
        ("SinglePeriodKwargs", "empty list", [],
         err(D + "invalid length 0, expected struct SinglePeriodKwargs with 1 element")),
        ("SupertrendKwargs", "one element", [10],
         err(D + "invalid length 1, expected struct SupertrendKwargs with 2 elements")),
        ("KalmanKwargs", "empty list", [], err(D + "invalid length 0, expected struct KalmanKwargs with 2 elements")),
        ("BbandsKwargs", "text second", [20, "2", 2.0, 0], err(D + 'invalid type: string "2", expected f64')),
        ("HarringtonAdxKwargs", "text only", ["a"], err(D + 'invalid type: string "a", expected usize')),
        ("EmaKwargs", "surplus", [14, "s", None, 2**70, len], "ok period=14"),
        ("WaveTrendKwargs", "four", [1, 2, 3, 4], "ok n1=1;n2=2;n3=3"),
        ("SmaKwargs", "set", {5}, "ok period=5"),
        ("SmaKwargs", "frozenset", frozenset([6]), "ok period=6"),
        ("MacdExtKwargs", "six", [12, 1, 26, 2, 9, 255],
         "ok fastperiod=12;fastmatype=1;slowperiod=26;slowmatype=2;signalperiod=9;signalmatype=255"),
        ("BbandsKwargs", "int doubles", (20, 2, 2, 0),
         "ok timeperiod=20;nbdevup=4000000000000000;nbdevdn=4000000000000000;matype=0"),
        # The top value.
        ("HmaKwargs", "bytes", b"abc", err(D + "invalid type: byte array, expected struct HmaKwargs")),
        ("SarKwargs", "bytes", b"abc", err(D + "invalid type: byte array, expected struct SarKwargs")),
        ("HmaKwargs", "none", None, err(D + "invalid type: unit value, expected struct HmaKwargs")),
        ("KalmanKwargs", "none", None, err(D + "invalid type: unit value, expected struct KalmanKwargs")),
        ("HmaKwargs", "text", "abc", err(D + 'invalid type: string "abc", expected struct HmaKwargs')),
        ("SmaKwargs", "text", "x", err(D + 'invalid type: string "x", expected struct SmaKwargs')),
        ("EmaKwargs", "text", "x", err(D + 'invalid type: string "x", expected struct EmaKwargs')),
        ("SinglePeriodKwargs", "int", 7, err(D + "invalid type: integer `7`, expected struct SinglePeriodKwargs")),
        ("StochKwargs", "int", 5, err(D + "invalid type: integer `5`, expected struct StochKwargs")),
        ("StochKwargs", "true", True, err(D + "invalid type: boolean `true`, expected struct StochKwargs")),
        ("StochKwargs", "2^63", 2**63, err(D + "invalid value: integer too large")),
        ("StochKwargs", "-2^63", -2**63,
         err(D + "invalid type: integer `-9223372036854775808`, expected struct StochKwargs")),
        ("StochKwargs", "2^63-1", 2**63 - 1,
         err(D + "invalid type: integer `9223372036854775807`, expected struct StochKwargs")),
        ("MamaKwargs", "2.0", 2.0, err(D + "invalid type: floating point `2.0`, expected struct MamaKwargs")),
        ("MamaKwargs", "1e20", 1e20,
         err(D + "invalid type: floating point `100000000000000000000.0`, expected struct MamaKwargs")),
        ("MamaKwargs", "1e-7", 1e-7, err(D + "invalid type: floating point `0.0000001`, expected struct MamaKwargs")),
        ("MamaKwargs", "-0.0", -0.0, err(D + "invalid type: floating point `-0.0`, expected struct MamaKwargs")),
        ("MamaKwargs", "-inf", float("-inf"), err(D + "invalid type: floating point `-inf`, expected struct MamaKwargs")),
        ("MamaKwargs", "quote text", 'a"b\n', err(D + 'invalid type: string "a\\"b\\n", expected struct MamaKwargs')),
        ("MamaKwargs", "escaped text", "\t\\\x00'\u00a0\u0301\u200b\u2028\u3000 \u00e9\U0001F600",
         err(D + 'invalid type: string "\\t\\\\\\0\'\\u{a0}\\u{301}\\u{200b}\\u{2028}\\u{3000} \u00e9\U0001F600", '
                 'expected struct MamaKwargs')),
        # Keys.
        ("VpnKwargs", "int key", {0: 1}, err(D + "invalid type: integer `0`, expected field identifier")),
        ("VpnKwargs", "true key", {True: 1}, err(D + "invalid type: boolean `true`, expected field identifier")),
        ("VpnKwargs", "none key", {None: 1}, err(D + "invalid type: unit value, expected field identifier")),
        ("VpnKwargs", "float key", {1.5: 1}, err(D + "invalid type: floating point `1.5`, expected field identifier")),
        ("VpnKwargs", "tuple key", {("period",): 1}, err(D + "invalid type: sequence, expected field identifier")),
        ("VpnKwargs", "frozenset key", {frozenset([1]): 1}, err(D + "invalid type: sequence, expected field identifier")),
        ("VpnKwargs", "2^63 key", {2**63: 1}, err(D + "invalid value: integer too large")),
        ("VpnKwargs", "-2^63 key", {-2**63: 1},
         err(D + "invalid type: integer `-9223372036854775808`, expected field identifier")),
        ("VpnKwargs", "bad key first", {0: 1, "period": "x"}, err(D + "invalid type: integer `0`, expected field identifier")),
        ("VpnKwargs", "bytes keys", {b"period": 3, b"smooth_period": 4}, "ok period=3;smooth_period=4"),
        ("VpnKwargs", "near keys", {"period": 3, "smooth_period": 4, "Period": 1, "period ": 1, "period\x00": 1,
                                   "perio": 1, "periods": 1, "": 1, b"PERIOD": 1, "timeperiod": 1},
         "ok period=3;smooth_period=4"),
        ("StochKwargs", "reverse order", {"slowd_matype": 5, "slowd_period": 4, "slowk_matype": 3, "slowk_period": 2,
                                          "fastk_period": 1},
         "ok fastk_period=1;slowk_period=2;slowk_matype=3;slowd_period=4;slowd_matype=5"),
        ("IchimokuCloudKwargs", "near keys", {"p1": 1, "p2": 2, "p3": 3, "p0": 9, "p4": 9, "P1": 9},
         "ok p1=1;p2=2;p3=3"),
        ("UltoscKwargs", "near keys", {"timeperiod1": 1, "timeperiod2": 2, "timeperiod3": 3, "timeperiod4": 9,
                                       "timeperiod": 9}, "ok timeperiod1=1;timeperiod2=2;timeperiod3=3"),
        ("SarExtKwargs", "all names", {"startvalue": 0.0, "offsetonreverse": 1.0, "accelerationinitlong": 2.0,
                                       "accelerationlong": 3.0, "accelerationmaxlong": 4.0,
                                       "accelerationinitshort": 5.0, "accelerationshort": 6.0,
                                       "accelerationmaxshort": 7.0, "optinacceleration": "x"},
         "ok startvalue=0000000000000000;offsetonreverse=3ff0000000000000;accelerationinitlong=4000000000000000;"
         "accelerationlong=4008000000000000;accelerationmaxlong=4010000000000000;"
         "accelerationinitshort=4014000000000000;accelerationshort=4018000000000000;"
         "accelerationmaxshort=401c000000000000"),
        # Globals, unknown keys, recursion, sharing.
        ("HmaKwargs", "function", len, err(D + "unresolved global reference")),
        ("HmaKwargs", "class", Plain, err(D + "unresolved global reference")),
        ("HmaKwargs", "global value", {"period": len}, err(D + "unresolved global reference")),
        ("HmaKwargs", "global key value", {"period": 5, "x": len}, err(D + "unresolved global reference")),
        ("HmaKwargs", "nested global", {"period": 5, "x": [1, {"y": (2, len)}]}, err(D + "unresolved global reference")),
        ("HmaKwargs", "weights global", {"weights": [len], "period": 1}, err(D + "unresolved global reference")),
        ("RegimesEnsembleKwargs", "global element", {"weights": [1.0, len]}, err(D + "unresolved global reference")),
        ("HmaKwargs", "unknown 2^70", {"period": 5, "x": 2**70}, err(D + "invalid value: integer too large")),
        ("HmaKwargs", "unknown nested 2^70", {"period": 5, "x": [{"a": -2**70}]}, err(D + "invalid value: integer too large")),
        ("HmaKwargs", "unknown values", {"period": 5, "x": None, "y": {"a": [None, b"b", "c", {1: 2.5}]}, "z": {3}},
         "ok period=5"),
        ("HmaKwargs", "object value", {"period": 5, "x": Plain()}, "ok period=5"),
        ("HmaKwargs", "object top", Plain(), err(D + "missing field `period`")),
        ("SmaKwargs", "recursive list", rec_list, err(D + "recursive structure found")),
        ("SmaKwargs", "recursive unknown", rec_dict, err(D + "recursive structure found")),
        ("SmaKwargs", "recursive field", field_self, err(D + "recursive structure found")),
        ("SmaKwargs", "shared list", {"period": 14, "a": shared, "b": shared}, "ok period=14"),
        ("SmaKwargs", "shared dict", [sma_dict, sma_dict], err(D + "invalid type: map, expected usize")),
        # Whole input.
        ("SmaKwargs", "empty", b"", None),
    ]
    return cases


def raw_cases():
    """Hand-built pickles: (record, label, bytes, outcome)."""
    period = b"\x8c\x06period"
    out = [
        ("SmaKwargs", "empty input", b"", err("eval error at offset 0: EOF while parsing")),
        ("SmaKwargs", "opcode z", b"z", err("eval error at offset 1: unsupported opcode 'z'")),
        ("SmaKwargs", "no stop", b"}" + period + b"K\x05s", err("eval error at offset 12: EOF while parsing")),
        ("SupertrendKwargs", "duplicate", b"}(" + period + b"K\x01" + period + b"K\x02u.",
         err(D + "duplicate field `period`")),
        ("SupertrendKwargs", "duplicate bad second", b"}(" + period + b"K\x01" + period + b"\x8c\x01xu.",
         err(D + "duplicate field `period`")),
        ("SupertrendKwargs", "duplicate bad first", b"}(" + period + b"\x8c\x01x" + period + b"K\x01u.",
         err(D + 'invalid type: string "x", expected usize')),
        ("SupertrendKwargs", "duplicate text and bytes", b"}(" + period + b"K\x01C\x06periodK\x02u.",
         err(D + "duplicate field `period`")),
        ("SupertrendKwargs", "duplicate old string key", b"(dS'period'\nI1\nsS'period'\nI2\ns.",
         err(D + "duplicate field `period`")),
        ("SupertrendKwargs", "old string keys", b"(dS'period'\nI7\nsS'multiplier'\nF2.5\ns.",
         "ok period=7;multiplier=4004000000000000"),
        ("RegimesTarKwargs", "duplicate list", b"}(\x8c\nthresholds]K\x01a\x8c\nthresholds]u.",
         err(D + "duplicate field `thresholds`")),
        ("VpnKwargs", "list key", b"}(]K\x01aK\x05u.", err(D + "invalid type: sequence, expected field identifier")),
        ("VpnKwargs", "set key", b"}(\x8fK\x05u.", err(D + "invalid type: sequence, expected field identifier")),
        ("VpnKwargs", "dict key", b"}(}K\x05u.", err(D + "invalid type: map, expected field identifier")),
        ("VpnKwargs", "global key", b"}(cbuiltins\nlen\nK\x05u.", err(D + "unresolved global reference")),
        ("HmaKwargs", "extra key twice", b"}(" + period + b"K\x02\x8c\x01xK\x01C\x01xK\x01u.", "ok period=2"),
        ("HmaKwargs", "memo text key", b"}\x94(\x8c\x06period\x94K\x03\x8c\x01x\x94h\x01u.", "ok period=3"),
        ("HmaKwargs", "memo int key", b"}(K\x00\x94K\x01\x8c\x06periodK\x02h\x00K\x03u.",
         err(D + "invalid type: integer `0`, expected field identifier")),
        ("HmaKwargs", "memo top list", b"]\x94K\x09a.", "ok period=9"),
        ("HmaKwargs", "dup top dict", b"}(" + period + b"K\x04u2\x86.", err(D + "invalid type: map, expected usize")),
        ("HmaKwargs", "dup top list", b"]K\x04a2\x86.", err(D + "invalid type: sequence, expected usize")),
        ("HmaKwargs", "missing memo", b"}(" + period + b"h\x07u.", err("eval error at offset 12: missing memo with id 7")),
        ("HmaKwargs", "persid", b"}(" + period + b"P1\nu.", err("eval error at offset 11: unsupported opcode 'P'")),
        ("HmaKwargs", "ext1", b"\x82\x01", err("eval error at offset 1: unsupported opcode '\\u{82}'")),
        ("HmaKwargs", "next buffer", b"\x97", err("eval error at offset 1: unsupported opcode '\\u{97}'")),
        ("HmaKwargs", "stack underflow", b"}(" + period + b"u.", err("eval error at offset 11: pickle stack underflow")),
        ("HmaKwargs", "setitem on list", b"]" + period + b"K\x01s.",
         err("eval error at offset 12: invalid stack top, expected dict, got List([])")),
        ("HmaKwargs", "reduce set arg", b"cbuiltins\nset\nK\x01\x85R.",
         err("eval error at offset 18: invalid value: set() arg")),
    ]
    return out


def case_lines():
    lines = []
    for record, label, value, outcome in case_list():
        if outcome is None:
            continue
        for proto in range(6):
            data = pickle.dumps(value, protocol=proto)
            lines.append(f"{record}\t{label} p{proto}\t{data.hex()}\t{outcome}")
            if proto == 5 and outcome.startswith("ok"):
                lines.append(f"{record}\t{label} trailing\t{(data + b'.').hex()}\t"
                             f"err eval error at offset {len(data)}: trailing bytes found")
    for record, label, data, outcome in raw_cases():
        lines.append(f"{record}\t{label}\t{data.hex()}\t{outcome}")
    return lines


def seed_files():
    """Small pickles for the fuzz target's seed corpus."""
    shared = [0.5, 1.5]
    values = {
        "sma_dict": {"period": 14},
        "bbands_dict": {"timeperiod": 20, "nbdevup": 2.0, "nbdevdn": 2.0, "matype": 0},
        "bbands_tuple": (20, 2, 2.5, 1),
        "expdev_list": [10, 1.5, True],
        "ensemble_shared": {"weights": shared, "zz": shared, "x": {"y": [None, b"b", "c"]}},
        "macdext_set": {12, 26, 9},
        "sarext_dict": {n: float(i) for i, n in enumerate(["startvalue", "offsetonreverse", "accelerationinitlong",
                                                           "accelerationlong", "accelerationmaxlong",
                                                           "accelerationinitshort", "accelerationshort",
                                                           "accelerationmaxshort"])},
        "objects": {"period": 3, "o": Plain(), "c": Plain, "f": frozenset([1]), "b": bytearray(b"xy")},
        "big_ints": {"timeperiod": 2**40, "x": [2**70, -2**63]},
    }
    out = {}
    for name, value in values.items():
        for proto in (0, 2, 4, 5):
            out[f"{name}_p{proto}.pkl"] = pickle.dumps(value, protocol=proto)
    rec = []
    rec.append(rec)
    out["recursive_p2.pkl"] = pickle.dumps(rec, protocol=2)
    out["deep_lists.pkl"] = b"]" * 40 + b"a" * 39 + b"."
    out["memo_chain.pkl"] = b"}(\x8c\x06periodK\x01\x8c\x01x]\x94]h\x00a\x94]h\x01a\x94u."
    return out


def main():
    if os.environ.get("PYTHONHASHSEED") != "0":
        # Set iteration order depends on string hashing: fix it so that the
        # files come out the same on every run.
        env = dict(os.environ, PYTHONHASHSEED="0")
        os.execve(sys.executable, [sys.executable] + sys.argv, env)
    seeds = os.path.join(HERE, "..", "..", "fuzz", "seeds")
    os.makedirs(seeds, exist_ok=True)
    for name, data in seed_files().items():
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(data)
    with open(os.path.join(HERE, "kwargs_records.txt"), "w") as f:
        f.write("\n".join(record_lines()) + "\n")
    with open(os.path.join(HERE, "kwargs_record_fields.txt"), "w") as f:
        for name, spec in RECORDS:
            f.write(name + "\t" + ",".join(f"{n}:{k}" for n, k in fields_of(spec)) + "\n")
    with open(os.path.join(HERE, "kwargs_cases.txt"), "w") as f:
        f.write("\n".join(case_lines()) + "\n")
    with open(os.path.join(HERE, "kwargs_values.txt"), "w") as f:
        f.write("\n".join(value_cases()) + "\n")


if __name__ == "__main__":
    sys.exit(main())
