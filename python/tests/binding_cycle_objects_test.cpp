// The cycle-analysis objects of the binding (filters, cycle estimators,
// predictors, oscillators, feature extractors and evaluators) against their
// core states, field by field and list item by list item, and their batch
// functions against the objects.
#include <gtest/gtest.h>

#include "core/src/indicators/adaptive_filters.hpp"
#include "core/src/indicators/bounded_oscillators.hpp"
#include "core/src/indicators/correlation_cycle.hpp"
#include "core/src/indicators/cycle_oscillators.hpp"
#include "core/src/indicators/deviation_bands.hpp"
#include "core/src/indicators/dmh.hpp"
#include "core/src/indicators/dsma.hpp"
#include "core/src/indicators/ehlers_autocorrelation.hpp"
#include "core/src/indicators/ehlers_filter.hpp"
#include "core/src/indicators/feature_extractors.hpp"
#include "core/src/indicators/fourier_transform.hpp"
#include "core/src/indicators/frac_diff.hpp"
#include "core/src/indicators/frama.hpp"
#include "core/src/indicators/gaussian.hpp"
#include "core/src/indicators/generalized_laguerre.hpp"
#include "core/src/indicators/griffiths_dominant_cycle.hpp"
#include "core/src/indicators/griffiths_predictor.hpp"
#include "core/src/indicators/griffiths_spectrum.hpp"
#include "core/src/indicators/hamming.hpp"
#include "core/src/indicators/hann.hpp"
#include "core/src/indicators/hilbert_transform.hpp"
#include "core/src/indicators/homodyne_discriminator.hpp"
#include "core/src/indicators/instantaneous_trendline.hpp"
#include "core/src/indicators/laguerre.hpp"
#include "core/src/indicators/noise_elimination.hpp"
#include "core/src/indicators/phasor.hpp"
#include "core/src/indicators/pma.hpp"
#include "core/src/indicators/predictors.hpp"
#include "core/src/indicators/recursive_median.hpp"
#include "core/src/indicators/reflex.hpp"
#include "core/src/indicators/rocket_rsi.hpp"
#include "core/src/indicators/rsi_oscillators.hpp"
#include "core/src/indicators/rsih.hpp"
#include "core/src/indicators/sine_wave.hpp"
#include "core/src/indicators/swiss_army_knife.hpp"
#include "core/src/indicators/trade_evaluators.hpp"
#include "core/src/indicators/transform_oscillators.hpp"
#include "core/src/indicators/trendflex.hpp"
#include "core/src/indicators/triangle.hpp"
#include "core/src/indicators/voss_predictor.hpp"
#include "core/src/indicators/volume_profile.hpp"
#include "python/src/lib/objects.hpp"
#include "python/tests/binding_object_cases.hpp"

