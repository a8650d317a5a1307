// The entry points of the test-only state library (see state_library.hpp).
#include "plugins/tests/state_library/state_library.hpp"

#include <cstring>
#include <exception>
#include <string>

namespace trelvan::test_states {

namespace {
// A function-local static is built on first use, so static registrations in any file can append to
// it during static initialization whatever order the files are initialized in.
std::vector<StateEntry>& table() {
    static std::vector<StateEntry> entries;
    return entries;
}
// Each thread keeps the text of its own last failure; a successful run does not clear it, so it
// only means something after a call returned 3.
thread_local std::string last_error;
}  // namespace

// Appends without checking names, so a duplicate name is kept, but every lookup stops at the first
// match and the earlier-registered entry wins.
void register_entries(const StateEntry* entries, std::size_t count) {
    table().insert(table().end(), entries, entries + count);
}

}  // namespace trelvan::test_states

using trelvan::test_states::table;

extern "C" __attribute__((visibility("default"))) int trelvan_test_run(const char* name, const double* params,
                                                                       std::size_t n_params,
                                                                       const double* const* inputs,
                                                                       std::size_t n_inputs, std::size_t rows,
                                                                       double* out) {
    // Linear search by name; the first entry whose name matches decides the result, and the loop
    // never goes past it.
    for (const auto& e : table()) {
        if (std::strcmp(e.name, name) != 0) continue;
        // The counts are checked before running, so the entry's run function can index `p` and
        // `in` up to its declared counts without checks of its own.
        if (e.params != n_params || e.inputs != n_inputs) return 2;
        try {
            e.run(params, inputs, rows, out);
            return 0;
        } catch (const std::exception& ex) {
            trelvan::test_states::last_error = ex.what();
        } catch (...) {
            trelvan::test_states::last_error = "unknown failure";
        }
        // Reached only after one of the handlers above has stored the failure's text.
        return 3;
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) std::size_t trelvan_test_outputs(const char* name) {
    for (const auto& e : table()) {
        if (std::strcmp(e.name, name) == 0) return e.outputs;
    }
    return 0;
}

// Together with trelvan_test_entry_name this lets a caller list every registered entry in
// registration order.
extern "C" __attribute__((visibility("default"))) std::size_t trelvan_test_entry_count() { return table().size(); }

// Past the end it returns nullptr; otherwise it returns the entry's own name string, which the
// caller does not free.
extern "C" __attribute__((visibility("default"))) const char* trelvan_test_entry_name(std::size_t i) {
    return i < table().size() ? table()[i].name : nullptr;
}

// The pointer stays valid until the same thread's next failure overwrites the string.
extern "C" __attribute__((visibility("default"))) const char* trelvan_test_last_error() {
    return trelvan::test_states::last_error.c_str();
}
