"""Reference outputs of the per-bar regime models, pinned for the C++ tests.

This is a plain transcription of the models' definitions in Python (IEEE
doubles, the same C library for exp, log and sqrt), written independently of
the C++ code. It drives every model over long pseudo-random series (with NaN
values, far values and zero-range stretches) drawn from a splitmix64 stream
that the C++ test reproduces, and writes for each run the regime of every bar
and FNV-1a hashes of the model state at checkpoints. It also checks the
Poisson mass function against exact decimal arithmetic and pins both.

Run:  python core/tests/data/regime_models_reference.py  (rewrites the .inc beside it)
      python core/tests/data/regime_models_reference.py --check
"""

import math
import os
import struct
import sys
from decimal import Decimal, getcontext

NAN = float("nan")
INF = float("inf")
M64 = (1 << 64) - 1
TWO_PI = 6.283185307179586
MAX_DOUBLE = 1.7976931348623157e308
CHECKPOINT = 250


# ---- IEEE helpers (Python's math raises where C returns inf/NaN) -----------

def ln(x):
    if x != x or x < 0.0:
        return NAN
    if x == 0.0:
        return -INF
    if x == INF:
        return INF
    return math.log(x)


def exp(x):
    if x != x:
        return NAN
    try:
        return math.exp(x)
    except OverflowError:
        return INF


def sqrt(x):
    if x != x or x < 0.0:
        return NAN
    if x == INF:
        return INF
    return math.sqrt(x)


def div(a, b):
    if b == 0.0:
        if a != a or a == 0.0:
            return NAN
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return a / b


def fmax(a, b):
    if b != b:
        return a
    if a != a:
        return b
    return a if a >= b else b


def bits(x):
    if x != x:
        return 0x7FF8000000000000
    return struct.unpack("<Q", struct.pack("<d", x))[0]


class Fnv:
    def __init__(self):
        self.h = 0xCBF29CE484222325

    def word(self, w):
        self.h = ((self.h ^ (w & M64)) * 0x100000001B3) & M64

    def double(self, x):
        self.word(bits(x))


class Rng:
    """splitmix64."""

    def __init__(self, seed):
        self.s = seed & M64

    def next(self):
        self.s = (self.s + 0x9E3779B97F4A7C15) & M64
        z = self.s
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return z ^ (z >> 31)

    def uniform(self):
        return (self.next() >> 11) * (1.0 / 9007199254740992.0)

    def below(self, n):
        return self.next() % n


# ---- regime codes: Bull 0, Bear 1, High 2, Low 3, State k 4 + k -------------

BULL, BEAR, HIGH, LOW = 0, 1, 2, 3


def state(k):
    return 4 + (k & 0xFF)


def pdf(x, mean, s):
    d = x - mean
    return div(exp(div(-d * d, s * s + s * s)), sqrt(s * s * TWO_PI))


# ---- models ---------------------------------------------------------------

class BullBearHMM:
    def __init__(self, transition, means, stds, initial):
        self.transition, self.means, self.stds, self.initial = transition, means, stds, initial
        self.n = len(transition)
        self.log_scores = [0.0] * self.n
        self.started = False

    def next(self, x):
        n = self.n
        scores = [0.0] * n
        if not self.started:
            for i in range(n):
                scores[i] = ln(pdf(x, self.means[i], self.stds[i]) * self.initial[i])
            self.started = True
        else:
            for i in range(n):
                best_in = -INF
                for j in range(n):
                    cand = ln(self.transition[j][i]) + self.log_scores[j]
                    if cand > best_in:
                        best_in = cand
                scores[i] = best_in + ln(pdf(x, self.means[i], self.stds[i]))
        best, idx = -INF, 0
        for i in range(n):
            if scores[i] > best:
                best, idx = scores[i], i
        self.log_scores = scores
        return BULL if idx == 0 else BEAR if idx == 1 else state(idx)

    def hash_into(self, f):
        for v in self.log_scores:
            f.double(v)


