"""Writes matrix_power_exact.txt: stochastic matrices of doubles and their
integer powers computed exactly in rational arithmetic, each entry then
rounded once to the nearest double.

Run from anywhere: python matrix_power_exact.py (the file is written beside
this script). The output is fixed by the seed.
"""

import random
from fractions import Fraction
from pathlib import Path


def exact_product(a, b):
    n = len(a)
    return [[sum((a[i][j] * b[j][k] for j in range(n)), Fraction(0)) for k in range(n)] for i in range(n)]


def exact_power(m, e):
    n = len(m)
    result = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    base = [[Fraction(x) for x in row] for row in m]
    while e:
        if e & 1:
            result = exact_product(result, base)
        e >>= 1
        if e:
            base = exact_product(base, base)
    return result


def counts_matrix(rng, n):
    """Rows of count ratios, as a transition matrix of observed labels gives."""
    rows = []
    for _ in range(n):
        counts = [rng.choice([0, 0, 1, 2, 3, 7, 11, 50, 97, 1000]) for _ in range(n)]
        total = sum(counts)
        if total == 0 and rng.random() < 0.5:
            rows.append([0.0] * n)
            continue
        if total == 0:
            counts[rng.randrange(n)] = 1
            total = 1
        rows.append([c / total for c in counts])
    return rows


def uniform_matrix(rng, n):
    rows = []
    for _ in range(n):
        w = [rng.random() for _ in range(n)]
        total = sum(w)
        rows.append([x / total for x in w])
    return rows


def sticky_matrix(rng, n):
    """Strongly persistent states, as regime labels have."""
    rows = []
    for i in range(n):
        stay = 1.0 - rng.choice([1e-3, 1e-2, 0.05, 0.2])
        rest = [rng.random() for _ in range(n - 1)]
        total = sum(rest) or 1.0
        row = [(1.0 - stay) * x / total for x in rest]
        row.insert(i, stay)
        rows.append(row)
    return rows


def main():
    rng = random.Random(20261214)
    steps_pool = [0, 1, 2, 3, 5, 8, 13, 31, 64, 100, 255, 256, 511, 777, 999, 1000]
    cases = []
    for n in range(1, 7):
        for make in (counts_matrix, uniform_matrix, sticky_matrix):
            for steps in rng.sample(steps_pool, 4) + [rng.randrange(1, 1001)]:
                cases.append((make(rng, n), steps))
    lines = ["# n steps, then n*n matrix values, then n*n values of the exact power rounded to double"]
    for m, steps in cases:
        n = len(m)
        p = exact_power(m, steps)
        lines.append(f"{n} {steps}")
        lines.append(" ".join(repr(x) for row in m for x in row))
        lines.append(" ".join(repr(float(x)) for row in p for x in row))
    out = Path(__file__).with_suffix(".txt")
    out.write_text("\n".join(lines) + "\n")
    print(f"{len(cases)} cases written to {out}")


if __name__ == "__main__":
    main()
