/*
 * Keeps CandleStream's four price lists as one sliding window: push appends a bar to each list,
 * then drop_oldest trims all four lists from the front back to `window` bars.
 */
#include "ta_kernels/src/pattern/mod.hpp"

#include <cstddef>
#include <initializer_list>

namespace trelvan {

CandleStream::CandleStream() {
    open.reserve(window);
    high.reserve(window);
    low.reserve(window);
    close.reserve(window);
}

void CandleStream::push(double o, double h, double l, double c) {
    open.push_back(o);
    high.push_back(h);
    low.push_back(l);
    close.push_back(c);
    // The lists stay equal in length, so open's size stands for all four; on the 33rd bar the
    // excess is 1 and one bar leaves each list.
    if (open.size() > window) drop_oldest(open.size() - window);
}

void CandleStream::drop_oldest(std::size_t count) {
    for (std::vector<double>* v : {&open, &high, &low, &close}) {
        // Clamped so that asking for more bars than a list holds empties the list and erases
        // nothing past its end.
        const std::size_t k = count < v->size() ? count : v->size();
        v->erase(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(k));
    }
}

}  // namespace trelvan
