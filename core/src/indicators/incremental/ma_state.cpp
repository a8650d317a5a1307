/*
 * Builds the stage a type code selects: code 1 gives an EmaStage, any other code an SmaStage.
 */
#include "core/src/indicators/incremental/ma_state.hpp"

namespace trelvan {

namespace {
std::variant<SmaStage, EmaStage> make_stage(std::uint64_t period, std::uint8_t type_code) {
    if (type_code == 1) return EmaStage(period);
    return SmaStage(period);
}
}  // namespace

MaState::MaState(std::uint64_t period, std::uint8_t type_code)
    : stage(make_stage(period, type_code)) {}

}  // namespace trelvan
