/*
 * Tracks a dominant cycle period, one input per bar. The front end filters each input and adapts
 * its predictor. Once the front end holds a full window, the period between the bounds with the
 * largest positive predictor power becomes the target, and the estimate moves toward it by at most
 * 2 per bar. Tabulated or per-period powers are used, whichever the front end offers.
 */
#include "core/src/indicators/griffiths_dominant_cycle.hpp"

#include "core/src/utils/sizes.hpp"

namespace trelvan {

// The estimate starts at the midpoint of the bounds, e.g. bounds 10 and 48 give 29.0.
GriffithsDominantCycle::GriffithsDominantCycle(std::uint64_t lower, std::uint64_t upper, std::uint64_t length)
    : front(lower, upper, length),
      lower_bound(lower),
      upper_bound(upper),
      // The integer sum is taken in 128 bits, so it cannot wrap.
      dc(static_cast<double>(static_cast<unsigned __int128>(lower) + upper) * 0.5) {}

double GriffithsDominantCycle::next(double x) {
    // During warm-up the starting midpoint is returned unchanged.
    if (!front.step(x)) return dc;
    double cand = dc;
    if (lower_bound <= upper_bound) {
        per_bar_count(size_sum(upper_bound - lower_bound, 1));  // the periods scanned on every bar
        front.prepare_table(lower_bound, upper_bound);
        // Because max starts at 0, only a positive power can win; with none positive, cand stays
        // at the current estimate.
        double max = 0.0;
        // The first of equal powers wins; NaN never does.
        if (front.has_table()) {
            front.table_powers(powers);
            for (std::size_t j = 0; j < powers.size(); ++j) {
                if (max < powers[j]) {
                    max = powers[j];
                    // Table index j stands for the period lower_bound + j.
                    cand = static_cast<double>(lower_bound + j);
                }
            }
        } else {
            // The loop exits on p == upper_bound instead of testing p <= upper_bound, so an upper
            // bound at the uint64 maximum cannot make p wrap and loop forever.
            for (std::uint64_t p = lower_bound;; ++p) {
                const double pw = front.power(p);
                if (max < pw) {
                    max = pw;
                    cand = static_cast<double>(p);
                }
                if (p == upper_bound) break;
            }
        }
    }
    // Caps the move at 2 per bar: with dc 20 and a peak at 30, dc becomes 22.
    if (cand > dc + 2.0) {
        cand = dc + 2.0;
    } else if (cand < dc - 2.0) {
        cand = dc - 2.0;
    }
    dc = cand;
    return dc;
}

}  // namespace trelvan