class MsGarch:
    def __init__(self, transition, garch, probs):
        self.transition, self.garch, self.probs = transition, garch, list(probs)
        self.n = len(transition)
        self.variances = [0.0001] * self.n
        self.started = False
        self.vol = 0.0

    def next(self, x):
        if not self.started:
            self.started = True
            self.vol = sqrt(self.variances[0])
            return LOW
        n = self.n
        joint = []
        total = 0.0
        for j in range(n):
            pred = 0.0
            for k in range(n):
                pred = pred + self.probs[k] * self.transition[k][j]
            sig = sqrt(self.variances[j])
            dens = div(exp(div(-x * x, sig * sig + sig * sig)), sqrt(sig * sig * TWO_PI))
            joint.append(pred * dens)
            total = total + joint[j]
        new = [div(joint[j], total) for j in range(n)] if total > 0.0 else list(self.probs)
        for i in range(n):
            om, al, be = self.garch[i]
            self.variances[i] = (om + al * x * x) + be * self.variances[i]
        self.probs = new
        best, idx = -1.0, 0
        for i in range(n):
            if self.probs[i] > best:
                best, idx = self.probs[i], i
        s = 0.0
        for i in range(n):
            s = s + self.probs[i] * self.variances[i]
        self.vol = sqrt(s)
        return LOW if idx == 0 else HIGH if idx == 1 else state(idx)

    def hash_into(self, f):
        f.double(self.vol)
        for v in self.probs + self.variances:
            f.double(v)


def ln_factorial(d):
    s = 0.0
    for i in range(2, d + 1):
        s = s + ln(float(i))
    return s


def poisson_pmf(lam, d):
    if not lam > 0.0:
        raise ValueError("lambda")
    return exp(((float(d) * ln(lam)) - lam) - ln_factorial(d))


def duration_p(law, d):
    kind, v = law
    if kind == "fixed":
        return 1.0 if d == v else 0.0
    return poisson_pmf(v, d)


class Hsmm:
    def __init__(self, transition, means, stds, durations):
        self.transition, self.means, self.stds, self.durations = transition, means, stds, durations
        self.n = len(transition)
        self.duration = 0
        self.current = 0
        self.started = False

    def next(self, x):
        if not self.started:
            self.started = True
            return LOW
        self.duration += 1
        cur = self.current
        c = duration_p(self.durations[cur], self.duration)
        best = pdf(x, self.means[cur], self.stds[cur]) * c
        choice = cur
        for i in range(self.n):
            if i == cur:
                continue
            score = pdf(x, self.means[i], self.stds[i]) * (
                (self.transition[cur][i] * (1.0 - c)) * duration_p(self.durations[i], 1))
            if score > best:
                best, choice = score, i
        if choice != cur:
            self.current = choice
            self.duration = 1
        s = self.current
        return LOW if s == 0 else HIGH if s == 1 else state(s)

    def hash_into(self, f):
        f.word(self.duration)
        f.word(self.current)


class HmmGas:
    def __init__(self):
        self.gas = [(0.1, 0.05, 0.9), (0.1, 0.05, 0.9)]
        self.f = [2.0, 2.0]
        self.means = [0.001, -0.002]
        self.stds = [0.01, 0.02]
        self.p = [0.5, 0.5]

    def next(self, x):
        s0 = div(1.0, exp(-self.f[0]) + 1.0)
        s1 = div(1.0, exp(-self.f[1]) + 1.0)
        p0, p1 = self.p
        q0 = s0 * p0 + (1.0 - s1) * p1
        q1 = (1.0 - s0) * p0 + s1 * p1
        j0 = pdf(x, self.means[0], self.stds[0]) * q0
        j1 = pdf(x, self.means[1], self.stds[1]) * q1
        total = j0 + j1
        if total > 0.0:
            n0, n1 = div(j0, total), div(j1, total)
        else:
            n0, n1 = p0, p1
        for i, (n_i, p_i) in enumerate(((n0, p0), (n1, p1))):
            om, al, be = self.gas[i]
            self.f[i] = be * self.f[i] + (om + al * (n_i - p_i))
        self.p = [n0, n1]
        return LOW if n0 > n1 else HIGH

    def hash_into(self, f):
        for v in self.p + self.f:
            f.double(v)


