// Whole-chain figures of an option chain given as parallel lists indexed
// like `strikes` (ce: call, pe: put): put-call ratios, gamma exposure and
// its flip strike, synthetic futures, open-interest zones, max pain, the
// at-the-money straddle, moneyness, and the reference lot sizes and rate of
// Indian index options. Open interest is unsigned 64-bit, converted to
// double where it enters arithmetic. A list too short for an index that is
// needed fails with "index out of bounds: the len is L but the index is I".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvan {

struct GexResult {
    double ce_gex;
    double pe_gex;
    double net_gex;
};

struct StraddleResult {
    double atm_strike;
    double straddle_premium;
    double implied_move_pct;
};

struct OIZonesResult {
    std::vector<double> resistance_strikes;
    std::vector<double> support_strikes;
};

// pe_oi[i] / ce_oi[i] (0 where ce_oi[i] is 0) below the shorter length.
std::vector<double> strike_pcr(std::span<const std::uint64_t> ce_oi, std::span<const std::uint64_t> pe_oi);

// Sum of pe_oi / sum of ce_oi, each summed exactly; 0 for a zero call sum.
double chain_pcr(std::span<const std::uint64_t> ce_oi, std::span<const std::uint64_t> pe_oi);

// One result per strike: oi * gamma * spot * lot_size * (+-0.01).
std::vector<GexResult> gex_per_strike(double spot, std::span<const double> strikes, std::span<const double> ce_gamma,
                                      std::span<const double> pe_gamma, std::span<const std::uint64_t> ce_oi,
                                      std::span<const std::uint64_t> pe_oi, std::uint32_t lot_size);

// The strike just before the first strict change of sign of net_gex.
std::optional<double> gex_flip_strike(std::span<const double> strikes, std::span<const double> net_gex);

// (ce_ltp[i] - pe_ltp[i]) + strikes[i] per strike.
std::vector<double> synthetic_futures(std::span<const double> strikes, std::span<const double> ce_ltp,
                                      std::span<const double> pe_ltp);

// The strikes of the n largest call (resistance) and put (support) open
// interests, largest first, equal open interest in strike-list order.
OIZonesResult oi_zones(std::span<const double> strikes, std::span<const std::uint64_t> ce_oi,
                       std::span<const std::uint64_t> pe_oi, std::uint64_t n);

// The strike at which option holders' total payout is smallest.
double max_pain(std::span<const double> strikes, std::span<const std::uint64_t> ce_oi,
                std::span<const std::uint64_t> pe_oi, std::uint32_t lot_size);

// The straddle at the strike nearest spot.
StraddleResult atm_straddle(double spot, std::span<const double> strikes, std::span<const double> ce_ltp,
                            std::span<const double> pe_ltp);

// "ITM", "OTM" or "ATM" from the call's side, with a 0.2 percent band.
std::string moneyness(double spot, double strike);

// The full Unicode upper case of UTF-8 text, when it is all ASCII: ASCII
// upper-cases as usual, and the only other code points whose upper case is
// ASCII are the ones that become letters (a-z, sharp s, dotless i, long s
// and the Latin ligatures U+FB00-FB06). Nothing for any other code point or
// for invalid UTF-8.
std::optional<std::string> ascii_upper_case(std::string_view utf8);

// Lot size of an index by its symbol, compared after upper-casing.
std::optional<std::uint32_t> nse_lot_size(std::string_view symbol);

double nse_risk_free_rate();

}  // namespace trelvan
