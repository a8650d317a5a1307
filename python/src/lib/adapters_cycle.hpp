// Adapters of the cycle-analysis objects: filters, cycle estimators,
// predictors, oscillators, feature extractors and evaluators. Most rows are
// their core state of the same name (`Direct`); the others convert the
// step's output into the binding record here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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
#include "core/src/utils/checked_index.hpp"
#include "python/src/lib/adapters.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/codec.hpp"

namespace trelvan::binding::adapters {

// Filters.
struct Dsma : Direct<::trelvan::Dsma> {};
// A row with no body of its own takes `make` and `next` from `Direct` unchanged, so the
// interface's constructor arguments are exactly the core constructor's parameters: changing those
// parameters changes the binding's argument list.
struct EhlersFilter : Direct<::trelvan::EhlersFilter> {};
struct EhlersWma4 : Direct<::trelvan::EhlersWma4> {};
struct Gaussian : Direct<::trelvan::Gaussian> {};
struct Hamming : Direct<::trelvan::Hamming> {};
struct Hann : Direct<::trelvan::Hann> {};
struct NoiseElimination : Direct<::trelvan::NoiseElimination> {};
struct TriangleFilter : Direct<::trelvan::TriangleFilter> {};
struct ClassicLaguerre : Direct<::trelvan::ClassicLaguerre> {};
struct GeneralizedLaguerre : Direct<::trelvan::GeneralizedLaguerre> {};
struct LaguerreFilter : Direct<::trelvan::LaguerreFilter> {};
struct LaguerreOscillator : Direct<::trelvan::LaguerreOscillator> {};
struct LaguerreRsi : Direct<::trelvan::LaguerreRsi> {};
struct FracDiff : Direct<::trelvan::FracDiff> {};
struct Frama : Direct<::trelvan::Frama> {};
struct KalmanFilter : Direct<::trelvan::KalmanFilter> {};
struct OneEuroFilter : Direct<::trelvan::OneEuroFilter> {};
struct RecursiveMedian : Direct<::trelvan::RecursiveMedian> {};
struct RecursiveMedianOscillator : Direct<::trelvan::RecursiveMedianOscillator> {};
// The record is filled by `ZeroLagResult::from_fields` from the step's output by field name, so a
// field renamed on either side breaks the conversion.
struct ZeroLag : Direct<::trelvan::ZeroLag, ZeroLagResult> {};
struct Alligator : Direct<::trelvan::Alligator, AlligatorResult> {};
struct Dmh : Direct<::trelvan::Dmh> {};
struct Mad : Direct<::trelvan::Mad> {};
struct Madh : Direct<::trelvan::Madh> {};
struct UltimateBands : Direct<::trelvan::UltimateBands, UltimateBandsResult> {};
struct UltimateChannel : Direct<::trelvan::UltimateChannel, UltimateChannelResult> {};
struct UndersampledDoubleMa : Direct<::trelvan::UndersampledDoubleMa, UdmaResult> {};

// The mode code of the interface (1 .. 9) is the core mode plus one.
struct SwissArmyKnife : Direct<::trelvan::SwissArmyKnife> {
    // This replaces `Direct`'s variadic `make` so the interface's mode code can be shifted. `next`
    // is still `Direct`'s.
    static State make(SwissMode mode, std::uint64_t period, double delta) {
        // Interface mode 1 becomes core value 0, and 9 becomes 8. The enum goes through its 32-bit
        // number for the subtraction. Period and delta pass unchanged.
        return State(static_cast<::trelvan::SwissMode>(static_cast<std::int32_t>(mode) - 1), period, delta);
    }
};

// Transforms and oscillators.
struct AmDetector : Direct<::trelvan::AmDetector> {};
struct ContinuationIndex : Direct<::trelvan::ContinuationIndex> {};
struct EhlersLoops : Direct<::trelvan::EhlersLoops, EhlersLoopsResult> {};
struct Fisher : Direct<::trelvan::Fisher> {};
struct FisherHighPass : Direct<::trelvan::FisherHighPass> {};
struct FmDemodulator : Direct<::trelvan::FmDemodulator> {};
struct InverseFisher : Direct<::trelvan::InverseFisher> {};
struct PairsRotation : Direct<::trelvan::PairsRotation, PairsRotationResult> {};
// `PrecisionTrend` and `ReversionIndex` share `TrendRocResult`, so both steps' outputs must carry
// the field names that record's `from_fields` reads.
struct PrecisionTrend : Direct<::trelvan::PrecisionTrend, TrendRocResult> {};
struct ReversionIndex : Direct<::trelvan::ReversionIndex, TrendRocResult> {};
struct SyntheticOscillator : Direct<::trelvan::SyntheticOscillator> {};

// A state whose step returns a list of doubles (kept in the state and
// overwritten by the next bar): the method returns a copy; the batch form
// writes each bar's list once, straight from the state.
template <class S>
struct ListStep {
    using State = S;
    // The arguments are forwarded unchanged to the state's constructor, as in `Direct`.
    template <class... A>
    static State make(A... args) {
        return State(args...);
    }
    // Returning by value is what makes the copy. The state's list is rewritten by the next step,
    // so a reference handed out here would change under the caller.
    static std::vector<double> next(State& s, double input) { return s.next(input); }
    // Rows vary in length, unlike the fixed eight bytes per row of `Ema`'s loop. For example, a
    // bar whose list holds 3 values writes its count 3 and then 24 bytes.
    static void batch_rows(ByteWriter& w, State& s, std::uint64_t rows, const ListView<double>& series) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            // This reference points into the state and stays valid only until the next call to
            // `s.next`, so each bar's list is written out before the loop steps again.
            const std::vector<double>& values = s.next(series[i]);
            // The count is written before the values so that a reader knows how many eight-byte
            // items follow. An empty list writes the count 0 and nothing after it.
            w.count(values.size());
            // With zero values this asks for zero bytes, and the inner loop below does not run.
            std::uint8_t* out = w.room(values.size() * 8);
            // Each double is stored as its raw 64-bit pattern, at eight bytes per item in list
            // order.
            for (std::size_t k = 0; k < values.size(); ++k)
                store_u64(out + k * 8, std::bit_cast<std::uint64_t>(values[k]));
        }
    }
};

