// The option analytics and regime features as binding functions: each
// decodes its lists once into vectors and calls the core operation, whose
// values it returns unchanged; records are converted to the binding's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/indicators/feature_extractors.hpp"
#include "core/src/options_india/black_scholes.hpp"
#include "core/src/options_india/chain_analytics.hpp"
#include "core/src/options_india/implied_volatility.hpp"
#include "core/src/regimes/regime.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/codec.hpp"

namespace trelvan::binding::functions {

// The items of a checked list argument in a vector of their own.
template <class T>
std::vector<T> collect(const ListView<T>& list) {
    std::vector<T> out;
    out.reserve(list.count);
    for (std::uint64_t i = 0; i < list.count; ++i) out.push_back(list[i]);
    return out;
}

inline std::vector<double> strike_pcr(ListView<std::uint64_t> ce_oi, ListView<std::uint64_t> pe_oi) {
    const std::vector<std::uint64_t> ce = collect(ce_oi);
    const std::vector<std::uint64_t> pe = collect(pe_oi);
    return ::trelvan::strike_pcr(ce, pe);
}

inline double chain_pcr(ListView<std::uint64_t> ce_oi, ListView<std::uint64_t> pe_oi) {
    const std::vector<std::uint64_t> ce = collect(ce_oi);
    const std::vector<std::uint64_t> pe = collect(pe_oi);
    return ::trelvan::chain_pcr(ce, pe);
}

inline std::vector<GexResult> gex_per_strike(double spot, ListView<double> strikes, ListView<double> ce_gamma,
                                             ListView<double> pe_gamma, ListView<std::uint64_t> ce_oi,
                                             ListView<std::uint64_t> pe_oi, std::uint32_t lot_size) {
    const std::vector<::trelvan::GexResult> rows =
        ::trelvan::gex_per_strike(spot, collect(strikes), collect(ce_gamma), collect(pe_gamma), collect(ce_oi),
                                  collect(pe_oi), lot_size);
    std::vector<GexResult> out;
    out.reserve(rows.size());
    for (const auto& g : rows) out.push_back(GexResult{g.ce_gex, g.pe_gex, g.net_gex});
    return out;
}

inline std::optional<double> gex_flip_strike(ListView<double> strikes, ListView<double> net_gex) {
    return ::trelvan::gex_flip_strike(collect(strikes), collect(net_gex));
}

inline std::vector<double> synthetic_futures(ListView<double> strikes, ListView<double> ce_ltp,
                                             ListView<double> pe_ltp) {
    return ::trelvan::synthetic_futures(collect(strikes), collect(ce_ltp), collect(pe_ltp));
}

inline OIZonesResult oi_zones(ListView<double> strikes, ListView<std::uint64_t> ce_oi, ListView<std::uint64_t> pe_oi,
                              std::uint64_t n) {
    ::trelvan::OIZonesResult z = ::trelvan::oi_zones(collect(strikes), collect(ce_oi), collect(pe_oi), n);
    return OIZonesResult{std::move(z.resistance_strikes), std::move(z.support_strikes)};
}

inline double max_pain(ListView<double> strikes, ListView<std::uint64_t> ce_oi, ListView<std::uint64_t> pe_oi,
                       std::uint32_t lot_size) {
    return ::trelvan::max_pain(collect(strikes), collect(ce_oi), collect(pe_oi), lot_size);
}

inline StraddleResult atm_straddle(double spot, ListView<double> strikes, ListView<double> ce_ltp,
                                   ListView<double> pe_ltp) {
    const ::trelvan::StraddleResult r = ::trelvan::atm_straddle(spot, collect(strikes), collect(ce_ltp), collect(pe_ltp));
    return StraddleResult{r.atm_strike, r.straddle_premium, r.implied_move_pct};
}

inline std::string moneyness(double spot, double strike) { return ::trelvan::moneyness(spot, strike); }

// The symbol's bytes as they arrive (not checked as UTF-8).
inline std::optional<std::uint32_t> nse_lot_size(std::string_view symbol) { return ::trelvan::nse_lot_size(symbol); }

inline double bs_call_price(double s, double k, double r, double t, double sigma) {
    return ::trelvan::bs_call_price(s, k, r, t, sigma);
}
inline double bs_put_price(double s, double k, double r, double t, double sigma) {
    return ::trelvan::bs_put_price(s, k, r, t, sigma);
}
inline double bs_delta(double s, double k, double r, double t, double sigma, bool is_call) {
    return ::trelvan::bs_delta(s, k, r, t, sigma, is_call);
}
inline double bs_rho(double s, double k, double r, double t, double sigma, bool is_call) {
    return ::trelvan::bs_rho(s, k, r, t, sigma, is_call);
}
inline double bs_theta(double s, double k, double r, double t, double sigma, bool is_call) {
    return ::trelvan::bs_theta(s, k, r, t, sigma, is_call);
}
// Computed without a call frame: these cannot fail.
inline double bs_gamma(double s, double k, double r, double t, double sigma) noexcept {
    return ::trelvan::bs_gamma(s, k, r, t, sigma);
}
inline double bs_vega(double s, double k, double r, double t, double sigma) noexcept {
    return ::trelvan::bs_vega(s, k, r, t, sigma);
}

// Nothing at or after expiry, nothing for a price outside what the model
// can reach; the price is moved to forward terms by the core operation.
inline std::optional<double> implied_vol(double market_price, double s, double k, double r, double t, bool is_call) {
    return ::trelvan::implied_vol(market_price, s, k, r, t, is_call);
}

// The regime of an id: kinds 0 to 3 as they are, 4 and above a state whose
// index is the low 8 bits of id - 4. The label is the kind, or index + 4 for
// a state.
inline RegimeFeaturesResult regime_to_features(std::uint32_t regime_id) {
    const Regime regime = regime_id < 4 ? Regime(static_cast<Regime::Tag>(regime_id))
                                        : Regime::state(static_cast<std::uint64_t>(regime_id - 4u));
    const RegimeFeatures f = ::trelvan::regime_to_features(regime);
    const std::int32_t label =
        regime.tag == Regime::State ? static_cast<std::int32_t>(regime.index) + 4 : static_cast<std::int32_t>(regime.tag);
    return RegimeFeaturesResult{std::vector<double>(f.vector.begin(), f.vector.end()), label};
}

}  // namespace trelvan::binding::functions
