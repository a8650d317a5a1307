// The exported entries of the binding library's objects and functions,
// generated from the API table (api_table.py -> api_entries.inc).
#include <cstdint>

#include "python/src/lib/abi.hpp"
#include "python/src/lib/adapters.hpp"
#include "python/src/lib/adapters_options.hpp"
#include "python/src/lib/adapters_structure.hpp"
#include "python/src/lib/adapters_cycle.hpp"
#include "python/src/lib/api_records.hpp"
#include "python/src/lib/batch.hpp"
#include "python/src/lib/frame.hpp"
#include "python/src/lib/objects.hpp"

namespace trelvan::binding {
#include "api_entries.inc"
}  // namespace trelvan::binding