// Cycle estimators.
struct EhlersAutocorrelation : ListStep<::trelvan::EhlersAutocorrelation> {};
struct FourierDominantCycle : Direct<::trelvan::FourierDominantCycle> {};
struct FourierSeries : Direct<::trelvan::FourierSeries> {};
struct HomodyneDiscriminator : Direct<::trelvan::HomodyneDiscriminator> {};
struct MarketState : Direct<::trelvan::MarketState> {};
struct Phasor : Direct<::trelvan::Phasor, PhasorResult> {};
struct Reflex : Direct<::trelvan::Reflex> {};
struct Trendflex : Direct<::trelvan::Trendflex> {};

// The real and imaginary parts; the angle is dropped.
struct CorrelationCycle : Direct<::trelvan::CorrelationCycle> {
    // This hides `Direct::next` so the output's fields can be picked out. The real part goes into
    // the record's first field and the imaginary part into its second.
    static PhasorResult next(State& s, double input) {
        const CorrelationCycleOutput o = s.next(input);
        return PhasorResult{o.real, o.imaginary};
    }
};

// The sine and the lead sine, in that order.
struct SineWave : Direct<::trelvan::SineWave> {
    // Same record shape as `CorrelationCycle`: the sine fills the first field and the lead sine
    // the second.
    static PhasorResult next(State& s, double input) {
        const SineWaveOutput o = s.next(input);
        return PhasorResult{o.sine, o.lead_sine};
    }
};

// Predictors.
struct Emd : Direct<::trelvan::Emd, EmdResult> {};
struct HurstExponent : Direct<::trelvan::HurstExponent> {};
struct SimplePredictor : Direct<::trelvan::SimplePredictor> {};
struct VossPredictor : Direct<::trelvan::VossPredictor, VossPredictorResult> {};

// RSI-type oscillators.
struct OcPriceRsi : Direct<::trelvan::OcPriceRsi> {};
struct RocketRsi : Direct<::trelvan::RocketRsi> {};
struct Rsih : Direct<::trelvan::Rsih> {};
struct Usi : Direct<::trelvan::Usi> {};

// Feature extractors and evaluators.
struct CyberCycleFeatureExtractor : Direct<::trelvan::CyberCycleFeatureExtractor, CyberCycleFeaturesResult> {};
struct InstantaneousTrendlineFeatureExtractor
    : Direct<::trelvan::InstantaneousTrendlineFeatureExtractor, InstantaneousTrendlineFeaturesResult> {};
struct SystemEvaluator : Direct<::trelvan::SystemEvaluator, SystemEvaluatorResult> {};

struct TrendflexFeatureExtractor : Direct<::trelvan::TrendflexFeatureExtractor> {
    // The whole step output is wrapped as the record's single member, with no per-field
    // conversion.
    static TrendflexFeaturesResult next(State& s, double input) { return TrendflexFeaturesResult{s.next(input)}; }
};

struct GriffithsDominantCycleFeatureExtractor : Direct<::trelvan::GriffithsDominantCycleFeatureExtractor> {
    // Like `TrendflexFeatureExtractor`, the step's output becomes the record's one member as it
    // is.
    static GriffithsDominantCycleFeaturesResult next(State& s, double input) {
        return GriffithsDominantCycleFeaturesResult{s.next(input)};
    }
};

