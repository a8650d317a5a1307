#include "core/src/indicators/incremental/aroon.hpp"

#include <limits>

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One bar of window tracking shared by both Aroon forms. Returns false during
// the warm-up; afterwards the extreme covers positions trailing - 1 .. i.
template <bool Upper>
bool track(TrackedExtreme<Upper>& ext, const TailList& list, double v, std::uint64_t i,
           std::uint64_t period, std::uint64_t f) {
    if (i <= period) {
        if (i == 0) ext.first(v);
        else ext.update(v, i);
        return i == period;
    }
    if (ext.index < f) ext.slide(list, f, i);
    else ext.update(v, i);
    return true;
}

// (period + index - i) * factor; i - index never exceeds period once full.
double aroon_value(std::uint64_t period, std::uint64_t index, std::uint64_t i, double factor) {
    std::uint64_t bars = i == period ? index : period - (i - index);
    return static_cast<double>(bars) * factor;
}
}  // namespace

template <bool Upper>
AroonPart<Upper>::AroonPart(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}

template <bool Upper>
double AroonPart<Upper>::next(double value) {
    if (period < 2) return kNaN;
    std::uint64_t i = values.size();
    values.push(value);
    std::uint64_t f = trailing;
    if (!track(extreme, values, value, i, period, f)) return kNaN;
    trailing = i == period ? 1 : f + 1;
    values.drop_before(trailing);
    return aroon_value(period, extreme.index, i, factor);
}

template struct AroonPart<true>;
template struct AroonPart<false>;

Aroon::Aroon(std::uint64_t p) : up_part(p), down_part(p) {}

AroonValues Aroon::next(double high, double low) {
    double down = down_part.next(low);
    double up = up_part.next(high);
    return {down, up};
}

Aroonosc::Aroonosc(std::uint64_t p) : period(p), factor(100.0 / static_cast<double>(p)) {}

double Aroonosc::next(double high, double low) {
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

}  // namespace trelvan
