// Growing lists of which only a recent tail is ever read again, and the
// extreme tracked over such a list with ties going to the later entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

namespace trelvan {

// A list indexed by absolute position (0 = first value ever pushed). The
// owner declares with `drop_before` which positions it will never read again;
// those are released in amortised constant time, so memory follows the part
// still read instead of the whole history. Reads are bounds-checked.
struct TailList {
    void push(double v) { items.push_back(v); }

    // Number of values pushed so far (absolute length of the list).
    std::uint64_t size() const noexcept { return base + items.size(); }

    // Value at absolute position i, or nothing when the list is shorter.
    // Throws std::out_of_range for a position already released.
    std::optional<double> get(std::uint64_t i) const {
        if (i >= size()) return std::nullopt;
        return at(i);
    }

    // Value at absolute position i; throws std::out_of_range when the
    // position is past the end or already released.
    double at(std::uint64_t i) const {
        if (i < base || i >= size()) throw std::out_of_range("list position out of range");
        return items[static_cast<std::size_t>(i - base)];
    }

    double back() const {
        if (items.empty()) throw std::out_of_range("list is empty");
        return items.back();
    }

    // Positions below i will not be read again.
    void drop_before(std::uint64_t i) {
        if (i <= base) return;
        std::uint64_t drop = i - base;
        if (drop > items.size()) drop = items.size();
        if (drop >= 32 && drop >= items.size() - drop) {
            items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(drop));
            base += drop;
        }
    }

    std::vector<double> items;
    std::uint64_t base = 0;
};

// Extreme of a window over a TailList with its position. `Upper` tracks the
// highest (a value >= the extreme replaces it), otherwise the lowest (a value
// <= the extreme replaces it); ties go to the later entry and a NaN never
// replaces nor is replaced by comparison.
template <bool Upper>
struct TrackedExtreme {
    static bool reaches(double v, double extreme) noexcept {
        if constexpr (Upper) return v >= extreme;
        else return v <= extreme;
    }

    void first(double v) noexcept {
        value = v;
        index = 0;
    }
    void update(double v, std::uint64_t i) noexcept {
        if (reaches(v, value)) {
            value = v;
            index = i;
        }
    }
    // Rescan positions from..to (inclusive) starting from the entry at `from`.
    void rescan(const TailList& list, std::uint64_t from, std::uint64_t to) {
        value = list.at(from);
        index = from;
        for (std::uint64_t m = from + 1; m <= to; ++m) update(list.at(m), m);
    }

    // Starts at -infinity (highest) or +infinity (lowest).
    double value = Upper ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    std::uint64_t index = 0;
};

}  // namespace trelvan
