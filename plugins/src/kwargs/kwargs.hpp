// Keyword-argument records of the plug-in functions and their decoding entry.
//
// Every plug-in function that takes parameters receives them as the bytes of
// one pickled Python value: a dict keyed by field name, or a list, tuple, set
// or frozenset holding the field values in declaration order. `from_pickle`
// decodes those bytes into the record and refuses bytes left after the pickle.
// A failure throws KwargsError, whose what() is the decoder's error text, for
// example "decoding error: missing field `period`"; the plug-in call frame
// wraps it into its own failure message.
//
// All records come from the one table TRELVAN_KWARGS_RECORDS below: each record
// is a plain struct with its fields in declaration order plus the static entry
// `from_pickle(data, len)`. `data` may be null when `len` is 0; the decoder
// never reads outside [data, data + len).
//
// SinglePeriodKwargs: the plug-in modules `generated`, `momentum`, `overlap`,
// `statistics` and `volatility` each declare a record of this name with the
// single field `timeperiod`. The five declarations behave identically in every
// respect (same field, same readers, same texts, all naming
// "SinglePeriodKwargs"), so they are one C++ type, trelvan::SinglePeriodKwargs,
// and each module's name is an alias of it:
// trelvan::generated::SinglePeriodKwargs, trelvan::momentum::SinglePeriodKwargs,
// trelvan::overlap::SinglePeriodKwargs, trelvan::statistics::SinglePeriodKwargs
// and trelvan::volatility::SinglePeriodKwargs.
//
// The plug-ins `mfi`, `mama`, `reverse_ema` and `atr_trailing_stop` decode
// their records inline; they call the same entry (MfiKwargs::from_pickle,
// MamaKwargs::from_pickle, ...), which takes exactly the steps of every other
// record: reader options off, one value, trailing-bytes check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvan {

// A keyword-argument decoding failure. `text` is the decoder's error text.
struct KwargsError : std::exception {
    std::string text;
    KwargsError() = default;
    explicit KwargsError(std::string t) : text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};

namespace kwargs {

// The five field types of the records.
enum class FieldType : std::uint8_t { Usize, F64, U8, Bool, F64List };

using field_usize = std::uint64_t;
using field_f64 = double;
using field_u8 = std::uint8_t;
using field_bool = bool;
using field_f64_list = std::vector<double>;

struct FieldSpec {
    std::string_view name;
    FieldType type;
};

// What the generic readers need to know of a record: its name as written in
// the error texts, and its fields in declaration order.
struct RecordSpec {
    std::string_view name;
    const FieldSpec* fields;
    std::size_t field_count;
};

}  // namespace kwargs

