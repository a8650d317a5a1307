/*
 * Stateless option-chain calculations over parallel spans indexed by strike. Most functions walk
 * one list and reach the others through checked_at, so a shorter list fails rather than being read
 * past its end. strike_pcr and top_strikes instead stop at the shorter list. max_pain and
 * atm_straddle scan every strike for the best one, and nse_lot_size upper-cases its symbol through
 * the file's own UTF-8 decoder before a table lookup.
 */
#include "core/src/options_india/chain_analytics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/src/utils/checked_index.hpp"

namespace trelvan {
namespace {

double to_double(std::uint64_t v) { return static_cast<double>(v); }

// Exact sum of unsigned 64-bit values (2^64 entries would be needed to wrap).
unsigned __int128 exact_sum(std::span<const std::uint64_t> values) {
    unsigned __int128 sum = 0;
    for (std::uint64_t v : values) sum += v;
    return sum;
}

// Sorts indices rather than strikes, by open interest descending, and the stable sort keeps list
// order among ties. Entries past the shorter list are ignored, and an n above that length returns
// them all.
std::vector<double> top_strikes(std::span<const double> strikes, std::span<const std::uint64_t> oi, std::uint64_t n) {
    const std::size_t len = std::min(strikes.size(), oi.size());
    std::vector<std::size_t> order(len);
    for (std::size_t i = 0; i < len; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return oi[a] > oi[b]; });
    const std::size_t take = n < len ? static_cast<std::size_t>(n) : len;
    std::vector<double> out(take);
    for (std::size_t i = 0; i < take; ++i) out[i] = strikes[order[i]];
    return out;
}

// Decodes one UTF-8 sequence at `i`; false for an invalid one.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(s[j]); };
    const unsigned char b0 = byte(i);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        i += 1;
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    // The caller's loop keeps i < s.size(), so this subtraction cannot wrap; a sequence cut off by
    // the end of the text is invalid.
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (below min), values above U+10FFFF and UTF-16 surrogates. On any
    // failure i is left where the sequence started.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
    return true;
}

// The upper case of a non-ASCII code point when it is ASCII, else nothing.
const char* ascii_upper_of(char32_t cp) {
    switch (cp) {
        case 0x00DF: return "SS";   // sharp s
        case 0x0131: return "I";    // dotless i
        case 0x017F: return "S";    // long s
        case 0xFB00: return "FF";
        case 0xFB01: return "FI";
        case 0xFB02: return "FL";
        case 0xFB03: return "FFI";
        case 0xFB04: return "FFL";
        case 0xFB05: return "ST";
        case 0xFB06: return "ST";
        default: return nullptr;
    }
}

}  // namespace

std::vector<double> strike_pcr(std::span<const std::uint64_t> ce_oi, std::span<const std::uint64_t> pe_oi) {
    const std::size_t len = std::min(ce_oi.size(), pe_oi.size());
    std::vector<double> out(len);
    for (std::size_t i = 0; i < len; ++i) out[i] = ce_oi[i] == 0 ? 0.0 : to_double(pe_oi[i]) / to_double(ce_oi[i]);
    return out;
}

double chain_pcr(std::span<const std::uint64_t> ce_oi, std::span<const std::uint64_t> pe_oi) {
    const unsigned __int128 ce = exact_sum(ce_oi);
    if (ce == 0) return 0.0;
    // The 128-bit sums are rounded to double only at the division.
    return static_cast<double>(exact_sum(pe_oi)) / static_cast<double>(ce);
}

std::vector<GexResult> gex_per_strike(double spot, std::span<const double> strikes, std::span<const double> ce_gamma,
                                      std::span<const double> pe_gamma, std::span<const std::uint64_t> ce_oi,
                                      std::span<const std::uint64_t> pe_oi, std::uint32_t lot_size) {
    const double lot = static_cast<double>(lot_size);
    std::vector<GexResult> out;
    // One output per strike; each other list must be at least as long as strikes, or checked_at
    // fails.
    out.reserve(strikes.size());
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const double ce_open = to_double(checked_at(ce_oi, i));
        const double ce_g = checked_at(ce_gamma, i);
        const double pe_open = to_double(checked_at(pe_oi, i));
        const double pe_g = checked_at(pe_gamma, i);
        const double ce_gex = ce_open * ce_g * spot * lot * 0.01;
        // Put exposure is negated, so net_gex is call minus put exposure. Example: oi 1000, gamma
        // 0.002, spot 20000, lot 50 gives 1000 * 0.002 * 20000 * 50 * 0.01 = 20000.
        const double pe_gex = pe_open * pe_g * spot * lot * (-0.01);
        out.push_back({ce_gex, pe_gex, ce_gex + pe_gex});
    }
    return out;
}

