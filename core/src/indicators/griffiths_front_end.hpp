// The front end shared by the Griffiths spectral estimators: high-pass and
// super smoother, peak normalisation, the signal window and the adaptive
// linear predictor's coefficient update; plus the spectral power of the
// predictor for one period.
#pragma once

#include <cstdint>
#include <vector>

#include "core/src/indicators/iir_filters.hpp"
#include "core/src/utils/ring_buffer.hpp"

namespace trelvan {

struct GriffithsFrontEnd {
    GriffithsFrontEnd(std::uint64_t lower_bound, std::uint64_t upper_bound, std::uint64_t length);

    // Filters, normalises and pushes x; while fewer than `length` signal
    // values are held returns false and nothing else happens, else updates
    // every coefficient from one xbar and returns true.
    bool step(double x);

    // xx[m] of the window in time order: 0.0 for m = 0, else the value
    // `length` - m bars back (m = length is the newest).
    double xx(std::uint64_t m) const { return m == 0 ? 0.0 : window.at(length - m); }

    // 0.1 / ((1 - R)^2 + I^2) with R, I the sums of coef[k] cos(2 pi k / p)
    // and coef[k] sin(2 pi k / p), k = 1 .. length, each term computed now.
    double power(std::uint64_t p) const;

    // Builds the sines and cosines of the periods first .. last (first <=
    // last) once, when they fit in kSpectralTableBytes; else the callers
    // use power for every period.
    void prepare_table(std::uint64_t first, std::uint64_t last);
    bool has_table() const { return table_rows != 0; }

    // With a table: the powers of the tabulated periods, in period order,
    // into out (resized to their count). Every R and I adds its terms in
    // the order of k, as power does, so the values are the same bit for bit.
    void table_powers(std::vector<double>& out);

    RingBuffer window;         // signal values, newest first
    std::vector<double> coef;  // coef[1 .. length]; made as zeros on the first full window
    std::uint64_t length;
    double mu;
    HighPass hp;
    SuperSmoother lp;
    double peak = 0.1;
    // Row k - 1, column r: cos and sin of 2 pi k / (first + r); rows are
    // `table_stride` wide (the period count rounded up to a multiple of 4,
    // zeros past it).
    std::vector<double> cos_table, sin_table;
    std::uint64_t table_rows = 0;
    std::uint64_t table_stride = 0;
    bool table_checked = false;
};

}  // namespace trelvan
