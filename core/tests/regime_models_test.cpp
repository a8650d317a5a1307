/*
 * Pins the regime models' behaviour with hand-worked values and edge cases. Each test builds a
 * fresh model, feeds returns or bars through next, and checks the returned Regime and, where it is
 * public, the state behind it: log scores, probabilities, variances, run lengths, centroids and
 * counts. Small number tables turn regimes into integer codes so whole sequences compare as
 * vectors. AllClustersHeld keeps every cluster in plain vectors, and VolatilityClusterer is
 * compared with it bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "core/src/regimes/hmm.hpp"
#include "core/src/regimes/hsmm.hpp"
#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/regime.hpp"
#include "core/src/regimes/tar.hpp"
#include "core/src/regimes/volatility_clustering.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"

namespace trelvan {
// gtest finds this through argument-dependent lookup and uses it to print a Regime in failure
// messages. A tag past State prints "?" rather than indexing beyond names.
void PrintTo(Regime r, std::ostream* os) {
    static const char* names[] = {"Bull", "Bear", "High", "Low", "State"};
    *os << (r.tag <= Regime::State ? names[r.tag] : "?");
    if (r.tag == Regime::State) *os << "(" << int(r.index) << ")";
}
}  // namespace trelvan

using namespace trelvan;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// The plug-ins' number tables: Low, High, Bull, Bear, State k.
std::uint32_t hmm_number(Regime r) {
    // Bull is 1, Bear is 2, and every other regime is 0.
    return r.tag == Regime::Bull ? 1 : r.tag == Regime::Bear ? 2 : 0;
}
// Low 0, High 1, Bull 2, Bear 3, and State k is 4 + k.
std::uint32_t label_number(Regime r) {  // tar, ms_garch, ensemble
    switch (r.tag) {
        case Regime::Low: return 0;
        case Regime::High: return 1;
        case Regime::Bull: return 2;
        case Regime::Bear: return 3;
        default: return 4u + r.index;
    }
}
std::uint32_t two_state_number(Regime r) {  // hsmm, hmm_gas
    // Low 0, High 1, anything else 2.
    return r.tag == Regime::Low ? 0 : r.tag == Regime::High ? 1 : 2;
}

// Takes the model by value, so the caller's model is never advanced and can be reused from its
// starting state.
template <class S>
std::vector<Regime> regimes_of(S s, const std::vector<double>& xs) {
    std::vector<Regime> out;
    for (double x : xs) out.push_back(s.next(x));
    return out;
}
}  // namespace

TEST(RegimeValue, EqualityAndHashLookAtTheIndexOnlyForState) {
    const std::hash<Regime> h;
    // Regimes other than State compare and hash equal whatever their index.
    EXPECT_EQ(Regime(Regime::High, 7), Regime(Regime::High, 9));
    EXPECT_EQ(h(Regime(Regime::High, 7)), h(Regime(Regime::High, 9)));
    EXPECT_NE(Regime::state(3), Regime::state(4));
    EXPECT_EQ(Regime::state(3), Regime(Regime::State, 3));
    EXPECT_NE(Regime(Regime::Low), Regime(Regime::High));
    // The index keeps only the low 8 bits: 259 is 256 + 3.
    EXPECT_EQ(Regime::state(259).index, 3);
    EXPECT_EQ(Regime::state(259), Regime::state(3));
    // A Regime takes two bytes in all.
    EXPECT_EQ(sizeof(Regime), 2u);
}

// The log scores are exact doubles. On the first bar 2.988 beats 2.295, so Bull; on the second bar
// 6.018 beats 5.103, still Bull.
TEST(BullBearHMM, WorkedScores) {
    BullBearHMM a = BullBearHMM::bull_bear();
    EXPECT_EQ(a.next(0.0), Regime::Bull);
    EXPECT_EQ(a.log_scores, (std::vector<double>{2.9880844722234734, 2.294937291663528}));
    EXPECT_EQ(a.next(-0.01), Regime::Bull);
    EXPECT_EQ(a.log_scores, (std::vector<double>{6.0180228306193415, 5.102661248229175}));

    BullBearHMM b = BullBearHMM::bull_bear();
    // A return of -0.03 from the start puts the second score (1.320) above the first (-1.812), so
    // Bear.
    EXPECT_EQ(b.next(-0.03), Regime::Bear);
    EXPECT_EQ(b.log_scores, (std::vector<double>{-1.8119155277765264, 1.3199372916635284}));

    // Two identical states tie: the lower index wins.
    BullBearHMM tie({{0.5, 0.5}, {0.5, 0.5}}, {0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5});
    EXPECT_EQ(tie.next(0.3), Regime::Bull);
    EXPECT_EQ(tie.next(-0.3), Regime::Bull);

    // A third state is named by its number.
    BullBearHMM three({{0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}}, {0.0, 1.0, 2.0},
                      {0.5, 0.5, 0.5}, {0.2, 0.3, 0.5});
    // Indexes from 2 upward are named as State with that index.
    EXPECT_EQ(three.next(2.0), Regime::state(2));
}

// After a Bear bar, one NaN or a return of plus or minus 1.0 drives both log scores to minus
// infinity. From then on every bar ties and answers Bull, even inputs that gave Bear before.
TEST(BullBearHMM, NaNOrFarValueAnswersBullForGood) {
    for (double bad : {kNaN, 1.0, -1.0}) {
        BullBearHMM m = BullBearHMM::bull_bear();
        EXPECT_EQ(m.next(-0.03), Regime::Bear);
        EXPECT_EQ(m.next(bad), Regime::Bull);
        for (double x : {-0.03, -0.05, 0.0, -0.04}) EXPECT_EQ(m.next(x), Regime::Bull);
        EXPECT_EQ(m.log_scores[0], -kInf);
        EXPECT_EQ(m.log_scores[1], -kInf);
    }
}

TEST(BullBearHMM, ShortListsThrow) {
    // A means list shorter than the states throws on the first bar.
    BullBearHMM m({{0.9, 0.1}, {0.2, 0.8}}, {0.0}, {1.0, 1.0}, {0.5, 0.5});
    EXPECT_THROW(m.next(0.0), std::out_of_range);
    // A short transition row is only read from the second bar on, so the first bar succeeds and
    // the second throws.
    BullBearHMM r({{0.9, 0.1}, {0.2}}, {0.0, 0.0}, {1.0, 1.0}, {0.5, 0.5});
    EXPECT_EQ(r.next(0.0), Regime::Bull);
    EXPECT_THROW(r.next(0.0), std::out_of_range);
}

TEST(MsGarch, WorkedSteps) {
    MsGarch m;
    // A first bar of 123.0 leaves the starting probabilities and variances as they were. The
    // volatility is the square root of the probability-weighted variance: 0.9 * 0.0001 + 0.1 *
    // 0.0001 = 0.0001, whose root is 0.01.
    const MsGarchResult first = m.next(123.0);
    EXPECT_EQ(first.regime, Regime::Low);
    EXPECT_EQ(first.estimated_vol, 0.01);
    EXPECT_EQ(m.probs, (std::vector<double>{0.9, 0.1}));
    EXPECT_EQ(m.variances, (std::vector<double>{0.0001, 0.0001}));

    const MsGarchResult second = m.next(0.01);
    EXPECT_EQ(second.regime, Regime::Low);
    // The same rule applied to the updated state: 0.887 * 0.000096 + 0.113 * 0.000195 =
    // 0.000107187, whose square root is 0.0103531...
    EXPECT_EQ(second.estimated_vol, 0.010353115473131747);
    EXPECT_NEAR(m.probs[0], 0.887, 1e-15);
    EXPECT_NEAR(m.probs[1], 0.113, 1e-15);
    EXPECT_NEAR(m.variances[0], 0.000096, 1e-18);
    EXPECT_NEAR(m.variances[1], 0.000195, 1e-18);

    // At 0.05 the high regime takes almost all of the probability: 0.0132 * 0.0002124 + 0.9868 *
    // 0.000631 is about 0.00062546, whose root is 0.02501.
    const MsGarchResult third = m.next(0.05);
    EXPECT_EQ(third.regime, Regime::High);
    EXPECT_EQ(third.estimated_vol, 0.02500915079157264);
    EXPECT_EQ(m.probs[0], 0.01324026919345796);
    EXPECT_EQ(m.probs[1], 0.986759730806542);
    EXPECT_NEAR(m.variances[0], 0.0002124, 1e-17);
    EXPECT_NEAR(m.variances[1], 0.000631, 1e-17);
}

TEST(MsGarch, FarReturnKeepsProbabilitiesAndNaNFreezes) {
    MsGarch far;
    far.next(0.0);
    // A return of 1.0 leaves the probabilities as they were, but both variances still take it in.
    EXPECT_EQ(far.next(1.0).regime, Regime::Low);
    EXPECT_EQ(far.probs, (std::vector<double>{0.9, 0.1}));
    EXPECT_NEAR(far.variances[0], 0.050091, 1e-15);
    EXPECT_NEAR(far.variances[1], 0.15018, 1e-15);

    MsGarch m;
    m.next(0.0);
    m.next(0.01);
    EXPECT_EQ(m.next(0.05).regime, Regime::High);
    const std::vector<double> kept = m.probs;
    // After a NaN the probabilities stay frozen and the regime holds, while every later volatility
    // is NaN, even on finite returns.
    const MsGarchResult r = m.next(kNaN);
    EXPECT_EQ(r.regime, Regime::High);
    EXPECT_TRUE(std::isnan(r.estimated_vol));
    for (double x : {0.0, 0.001, -0.0005}) {
        const MsGarchResult s = m.next(x);
        EXPECT_EQ(s.regime, Regime::High);
        EXPECT_TRUE(std::isnan(s.estimated_vol));
    }
    EXPECT_EQ(m.probs, kept);

    // Equal probabilities: the lower regime.
    MsGarch eq = MsGarch::with_params({{0.5, 0.5}, {0.5, 0.5}}, {{1e-6, 0.1, 0.8}, {1e-6, 0.1, 0.8}}, {0.5, 0.5});
    eq.next(0.0);
    EXPECT_EQ(eq.next(0.01).regime, Regime::Low);
    EXPECT_EQ(eq.probs[0], eq.probs[1]);
}

TEST(MsGarch, MalformedModelsThrow) {
    // Empty parameter lists throw out_of_range on the first bar.
    MsGarch empty = MsGarch::with_params({}, {}, {});
    EXPECT_THROW(empty.next(0.0), std::out_of_range);
    // A one-entry starting probability list survives the first bar and throws on the second.
    MsGarch short_probs = MsGarch::with_params({{0.9, 0.1}, {0.1, 0.9}}, {{1e-6, 0.1, 0.8}, {1e-6, 0.1, 0.8}}, {1.0});
    short_probs.next(0.0);
    EXPECT_THROW(short_probs.next(0.0), std::out_of_range);
    // No regimes at all but a variance to start from: (Low, 0.0).
    MsGarch none = MsGarch::with_params({}, {}, {});
    none.variances = {0.0625};
    // The first bar reports sqrt(0.0625) = 0.25 from the hand-set variance; the next bar reports
    // 0.0 and Low.
    EXPECT_EQ(none.next(0.0).estimated_vol, 0.25);
    const MsGarchResult r = none.next(0.0);
    EXPECT_EQ(r.regime, Regime::Low);
    EXPECT_EQ(r.estimated_vol, 0.0);
}

TEST(PoissonPmf, FormulaAndDomain) {
    EXPECT_EQ(ln_factorial(0), 0.0);
    EXPECT_EQ(ln_factorial(1), 0.0);
    // ln 3! is summed as ln 2 + ln 3, and the sum must match that order of additions exactly.
    EXPECT_EQ(ln_factorial(3), std::log(2.0) + std::log(3.0));
    // 5 * e^-5 = 0.0336897...
    EXPECT_EQ(poisson_pmf(5.0, 1), 0.03368973499542734);
    // Long runs stay finite instead of overflowing lambda^d or d!.
    const double far = poisson_pmf(5.0, 1000);
    EXPECT_FALSE(std::isnan(far));
    EXPECT_GE(far, 0.0);
    // A lambda of zero, a negative lambda or a NaN lambda raises domain_error.
    for (double bad : {0.0, -1.0, kNaN}) EXPECT_THROW(poisson_pmf(bad, 3), std::domain_error);
}

TEST(Hsmm, WorkedCycleOnZeros) {
    const double c = poisson_pmf(5.0, 1);
    EXPECT_EQ(c, 0.03368973499542734);
    EXPECT_EQ(gaussian_density(0.0 - 0.001, 0.01) * c, 1.3373226130260314);
    // Each expected value is the exact double that the expression gives as grouped here, so the
    // order of the products matters.
    EXPECT_EQ(gaussian_density(0.0 - -0.002, 0.02) * ((1.0 * (1.0 - c)) * poisson_pmf(2.0, 1)), 5.191181609817029);

    Hsmm m;
    std::vector<Regime> got = regimes_of(m, std::vector<double>(17, 0.0));
    const Regime L = Regime::Low, H = Regime::High;
    // On all-zero input the default model cycles with period 5: one Low bar, then four High bars.
    EXPECT_EQ(got, (std::vector<Regime>{L, H, H, H, H, L, H, H, H, H, L, H, H, H, H, L, H}));
}

TEST(Hsmm, NaNKeepsTheStateAndGrowsTheRun) {
    Hsmm m;
    m.next(0.0);
    EXPECT_EQ(m.next(0.0), Regime::High);
    // Each NaN keeps the current state and adds one to the run length, so a run that stood at 1
    // reaches 501.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(m.next(kNaN), Regime::High);
    EXPECT_EQ(m.duration, 501u);
    // The cached ln d! follows the run length.
    EXPECT_EQ(m.ln_duration_factorial, ln_factorial(501));
    // The run-length probability is 0.0 by now, so the next bar switches.
    EXPECT_EQ(m.next(0.0), Regime::Low);
    EXPECT_EQ(m.duration, 1u);

    // A run length set by hand counts from its own ln d!.
    Hsmm set;
    set.next(0.0);
    // The run length is changed without touching the cached ln d!. The fresh model reaches 4 from
    // 0 after its first bar with four NaNs, and both models must then give the same regimes and
    // the same cached value.
    set.duration = 4;
    Hsmm fresh;
    fresh.next(0.0);
    for (int i = 0; i < 4; ++i) fresh.next(kNaN);
    ASSERT_EQ(fresh.duration, 4u);
    for (double x : {0.0, 0.001, -0.002, 0.0}) EXPECT_EQ(set.next(x), fresh.next(x));
    EXPECT_EQ(set.ln_duration_factorial, fresh.ln_duration_factorial);
}

TEST(Hsmm, FixedLawsAndBlockedSwitches) {
    EXPECT_EQ(DurationLaw::fixed(3).probability(2), 0.0);
    // A fixed law gives probability 1 at its exact length and 0 at any other.
    EXPECT_EQ(DurationLaw::fixed(3).probability(3), 1.0);

    // Runs of exactly one bar: at length 1 every switch score is 0.0, at
    // length 2 the stay score is 0.0.
    Hsmm fixed;
    fixed.durations = {DurationLaw::fixed(1), DurationLaw::fixed(1)};
    fixed.means = {0.0, 0.0};
    fixed.stds = {1.0, 1.0};
    const Regime L = Regime::Low, H = Regime::High;
    // Each call copies fixed, so both sequences start from a new model.
    EXPECT_EQ(regimes_of(fixed, std::vector<double>(6, 0.0)), (std::vector<Regime>{L, L, H, L, H, L}));
    // A law that a fresh run cannot meet (length 2) is never switched into.
    fixed.durations = {DurationLaw::fixed(2), DurationLaw::fixed(1)};
    // State 0 needs a run of 2 but any switch starts a run of 1, so once in High the model never
    // returns to Low.
    EXPECT_EQ(regimes_of(fixed, std::vector<double>(6, 0.0)), (std::vector<Regime>{L, H, H, H, H, H}));

    Hsmm blocked;
    blocked.transition = {{1.0, 0.0}, {0.0, 1.0}};
    // An identity transition matrix never lets the model leave state 0.
    EXPECT_EQ(regimes_of(blocked, std::vector<double>(12, -0.002)), std::vector<Regime>(12, L));

    Hsmm three;
    three.transition = {{0.0, 0.0, 1.0}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}};
    three.means = {0.0, 1.0, 2.0};
    three.stds = {0.5, 0.5, 0.5};
    three.durations = {DurationLaw::poisson(3.0), DurationLaw::poisson(3.0), DurationLaw::poisson(3.0)};
    three.n_states = 3;
    three.next(0.0);
    // From state 0 the only allowed move is to state 2, whose mean matches the input.
    EXPECT_EQ(three.next(2.0), Regime::state(2));
}

TEST(Hsmm, MalformedModelsThrow) {
    Hsmm out;
    out.current = 5;
    // A current of 5 is out of range. The first bar still answers Low, and the second throws
    // out_of_range.
    EXPECT_EQ(out.next(0.0), Regime::Low);
    EXPECT_THROW(out.next(0.0), std::out_of_range);
    Hsmm bad_lambda;
    bad_lambda.durations[0] = DurationLaw::poisson(0.0);
    bad_lambda.next(0.0);
    // The zero lambda is first used on the second bar. Its domain_error leaves duration at 0.
    EXPECT_THROW(bad_lambda.next(0.0), std::domain_error);
    EXPECT_EQ(bad_lambda.duration, 0u);
    Hsmm nan_lambda;
    // A NaN lambda on state 1 throws in the same way.
    nan_lambda.durations[1] = DurationLaw::poisson(kNaN);
    nan_lambda.next(0.0);
    EXPECT_THROW(nan_lambda.next(0.0), std::domain_error);
}

TEST(HmmGas, WorkedSteps) {
    HmmGas m;
    EXPECT_EQ(m.next(0.0), Regime::Low);
    // After a first return of 0.0 the probabilities are 2/3 and 1/3, so Low.
    EXPECT_DOUBLE_EQ(m.probs[0], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(m.probs[1], 1.0 / 3.0);
    EXPECT_EQ(m.factors[0], 1.9083333333333334);
    EXPECT_EQ(m.factors[1], 1.8916666666666666);
    // A return of -0.03 moves about 93% of the probability to the second state, so High.
    EXPECT_EQ(m.next(-0.03), Regime::High);
    EXPECT_EQ(m.probs[0], 0.06759260837769691);
    EXPECT_EQ(m.probs[1], 0.932407391622303);
}

TEST(HmmGas, EqualOrKeptProbabilities) {
    HmmGas first_nan;
    // On a first NaN the two probabilities are 0.5 each and High is the answer.
    EXPECT_EQ(first_nan.next(kNaN), Regime::High);  // 0.5 against 0.5
    EXPECT_EQ(first_nan.probs[0], 0.5);
    // With a score term of 0, the factor is 0.9 * 2.0 + 0.1 = 1.9.
    EXPECT_EQ(first_nan.factors[0], 0.9 * 2.0 + (0.1 + 0.05 * 0.0));

    HmmGas m;
    EXPECT_EQ(m.next(0.0), Regime::Low);
    const double p0 = m.probs[0];
    EXPECT_EQ(m.next(kNaN), Regime::Low);
    // A NaN and a return whose densities underflow both leave the probabilities as they were.
    EXPECT_EQ(m.next(5.0), Regime::Low);  // both densities underflow
    EXPECT_EQ(m.probs[0], p0);
}

// Thresholds are sorted first, so {1, 0} works like {0, 1}. The bucket is the number of thresholds
// at or below x: none gives Low, and exceeding the top threshold strictly gives High. Example: {1,
// 2, 2, 3} at 2.0 counts three, state(3), while 3.0 counts four, state(4), and only 3.5 gives
// High. An empty list answers Low even for NaN.
TEST(Tar, Buckets) {
    struct Case {
        std::vector<double> thresholds;
        double x;
        Regime want;
    };
    const std::vector<Case> cases = {
        {{0.0, 1.0}, -0.5, Regime::Low},      {{1.0, 0.0}, -0.5, Regime::Low},
        {{0.0, 1.0}, 0.0, Regime::state(1)},  {{1.0, 0.0}, 0.5, Regime::state(1)},
        {{0.0, 1.0}, 1.0, Regime::state(2)},  {{0.0, 1.0}, 1.5, Regime::High},
        {{0.0}, -1.0, Regime::Low},           {{0.0}, 0.0, Regime::state(1)},
        {{0.0}, 1.0, Regime::High},           {{}, kNaN, Regime::Low},
        {{}, 5.0, Regime::Low},               {{1, 2, 2, 3}, 2.0, Regime::state(3)},
        {{3, 2, 1, 2}, 2.5, Regime::state(3)}, {{1, 2, 2, 3}, 3.0, Regime::state(4)},
        {{1, 2, 2, 3}, 0.5, Regime::Low},     {{1, 2, 2, 3}, 3.5, Regime::High},
        {{-kInf, kInf}, -kInf, Regime::state(1)}, {{-kInf, kInf}, kInf, Regime::state(2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tar(c.thresholds).next(c.x), c.want) << c.x;
    }
    // 300 thresholds: the bucket number keeps its low 8 bits.
    std::vector<double> many;
    for (int i = 0; i < 300; ++i) many.push_back(i);
    // 261 thresholds lie at or below 260.5, and 261 kept to its low 8 bits is 5.
    EXPECT_EQ(Tar(many).next(260.5), Regime::state(261 % 256));
}

TEST(Tar, NaNsThrow) {
    // A NaN among two or more thresholds fails at construction.
    EXPECT_THROW(Tar({1.0, kNaN}), std::invalid_argument);
    EXPECT_THROW(Tar({kNaN, 1.0, 2.0}), std::invalid_argument);
    // A single NaN threshold constructs but fails on the first bar.
    Tar single({kNaN});
    EXPECT_THROW(single.next(0.0), std::invalid_argument);
    // A NaN input fails once any threshold is held.
    EXPECT_THROW(Tar({1.0}).next(kNaN), std::invalid_argument);
    EXPECT_THROW(Tar({1.0, 2.0}).next(kNaN), std::invalid_argument);
    std::vector<double> t = {2.0, 1.0, 2.0};
    // Ascending order, and duplicates are kept.
    Tar::sort_thresholds(t);
    EXPECT_EQ(t, (std::vector<double>{1.0, 2.0, 2.0}));
}

// Each regime totals the weights of its entries. A missing weight counts as 1 and extra weights
// are ignored. Example: {3.0} with {L, H, H} gives Low 3 against High 1 + 1 = 2, so Low. An empty
// regime list gives Low, and a weight of -1 on Low lets High win with 1.
TEST(EnsembleVote, Cases) {
    const Regime L = Regime::Low, H = Regime::High;
    struct Case {
        std::vector<double> weights;
        std::vector<Regime> regimes;
        Regime want;
    };
    const std::vector<Case> cases = {
        {{1.0, 2.0}, {}, L},
        {{}, {H, L, H}, H},
        {{0.4, 0.6}, {H, L}, L},
        {{0.5, 0.5}, {H, L}, H},  // a tie goes to the regime seen first
        {{0.5, 0.5}, {L, H}, L},
        {{3.0}, {L, H, H}, L},
        {{1.0, 2.0}, {L, H}, H},
        {{1.0, 2.0}, {Regime::Bear, Regime::Bull}, Regime::Bull},
        {{}, {Regime::state(1), Regime::state(2), Regime::state(2)}, Regime::state(2)},
        {{}, {Regime(H.tag, 1), Regime(H.tag, 2), L}, H},  // the index does not split High
        {{kNaN, 1.0}, {L, H}, H},                            // a NaN total lets the later entry win
        {{1.0, kNaN}, {L, H}, H},
        {{kNaN, 1.0, 0.5}, {L, H, Regime::Bull}, H},
        {{-1.0}, {L, H}, H},
        {{2.0, 1.0, 1.0, 5.0}, {Regime::Bull, Regime::Bull, H}, Regime::Bull},
    };
    for (const Case& c : cases) {
        // Three calls on the same inputs must agree, so no state may carry over between calls.
        for (int rep = 0; rep < 3; ++rep) EXPECT_EQ(ensemble_vote(c.weights, c.regimes), c.want);
    }

    // Many models: the same first-appearance rule.
    std::vector<Regime> many;
    std::vector<double> weights;
    for (int i = 0; i < 40; ++i) {
        // state(300) becomes state(44) once the index keeps its low 8 bits.
        const Regime cycle[] = {Regime::state(300), H, Regime::state(3), Regime::Bull};
        many.push_back(cycle[i % 4]);
        weights.push_back(i % 4 == 2 ? 2.0 : 1.0);
    }
    EXPECT_EQ(ensemble_vote({}, many), Regime::state(44));  // four-way tie: seen first
    // Each entry appears 10 times; state(3) entries weigh 2 each, so it totals 20 against 10 for
    // the others.
    EXPECT_EQ(ensemble_vote(weights, many), Regime::state(3));
    weights[1] = kNaN;  // High's total is NaN: the entries after it win over it
    EXPECT_EQ(ensemble_vote(weights, many), Regime::state(3));
}

TEST(Plugins, WorkedSequencesThroughTheNumberTables) {
    const std::vector<double> eight = {0.0, 0.001, 0.001, 0.001, 0.001, -0.03, -0.03, 0.001};
    std::vector<std::uint32_t> got;

    BullBearHMM hmm = BullBearHMM::bull_bear();
    // The HMM turns Bear at -0.05 and stays Bear on the small gains that follow.
    for (double x : {0.001, -0.05, -0.05, 0.002, 0.003}) got.push_back(hmm_number(hmm.next(x)));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 2, 2, 2, 2}));

    got.clear();
    Hsmm hsmm;
    for (double x : eight) got.push_back(two_state_number(hsmm.next(x)));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 1, 1, 1, 1, 1, 1, 0}));

    got.clear();
    HmmGas gas;
    for (double x : eight) got.push_back(two_state_number(gas.next(x)));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 1, 1, 1}));

    got.clear();
    std::vector<double> vols;
    MsGarch garch;
    for (double x : eight) {
        const MsGarchResult r = garch.next(x);
        got.push_back(label_number(r.regime));
        vols.push_back(r.estimated_vol);
    }
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(vols[0], 0.01);
    EXPECT_NEAR(vols[1], 0.0100558, 5e-8);

    got.clear();
    Tar tar({2.0, 1.0});
    // With thresholds {1, 2}: 0.5 is Low (0), 1.0 and 1.5 are state(1) (5), 2.0 is state(2) (6),
    // and 2.5 is High (1).
    for (double x : {0.5, 1.0, 1.5, 2.0, 2.5}) got.push_back(label_number(tar.next(x)));
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0, 5, 5, 6, 1}));
}

namespace {
struct Bar {
    double high, low, close;
};
// Takes the clusterer by value, so each call starts from the caller's state.
std::vector<Regime> cluster(VolatilityClusterer vc, const std::vector<Bar>& bars) {
    std::vector<Regime> out;
    for (const Bar& b : bars) out.push_back(vc.next(b.high, b.low, b.close));
    return out;
}
// A bar of range r at 100 with its close in the middle. With an ATR period of 1 the smoothed value
// is r, as the centroid of 1.0 after the first bar of range 1 shows.
Bar range_bar(double r) { return {100.0 + r, 100.0, 100.0 + r / 2.0}; }
}  // namespace

TEST(VolatilityClusterer, WorkedTwentyFourBars) {
    // min_ready is the larger of window_size and 10 * k, here 20 either way.
    VolatilityClusterer vc(1, 20, 2);
    EXPECT_EQ(vc.min_ready, 20u);
    for (int bar = 1; bar <= 24; ++bar) {
        // Bars 1 to 10 have range 1, bars 11 to 20 range 3, and bars 21 to 24 range 0.2.
        const double r = bar <= 10 ? 1.0 : bar <= 20 ? 3.0 : 0.2;
        const Bar b = range_bar(r);
        const Regime got = vc.next(b.high, b.low, b.close);
        if (bar == 1) {
            EXPECT_EQ(vc.centroids, (std::vector<double>{1.0, 0.0}));
        }
        if (bar == 20) {
            EXPECT_NEAR(vc.centroids[0], 2.898607, 1e-6);
            EXPECT_EQ(vc.centroids[1], 0.0);
        }
        // Bars 1 to 19 are warm-up and answer Low. Bars 20 and 21 join the higher centroid, and
        // from bar 22 the 0.2 values have built their own centroid near 0.2.
        const Regime want = (bar == 20 || bar == 21) ? Regime::High : Regime::Low;
        EXPECT_EQ(got, want) << "bar " << bar;
        if (bar >= 22) {
            EXPECT_NEAR(vc.centroids[1], 0.2, 1e-12);
        }
    }
}

TEST(VolatilityClusterer, ZeroRangeBarsSeedFromTheWindow) {
    VolatilityClusterer vc(3, 30, 3);
    for (int i = 0; i < 5; ++i) vc.next(100.0, 100.0, 100.0);
    EXPECT_EQ(vc.centroids, (std::vector<double>{0.0, 0.0, 0.0}));
    // While every centroid is 0 each bar re-seeds them all with counts of 1, and the bar's value
    // then joins centroid 0, the first of equally near centroids.
    EXPECT_EQ(vc.counts, (std::vector<std::uint64_t>{2, 1, 1}));  // re-seeded every bar, then joined
    // The first positive smoothed range seeds the top centroid and joins it.
    vc.next(101.0, 100.0, 100.5);
    EXPECT_EQ(vc.centroids[2], 0.5);
    EXPECT_EQ(vc.counts[2], 2u);
    EXPECT_EQ(vc.centroids[0], 0.0);
    EXPECT_EQ(vc.centroids[1], 0.0);

    // Halfway between two centroids joins the lower-numbered one.
    VolatilityClusterer half(1, 100, 2);
    half.next(100.0, 100.0, 100.0);
    half.centroids = {1.0, 3.0};
    half.counts = {1, 1};
    half.next(102.0, 100.0, 101.0);
    // A value of 2 lies halfway between 1 and 3 and joins centroid 0.
    EXPECT_EQ(half.counts, (std::vector<std::uint64_t>{2, 1}));
}

TEST(VolatilityClusterer, RanksInTheMiddleAndWindowTooShort) {
    // 10 * k above window_size: never ready.
    std::vector<Bar> bars;
    for (int i = 0; i < 60; ++i) bars.push_back(range_bar(1.0 + (i % 7)));
    // A window of 10 can never hold the 20 values that 10 * k asks for, so every bar stays
    // warm-up. A window of 0 holds even fewer.
    for (Regime r : cluster(VolatilityClusterer(1, 10, 2), bars)) EXPECT_EQ(r, Regime::Low);
    for (Regime r : cluster(VolatilityClusterer(2, 0, 2), bars)) EXPECT_EQ(r, Regime::Low);

    // Zero range first so that four centroids are seeded, then ranks 0 .. 3.
    VolatilityClusterer vc(1, 40, 4);
    for (int i = 0; i < 39; ++i) vc.next(100.0, 100.0, 100.0);
    // Centroids set by hand. Each range below equals one centroid exactly, so joining leaves it in
    // place, and the rank is the number of centroids below it. Example: range 3 joins centroid 0
    // (value 3), which has 1 and 2 below it, giving state(2).
    vc.centroids = {3.0, 1.0, 2.0, 4.0};
    const Regime want[] = {Regime::Low, Regime::state(1), Regime::state(2), Regime::High};
    const double ranges[] = {1.0, 2.0, 3.0, 4.0};
    for (int i = 0; i < 4; ++i) {
        // Each case steps its own copy of the same warmed-up state.
        VolatilityClusterer c = vc;
        EXPECT_EQ(c.next(100.0 + ranges[i], 100.0, 100.0), want[i]) << i;
    }
    // Equal centroids rank by their number.
    VolatilityClusterer eq = vc;
    eq.centroids = {2.0, 2.0, 2.0, 2.0};
    // All centroids are equal, so a value of 2 joins centroid 0, and no centroid ranks below it.
    EXPECT_EQ(eq.next(102.0, 100.0, 100.0), Regime::Low);
    eq.centroids = {5.0, 2.0, 2.0, 2.0};
    // The value joins centroid 1, the first of the equal 2.0s. Centroids 2 and 3 are equal but
    // numbered higher, so its rank is 0.
    EXPECT_EQ(eq.next(102.0, 100.0, 100.0), Regime::Low);
}

TEST(VolatilityClusterer, DegenerateSizes) {
    for (std::uint64_t k : {0u, 1u}) {
        VolatilityClusterer vc(14, 100, k);
        // A k of 0 or 1 throws on every call.
        EXPECT_THROW(vc.next(101.0, 99.0, 100.0), std::invalid_argument);
        EXPECT_THROW(vc.next(101.0, 99.0, 100.0), std::invalid_argument);
    }
    // Huge sizes construct without allocating and run zero bars.
    VolatilityClusterer huge(kMax64, kMax64, kMax64);
    // 10 * k would overflow here, and min_ready stops at the largest value instead.
    EXPECT_EQ(huge.min_ready, kMax64);
    EXPECT_THROW(huge.next(101.0, 99.0, 100.0), std::length_error);
    VolatilityClusterer tenfold(14, 10, kMax64 / 4);
    EXPECT_EQ(tenfold.min_ready, kMax64);
    // A huge window grows with the bars; every bar is warm-up.
    VolatilityClusterer wide(14, kMax64, 2);
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(wide.next(101.0 + i % 3, 99.0, 100.0), Regime::Low);
    // The window keeps every bar, since window_size is never reached.
    EXPECT_EQ(wide.window.len(), 3000u);
}

namespace {
// The clusterer with all k clusters held from the first bar: the reference
// form the state's held-prefix storage must match bit for bit.
struct AllClustersHeld {
    // min_ready is the larger of ws and 10 * kk. The window drops its oldest value once it holds
    // window_size values.
    AllClustersHeld(std::uint64_t atr_period, std::uint64_t ws, std::uint64_t kk)
        : atr(atr_period), window_size(ws), k(kk), centroids(kk, 0.0), counts(kk, 0),
          min_ready(ws > 10 * kk ? ws : 10 * kk) {}
    Regime next(double high, double low, double close) {
        const double v = atr.next(high, low, close);
        if (window.size() >= window_size && !window.empty()) window.erase(window.begin());
        window.push_back(v);
        // Seeding happens only while every centroid is exactly 0.0 and at least k values are held.
        // It places centroid i at sorted position i * (n - 1) / (k - 1). Example: n = 40 and k = 4
        // give positions 0, 13, 26 and 39.
        if (window.size() >= k) {
            bool all_zero = true;
            for (double c : centroids) all_zero = all_zero && c == 0.0;
            if (all_zero) {
                std::vector<double> sorted = window;
                VolatilityClusterer::sort_window(sorted);
                for (std::uint64_t i = 0; i < k; ++i) {
                    centroids[i] = sorted[(i * (sorted.size() - 1)) / (k - 1)];
                    counts[i] = 1;
                }
            }
        }
        std::uint64_t h = 0;
        double best = std::numeric_limits<double>::max();
        for (std::uint64_t i = 0; i < k; ++i) {
            // A strict comparison keeps the first of equally near centroids. A NaN distance never
            // compares true, so a NaN value joins centroid 0.
            if (best > std::fabs(v - centroids[i])) {
                h = i;
                best = std::fabs(v - centroids[i]);
            }
        }
        counts[h] += 1;
        // The centroid moves by the gap divided by the square root of its new count. Example: a
        // centroid at 0 with a count of 1 meets v = 1, and the count of 2 moves it to 1 / sqrt(2),
        // about 0.707.
        centroids[h] = (v - centroids[h]) * (1.0 / std::sqrt(static_cast<double>(counts[h]))) + centroids[h];
        if (window.size() < min_ready) return Regime::Low;
        std::uint64_t r = 0;
        for (std::uint64_t i = 0; i < k; ++i) {
            // The rank counts centroids below h, or equal to it and numbered lower, so equal
            // centroids rank by number.
            if (centroids[i] < centroids[h] || (centroids[i] == centroids[h] && i < h)) ++r;
        }
        return r == 0 ? Regime::Low : r == k - 1 ? Regime::High : Regime::state(r);
    }
    EmaAtr atr;
    std::uint64_t window_size, k;
    std::vector<double> window, centroids;
    std::vector<std::uint64_t> counts;
    std::uint64_t min_ready;
};
}  // namespace

TEST(VolatilityClusterer, HoldsOnlyTheClustersBarsJoinedWithTheSameResults) {
    // More clusters than held at first (64): joined clusters grow the held
    // prefix, a seeding makes all k, the clusters not held rank as 0.0.
    struct Case { std::uint64_t atr_period, window_size, k; int zero_bars; };
    // Ranked once the window holds 10 k values (window_size at least that).
    for (Case c : {Case{3, 650, 65, 0}, Case{1, 1000, 100, 0}, Case{2, 700, 70, 120}, Case{5, 10, 200, 0}}) {
        VolatilityClusterer vc(c.atr_period, c.window_size, c.k);
        AllClustersHeld ref(c.atr_period, c.window_size, c.k);
        std::uint64_t seed = 17 + c.k;
        for (int i = 0; i < 2500; ++i) {
            // A 64-bit linear congruential step; the top 24 bits are scaled into [0, 3).
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double r = i < c.zero_bars ? 0.0 : static_cast<double>(seed >> 40) / 16777216.0 * 3.0;
            const Regime got = vc.next(100.0 + r, 100.0, 100.0 + r / 2.0);
            ASSERT_EQ(got, ref.next(100.0 + r, 100.0, 100.0 + r / 2.0)) << "k " << c.k << " bar " << i;
            ASSERT_LE(vc.centroids.size(), c.k);
            for (std::uint64_t j = 0; j < c.k; ++j) {
                const double held = j < vc.centroids.size() ? vc.centroids[j] : 0.0;
                // memcmp compares the bits, so 0.0 against -0.0 and NaN against NaN count as
                // different. Clusters not held must equal 0.0.
                ASSERT_EQ(std::memcmp(&held, &ref.centroids[j], sizeof(double)), 0) << "k " << c.k << " bar " << i;
            }
        }
    }
    // A huge k holds a few clusters while the bars run.
    VolatilityClusterer huge(14, 100, std::uint64_t{1} << 40);
    for (int i = 0; i < 3000; ++i) EXPECT_EQ(huge.next(101.0 + i % 7, 99.0, 100.0), Regime::Low);
    EXPECT_LE(huge.centroids.size(), 6000u);
}

TEST(VolatilityClusterer, NaNsFlowUntilASortMeetsThem) {
    // A null high on the first bar: every smoothed value is NaN; the ranking throws.
    VolatilityClusterer first(3, 20, 2);
    for (int i = 0; i < 19; ++i) {
        // A NaN high on bar 1 makes every smoothed value NaN. The 19 warm-up bars still answer
        // Low, and the 20th bar ranks and throws.
        EXPECT_EQ(first.next(i == 0 ? kNaN : 101.0, 99.0, 100.0), Regime::Low);
    }
    EXPECT_THROW(first.next(101.0, 99.0, 100.0), std::invalid_argument);

    // Zero-range bars, then a bar whose smoothed value is NaN: the seeding sort throws.
    VolatilityClusterer seeding(3, 20, 2);
    for (int i = 0; i < 5; ++i) seeding.next(100.0, 100.0, 100.0);
    // The zero-range bars keep every centroid at 0, so this bar re-seeds, and its NaN reaches the
    // sort.
    EXPECT_THROW(seeding.next(kNaN, kNaN, 100.0), std::invalid_argument);

    // Fewer values than k: no seeding, the NaN goes to centroid 0 and never reaches a sort.
    VolatilityClusterer early(3, 30, 2);
    EXPECT_EQ(early.next(kNaN, kNaN, 100.0), Regime::Low);
    // Centroid 0 is now NaN, so the centroids are never all zero again and no seeding sort ever
    // runs. With a window of 30 the next 20 bars are still warm-up.
    EXPECT_TRUE(std::isnan(early.centroids[0]));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(early.next(101.0, 99.0, 100.0), Regime::Low);

    std::vector<double> w = {2.0, kNaN, 1.0};
    // The sort itself rejects a NaN anywhere in the window.
    EXPECT_THROW(VolatilityClusterer::sort_window(w), std::invalid_argument);
}
