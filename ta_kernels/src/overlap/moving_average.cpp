/*
 * Maps a MaType onto one whole-series kernel and passes its result or error through unchanged;
 * only the EMA, MAMA and T3 cases add fixed arguments.
 */
#include "ta_kernels/src/overlap/moving_average.hpp"

#include "ta_kernels/src/overlap/dema.hpp"
#include "ta_kernels/src/overlap/ema.hpp"
#include "ta_kernels/src/overlap/kama.hpp"
#include "ta_kernels/src/overlap/mama.hpp"
#include "ta_kernels/src/overlap/sma.hpp"
#include "ta_kernels/src/overlap/t3.hpp"
#include "ta_kernels/src/overlap/tema.hpp"
#include "ta_kernels/src/overlap/trima.hpp"
#include "ta_kernels/src/overlap/wma.hpp"

namespace trelvan {

TaResult<std::vector<double>> moving_average(std::span<const double> values, std::uint64_t timeperiod,
                                             MaType ma_type) {
    switch (ma_type) {
        case MaType::Ema:
            // For example, period 9 gives k = 2/10 = 0.2.
            return ema(values, timeperiod, 2.0 / (static_cast<double>(timeperiod) + 1.0));
        case MaType::Wma:
            return wma(values, timeperiod);
        case MaType::Dema:
            return dema(values, timeperiod);
        case MaType::Tema:
            return tema(values, timeperiod);
        case MaType::Trima:
            return trima(values, timeperiod);
        case MaType::Kama:
            return kama(values, timeperiod);
        case MaType::Mama: {
            auto lines = mama(values, kMamaFastLimit, kMamaSlowLimit);
            // The error is returned unchanged; on success the MAMA line is moved out and the FAMA
            // line is dropped.
            if (!lines.ok()) return lines.error();
            return std::move(lines.value().mama);
        }
        case MaType::T3:
            return t3(values, timeperiod, kT3VolumeFactor);
        case MaType::Sma:
        // A value outside the enumerators, such as one cast straight from a code, falls through to
        // the simple average.
        default:
            return sma(values, timeperiod);
    }
}

}  // namespace trelvan
