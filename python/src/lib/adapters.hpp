// Per-object adapters of the binding: the state an object holds, how its
// constructor builds it and what each method runs on it. The generated
// entries (api_entries.inc) reach an object only through its adapter;
// `make` takes the constructor's arguments, every method the state and the
// method's arguments, and a record result is a binding record. Optional
// hooks: `finish(out)` converts a step's output after the lock is released;
// `next_shortcut(inputs)` answers without the lock when it returns a value;
// `batch_rows(writer, state, rows, lists...)` is a batch function's own loop.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/src/indicators/alma.hpp"
#include "core/src/indicators/candle_levels.hpp"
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
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/incremental/volume.hpp"
#include "core/src/indicators/incremental/wavetrend.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "core/src/indicators/mama.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/indicators/trend_indicators.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "core/src/indicators/volume_lines.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/codec.hpp"

namespace trelvan::binding::adapters {

// A row whose core state of the same name is built with the binding's
// arguments unchanged and stepped with its inputs; a record result is filled
// from the step's outputs by field name (`Record` void: the step's double).
template <class S, class Record = void>
struct Direct {
    using State = S;
    // Names the row form for the batch rule, which steps the state of an
    // adapter that is this template as it stands in blocks where it can
    // (batch.hpp, `block_steppable`).
    using DirectStep = Direct;
    template <class... A>
    static State make(A... args) {
        return State(args...);
    }
    template <class... A>
    static auto next(State& s, A... inputs) {
        if constexpr (std::is_void_v<Record>) {
            return s.next(inputs...);
        } else {
            return Record::from_fields(s.next(inputs...));
        }
    }
};

struct Ema : Direct<::trelvan::Ema> {
    // The batch form runs its own loop with the same arithmetic: the first
    // output is the first input, then x * alpha + (1 - alpha) * previous.
    static void batch_rows(ByteWriter& w, State& s, std::uint64_t rows, const ListView<double>& series) {
        if (rows == 0) return;
        const double alpha = s.alpha;
        std::uint8_t* out = w.room(rows * 8);
        double value = series[0];
        store_u64(out, std::bit_cast<std::uint64_t>(value));
        for (std::uint64_t i = 1; i < rows; ++i) {
            value = series[i] * alpha + (1.0 - alpha) * value;
            store_u64(out + i * 8, std::bit_cast<std::uint64_t>(value));
        }
        s.value = value;
    }
};
struct Rsi : Direct<::trelvan::Rsi> {};
struct Tema : Direct<::trelvan::Tema> {};
struct Sma : Direct<::trelvan::Sma> {};
struct Kama : Direct<::trelvan::Kama> {};

struct Adosc : Direct<::trelvan::Adosc> {};
struct Adx : Direct<::trelvan::Adx> {};
struct Alma : Direct<::trelvan::Alma> {};
struct Aroon : Direct<::trelvan::Aroon, AroonResult> {};
struct AtrTs : Direct<::trelvan::AtrTs, AtrTsResult> {};
struct Cci : Direct<::trelvan::Cci> {};
struct Dema : Direct<::trelvan::Dema> {};
struct Donchian : Direct<::trelvan::Donchian, DonchianResult> {};
struct Fractals : Direct<::trelvan::Fractals, FractalsResult> {};
struct Hma : Direct<::trelvan::Hma> {};
struct HtDcPeriod : Direct<::trelvan::HtDcPeriod> {};
struct HtDcPhase : Direct<::trelvan::HtDcPhase> {};
struct HtPhasor : Direct<::trelvan::HtPhasor, PhasorResult> {};
struct HtSine : Direct<::trelvan::HtSine, HtSineResult> {};
struct HtTrendMode : Direct<::trelvan::HtTrendMode> {};
struct Ichimoku : Direct<::trelvan::Ichimoku, IchimokuResult> {};
struct Keltner : Direct<::trelvan::Keltner, KeltnerResult> {};
struct Macd : Direct<::trelvan::Macd, MacdResult> {};
struct Mama : Direct<::trelvan::Mama, MamaResult> {};
struct Mom : Direct<::trelvan::Mom> {};
struct Obv : Direct<::trelvan::Obv> {};
struct Roc : Direct<::trelvan::Roc> {};
struct Sar : Direct<::trelvan::Sar> {};
struct SuperTrend : Direct<::trelvan::SuperTrend, SuperTrendResult> {};
struct T3 : Direct<::trelvan::T3> {};
struct Vortex : Direct<::trelvan::Vortex, VortexResult> {};
struct WaveTrend : Direct<::trelvan::WaveTrend, WaveTrendResult> {};
struct Willr : Direct<::trelvan::Willr> {};
struct Wma : Direct<::trelvan::Wma> {};
struct Butterworth2 : Direct<::trelvan::Butterworth2> {};
struct Butterworth3 : Direct<::trelvan::Butterworth3> {};
struct SuperSmoother : Direct<::trelvan::SuperSmoother> {};
struct UltimateSmoother : Direct<::trelvan::UltimateSmoother> {};
struct HighPass : Direct<::trelvan::HighPass> {};
struct Bandpass : Direct<::trelvan::Bandpass> {};
struct RoofingFilter : Direct<::trelvan::RoofingFilter> {};
struct TruncatedBandpass : Direct<::trelvan::TruncatedBandpass> {};

// The slow stochastic of the binding smooths with simple averages: both
// moving-average type codes are 0.
struct Stoch : Direct<::trelvan::Stoch, StochResult> {
    static State make(std::uint64_t fastk, std::uint64_t slowk, std::uint64_t slowd) {
        return State(fastk, slowk, 0, slowd, 0);
    }
};

// The band edge is a period in the interface and a double in the state.
struct UniversalOscillator : Direct<::trelvan::UniversalOscillator> {
    static State make(std::uint64_t band_edge) { return State(static_cast<double>(band_edge)); }
};

// The squeeze reuses the SuperTrend record: the histogram as `value` and
// `direction` 1 while squeezed, else 0.
struct TtmSqueeze : Direct<::trelvan::TtmSqueeze> {
    static SuperTrendResult next(State& s, double high, double low, double close) {
        const TtmSqueezeValue v = s.next(high, low, close);
        return SuperTrendResult{.value = v.histogram, .direction = static_cast<std::int8_t>(v.is_squeezed ? 1 : 0)};
    }
};

struct Atr {
    using State = ::trelvan::EmaAtr;
    static State make(std::uint64_t period) { return State(period); }
    static double next(State& s, double high, double low, double close) { return s.next(high, low, close); }
};

struct Ad {
    using State = ::trelvan::Ad;
    static State make() { return State{}; }
    static double next(State& s, double high, double low, double close, double volume) {
        return s.next(high, low, close, volume);
    }
};

struct AnchoredVwap {
    using State = ::trelvan::AnchoredVwap;
    static State make() { return State{}; }
    static double next(State& s, double price, double volume, bool anchor) { return s.next(price, volume, anchor); }
};

struct HeikinAshi {
    using State = ::trelvan::HeikinAshi;
    static State make() { return State{}; }
    static HeikinAshiResult next(State& s, double open, double high, double low, double close) {
        const HeikinAshiCandle c = s.next(open, high, low, close);
        return HeikinAshiResult{c.open, c.high, c.low, c.close};
    }
};

struct PivotPoints {
    using State = ::trelvan::PivotPoints;
    static State make() { return State{}; }
    static PivotPointsResult next(State& s, double high, double low, double close) {
        const PivotLevels v = s.next(high, low, close);
        return PivotPointsResult{v.p, v.r1, v.s1, v.r2, v.s2};
    }
};

}  // namespace trelvan::binding::adapters

namespace trelvan::binding::functions {

// The Indian risk-free rate used by the option analytics.
inline double nse_risk_free_rate() { return 0.065; }

}  // namespace trelvan::binding::functions
