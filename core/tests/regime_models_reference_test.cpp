// The regime models against the outputs of an independent Python
// transcription of their definitions (core/tests/data/regime_models_reference.py),
// bit for bit, over long pseudo-random series with NaN, far and zero values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/src/regimes/hmm.hpp"
#include "core/src/regimes/hsmm.hpp"
#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/regime.hpp"
#include "core/src/regimes/tar.hpp"
#include "core/src/regimes/volatility_clustering.hpp"

namespace {

// One expected run, looked up by name. labels is run-length encoded text of regime letters, and
// hashes holds the state hash at each checkpoint followed by the final one.
struct ReferenceRun {
    const char* name;
    long throws_at;  // bar whose step throws, -1 when none does
    const char* labels;
    std::vector<std::uint64_t> hashes;
};

// Expected poisson_pmf results: bits is the exact double bit pattern required, and exact is a long
// double value used for a relative-error bound.
struct PmfReference {
    double lambda;
    std::uint64_t d;
    long double exact;
    std::uint64_t bits;
};

#include "core/tests/data/regime_models_reference.inc"

using namespace trelvan;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Every generated series has this many bars.
constexpr int kBars = 3000;

// Every NaN maps to one fixed pattern, so NaNs differing in sign or payload hash alike. Other
// values keep their exact bits, so 0.0 and -0.0 hash differently.
std::uint64_t bits_of(double x) {
    if (std::isnan(x)) return 0x7FF8000000000000ull;
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Folds whole 64-bit words, xor then multiply, in FNV-1a style. The running value h is what the
// runs record at checkpoints.
struct Fnv {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void word(std::uint64_t w) { h = (h ^ w) * 0x100000001B3ull; }
    void real(double x) { word(bits_of(x)); }
};

// A SplitMix64 generator: the state advances by a fixed step and each output is a mixed copy of
// it. The same seed always gives the same stream, and the expected data depends on that.
struct SplitMix {
    std::uint64_t s;
    std::uint64_t next() {
        s += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits of a draw and scales them into [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Plain modulo with one draw per call; every call here passes a positive constant.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

// Letters follow the tag order Bull, Bear, High, Low, giving A to D, and State k becomes 'E' + k.
// Example: state(2) is 'G'.
char code_of(Regime r) {
    const int c = r.tag == Regime::State ? 4 + r.index : static_cast<int>(r.tag);
    return static_cast<char>('A' + c);
}

// Decodes run-length text in which each character is followed by an optional decimal count,
// default 1. Example: "A3BC2" expands to "AAABCC".
std::string expand(const char* rle) {
    std::string out;
    for (const char* p = rle; *p != '\0';) {
        const char c = *p++;
        long n = 1;
        // strtol moves p past the digits it read, so the loop resumes at the next character.
        if (*p >= '0' && *p <= '9') n = std::strtol(p, const_cast<char**>(&p), 10);
        out.append(static_cast<std::size_t>(n), c);
    }
    return out;
}

// ---- the inputs, drawn exactly as the Python script draws them ----

std::vector<double> returns_series(std::uint64_t seed, int rough_from) {
    // Draws uniform returns of width scale, and scale is re-drawn about once per 200 bars. From
    // rough_from on, out of every 1000 draws 3 become NaN, 3 a far value and 4 exactly zero. That
    // extra draw happens only from rough_from on, so earlier bars match a calm series with the
    // same seed.
    static const double kFar[] = {1.0, -1.0, 0.5, -0.75, 5.0};
    static const double kScales[] = {0.004, 0.01, 0.03, 0.08};
    SplitMix rng{seed};
    double scale = 0.01;
    std::vector<double> xs;
    for (int i = 0; i < kBars; ++i) {
        // The order of draws fixes the stream: the scale check, an optional scale pick, the value,
        // then the rough-bar draw.
        if (rng.below(200) == 0) scale = kScales[rng.below(4)];
        double x = (rng.uniform() - 0.5) * scale;
        if (i >= rough_from) {
            const std::uint64_t e = rng.below(1000);
            if (e < 3) x = kNaN;
            else if (e < 6) x = kFar[rng.below(5)];
            else if (e < 10) x = 0.0;
        }
        xs.push_back(x);
    }
    return xs;
}

const double kTarPoints[] = {-0.02, -0.01, 0.0, 0.005, 0.01, 0.02};

// Picks count thresholds from the six points with repeats, so duplicate and unsorted lists occur.
std::vector<double> tar_thresholds(std::uint64_t seed, int count) {
    SplitMix rng{seed};
    std::vector<double> t;
    for (int i = 0; i < count; ++i) t.push_back(kTarPoints[rng.below(6)]);
    return t;
}

// About one bar in five lands exactly on a threshold point, which exercises the equal-to-threshold
// case; the rest are uniform within plus or minus 0.025.
std::vector<double> tar_values(std::uint64_t seed) {
    SplitMix rng{seed};
    std::vector<double> xs;
    for (int i = 0; i < kBars; ++i) {
        if (rng.below(5) == 0) xs.push_back(kTarPoints[rng.below(6)]);
        else xs.push_back((rng.uniform() - 0.5) * 0.05);
    }
    return xs;
}

struct Bar {
    double high, low, close;
};

// Price walks by a uniform step in [-1, 1). Bars before zero_start, or in a 150-bar block whose
// scale is 0, are flat at the unmoved price. Otherwise high is price + r, low is price - r / 2 and
// close lies between them.
std::vector<Bar> cluster_bars(std::uint64_t seed, int zero_start, int nan_bar) {
    static const double kRangeScales[] = {0.0, 0.2, 1.0, 3.0};
    SplitMix rng{seed};
    double price = 100.0;
    double scale = 1.0;
    std::vector<Bar> out;
    for (int i = 0; i < kBars; ++i) {
        if (i % 150 == 0) scale = kRangeScales[rng.below(4)];
        const double step = (rng.uniform() - 0.5) * 2.0;
        const double r = rng.uniform() * scale;
        const double u = rng.uniform();
        // All four draws are taken on every bar, flat or not, so the stream stays aligned whatever
        // zero_start is.
        const std::uint64_t e = rng.below(400);
        Bar b{price, price, price};
        if (!(i < zero_start || scale == 0.0)) {
            price = price + step;
            b.high = price + r;
            b.low = price - r * 0.5;
            b.close = b.low + (b.high - b.low) * u;
        }
        // A nan_bar of -1 never matches. Otherwise 2 bars in 400 lose the close and 1 in 400 the
        // high.
        if (i == nan_bar) {
            b.high = b.low = kNaN;
        } else if (e < 2) {
            b.close = kNaN;
        } else if (e < 3) {
            b.high = kNaN;
        }
        out.push_back(b);
    }
    return out;
}

// ---- running a model and comparing ----

struct Outcome {
    std::string labels;
    std::vector<std::uint64_t> hashes;
    long throws_at = -1;
};

// Steps a copy of model over inputs, recording a letter and hashing the state after each bar. A
// hash is pushed every REGIME_REFERENCE_CHECKPOINT bars and once more at the end. Example: with a
// checkpoint of 1000, 3000 bars give hashes after bars 1000, 2000 and 3000, then the final one
// again, four in all.
template <class Model, class Input, class Hash>
Outcome run(Model model, const std::vector<Input>& inputs, Hash hash_into) {
    Outcome o;
    Fnv f;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Regime r;
        try {
            // Bar inputs go through the three-argument next and other inputs through the
            // one-argument form.
            if constexpr (std::is_same_v<Input, Bar>) {
                r = model.next(inputs[i].high, inputs[i].low, inputs[i].close);
            } else {
                r = model.next(inputs[i]);
            }
        } catch (const std::invalid_argument&) {
            o.throws_at = static_cast<long>(i);
            break;
        }
        o.labels.push_back(code_of(r));
        hash_into(model, f);
        if ((i + 1) % REGIME_REFERENCE_CHECKPOINT == 0) o.hashes.push_back(f.h);
    }
    // Also pushed after an early stop, so the last hash is the state as of the last completed bar.
    o.hashes.push_back(f.h);
    return o;
}

// Linear search by name; a missing name throws, and gtest reports that as a failure of the running
// test.
const ReferenceRun& reference(const std::string& name) {
    for (const ReferenceRun& r : kReferenceRuns) {
        if (name == r.name) return r;
    }
    throw std::runtime_error("no reference run " + name);
}

void expect_matches(const std::string& name, const Outcome& got) {
    SCOPED_TRACE(name);
    const ReferenceRun& want = reference(name);
    const std::string labels = expand(want.labels);
    // throws_at uses EXPECT, so the labels are still compared when it differs. The later checks
    // ASSERT and stop at the first mismatch.
    EXPECT_EQ(got.throws_at, want.throws_at);
    ASSERT_EQ(got.labels.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ASSERT_EQ(got.labels[i], labels[i]) << "first differing bar " << i;
    }
    ASSERT_EQ(got.hashes.size(), want.hashes.size());
    for (std::size_t i = 0; i < want.hashes.size(); ++i) {
        // The last hash is the final one, so the bar reported for it can lie past the end of the
        // run.
        ASSERT_EQ(got.hashes[i], want.hashes[i]) << "state differs by bar " << (i + 1) * REGIME_REFERENCE_CHECKPOINT;
    }
}

// A three-state model whose transition rows each sum to 1.
BullBearHMM hmm3() {
    return BullBearHMM({{0.9, 0.05, 0.05}, {0.1, 0.8, 0.1}, {0.05, 0.15, 0.8}}, {0.001, -0.002, 0.0},
                       {0.005, 0.02, 0.06}, {0.4, 0.4, 0.2});
}
MsGarch garch3() {
    return MsGarch::with_params({{0.9, 0.07, 0.03}, {0.05, 0.9, 0.05}, {0.02, 0.08, 0.9}},
                                {{0.000001, 0.05, 0.9}, {0.00002, 0.1, 0.85}, {0.0001, 0.2, 0.7}},
                                {0.6, 0.3, 0.1});
}
// With a zero diagonal, every transition row only allows moving to another state. n_states is set
// by hand to match the three-entry lists.
Hsmm hsmm3() {
    Hsmm m;
    m.transition = {{0.0, 0.6, 0.4}, {0.5, 0.0, 0.5}, {0.7, 0.3, 0.0}};
    m.means = {0.0, 0.01, -0.01};
    m.stds = {0.01, 0.03, 0.02};
    m.durations = {DurationLaw::poisson(4.0), DurationLaw::fixed(3), DurationLaw::poisson(1.5)};
    m.n_states = 3;
    return m;
}

// Each lambda hashes only public state: the HMM's log scores, the HSMM's run length and current
// state, and the GAS model's probabilities and factors.
const auto hash_hmm = [](const BullBearHMM& m, Fnv& f) {
    for (double v : m.log_scores) f.real(v);
};
const auto hash_hsmm = [](const Hsmm& m, Fnv& f) {
    f.word(m.duration);
    f.word(m.current);
};
const auto hash_gas = [](const HmmGas& m, Fnv& f) {
    for (double v : m.probs) f.real(v);
    for (double v : m.factors) f.real(v);
};

}  // namespace

TEST(RegimeReference, ObservationModels) {
    // Each entry holds a seed and the bar from which rough values start; "calm" starts them at
    // kBars, so it has none.
    const std::map<std::string, std::pair<std::uint64_t, int>> series = {
        {"calm", {1, kBars}}, {"rough", {2, 0}}, {"rough2", {3, 0}}, {"late", {4, 2000}}};
    for (const auto& [sname, spec] : series) {
        const std::vector<double> xs = returns_series(spec.first, spec.second);
        expect_matches("hmm/" + sname, run(BullBearHMM::bull_bear(), xs, hash_hmm));
        expect_matches("hmm3/" + sname, run(hmm3(), xs, hash_hmm));
        expect_matches("hsmm/" + sname, run(Hsmm(), xs, hash_hsmm));
        expect_matches("hsmm3/" + sname, run(hsmm3(), xs, hash_hsmm));
        expect_matches("hmm_gas/" + sname, run(HmmGas(), xs, hash_gas));
        // MsGarch is stepped by hand because its next returns an MsGarchResult, which run could
        // not store as a Regime. This loop has no try, so any throw fails the test.
        for (const char* mname : {"ms_garch", "ms_garch3"}) {
            // The volatility is part of the hashed state.
            MsGarch model = std::string(mname) == "ms_garch" ? MsGarch() : garch3();
            Outcome o;
            Fnv f;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const MsGarchResult r = model.next(xs[i]);
                o.labels.push_back(code_of(r.regime));
                f.real(r.estimated_vol);
                for (double v : model.probs) f.real(v);
                for (double v : model.variances) f.real(v);
                if ((i + 1) % REGIME_REFERENCE_CHECKPOINT == 0) o.hashes.push_back(f.h);
            }
            o.hashes.push_back(f.h);
            expect_matches(std::string(mname) + "/" + sname, o);
        }
    }
}

TEST(RegimeReference, ThresholdsAndVote) {
    const std::vector<std::tuple<const char*, std::uint64_t, int>> tars = {
        {"tar1", 21, 1}, {"tar2", 22, 2}, {"tar7", 23, 7}, {"tar12", 24, 12}};
    for (const auto& [name, seed, count] : tars) {
        // Tar has no hashed state, so every recorded hash is the FNV starting value. Only the
        // labels and throws_at tell runs apart.
        expect_matches(name, run(Tar(tar_thresholds(seed, count)), tar_values(seed + 100),
                                 [](const Tar&, Fnv&) {}));
    }

    const Regime pool[] = {Regime::Bull, Regime::Bear, Regime::High, Regime::Low,
                           Regime::state(0), Regime::state(1), Regime::state(2), Regime::state(3)};
    const double wpool[] = {0.5, 1.0, 2.0, 1.5, kNaN, -1.0, 0.25};
    // Regime lists and weight lists get independent lengths from 0 to 6, so weights can be
    // missing, extra, NaN or negative.
    SplitMix rng{31};
    std::string labels;
    for (int i = 0; i < kBars; ++i) {
        std::vector<Regime> regimes;
        std::vector<double> weights;
        for (std::uint64_t n = rng.below(7); n > 0; --n) regimes.push_back(pool[rng.below(8)]);
        for (std::uint64_t n = rng.below(7); n > 0; --n) weights.push_back(wpool[rng.below(7)]);
        labels.push_back(code_of(ensemble_vote(weights, regimes)));
    }
    EXPECT_EQ(labels, expand(reference("vote").labels));
}

TEST(RegimeReference, VolatilityClusterer) {
    struct Config {
        const char* name;
        std::uint64_t seed, atr_period, window_size, k;
        int zero_start, nan_bar;
    };
    const Config configs[] = {
        {"cluster_k2", 11, 3, 60, 2, 0, -1},         {"cluster_k3", 12, 5, 100, 3, 120, -1},
        {"cluster_k5", 13, 1, 50, 5, 0, -1},         {"cluster_k4_zero", 14, 2, 40, 4, 80, -1},
        {"cluster_w0", 15, 14, 0, 2, 0, -1},         {"cluster_nan_rank", 16, 3, 40, 3, 30, 35},
        {"cluster_nan_seed", 17, 3, 40, 3, 30, 20},
    };
    // Each config runs a fresh clusterer over its own bars. The configs cover a window of 0,
    // zero-range stretches, and a NaN high and low at bar 35 or 20.
    for (const Config& c : configs) {
        expect_matches(c.name, run(VolatilityClusterer(c.atr_period, c.window_size, c.k),
                                   cluster_bars(c.seed, c.zero_start, c.nan_bar),
                                   [](const VolatilityClusterer& m, Fnv& f) {
                                       for (double v : m.centroids) f.real(v);
                                       for (std::uint64_t n : m.counts) f.word(n);
                                   }));
    }
}

TEST(RegimeReference, PoissonPmfAgainstExactValues) {
    for (const PmfReference& p : kPmfReference) {
        const double got = poisson_pmf(p.lambda, p.d);
        // The bit pattern must match exactly, and the relative error against the long double value
        // must stay within 1e-13, so both tables have to agree.
        EXPECT_EQ(bits_of(got), p.bits) << p.lambda << " " << p.d;
        const long double rel = std::fabs((static_cast<long double>(got) - p.exact) / p.exact);
        EXPECT_LE(rel, 1e-13L) << p.lambda << " " << p.d;
    }
}
