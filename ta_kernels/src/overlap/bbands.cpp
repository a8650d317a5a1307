/*
 * Computes Bollinger bands two ways that share bands_around: bbands over a whole series and
 * BbandsStream one price at a time. For the simple average both use BollingerSmaState, whose
 * running sums give the middle and the deviation together. For any other average the middle comes
 * from moving_average or from the stream's variant state, and bands_around takes the population
 * deviation of the last n values around it. The stream keeps those values in a HistoryRing read by
 * absolute bar index, so bands_around reads it as it reads the series.
 */
#include "ta_kernels/src/overlap/bbands.hpp"

#include <cmath>
#include <type_traits>

#include "ta_kernels/src/overlap/simd.hpp"

namespace trelvan {

namespace {

BbandsValue nan_bands() { return {kKernelNaN, kKernelNaN, kKernelNaN}; }

// Bands around a middle value u over the n values ending at index i.
template <class Src>
BbandsValue bands_around(const Src& v, std::uint64_t i, std::uint64_t n, double u, double nbdevup,
                         double nbdevdn) {
    // Requires i >= n - 1: for n = 3 and i = 4 the window is indices 2, 3, 4.
    const std::uint64_t start = i + 1 - n;
    const double acc = lane_sum_by(n, [&v, start, u](std::uint64_t j) {
        const double d = v(start + j) - u;
        return d * d;
    });
    // Dividing by n, not n - 1, gives the population deviation.
    const double sd = std::sqrt(acc / static_cast<double>(n));
    return {nbdevup * sd + u, u, u - sd * nbdevdn};
}

}  // namespace

TaResult<BbandsLines> bbands(std::span<const double> values, std::uint64_t timeperiod, double nbdevup,
                             double nbdevdn, MaType matype) {
    const std::uint64_t n = timeperiod;
    if (n == 0) return TaError::invalid_parameter("0", "timeperiod", "must be >= 1");
    const std::uint64_t len = values.size();
    // A code outside the known range comes back as the simple average.
    const MaType type = ma_type_from_code(static_cast<std::uint32_t>(matype));
    const double* p = values.data();
    auto src = [p](std::uint64_t j) { return p[j]; };

    if (type == MaType::Sma) {
        // Only the simple path checks length here; the other averages report their own error
        // through moving_average.
        if (len < n) return TaError::insufficient_data(n, len);
        BbandsLines out{std::vector<double>(len), std::vector<double>(len), std::vector<double>(len)};
        BollingerSmaState state(n, nbdevup, nbdevdn);
        double* up = out.upper.data();
        double* mid = out.middle.data();
        double* lo = out.lower.data();
        auto emit = [up, mid, lo](std::uint64_t i, const BbandsValue& b) TRELVAN_INLINE_LAMBDA {
            up[i] = b.upper;
            mid[i] = b.middle;
            lo[i] = b.lower;
        };
        // emit stores each bar's three values at index i of the output vectors.
        drive_kernel_state(state, p, len, emit);
        return out;
    }

    auto middle = moving_average(values, n, type);
    if (!middle.ok()) return middle.error();
    // Upper and lower start as NaN, so indices before n - 1 and bars with a NaN middle keep NaN.
    BbandsLines out{std::vector<double>(len, kKernelNaN), std::move(middle.value()),
                    std::vector<double>(len, kKernelNaN)};
    // n - 1 is the first index with a full window.
    for (std::uint64_t i = n - 1; i < len; ++i) {
        const double u = out.middle[i];
        if (std::isnan(u)) continue;
        const BbandsValue b = bands_around(src, i, n, u, nbdevup, nbdevdn);
        out.upper[i] = b.upper;
        out.lower[i] = b.lower;
    }
    return out;
}

namespace {

// The state of the chosen average, or nothing when its period is rejected
// (then every call of the whole-series kernel fails).
BbandsStream::AverageState make_average(std::uint64_t n, double nbdevup, double nbdevdn, MaType type) {
    if (n == 0) return std::monostate{};
    // The shared factor for DEMA, TEMA and T3; n = 9 gives 0.2.
    const double k = 2.0 / (1.0 + static_cast<double>(n));
    switch (type) {
        case MaType::Sma:
            return BollingerSmaState(n, nbdevup, nbdevdn);
        case MaType::Ema:
            return EmaKernelState(n, 2.0 / (static_cast<double>(n) + 1.0), EmaOutput{});
        case MaType::Wma:
            return WmaKernelState(n);
        case MaType::Dema:
            // Periods below 2 give no state, so next returns NaN bands for every price.
            if (n < 2) return std::monostate{};
            return DemaKernelState(n, k, DemaOutput{});
        case MaType::Tema:
            if (n < 2) return std::monostate{};
            return TemaKernelState(n, k, TemaOutput{});
        case MaType::Trima:
            return TrimaKernelState(n);
        case MaType::Kama:
            if (n < 2) return std::monostate{};
            return KamaKernelState(n);
        case MaType::Mama:
            // This state takes no period; n only sizes the window of bands_around.
            return MamaKernelState(kMamaFastLimit, kMamaSlowLimit);
        case MaType::T3:
            if (n < 2) return std::monostate{};
            return T3KernelState(n, k, T3Output(kT3VolumeFactor));
    }
    return std::monostate{};
}

}  // namespace

BbandsStream::BbandsStream(std::uint64_t timeperiod, double nbdevup, double nbdevdn, MaType matype)
    : timeperiod(timeperiod),
      nbdevup(nbdevup),
      nbdevdn(nbdevdn),
      matype(ma_type_from_code(static_cast<std::uint32_t>(matype))),
      prices(sat_add(timeperiod, 2) < 4 ? 4 : sat_add(timeperiod, 2)),
      average(make_average(timeperiod, nbdevup, nbdevdn, this->matype)) {}

BbandsValue BbandsStream::next(double price) {
    // Without a state nothing is pushed and index does not advance.
    if (std::holds_alternative<std::monostate>(average)) return nan_bands();
    prices.push(price);
    // i is this price's index; the ring holds the price before any state reads it.
    const std::uint64_t i = index++;
    const std::uint64_t n = timeperiod;
    // The simple state yields all three bands from its sums.
    if (auto* sma_state = std::get_if<BollingerSmaState>(&average)) return sma_state->step(i, prices);
    const double u = std::visit(
        [&](auto& state) -> double {
            // These two alternatives are handled before the visit; this branch only keeps the
            // generic lambda compiling for them.
            if constexpr (std::is_same_v<std::decay_t<decltype(state)>, std::monostate> ||
                          std::is_same_v<std::decay_t<decltype(state)>, BollingerSmaState>) {
                return kKernelNaN;
            } else {
                return state.step(i, prices);
            }
        },
        average);
    if (std::isnan(u)) return nan_bands();
    // Fewer than n prices: the middle is reported but the deviation window is not full.
    if (i + 1 < n) return {kKernelNaN, u, kKernelNaN};
    return bands_around(prices, i, n, u, nbdevup, nbdevdn);
}

}  // namespace trelvan
