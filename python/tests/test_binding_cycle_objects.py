"""The cycle-analysis objects of the binding through ctypes: the worked
examples of the binding-only filters and the evaluator, the record fills
(Hurst label, cycle-trend pair, volume profile), the Swiss-army-knife mode,
the robustness evaluator and stateless transforms."""
import math
import random
import struct

import pytest

from binding import TABLE, CallFailed, Object, arg_list, call, dec_f64_list, dec_record_list, from_bytes, take_bytes

NAN = float("nan")
INF = float("inf")

# The objects of this file's group.
CYCLE_OBJECT_NAMES = {
    "Dsma", "EhlersFilter", "EhlersWma4", "Gaussian", "Hamming", "Hann",
    "NoiseElimination", "SwissArmyKnife", "TriangleFilter", "ClassicLaguerre", "GeneralizedLaguerre", "LaguerreFilter",
    "LaguerreOscillator", "LaguerreRsi", "FracDiff", "Frama", "KalmanFilter", "OneEuroFilter",
    "RecursiveMedian", "RecursiveMedianOscillator", "ZeroLag", "Alligator", "Dmh", "Mad",
    "Madh", "UltimateBands", "UltimateChannel", "UndersampledDoubleMa", "AmDetector", "ContinuationIndex",
    "EhlersLoops", "Fisher", "FisherHighPass", "FmDemodulator", "InverseFisher", "PairsRotation",
    "PrecisionTrend", "ReversionIndex", "SyntheticOscillator", "EhlersAutocorrelation", "FourierDominantCycle", "FourierSeries",
    "HomodyneDiscriminator", "CorrelationCycle", "MarketState", "Phasor", "Reflex", "SineWave",
    "Trendflex", "Emd", "HurstExponent", "SimplePredictor", "VossPredictor", "OcPriceRsi",
    "RocketRsi", "Rsih", "Usi", "CyberCycleFeatureExtractor", "CycleTrendAnalytics", "GriffithsDominantCycleFeatureExtractor",
    "HurstFeatureExtractor", "InstantaneousTrendlineFeatureExtractor", "RobustnessEvaluator", "SystemEvaluator", "TrendflexFeatureExtractor", "VolumeProfile",
    "GriffithsDominantCycle", "GriffithsPredictor", "GriffithsSpectrum", "ChannelCycle", "CyberCycle", "CyberneticOscillator",
    "InstantaneousTrendline", "ProjectedMovingAverage", "Cg", "ChoppinessIndex", "CorrelationTrend", "EhlersStochastic",
    "EhlersUltimateOscillator", "MesaStochastic", "Stc",
}


def records(obj, inputs, fmt):
    return [struct.unpack(">" + fmt, take_bytes(obj.next(*row))) for row in inputs]


def test_cyber_cycle_of_ten_over_ten_eleven_twelve():
    cc = Object("CyberCycle", 10)
    assert records(cc, [(10.0,), (11.0,), (12.0,)], "2d") == [(2.5, 0.0), (-2.25, 2.5), (0.0, -2.25)]
    cc.free()
    raw = take_bytes(call("func_cybercycle", 10, arg_list([10.0, 11.0, 12.0])))
    assert dec_record_list(raw, "2d") == [(2.5, 0.0), (-2.25, 2.5), (0.0, -2.25)]


def test_system_evaluator_examples():
    ev = Object("SystemEvaluator")
    got = records(ev, [(10.0,), (-5.0,), (0.0,)], "7d")
    ev.free()
    second = (2.0, 2.5, 2.0, 0.5, 1.0, 5.0, math.log(0.0027) / math.log(0.5))
    assert got[0] == (0.0, 10.0, 100.0, 1.0, 0.0, 0.0, 0.0)
    assert got[1] == pytest.approx(second, rel=1e-15)
    assert got[2] == got[1]
    first_zero = Object("SystemEvaluator")
    assert records(first_zero, [(0.0,)], "7d") == [(0.0,) * 7]
    first_zero.free()
    # losing trades only: the state's value, the limit as the share of winners falls to 0
    losers = dec_record_list(take_bytes(call("func_systemevaluator", arg_list([-5.0, -3.0]))), "7d")
    assert losers[-1][3] == 0.0 and losers[-1][6] == INF


@pytest.mark.parametrize("name,args", [("ClassicLaguerre", [0.8]), ("KalmanFilter", [0.01, 1.0]),
                                       ("OneEuroFilter", [10, 0.2])])
def test_binding_only_filters_return_a_constant_input(name, args):
    obj = Object(name, *args)
    out = [obj.next(42.5) for _ in range(200)]
    obj.free()
    assert out == pytest.approx([42.5] * 200, rel=1e-12)


def test_kalmanfilter_batch_equals_the_object_bar_by_bar():
    rng = random.Random(3)
    xs = [100.0 + rng.gauss(0, 1) for _ in range(300)]
    xs[50] = NAN
    obj = Object("KalmanFilter", 0.01, 1.0)
    each = [obj.next(x) for x in xs]
    obj.free()
    got = dec_f64_list(take_bytes(call("func_kalmanfilter", 0.01, 1.0, arg_list(xs))))
    assert struct.pack(f">{len(xs)}d", *got) == struct.pack(f">{len(xs)}d", *each)


