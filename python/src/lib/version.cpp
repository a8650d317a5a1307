// Contract version of the binding library's C ABI.
#include <cstdint>

#include "python/src/lib/abi.hpp"

extern "C" TRELVAN_EXPORT std::uint32_t ffi_trelvan_python_crossbind_contract_version() { return 30; }
