// The streaming-core and filter objects of the binding against their core
// states: every object is built through its constructor entry and, beside
// it, the same core state directly; both are stepped over one seeded random
// walk (NaN, infinities, zero ranges, a gap) and every record field must be
// equal bit for bit. The batch entry must give the object's values, warm-up
// included, for unequal list lengths and empty lists.
#include <gtest/gtest.h>


#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/fractals.hpp"
#include "core/src/indicators/iir_filters.hpp"
#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/atr_stops.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/hilbert_ta.hpp"
#include "core/src/indicators/incremental/macd.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/simple.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/indicators/mama.hpp"
#include "core/src/indicators/trend_indicators.hpp"

#include "python/tests/binding_object_cases.hpp"

extern "C" {
// Each row declares one indicator's C entries from five groups, which must match how cases() calls
// them. The groups are the name, the constructor parameters, the per-step parameters after the
// handle, the step's return type and the batch parameters. The return type is double where the
// core gives one value and B where the case projects a record of several fields. Batch order
// differs between indicators: adosc takes its four lists before 3 and 10, while adx takes 14
// before its three lists.
OBJECT_ENTRIES(adosc, (U, U, S*), (H, double, double, double, double, S*), double, (B, B, B, B, U, U, S*))
OBJECT_ENTRIES(adx, (U, S*), (H, double, double, double, S*), double, (U, B, B, B, S*))
OBJECT_ENTRIES(alma, (U, double, double, S*), (H, double, S*), double, (U, double, double, B, S*))
OBJECT_ENTRIES(aroon, (U, S*), (H, double, double, S*), B, (U, B, B, S*))
OBJECT_ENTRIES(atrts, (U, double, S*), (H, double, double, double, S*), B, (U, double, B, B, B, S*))
OBJECT_ENTRIES(bandpass, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(butterworth2, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(butterworth3, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(cci, (U, S*), (H, double, double, double, S*), double, (U, B, B, B, S*))
OBJECT_ENTRIES(dema, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(donchian, (U, S*), (H, double, double, S*), B, (B, B, U, S*))
OBJECT_ENTRIES(fractals, (S*), (H, double, double, S*), B, (B, B, S*))
OBJECT_ENTRIES(highpass, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(hma, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(htdcperiod, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(htdcphase, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(htphasor, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(htsine, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(httrendmode, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(ichimoku, (U, U, U, S*), (H, double, double, S*), B, (B, B, U, U, U, S*))
OBJECT_ENTRIES(keltner, (U, U, double, S*), (H, double, double, double, S*), B, (B, B, B, U, U, double, S*))
OBJECT_ENTRIES(macd, (U, U, U, S*), (H, double, S*), B, (U, U, U, B, S*))
OBJECT_ENTRIES(mama, (double, double, S*), (H, double, S*), B, (double, double, B, S*))
OBJECT_ENTRIES(mom, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(obv, (S*), (H, double, double, S*), double, (B, B, S*))
OBJECT_ENTRIES(roc, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(roofingfilter, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(sar, (double, double, S*), (H, double, double, S*), double, (double, double, B, B, S*))
OBJECT_ENTRIES(stoch, (U, U, U, S*), (H, double, double, double, S*), B, (B, B, B, U, U, U, S*))
OBJECT_ENTRIES(supersmoother, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(supertrend, (U, double, S*), (H, double, double, double, S*), B, (U, double, B, B, B, S*))
OBJECT_ENTRIES(t3, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(truncatedbandpass, (U, double, U, S*), (H, double, S*), double, (U, double, U, B, S*))
OBJECT_ENTRIES(ttmsqueeze, (U, double, double, S*), (H, double, double, double, S*), B,
               (U, double, double, B, B, B, S*))
OBJECT_ENTRIES(ultimatesmoother, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(universaloscillator, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(vortex, (U, S*), (H, double, double, double, S*), B, (U, B, B, B, S*))
OBJECT_ENTRIES(wavetrend, (U, U, U, S*), (H, double, double, double, S*), B, (U, U, U, B, B, B, S*))
OBJECT_ENTRIES(willr, (U, S*), (H, double, double, double, S*), double, (U, B, B, B, S*))
OBJECT_ENTRIES(wma, (U, S*), (H, double, S*), double, (U, B, S*))
}

namespace trelvan::binding {
namespace {

using namespace object_cases;

// Builds the table shared by both table-driven tests. In each case, the NEXT_n count equals the
// number of input series (four for HighLowCloseVolume, three for HighLowClose, two for HighLow and
// PriceVolume, one for Series). BATCH passes the lists l[...] in the order the batch row declares.
// The core factory receives the same parameters as the constructor call, so both sides start from
// the same state. The projection lists the record fields in the order the binding's record is
// compared; `one` is used where the step yields a single value.
std::vector<Case> cases() {
    using I = Inputs;
    // Two factories do not mirror their binding call: Stoch(5, 3, 0, 3, 0) must match stoch_new(5,
    // 3, 3), and UniversalOscillator(20.0) must match universaloscillator_new(20). Each equality
    // test pins down that mapping, so changing a core default breaks that case.
    return {
        {"Adosc", I::HighLowCloseVolume, [](S* s) { return ENTRY(constructor, adosc_new)(3, 10, s); }, NEXT_4(adosc),
         LIFE(adosc), BATCH(adosc, l[0], l[1], l[2], l[3], 3, 10), core<Adosc>([] { return Adosc(3, 10); }, one)},
        {"Adx", I::HighLowClose, [](S* s) { return ENTRY(constructor, adx_new)(14, s); }, NEXT_3(adx), LIFE(adx),
         BATCH(adx, 14, l[0], l[1], l[2]), core<Adx>([] { return Adx(14); }, one)},
        {"Alma", I::Series, [](S* s) { return ENTRY(constructor, alma_new)(9, 0.85, 6.0, s); }, NEXT_1(alma),
         LIFE(alma), BATCH(alma, 9, 0.85, 6.0, l[0]), core<Alma>([] { return Alma(9, 0.85, 6.0); }, one)},
        {"Aroon", I::HighLow, [](S* s) { return ENTRY(constructor, aroon_new)(14, s); }, NEXT_2(aroon), LIFE(aroon),
         BATCH(aroon, 14, l[0], l[1]),
         core<Aroon>([] { return Aroon(14); }, [](const AroonValues& v) { return fields(v.up, v.down); })},
        {"AtrTs", I::HighLowClose, [](S* s) { return ENTRY(constructor, atrts_new)(10, 2.5, s); }, NEXT_3(atrts),
         LIFE(atrts), BATCH(atrts, 10, 2.5, l[0], l[1], l[2]),
         core<AtrTs>([] { return AtrTs(10, 2.5); },
                     [](const ::trelvan::AtrTsResult& v) { return fields(v.stop, v.direction); })},
        {"Bandpass", I::Series, [](S* s) { return ENTRY(constructor, bandpass_new)(20, 0.3, s); }, NEXT_1(bandpass),
         LIFE(bandpass), BATCH(bandpass, 20, 0.3, l[0]), core<Bandpass>([] { return Bandpass(20, 0.3); }, one)},
        {"Butterworth2", I::Series, [](S* s) { return ENTRY(constructor, butterworth2_new)(10, s); },
         NEXT_1(butterworth2), LIFE(butterworth2), BATCH(butterworth2, 10, l[0]),
         core<Butterworth2>([] { return Butterworth2(10); }, one)},
        {"Butterworth3", I::Series, [](S* s) { return ENTRY(constructor, butterworth3_new)(10, s); },
         NEXT_1(butterworth3), LIFE(butterworth3), BATCH(butterworth3, 10, l[0]),
         core<Butterworth3>([] { return Butterworth3(10); }, one)},
        {"Cci", I::HighLowClose, [](S* s) { return ENTRY(constructor, cci_new)(20, s); }, NEXT_3(cci), LIFE(cci),
         BATCH(cci, 20, l[0], l[1], l[2]), core<Cci>([] { return Cci(20); }, one)},
        {"Dema", I::Series, [](S* s) { return ENTRY(constructor, dema_new)(10, s); }, NEXT_1(dema), LIFE(dema),
         BATCH(dema, 10, l[0]), core<Dema>([] { return Dema(10); }, one)},
        {"Donchian", I::HighLow, [](S* s) { return ENTRY(constructor, donchian_new)(20, s); }, NEXT_2(donchian),
         LIFE(donchian), BATCH(donchian, l[0], l[1], 20),
         core<Donchian>([] { return Donchian(20); },
                        [](const BandsValue& v) { return fields(v.upper, v.middle, v.lower); })},
        {"Fractals", I::HighLow, [](S* s) { return ENTRY(constructor, fractals_new)(s); }, NEXT_2(fractals),
         LIFE(fractals), BATCH(fractals, l[0], l[1]),
         core<Fractals>([] { return Fractals(); },
                        [](const FractalsOutput& v) { return fields(v.bearish, v.bullish); })},
        {"HighPass", I::Series, [](S* s) { return ENTRY(constructor, highpass_new)(10, s); }, NEXT_1(highpass),
         LIFE(highpass), BATCH(highpass, 10, l[0]), core<HighPass>([] { return HighPass(10); }, one)},
        {"Hma", I::Series, [](S* s) { return ENTRY(constructor, hma_new)(9, s); }, NEXT_1(hma), LIFE(hma),
         BATCH(hma, 9, l[0]), core<Hma>([] { return Hma(9); }, one)},
        {"HtDcPeriod", I::Series, [](S* s) { return ENTRY(constructor, htdcperiod_new)(s); }, NEXT_1(htdcperiod),
         LIFE(htdcperiod), BATCH(htdcperiod, l[0]), core<HtDcPeriod>([] { return HtDcPeriod(); }, one)},
        {"HtDcPhase", I::Series, [](S* s) { return ENTRY(constructor, htdcphase_new)(s); }, NEXT_1(htdcphase),
         LIFE(htdcphase), BATCH(htdcphase, l[0]), core<HtDcPhase>([] { return HtDcPhase(); }, one)},
        {"HtPhasor", I::Series, [](S* s) { return ENTRY(constructor, htphasor_new)(s); }, NEXT_1(htphasor),
         LIFE(htphasor), BATCH(htphasor, l[0]),
         core<HtPhasor>([] { return HtPhasor(); },
                        [](const HtPhasorOutput& v) { return fields(v.in_phase, v.quadrature); })},
        {"HtSine", I::Series, [](S* s) { return ENTRY(constructor, htsine_new)(s); }, NEXT_1(htsine), LIFE(htsine),
         BATCH(htsine, l[0]),
         core<HtSine>([] { return HtSine(); }, [](const HtSineOutput& v) { return fields(v.sine, v.leadsine); })},
        {"HtTrendMode", I::Series, [](S* s) { return ENTRY(constructor, httrendmode_new)(s); }, NEXT_1(httrendmode),
         LIFE(httrendmode), BATCH(httrendmode, l[0]), core<HtTrendMode>([] { return HtTrendMode(); }, one)},
        {"Ichimoku", I::HighLow, [](S* s) { return ENTRY(constructor, ichimoku_new)(9, 26, 52, s); },
         NEXT_2(ichimoku), LIFE(ichimoku), BATCH(ichimoku, l[0], l[1], 9, 26, 52),
         core<Ichimoku>([] { return Ichimoku(9, 26, 52); },
                        [](const IchimokuValue& v) { return fields(v.tenkan, v.kijun, v.senkou_a, v.senkou_b); })},
        {"Keltner", I::HighLowClose, [](S* s) { return ENTRY(constructor, keltner_new)(20, 10, 2.0, s); },
         NEXT_3(keltner), LIFE(keltner), BATCH(keltner, l[0], l[1], l[2], 20, 10, 2.0),
         core<Keltner>([] { return Keltner(20, 10, 2.0); },
                       [](const BandsValue& v) { return fields(v.upper, v.middle, v.lower); })},
        {"Macd", I::Series, [](S* s) { return ENTRY(constructor, macd_new)(12, 26, 9, s); }, NEXT_1(macd),
         LIFE(macd), BATCH(macd, 12, 26, 9, l[0]),
         core<Macd>([] { return Macd(12, 26, 9); },
                    [](const MacdOutput& v) { return fields(v.macd, v.signal, v.histogram); })},
        {"Mama", I::Series, [](S* s) { return ENTRY(constructor, mama_new)(0.5, 0.05, s); }, NEXT_1(mama),
         LIFE(mama), BATCH(mama, 0.5, 0.05, l[0]),
         core<Mama>([] { return Mama(0.5, 0.05); }, [](const MamaOutput& v) { return fields(v.mama, v.fama); })},
        {"Mom", I::Series, [](S* s) { return ENTRY(constructor, mom_new)(10, s); }, NEXT_1(mom), LIFE(mom),
         BATCH(mom, 10, l[0]), core<Mom>([] { return Mom(10); }, one)},
        {"Obv", I::PriceVolume, [](S* s) { return ENTRY(constructor, obv_new)(s); }, NEXT_2(obv), LIFE(obv),
         BATCH(obv, l[0], l[1]), core<Obv>([] { return Obv(); }, one)},
        {"Roc", I::Series, [](S* s) { return ENTRY(constructor, roc_new)(10, s); }, NEXT_1(roc), LIFE(roc),
         BATCH(roc, 10, l[0]), core<Roc>([] { return Roc(10); }, one)},
        {"RoofingFilter", I::Series, [](S* s) { return ENTRY(constructor, roofingfilter_new)(48, 10, s); },
         NEXT_1(roofingfilter), LIFE(roofingfilter), BATCH(roofingfilter, 48, 10, l[0]),
         core<RoofingFilter>([] { return RoofingFilter(48, 10); }, one)},
        {"Sar", I::HighLow, [](S* s) { return ENTRY(constructor, sar_new)(0.02, 0.2, s); }, NEXT_2(sar), LIFE(sar),
         BATCH(sar, 0.02, 0.2, l[0], l[1]), core<Sar>([] { return Sar(0.02, 0.2); }, one)},
        {"Stoch", I::HighLowClose, [](S* s) { return ENTRY(constructor, stoch_new)(5, 3, 3, s); }, NEXT_3(stoch),
         LIFE(stoch), BATCH(stoch, l[0], l[1], l[2], 5, 3, 3),
         core<Stoch>([] { return Stoch(5, 3, 0, 3, 0); }, [](const StochValues& v) { return fields(v.k, v.d); })},
        {"SuperSmoother", I::Series, [](S* s) { return ENTRY(constructor, supersmoother_new)(10, s); },
         NEXT_1(supersmoother), LIFE(supersmoother), BATCH(supersmoother, 10, l[0]),
         core<SuperSmoother>([] { return SuperSmoother(10); }, one)},
        {"SuperTrend", I::HighLowClose, [](S* s) { return ENTRY(constructor, supertrend_new)(10, 3.0, s); },
         NEXT_3(supertrend), LIFE(supertrend), BATCH(supertrend, 10, 3.0, l[0], l[1], l[2]),
         core<SuperTrend>([] { return SuperTrend(10, 3.0); },
                          [](const ::trelvan::SuperTrendResult& v) { return fields(v.value, v.direction); })},
        {"T3", I::Series, [](S* s) { return ENTRY(constructor, t3_new)(5, 0.7, s); }, NEXT_1(t3), LIFE(t3),
         BATCH(t3, 5, 0.7, l[0]), core<T3>([] { return T3(5, 0.7); }, one)},
        {"TruncatedBandpass", I::Series, [](S* s) { return ENTRY(constructor, truncatedbandpass_new)(20, 0.1, 10, s); },
         NEXT_1(truncatedbandpass), LIFE(truncatedbandpass), BATCH(truncatedbandpass, 20, 0.1, 10, l[0]),
         core<TruncatedBandpass>([] { return TruncatedBandpass(20, 0.1, 10); }, one)},
        {"TtmSqueeze", I::HighLowClose, [](S* s) { return ENTRY(constructor, ttmsqueeze_new)(20, 2.0, 1.5, s); },
         NEXT_3(ttmsqueeze), LIFE(ttmsqueeze), BATCH(ttmsqueeze, 20, 2.0, 1.5, l[0], l[1], l[2]),
         core<TtmSqueeze>([] { return TtmSqueeze(20, 2.0, 1.5); },
                          [](const TtmSqueezeValue& v) {
                              // The bool is projected to an int8_t of 1 or 0, so the comparison is
                              // made on a fixed integer value rather than on a bool.
                              return fields(v.histogram, static_cast<std::int8_t>(v.is_squeezed ? 1 : 0));
                          })},
        {"UltimateSmoother", I::Series, [](S* s) { return ENTRY(constructor, ultimatesmoother_new)(10, s); },
         NEXT_1(ultimatesmoother), LIFE(ultimatesmoother), BATCH(ultimatesmoother, 10, l[0]),
         core<UltimateSmoother>([] { return UltimateSmoother(10); }, one)},
        {"UniversalOscillator", I::Series, [](S* s) { return ENTRY(constructor, universaloscillator_new)(20, s); },
         NEXT_1(universaloscillator), LIFE(universaloscillator), BATCH(universaloscillator, 20, l[0]),
         core<UniversalOscillator>([] { return UniversalOscillator(20.0); }, one)},
        {"Vortex", I::HighLowClose, [](S* s) { return ENTRY(constructor, vortex_new)(14, s); }, NEXT_3(vortex),
         LIFE(vortex), BATCH(vortex, 14, l[0], l[1], l[2]),
         core<Vortex>([] { return Vortex(14); }, [](const VortexOutput& v) { return fields(v.plus, v.minus); })},
        {"WaveTrend", I::HighLowClose, [](S* s) { return ENTRY(constructor, wavetrend_new)(10, 21, 4, s); },
         NEXT_3(wavetrend), LIFE(wavetrend), BATCH(wavetrend, 10, 21, 4, l[0], l[1], l[2]),
         core<WaveTrend>([] { return WaveTrend(10, 21, 4); },
                         [](const WaveTrendValues& v) { return fields(v.wt1, v.wt2); })},
        {"Willr", I::HighLowClose, [](S* s) { return ENTRY(constructor, willr_new)(14, s); }, NEXT_3(willr),
         LIFE(willr), BATCH(willr, 14, l[0], l[1], l[2]), core<Willr>([] { return Willr(14); }, one)},
        {"Wma", I::Series, [](S* s) { return ENTRY(constructor, wma_new)(10, s); }, NEXT_1(wma), LIFE(wma),
         BATCH(wma, 10, l[0]), core<Wma>([] { return Wma(10); }, one)},
    };
}

// Runs every row of cases() through the shared helper. A wrong factory parameter or a wrong field
// order in one projection fails that row's case.
TEST(BindingIndicatorObjects, EveryRecordFieldEqualsTheCoreStateBitForBit) { expect_every_field_equals_the_core_state(cases()); }

// Uses the same table as the test above, so adding an indicator to cases() covers it in both tests
// at once.
TEST(BindingIndicatorObjects, BatchEqualsTheObjectForUnequalAndEmptyLists) { expect_batch_equals_the_object(cases()); }

// Checks the failure path of argument conversion for the function entry of vortex. The middle list
// buffer is malformed, and the call must report an error, return an empty buffer and leave no
// allocation alive.
TEST(BindingIndicatorObjects, VortexLowWithTrailingBytesReleasesEveryBuffer) {
    // Taken before any buffer is built, so the final comparison counts the high, low and close
    // buffers as well as any result.
    const std::uint64_t before = live_allocation_count();
    ByteWriter w(4);
    // A well-formed two-element list; only the bytes added after it make the argument invalid.
    write(w, std::vector<double>{1.0, 2.0});
    for (int i = 0; i < 3; ++i) w.u8(0);  // three bytes past the list
    // After this point no code in the test frees `low`. The count check at the end therefore holds
    // only if the call releases it.
    LumenBuffer low = w.finish();
    S st{};
    // The period is 14, high is {3, 4} and close is {2, 3}. Only the middle argument is malformed,
    // so the error text must name 'low'.
    LumenBuffer r = crossbind_trelvan_python_fn_func_vortex(14, list_arg({3.0, 4.0}), low, list_arg({2.0, 3.0}), &st);
    // ASSERT rather than EXPECT, so the lines below never read error text or buffer fields after
    // an unexpected success.
    ASSERT_EQ(st.code, 2);
    // The count in the message, 3, matches the three zero bytes written after the list.
    EXPECT_EQ(error_text(st), "Failed to convert arg 'low':\njunk data left in buffer after lifting (count: 3)");
    // Null data with zero length and zero capacity means no result buffer was made that would need
    // freeing.
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.len, 0u);
    EXPECT_EQ(r.capacity, 0u);
    // Equality with the count before the test means every buffer was released.
    EXPECT_EQ(live_allocation_count(), before);  // high, low and close released, no result made
}

// Eight threads step one object; every call sees the state left by the one
// before it. On a constant bar the accumulation line of `Adosc` rises by one
// per bar, so the k-th call overall returns the k-th value of one thread
// stepping alone: the results, sorted, must be those values, sorted.
TEST(BindingConcurrency, EightThreadsOnOneAdosc) {
    // With 8 threads of 500 steps each, the reference below makes 4000 single-threaded steps, one
    // per call the threads will make.
    constexpr int kThreads = 8;
    constexpr int kSteps = 500;
    std::vector<double> alone;
    Adosc reference(3, 10);
    // The bar (2.0, 1.0, 2.0, 1.0) is identical to the one the threads pass, so the k-th reference
    // value is what the k-th call overall must return.
    for (int i = 0; i < kThreads * kSteps; ++i) alone.push_back(reference.next(2.0, 1.0, 2.0, 1.0));
    S st{};
    // One object is shared by all threads. Each thread reaches it only through clones of h.
    H h = crossbind_trelvan_python_fn_constructor_adosc_new(3, 10, &st);
    std::vector<std::vector<double>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, so each thread keeps its own index even as the loop goes on.
        // Everything else is captured by reference: h, seen and kSteps.
        threads.emplace_back([&, t] {
            // Each thread has its own S, so status writes from one thread cannot overwrite
            // another's.
            S s{};
            for (int i = 0; i < kSteps; ++i) {
                // A new clone is made on every step. The final comparison holds only if stepping a
                // clone advances the state behind h. A clone holding its own copy of that state
                // would give every call the first value.
                H c = crossbind_trelvan_python_fn_clone_adosc(h, &s);
                // Each thread writes only to its own inner vector seen[t], so the pushes need no
                // lock.
                seen[t].push_back(crossbind_trelvan_python_fn_method_adosc_next(c, 2.0, 1.0, 2.0, 1.0, &s));
            }
            // Checked once after the loop. An error on any earlier step is still visible here only
            // if a later successful call leaves code unchanged.
            EXPECT_EQ(s.code, 0);
        });
    }
    // All threads must be joined before seen is read. Until then, pushes may still be under way.
    for (auto& th : threads) th.join();
    // Compared as bit patterns: the warm-up values are NaN.
    std::vector<std::uint64_t> all, want;
    // Values are compared as bit patterns because NaN compares unequal to itself. Sorting doubles
    // that include NaN would also not give a defined order.
    for (auto& v : seen)
        for (double x : v) all.push_back(std::bit_cast<std::uint64_t>(x));
    for (double x : alone) want.push_back(std::bit_cast<std::uint64_t>(x));
    // Sorting is needed because the interleaving of threads is not fixed. Only the set of values
    // returned can be compared with the single-threaded run, not their order within each thread.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    // Equal sorted vectors mean each of the 4000 values was returned exactly once. A lost or
    // repeated step would leave one value missing and another doubled.
    EXPECT_EQ(all, want);
    // Freed only after every thread has joined, so no clone is stepped after h is released.
    crossbind_trelvan_python_fn_free_adosc(h, &st);
    EXPECT_EQ(st.code, 0);
}

}  // namespace
}  // namespace trelvan::binding
