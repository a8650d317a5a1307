// The option, regime and market-structure entries against the core
// operations they call: the same values bit for bit over grids of ordinary
// and extreme inputs, and records whose fields are the core step's mapped.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/src/indicators/geometric_patterns.hpp"
#include "core/src/indicators/market_structure.hpp"
#include "core/src/options_india/black_scholes.hpp"
#include "core/src/options_india/chain_analytics.hpp"
#include "core/src/options_india/implied_volatility.hpp"
#include "core/src/regimes/hmm.hpp"
#include "python/src/lib/abi.hpp"
#include "python/src/lib/buffers.hpp"
#include "python/src/lib/codec.hpp"
#include "python/src/lib/objects.hpp"

extern "C" {
// Scalar entries return the plain double and report failures through the trailing status; the
// tests compare them by bit pattern with the core functions of the same names.
double crossbind_trelvan_python_fn_func_bs_call_price(double, double, double, double, double, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_bs_put_price(double, double, double, double, double, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_bs_gamma(double, double, double, double, double, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_bs_vega(double, double, double, double, double, LumenCallStatus*);
// The int8 argument carries the bool the tests give the core, cast to 0 or 1.
double crossbind_trelvan_python_fn_func_bs_delta(double, double, double, double, double, std::int8_t,
                                                 LumenCallStatus*);
double crossbind_trelvan_python_fn_func_bs_rho(double, double, double, double, double, std::int8_t, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_bs_theta(double, double, double, double, double, std::int8_t,
                                                 LumenCallStatus*);
// Entries returning LumenBuffer hand back encoded bytes that the tests read and release through
// take.
LumenBuffer crossbind_trelvan_python_fn_func_implied_vol(double, double, double, double, double, std::int8_t,
                                                         LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_moneyness(double, double, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_nse_lot_size(LumenBuffer, LumenCallStatus*);
// Builds an argument buffer from a length and a pointer; the tests pass a null pointer when the
// length is zero.
LumenBuffer ffi_trelvan_python_lumenbuffer_from_bytes(ForeignBytes, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_chain_pcr(LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_strike_pcr(LumenBuffer, LumenBuffer, LumenCallStatus*);
double crossbind_trelvan_python_fn_func_max_pain(LumenBuffer, LumenBuffer, LumenBuffer, std::uint32_t,
                                                 LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_atm_straddle(double, LumenBuffer, LumenBuffer, LumenBuffer,
                                                          LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_gex_flip_strike(LumenBuffer, LumenBuffer, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_synthetic_futures(LumenBuffer, LumenBuffer, LumenBuffer,
                                                               LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_oi_zones(LumenBuffer, LumenBuffer, LumenBuffer, std::uint64_t,
                                                      LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_func_gex_per_strike(double, LumenBuffer, LumenBuffer, LumenBuffer,
                                                            LumenBuffer, LumenBuffer, std::uint32_t, LumenCallStatus*);
// Object entries work on an ObjectHandle; each next call below is given a fresh clone, and the
// original handle is freed once at the end.
ObjectHandle crossbind_trelvan_python_fn_constructor_marketstructure_new(std::uint64_t, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_method_marketstructure_next(ObjectHandle, double, double, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_marketstructure(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_geometricpatternscanner_new(std::uint64_t, LumenCallStatus*);
LumenBuffer crossbind_trelvan_python_fn_method_geometricpatternscanner_next(ObjectHandle, double, double,
                                                                            LumenCallStatus*);
void crossbind_trelvan_python_fn_free_geometricpatternscanner(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_geometricpatternscanner(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_marketstructure(ObjectHandle, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_constructor_bullbearhmm_bull_bear(LumenCallStatus*);
// The regime comes back as an int32: the tests expect 0 for a non-finite price or a failed call, 1
// for Bull and 2 for Bear.
std::int32_t crossbind_trelvan_python_fn_method_bullbearhmm_next(ObjectHandle, double, LumenCallStatus*);
ObjectHandle crossbind_trelvan_python_fn_clone_bullbearhmm(ObjectHandle, LumenCallStatus*);
void crossbind_trelvan_python_fn_free_bullbearhmm(ObjectHandle, LumenCallStatus*);
}

namespace trelvan::binding {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Eleven values: NaN, both infinities, both signed zeros, a negative, a tiny and a huge magnitude,
// and ordinary sizes.
const std::vector<double> kGrid = {kNaN, kInf, -kInf, 0.0, -0.0, -1.0, 1e-300, 0.25, 1.0, 100.0, 1e300};

// Comparing bit patterns makes NaN equal to itself and tells 0.0 from -0.0, which comparing the
// doubles would not.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// The bytes of a returned buffer, which is released.
Bytes take(LumenBuffer b) {
    // Copies the bytes first, since the buffer must not be read after it is released.
    Bytes out(b.data, b.data + b.len);
    release_buffer(b);
    return out;
}

std::string take_error(LumenCallStatus& st) {
    std::string text(reinterpret_cast<const char*>(st.error_buf.data), st.error_buf.len);
    release_buffer(st.error_buf);
    // Resets the status after reading its text, so later calls and st.code checks start from code
    // 0.
    st = LumenCallStatus{};
    return text;
}

template <class T>
LumenBuffer list_arg(const std::vector<T>& values) {
    // Encodes the vector with the codec writer into a fresh buffer that an entry receives as a
    // list argument.
    ByteWriter w(4);
    write(w, values);
    return w.finish();
}

// The encodings the entries must produce, written out here.
struct Enc {
    // The expected bytes, appended to by the chained writers below.
    Bytes b;
    Enc& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Enc& u32(std::uint32_t v) {
        // Big-endian, most significant byte first: u32(1) appends 00 00 00 01.
        for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Enc& u64(std::uint64_t v) {
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A double is written as its 64-bit pattern, so 2.0 appends 40 followed by seven zero bytes.
    Enc& f64(double v) { return u64(bits(v)); }
    Enc& f64s(const std::vector<double>& v) {
        // A list is a u32 count followed by its elements: f64s({2.0}) gives 00 00 00 01 then the
        // eight bytes of 2.0, and an empty list is four zero bytes.
        u32(static_cast<std::uint32_t>(v.size()));
        for (double x : v) f64(x);
        return *this;
    }
};

TEST(BindingOptions, ScalarEntriesEqualTheCoreBitForBit) {
    LumenCallStatus st{};
    // Every combination of five grid values, 11^5 = 161051 in all, each through ten entries: four
    // without the flag and three with it, for both flag values. The status is never reset here, so
    // a failure in any call stays set until the check at the end of its combination.
    for (double s : kGrid)
        for (double k : kGrid)
            for (double r : kGrid)
                for (double t : kGrid)
                    for (double sigma : kGrid) {
                        ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_call_price(s, k, r, t, sigma, &st)),
                                  bits(bs_call_price(s, k, r, t, sigma)));
                        ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_put_price(s, k, r, t, sigma, &st)),
                                  bits(bs_put_price(s, k, r, t, sigma)));
                        ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_gamma(s, k, r, t, sigma, &st)),
                                  bits(bs_gamma(s, k, r, t, sigma)));
                        ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_vega(s, k, r, t, sigma, &st)),
                                  bits(bs_vega(s, k, r, t, sigma)));
                        for (bool call : {false, true}) {
                            const auto flag = static_cast<std::int8_t>(call);
                            ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_delta(s, k, r, t, sigma, flag, &st)),
                                      bits(bs_delta(s, k, r, t, sigma, call)));
                            ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_rho(s, k, r, t, sigma, flag, &st)),
                                      bits(bs_rho(s, k, r, t, sigma, call)));
                            ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_theta(s, k, r, t, sigma, flag, &st)),
                                      bits(bs_theta(s, k, r, t, sigma, call)));
                        }
                        ASSERT_EQ(st.code, 0);
                    }
}

// Vega in the binding's written order: the same bits as the core's product.
TEST(BindingOptions, VegaInItsWrittenOrderHasTheCoreBits) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> spot(1.0, 500.0), vol(0.01, 2.0), time(0.001, 5.0), rate(-0.05, 0.2);
    for (int i = 0; i < 20000; ++i) {
        const double s = spot(rng), k = spot(rng), r = rate(rng), t = time(rng), sigma = vol(rng);
        // d1 and the result follow the grouping the binding uses; floating-point products are not
        // associative, so another grouping can differ in the last bit and fail the bit comparison.
        const double d1 = (std::log(s / k) + (r + (0.5 * sigma) * sigma) * t) / (sigma * std::sqrt(t));
        const double written = ((std::exp(d1 * (-0.5 * d1)) * 0.39894228040143265) * s) * std::sqrt(t);
        LumenCallStatus st{};
        ASSERT_EQ(bits(crossbind_trelvan_python_fn_func_bs_vega(s, k, r, t, sigma, &st)), bits(written));
    }
    LumenCallStatus st{};
    // Pins one exact value: spot and strike 100, rate 0.05, one year, volatility 0.2.
    EXPECT_EQ(crossbind_trelvan_python_fn_func_bs_vega(100.0, 100.0, 0.05, 1.0, 0.2, &st), 37.524034691693785);
}

TEST(BindingOptions, ImpliedVolAndMoneynessEqualTheCore) {
    LumenCallStatus st{};
    // 8 prices × 11 spots × 11 strikes × 6 rates × 11 times × 2 flags gives 127776 cases.
    for (double price : {kNaN, kInf, 0.0, -1.0, 1e-300, 5.0, 10.450583572185565, 100.0})
        for (double s : kGrid)
            for (double k : kGrid)
                for (double r : {kNaN, -kInf, 0.0, -1.0, 0.05, 1.0})
                    for (double t : kGrid)
                        for (bool call : {false, true}) {
                            // An absent core result encodes as the single byte 0; a present one as
                            // byte 1 followed by the eight bytes of the double.
                            const std::optional<double> want = implied_vol(price, s, k, r, t, call);
                            Enc e;
                            if (want) {
                                e.u8(1).f64(*want);
                            } else {
                                e.u8(0);
                            }
                            ASSERT_EQ(take(crossbind_trelvan_python_fn_func_implied_vol(
                                          price, s, k, r, t, static_cast<std::int8_t>(call), &st)),
                                      e.b);
                        }
    for (double spot : kGrid)
        for (double strike : kGrid) {
            const std::string want = moneyness(spot, strike);
            // The string comes back as its raw bytes, with no length prefix.
            ASSERT_EQ(take(crossbind_trelvan_python_fn_func_moneyness(spot, strike, &st)), Bytes(want.begin(), want.end()));
        }
    // One status serves all these calls, so this single check catches a failure in any of them.
    EXPECT_EQ(st.code, 0);
}

// Any bytes as a symbol: the core's answer, nothing read beyond the text.
TEST(BindingOptions, LotSizeOfArbitraryBytesEqualsTheCore) {
    std::mt19937_64 rng(23);
    // Texts are joined from these pieces: letters in both cases, repeats, escaped byte sequences
    // and an empty piece, so the entry sees arbitrary bytes.
    const std::string pieces[] = {"nifty", "BANK", "nifty", "\xC3\x9F", "\xEF\xAC\x80", "\xC4\xB1", "\xFF", "\xE2\x82",
                                  "sensex", "fin", "MIDCP", "\xC5\xBF", "", "\x00"};
    // Zero to three pieces per text, so the empty text is among the inputs.
    std::uniform_int_distribution<int> count(0, 3), pick(0, 13);
    LumenCallStatus st{};
    for (int i = 0; i < 5000; ++i) {
        std::string text;
        for (int j = count(rng); j > 0; --j) text += pieces[pick(rng)];
        const Bytes raw(text.begin(), text.end());
        LumenBuffer arg = ffi_trelvan_python_lumenbuffer_from_bytes(
            ForeignBytes{static_cast<std::int32_t>(raw.size()), raw.empty() ? nullptr : raw.data()}, &st);
        const std::optional<std::uint32_t> want = nse_lot_size(text);
        // The optional lot size encodes as byte 0, or as byte 1 followed by the u32 big-endian.
        const Bytes expected = want ? Enc().u8(1).u32(*want).b : Enc().u8(0).b;
        ASSERT_EQ(take(crossbind_trelvan_python_fn_func_nse_lot_size(arg, &st)), expected) << text;
        ASSERT_EQ(st.code, 0);
    }
    // arg is never released here, so zero live allocations expects the entry to have disposed of
    // each argument and take to have released each result.
    EXPECT_EQ(live_allocation_count(), 0u);
}

// Runs `entry` and `core` on the same lists: equal encodings, or the same
// failure text.
template <class Entry, class Core>
void same_outcome(Entry&& entry, Core&& core) {
    // A fresh status per comparison, so a failure in one cannot carry into the next.
    LumenCallStatus st{};
    std::string core_failure;
    Bytes want;
    // The core runs first; its exception text, if any, is the failure the entry must report.
    try {
        want = core();
    } catch (const std::exception& e) {
        core_failure = e.what();
    }
    const Bytes got = entry(st);
    if (core_failure.empty()) {
        ASSERT_EQ(st.code, 0);
        ASSERT_EQ(got, want);
    } else {
        // On the failure path the entry must set code 2 and carry the core's exception text
        // verbatim; the returned bytes are not compared.
        ASSERT_EQ(st.code, 2);
        ASSERT_EQ(take_error(st), core_failure);
    }
}

Bytes f64_bytes(double v) { return Enc().f64(v).b; }

TEST(BindingOptions, ChainEntriesEqualTheCore) {
    std::mt19937_64 rng(17);
    // List lengths from 0 to 4 are drawn separately for each list, so the lists of one call often
    // differ in length or are empty.
    std::uniform_int_distribution<int> len(0, 4), pick(0, static_cast<int>(kGrid.size()) - 1);
    std::uniform_int_distribution<std::uint64_t> oi(0, 40);
    auto doubles = [&] {
        std::vector<double> v(static_cast<std::size_t>(len(rng)));
        // About 3 draws in 11 take any grid value, NaN and infinities included; the rest are
        // strikes among 90, 95, 100, 105 and 110.
        for (double& x : v) x = pick(rng) < 3 ? kGrid[static_cast<std::size_t>(pick(rng))] : 90.0 + len(rng) * 5.0;
        return v;
    };
    auto counts = [&] {
        std::vector<std::uint64_t> v(static_cast<std::size_t>(len(rng)));
        // One draw in 41 gives UINT64_MAX, the largest count; otherwise a count from 0 to 40 is
        // drawn.
        for (auto& x : v) x = oi(rng) == 0 ? UINT64_MAX : oi(rng);
        return v;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::vector<double> strikes = doubles(), a = doubles(), b = doubles(), c = doubles(), d = doubles();
        const std::vector<std::uint64_t> ce = counts(), pe = counts();
        // Odd iterations add 100: non-finite values stay non-finite, while -1.0 becomes 99 and
        // 0.25 becomes 100.25, next to the strikes.
        const double spot = kGrid[static_cast<std::size_t>(pick(rng))] + (i % 2 == 0 ? 0.0 : 100.0);
        // Lot and zone count also range from 0 to 4, so zero is covered.
        const auto lot = static_cast<std::uint32_t>(len(rng));
        const std::uint64_t n = static_cast<std::uint64_t>(len(rng));
        same_outcome(
            [&](LumenCallStatus& st) {
                // Fresh list buffers on every call; the returned double is compared through its
                // byte encoding.
                return f64_bytes(crossbind_trelvan_python_fn_func_chain_pcr(list_arg(ce), list_arg(pe), &st));
            },
            [&] { return f64_bytes(chain_pcr(ce, pe)); });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_strike_pcr(list_arg(ce), list_arg(pe), &st));
            },
            [&] { return Enc().f64s(strike_pcr(ce, pe)).b; });
        same_outcome(
            [&](LumenCallStatus& st) {
                return f64_bytes(
                    crossbind_trelvan_python_fn_func_max_pain(list_arg(strikes), list_arg(ce), list_arg(pe), lot, &st));
            },
            [&] { return f64_bytes(max_pain(strikes, ce, pe, lot)); });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_atm_straddle(spot, list_arg(strikes), list_arg(a),
                                                                          list_arg(b), &st));
            },
            [&] {
                // The straddle record is three doubles in field order: ATM strike, premium and
                // implied move percent.
                const StraddleResult r = atm_straddle(spot, strikes, a, b);
                return Enc().f64(r.atm_strike).f64(r.straddle_premium).f64(r.implied_move_pct).b;
            });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_gex_flip_strike(list_arg(strikes), list_arg(a), &st));
            },
            [&] {
                // The optional flip strike uses the same presence byte as the implied volatility.
                const std::optional<double> r = gex_flip_strike(strikes, a);
                return r ? Enc().u8(1).f64(*r).b : Enc().u8(0).b;
            });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_synthetic_futures(list_arg(strikes), list_arg(a),
                                                                               list_arg(b), &st));
            },
            [&] { return Enc().f64s(synthetic_futures(strikes, a, b)).b; });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_oi_zones(list_arg(strikes), list_arg(ce), list_arg(pe), n,
                                                                      &st));
            },
            [&] {
                // The resistance list comes first, then support, each with its own count.
                const OIZonesResult z = oi_zones(strikes, ce, pe, n);
                return Enc().f64s(z.resistance_strikes).f64s(z.support_strikes).b;
            });
        same_outcome(
            [&](LumenCallStatus& st) {
                return take(crossbind_trelvan_python_fn_func_gex_per_strike(
                    spot, list_arg(strikes), list_arg(c), list_arg(d), list_arg(ce), list_arg(pe), lot, &st));
            },
            [&] {
                // A row count, then three doubles per row: CE, PE and net values.
                const std::vector<GexResult> rows = gex_per_strike(spot, strikes, c, d, ce, pe, lot);
                Enc e;
                e.u32(static_cast<std::uint32_t>(rows.size()));
                for (const GexResult& g : rows) e.f64(g.ce_gex).f64(g.pe_gex).f64(g.net_gex);
                return e.b;
            });
    }
    // Every argument and result buffer of the 3000 iterations must be gone.
    EXPECT_EQ(live_allocation_count(), 0u);
}

