// Hilbert-transform stage of the whole-series MESA adaptive average.
#pragma once

#include <array>
#include <cstdint>

namespace trelvan {

// One Hilbert-transform stage. Even and odd bar indices keep separate
// histories: the last three inputs of that parity (stored already multiplied
// by 0.0962), 0.5769 times the input two same-parity bars before the previous
// one, and the input at the previous same-parity bar. The output for input u
// is (((0.0962 u(t) - 0.0962 u(t-6)) - 0.5769 u(t-4)) + 0.5769 u(t-2)) * adj.
struct MamaHilbertStage {
    struct Parity {
        std::array<double, 3> ring{};
        double prev = 0.0;
        double prev_in = 0.0;
    };

    double transform(double u, double adj, bool odd, std::uint32_t slot) {
        Parity& p = odd ? odd_state : even_state;
        const double h = 0.0962 * u;
        const double y = ((h - p.ring[slot]) - p.prev) + 0.5769 * p.prev_in;
        p.ring[slot] = h;
        p.prev = 0.5769 * p.prev_in;
        p.prev_in = u;
        return y * adj;
    }

    Parity even_state;
    Parity odd_state;
};

}  // namespace trelvan
