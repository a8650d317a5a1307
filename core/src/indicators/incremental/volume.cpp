#include "core/src/indicators/incremental/volume.hpp"

#include <cmath>
#include <limits>

#include "core/src/indicators/incremental/block_runs.hpp"
#include "core/src/utils/nan_scan.hpp"

namespace trelvan {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

Adosc::Adosc(std::uint64_t f, std::uint64_t s) : fast_stage(f), slow_stage(s), fast(f), slow(s) {}

namespace {
// The oscillator of the two averages.
inline double adosc_of(double f, double s) {
    if (std::isnan(f) || std::isnan(s)) return kNaN;
    return f - s;
}
}  // namespace

double Adosc::next(double high, double low, double close, double volume) {
    ad = ad_step(ad, high, low, close, volume);
    const double f = fast_stage.next(ad);
    const double s = slow_stage.next(ad);
    return adosc_of(f, s);
}

// Chunk by chunk: the accumulation/distribution line into a local array,
// which each average takes through its block step; a chunk whose line holds
// a NaN (an infinite input poisons the line for good) goes value by value,
// as next takes it.
bool Adosc::next_run(const double* high, const double* low, const double* close, const double* volume, double* out,
                     std::uint64_t n) {
    if (has_nan_in(n, high, low, close, volume)) return false;
    double line[kStageChunk];
    double slow_line[kStageChunk];
    for (std::uint64_t b = 0; b < n; b += kStageChunk) {
        const std::uint64_t m = n - b < kStageChunk ? n - b : kStageChunk;
        double a = ad;
        for (std::uint64_t k = 0; k < m; ++k) {
            a = ad_step(a, high[b + k], low[b + k], close[b + k], volume[b + k]);
            line[k] = a;
        }
        ad = a;
        double* const o = out + b;
        if (!has_nan(line, m)) {
            // Neither average refuses a line without NaN.
            (void)fast_stage.next_run(line, o, m);
            (void)slow_stage.next_run(line, slow_line, m);
            for (std::uint64_t k = 0; k < m; ++k) o[k] = adosc_of(o[k], slow_line[k]);
        } else {
            for (std::uint64_t k = 0; k < m; ++k) {
                const double f = fast_stage.next(line[k]);
                o[k] = adosc_of(f, slow_stage.next(line[k]));
            }
        }
    }
    return true;
}

Mfi::Mfi(std::uint64_t p) : pos_flows(p), neg_flows(p), period(p) {}

double Mfi::next(double high, double low, double close, double volume) {
    if (period < 2) return kNaN;
    const double tp = (high + low + close) / 3.0;
    if (!prev_tp) {
        prev_tp = tp;
        return kNaN;
    }
    const double mf = volume * tp;
    const double pos = tp > *prev_tp ? mf : 0.0;
    const double neg = tp < *prev_tp ? mf : 0.0;
    prev_tp = tp;
    ++count;
    if (pos_flows.len() == period) {
        const double old_pos = *pos_flows.pop();
        const double old_neg = *neg_flows.pop();
        pos_sum -= old_pos;
        neg_sum -= old_neg;
        pos_nonzero -= old_pos != 0.0 ? 1 : 0;
        neg_nonzero -= old_neg != 0.0 ? 1 : 0;
    }
    pos_flows.push(pos);
    neg_flows.push(neg);
    pos_sum += pos;
    neg_sum += neg;
    pos_nonzero += pos != 0.0 ? 1 : 0;
    neg_nonzero += neg != 0.0 ? 1 : 0;
    if (count < period) return kNaN;
    if (neg_nonzero == 0) return 100.0;
    const double pos_total = pos_nonzero == 0 ? 0.0 : pos_sum;
    if (neg_sum > 0.0) return 100.0 - 100.0 / (pos_total / neg_sum + 1.0);
    return 100.0;
}

Vfi::Vfi(std::uint64_t p, double c, double vc, std::uint64_t smoothing_period)
    : smoother(smoothing_period), inter_std(30), volume_sma(p), vcp_window(p), period(p), coef(c), vcoef(vc) {}

double Vfi::next(double high, double low, double close, double volume) {
    const double tp = (high + low + close) / 3.0;
    const double inter = (tp > 0.0 && prev_tp && *prev_tp > 0.0) ? std::log(tp) - std::log(*prev_tp) : 0.0;
    const double s = inter_std.next(inter);
    const double cutoff = close * (s * coef);
    double v;
    if (vave == 0.0) {
        v = volume_sma.next(volume);
    } else {
        v = vave;
    }
    vave = volume_sma.next(volume);
    const double vmax = v * vcoef;
    const double vc = std::fmin(volume, vmax);
    const double mf = prev_tp ? tp - *prev_tp : 0.0;
    double vcp = 0.0;
    if (mf > cutoff) {
        vcp = vc;
    } else if (mf < -cutoff) {
        vcp = -vc;
    }
    vcp_window.push(vcp);
    vcp_sum += vcp;
    if (vcp_window.len() > period) vcp_sum -= *vcp_window.pop();
    const double raw = v != 0.0 ? vcp_sum / v : 0.0;
    prev_tp = tp;
    return smoother.next(raw);
}

Vpn::Vpn(std::uint64_t p, std::uint64_t smooth_period)
    : atr_state(p), up_sma(p), down_sma(p), volume_sma(p), period(p), smoother(smooth_period) {}

double Vpn::next(double high, double low, double close, double volume) {
    const double a = atr_state.next(high, low, close);
    const double tp = (high + low + close) / 3.0;
    double up = 0.0;
    double down = 0.0;
    if (prev_tp) {
        const double d = tp - *prev_tp;
        const double t = a * 0.1;
        if (d > t) up = volume;
        if (d < -t) down = volume;
    }
    prev_tp = tp;
    const double mu = up_sma.next(up);
    const double md = down_sma.next(down);
    const double mv = volume_sma.next(volume);
    const double divisor = (mv > 0.0 || std::isnan(mv)) ? mv : 1.0;
    const double raw = (mu - md) / divisor * 100.0;
    return smoother.next(raw);
}

}  // namespace trelvan