// The market-structure record as the binding writes it from a core step.
void encode_structure(Enc& e, const MarketStructureState& m) {
    // The bias is 0 when absent, 1 for Bullish and 2 for any other value; each swing point and the
    // flip are a presence byte followed by their fields. The swing depth keeps only its low 32
    // bits, and the bar index follows as u64.
    e.u32(!m.bias ? 0u : (*m.bias == StructureBias::Bullish ? 1u : 2u));
    for (const auto& p : {m.last_swing_high, m.last_swing_low}) {
        if (!p) {
            e.u8(0);
        } else {
            e.u8(1).u64(p->bar).f64(p->price).u8(p->is_high ? 1 : 0);
        }
    }
    if (!m.current_flip) {
        e.u8(0);
    } else {
        const FlipEvent& f = *m.current_flip;
        e.u8(1).u8(f.is_bearish ? 1 : 0).f64(f.price).u64(f.bar).u32(f.structure_strength);
    }
    e.u32(static_cast<std::uint32_t>(m.swing_depth_used & 0xFFFFFFFFu)).u64(m.bar_index);
}

TEST(BindingStructure, RecordsAreTheCoreStepsMapped) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> step(0.0, 1.0);
    LumenCallStatus st{};
    const ObjectHandle ms = crossbind_trelvan_python_fn_constructor_marketstructure_new(2, &st);
    const ObjectHandle gs = crossbind_trelvan_python_fn_constructor_geometricpatternscanner_new(2, &st);
    // Core objects built with the same argument 2 as the entries and stepped with the same bars
    // must give every record the binding returns.
    MarketStructure core_ms(2);
    GeometricPatternScanner core_gs(2);
    double price = 100.0;
    int flips = 0, flags = 0, patterns = 0;
    for (int i = 0; i < 1500; ++i) {
        price += step(rng);
        const double spread = std::fabs(step(rng)) * 0.5;
        double high = price + spread, low = price - spread;
        // Within 1400..1499 only bar 1460 meets i % 97 == 5 (1363 lies below, 1557 beyond), so
        // exactly one NaN high goes through both paths.
        if (i >= 1400 && i % 97 == 5) high = kNaN;
        const MarketStructureState want_ms = core_ms.next(high, low);
        Enc e;
        encode_structure(e, want_ms);
        // Counting flips, flags and head-and-shoulders records shows whether the walk reached the
        // present branches of the encodings, not only the absent ones.
        flips += want_ms.current_flip.has_value();
        ASSERT_EQ(take(crossbind_trelvan_python_fn_method_marketstructure_next(
                      crossbind_trelvan_python_fn_clone_marketstructure(ms, &st), high, low, &st)),
                  e.b);
        const GeometricNext want_gs = core_gs.next(high, low);
        Enc g;
        encode_structure(g, want_gs.market_structure);
        if (!want_gs.flag) {
            g.u8(0);
        } else {
            const FlagPattern& f = *want_gs.flag;
            // Flag fields in the binding's order: id, direction, four bar positions, both pole
            // lengths, breakout flag and breakout price.
            g.u8(1).u32(f.id).u8(f.is_bull).u64(f.pole_start_bar).u64(f.pole_end_bar).u64(f.flag_start_bar);
            g.u64(f.flag_end_bar).f64(f.pole_length).f64(f.pole_length_atr).u8(f.breakout_confirmed).f64(f.breakout_price);
            ++flags;
        }
        if (!want_gs.hs) {
            g.u8(0);
        } else {
            const HsPattern& h = *want_gs.hs;
            g.u8(1).u32(h.id).u8(h.is_bearish).f64(h.height).f64(h.height_atr).f64(h.score).u8(h.breakout_confirmed);
            ++patterns;
        }
        ASSERT_EQ(take(crossbind_trelvan_python_fn_method_geometricpatternscanner_next(
                      crossbind_trelvan_python_fn_clone_geometricpatternscanner(gs, &st), high, low, &st)),
                  g.b);
    }
    // Each kind must appear at least once, or the optional encodings above went unchecked.
    EXPECT_GT(flips, 0);
    EXPECT_GT(flags, 0);
    EXPECT_GT(patterns, 0) << flips << " " << flags;
    EXPECT_EQ(st.code, 0);
    crossbind_trelvan_python_fn_free_marketstructure(ms, &st);
    crossbind_trelvan_python_fn_free_geometricpatternscanner(gs, &st);
    // After both frees no allocation may remain, which also needs each next call to have disposed
    // of the clone it was given.
    EXPECT_EQ(live_allocation_count(), 0u);
}

