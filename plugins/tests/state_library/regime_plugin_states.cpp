// Regime models and label analytics run directly, for the regime plug-in
// tests: the models built with their own constructors give each row's regime
// as its kind byte and index byte (the plug-ins' numbering is the tests'
// business); the threshold model, the vote and the analytics routines have
// C entries of their own, since they take lists.
//
// C entry points (0 on success, 3 when the model failed, its text in `error`):
//   int trelvan_test_tar(const double* thresholds, size_t n, const double* x, size_t rows,
//                        double* kinds, double* indices, char* error, size_t error_len)
//   void trelvan_test_vote(const double* weights, size_t n_weights, const uint8_t* kinds,
//                          const uint8_t* indices, size_t n, uint8_t* kind, uint8_t* index)
//   int trelvan_test_transition_matrix(const uint32_t* labels, size_t n, uint64_t num_states, double* out)
//       out: num_states * num_states values, row-major
//   int trelvan_test_next_state_rows(const uint32_t* labels, size_t n, uint64_t num_states,
//                                    uint64_t steps, double* out)
//       next_state_probabilities of every row's label, row after row (n * num_states values)
//   double trelvan_test_stability(const uint32_t* labels, size_t n)
//   size_t trelvan_test_duration_stats(const uint32_t* labels, size_t n, uint64_t num_states,
//                                      double* out, size_t capacity)
//       six values per record (id, mean, median, deviation, longest, total); returns the count
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "core/src/regimes/analytics.hpp"
#include "core/src/regimes/hmm.hpp"
#include "core/src/regimes/hsmm.hpp"
#include "core/src/regimes/ms_garch.hpp"
#include "core/src/regimes/tar.hpp"
#include "core/src/regimes/volatility_clustering.hpp"
#include "plugins/tests/state_library/multi_output_entries.hpp"

using trelvan::test_states::period;

namespace {
const auto regime_outputs = [](trelvan::Regime r) { return std::array<double, 2>{double(r.tag), double(r.index)}; };
const auto ms_garch_outputs = [](trelvan::MsGarchResult r) {
    return std::array<double, 3>{double(r.regime.tag), double(r.regime.index), r.estimated_vol};
};

void copy_error(const char* text, char* error, std::size_t error_len) {
    if (error == nullptr || error_len == 0) return;
    std::strncpy(error, text, error_len - 1);
    error[error_len - 1] = '\0';
}
}  // namespace

#define TRELVAN_REGIME_STATE_ENTRIES(X)                                                                    \
    X(hmm_bull_bear, 0, 1, 2, trelvan::BullBearHMM::bull_bear(), regime_outputs)                           \
    X(regimes_hsmm, 0, 1, 2, trelvan::Hsmm(), regime_outputs)                                              \
    X(regimes_hmm_gas, 0, 1, 2, trelvan::HmmGas(), regime_outputs)                                         \
    X(regimes_ms_garch, 0, 1, 3, trelvan::MsGarch(), ms_garch_outputs)                                     \
    X(volatility_clusterer, 3, 3, 2, trelvan::VolatilityClusterer(period(p[0]), period(p[1]), period(p[2])), \
      regime_outputs)

TRELVAN_REGISTER_OUTPUTS_ENTRIES(regime, TRELVAN_REGIME_STATE_ENTRIES)

#define TRELVAN_TEST_EXPORT extern "C" __attribute__((visibility("default")))

TRELVAN_TEST_EXPORT int trelvan_test_tar(const double* thresholds, std::size_t n, const double* x, std::size_t rows,
                                         double* kinds, double* indices, char* error, std::size_t error_len) {
    try {
        const trelvan::Tar tar(std::vector<double>(thresholds, thresholds + n));
        for (std::size_t i = 0; i < rows; ++i) {
            const trelvan::Regime r = tar.next(x[i]);
            kinds[i] = r.tag;
            indices[i] = r.index;
        }
        return 0;
    } catch (const std::exception& e) {
        copy_error(e.what(), error, error_len);
        return 3;
    }
}

TRELVAN_TEST_EXPORT void trelvan_test_vote(const double* weights, std::size_t n_weights, const std::uint8_t* kinds,
                                           const std::uint8_t* indices, std::size_t n, std::uint8_t* kind,
                                           std::uint8_t* index) {
    std::vector<trelvan::Regime> regimes;
    for (std::size_t i = 0; i < n; ++i) {
        regimes.emplace_back(static_cast<trelvan::Regime::Tag>(kinds[i]), indices[i]);
    }
    const trelvan::Regime r = trelvan::ensemble_vote(std::vector<double>(weights, weights + n_weights), regimes);
    *kind = r.tag;
    *index = r.index;
}

TRELVAN_TEST_EXPORT int trelvan_test_transition_matrix(const std::uint32_t* labels, std::size_t n,
                                                       std::uint64_t num_states, double* out) {
    try {
        const auto t = trelvan::transition_matrix({labels, n}, num_states);
        for (const auto& row : t) out = std::copy(row.begin(), row.end(), out);
        return 0;
    } catch (const std::exception&) {
        return 3;
    }
}

TRELVAN_TEST_EXPORT int trelvan_test_next_state_rows(const std::uint32_t* labels, std::size_t n,
                                                     std::uint64_t num_states, std::uint64_t steps, double* out) {
    try {
        const auto t = trelvan::transition_matrix({labels, n}, num_states);
        for (std::size_t i = 0; i < n; ++i) {
            const std::vector<double> row = trelvan::next_state_probabilities(t, labels[i], steps);
            out = std::copy(row.begin(), row.end(), out);
        }
        return 0;
    } catch (const std::exception&) {
        return 3;
    }
}

TRELVAN_TEST_EXPORT double trelvan_test_stability(const std::uint32_t* labels, std::size_t n) {
    return trelvan::compute_stability_score({labels, n});
}

TRELVAN_TEST_EXPORT std::size_t trelvan_test_duration_stats(const std::uint32_t* labels, std::size_t n,
                                                            std::uint64_t num_states, double* out,
                                                            std::size_t capacity) {
    const auto stats = trelvan::compute_duration_stats({labels, n}, num_states);
    for (std::size_t i = 0; i < stats.size() && i < capacity; ++i) {
        const auto& s = stats[i];
        double* r = out + 6 * i;
        r[0] = s.regime_id;
        r[1] = s.mean_duration;
        r[2] = s.median_duration;
        r[3] = s.std_duration;
        r[4] = static_cast<double>(s.max_duration);
        r[5] = static_cast<double>(s.total_observations);
    }
    return stats.size();
}
