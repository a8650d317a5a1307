// Entries of the test-only state library whose state gives several outputs
// per row (a struct of results), or whose plug-in is a struct: the state is
// stepped once per row over plain arrays and an adaptor turns its result into
// M doubles, written to M output arrays.
//
// C entry point:
//   int trelvan_test_run_outputs(const char* name, const double* params, size_t n_params,
//                                const double* const* inputs, size_t n_inputs, size_t rows,
//                                double* const* outputs, size_t n_outputs,
//                                char* error, size_t error_len)
//     runs entry `name` over `rows` rows; outputs[j][i] is output j of row i.
//     Returns 0 on success, 1 for an unknown name, 2 for a wrong number of
//     params, inputs or outputs, 3 when the state failed (its text copied,
//     NUL-terminated and cut to error_len, into `error`).
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "plugins/tests/state_library/state_library.hpp"

namespace trelvan::test_states {

using OutputsRunFn = void (*)(const double* params, const double* const* inputs, std::size_t rows,
                              double* const* outputs);

struct OutputsEntry {
    const char* name;
    std::size_t params;
    std::size_t inputs;
    std::size_t outputs;
    OutputsRunFn run;
};

void register_outputs_entries(const OutputsEntry* entries, std::size_t count);

// Steps `state` once per row with the row's K values; `adaptor(result)`
// gives the row's M outputs as a tuple-like of doubles (or one double).
template <std::size_t K, std::size_t M, class State, class Adaptor>
void step_rows_outputs(State& state, Adaptor adaptor, const double* const* in, std::size_t rows,
                       double* const* out) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        for (std::size_t i = 0; i < rows; ++i) {
            const auto r = adaptor(state.next(in[I][i]...));
            if constexpr (M == 1 && std::is_arithmetic_v<std::remove_cvref_t<decltype(r)>>) {
                out[0][i] = static_cast<double>(r);
            } else {
                [&]<std::size_t... J>(std::index_sequence<J...>) {
                    ((out[J][i] = static_cast<double>(std::get<J>(r))), ...);
                }(std::make_index_sequence<M>{});
            }
        }
    }(std::make_index_sequence<K>{});
}

// The result as it is (a one-output state).
inline constexpr auto as_is = [](auto r) { return r; };

}  // namespace trelvan::test_states

// One table row: name, number of params, inputs and outputs, an expression
// building the state from the params array `p` (doubles), and the adaptor
// from the state's result to the outputs.
#define TRELVAN_OUTPUTS_ENTRY(NAME, PARAMS, INPUTS, OUTPUTS, MAKE, ADAPTOR)                                     \
    ::trelvan::test_states::OutputsEntry{                                                                      \
        #NAME, PARAMS, INPUTS, OUTPUTS,                                                                        \
        [](const double* p, const double* const* in, std::size_t rows, double* const* out) {                  \
            (void)p;                                                                                           \
            auto state = MAKE;                                                                                 \
            ::trelvan::test_states::step_rows_outputs<INPUTS, OUTPUTS>(state, ADAPTOR, in, rows, out);         \
        }},

// Registers the entries of TABLE (an X-macro list of TRELVAN_OUTPUTS_ENTRY rows).
#define TRELVAN_REGISTER_OUTPUTS_ENTRIES(TAG, TABLE)                                                           \
    namespace {                                                                                               \
    const ::trelvan::test_states::OutputsEntry TAG##_outputs_entries[] = {TABLE(TRELVAN_OUTPUTS_ENTRY)};       \
    const bool TAG##_outputs_registered =                                                                     \
        (::trelvan::test_states::register_outputs_entries(                                                    \
             TAG##_outputs_entries, sizeof(TAG##_outputs_entries) / sizeof(TAG##_outputs_entries[0])),         \
         true);                                                                                               \
    }