// The label widened to 32 bits, or -99 when the step gives none.
struct HurstFeatureExtractor : Direct<::trelvan::HurstFeatureExtractor> {
    static HurstFeaturesResult next(State& s, double input) {
        const HurstFeatures f = s.next(input);
        // A step whose label is 2 gives the label 2; a step with no label gives -99, and the
        // persistence is passed either way.
        return HurstFeaturesResult{f.persistence, f.label ? static_cast<std::int32_t>(*f.label) : -99};
    }
};

// The point of control; the value-area fields are always 0.0.
struct VolumeProfile : Direct<::trelvan::VolumeProfile> {
    static VolumeProfileResult next(State& s, double price, double volume) {
        // The step's single double is the point of control.
        return VolumeProfileResult{s.next(price, volume), 0.0, 0.0};
    }
};

// The first two values of the step's list. The step runs under the lock and
// keeps what the record needs; a list shorter than two fails only in
// `finish`, after the lock is released, so the object is not poisoned.
struct CycleTrendAnalytics : Direct<::trelvan::CycleTrendAnalytics> {
    // `count` is kept so that `finish` can report how short the list was. `first` and `second`
    // hold 0.0 where the list had no such item.
    struct Step {
        std::size_t count;
        double first, second;
    };
    // The needed values are copied out of the state's list here because the list changes at the
    // next step, while `finish` runs later and without the lock. For example, a list of one value
    // v gives Step{1, v, 0.0}.
    static Step next(State& s, double input) {
        const std::vector<double>& values = s.next(input);
        return Step{values.size(), values.size() > 0 ? values[0] : 0.0, values.size() > 1 ? values[1] : 0.0};
    }
    // The checks run in order, so the first missing index is reported: index 0 for an empty list,
    // index 1 for a list of one. Only a count of 2 or more returns the record.
    static CycleTrendAnalyticsResult finish(const Step& step) {
        if (step.count < 1) throw_index_out_of_bounds(step.count, 0);
        if (step.count < 2) throw_index_out_of_bounds(step.count, 1);
        return CycleTrendAnalyticsResult{step.first, step.second};
    }
};

// This is not a `Direct` row and has no `next`, so the batch rule's block stepping does not apply
// to it. Its two methods share one state: results are added one at a time, and the score is read
// from whatever has been added so far.
struct RobustnessEvaluator {
    using State = ::trelvan::RobustnessEvaluator;
    static State make() { return State{}; }
    // Each call hands one net profit to the state, with no conversion.
    static void add_test_result(State& s, double net_profit) { s.add_test_result(net_profit); }
    // The state is taken mutably, as every method here takes it, and the score comes back
    // unchanged.
    static double calculate_score(State& s) { return s.calculate_score(); }
};

// Griffiths estimators.
struct GriffithsDominantCycle : Direct<::trelvan::GriffithsDominantCycle> {};
struct GriffithsPredictor : Direct<::trelvan::GriffithsPredictor> {};
// Each step's spectrum is a list, so this row uses `ListStep`'s copying method and its counted
// batch rows.
struct GriffithsSpectrum : ListStep<::trelvan::GriffithsSpectrum> {};

// Cycle oscillators and trend projections: the cycle (or channel value) and
// its trigger (or lead), in that order.
struct ChannelCycle : Direct<::trelvan::ChannelCycle> {
    // The channel value fills the record's cycle slot and the lead fills its trigger slot, so
    // `ChannelCycle` and `CyberCycle` return the same record shape.
    static CyberCycleResult next(State& s, double input) {
        const ChannelCycleOutput o = s.next(input);
        return CyberCycleResult{o.value, o.lead};
    }
};
struct CyberCycle : Direct<::trelvan::CyberCycle> {
    // The cycle and trigger map straight onto the record's two fields.
    static CyberCycleResult next(State& s, double input) {
        const CyberCycleOutput o = s.next(input);
        return CyberCycleResult{o.cycle, o.trigger};
    }
};
struct CyberneticOscillator : Direct<::trelvan::CyberneticOscillator> {};
struct InstantaneousTrendline : Direct<::trelvan::InstantaneousTrendline> {};
// `PmaResult` is filled by field name from the step's outputs, like every other record row of
// `Direct`.
struct ProjectedMovingAverage : Direct<::trelvan::ProjectedMovingAverage, PmaResult> {};

// Bounded oscillators. `Cg` is built on a weighted average of its period.
struct Cg : Direct<::trelvan::Cg> {};
struct ChoppinessIndex : Direct<::trelvan::ChoppinessIndex> {};
struct CorrelationTrend : Direct<::trelvan::CorrelationTrend> {};
struct EhlersStochastic : Direct<::trelvan::EhlersStochastic> {};
struct EhlersUltimateOscillator : Direct<::trelvan::EhlersUltimateOscillator> {};
struct MesaStochastic : Direct<::trelvan::MesaStochastic> {};
// Like the other bounded oscillators above, this takes `Direct`'s `make` and `next` as they stand
// and returns the step's double.
struct Stc : Direct<::trelvan::Stc> {};

}  // namespace trelvan::binding::adapters
