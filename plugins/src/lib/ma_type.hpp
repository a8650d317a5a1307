// The moving-average type byte of the plug-ins' keyword records (`matype`,
// `fastd_matype`, ...), turned into the streaming states' type code.
#pragma once

#include <cstdint>

namespace trelvan {

// 1 to 8 keep their value; 0 and every value from 9 to 255 become 0. The
// states then take code 1 as the exponential average and every other code
// as the simple one.
constexpr std::uint8_t ma_type_code(std::uint8_t matype) noexcept {
    return matype >= 1 && matype <= 8 ? matype : std::uint8_t{0};
}

}  // namespace trelvan
