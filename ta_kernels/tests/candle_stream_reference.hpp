// The candle-stream step as first written, kept as the reference of the
// differential test: append the bar, keep the 32 newest, run the pattern's
// kernel over the whole window (a result array of one value per bar) and
// return its last value (0.0 for an error or an empty result).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "ta_kernels/src/pattern/mod.hpp"

namespace trelvan::test {

struct ReferenceCandleStream {
    using Kernel = CdlResult (*)(std::span<const double>, std::span<const double>, std::span<const double>,
                                 std::span<const double>);

    ReferenceCandleStream() {
        for (std::vector<double>* v : {&open, &high, &low, &close}) v->reserve(CandleStream::window);
    }

    double next(Kernel kernel, double o, double h, double l, double c) {
        open.push_back(o);
        high.push_back(h);
        low.push_back(l);
        close.push_back(c);
        if (open.size() > CandleStream::window) {
            const std::size_t count = open.size() - CandleStream::window;
            for (std::vector<double>* v : {&open, &high, &low, &close}) {
                v->erase(v->begin(), v->begin() + static_cast<std::ptrdiff_t>(count));
            }
        }
        const CdlResult r = kernel(open, high, low, close);
        if (!r.ok() || r->empty()) return 0.0;
        return static_cast<double>(r->back());
    }

    std::vector<double> open, high, low, close;
};

}  // namespace trelvan::test
