"""Throughput of plug-ins against Polars' own expressions on 10-million-row
Float64 columns, eagerly (DataFrame.select), best of several runs: sma and
ema against rolling_mean and ewm_mean, the generated plug-ins (operators,
math transforms, bop, rolling max, min and sum, also over
windows of 200) and the momentum plug-ins
(mom, the rate-of-change forms, apo, ppo, willr) and the overlap,
price-transform, volume, volatility and statistics plug-ins against their
native twins (the plug-ins without a native form are timed alone), and
stoch and stochf beside their rolling_max/rolling_min/rolling_mean form.

Usage: python bench/plugins_bench.py [plugin-path] [name ...]
(default path: TRELVAN_PLUGIN_PATH, else the installed trelvan_plugins module;
names select rows of the table, all by default)."""
import os
import sys
import time

import numpy as np
import polars as pl
from polars.plugins import register_plugin_function

ROWS = 10_000_000
PERIOD = 20
LONG_PERIOD = 200
REPEATS = 5
MOM_PERIOD = 10
FAST, SLOW = 12, 26
FASTK, SMOOTH = 14, 3


def plugin_path():
    if len(sys.argv) > 1 and not sys.argv[1].isidentifier():
        return sys.argv[1]
    if os.environ.get("TRELVAN_PLUGIN_PATH"):
        return os.environ["TRELVAN_PLUGIN_PATH"]
    import trelvan_plugins

    return trelvan_plugins.__file__


def best_time(df, expr):
    best = float("inf")
    for _ in range(REPEATS):
        start = time.perf_counter()
        df.select(expr)
        best = min(best, time.perf_counter() - start)
    return best


