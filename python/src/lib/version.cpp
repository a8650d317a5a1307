// Contract version of the binding library's C ABI.
#include <cstdint>

#define TRELVAN_EXPORT __attribute__((visibility("default")))

extern "C" TRELVAN_EXPORT std::uint32_t ffi_trelvan_python_crossbind_contract_version() { return 30; }