class Tar:
    def __init__(self, thresholds):
        t = list(thresholds)
        if len(t) >= 2 and any(v != v for v in t):
            raise ValueError("nan threshold")
        self.t = sorted(t) if len(t) >= 2 else t  # sorted() is stable

    def next(self, x):
        n = len(self.t)
        if n == 0:
            return LOW
        if x != x:
            raise ValueError("nan x")
        base, size = 0, n
        while size > 1:
            half = size // 2
            mid = base + half
            if self.t[mid] <= x:
                base = mid
            size -= half
        t = self.t[base]
        if t == x:
            return state(base + 1)
        k = base + 1 if x > t else base
        return LOW if k == 0 else HIGH if k == n else state(k)

    def hash_into(self, f):
        pass


def ensemble_vote(weights, regimes):
    if not regimes:
        return LOW
    totals = {}  # insertion-ordered: order of first appearance
    for i, r in enumerate(regimes):
        w = weights[i] if i < len(weights) else 1.0
        totals[r] = w + totals.get(r, 0.0)
    items = list(totals.items())
    best = items[0]
    for e in items[1:]:
        if not best[1] >= e[1]:
            best = e
    return best[0]


class VolatilityClusterer:
    def __init__(self, atr_period, window_size, k):
        self.alpha = div(2.0, float(atr_period) + 1.0)
        self.prev_close = None
        self.atr = None
        self.window = []
        self.window_size = window_size
        self.k = k
        self.c = [0.0] * k
        self.counts = [0] * k
        self.min_ready = max(window_size, 10 * k)

    def next(self, high, low, close):
        if self.k < 2:
            raise ValueError("k")
        if self.prev_close is None:
            tr = high - low
        else:
            tr = fmax(fmax(high - low, abs(high - self.prev_close)), abs(low - self.prev_close))
        self.prev_close = close
        self.atr = tr if self.atr is None else tr * self.alpha + (1.0 - self.alpha) * self.atr
        v = self.atr
        if len(self.window) >= self.window_size and len(self.window) > 0:
            self.window.pop(0)
        self.window.append(v)
        k = self.k
        if all(c == 0.0 for c in self.c) and len(self.window) >= k:
            if any(w != w for w in self.window):
                raise ValueError("nan in seeding sort")
            srt = sorted(self.window)
            L = len(srt)
            for i in range(k):
                self.c[i] = srt[(i * (L - 1)) // (k - 1)]
                self.counts[i] = 1
        h, best = 0, MAX_DOUBLE
        for i in range(k):
            dist = abs(v - self.c[i])
            if best > dist:
                h, best = i, dist
        self.counts[h] += 1
        self.c[h] = (v - self.c[h]) * div(1.0, sqrt(float(self.counts[h]))) + self.c[h]
        if len(self.window) < self.min_ready:
            return LOW
        if any(c != c for c in self.c):
            raise ValueError("nan centroid in ranking sort")
        order = sorted(range(k), key=lambda i: self.c[i])
        r = order.index(h)
        return LOW if r == 0 else HIGH if r == k - 1 else state(r)

    def hash_into(self, f):
        for v in self.c:
            f.double(v)
        for n in self.counts:
            f.word(n)


# ---- inputs (the C++ test draws the same values in the same order) --------

FAR = [1.0, -1.0, 0.5, -0.75, 5.0]
SCALES = [0.004, 0.01, 0.03, 0.08]


def returns_series(seed, n, rough_from):
    rng = Rng(seed)
    scale = 0.01
    xs = []
    for i in range(n):
        if rng.below(200) == 0:
            scale = SCALES[rng.below(4)]
        x = (rng.uniform() - 0.5) * scale
        if i >= rough_from:
            e = rng.below(1000)
            if e < 3:
                x = NAN
            elif e < 6:
                x = FAR[rng.below(5)]
            elif e < 10:
                x = 0.0
        xs.append(x)
    return xs


TAR_POINTS = [-0.02, -0.01, 0.0, 0.005, 0.01, 0.02]


def tar_thresholds(seed, count):
    rng = Rng(seed)
    return [TAR_POINTS[rng.below(6)] for _ in range(count)]


def tar_values(seed, n):
    rng = Rng(seed)
    xs = []
    for _ in range(n):
        if rng.below(5) == 0:
            xs.append(TAR_POINTS[rng.below(6)])
        else:
            xs.append((rng.uniform() - 0.5) * 0.05)
    return xs


RANGE_SCALES = [0.0, 0.2, 1.0, 3.0]


def cluster_bars(seed, n, zero_start, nan_bars):
    rng = Rng(seed)
    price = 100.0
    scale = 1.0
    out = []
    for i in range(n):
        if i % 150 == 0:
            scale = RANGE_SCALES[rng.below(4)]
        step = (rng.uniform() - 0.5) * 2.0
        r = rng.uniform() * scale
        u = rng.uniform()
        e = rng.below(400)
        if i < zero_start or scale == 0.0:
            # No range at all: the price stands still.
            high = low = close = price
        else:
            price = price + step
            high = price + r
            low = price - r * 0.5
            close = low + (high - low) * u
        if i in nan_bars:
            high = low = NAN
        elif e < 2:
            close = NAN
        elif e < 3:
            high = NAN
        out.append((high, low, close))
    return out


# ---- runs -------------------------------------------------------------------

N = 3000
HMM3 = ([[0.9, 0.05, 0.05], [0.1, 0.8, 0.1], [0.05, 0.15, 0.8]], [0.001, -0.002, 0.0],
        [0.005, 0.02, 0.06], [0.4, 0.4, 0.2])
GARCH3 = ([[0.9, 0.07, 0.03], [0.05, 0.9, 0.05], [0.02, 0.08, 0.9]],
          [(0.000001, 0.05, 0.9), (0.00002, 0.1, 0.85), (0.0001, 0.2, 0.7)], [0.6, 0.3, 0.1])
HSMM3 = ([[0.0, 0.6, 0.4], [0.5, 0.0, 0.5], [0.7, 0.3, 0.0]], [0.0, 0.01, -0.01], [0.01, 0.03, 0.02],
         [("poisson", 4.0), ("fixed", 3), ("poisson", 1.5)])
# name: seed, first bar with NaN, far and zero values
SERIES = {"calm": (1, N), "rough": (2, 0), "rough2": (3, 0), "late": (4, 2000)}
# name, window input, atr_period, window_size, k, zero_start, nan bars
CLUSTER_RUNS = [
    ("cluster_k2", 11, 3, 60, 2, 0, ()),
    ("cluster_k3", 12, 5, 100, 3, 120, ()),
    ("cluster_k5", 13, 1, 50, 5, 0, ()),
    ("cluster_k4_zero", 14, 2, 40, 4, 80, ()),
    ("cluster_w0", 15, 14, 0, 2, 0, ()),
    ("cluster_nan_rank", 16, 3, 40, 3, 30, (35,)),
    ("cluster_nan_seed", 17, 3, 40, 3, 30, (20,)),
]
TAR_RUNS = [("tar1", 21, 1), ("tar2", 22, 2), ("tar7", 23, 7), ("tar12", 24, 12)]


def run_model(model, inputs, step):
    labels = []
    hashes = []
    f = Fnv()
    throws_at = -1
    for i, inp in enumerate(inputs):
        try:
            labels.append(step(model, inp))
        except ValueError:
            throws_at = i
            break
        model.hash_into(f)
        if (i + 1) % CHECKPOINT == 0:
            hashes.append(f.h)
    hashes.append(f.h)
    return labels, hashes, throws_at


def all_runs():
    runs = []
    one = lambda m, x: m.next(x)
    for sname, (seed, rough_from) in SERIES.items():
        xs = returns_series(seed, N, rough_from)
        models = [
            ("hmm", BullBearHMM([[0.95, 0.05], [0.10, 0.90]], [0.001, -0.002], [0.01, 0.02], [0.5, 0.5])),
            ("hmm3", BullBearHMM(*HMM3)),
            ("ms_garch", MsGarch([[0.98, 0.02], [0.05, 0.95]],
                                 [(0.000001, 0.05, 0.9), (0.0001, 0.15, 0.8)], [0.9, 0.1])),
            ("ms_garch3", MsGarch(*GARCH3)),
            ("hsmm", Hsmm([[0.0, 1.0], [1.0, 0.0]], [0.001, -0.002], [0.01, 0.02],
                          [("poisson", 5.0), ("poisson", 2.0)])),
            ("hsmm3", Hsmm(*HSMM3)),
            ("hmm_gas", HmmGas()),
        ]
        for mname, m in models:
            runs.append((mname + "/" + sname,) + run_model(m, xs, one))
    for name, seed, count in TAR_RUNS:
        runs.append((name,) + run_model(Tar(tar_thresholds(seed, count)), tar_values(seed + 100, N), one))
    for name, seed, atr, ws, k, zero_start, nans in CLUSTER_RUNS:
        bars = cluster_bars(seed, N, zero_start, set(nans))
        runs.append((name,) + run_model(VolatilityClusterer(atr, ws, k), bars,
                                        lambda m, b: m.next(*b)))
    # The vote: rows of up to six regimes with up to six weights.
    rng = Rng(31)
    pool = [BULL, BEAR, HIGH, LOW, state(0), state(1), state(2), state(3)]
    wpool = [0.5, 1.0, 2.0, 1.5, NAN, -1.0, 0.25]
    labels = []
    for _ in range(N):
        regimes = [pool[rng.below(8)] for _ in range(rng.below(7))]
        weights = [wpool[rng.below(7)] for _ in range(rng.below(7))]
        labels.append(ensemble_vote(weights, regimes))
    runs.append(("vote", labels, [], -1))
    return runs


PMF_LAMBDAS = [0.5, 2.0, 5.0, 13.7]


def exact_pmf(lam, d):
    getcontext().prec = 80
    L = Decimal(lam)  # the double's exact value
    return (-L).exp() * L ** d / Decimal(math.factorial(d))


def pmf_table():
    rows = []
    for lam in PMF_LAMBDAS:
        for d in range(1, 81):
            exact = exact_pmf(lam, d)
            got = poisson_pmf(lam, d)
            rel = abs((Decimal(got) - exact) / exact)
            if rel > Decimal("1e-13"):
                raise SystemExit(f"pmf({lam}, {d}) is {rel} relative from exact")
            rows.append((lam, d, exact, got))
    return rows


def run_length(labels):
    """Each run of equal codes as its letter, followed by the run's length when above 1."""
    out = []
    i = 0
    while i < len(labels):
        j = i
        while j < len(labels) and labels[j] == labels[i]:
            j += 1
        out.append(chr(ord("A") + labels[i]) + (str(j - i) if j - i > 1 else ""))
        i = j
    return "".join(out)


def render():
    out = ["// Generated by regime_models_reference.py from the models' definitions; do not edit.",
           "// Regime codes: 'A' + (Bull 0, Bear 1, High 2, Low 3, State k 4 + k), each run of",
           "// equal codes written as its letter followed by its length when above 1.", ""]
    out.append("#define REGIME_REFERENCE_CHECKPOINT %d" % CHECKPOINT)
    out.append("static const ReferenceRun kReferenceRuns[] = {")
    for name, labels, hashes, throws_at in all_runs():
        text = run_length(labels)
        chunks = [text[i:i + 100] for i in range(0, len(text), 100)] or [""]
        out.append('    {"%s", %d,' % (name, throws_at))
        for c in chunks:
            out.append('     "%s"' % c)
        out.append("     , {%s}}," % ", ".join("0x%016xull" % h for h in hashes))
    out.append("};")
    out.append("")
    out.append("// lambda, d, exact value (80 digits, rounded), bits of the transcription's double")
    out.append("static const PmfReference kPmfReference[] = {")
    for lam, d, exact, got in pmf_table():
        out.append("    {%r, %d, %sL, 0x%016xull}," % (lam, d, format(exact, ".25e"), bits(got)))
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "regime_models_reference.inc")
    text = render()
    if "--check" in sys.argv:
        with open(path) as fh:
            if fh.read() != text:
                raise SystemExit("regime_models_reference.inc is out of date")
        print("regime_models_reference.inc is current")
        return
    with open(path, "w") as fh:
        fh.write(text)


if __name__ == "__main__":
    main()
