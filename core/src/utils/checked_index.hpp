// Bounds-checked element reads of parallel lists: a read past the end is a
// failure with the list's length and the index in its text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace trelvan {

[[noreturn]] inline void throw_index_out_of_bounds(std::size_t len, std::size_t index) {
    throw std::out_of_range("index out of bounds: the len is " + std::to_string(len) + " but the index is " +
                            std::to_string(index));
}

template <class List>
decltype(auto) checked_at(const List& list, std::size_t index) {
    if (index >= list.size()) throw_index_out_of_bounds(list.size(), index);
    return list[index];
}

}  // namespace trelvan