std::optional<double> gex_flip_strike(std::span<const double> strikes, std::span<const double> net_gex) {
    if (strikes.size() < 2 || net_gex.size() < 2) return std::nullopt;
    // A zero between opposite signs is not a change: -1, 0, 1 has no flip. The loop follows
    // net_gex, so strikes is read with a bounds check.
    for (std::size_t i = 1; i < net_gex.size(); ++i) {
        const double a = net_gex[i - 1], b = net_gex[i];
        if ((a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0)) return checked_at(strikes, i - 1);
    }
    return std::nullopt;
}

std::vector<double> synthetic_futures(std::span<const double> strikes, std::span<const double> ce_ltp,
                                      std::span<const double> pe_ltp) {
    std::vector<double> out;
    out.reserve(strikes.size());
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const double ce = checked_at(ce_ltp, i);
        const double pe = checked_at(pe_ltp, i);
        out.push_back((ce - pe) + strikes[i]);
    }
    return out;
}

OIZonesResult oi_zones(std::span<const double> strikes, std::span<const std::uint64_t> ce_oi,
                       std::span<const std::uint64_t> pe_oi, std::uint64_t n) {
    OIZonesResult out;
    out.resistance_strikes = top_strikes(strikes, ce_oi, n);
    out.support_strikes = top_strikes(strikes, pe_oi, n);
    return out;
}

double max_pain(std::span<const double> strikes, std::span<const std::uint64_t> ce_oi,
                std::span<const std::uint64_t> pe_oi, std::uint32_t lot_size) {
    if (strikes.empty()) return 0.0;
    const double lot = static_cast<double>(lot_size);
    double result = strikes[0];
    double best = std::numeric_limits<double>::max();
    // n candidates, each summing n terms in list order: quadratic by definition.
    for (const double d : strikes) {
        double total = 0.0;
        for (std::size_t i = 0; i < strikes.size(); ++i) {
            const double e = strikes[i];
            // Calls struck below d pay d - e per unit and puts struck above pay e - d, while the
            // strike equal to d adds nothing. Example: strikes 100 and 110, ce_oi 5 and 0, pe_oi 0
            // and 3, lot 1: candidate 100 totals 30 and candidate 110 totals 50, so 100 is
            // returned.
            if (d > e) total += to_double(checked_at(ce_oi, i)) * (d - e) * lot;
            if (d < e) total += to_double(checked_at(pe_oi, i)) * (e - d) * lot;
        }
        // Strict less-than keeps the earlier strike on equal totals, and a NaN total never
        // replaces the first strike.
        if (total < best) {
            best = total;
            result = d;
        }
    }
    return result;
}

StraddleResult atm_straddle(double spot, std::span<const double> strikes, std::span<const double> ce_ltp,
                            std::span<const double> pe_ltp) {
    if (strikes.empty()) return {0.0, 0.0, 0.0};
    std::size_t e = 0;
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < strikes.size(); ++i) {
        const double distance = std::fabs(strikes[i] - spot);
        // Strict less-than picks the lower-index strike when two are equally near spot.
        if (distance < best) {
            best = distance;
            e = i;
        }
    }
    const double ce = checked_at(ce_ltp, e);
    const double pe = checked_at(pe_ltp, e);
    const double premium = ce + pe;
    // Example: a premium of 300 at spot 20000 gives an implied move of 1.5 percent.
    return {strikes[e], premium, premium / spot * 100.0};
}

std::string moneyness(double spot, double strike) {
    // Example at spot 20000: strikes below 19960 are ITM, strikes above 20040 are OTM, and the
    // rest are ATM.
    if (strike < 0.998 * spot) return "ITM";
    if (strike > 1.002 * spot) return "OTM";
    return "ATM";
}

std::optional<std::string> ascii_upper_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        if (!decode_utf8(utf8, i, cp)) return std::nullopt;
        if (cp < 0x80) {
            const char c = static_cast<char>(cp);
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        } else if (const char* upper = ascii_upper_of(cp)) {
            out += upper;
        } else {
            // One unmapped code point makes the whole result nullopt, not a partial string.
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::uint32_t> nse_lot_size(std::string_view symbol) {
    static constexpr std::pair<std::string_view, std::uint32_t> kLots[] = {
        {"NIFTY", 50}, {"BANKNIFTY", 15}, {"FINNIFTY", 40}, {"MIDCPNIFTY", 75}, {"SENSEX", 10}};
    // Upper-casing first makes the lookup case-insensitive, so "nifty" matches the "NIFTY" entry.
    const std::optional<std::string> upper = ascii_upper_case(symbol);
    if (!upper) return std::nullopt;
    for (const auto& [name, lot] : kLots)
        if (*upper == name) return lot;
    return std::nullopt;
}

double nse_risk_free_rate() { return 0.065; }

}  // namespace trelvan
