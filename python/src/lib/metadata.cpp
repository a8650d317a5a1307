// The description records and checksum entries of the binding library,
// generated from the API table (api_table.py -> api_metadata.inc).
#include "python/src/lib/metadata.hpp"

#include <cstdint>

#include "python/src/lib/abi.hpp"

#include "api_metadata.inc"
