// The test-only state library: runs an indicator state or a C function
// directly over plain arrays, so that the plug-in tests compare a plug-in with
// the state it is specified by (built with the indicator's own constructor,
// not with the plug-in's state maker, so a mapping or cap of the plug-in layer
// is tested rather than shared). Built with the tests, never installed;
// loaded by the Python tests with ctypes.
//
// Entries come from tables: each source file of this directory lists its
// entries in an X-macro table and registers them with
// TRELVAN_REGISTER_STATE_ENTRIES (one static registration per file, so new
// tables need no edit elsewhere).
//
// A state whose step returns one double is a TRELVAN_STATE_ENTRY row; one
// whose step returns std::array<double, M> (several outputs) is a
// TRELVAN_STATE_ENTRY_OUTPUTS row with M.
//
// C entry points:
//   int trelvan_test_run(const char* name, const double* params, size_t n_params,
//                        const double* const* inputs, size_t n_inputs, size_t rows, double* out)
//     runs entry `name` over `rows` rows (inputs[k][i] is input k of row i);
//     every row reaches the state. `out` holds rows × outputs doubles, output
//     j of row i at out[j * rows + i]. Returns 0 on success, 1 for an unknown
//     name, 2 for a wrong number of params or inputs, 3 when the state failed
//     (text: trelvan_test_last_error).
//   size_t trelvan_test_outputs(const char* name): the entry's number of
//     outputs (0 for an unknown name).
//   size_t trelvan_test_entry_count(void), const char* trelvan_test_entry_name(size_t i)
//   const char* trelvan_test_last_error(void)
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/src/utils/convert.hpp"

namespace trelvan::test_states {

using RunFn = void (*)(const double* params, const double* const* inputs, std::size_t rows, double* out);

struct StateEntry {
    const char* name;
    std::size_t params;
    std::size_t inputs;
    RunFn run;
    std::size_t outputs = 1;
};

// Adds entries to the library's table (called by static registrations).
void register_entries(const StateEntry* entries, std::size_t count);

// A parameter given as a double, as an unsigned period (saturating).
inline std::uint64_t period(double p) noexcept { return saturating_u64(p); }

// Steps `state` once per row with the row's K values; a step returning
// std::array<double, M> writes output j of row i at out[j * rows + i].
template <std::size_t K, class State>
void step_rows(State& state, const double* const* in, std::size_t rows, double* out) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        for (std::size_t i = 0; i < rows; ++i) {
            const auto r = state.next(in[I][i]...);
            if constexpr (std::is_arithmetic_v<decltype(r)>) {
                out[i] = r;
            } else {
                for (std::size_t j = 0; j < r.size(); ++j) out[j * rows + i] = r[j];
            }
        }
    }(std::make_index_sequence<K>{});
}

// A C function of the row's K values, as a state.
template <class F>
struct FunctionState {
    F f;
    template <class... X>
    double next(X... x) const {
        return f(x...);
    }
};
template <class F>
FunctionState<F> function_state(F f) {
    return FunctionState<F>{f};
}

}  // namespace trelvan::test_states

// One table row: name, number of params, number of inputs, and an expression
// building the state from the params array `p` (doubles).
#define TRELVAN_STATE_ENTRY(NAME, PARAMS, INPUTS, MAKE) TRELVAN_STATE_ENTRY_OUTPUTS(NAME, PARAMS, INPUTS, 1, MAKE)

// A table row whose state returns OUTPUTS values per row.
#define TRELVAN_STATE_ENTRY_OUTPUTS(NAME, PARAMS, INPUTS, OUTPUTS, MAKE)                                   \
    ::trelvan::test_states::StateEntry{                                                                  \
        #NAME, PARAMS, INPUTS,                                                                           \
        [](const double* p, const double* const* in, std::size_t rows, double* out) {                    \
            (void)p;                                                                                     \
            auto state = MAKE;                                                                           \
            ::trelvan::test_states::step_rows<INPUTS>(state, in, rows, out);                             \
        },                                                                                               \
        OUTPUTS},

// Registers the entries of TABLE, an X-macro list expanded with
// TRELVAN_STATE_ENTRY (use TRELVAN_STATE_ENTRY_OUTPUTS rows in a table of
// their own, registered under another TAG).
#define TRELVAN_REGISTER_STATE_ENTRIES(TAG, TABLE)                                                        \
    namespace {                                                                                          \
    const ::trelvan::test_states::StateEntry TAG##_entries[] = {TABLE(TRELVAN_STATE_ENTRY)};              \
    const bool TAG##_registered = (::trelvan::test_states::register_entries(                             \
                                       TAG##_entries, sizeof(TAG##_entries) / sizeof(TAG##_entries[0])), \
                                   true);                                                                \
    }