// The record table: RECORD(Type) opens a record, FIELD(name, type) adds a field
// (type one of usize, f64, u8, bool, f64_list), END(Type) closes it.
// SinglePeriodKwargs stands once for its five module declarations.
#define TRELVAN_KWARGS_RECORDS(RECORD, FIELD, END)                                                         \
    RECORD(AdaptiveEmaKwargs) FIELD(period, usize) FIELD(pds, usize) END(AdaptiveEmaKwargs)                \
    RECORD(AdoscKwargs) FIELD(fastperiod, usize) FIELD(slowperiod, usize) END(AdoscKwargs)                 \
    RECORD(AlmaKwargs) FIELD(period, usize) FIELD(offset, f64) FIELD(sigma, f64) END(AlmaKwargs)           \
    RECORD(ApoKwargs) FIELD(fastperiod, usize) FIELD(slowperiod, usize) FIELD(matype, u8) END(ApoKwargs)   \
    RECORD(AtrTrailingStopKwargs) FIELD(period, usize) FIELD(multiplier, f64) END(AtrTrailingStopKwargs)   \
    RECORD(AutoTuneFilterKwargs) FIELD(window, usize) FIELD(bandwidth, f64) END(AutoTuneFilterKwargs)      \
    RECORD(BbandsKwargs)                                                                                   \
    FIELD(timeperiod, usize) FIELD(nbdevup, f64) FIELD(nbdevdn, f64) FIELD(matype, u8) END(BbandsKwargs)   \
    RECORD(DevKwargs) FIELD(timeperiod, usize) FIELD(nbdev, f64) END(DevKwargs)                            \
    RECORD(EmaKwargs) FIELD(period, usize) END(EmaKwargs)                                                  \
    RECORD(ExpDevBandsKwargs)                                                                              \
    FIELD(period, usize) FIELD(multiplier, f64) FIELD(use_sma, bool) END(ExpDevBandsKwargs)                \
    RECORD(GapMomentumKwargs) FIELD(period, usize) FIELD(signal_period, usize) END(GapMomentumKwargs)      \
    RECORD(GeometricPatternsKwargs) FIELD(swing_strength, usize) END(GeometricPatternsKwargs)              \
    RECORD(GmmKwargs) FIELD(k, usize) END(GmmKwargs)                                                       \
    RECORD(HarringtonAdxKwargs)                                                                            \
    FIELD(adx_length, usize) FIELD(adx_smooth_length, usize) END(HarringtonAdxKwargs)                      \
    RECORD(HmaKwargs) FIELD(period, usize) END(HmaKwargs)                                                  \
    RECORD(IchimokuCloudKwargs) FIELD(p1, usize) FIELD(p2, usize) FIELD(p3, usize) END(IchimokuCloudKwargs) \
    RECORD(KalmanKwargs) FIELD(q, f64) FIELD(r, f64) END(KalmanKwargs)                                     \
    RECORD(KeltnerChannelsKwargs)                                                                          \
    FIELD(ema_period, usize) FIELD(atr_period, usize) FIELD(multiplier, f64) END(KeltnerChannelsKwargs)    \
    RECORD(KinematicKalmanKwargs) FIELD(q_pos, f64) FIELD(q_vel, f64) FIELD(r, f64) END(KinematicKalmanKwargs) \
    RECORD(MacdExtKwargs)                                                                                  \
    FIELD(fastperiod, usize) FIELD(fastmatype, u8) FIELD(slowperiod, usize) FIELD(slowmatype, u8)          \
    FIELD(signalperiod, usize) FIELD(signalmatype, u8) END(MacdExtKwargs)                                  \
    RECORD(MacdFixKwargs) FIELD(signalperiod, usize) END(MacdFixKwargs)                                    \
    RECORD(MacdKwargs) FIELD(fast, usize) FIELD(slow, usize) FIELD(signal, usize) END(MacdKwargs)          \
    RECORD(MamaKwargs) FIELD(fastlimit, f64) FIELD(slowlimit, f64) END(MamaKwargs)                         \
    RECORD(MarketStructureKwargs) FIELD(swing_strength, usize) END(MarketStructureKwargs)                  \
    RECORD(MavpKwargs) FIELD(minperiod, usize) FIELD(maxperiod, usize) FIELD(matype, u8) END(MavpKwargs)   \
    RECORD(MfiKwargs) FIELD(period, usize) END(MfiKwargs)                                                  \
    RECORD(ObvmKwargs) FIELD(obvm_period, usize) FIELD(signal_period, usize) END(ObvmKwargs)               \
    RECORD(PeltKwargs) FIELD(penalty, f64) FIELD(min_dist, usize) END(PeltKwargs)                          \
    RECORD(PeriodKwargs) FIELD(period, usize) END(PeriodKwargs)                                            \
    RECORD(RegimesDurationStatsKwargs) FIELD(num_states, usize) END(RegimesDurationStatsKwargs)            \
    RECORD(RegimesEnsembleKwargs) FIELD(weights, f64_list) END(RegimesEnsembleKwargs)                      \
    RECORD(RegimesNextStateProbKwargs) FIELD(num_states, usize) FIELD(steps, usize) END(RegimesNextStateProbKwargs) \
    RECORD(RegimesTarKwargs) FIELD(thresholds, f64_list) END(RegimesTarKwargs)                             \
    RECORD(RegimesTransitionMatrixKwargs) FIELD(num_states, usize) END(RegimesTransitionMatrixKwargs)      \
    RECORD(ReverseEmaKwargs) FIELD(alpha, f64) END(ReverseEmaKwargs)                                       \
    RECORD(RodcKwargs) FIELD(window_size, usize) FIELD(threshold, f64) FIELD(smooth_period, usize) END(RodcKwargs) \
    RECORD(RsiKwargs) FIELD(timeperiod, usize) END(RsiKwargs)                                              \
    RECORD(RSMKKwargs) FIELD(length, usize) FIELD(ema_length, usize) END(RSMKKwargs)                       \
    RECORD(SarExtKwargs)                                                                                   \
    FIELD(startvalue, f64) FIELD(offsetonreverse, f64) FIELD(accelerationinitlong, f64)                    \
    FIELD(accelerationlong, f64) FIELD(accelerationmaxlong, f64) FIELD(accelerationinitshort, f64)         \
    FIELD(accelerationshort, f64) FIELD(accelerationmaxshort, f64) END(SarExtKwargs)                       \
    RECORD(SarKwargs) FIELD(optinacceleration, f64) FIELD(optinmaximum, f64) END(SarKwargs)                \
    RECORD(SdoKwargs) FIELD(lookback_period, usize) FIELD(period, usize) FIELD(ema_pds, usize) END(SdoKwargs) \
    RECORD(SinglePeriodKwargs) FIELD(timeperiod, usize) END(SinglePeriodKwargs)                            \
    RECORD(SmaKwargs) FIELD(period, usize) END(SmaKwargs)                                                  \
    RECORD(StochfKwargs) FIELD(fastk_period, usize) FIELD(fastd_period, usize) FIELD(fastd_matype, u8) END(StochfKwargs) \
    RECORD(StochKwargs)                                                                                    \
    FIELD(fastk_period, usize) FIELD(slowk_period, usize) FIELD(slowk_matype, u8)                          \
    FIELD(slowd_period, usize) FIELD(slowd_matype, u8) END(StochKwargs)                                    \
    RECORD(StochrsiKwargs)                                                                                 \
    FIELD(timeperiod, usize) FIELD(fastk_period, usize) FIELD(fastd_period, usize)                         \
    FIELD(fastd_matype, u8) END(StochrsiKwargs)                                                            \
    RECORD(SupertrendKwargs) FIELD(period, usize) FIELD(multiplier, f64) END(SupertrendKwargs)             \
    RECORD(SveKwargs)                                                                                      \
    FIELD(bands_period, usize) FIELD(bands_deviation, f64) FIELD(low_band_adjust, f64)                     \
    FIELD(mid_line_length, usize) END(SveKwargs)                                                           \
    RECORD(T3Kwargs) FIELD(timeperiod, usize) FIELD(vfactor, f64) END(T3Kwargs)                            \
    RECORD(TaStddevKwargs) FIELD(period, usize) FIELD(nbdev, f64) END(TaStddevKwargs)                      \
    RECORD(TaVarKwargs) FIELD(period, usize) FIELD(nbdev, f64) END(TaVarKwargs)                            \
    RECORD(TEMAKwargs) FIELD(period, usize) END(TEMAKwargs)                                                \
    RECORD(TRAdjEMAKwargs) FIELD(period, usize) FIELD(pds, usize) FIELD(mltp, f64) END(TRAdjEMAKwargs)     \
    RECORD(TtmKwargs) FIELD(period, usize) FIELD(multiplier_bb, f64) FIELD(multiplier_kc, f64) END(TtmKwargs) \
    RECORD(UltoscKwargs)                                                                                   \
    FIELD(timeperiod1, usize) FIELD(timeperiod2, usize) FIELD(timeperiod3, usize) END(UltoscKwargs)        \
    RECORD(VfiKwargs)                                                                                      \
    FIELD(period, usize) FIELD(coef, f64) FIELD(vcoef, f64) FIELD(smoothing_period, usize) END(VfiKwargs)  \
    RECORD(VolatilityClustererKwargs)                                                                      \
    FIELD(atr_period, usize) FIELD(window_size, usize) FIELD(k, usize) END(VolatilityClustererKwargs)      \
    RECORD(VortexKwargs) FIELD(period, usize) END(VortexKwargs)                                            \
    RECORD(VpnKwargs) FIELD(period, usize) FIELD(smooth_period, usize) END(VpnKwargs)                      \
    RECORD(WaveTrendKwargs) FIELD(n1, usize) FIELD(n2, usize) FIELD(n3, usize) END(WaveTrendKwargs)        \
    RECORD(ZlemaKwargs) FIELD(period, usize) END(ZlemaKwargs)

