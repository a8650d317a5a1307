/*
 * Estimates the dominant cycle from a DFT of the high-passed, smoothed price over periods 8 to 50,
 * and rebuilds a wave from band-pass filters at a fundamental and its second and third harmonics.
 * On the first bar with a full window, the dominant-cycle state builds sine and cosine tables once
 * if they fit the size bound; otherwise it computes the same values every bar. The series weights
 * each harmonic by its running power relative to the fundamental's.
 */
#include "core/src/indicators/fourier_transform.hpp"

#include <cmath>

namespace trelvan {

namespace {

constexpr std::uint64_t kMinPeriod = 8;
constexpr std::uint64_t kMaxPeriod = 50;
// 43 periods, from 8 through 50.
constexpr std::uint64_t kPeriods = kMaxPeriod - kMinPeriod + 1;
// Table columns: the periods and one unused zero column, an even count so
// the side-by-side sums below run in whole vector lanes.
constexpr std::uint64_t kColumns = kPeriods + 1;

double spectral_angle(std::uint64_t i, std::uint64_t p) { return kTwoPi * static_cast<double>(i) / static_cast<double>(p); }

}  // namespace

FourierDominantCycle::FourierDominantCycle(std::uint64_t window_len_)
    : window(window_len_), window_len(window_len_), hp(40) {}

double FourierDominantCycle::next(double x) {
    const double h = hp.next(x);
    // The weights 1, 2, 3, 3, 2, 1 sum to 12, so a constant high-pass output passes through
    // unchanged.
    const double cleaned = (h + 2.0 * h1 + 3.0 * h2 + 3.0 * h3 + 2.0 * h4 + h5) / 12.0;
    h5 = h4;
    h4 = h3;
    h3 = h2;
    h2 = h1;
    h1 = h;

    window.push_front(cleaned);
    if (window.len() > window_len) window.pop_back();
    if (window.len() < window_len) return 0.0;

    const std::uint64_t n = window_len;
    if (!tables_checked) {
        tables_checked = true;
        // 2 tables of kColumns * n doubles each.
        if (n <= kSpectralTableBytes / (2 * kColumns * sizeof(double))) {
            cos_table.assign(static_cast<std::size_t>(kColumns * n), 0.0);
            sin_table.assign(static_cast<std::size_t>(kColumns * n), 0.0);
            for (std::uint64_t i = 0; i < n; ++i) {
                for (std::uint64_t p = kMinPeriod; p <= kMaxPeriod; ++p) {
                    const double a = spectral_angle(i, p);
                    cos_table[i * kColumns + (p - kMinPeriod)] = std::cos(a);
                    sin_table[i * kColumns + (p - kMinPeriod)] = std::sin(a);
                }
            }
            use_tables = true;
        }
    }

    // power[k] holds the power of period k + 8.
    double power[kPeriods];
    if (use_tables) {
        // All periods advance together over i, so each sum still adds its
        // terms in index order while the periods run side by side.
        double c[kColumns] = {};
        double s[kColumns] = {};
        for (std::uint64_t i = 0; i < n; ++i) {
            const double d = window.at(i);
            const double* ct = cos_table.data() + i * kColumns;
            const double* st = sin_table.data() + i * kColumns;
            for (std::uint64_t k = 0; k < kColumns; ++k) {
                c[k] += d * ct[k];
                s[k] += d * st[k];
            }
        }
        // The extra zero column is summed but never read.
        for (std::uint64_t k = 0; k < kPeriods; ++k) power[k] = c[k] * c[k] + s[k] * s[k];
    } else {
        for (std::uint64_t p = kMinPeriod; p <= kMaxPeriod; ++p) {
            double c = 0.0;
            double s = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                const double d = window.at(i);
                const double a = spectral_angle(i, p);
                c += d * std::cos(a);
                s += d * std::sin(a);
            }
            power[p - kMinPeriod] = c * c + s * s;
        }
    }

    // maxpwr starts at 0, so an all-zero or NaN spectrum leaves it at 0 and the result is 0.0.
    double maxpwr = 0.0;
    for (double pw : power) {
        if (pw > maxpwr) maxpwr = pw;
    }
    double num = 0.0;
    double den = 0.0;
    if (maxpwr > 0.0) {
        for (std::uint64_t p = kMinPeriod; p <= kMaxPeriod; ++p) {
            const double pw = power[p - kMinPeriod];
            if (!(pw > 0.0)) continue;
            // This is the distance below the peak in dB. At the peak the ratio is 1, and 0.01 /
            // 0.01 gives 0 dB; at half the peak, 0.01 / 0.505 gives about 17 dB.
            double db = -10.0 * std::log10(0.01 / (1.0 - 0.99 * pw / maxpwr));
            if (!(db < 20.0)) db = 20.0;  // NaN becomes 20 as well
            // Only periods within 3 dB of the peak count, each weighted by 3 - db, so the peak
            // period gets weight 3.
            if (db < 3.0) {
                num += static_cast<double>(p) * (3.0 - db);
                den += 3.0 - db;
            }
        }
    }
    return den != 0.0 ? num / den : 0.0;
}

// f / 2 and f / 3 truncate, so fundamental 20 places the harmonics at 10 and 6.
FourierSeries::FourierSeries(std::uint64_t f)
    : p1(f), p2(f), p3(f), fundamental(f), b1(f, 0.1), b2(f / 2, 0.1), b3(f / 3, 0.1) {}

double FourierSeries::next(double x) {
    const double v1 = b1.next(x);
    const double v2 = b2.next(x);
    const double v3 = b3.next(x);
    const double f = static_cast<double>(fundamental);
    // For a wave of period f, the one-bar change times f / 2pi approximates its quadrature part,
    // so q squared plus v squared tracks the band's power.
    const double scale = f / kTwoPi;
    const double q1 = scale * (v1 - prev1);
    const double q2 = scale * (v2 - prev2);
    const double q3 = scale * (v3 - prev3);
    const double mean1 = p1.next(q1 * q1 + v1 * v1);
    const double mean2 = p2.next(q2 * q2 + v2 * v2);
    const double mean3 = p3.next(q3 * q3 + v3 * v3);
    prev1 = v1;
    prev2 = v2;
    prev3 = v3;

    const double power1 = f * mean1;
    // A fundamental power that is not positive, including NaN, leaves b1 alone.
    if (!(power1 > 0.0)) return v1;
    // Running means can drift below 0 once strong harmonics leave the
    // window; the ratio under each root is held at 0 so valid input never
    // gives NaN.
    double r2 = f * mean2 / power1;
    double r3 = f * mean3 / power1;
    if (r2 < 0.0) r2 = 0.0;
    if (r3 < 0.0) r3 = 0.0;
    return v1 + v2 * std::sqrt(r2) + v3 * std::sqrt(r3);
}

}  // namespace trelvan
