// The tracked-extreme states (Williams' %R, Aroon, the Aroon oscillator) as
// they stepped bar by bar before their steps over clean windows were made
// cheaper: the differential tests run them side by side with the library's
// states, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/indicators/incremental/tail_list.hpp"

namespace trelvan::reference_states {

// The extreme with its candidate queue, every entry noted by the out-of-line
// pop loop; `slide` rescans literally while a NaN is in the window.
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

namespace tracked_extreme_detail {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <bool Upper>
bool track(TrackedExtreme<Upper>& ext, const TailList& list, double v, std::uint64_t i, std::uint64_t period,
           std::uint64_t f) {
    if (i <= period) {
        if (i == 0) ext.first(v);
        else ext.update(v, i);
        return i == period;
    }
    if (ext.index < f) ext.slide(list, f, i);
    else ext.update(v, i);
    return true;
}

inline double aroon_value(std::uint64_t period, std::uint64_t index, std::uint64_t i, double factor) {
    std::uint64_t bars = i == period ? index : period - (i - index);
    return static_cast<double>(bars) * factor;
}
}  // namespace tracked_extreme_detail

struct Willr {
    explicit Willr(std::uint64_t p) : period(p) {}
    double next(double high, double low, double close) {
        if (period < 2) return tracked_extreme_detail::kNaN;
        std::uint64_t e = highs.size();
        highs.push(high);
        lows.push(low);
        if (e <= period - 1) {
            if (e == 0) {
                highest.first(high);
                lowest.first(low);
            } else {
                highest.update(high, e);
                lowest.update(low, e);
            }
            if (e < period - 1) return tracked_extreme_detail::kNaN;
            trailing = 1;
        } else {
            std::uint64_t f = trailing;
            if (highest.index < f) highest.slide(highs, f, e);
            else highest.update(high, e);
            if (lowest.index < f) lowest.slide(lows, f, e);
            else lowest.update(low, e);
            trailing = f + 1;
        }
        highs.drop_before(trailing);
        lows.drop_before(trailing);
        const double range = highest.value - lowest.value;
        if (range > 0.0) return (highest.value - close) * -100.0 / range;
        return 0.0;
    }

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;
};

template <bool Upper>
struct AroonPart {
    explicit AroonPart(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}
    double next(double value) {
        if (period < 2) return tracked_extreme_detail::kNaN;
        std::uint64_t i = values.size();
        values.push(value);
        std::uint64_t f = trailing;
        if (!tracked_extreme_detail::track(extreme, values, value, i, period, f)) return tracked_extreme_detail::kNaN;
        trailing = i == period ? 1 : f + 1;
        values.drop_before(trailing);
        return tracked_extreme_detail::aroon_value(period, extreme.index, i, factor);
    }

    TailList values;
    std::uint64_t period;
    double factor;
    TrackedExtreme<Upper> extreme;
    std::uint64_t trailing = 0;
};

// Down then up.
struct Aroon {
    explicit Aroon(std::uint64_t p) : up_part(p), down_part(p) {}
    std::vector<double> next(double high, double low) {
        const double down = down_part.next(low);
        const double up = up_part.next(high);
        return {down, up};
    }
    AroonPart<true> up_part;
    AroonPart<false> down_part;
};

struct Aroonosc {
    explicit Aroonosc(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}
    double next(double high, double low) {
        using tracked_extreme_detail::aroon_value;
        using tracked_extreme_detail::track;
        constexpr double kNaN = tracked_extreme_detail::kNaN;
        if (period < 2) return kNaN;
        std::uint64_t i = highs.size();
        highs.push(high);
        lows.push(low);
        std::uint64_t f = trailing;
        bool full_low = track(lowest, lows, low, i, period, f);
        bool full_high = track(highest, highs, high, i, period, f);
        if (!(full_low && full_high)) return kNaN;
        trailing = i == period ? 1 : f + 1;
        highs.drop_before(trailing);
        lows.drop_before(trailing);
        double up = aroon_value(period, highest.index, i, factor);
        double down = aroon_value(period, lowest.index, i, factor);
        return up - down;
    }

    TailList highs;
    TailList lows;
    std::uint64_t period;
    TrackedExtreme<true> highest;
    TrackedExtreme<false> lowest;
    std::uint64_t trailing = 0;
    double factor;
};

}  // namespace trelvan::reference_states