@pytest.mark.parametrize("lengths,count,index", [((7, 7), 1, 1), ((8, 7), 0, 0)])
def test_cycle_trend_analytics_with_fewer_than_two_lengths_fails_without_poisoning(lengths, count, index):
    text = f"index out of bounds: the len is {count} but the index is {index}"
    cta = Object("CycleTrendAnalytics", *lengths)
    for x in (1.0, 2.0, 3.0, NAN):
        with pytest.raises(CallFailed) as e:
            cta.next(x)
        assert str(e.value) == text  # never the poisoned-lock text
    cta.free()
    with pytest.raises(CallFailed) as e:
        call("func_cycletrendanalytics", arg_list([1.0, 2.0]), *lengths)
    assert str(e.value) == text
    assert take_bytes(call("func_cycletrendanalytics", arg_list([]), *lengths)) == bytes(4)


def test_cycle_trend_analytics_takes_the_first_two_lengths():
    xs = [1.0, 2.0, 4.0, 8.0]
    got = dec_record_list(take_bytes(call("func_cycletrendanalytics", arg_list(xs), 2, 5)), "2d")
    # x minus its mean over 2 and over 3 bars (as many as held while filling)
    assert got == [(0.0, 0.0), (0.5, 0.5), (1.0, 4.0 - 7.0 / 3.0), (2.0, 8.0 - 14.0 / 3.0)]


def test_hurst_features_label_is_minus_99_wherever_persistence_is_nan():
    rng = random.Random(11)
    xs = [100.0 + rng.gauss(0, 1) for _ in range(200)]
    xs[120] = NAN
    rows = dec_record_list(take_bytes(call("func_hurst_features", 20, arg_list(xs))), "di")
    labels = {label for p, label in rows if not math.isnan(p)}
    assert all(label == -99 for p, label in rows if math.isnan(p))
    assert any(math.isnan(p) for p, _ in rows) and labels <= {-1, 0, 1} and labels
    # the persistence is the Hurst exponent of the same length
    hurst = dec_f64_list(take_bytes(call("func_hurstexponent", 20, arg_list(xs))))
    assert struct.pack(">200d", *hurst) == struct.pack(">200d", *(p for p, _ in rows))


def test_volume_profile_value_area_fields_are_zero():
    prices = [10.0, 11.0, NAN, 12.0, 11.5, 10.5]
    volumes = [100.0, 200.0, 50.0, 300.0, 10.0, 20.0]
    rows = dec_record_list(take_bytes(call("func_volumeprofile", arg_list(prices), arg_list(volumes), 3, 4)), "3d")
    assert len(rows) == 6 and all(vah == 0.0 and val == 0.0 for _, vah, val in rows)
    vp = Object("VolumeProfile", 0, 4)  # period 0: the point of control is NaN
    poc, vah, val = struct.unpack(">3d", take_bytes(vp.next(10.0, 1.0)))
    assert math.isnan(poc) and (vah, val) == (0.0, 0.0)
    vp.free()


def test_robustness_evaluator_scores():
    ev = Object("RobustnessEvaluator")
    assert ev.method("calculate_score") == 0.0
    assert ev.method("calculate_score") == 0.0
    for r in (100.0, 50.0, 80.0, -20.0):
        assert ev.method("add_test_result", r) is None
    first = ev.method("calculate_score")
    assert first == ev.method("calculate_score") == 0.5  # position 2 of 100, 80, 50, -20 over the best
    ev.free()


@pytest.mark.parametrize("name", ["Fisher", "InverseFisher"])
def test_stateless_transforms_work_and_free(name):
    obj = Object(name)
    xs = [0.5, -0.3, 0.0, NAN, 2.0]
    out = [obj.next(x) for x in xs]
    copy = obj.clone()
    call(f"free_{name.lower()}", copy)
    obj.free()
    batch = dec_f64_list(take_bytes(call(f"func_{name.lower()}", arg_list(xs))))
    assert struct.pack(">5d", *batch) == struct.pack(">5d", *out)
    assert out[2] == 0.0


def test_autocorrelation_and_spectrum_return_a_list_per_bar():
    xs = [math.sin(i / 3.0) for i in range(60)]
    ac = Object("EhlersAutocorrelation", 10, 5)
    each = [take_bytes(ac.next(x)) for x in xs]
    ac.free()
    raw = take_bytes(call("func_ehlersautocorrelation", 10, 5, arg_list(xs)))
    assert raw == struct.pack(">i", 60) + b"".join(each)
    assert all(struct.unpack(">i", b[:4])[0] == 5 and len(b) == 44 for b in each)
    empty = take_bytes(call("func_griffithsspectrum", 40, 18, 40, arg_list(xs[:3])))  # lower above upper
    assert empty == struct.pack(">i", 3) + bytes(4) * 3


CYCLE_OBJECTS = sorted(o["name"] for o in TABLE["objects"] if o["name"] in CYCLE_OBJECT_NAMES
                       and any(t == "u64" for _, t in o["args"]))


@pytest.mark.parametrize("name", CYCLE_OBJECTS)
@pytest.mark.parametrize("huge", [2**62, 2**64 - 1])
def test_huge_lengths_build_and_step_or_fail_with_status_two(name, huge):
    """Every length, bound and count set to a huge number: the object either
    works or its constructor or first bar fails with status 2 and a size
    text; the process goes on."""
    obj_row = next(o for o in TABLE["objects"] if o["name"] == name)
    args = [huge if t == "u64" else (from_bytes(struct.pack(">i", 1)) if t == "SwissMode" else 0.5)
            for _, t in obj_row["args"]]
    try:
        obj = Object(name, *args)
    except CallFailed as e:
        assert str(e) in ("capacity overflow", "memory allocation failed")
        return
    try:
        r = obj.next(*[1.0] * len(obj_row["methods"][0]["args"]))
        if not isinstance(r, float):
            take_bytes(r)
    except CallFailed as e:
        assert str(e) in ("capacity overflow", "memory allocation failed")
    obj.free()
