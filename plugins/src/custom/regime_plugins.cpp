// The regime plug-ins. Label plug-ins (own loop over input 0's rows): six
// regime models, each numbering the returned regime by a table of its own,
// and the weighted vote over several label columns. Analytics plug-ins
// (whole column): next-state probabilities, stability score, transition
// matrix and run-length statistics of one label column.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/src/regimes/analytics.hpp"
#include "core/src/regimes/hmm.hpp"
#include "core/src/regimes/hsmm.hpp"
#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/regime.hpp"
#include "core/src/regimes/tar.hpp"
#include "core/src/regimes/volatility_clustering.hpp"
#include "core/src/utils/convert.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// ---------------------------------------------------------------------------
// Label numbers: each plug-in's own table from the regime kind (k = the
// index byte of Regime::State).

// hmm_bull_bear: Bull 1, Bear 2, everything else 0.
std::uint32_t bull_bear_number(Regime r) {
    if (r.tag == Regime::Bull) return 1;
    if (r.tag == Regime::Bear) return 2;
    return 0;
}
// regimes_hsmm, regimes_hmm_gas: Low 0, High 1, everything else 2.
std::uint32_t low_high_number(Regime r) {
    if (r.tag == Regime::Low) return 0;
    if (r.tag == Regime::High) return 1;
    return 2;
}
// regimes_ms_garch, regimes_tar, regimes_ensemble: Low 0, High 1, Bull 2,
// Bear 3, State 4 + k.
std::uint32_t vote_number(Regime r) {
    switch (r.tag) {
        case Regime::Low: return 0;
        case Regime::High: return 1;
        case Regime::Bull: return 2;
        case Regime::Bear: return 3;
        case Regime::State: return 4u + r.index;
    }
    return 0;
}
// The inverse of vote_number for the labels read by regimes_ensemble; a
// label of 4 or more is State (v - 4) mod 256.
Regime vote_regime(std::uint32_t v) {
    switch (v) {
        case 0: return Regime::Low;
        case 1: return Regime::High;
        case 2: return Regime::Bull;
        case 3: return Regime::Bear;
        default: return Regime::state(v - 4u);
    }
}
// volatility_clusterer: Low 0, Bull 1, Bear 2, High 3, State 4 + k.
std::uint32_t cluster_number(Regime r) {
    switch (r.tag) {
        case Regime::Low: return 0;
        case Regime::Bull: return 1;
        case Regime::Bear: return 2;
        case Regime::High: return 3;
        case Regime::State: return 4u + r.index;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Single-model label plug-ins.

const auto bull_bear_state = [](const NoKwargs&, const ColumnRefs<1>&) { return BullBearHMM::bull_bear(); };
const auto bull_bear_step = [](BullBearHMM& s, double x) { return bull_bear_number(s.next(x)); };

const auto hsmm_state = [](const NoKwargs&, const ColumnRefs<1>&) { return Hsmm(); };
const auto hmm_gas_state = [](const NoKwargs&, const ColumnRefs<1>&) { return HmmGas(); };
const auto low_high_step = [](auto& s, double x) { return low_high_number(s.next(x)); };

const auto ms_garch_state = [](const NoKwargs&, const ColumnRefs<1>&) { return MsGarch(); };
const auto ms_garch_step = [](MsGarch& s, double x) {
    const MsGarchResult r = s.next(x);
    return std::tuple<std::uint32_t, double>{vote_number(r.regime), r.estimated_vol};
};
constexpr auto ms_garch_output = struct_output<std::uint32_t, double>("ms_garch_data", {"regime", "estimated_vol"});

// Threshold buckets with the row number kept for the failure report. A NaN
// has no bucket: with a threshold, a null or NaN row fails at that row; a
// single NaN threshold fails at the first row (two or more already failed
// when the thresholds were sorted, before any row).
struct TarRows {
    explicit TarRows(std::vector<double> thresholds) : tar(std::move(thresholds)) {}

    std::uint32_t next(double x) {
        const std::uint64_t i = row++;
        if (!tar.thresholds.empty()) {
            if (std::isnan(x)) {
                throw PanicError("row " + std::to_string(i) + " is null or NaN and has no threshold bucket");
            }
            if (tar.thresholds.size() == 1 && std::isnan(tar.thresholds[0])) {
                throw PanicError("row " + std::to_string(i) + ": a NaN threshold has no order");
            }
        }
        return vote_number(tar.next(x));
    }

    Tar tar;
    std::uint64_t row = 0;
};
const auto tar_state = [](const RegimesTarKwargs& k, const ColumnRefs<1>&) { return TarRows(k.thresholds); };

const auto clusterer_state = [](const VolatilityClustererKwargs& k, const ColumnRefs<3>&) {
    return VolatilityClusterer(k.atr_period, k.window_size, k.k);
};
const auto clusterer_step = [](VolatilityClusterer& s, double high, double low, double close) {
    return cluster_number(s.next(high, low, close));
};

// ---------------------------------------------------------------------------
// regimes_ensemble: per row, every input's label read back as a regime and
// voted by weight; the winner numbered as vote_number.

Series ensemble_compute(const RegimesEnsembleKwargs& k, const Inputs& in) {
    const std::uint64_t rows = in.at(0).len;
    std::vector<U32Index> labels;
    labels.reserve(in.columns.size());
    for (std::size_t m = 0; m < in.columns.size(); ++m) labels.emplace_back(in.as_uint32(m));
    shape_detail::GetColumn<std::uint32_t> out(rows);
    std::vector<Regime> votes(labels.size());
    for (std::uint64_t i = 0; i < rows; ++i) {
        for (std::size_t m = 0; m < labels.size(); ++m) {
            const std::optional<std::uint32_t> v = labels[m].get(i);
            votes[m] = v ? vote_regime(*v) : Regime(Regime::Low);
        }
        out.set(i, vote_number(ensemble_vote(k.weights, votes)));
    }
    return out.finish("ensemble_regime", rows);
}

// ---------------------------------------------------------------------------
// Analytics plug-ins.

std::vector<std::uint32_t> label_column(const Inputs& in) {
    return collect_u32_column(U32Walk(in.as_uint32(0)));
}

// The largest num_states of the two matrix plug-ins, the same on every
// machine: a matrix of 2^14 x 2^14 doubles is 2 GiB. A larger count fails
// before anything is sized by it.
constexpr std::uint64_t kMaxMatrixStates = std::uint64_t{1} << 14;

// Input 0 checked as UInt32, then the state count against its bound, then
// the labels collected.
std::vector<std::uint32_t> matrix_label_column(const Inputs& in, std::uint64_t num_states) {
    const Column& c = in.as_uint32(0);
    if (num_states > kMaxMatrixStates) {
        raise_error(ErrorKind::Compute, "invalid keyword value: expected at most `" +
                                            std::to_string(kMaxMatrixStates) + "`, got `" +
                                            std::to_string(num_states) + "` for keyword `num_states`");
    }
    return collect_u32_column(U32Walk(c));
}

// The labels below num_states that occur, ascending, and the labels
// renumbered onto them (0 .. m - 1; m for a label at or above num_states).
// Rows and columns of the states that never occur are zero in the transition
// matrix and in every power of it, and with sums taken in ascending index
// order a zero term adds +0.0 to a non-negative sum: the matrix and its
// powers over the occurring states alone hold the same bits.
struct OccurringStates {
    OccurringStates(std::span<const std::uint32_t> labels, std::uint64_t num_states) {
        constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t top = 0;  // one past the largest label below num_states
        for (std::uint32_t v : labels) {
            if (v < num_states && v >= top) top = std::uint64_t{v} + 1;
        }
        renumbered.reserve(labels.size());
        if (top <= 2 * std::uint64_t{labels.size()} + 1024) {
            // A table indexed by label, no larger than a few words per row.
            std::vector<std::uint32_t> index(static_cast<std::size_t>(top), kAbsent);
            for (std::uint32_t v : labels) {
                if (v < top) index[v] = 0;
            }
            for (std::uint64_t v = 0; v < top; ++v) {
                if (index[v] == kAbsent) continue;
                index[v] = static_cast<std::uint32_t>(states.size());
                states.push_back(static_cast<std::uint32_t>(v));
            }
            const auto outside = static_cast<std::uint32_t>(states.size());
            for (std::uint32_t v : labels) renumbered.push_back(v < top ? index[v] : outside);
            return;
        }
        std::unordered_map<std::uint32_t, std::uint32_t> index;
        for (std::uint32_t v : labels) {
            if (v < num_states) index.try_emplace(v, 0);
        }
        states.reserve(index.size());
        for (const auto& entry : index) states.push_back(entry.first);
        std::sort(states.begin(), states.end());
        for (std::size_t c = 0; c < states.size(); ++c) index[states[c]] = static_cast<std::uint32_t>(c);
        const auto outside = static_cast<std::uint32_t>(states.size());
        for (std::uint32_t v : labels) renumbered.push_back(v < num_states ? index.find(v)->second : outside);
    }

    // Writes the `width` values of a full row: `values`[c] at states[c], zeros elsewhere.
    void spread(std::span<const double> values, double* row, std::uint64_t width) const {
        if (values.size() == width) {
            // Every state occurs: states[c] == c.
            std::copy(values.begin(), values.end(), row);
            return;
        }
        std::fill(row, row + width, 0.0);
        for (std::size_t c = 0; c < values.size(); ++c) row[states[c]] = values[c];
    }

    std::vector<std::uint32_t> states;
    std::vector<std::uint32_t> renumbered;
};

// Row l of T^steps for every label l (zeros for l >= num_states): the power is
// formed once, over the occurring states.
Series next_state_compute(const RegimesNextStateProbKwargs& k, const Inputs& in) {
    const std::vector<std::uint32_t> labels = matrix_label_column(in, k.num_states);
    const std::uint64_t n = k.num_states;  // a list of n values on every row
    FixedWidthListF64 out("next_state_probs", labels.size(), n);
    const OccurringStates occurring(labels, n);
    const auto m = static_cast<std::uint32_t>(occurring.states.size());
    NextStateCache cache(transition_matrix(occurring.renumbered, m), k.steps);
    for (std::size_t i = 0; i < labels.size(); ++i) occurring.spread(cache.row(occurring.renumbered[i]), out.row(i), n);
    return out.finish();
}

Series stability_compute(const NoKwargs&, const Inputs& in) {
    const std::vector<std::uint32_t> labels = label_column(in);
    const double s = compute_stability_score(labels);
    return float64_column("stability_score", std::vector<double>(labels.size(), s));
}

// num_states rows of the transition matrix, formed over the occurring states.
Series transition_matrix_compute(const RegimesTransitionMatrixKwargs& k, const Inputs& in) {
    const std::vector<std::uint32_t> labels = matrix_label_column(in, k.num_states);
    const std::uint64_t n = k.num_states;  // n rows of n values
    FixedWidthListF64 out("transition_matrix", n, n);
    const OccurringStates occurring(labels, n);
    const auto m = static_cast<std::uint32_t>(occurring.states.size());
    const std::vector<std::vector<double>> t = transition_matrix(occurring.renumbered, m);
    std::size_t c = 0;
    for (std::uint64_t a = 0; a < n; ++a) {
        if (c < m && occurring.states[c] == a) {
            occurring.spread(t[c], out.row(a), n);
            ++c;
        } else {
            std::fill(out.row(a), out.row(a) + n, 0.0);
        }
    }
    return out.finish();
}

constexpr auto duration_output = struct_output<std::uint32_t, double, double, double, std::uint32_t, std::uint32_t>(
    "duration_stats",
    {"regime_id", "mean_duration", "median_duration", "std_duration", "max_duration", "total_observations"});

// One row per regime below num_states that occurs; the two counts as their
// low 32 bits.
Series duration_stats_compute(const RegimesDurationStatsKwargs& k, const Inputs& in) {
    const std::vector<std::uint32_t> labels = label_column(in);
    const std::vector<RegimeDurationStats> stats = compute_duration_stats(labels, k.num_states);
    const std::uint64_t rows = stats.size();
    shape_detail::GetColumn<std::uint32_t> id(rows), longest(rows), total(rows);
    shape_detail::GetColumn<double> mean(rows), median(rows), deviation(rows);
    for (std::uint64_t i = 0; i < rows; ++i) {
        const RegimeDurationStats& r = stats[i];
        id.set(i, r.regime_id);
        mean.set(i, r.mean_duration);
        median.set(i, r.median_duration);
        deviation.set(i, r.std_duration);
        longest.set(i, static_cast<std::uint32_t>(r.max_duration));
        total.set(i, static_cast<std::uint32_t>(r.total_observations));
    }
    const auto& f = duration_output.fields;
    std::vector<Series> fields;
    fields.reserve(6);
    fields.push_back(id.finish(f[0], rows));
    fields.push_back(mean.finish(f[1], rows));
    fields.push_back(median.finish(f[2], rows));
    fields.push_back(deviation.finish(f[3], rows));
    fields.push_back(longest.finish(f[4], rows));
    fields.push_back(total.finish(f[5], rows));
    return struct_column(duration_output.name, rows, std::move(fields));
}

OutputField next_state_field() { return OutputField::list_f64("next_state_probs"); }
OutputField transition_matrix_field() { return OutputField::list_f64("regime_transition_matrix"); }
OutputField duration_stats_field() { return output_field_of(duration_output); }

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_REGIME_LABEL_PLUGINS(X)                                                                        \
    X(hmm_bull_bear, ::trelvan::NoKwargs, 1, NanFed, ::trelvan::custom::bull_bear_state,                        \
      ::trelvan::custom::bull_bear_step, ::trelvan::column_output<std::uint32_t>("hmm_regime"),                 \
      ::trelvan::input_name_field)                                                                             \
    X(regimes_hsmm, ::trelvan::NoKwargs, 1, NanFed, ::trelvan::custom::hsmm_state,                              \
      ::trelvan::custom::low_high_step, ::trelvan::column_output<std::uint32_t>("hsmm_regime"),                 \
      ::trelvan::same_field)                                                                                   \
    X(regimes_hmm_gas, ::trelvan::NoKwargs, 1, NanFed, ::trelvan::custom::hmm_gas_state,                        \
      ::trelvan::custom::low_high_step, ::trelvan::column_output<std::uint32_t>("hmm_gas_regime"),              \
      ::trelvan::input_name_field)                                                                             \
    X(regimes_ms_garch, ::trelvan::NoKwargs, 1, ZeroFed, ::trelvan::custom::ms_garch_state,                     \
      ::trelvan::custom::ms_garch_step, ::trelvan::custom::ms_garch_output, ::trelvan::same_field)              \
    X(regimes_tar, ::trelvan::RegimesTarKwargs, 1, NanFed, ::trelvan::custom::tar_state, ::trelvan::state_next, \
      ::trelvan::column_output<std::uint32_t>("tar_regime"), ::trelvan::same_field)                             \
    X(volatility_clusterer, ::trelvan::VolatilityClustererKwargs, 3, NanFed,                                    \
      ::trelvan::custom::clusterer_state, ::trelvan::custom::clusterer_step,                                    \
      ::trelvan::column_output<std::uint32_t>("volatility_regime"), ::trelvan::input_name_field)

TRELVAN_REGIME_LABEL_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)

TRELVAN_DEFINE_PLUGIN(regimes_ensemble, ::trelvan::RegimesEnsembleKwargs, ::trelvan::custom::ensemble_compute,
                      ::trelvan::derived_field(::trelvan::DtypeTag::UInt32))
TRELVAN_DEFINE_PLUGIN(regimes_next_state_prob, ::trelvan::RegimesNextStateProbKwargs,
                      ::trelvan::custom::next_state_compute,
                      ::trelvan::fixed_field(&::trelvan::custom::next_state_field))
TRELVAN_DEFINE_PLUGIN(regimes_stability_score, ::trelvan::NoKwargs, ::trelvan::custom::stability_compute,
                      ::trelvan::derived_field(::trelvan::DtypeTag::Float64))
TRELVAN_DEFINE_PLUGIN(regimes_transition_matrix, ::trelvan::RegimesTransitionMatrixKwargs,
                      ::trelvan::custom::transition_matrix_compute,
                      ::trelvan::fixed_field(&::trelvan::custom::transition_matrix_field))
TRELVAN_DEFINE_PLUGIN(regimes_duration_stats, ::trelvan::RegimesDurationStatsKwargs,
                      ::trelvan::custom::duration_stats_compute,
                      ::trelvan::fixed_field(&::trelvan::custom::duration_stats_field))
