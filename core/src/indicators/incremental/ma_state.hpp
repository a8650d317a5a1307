// Moving-average stage chosen by the streaming core's one-byte type code.
#pragma once

#include <cstdint>
#include <variant>

#include "core/src/indicators/incremental/ema_stage.hpp"
#include "core/src/indicators/incremental/sma.hpp"

namespace trelvan {

// Type code 1 selects an exponential stage; every other code (0, 2..255)
// a simple stage. These codes are not the nine moving-average type codes of
// the whole-series kernels.
struct MaState {
    MaState(std::uint64_t period, std::uint8_t type_code);
    double next(double value) {
        if (auto* e = std::get_if<EmaStage>(&stage)) return e->next(value);
        return std::get<SmaStage>(stage).next(value);
    }
    // The block step of the stage held (see SmaStage and EmaStage).
    bool next_run(const double* x, double* out, std::uint64_t n) {
        if (auto* e = std::get_if<EmaStage>(&stage)) return e->next_run(x, out, n);
        return std::get<SmaStage>(stage).next_run(x, out, n);
    }

    // The same value, the stage's step compiled into the caller (which runs
    // it on its own fused or plain path).
    TRELVAN_INLINE double step(double value) {
        if (auto* e = std::get_if<EmaStage>(&stage)) return e->step(value);
        return std::get<SmaStage>(stage).step(value);
    }

    bool is_exponential() const noexcept { return std::holds_alternative<EmaStage>(stage); }

    std::variant<SmaStage, EmaStage> stage;
};

}  // namespace trelvan
