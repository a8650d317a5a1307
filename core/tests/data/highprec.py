"""High-precision normal-distribution functions in Python's decimal module.

Shared by the scripts that write the reference tables of the option-analytics
tests. Every function takes and returns Decimal values; callers set enough
working precision with `decimal.localcontext`.
"""
from decimal import Decimal, getcontext, localcontext
import math

_PI_CACHE = {}


def pi():
    prec = getcontext().prec
    if prec not in _PI_CACHE:
        with localcontext() as ctx:
            ctx.prec = prec + 10
            # Machin's formula.
            def arctan_inv(n):
                x = Decimal(1) / n
                x2 = x * x
                term, total, k = x, x, 1
                eps = Decimal(10) ** (-(ctx.prec + 2))
                while abs(term) > eps:
                    term *= -x2
                    total += term / (2 * k + 1)
                    k += 1
                return total
            value = 16 * arctan_inv(5) - 4 * arctan_inv(239)
        _PI_CACHE[prec] = +value
    return _PI_CACHE[prec]


def erfc(x):
    """erfc(x) for a Decimal x, to the context's precision."""
    x = Decimal(x)
    prec = getcontext().prec
    if x < 0:
        return 2 - erfc(-x)
    if x >= 4:
        return (-(x * x)).exp() * erfcx(x)
    # Series of erf with extra digits for the cancellation in 1 - erf.
    with localcontext() as ctx:
        ctx.prec = prec + 20 + int(float(x) ** 2 / 2.3)
        x2 = x * x
        term = x
        total = x
        n = 0
        eps = Decimal(10) ** (-(ctx.prec + 5))
        while True:
            n += 1
            term = term * (-x2) / n
            add = term / (2 * n + 1)
            total += add
            if abs(add) < eps:
                break
        erf = 2 * total / pi().sqrt()
        result = 1 - erf
    return +result


def erfcx(x):
    """exp(x^2) erfc(x) for a Decimal x, to the context's precision."""
    x = Decimal(x)
    prec = getcontext().prec
    if x < 4:
        with localcontext() as ctx:
            ctx.prec = prec + 10
            value = (x * x).exp() * erfc(x)
        return +value
    # Continued fraction erfcx(x) = 1/sqrt(pi) * 1/(x + (1/2)/(x + 1/(x + (3/2)/(x + ...)))),
    # evaluated backwards with a doubling number of terms until it settles.
    with localcontext() as ctx:
        ctx.prec = prec + 10
        n = 64
        previous = None
        while True:
            tail = x
            for k in range(n, 0, -1):
                tail = x + (Decimal(k) / 2) / tail
            value = 1 / (pi().sqrt() * tail)
            if previous is not None and abs(value - previous) <= abs(value) * Decimal(10) ** (-(prec + 5)):
                break
            previous = value
            n *= 2
    return +value


def normal_cdf(z):
    z = Decimal(z)
    return erfc(-z / Decimal(2).sqrt()) / 2


def normal_pdf(z):
    z = Decimal(z)
    return (-(z * z) / 2).exp() / (2 * pi()).sqrt()


def inverse_normal_cdf(p, guess):
    """Quantile of a Decimal p in (0, 1) by Newton steps from a float guess."""
    p = Decimal(p)
    tail_low = p < Decimal("0.5")
    target = p if tail_low else 1 - p
    z = Decimal(-abs(guess)) if guess != 0 else Decimal(0)
    for _ in range(100):
        f = normal_cdf(z) - target
        step = f / normal_pdf(z)
        z -= step
        if abs(step) <= abs(z) * Decimal(10) ** (-(getcontext().prec - 5)) or step == 0:
            break
    return z if tail_low else -z


def normalised_black_call(x, s):
    """Phi(x/s + s/2) exp(x/2) - Phi(x/s - s/2) exp(-x/2)."""
    x = Decimal(x)
    s = Decimal(s)
    h = x / s
    t = s / 2
    return normal_cdf(h + t) * (x / 2).exp() - normal_cdf(h - t) * (-x / 2).exp()


def to_double(d):
    """Nearest double to a Decimal (ties to even), including subnormals."""
    d = Decimal(d)
    if d == 0:
        return 0.0
    return float(d)  # Python rounds Decimal to the nearest double correctly.
