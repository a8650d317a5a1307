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

#include "core/src/indicators/candle_levels.hpp"
#include "core/src/indicators/incremental/bands.hpp"
#include "core/src/indicators/incremental/overlap_ta.hpp"
#include "core/src/indicators/incremental/sma.hpp"
#include "core/src/indicators/incremental/ta_atr.hpp"
#include "core/src/indicators/relative_strength.hpp"
#include "core/src/indicators/triple_ema.hpp"
#include "core/src/indicators/volume_lines.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/codec.hpp"

namespace trelvan::binding::adapters {

// An object whose state steps one input to one double.
template <class S>
struct SingleInput {
    using State = S;
    static State make(std::uint64_t period) { return State(period); }
    static double next(State& s, double input) { return s.next(input); }
};

struct Ema : SingleInput<::trelvan::Ema> {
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
struct Rsi : SingleInput<::trelvan::Rsi> {};
struct Tema : SingleInput<::trelvan::Tema> {};
struct Sma : SingleInput<::trelvan::Sma> {};
struct Kama : SingleInput<::trelvan::Kama> {};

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
