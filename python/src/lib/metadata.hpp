// The interface description records that the binding library exports as
// data symbols, and the checksum entries of its constructors, methods and
// functions (generated from the API table into api_metadata.inc).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvan::binding {

struct DescriptionRecord {
    const char* symbol;              // exported name of the record's bytes
    const std::uint8_t* bytes;       // the exported record itself
    std::size_t size;
    std::uint16_t (*checksum)();     // its checksum entry; null for objects,
                                     // records, the enumeration, the namespace
};

inline constexpr std::size_t kDescriptionRecordCount = 603;
extern const DescriptionRecord kDescriptionRecords[kDescriptionRecordCount];

}  // namespace trelvan::binding
