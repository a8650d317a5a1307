/*
 * Holds the out-of-line parts of the binding encoding: the texts of a short or overlong argument,
 * the growth of a ByteWriter's buffer, and the reading of a SwissMode argument.
 */
#include "python/src/lib/codec.hpp"

namespace trelvan::binding {

std::string short_buffer_text(std::uint64_t remaining, std::uint64_t needed) {
    return "not enough bytes remaining in buffer (" + std::to_string(remaining) + " < " + std::to_string(needed) + ")";
}

std::string leftover_text(std::uint64_t remaining) {
    return "junk data left in buffer after lifting (count: " + std::to_string(remaining) + ")";
}

// Doubling saturates at UINT64_MAX, and grow_owned then throws capacity overflow. Example: len 14,
// capacity 16, n 20 gives need 34, doubled 32, target 34.
void ByteWriter::grow(std::uint64_t n) {
    std::uint64_t need;
    if (__builtin_add_overflow(buffer.len, n, &need)) throw BindingError(kCapacityOverflow);
    std::uint64_t doubled = buffer.capacity > (UINT64_MAX / 2) ? UINT64_MAX : buffer.capacity * 2;
    std::uint64_t target = need > doubled ? need : doubled;
    if (target < 8) target = 8;
    grow_owned(buffer, target);
}

SwissMode lift_swiss_mode(const char* name, const std::uint8_t* data, std::uint64_t len) {
    // The checks run in this order: length, value, then leftover bytes, so five bytes holding 0
    // report the invalid value rather than the leftover byte.
    if (len < 4) throw ConversionFailure(name, short_buffer_text(len, 4));
    const auto v = static_cast<std::int32_t>(load_u32(data));
    if (v < 1 || v > 9) throw ConversionFailure(name, "Invalid SwissMode enum value: " + std::to_string(v));
    if (len > 4) throw ConversionFailure(name, leftover_text(len - 4));
    return static_cast<SwissMode>(v);
}

}  // namespace trelvan::binding