def main():
    path = plugin_path()
    chosen = [a for a in sys.argv[1:] if a.isidentifier()]
    rng = np.random.default_rng(1)
    close = 100.0 + np.cumsum(rng.standard_normal(ROWS))
    df = pl.DataFrame(
        {
            "close": close,
            "other": 100.0 + np.cumsum(rng.standard_normal(ROWS)),
            "unit": rng.uniform(-1.0, 1.0, ROWS),
            "open": close + rng.standard_normal(ROWS),
            "high": close + np.abs(rng.standard_normal(ROWS)) + 1.0,
            "low": close - np.abs(rng.standard_normal(ROWS)) - 1.0,
            "volume": rng.integers(1, 10_001, ROWS).astype(np.float64),
        }
    )
    c, o, u = pl.col("close"), pl.col("other"), pl.col("unit")

    def plug(name, *args, **kwargs):
        return register_plugin_function(
            plugin_path=path, function_name=name, args=list(args), kwargs=kwargs or None, is_elementwise=False
        )

    h, l = pl.col("high"), pl.col("low")
    op = pl.col("open")
    bop_native = pl.when(h - l > 0.0).then((c - op) / (h - l)).otherwise(0.0)
    pairs = [
        ("sma", plug("sma", c, period=PERIOD), "rolling_mean", c.rolling_mean(window_size=PERIOD, min_samples=1)),
        ("ema", plug("ema", c, period=PERIOD), "ewm_mean", c.ewm_mean(span=PERIOD, adjust=False)),
        ("add", plug("add", c, o), "a + b", c + o),
        ("sub", plug("sub", c, o), "a - b", c - o),
        ("mult", plug("mult", c, o), "a * b", c * o),
        ("div", plug("div", c, o), "a / b", c / o),
        ("sqrt", plug("sqrt", c), "sqrt()", c.sqrt()),
        ("exp", plug("exp", u), "exp()", u.exp()),
        ("ln", plug("ln", c), "log()", c.log()),
        ("log10", plug("log10", c), "log10()", c.log10()),
        ("sin", plug("sin", c), "sin()", c.sin()),
        ("cos", plug("cos", c), "cos()", c.cos()),
        ("tan", plug("tan", u), "tan()", u.tan()),
        ("asin", plug("asin", u), "arcsin()", u.arcsin()),
        ("acos", plug("acos", u), "arccos()", u.arccos()),
        ("atan", plug("atan", c), "arctan()", c.arctan()),
        ("sinh", plug("sinh", u), "sinh()", u.sinh()),
        ("cosh", plug("cosh", u), "cosh()", u.cosh()),
        ("tanh", plug("tanh", u), "tanh()", u.tanh()),
        ("floor", plug("floor", c), "floor()", c.floor()),
        ("ceil", plug("ceil", c), "ceil()", c.ceil()),
        ("bop", plug("bop", op, h, l, c), "when/then/otherwise", bop_native),
        ("max", plug("max", c, timeperiod=PERIOD), "rolling_max", c.rolling_max(window_size=PERIOD)),
        ("min", plug("min", c, timeperiod=PERIOD), "rolling_min", c.rolling_min(window_size=PERIOD)),
        ("sum", plug("sum", c, timeperiod=PERIOD), "rolling_sum", c.rolling_sum(window_size=PERIOD)),
    ]
    for p in (LONG_PERIOD,):
        pairs += [
            (f"max{p}", plug("max", c, timeperiod=p), "rolling_max", c.rolling_max(window_size=p)),
            (f"min{p}", plug("min", c, timeperiod=p), "rolling_min", c.rolling_min(window_size=p)),
            (f"sum{p}", plug("sum", c, timeperiod=p), "rolling_sum", c.rolling_sum(window_size=p)),
        ]
    back = c.shift(MOM_PERIOD)
    hh, ll = h.rolling_max(window_size=PERIOD), l.rolling_min(window_size=PERIOD)
    fast, slow = c.rolling_mean(window_size=FAST), c.rolling_mean(window_size=SLOW)
    efast, eslow = c.ewm_mean(span=FAST, adjust=False), c.ewm_mean(span=SLOW, adjust=False)
    apo = dict(fastperiod=FAST, slowperiod=SLOW)
    pairs += [
        ("mom", plug("mom", c, timeperiod=MOM_PERIOD), "x - shift", c - back),
        ("roc", plug("roc", c, timeperiod=MOM_PERIOD), "(x - s) / s * 100", (c - back) / back * 100.0),
        ("rocp", plug("rocp", c, timeperiod=MOM_PERIOD), "pct_change", c.pct_change(MOM_PERIOD)),
        ("rocr", plug("rocr", c, timeperiod=MOM_PERIOD), "x / s", c / back),
        ("rocr100", plug("rocr100", c, timeperiod=MOM_PERIOD), "x / s * 100", c / back * 100.0),
        ("apo_sma", plug("apo", c, matype=0, **apo), "rolling_mean diff", fast - slow),
        ("ppo_sma", plug("ppo", c, matype=0, **apo), "rolling_mean ratio", (fast - slow) / slow * 100.0),
        ("apo_ema", plug("apo", c, matype=1, **apo), "ewm_mean diff", efast - eslow),
        ("ppo_ema", plug("ppo", c, matype=1, **apo), "ewm_mean ratio", (efast - eslow) / eslow * 100.0),
        ("willr", plug("willr", h, l, c, timeperiod=PERIOD), "rolling_max/min", (hh - c) * -100.0 / (hh - ll)),
    ]
    v = pl.col("volume")
    half_up, half_down = (PERIOD + 1) // 2, PERIOD // 2 + 1
    e1 = c.ewm_mean(span=PERIOD, adjust=False)
    prev_close = c.shift(1)
    true_range = pl.max_horizontal(h - l, (h - prev_close).abs(), (l - prev_close).abs())
    atr_native = true_range.ewm_mean(alpha=1.0 / PERIOD, adjust=False)
    clv = pl.when(h - l > 0.0).then(((c - l) - (h - c)) / (h - l)).otherwise(0.0)
    pairs += [
        ("trima", plug("trima", c, timeperiod=PERIOD), "rolling_mean x2",
         c.rolling_mean(window_size=half_up).rolling_mean(window_size=half_down)),
        ("dema", plug("dema", c, timeperiod=PERIOD), "2e - ewm_mean(e)", 2.0 * e1 - e1.ewm_mean(span=PERIOD, adjust=False)),
    ]
    for p in (14, 1000):
        pairs += [
            (f"midpoint{p}", plug("midpoint", c, timeperiod=p), "rolling_max/min",
             (c.rolling_max(window_size=p) + c.rolling_min(window_size=p)) * 0.5),
            (f"midprice{p}", plug("midprice", h, l, timeperiod=p), "rolling_max/min",
             (h.rolling_max(window_size=p) + l.rolling_min(window_size=p)) * 0.5),
        ]
    pairs += [
        ("stddev", plug("stddev", c, timeperiod=PERIOD, nbdev=2.0), "rolling_std ddof=0",
         c.rolling_std(window_size=PERIOD, ddof=0) * 2.0),
        ("var", plug("var", c, timeperiod=PERIOD, nbdev=2.0), "rolling_var ddof=0", c.rolling_var(window_size=PERIOD, ddof=0)),
        ("avgprice", plug("avgprice", op, h, l, c), "expression", (((op + h) + l) + c) * 0.25),
        ("medprice", plug("medprice", h, l), "expression", (h + l) * 0.5),
        ("typprice", plug("typprice", h, l, c), "expression", ((h + l) + c) / 3.0),
        ("wclprice", plug("wclprice", h, l, c), "expression", ((h + l) + (c + c)) * 0.25),
        ("ad", plug("ad", h, l, c, v), "cum_sum", (clv * v).cum_sum()),
        ("trange", plug("trange", h, l, c), "max_horizontal", true_range),
        ("atr", plug("atr", h, l, c, timeperiod=PERIOD), "ewm_mean alpha", atr_native),
        ("natr", plug("natr", h, l, c, timeperiod=PERIOD), "ewm_mean alpha / c", atr_native / c * 100.0),
        ("kama", plug("kama", c, timeperiod=PERIOD), None, None),
        ("t3", plug("t3", c, timeperiod=5, vfactor=0.7), None, None),
        ("adosc", plug("adosc", h, l, c, v, fastperiod=3, slowperiod=10), None, None),
        ("linearreg", plug("linearreg", c, timeperiod=PERIOD), None, None),
        ("correl", plug("correl", c, o, timeperiod=PERIOD), None, None),
        ("beta", plug("beta", c, o, timeperiod=PERIOD), None, None),
    ]
    # The stochastics (simple averages) beside their rolling form, for
    # information: the plug-ins' %K is 50 on a flat window, the rolling form NaN.
    hk, lk = h.rolling_max(window_size=FASTK), l.rolling_min(window_size=FASTK)
    fastk = (c - lk) * 100.0 / (hk - lk)
    slowk = fastk.rolling_mean(window_size=SMOOTH)
    pairs += [
        ("stochf", plug("stochf", h, l, c, fastk_period=FASTK, fastd_period=SMOOTH, fastd_matype=0),
         "rolling_max/min/mean", pl.struct(fastk=fastk, fastd=fastk.rolling_mean(window_size=SMOOTH))),
        ("stoch", plug("stoch", h, l, c, fastk_period=FASTK, slowk_period=SMOOTH, slowk_matype=0,
                       slowd_period=SMOOTH, slowd_matype=0),
         "rolling_max/min/mean", pl.struct(slowk=slowk, slowd=slowk.rolling_mean(window_size=SMOOTH))),
    ]
    print(f"{ROWS:,} rows, period {PERIOD}, best of {REPEATS}, eager; plug-in {path}")
    for name, expr, native_name, native in pairs:
        if chosen and name not in chosen:
            continue
        t_plugin = best_time(df, expr)
        if native is None:
            print(f"{name:>7}: plug-in {t_plugin / ROWS * 1e9:6.2f} ns/row | {t_plugin * 1e3:8.1f} ms (no native form)")
            continue
        t_native = best_time(df, native)
        print(
            f"{name:>7}: plug-in {t_plugin / ROWS * 1e9:6.2f} ns/row | "
            f"{native_name:>19} {t_native / ROWS * 1e9:6.2f} ns/row | ratio plug-in/native time {t_plugin / t_native:5.2f}"
            f" ({t_plugin * 1e3:.0f} / {t_native * 1e3:.0f} ms)"
        )


if __name__ == "__main__":
    main()