extern "C" {
// Each entry declares, with C linkage, one object's exported calls. Read against the table below:
// the first group lists the constructor's argument types, the second those of the per-bar step (a
// handle H, then the bar's values), and the last those of the batch function. The element between
// the last two groups is double or B. Every call ends with the status pointer S*, whose code and
// message the tests read. The _NAMED form gives the batch function its own name, as
// cyber_cycle_features beside cybercyclefeatureextractor_new. Most batch functions take parameters
// before lists, but cycletrendanalytics, ultimatebands, ultimatechannel, volumeprofile and
// swissarmyknife take their lists first.
OBJECT_ENTRIES(alligator, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(amdetector, (U, U, S*), (H, double, double, S*), double, (U, U, B, B, S*))
OBJECT_ENTRIES(cg, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(channelcycle, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(choppinessindex, (U, S*), (H, double, double, double, S*), double, (U, B, B, B, S*))
OBJECT_ENTRIES(classiclaguerre, (double, S*), (H, double, S*), double, (double, B, S*))
OBJECT_ENTRIES(continuationindex, (double, U, U, S*), (H, double, S*), double, (double, U, U, B, S*))
OBJECT_ENTRIES(correlationcycle, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(correlationtrend, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(cybercycle, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES_NAMED(cybercyclefeatureextractor, cyber_cycle_features, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(cyberneticoscillator, (U, U, U, S*), (H, double, S*), double, (U, U, U, B, S*))
OBJECT_ENTRIES(cycletrendanalytics, (U, U, S*), (H, double, S*), B, (B, U, U, S*))
OBJECT_ENTRIES(dmh, (U, S*), (H, double, double, S*), double, (U, B, B, S*))
OBJECT_ENTRIES(dsma, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(ehlersautocorrelation, (U, U, S*), (H, double, S*), B, (U, U, B, S*))
OBJECT_ENTRIES(ehlersfilter, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(ehlersloops, (U, U, S*), (H, double, double, S*), B, (U, U, B, B, S*))
OBJECT_ENTRIES(ehlersstochastic, (U, U, U, S*), (H, double, S*), double, (U, U, U, B, S*))
OBJECT_ENTRIES(ehlersultimateoscillator, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(ehlerswma4, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(emd, (U, double, double, S*), (H, double, S*), B, (U, double, double, B, S*))
OBJECT_ENTRIES(fisher, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(fisherhighpass, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(fmdemodulator, (U, S*), (H, double, double, S*), double, (U, B, B, S*))
OBJECT_ENTRIES(fourierdominantcycle, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(fourierseries, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(fracdiff, (double, double, S*), (H, double, S*), double, (double, double, B, S*))
OBJECT_ENTRIES(frama, (U, S*), (H, double, double, double, S*), double, (U, B, B, B, S*))
OBJECT_ENTRIES(gaussian, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(generalizedlaguerre, (U, double, U, S*), (H, double, S*), double, (U, double, U, B, S*))
OBJECT_ENTRIES(griffithsdominantcycle, (U, U, U, S*), (H, double, S*), double, (U, U, U, B, S*))
OBJECT_ENTRIES_NAMED(griffithsdominantcyclefeatureextractor, griffiths_dominant_cycle_features, (U, U, U, S*), (H, double, S*), B, (U, U, U, B, S*))
OBJECT_ENTRIES(griffithspredictor, (U, U, U, U, S*), (H, double, S*), double, (U, U, U, U, B, S*))
OBJECT_ENTRIES(griffithsspectrum, (U, U, U, S*), (H, double, S*), B, (U, U, U, B, S*))
OBJECT_ENTRIES(hamming, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(hann, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(homodynediscriminator, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(hurstexponent, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES_NAMED(hurstfeatureextractor, hurst_features, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(instantaneoustrendline, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES_NAMED(instantaneoustrendlinefeatureextractor, instantaneous_trendline_features, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(inversefisher, (S*), (H, double, S*), double, (B, S*))
OBJECT_ENTRIES(kalmanfilter, (double, double, S*), (H, double, S*), double, (double, double, B, S*))
OBJECT_ENTRIES(laguerrefilter, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(laguerreoscillator, (U, double, U, S*), (H, double, S*), double, (U, double, U, B, S*))
OBJECT_ENTRIES(laguerrersi, (double, S*), (H, double, S*), double, (double, B, S*))
OBJECT_ENTRIES(mad, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(madh, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(marketstate, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(mesastochastic, (U, U, U, S*), (H, double, S*), double, (U, U, U, B, S*))
OBJECT_ENTRIES(noiseelimination, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(ocpricersi, (U, S*), (H, double, double, S*), double, (U, B, B, S*))
OBJECT_ENTRIES(oneeurofilter, (U, double, S*), (H, double, S*), double, (U, double, B, S*))
OBJECT_ENTRIES(pairsrotation, (U, U, S*), (H, double, double, S*), B, (U, U, B, B, S*))
OBJECT_ENTRIES(phasor, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(precisiontrend, (U, U, S*), (H, double, S*), B, (U, U, B, S*))
OBJECT_ENTRIES(projectedmovingaverage, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(recursivemedian, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(recursivemedianoscillator, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(reflex, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(reversionindex, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(rocketrsi, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(rsih, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(simplepredictor, (U, U, double, S*), (H, double, S*), double, (U, U, double, B, S*))
OBJECT_ENTRIES(sinewave, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(stc, (U, U, U, S*), (H, double, S*), double, (U, U, U, B, S*))
OBJECT_ENTRIES(syntheticoscillator, (U, U, S*), (H, double, S*), double, (U, U, B, S*))
OBJECT_ENTRIES(systemevaluator, (S*), (H, double, S*), B, (B, S*))
OBJECT_ENTRIES(trendflex, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES_NAMED(trendflexfeatureextractor, trendflex_features, (U, S*), (H, double, S*), B, (U, B, S*))
OBJECT_ENTRIES(trianglefilter, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES_NAMED(ultimatebands, ultimate_bands, (U, double, S*), (H, double, S*), B, (B, U, double, S*))
OBJECT_ENTRIES_NAMED(ultimatechannel, ultimate_channel, (U, U, double, S*), (H, double, double, double, S*), B, (B, B, B, U, U, double, S*))
OBJECT_ENTRIES(undersampleddoublema, (U, U, U, S*), (H, double, S*), B, (U, U, U, B, S*))
OBJECT_ENTRIES(usi, (U, S*), (H, double, S*), double, (U, B, S*))
OBJECT_ENTRIES(volumeprofile, (U, U, S*), (H, double, double, S*), B, (B, B, U, U, S*))
OBJECT_ENTRIES(vosspredictor, (U, U, S*), (H, double, S*), B, (U, U, B, S*))
OBJECT_ENTRIES(zerolag, (U, double, S*), (H, double, S*), B, (U, double, B, S*))
OBJECT_ENTRIES_NAMED(swissarmyknife, swiss_army_knife, (B, U, double, S*), (H, double, S*), double, (B, B, U, double, S*))
}

namespace trelvan::binding {
namespace {

using namespace object_cases;

// A list result: its count, then its items.
Bytes items(const std::vector<double>& values) {
    // The expected bytes of a list result: a four-byte count, then one encoded f64 per item, so n
    // values take 4 + 8n bytes. The feature test below relies on this layout to find row i at
    // offset 4 + 8i.
    Bytes out;
    // The count is written as a signed 32-bit value, so items({}) is four zero bytes.
    put(out, static_cast<std::int32_t>(values.size()));
    // Items keep the order of the vector, the order in which the core state produced them.
    for (double v : values) put(out, v);
    return out;
}

// The mode is passed as a buffer holding one u32, not as a plain integer argument.
LumenBuffer swiss_mode_arg(std::uint32_t code) {
    ByteWriter w(4);
    // The code is written as given, with no range check, so out-of-range codes such as 0, 10 and
    // 12 reach the entry unchanged and the binding's own conversion has to reject them.
    w.u32(code);
    // The call that receives this buffer consumes it, so every call below builds a fresh one
    // instead of sharing a buffer.
    return w.finish();
}

// Builds one Case per object. A Case holds a display name, the Inputs kind that names the lists it
// takes, the constructor, per-bar and lifecycle entries, and a batch call over the encoded lists
// l. It also holds the core state with a function that maps its output to the expected bytes: one
// for a single value, items for a list, fields for a record. The constructor, the batch call and
// the core object in a row use the same parameters, so a parameter that is dropped or reordered on
// any of these routes shows up as a byte mismatch.
std::vector<Case> cases() {
    using I = Inputs;
    // Some mappings differ from a plain field copy. When HurstFeatureExtractor's optional label is
    // absent, it is compared as -99. CycleTrendAnalytics' vector supplies its first two items as
    // two fields, and at() throws if the vector is shorter. VolumeProfile's core step gives one
    // value, compared with a three-field record whose last two fields are zero. The Griffiths and
    // Trendflex feature extractors are compared as single values. When editing a row, keep its
    // numbers equal in the constructor, BATCH and core calls.
    std::vector<Case> table = {
        {"Alligator", I::Series, [](S* s) { return ENTRY(constructor, alligator_new)(s); }, NEXT_1(alligator), LIFE(alligator),
         BATCH(alligator, l[0]), core<::trelvan::Alligator>([] { return ::trelvan::Alligator(); }, [](const AlligatorOutput& v) { return fields(v.jaw, v.teeth, v.lips); })},
        {"AmDetector", I::CloseOpen, [](S* s) { return ENTRY(constructor, amdetector_new)(4, 8, s); }, NEXT_2(amdetector), LIFE(amdetector),
         BATCH(amdetector, 4, 8, l[0], l[1]), core<::trelvan::AmDetector>([] { return ::trelvan::AmDetector(4, 8); }, one)},
        {"Cg", I::Series, [](S* s) { return ENTRY(constructor, cg_new)(10, s); }, NEXT_1(cg), LIFE(cg),
         BATCH(cg, 10, l[0]), core<::trelvan::Cg>([] { return ::trelvan::Cg(10); }, one)},
        {"ChannelCycle", I::Series, [](S* s) { return ENTRY(constructor, channelcycle_new)(20, s); }, NEXT_1(channelcycle), LIFE(channelcycle),
         BATCH(channelcycle, 20, l[0]), core<::trelvan::ChannelCycle>([] { return ::trelvan::ChannelCycle(20); }, [](const ChannelCycleOutput& v) { return fields(v.value, v.lead); })},
        {"ChoppinessIndex", I::HighLowClose, [](S* s) { return ENTRY(constructor, choppinessindex_new)(14, s); }, NEXT_3(choppinessindex), LIFE(choppinessindex),
         BATCH(choppinessindex, 14, l[0], l[1], l[2]), core<::trelvan::ChoppinessIndex>([] { return ::trelvan::ChoppinessIndex(14); }, one)},
        {"ClassicLaguerre", I::Series, [](S* s) { return ENTRY(constructor, classiclaguerre_new)(0.8, s); }, NEXT_1(classiclaguerre), LIFE(classiclaguerre),
         BATCH(classiclaguerre, 0.8, l[0]), core<::trelvan::ClassicLaguerre>([] { return ::trelvan::ClassicLaguerre(0.8); }, one)},
        {"ContinuationIndex", I::Series, [](S* s) { return ENTRY(constructor, continuationindex_new)(0.8, 3, 20, s); }, NEXT_1(continuationindex), LIFE(continuationindex),
         BATCH(continuationindex, 0.8, 3, 20, l[0]), core<::trelvan::ContinuationIndex>([] { return ::trelvan::ContinuationIndex(0.8, 3, 20); }, one)},
        {"CorrelationCycle", I::Series, [](S* s) { return ENTRY(constructor, correlationcycle_new)(20, s); }, NEXT_1(correlationcycle), LIFE(correlationcycle),
         BATCH(correlationcycle, 20, l[0]), core<::trelvan::CorrelationCycle>([] { return ::trelvan::CorrelationCycle(20); }, [](const CorrelationCycleOutput& v) { return fields(v.real, v.imaginary); })},
        {"CorrelationTrend", I::Series, [](S* s) { return ENTRY(constructor, correlationtrend_new)(20, s); }, NEXT_1(correlationtrend), LIFE(correlationtrend),
         BATCH(correlationtrend, 20, l[0]), core<::trelvan::CorrelationTrend>([] { return ::trelvan::CorrelationTrend(20); }, one)},
        {"CyberCycle", I::Series, [](S* s) { return ENTRY(constructor, cybercycle_new)(14, s); }, NEXT_1(cybercycle), LIFE(cybercycle),
         BATCH(cybercycle, 14, l[0]), core<::trelvan::CyberCycle>([] { return ::trelvan::CyberCycle(14); }, [](const CyberCycleOutput& v) { return fields(v.cycle, v.trigger); })},
        {"CyberCycleFeatureExtractor", I::Series, [](S* s) { return ENTRY(constructor, cybercyclefeatureextractor_new)(14, s); }, NEXT_1(cybercyclefeatureextractor), LIFE(cybercyclefeatureextractor),
         BATCH(cyber_cycle_features, 14, l[0]), core<::trelvan::CyberCycleFeatureExtractor>([] { return ::trelvan::CyberCycleFeatureExtractor(14); }, [](const CyberCycleFeatures& v) { return fields(v.cycle, v.trigger, v.cycle_momentum, v.trigger_signal); })},
        {"CyberneticOscillator", I::Series, [](S* s) { return ENTRY(constructor, cyberneticoscillator_new)(30, 20, 100, s); }, NEXT_1(cyberneticoscillator), LIFE(cyberneticoscillator),
         BATCH(cyberneticoscillator, 30, 20, 100, l[0]), core<::trelvan::CyberneticOscillator>([] { return ::trelvan::CyberneticOscillator(30, 20, 100); }, one)},
        {"CycleTrendAnalytics", I::Series, [](S* s) { return ENTRY(constructor, cycletrendanalytics_new)(5, 12, s); }, NEXT_1(cycletrendanalytics), LIFE(cycletrendanalytics),
         BATCH(cycletrendanalytics, l[0], 5, 12), core<::trelvan::CycleTrendAnalytics>([] { return ::trelvan::CycleTrendAnalytics(5, 12); }, [](const std::vector<double>& v) { return fields(v.at(0), v.at(1)); })},
        {"Dmh", I::HighLow, [](S* s) { return ENTRY(constructor, dmh_new)(14, s); }, NEXT_2(dmh), LIFE(dmh),
         BATCH(dmh, 14, l[0], l[1]), core<::trelvan::Dmh>([] { return ::trelvan::Dmh(14); }, one)},
        {"Dsma", I::Series, [](S* s) { return ENTRY(constructor, dsma_new)(20, s); }, NEXT_1(dsma), LIFE(dsma),
         BATCH(dsma, 20, l[0]), core<::trelvan::Dsma>([] { return ::trelvan::Dsma(20); }, one)},
        {"EhlersAutocorrelation", I::Series, [](S* s) { return ENTRY(constructor, ehlersautocorrelation_new)(20, 10, s); }, NEXT_1(ehlersautocorrelation), LIFE(ehlersautocorrelation),
         BATCH(ehlersautocorrelation, 20, 10, l[0]), core<::trelvan::EhlersAutocorrelation>([] { return ::trelvan::EhlersAutocorrelation(20, 10); }, items)},
        {"EhlersFilter", I::Series, [](S* s) { return ENTRY(constructor, ehlersfilter_new)(15, s); }, NEXT_1(ehlersfilter), LIFE(ehlersfilter),
         BATCH(ehlersfilter, 15, l[0]), core<::trelvan::EhlersFilter>([] { return ::trelvan::EhlersFilter(15); }, one)},
        {"EhlersLoops", I::PriceVolume, [](S* s) { return ENTRY(constructor, ehlersloops_new)(10, 125, s); }, NEXT_2(ehlersloops), LIFE(ehlersloops),
         BATCH(ehlersloops, 10, 125, l[0], l[1]), core<::trelvan::EhlersLoops>([] { return ::trelvan::EhlersLoops(10, 125); }, [](const EhlersLoopsOutput& v) { return fields(v.price_rms, v.vol_rms); })},
        {"EhlersStochastic", I::Series, [](S* s) { return ENTRY(constructor, ehlersstochastic_new)(48, 10, 20, s); }, NEXT_1(ehlersstochastic), LIFE(ehlersstochastic),
         BATCH(ehlersstochastic, 48, 10, 20, l[0]), core<::trelvan::EhlersStochastic>([] { return ::trelvan::EhlersStochastic(48, 10, 20); }, one)},
        {"EhlersUltimateOscillator", I::Series, [](S* s) { return ENTRY(constructor, ehlersultimateoscillator_new)(20, 2.0, s); }, NEXT_1(ehlersultimateoscillator), LIFE(ehlersultimateoscillator),
         BATCH(ehlersultimateoscillator, 20, 2.0, l[0]), core<::trelvan::EhlersUltimateOscillator>([] { return ::trelvan::EhlersUltimateOscillator(20, 2.0); }, one)},
        {"EhlersWma4", I::Series, [](S* s) { return ENTRY(constructor, ehlerswma4_new)(s); }, NEXT_1(ehlerswma4), LIFE(ehlerswma4),
         BATCH(ehlerswma4, l[0]), core<::trelvan::EhlersWma4>([] { return ::trelvan::EhlersWma4(); }, one)},
        {"Emd", I::Series, [](S* s) { return ENTRY(constructor, emd_new)(20, 0.5, 0.1, s); }, NEXT_1(emd), LIFE(emd),
         BATCH(emd, 20, 0.5, 0.1, l[0]), core<::trelvan::Emd>([] { return ::trelvan::Emd(20, 0.5, 0.1); }, [](const EmdOutput& v) { return fields(v.trend, v.upper, v.lower); })},
        {"Fisher", I::Series, [](S* s) { return ENTRY(constructor, fisher_new)(s); }, NEXT_1(fisher), LIFE(fisher),
         BATCH(fisher, l[0]), core<::trelvan::Fisher>([] { return ::trelvan::Fisher(); }, one)},
        {"FisherHighPass", I::Series, [](S* s) { return ENTRY(constructor, fisherhighpass_new)(20, 10, s); }, NEXT_1(fisherhighpass), LIFE(fisherhighpass),
         BATCH(fisherhighpass, 20, 10, l[0]), core<::trelvan::FisherHighPass>([] { return ::trelvan::FisherHighPass(20, 10); }, one)},
        {"FmDemodulator", I::CloseOpen, [](S* s) { return ENTRY(constructor, fmdemodulator_new)(30, s); }, NEXT_2(fmdemodulator), LIFE(fmdemodulator),
         BATCH(fmdemodulator, 30, l[0], l[1]), core<::trelvan::FmDemodulator>([] { return ::trelvan::FmDemodulator(30); }, one)},
        {"FourierDominantCycle", I::Series, [](S* s) { return ENTRY(constructor, fourierdominantcycle_new)(50, s); }, NEXT_1(fourierdominantcycle), LIFE(fourierdominantcycle),
         BATCH(fourierdominantcycle, 50, l[0]), core<::trelvan::FourierDominantCycle>([] { return ::trelvan::FourierDominantCycle(50); }, one)},
        {"FourierSeries", I::Series, [](S* s) { return ENTRY(constructor, fourierseries_new)(20, s); }, NEXT_1(fourierseries), LIFE(fourierseries),
         BATCH(fourierseries, 20, l[0]), core<::trelvan::FourierSeries>([] { return ::trelvan::FourierSeries(20); }, one)},
        {"FracDiff", I::Series, [](S* s) { return ENTRY(constructor, fracdiff_new)(0.4, 1e-4, s); }, NEXT_1(fracdiff), LIFE(fracdiff),
         BATCH(fracdiff, 0.4, 1e-4, l[0]), core<::trelvan::FracDiff>([] { return ::trelvan::FracDiff(0.4, 1e-4); }, one)},
        {"Frama", I::HighLowClose, [](S* s) { return ENTRY(constructor, frama_new)(16, s); }, NEXT_3(frama), LIFE(frama),
         BATCH(frama, 16, l[0], l[1], l[2]), core<::trelvan::Frama>([] { return ::trelvan::Frama(16); }, one)},
        {"Gaussian", I::Series, [](S* s) { return ENTRY(constructor, gaussian_new)(20, 3, s); }, NEXT_1(gaussian), LIFE(gaussian),
         BATCH(gaussian, 20, 3, l[0]), core<::trelvan::Gaussian>([] { return ::trelvan::Gaussian(20, 3); }, one)},
        {"GeneralizedLaguerre", I::Series, [](S* s) { return ENTRY(constructor, generalizedlaguerre_new)(20, 0.8, 3, s); }, NEXT_1(generalizedlaguerre), LIFE(generalizedlaguerre),
         BATCH(generalizedlaguerre, 20, 0.8, 3, l[0]), core<::trelvan::GeneralizedLaguerre>([] { return ::trelvan::GeneralizedLaguerre(20, 0.8, 3); }, one)},
        {"GriffithsDominantCycle", I::Series, [](S* s) { return ENTRY(constructor, griffithsdominantcycle_new)(18, 40, 40, s); }, NEXT_1(griffithsdominantcycle), LIFE(griffithsdominantcycle),
         BATCH(griffithsdominantcycle, 18, 40, 40, l[0]), core<::trelvan::GriffithsDominantCycle>([] { return ::trelvan::GriffithsDominantCycle(18, 40, 40); }, one)},
        {"GriffithsDominantCycleFeatureExtractor", I::Series, [](S* s) { return ENTRY(constructor, griffithsdominantcyclefeatureextractor_new)(18, 40, 40, s); }, NEXT_1(griffithsdominantcyclefeatureextractor), LIFE(griffithsdominantcyclefeatureextractor),
         BATCH(griffiths_dominant_cycle_features, 18, 40, 40, l[0]), core<::trelvan::GriffithsDominantCycleFeatureExtractor>([] { return ::trelvan::GriffithsDominantCycleFeatureExtractor(18, 40, 40); }, one)},
        {"GriffithsPredictor", I::Series, [](S* s) { return ENTRY(constructor, griffithspredictor_new)(18, 40, 40, 2, s); }, NEXT_1(griffithspredictor), LIFE(griffithspredictor),
         BATCH(griffithspredictor, 18, 40, 40, 2, l[0]), core<::trelvan::GriffithsPredictor>([] { return ::trelvan::GriffithsPredictor(18, 40, 40, 2); }, one)},
        {"GriffithsSpectrum", I::Series, [](S* s) { return ENTRY(constructor, griffithsspectrum_new)(18, 40, 40, s); }, NEXT_1(griffithsspectrum), LIFE(griffithsspectrum),
         BATCH(griffithsspectrum, 18, 40, 40, l[0]), core<::trelvan::GriffithsSpectrum>([] { return ::trelvan::GriffithsSpectrum(18, 40, 40); }, items)},
        {"Hamming", I::Series, [](S* s) { return ENTRY(constructor, hamming_new)(20, 10.0, s); }, NEXT_1(hamming), LIFE(hamming),
         BATCH(hamming, 20, 10.0, l[0]), core<::trelvan::Hamming>([] { return ::trelvan::Hamming(20, 10.0); }, one)},
        {"Hann", I::Series, [](S* s) { return ENTRY(constructor, hann_new)(20, s); }, NEXT_1(hann), LIFE(hann),
         BATCH(hann, 20, l[0]), core<::trelvan::Hann>([] { return ::trelvan::Hann(20); }, one)},
        {"HomodyneDiscriminator", I::Series, [](S* s) { return ENTRY(constructor, homodynediscriminator_new)(s); }, NEXT_1(homodynediscriminator), LIFE(homodynediscriminator),
         BATCH(homodynediscriminator, l[0]), core<::trelvan::HomodyneDiscriminator>([] { return ::trelvan::HomodyneDiscriminator(); }, one)},
        {"HurstExponent", I::Series, [](S* s) { return ENTRY(constructor, hurstexponent_new)(30, s); }, NEXT_1(hurstexponent), LIFE(hurstexponent),
         BATCH(hurstexponent, 30, l[0]), core<::trelvan::HurstExponent>([] { return ::trelvan::HurstExponent(30); }, one)},
        {"HurstFeatureExtractor", I::Series, [](S* s) { return ENTRY(constructor, hurstfeatureextractor_new)(30, s); }, NEXT_1(hurstfeatureextractor), LIFE(hurstfeatureextractor),
         BATCH(hurst_features, 30, l[0]), core<::trelvan::HurstFeatureExtractor>([] { return ::trelvan::HurstFeatureExtractor(30); }, [](const HurstFeatures& v) { return fields(v.persistence, v.label ? std::int32_t{*v.label} : std::int32_t{-99}); })},
        {"InstantaneousTrendline", I::Series, [](S* s) { return ENTRY(constructor, instantaneoustrendline_new)(s); }, NEXT_1(instantaneoustrendline), LIFE(instantaneoustrendline),
         BATCH(instantaneoustrendline, l[0]), core<::trelvan::InstantaneousTrendline>([] { return ::trelvan::InstantaneousTrendline(); }, one)},
        {"InstantaneousTrendlineFeatureExtractor", I::Series, [](S* s) { return ENTRY(constructor, instantaneoustrendlinefeatureextractor_new)(s); }, NEXT_1(instantaneoustrendlinefeatureextractor), LIFE(instantaneoustrendlinefeatureextractor),
         BATCH(instantaneous_trendline_features, l[0]), core<::trelvan::InstantaneousTrendlineFeatureExtractor>([] { return ::trelvan::InstantaneousTrendlineFeatureExtractor(); }, [](const InstantaneousTrendlineFeatures& v) { return fields(v.trend, v.strength); })},
        {"InverseFisher", I::Series, [](S* s) { return ENTRY(constructor, inversefisher_new)(s); }, NEXT_1(inversefisher), LIFE(inversefisher),
         BATCH(inversefisher, l[0]), core<::trelvan::InverseFisher>([] { return ::trelvan::InverseFisher(); }, one)},
        {"KalmanFilter", I::Series, [](S* s) { return ENTRY(constructor, kalmanfilter_new)(0.01, 1.0, s); }, NEXT_1(kalmanfilter), LIFE(kalmanfilter),
         BATCH(kalmanfilter, 0.01, 1.0, l[0]), core<::trelvan::KalmanFilter>([] { return ::trelvan::KalmanFilter(0.01, 1.0); }, one)},
        {"LaguerreFilter", I::Series, [](S* s) { return ENTRY(constructor, laguerrefilter_new)(20, 0.8, s); }, NEXT_1(laguerrefilter), LIFE(laguerrefilter),
         BATCH(laguerrefilter, 20, 0.8, l[0]), core<::trelvan::LaguerreFilter>([] { return ::trelvan::LaguerreFilter(20, 0.8); }, one)},
        {"LaguerreOscillator", I::Series, [](S* s) { return ENTRY(constructor, laguerreoscillator_new)(20, 0.8, 30, s); }, NEXT_1(laguerreoscillator), LIFE(laguerreoscillator),
         BATCH(laguerreoscillator, 20, 0.8, 30, l[0]), core<::trelvan::LaguerreOscillator>([] { return ::trelvan::LaguerreOscillator(20, 0.8, 30); }, one)},
        {"LaguerreRsi", I::Series, [](S* s) { return ENTRY(constructor, laguerrersi_new)(0.5, s); }, NEXT_1(laguerrersi), LIFE(laguerrersi),
         BATCH(laguerrersi, 0.5, l[0]), core<::trelvan::LaguerreRsi>([] { return ::trelvan::LaguerreRsi(0.5); }, one)},
        {"Mad", I::Series, [](S* s) { return ENTRY(constructor, mad_new)(8, 23, s); }, NEXT_1(mad), LIFE(mad),
         BATCH(mad, 8, 23, l[0]), core<::trelvan::Mad>([] { return ::trelvan::Mad(8, 23); }, one)},
        {"Madh", I::Series, [](S* s) { return ENTRY(constructor, madh_new)(8, 27, s); }, NEXT_1(madh), LIFE(madh),
         BATCH(madh, 8, 27, l[0]), core<::trelvan::Madh>([] { return ::trelvan::Madh(8, 27); }, one)},
        {"MarketState", I::Series, [](S* s) { return ENTRY(constructor, marketstate_new)(20, 9.0, s); }, NEXT_1(marketstate), LIFE(marketstate),
         BATCH(marketstate, 20, 9.0, l[0]), core<::trelvan::MarketState>([] { return ::trelvan::MarketState(20, 9.0); }, one)},
        {"MesaStochastic", I::Series, [](S* s) { return ENTRY(constructor, mesastochastic_new)(20, 48, 10, s); }, NEXT_1(mesastochastic), LIFE(mesastochastic),
         BATCH(mesastochastic, 20, 48, 10, l[0]), core<::trelvan::MesaStochastic>([] { return ::trelvan::MesaStochastic(20, 48, 10); }, one)},
        {"NoiseElimination", I::Series, [](S* s) { return ENTRY(constructor, noiseelimination_new)(14, s); }, NEXT_1(noiseelimination), LIFE(noiseelimination),
         BATCH(noiseelimination, 14, l[0]), core<::trelvan::NoiseElimination>([] { return ::trelvan::NoiseElimination(14); }, one)},
        {"OcPriceRsi", I::CloseOpen, [](S* s) { return ENTRY(constructor, ocpricersi_new)(14, s); }, NEXT_2(ocpricersi), LIFE(ocpricersi),
         BATCH(ocpricersi, 14, l[0], l[1]), core<::trelvan::OcPriceRsi>([] { return ::trelvan::OcPriceRsi(14); }, one)},
        {"OneEuroFilter", I::Series, [](S* s) { return ENTRY(constructor, oneeurofilter_new)(10, 0.2, s); }, NEXT_1(oneeurofilter), LIFE(oneeurofilter),
         BATCH(oneeurofilter, 10, 0.2, l[0]), core<::trelvan::OneEuroFilter>([] { return ::trelvan::OneEuroFilter(10, 0.2); }, one)},
        {"PairsRotation", I::CloseOpen, [](S* s) { return ENTRY(constructor, pairsrotation_new)(125, 10, s); }, NEXT_2(pairsrotation), LIFE(pairsrotation),
         BATCH(pairsrotation, 125, 10, l[0], l[1]), core<::trelvan::PairsRotation>([] { return ::trelvan::PairsRotation(125, 10); }, [](const PairsRotationOutput& v) { return fields(v.ratio, v.angle); })},
        {"Phasor", I::Series, [](S* s) { return ENTRY(constructor, phasor_new)(s); }, NEXT_1(phasor), LIFE(phasor),
         BATCH(phasor, l[0]), core<::trelvan::Phasor>([] { return ::trelvan::Phasor(); }, [](const PhasorOutput& v) { return fields(v.in_phase, v.quadrature); })},
        {"PrecisionTrend", I::Series, [](S* s) { return ENTRY(constructor, precisiontrend_new)(10, 20, s); }, NEXT_1(precisiontrend), LIFE(precisiontrend),
         BATCH(precisiontrend, 10, 20, l[0]), core<::trelvan::PrecisionTrend>([] { return ::trelvan::PrecisionTrend(10, 20); }, [](const TrendRocOutput& v) { return fields(v.trend, v.roc); })},
        {"ProjectedMovingAverage", I::Series, [](S* s) { return ENTRY(constructor, projectedmovingaverage_new)(20, s); }, NEXT_1(projectedmovingaverage), LIFE(projectedmovingaverage),
         BATCH(projectedmovingaverage, 20, l[0]), core<::trelvan::ProjectedMovingAverage>([] { return ::trelvan::ProjectedMovingAverage(20); }, [](const PmaOutput& v) { return fields(v.pma, v.predict); })},
        {"RecursiveMedian", I::Series, [](S* s) { return ENTRY(constructor, recursivemedian_new)(5, s); }, NEXT_1(recursivemedian), LIFE(recursivemedian),
         BATCH(recursivemedian, 5, l[0]), core<::trelvan::RecursiveMedian>([] { return ::trelvan::RecursiveMedian(5); }, one)},
        {"RecursiveMedianOscillator", I::Series, [](S* s) { return ENTRY(constructor, recursivemedianoscillator_new)(12, 30, s); }, NEXT_1(recursivemedianoscillator), LIFE(recursivemedianoscillator),
         BATCH(recursivemedianoscillator, 12, 30, l[0]), core<::trelvan::RecursiveMedianOscillator>([] { return ::trelvan::RecursiveMedianOscillator(12, 30); }, one)},
        {"Reflex", I::Series, [](S* s) { return ENTRY(constructor, reflex_new)(20, s); }, NEXT_1(reflex), LIFE(reflex),
         BATCH(reflex, 20, l[0]), core<::trelvan::Reflex>([] { return ::trelvan::Reflex(20); }, one)},
        {"ReversionIndex", I::Series, [](S* s) { return ENTRY(constructor, reversionindex_new)(20, s); }, NEXT_1(reversionindex), LIFE(reversionindex),
         BATCH(reversionindex, 20, l[0]), core<::trelvan::ReversionIndex>([] { return ::trelvan::ReversionIndex(20); }, [](const TrendRocOutput& v) { return fields(v.trend, v.roc); })},
        {"RocketRsi", I::Series, [](S* s) { return ENTRY(constructor, rocketrsi_new)(10, 8, s); }, NEXT_1(rocketrsi), LIFE(rocketrsi),
         BATCH(rocketrsi, 10, 8, l[0]), core<::trelvan::RocketRsi>([] { return ::trelvan::RocketRsi(10, 8); }, one)},
        {"Rsih", I::Series, [](S* s) { return ENTRY(constructor, rsih_new)(14, s); }, NEXT_1(rsih), LIFE(rsih),
         BATCH(rsih, 14, l[0]), core<::trelvan::Rsih>([] { return ::trelvan::Rsih(14); }, one)},
        {"SimplePredictor", I::Series, [](S* s) { return ENTRY(constructor, simplepredictor_new)(15, 30, 0.35, s); }, NEXT_1(simplepredictor), LIFE(simplepredictor),
         BATCH(simplepredictor, 15, 30, 0.35, l[0]), core<::trelvan::SimplePredictor>([] { return ::trelvan::SimplePredictor(15, 30, 0.35); }, one)},
        {"SineWave", I::Series, [](S* s) { return ENTRY(constructor, sinewave_new)(s); }, NEXT_1(sinewave), LIFE(sinewave),
         BATCH(sinewave, l[0]), core<::trelvan::SineWave>([] { return ::trelvan::SineWave(); }, [](const SineWaveOutput& v) { return fields(v.sine, v.lead_sine); })},
        {"Stc", I::Series, [](S* s) { return ENTRY(constructor, stc_new)(10, 23, 50, s); }, NEXT_1(stc), LIFE(stc),
         BATCH(stc, 10, 23, 50, l[0]), core<::trelvan::Stc>([] { return ::trelvan::Stc(10, 23, 50); }, one)},
        {"SyntheticOscillator", I::Series, [](S* s) { return ENTRY(constructor, syntheticoscillator_new)(10, 50, s); }, NEXT_1(syntheticoscillator), LIFE(syntheticoscillator),
         BATCH(syntheticoscillator, 10, 50, l[0]), core<::trelvan::SyntheticOscillator>([] { return ::trelvan::SyntheticOscillator(10, 50); }, one)},
        {"SystemEvaluator", I::Series, [](S* s) { return ENTRY(constructor, systemevaluator_new)(s); }, NEXT_1(systemevaluator), LIFE(systemevaluator),
         BATCH(systemevaluator, l[0]), core<::trelvan::SystemEvaluator>([] { return ::trelvan::SystemEvaluator(); }, [](const SystemEvaluation& v) { return fields(v.average_win_loss_ratio, v.average_trade, v.profit_factor, v.percent_winners, v.breakeven_profit_factor, v.weighted_average_trade, v.theoretical_consecutive_losers); })},
        {"Trendflex", I::Series, [](S* s) { return ENTRY(constructor, trendflex_new)(20, s); }, NEXT_1(trendflex), LIFE(trendflex),
         BATCH(trendflex, 20, l[0]), core<::trelvan::Trendflex>([] { return ::trelvan::Trendflex(20); }, one)},
        {"TrendflexFeatureExtractor", I::Series, [](S* s) { return ENTRY(constructor, trendflexfeatureextractor_new)(20, s); }, NEXT_1(trendflexfeatureextractor), LIFE(trendflexfeatureextractor),
         BATCH(trendflex_features, 20, l[0]), core<::trelvan::TrendflexFeatureExtractor>([] { return ::trelvan::TrendflexFeatureExtractor(20); }, one)},
        {"TriangleFilter", I::Series, [](S* s) { return ENTRY(constructor, trianglefilter_new)(20, s); }, NEXT_1(trianglefilter), LIFE(trianglefilter),
         BATCH(trianglefilter, 20, l[0]), core<::trelvan::TriangleFilter>([] { return ::trelvan::TriangleFilter(20); }, one)},
        {"UltimateBands", I::Series, [](S* s) { return ENTRY(constructor, ultimatebands_new)(20, 1.0, s); }, NEXT_1(ultimatebands), LIFE(ultimatebands),
         BATCH(ultimate_bands, l[0], 20, 1.0), core<::trelvan::UltimateBands>([] { return ::trelvan::UltimateBands(20, 1.0); }, [](const UltimateBandsOutput& v) { return fields(v.upper, v.middle, v.lower); })},
        {"UltimateChannel", I::HighLowClose, [](S* s) { return ENTRY(constructor, ultimatechannel_new)(20, 20, 1.0, s); }, NEXT_3(ultimatechannel), LIFE(ultimatechannel),
         BATCH(ultimate_channel, l[0], l[1], l[2], 20, 20, 1.0), core<::trelvan::UltimateChannel>([] { return ::trelvan::UltimateChannel(20, 20, 1.0); }, [](const UltimateChannelOutput& v) { return fields(v.upper, v.center, v.lower); })},
        {"UndersampledDoubleMa", I::Series, [](S* s) { return ENTRY(constructor, undersampleddoublema_new)(10, 30, 5, s); }, NEXT_1(undersampleddoublema), LIFE(undersampleddoublema),
         BATCH(undersampleddoublema, 10, 30, 5, l[0]), core<::trelvan::UndersampledDoubleMa>([] { return ::trelvan::UndersampledDoubleMa(10, 30, 5); }, [](const UndersampledDoubleMaOutput& v) { return fields(v.fast, v.slow); })},
        {"Usi", I::Series, [](S* s) { return ENTRY(constructor, usi_new)(14, s); }, NEXT_1(usi), LIFE(usi),
         BATCH(usi, 14, l[0]), core<::trelvan::Usi>([] { return ::trelvan::Usi(14); }, one)},
        {"VolumeProfile", I::PriceVolume, [](S* s) { return ENTRY(constructor, volumeprofile_new)(20, 10, s); }, NEXT_2(volumeprofile), LIFE(volumeprofile),
         BATCH(volumeprofile, l[0], l[1], 20, 10), core<::trelvan::VolumeProfile>([] { return ::trelvan::VolumeProfile(20, 10); }, [](double poc) { return fields(poc, 0.0, 0.0); })},
        {"VossPredictor", I::Series, [](S* s) { return ENTRY(constructor, vosspredictor_new)(20, 3, s); }, NEXT_1(vosspredictor), LIFE(vosspredictor),
         BATCH(vosspredictor, 20, 3, l[0]), core<::trelvan::VossPredictor>([] { return ::trelvan::VossPredictor(20, 3); }, [](const VossPredictorOutput& v) { return fields(v.filt, v.voss); })},
        {"ZeroLag", I::Series, [](S* s) { return ENTRY(constructor, zerolag_new)(20, 50.0, s); }, NEXT_1(zerolag), LIFE(zerolag),
         BATCH(zerolag, 20, 50.0, l[0]), core<::trelvan::ZeroLag>([] { return ::trelvan::ZeroLag(20, 50.0); }, [](const ZeroLagOutput& v) { return fields(v.value, v.trigger); })},
    };
    // The Swiss-army-knife filter in each of its nine modes: code k is the
    // core mode k - 1.
    for (std::uint32_t code = 1; code <= 9; ++code) {
        // Adds nine cases, all named "SwissArmyKnife". Each lambda captures code by value, so each
        // case keeps its own code after the loop advances. Captured by reference, every case would
        // refer to a loop variable that no longer exists. The core side turns code k into mode k -
        // 1: code 1 is mode 0 and code 9 is mode 8.
        table.push_back(Case{
            "SwissArmyKnife", I::Series,
            [code](S* s) { return ENTRY(constructor, swissarmyknife_new)(swiss_mode_arg(code), 20, 0.3, s); },
            NEXT_1(swissarmyknife), LIFE(swissarmyknife),
            [code](const std::vector<LumenBuffer>& l, S* s) {
                // A fresh mode buffer is made on each batch call because the call consumes it. The
                // order (series, mode, 20, then 0.3) follows the batch signature (B, B, U, double,
                // S*).
                return ENTRY(func, swiss_army_knife)(l[0], swiss_mode_arg(code), 20, 0.3, s);
            },
            core<::trelvan::SwissArmyKnife>(
                [code] { return ::trelvan::SwissArmyKnife(static_cast<::trelvan::SwissMode>(code - 1), 20, 0.3); }, one)});
    }
    // Every test calls cases() again, so each test builds and uses its own table.
    return table;
}

// The shared checker compares every record field and list item with the core state bit for bit. It
// covers the whole table, including all nine Swiss modes.
TEST(BindingCycleObjects, EveryRecordFieldAndListItemEqualsTheCoreStateBitForBit) {
    expect_every_field_equals_the_core_state(cases());
}

// The same table drives the batch check, so each batch function is compared with its object over
// lists of unequal length and over empty lists.
TEST(BindingCycleObjects, BatchEqualsTheObjectForUnequalAndEmptyLists) { expect_batch_equals_the_object(cases()); }

// A mode code outside 1 .. 9 fails the conversion of `mode`: no object is
// built, the mode buffer is consumed, and the batch function releases the
// series it had already converted without computing anything.
TEST(BindingCycleObjects, SwissModeOutOfRangeFailsUnderModeAndReleasesEveryBuffer) {
    // The live buffer and handle counts are taken before any call, so the end of the test can show
    // that the failed calls left nothing allocated or open.
    const std::uint64_t buffers = live_allocation_count();
    const std::uint64_t handles = live_handle_count();
    // 0 and 10 lie just below and just above the valid codes 1 to 9.
    for (std::uint32_t code : {0u, 10u}) {
        // A fresh zeroed status for each call, so a code left by an earlier call cannot satisfy
        // the check.
        S st{};
        // A constructor that fails returns handle 0. The message names the argument, then gives
        // the enum conversion error with the raw code.
        EXPECT_EQ(ENTRY(constructor, swissarmyknife_new)(swiss_mode_arg(code), 20, 0.3, &st), 0u);
        // ASSERT rather than EXPECT: with any code other than 2, the message check below would
        // have nothing meaningful to read.
        ASSERT_EQ(st.code, 2);
        EXPECT_EQ(error_text(st),
                  "Failed to convert arg 'mode':\nInvalid SwissMode enum value: " + std::to_string(code));
    }
    S st{};
    // The series comes before the mode in the batch arguments, so this call checks that a list
    // already converted is released when a later argument fails. 12 is out of range, like 0 and
    // 10.
    LumenBuffer r = ENTRY(func, swiss_army_knife)(list_arg({1.0, 2.0, 3.0}), swiss_mode_arg(12), 20, 0.3, &st);
    ASSERT_EQ(st.code, 2);
    EXPECT_EQ(error_text(st), "Failed to convert arg 'mode':\nInvalid SwissMode enum value: 12");
    // A failed batch call returns no result buffer: its data pointer is null.
    EXPECT_EQ(r.data, nullptr);
    // Equal counts mean the series buffer, the mode buffer and anything made during the failed
    // calls were all released, and no handle was left open.
    EXPECT_EQ(live_allocation_count(), buffers);
    EXPECT_EQ(live_handle_count(), handles);
}

// The expected values come from a core filter built directly with SwissMode::BandStop. This pins
// code 9 to that mode by name, not only through the code-minus-one rule.
TEST(BindingCycleObjects, SwissModeCodeNineIsBandStop) {
    const std::vector<double> xs = {10.0, 11.0, 12.5, 11.0, 9.0, 10.0, 12.0, 13.0};
    ::trelvan::SwissArmyKnife band_stop(::trelvan::SwissMode::BandStop, 4, 0.2);
    // items({}) is a four-byte zero count. Writing the size into its last byte makes the count 8.
    // This holds only while the count fits in one byte and its low byte is stored last.
    Bytes want = items({});
    want[3] = static_cast<std::uint8_t>(xs.size());
    // Each core value is appended after the count in row order, the order in which the batch
    // writes its results.
    for (double x : xs) put(want, band_stop.next(x));
    S st{};
    // take copies out the result's bytes and releases the buffer. The same parameters, 4 and 0.2,
    // go to the core filter and the entry.
    EXPECT_EQ(take(ENTRY(func, swiss_army_knife)(list_arg(xs), swiss_mode_arg(9), 4, 0.2, &st)), want);
    // Status 0 means the call succeeded and left no message.
    EXPECT_EQ(st.code, 0);
}

// The two feature functions of one f64 per bar write their results over the
// series and hand its buffer back: no allocation, the same bytes as the
// object's values.
TEST(BindingCycleObjects, SingleValueFeatureFunctionsWriteOverTheSeries) {
    // The series is the price of each bar produced by walk(5, 200).
    std::vector<double> xs;
    for (const Bar& b : walk(5, 200)) xs.push_back(b.price);
    // Both single-value feature functions go through the same checks: trendflex_features with
    // period 20, and griffiths_dominant_cycle_features with 18, 40, 40.
    for (bool griffiths : {false, true}) {
        // The trace names the function under test in any failure message.
        SCOPED_TRACE(griffiths ? "griffiths_dominant_cycle_features" : "trendflex_features");
        ::trelvan::TrendflexFeatureExtractor trendflex(20);
        ::trelvan::GriffithsDominantCycleFeatureExtractor dominant(18, 40, 40);
        // The expected bytes start as the encoded series, and each item is then overwritten with
        // the extractor's value for that row, so the count and length stay those of the series.
        Bytes want = items(xs);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // Only the extractor that matches the pass is stepped, from fresh state and in row
            // order, as the batch makes one pass over the series.
            const double v = griffiths ? dominant.next(xs[i]) : trendflex.next(xs[i]);
            const Bytes b = fields(v);
            // Row i sits after the four-byte count, at byte 4 + 8i: row 0 at byte 4, row 2 at byte
            // 20.
            std::copy(b.begin(), b.end(), want.begin() + 4 + static_cast<std::ptrdiff_t>(i * 8));
        }
        // list_arg encodes xs into a buffer that the feature function consumes.
        LumenBuffer series = list_arg(xs);
        // The count is taken after the series buffer exists, so an unchanged count afterwards
        // means the call allocated no result buffer of its own.
        const std::uint64_t buffers = live_allocation_count();
        S st{};
        LumenBuffer r = griffiths ? ENTRY(func, griffiths_dominant_cycle_features)(18, 40, 40, series, &st)
                                  : ENTRY(func, trendflex_features)(20, series, &st);
        // ASSERT stops the pass on failure, since r would then not hold the series buffer that the
        // later checks compare against.
        ASSERT_EQ(st.code, 0);
        // The returned buffer is the series buffer itself, written over in place and handed back.
        EXPECT_EQ(r.data, series.data);
        EXPECT_EQ(live_allocation_count(), buffers);
        // take releases that single buffer after copying its bytes. The series buffer is not
        // released separately because it is the same buffer.
        EXPECT_EQ(take(r), want);
    }
}

// Tables sized by a caller's number fail with status 2, in the constructor
// or on the first bar that needs them, never ending the process.
TEST(BindingCycleObjects, HugeTableSizesFailWithStatusTwo) {
    // 2^62 is a table length that no allocation can hold. Each call below passes it as a different
    // table-size parameter.
    constexpr U kHuge = U{1} << 62;
    // The count is taken before the failing calls so the final check covers all of them.
    const std::uint64_t buffers = live_allocation_count();
    S st{};
    // The constructor fails with handle 0, status 2 and the message "capacity overflow", and the
    // process keeps running.
    EXPECT_EQ(ENTRY(constructor, ehlersautocorrelation_new)(20, kHuge, &st), 0u);
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(error_text(st), "capacity overflow");
    // The batch function fails the same way with a one-value series. take is called on whatever
    // comes back, so any buffer returned is released.
    take(ENTRY(func, ehlersautocorrelation)(20, kHuge, list_arg({1.0}), &st));
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(error_text(st), "capacity overflow");
    // griffithsspectrum and, below, cycletrendanalytics must also fail with status 2. Only the
    // code is checked, but the message is still read with error_text, as after every other failure
    // here.
    EXPECT_EQ(ENTRY(constructor, griffithsspectrum_new)(1, kHuge, 40, &st), 0u);
    EXPECT_EQ(st.code, 2);
    error_text(st);
    EXPECT_EQ(ENTRY(constructor, cycletrendanalytics_new)(1, kHuge, &st), 0u);
    EXPECT_EQ(st.code, 2);
    error_text(st);
    // VolumeProfile's batch takes the price and volume lists first and the huge size as its last
    // parameter, and it too reports capacity overflow.
    take(ENTRY(func, volumeprofile)(list_arg({1.0, 2.0}), list_arg({5.0, 6.0}), 2, kHuge, &st));
    EXPECT_EQ(st.code, 2);
    EXPECT_EQ(error_text(st), "capacity overflow");
    // An unchanged count shows that none of the failing calls left a buffer allocated, including
    // the lists that were passed in.
    EXPECT_EQ(live_allocation_count(), buffers);
}

}  // namespace
}  // namespace trelvan::binding