#define TRELVAN_KWARGS_STRUCT_BEGIN(Type) struct Type {
#define TRELVAN_KWARGS_STRUCT_FIELD(name, type) ::trelvan::kwargs::field_##type name;
#define TRELVAN_KWARGS_STRUCT_END(Type)                                                      \
    /* Decodes one pickled value; throws KwargsError. */                                    \
    static Type from_pickle(const std::uint8_t* data, std::size_t len);                     \
    /* The record's name and fields, for the generic readers. */                            \
    static const ::trelvan::kwargs::RecordSpec& record_spec() noexcept;                     \
    };

TRELVAN_KWARGS_RECORDS(TRELVAN_KWARGS_STRUCT_BEGIN, TRELVAN_KWARGS_STRUCT_FIELD, TRELVAN_KWARGS_STRUCT_END)

#undef TRELVAN_KWARGS_STRUCT_BEGIN
#undef TRELVAN_KWARGS_STRUCT_FIELD
#undef TRELVAN_KWARGS_STRUCT_END

// The five module declarations of SinglePeriodKwargs (see the file comment).
namespace generated { using SinglePeriodKwargs = ::trelvan::SinglePeriodKwargs; }
namespace momentum { using SinglePeriodKwargs = ::trelvan::SinglePeriodKwargs; }
namespace overlap { using SinglePeriodKwargs = ::trelvan::SinglePeriodKwargs; }
namespace statistics { using SinglePeriodKwargs = ::trelvan::SinglePeriodKwargs; }
namespace volatility { using SinglePeriodKwargs = ::trelvan::SinglePeriodKwargs; }

}  // namespace trelvan
