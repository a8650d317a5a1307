// States behind the momentum plug-ins, built from the indicators' own
// constructors (params: [timeperiod]; apo and ppo [fastperiod, slowperiod,
// type code]; sar [acceleration, maximum]; ultosc [timeperiod1,
// timeperiod2, timeperiod3]).
#include <cstdint>

#include "core/src/indicators/incremental/aroon.hpp"
#include "core/src/indicators/incremental/cci.hpp"
#include "core/src/indicators/incremental/dm.hpp"
#include "core/src/indicators/incremental/dmi.hpp"
#include "core/src/indicators/incremental/momentum.hpp"
#include "core/src/indicators/incremental/price_oscillators.hpp"
#include "core/src/indicators/incremental/sar.hpp"
#include "core/src/indicators/incremental/ultosc.hpp"
#include "core/src/indicators/incremental/willr.hpp"
#include "plugins/tests/state_library/state_library.hpp"

using trelvan::test_states::period;

namespace {
// Registers the momentum, directional-movement, oscillator and stop-and-reverse states in the
// plain state table, each row building a fresh state from p through the indicator's constructor,
// with sar taking its two params as raw doubles. This helper turns apo's and ppo's third param
// into the type code their constructors take: only the low byte of period's result is kept, so if
// period gives 258 the code is 2. Unlike bbands' ma_code there is no range check, so any byte from
// 0 to 255 passes through.
std::uint8_t type_code(double c) { return static_cast<std::uint8_t>(period(c) & 0xFF); }
}  // namespace

// Columns are name, param count, input count and state expression; adx through minus_di take three
// inputs, the two dm states only two, and ultosc reads three separate periods.
#define TRELVAN_MOMENTUM_STATE_ENTRIES(X)                                                              \
    X(mom, 1, 1, trelvan::Mom(period(p[0])))                                                           \
    X(roc, 1, 1, trelvan::Roc(period(p[0])))                                                           \
    X(rocp, 1, 1, trelvan::Rocp(period(p[0])))                                                         \
    X(rocr, 1, 1, trelvan::Rocr(period(p[0])))                                                         \
    X(rocr100, 1, 1, trelvan::Rocr100(period(p[0])))                                                   \
    X(trix, 1, 1, trelvan::Trix(period(p[0])))                                                         \
    X(adx, 1, 3, trelvan::Adx(period(p[0])))                                                           \
    X(adxr, 1, 3, trelvan::Adxr(period(p[0])))                                                         \
    X(dx, 1, 3, trelvan::Dx(period(p[0])))                                                             \
    X(plus_di, 1, 3, trelvan::PlusDi(period(p[0])))                                                    \
    X(minus_di, 1, 3, trelvan::MinusDi(period(p[0])))                                                  \
    X(plus_dm, 1, 2, trelvan::PlusDm(period(p[0])))                                                    \
    X(minus_dm, 1, 2, trelvan::MinusDm(period(p[0])))                                                  \
    X(apo, 3, 1, trelvan::Apo(period(p[0]), period(p[1]), type_code(p[2])))                            \
    X(ppo, 3, 1, trelvan::Ppo(period(p[0]), period(p[1]), type_code(p[2])))                            \
    X(aroonosc, 1, 2, trelvan::Aroonosc(period(p[0])))                                                 \
    X(sar, 2, 2, trelvan::Sar(p[0], p[1]))                                                             \
    X(cci, 1, 3, trelvan::Cci(period(p[0])))                                                           \
    X(willr, 1, 3, trelvan::Willr(period(p[0])))                                                       \
    X(ultosc, 3, 3, trelvan::Ultosc(period(p[0]), period(p[1]), period(p[2])))

// Expands the table into plain state entries and registers them at static initialisation.
TRELVAN_REGISTER_STATE_ENTRIES(momentum, TRELVAN_MOMENTUM_STATE_ENTRIES)
