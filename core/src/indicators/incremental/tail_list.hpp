// Growing lists of which only a recent tail is ever read again, and the
// extreme tracked over such a list with ties going to the later entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/src/utils/fma_dispatch.hpp"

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

    // Appends v[0..n), of whose positions (the list's together with the new
    // ones) only those from `from` on will be read again (from <= size()
    // after the append): as pushing each value and then drop_before(from),
    // without copying values that are released at once.
    void append(const double* v, std::uint64_t n, std::uint64_t from) {
        const std::uint64_t end = size() + n;
        if (from > end) throw std::out_of_range("list position out of range");
        if (from >= size()) {
            items.assign(v + (from - size()), v + n);
            base = from;
            return;
        }
        items.insert(items.end(), v, v + n);
        drop_before(from);
    }

    // Releases every position, for an owner that keeps what it still reads
    // elsewhere (to give it back with `hold`) and meanwhile only counts the
    // values (`push_unkept`).
    void release_all() {
        base += items.size();
        items.clear();
    }
    // Grows a list that holds none of its positions by one value that is
    // not kept.
    void push_unkept() noexcept { ++base; }

    // Positions first .. first + count - 1 hold get(0 .. count - 1), the
    // positions before them released; the list does not get shorter
    // (first + count >= size()).
    template <class Get>
    void hold(std::uint64_t first, std::uint64_t count, Get&& get) {
        if (first + count < first || first + count < size()) throw std::out_of_range("list position out of range");
        items.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k) items[static_cast<std::size_t>(k)] = get(k);
        base = first;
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
//
// The owner takes each new entry with `update` while the extreme is still in
// the window, and with `slide` once it has left; `slide` gives exactly what
// the literal rescan of the window from its oldest entry gives. Beside the
// extreme it keeps a monotonic queue of the window's candidates (values
// strictly falling for the highest, rising for the lowest, from the oldest;
// a new entry removes every earlier one that it reaches, so among equal
// values, +0 and -0 alike, the later one stays, as the rescan keeps it).
// Without a NaN in the window the rescan's result is the queue's front: one
// amortised step per entry instead of one pass over the window. While a NaN
// is in the window, `slide` rescans literally.
//
// The owner's per-bar steps over full windows without NaN go through
// `SteadyExtremePair` (tracked_extreme_blocks.hpp) instead, which needs no
// branch on the data; the tracking is made afresh from the window
// (`rebuild`) when they end.
template <bool Upper>
struct TrackedExtreme {
    static bool reaches(double v, double extreme) noexcept {
        if constexpr (Upper) return v >= extreme;
        else return v <= extreme;
    }

    void first(double v) {
        value = v;
        index = 0;
        queue_values.clear();
        queue_positions.clear();
        queue_front = 0;
        nan_after = 0;
        note(v, 0);
    }
    void update(double v, std::uint64_t i) {
        note(v, i);
        if (reaches(v, value)) {
            value = v;
            index = i;
        }
    }
    // The extreme of positions from..to (inclusive) once the previous one has
    // left the window, taking the entry at `to` (not yet taken).
    void slide(const TailList& list, std::uint64_t from, std::uint64_t to) {
        note(list.at(to), to);
        while (queue_front < queue_positions.size() && queue_positions[queue_front] < from) ++queue_front;
        if (nan_after > from) {
            rescan(list, from, to);
            return;
        }
        // The entry at `to` is no NaN, so the queue holds at least that one.
        value = queue_values[queue_front];
        index = queue_positions[queue_front];
    }
    // The step over a window known to hold no NaN (entry v at position i
    // joins, the entries before `from` leave): the extreme is the queue's
    // front, which is what the literal tracking gives on such a window.
    void take_clean(double v, std::uint64_t i, std::uint64_t from) {
        note(v, i);
        while (queue_positions[queue_front] < from) ++queue_front;
        value = queue_values[queue_front];
        index = queue_positions[queue_front];
    }
    // The state over a window known to hold no NaN, made afresh from its
    // values v[0..count) at positions first..first + count - 1: the queue of
    // its candidates and the extreme that the literal tracking gives.
    void rebuild(const double* v, std::uint64_t first, std::uint64_t count) {
        queue_values.clear();
        queue_positions.clear();
        queue_front = 0;
        for (std::uint64_t k = 0; k < count; ++k) note(v[k], first + k);
        value = queue_values[queue_front];
        index = queue_positions[queue_front];
    }
    // Whether no entry from position `from` on is a NaN.
    bool clean_from(std::uint64_t from) const noexcept { return nan_after <= from; }
    // Rescan positions from..to (inclusive) starting from the entry at `from`.
    void rescan(const TailList& list, std::uint64_t from, std::uint64_t to) {
        value = list.at(from);
        index = from;
        for (std::uint64_t m = from + 1; m <= to; ++m) {
            const double v = list.at(m);
            if (reaches(v, value)) {
                value = v;
                index = m;
            }
        }
    }

    // Starts at -infinity (highest) or +infinity (lowest).
    double value = Upper ? -std::numeric_limits<double>::infinity()
                         : std::numeric_limits<double>::infinity();
    std::uint64_t index = 0;

    // The candidate queue: entries queue_front.. of the two lists (the part
    // before queue_front has left the window and is released in bulk).
    std::vector<double> queue_values;
    std::vector<std::uint64_t> queue_positions;
    std::size_t queue_front = 0;
    std::uint64_t nan_after = 0;  // 1 + position of the newest NaN entry (0: none)

private:
    // Entry v at position i joins the queue (a NaN only marks its position).
    void note(double v, std::uint64_t i) {
        if (v != v) {
            nan_after = i + 1;
            return;
        }
        while (queue_values.size() > queue_front && reaches(v, queue_values.back())) {
            queue_values.pop_back();
            queue_positions.pop_back();
        }
        if (queue_front >= 32 && queue_front >= queue_values.size() - queue_front) {
            queue_values.erase(queue_values.begin(), queue_values.begin() + static_cast<std::ptrdiff_t>(queue_front));
            queue_positions.erase(queue_positions.begin(), queue_positions.begin() + static_cast<std::ptrdiff_t>(queue_front));
            queue_front = 0;
        }
        queue_values.push_back(v);
        queue_positions.push_back(i);
    }
};

}  // namespace trelvan
