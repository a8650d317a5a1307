// The multi-output entry point of the test-only state library (see
// multi_output_entries.hpp).
#include "plugins/tests/state_library/multi_output_entries.hpp"

#include <cstring>
#include <exception>
#include <vector>

namespace trelvan::test_states {

namespace {
// Holds the multi-output entries registered by each table and looks them up by name for the
// exported C entry point, which runs one entry over whole columns and reports failures as return
// codes plus an error text. The table is a function-local static so registration from other files'
// static initialisers finds it constructed whatever order those files start in.
std::vector<OutputsEntry>& outputs_table() {
    static std::vector<OutputsEntry> entries;
    return entries;
}

void copy_error(const char* text, char* error, std::size_t error_len) {
    if (error == nullptr || error_len == 0) return;
    // Copies at most error_len - 1 characters and then terminates: "boom" with error_len 3 writes
    // "bo".
    const std::size_t n = std::strlen(text) < error_len - 1 ? std::strlen(text) : error_len - 1;
    std::memcpy(error, text, n);
    error[n] = '\0';
}
}  // namespace

void register_outputs_entries(const OutputsEntry* entries, std::size_t count) {
    outputs_table().insert(outputs_table().end(), entries, entries + count);
}

}  // namespace trelvan::test_states

extern "C" __attribute__((visibility("default"))) int trelvan_test_run_outputs(
    const char* name, const double* params, std::size_t n_params, const double* const* inputs, std::size_t n_inputs,
    std::size_t rows, double* const* outputs, std::size_t n_outputs, char* error, std::size_t error_len) {
    using namespace trelvan::test_states;
    // The first entry with a matching name wins; a later duplicate is never reached.
    for (const auto& e : outputs_table()) {
        if (std::strcmp(e.name, name) != 0) continue;
        if (e.params != n_params || e.inputs != n_inputs || e.outputs != n_outputs) return 2;
        try {
            e.run(params, inputs, rows, outputs);
            return 0;
        } catch (const std::exception& ex) {
            copy_error(ex.what(), error, error_len);
        } catch (...) {
            copy_error("unknown failure", error, error_len);
        }
        // Reached only after a caught exception, with its text already copied.
        return 3;
    }
    return 1;
}