TEST(BindingStructure, BullBearModelSkipsNonFinitePrices) {
    LumenCallStatus st{};
    // The entry and the core model both start from the bull_bear setup.
    const ObjectHandle h = crossbind_trelvan_python_fn_constructor_bullbearhmm_bull_bear(&st);
    BullBearHMM core = BullBearHMM::bull_bear();
    std::mt19937_64 rng(9);
    std::normal_distribution<double> ret(0.0, 0.02);
    double price = 100.0;
    for (int i = 0; i < 500; ++i) {
        // On every 13th bar three non-finite prices go to the entry only; since the core never
        // sees them, the later comparisons hold only if such prices leave the model's state
        // untouched.
        if (i % 13 == 0) {
            for (double bad : {kNaN, kInf, -kInf})
                ASSERT_EQ(crossbind_trelvan_python_fn_method_bullbearhmm_next(
                              crossbind_trelvan_python_fn_clone_bullbearhmm(h, &st), bad, &st),
                          0);
        }
        // Drift of +1% per bar on bars 0-99, 200-299 and 400-499 and -1% on the rest, on top of 2%
        // noise.
        price *= 1.0 + ret(rng) + (i / 100 % 2 == 0 ? 0.01 : -0.01);
        const Regime want = core.next(price);
        // The core yields only Bull or Bear here, so the entry's code must be 1 or 2.
        ASSERT_TRUE(want.tag == Regime::Bull || want.tag == Regime::Bear);
        ASSERT_EQ(crossbind_trelvan_python_fn_method_bullbearhmm_next(
                      crossbind_trelvan_python_fn_clone_bullbearhmm(h, &st), price, &st),
                  want.tag == Regime::Bull ? 1 : 2);
    }
    EXPECT_EQ(st.code, 0);
    // A poisoned model still answers a non-finite price with 0.
    block_of<BullBearHMM>(h)->header.lock.poisoned = true;
    // With the lock marked poisoned, a non-finite price must still give 0 and leave the status at
    // code 0.
    EXPECT_EQ(crossbind_trelvan_python_fn_method_bullbearhmm_next(crossbind_trelvan_python_fn_clone_bullbearhmm(h, &st),
                                                                 kNaN, &st),
              0);
    EXPECT_EQ(st.code, 0);
    // A finite price on the poisoned model must give 0 and set an error.
    EXPECT_EQ(crossbind_trelvan_python_fn_method_bullbearhmm_next(crossbind_trelvan_python_fn_clone_bullbearhmm(h, &st),
                                                                 price, &st),
              0);
    // The error text must equal kPoisoned; take_error also resets the status, so the free below is
    // checked from code 0.
    EXPECT_EQ(take_error(st), kPoisoned);
    crossbind_trelvan_python_fn_free_bullbearhmm(h, &st);
    EXPECT_EQ(st.code, 0);
}

}  // namespace
}  // namespace trelvan::binding
