// States behind the struct-output plug-ins aroon, stoch, stochf, stochrsi,
// macdext and macdfix, built with the indicators' own constructors; params
// are the constructor's arguments in order (type codes already converted).
#include <array>
#include <cstdint>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/macd_ext.hpp"
#include "core/src/indicators/incremental/stoch.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::period;

namespace {
// A type code given as a double is converted with `period` and then cut to its low 8 bits, so a
// converted value of 257 becomes code 1.
std::uint8_t code(double c) { return static_cast<std::uint8_t>(period(c) & 0xFF); }
// The struct is turned into outputs in a fixed order: down is output 0 (out[i]), up is output 1
// (out[rows + i]).
const auto aroon_outputs = [](trelvan::AroonValues v) { return std::array<double, 2>{v.down, v.up}; };
const auto stoch_outputs = [](trelvan::StochValues v) { return std::array<double, 2>{v.k, v.d}; };
// Three outputs in the order macd, signal, histogram; macdext and macdfix share it.
const auto macd_outputs = [](trelvan::MacdOutput v) { return std::array<double, 3>{v.macd, v.signal, v.histogram}; };
}  // namespace

// Each row gives the entry name, the number of params, inputs and outputs, the construction from
// `p` in constructor argument order, and the function turning one step's struct into that many
// doubles; aroon steps with two inputs, stoch and stochf with three, the others with one.
#define TRELVAN_STRUCT_OUTPUT_STATE_ENTRIES(X)                                                                 \
    X(aroon, 1, 2, 2, trelvan::Aroon(period(p[0])), aroon_outputs)                                            \
    X(stoch, 5, 3, 2, trelvan::Stoch(period(p[0]), period(p[1]), code(p[2]), period(p[3]), code(p[4])),        \
      stoch_outputs)                                                                                           \
    X(stochf, 3, 3, 2, trelvan::Stochf(period(p[0]), period(p[1]), code(p[2])), stoch_outputs)                 \
    X(stochrsi, 4, 1, 2, trelvan::Stochrsi(period(p[0]), period(p[1]), period(p[2]), code(p[3])), stoch_outputs) \
    X(macdext, 6, 1, 3,                                                                                        \
      trelvan::MacdExt(period(p[0]), code(p[1]), period(p[2]), code(p[3]), period(p[4]), code(p[5])),          \
      macd_outputs)                                                                                            \
    X(macdfix, 1, 1, 3, trelvan::MacdFix(period(p[0])), macd_outputs)

// Registers this file's six rows under the tag struct_output.
TRELVAN_REGISTER_OUTPUTS_ENTRIES(struct_output, TRELVAN_STRUCT_OUTPUT_STATE_ENTRIES)
