// The anchored VWAP, kinematic Kalman, volume-momentum and mixture plug-ins:
// anchored_vwap (price, volume and a Boolean anchor, stepping the core's
// AnchoredVwap), kinematic_kalman and obvm (get shape, their filters written
// here in the order of their definition) and gmm (a placeholder regime column
// of zeros as long as its input).
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/src/indicators/volume_lines.hpp"
#include "plugins/src/kwargs/kwargs.hpp"
#include "plugins/src/lib/frame.hpp"
#include "plugins/src/lib/shapes.hpp"

namespace trelvan::custom {
namespace {

// Price and volume (a null read as 0.0) and the anchor (a null as false) of
// every row of input 0, read in row order; a shorter volume or anchor column
// fails at its first missing row. The rows are read in runs where each input
// stays inside one chunk, from the values, validity and offset of the chunk.
Series anchored_vwap_compute(const NoKwargs&, const Inputs& in) {
    // The input count is checked before any type is looked at.
    if (in.columns.size() < 3) (void)in.at(2);
    const Column& price = in.as_float64(0);
    const Column& volume = in.as_float64(1);
    const Column& anchor = in.as_boolean(2);
    const std::uint64_t rows = price.len;
    std::uint64_t limit = rows;
    if (volume.len < limit) limit = volume.len;
    if (anchor.len < limit) limit = anchor.len;
    shape_detail::GetColumn<double> out(rows);
    AnchoredVwap state;
    std::array<shape_detail::ChunkCursor, 3> cur =
        shape_detail::open_cursors(std::array<const Column*, 3>{&price, &volume, &anchor});
    std::uint64_t i = 0;
    while (i < limit) {
        const std::int64_t run = shape_detail::common_run(cur, limit - i);
        const ChunkView& pc = *cur[0].chunk;
        const ChunkView& vc = *cur[1].chunk;
        const ChunkView& ac = *cur[2].chunk;
        const double* p = cur[0].values();
        const double* v = cur[1].values();
        const std::uint8_t* flags = static_cast<const std::uint8_t*>(ac.values);
        const std::int64_t pb = pc.offset + cur[0].at;
        const std::int64_t vb = vc.offset + cur[1].at;
        const std::int64_t ab = ac.offset + cur[2].at;
        double* dst = out.values + i;
        if (pc.validity == nullptr && vc.validity == nullptr && ac.validity == nullptr) {
            for (std::int64_t j = 0; j < run; ++j) dst[j] = state.next(p[j], v[j], shape_detail::bit_set(flags, ab + j));
        } else {
            for (std::int64_t j = 0; j < run; ++j) {
                const bool p_valid = pc.validity == nullptr || shape_detail::bit_set(pc.validity, pb + j);
                const bool v_valid = vc.validity == nullptr || shape_detail::bit_set(vc.validity, vb + j);
                const bool a_valid = ac.validity == nullptr || shape_detail::bit_set(ac.validity, ab + j);
                dst[j] = state.next(p_valid ? p[j] : 0.0, v_valid ? v[j] : 0.0,
                                    a_valid && shape_detail::bit_set(flags, ab + j));
            }
        }
        for (auto& c : cur) c.at += run;
        i += static_cast<std::uint64_t>(run);
    }
    // Row `limit` of a shorter volume or anchor column: its read fails.
    if (limit < rows) {
        (void)F64Index(volume).get(limit);
        (void)BoolIndex(anchor).get(limit);
    }
    return out.finish("anchored_vwap", rows);
}

// Two-state Kalman filter (position, velocity; one bar per step) measuring
// the position: the covariance is held as P00, P01, P11 from the identity.
struct KinematicKalman {
    double next(double z) {
        if (first) {
            p = z;
            v = 0.0;
            first = false;
            return p;
        }
        // Predict.
        const double p_hat = p + v;
        const double p00 = ((P00 + (P01 + P01)) + P11) + q_pos;
        const double p01 = P01 + P11;
        const double p11 = q_vel + P11;
        // Innovation.
        const double s = r + p00;
        const double kp = p00 / s;
        const double kv = p01 / s;
        const double y = z - p_hat;
        // Update.
        p = p_hat + kp * y;
        v = v + kv * y;
        P00 = p00 * (1.0 - kp);
        P01 = (1.0 - kp) * p01;
        P11 = p11 - kv * p01;
        return p;
    }

    double q_pos;
    double q_vel;
    double r;
    double p = 0.0;
    double v = 0.0;
    double P00 = 1.0;
    double P01 = 0.0;
    double P11 = 1.0;
    bool first = true;
};

// On-balance volume of the typical price, its exponential average (obvm)
// and that average's own average (signal).
struct Obvm {
    Obvm(std::uint64_t obvm_period, std::uint64_t signal_period)
        : alpha(2.0 / (static_cast<double>(obvm_period) + 1.0)),
          beta(2.0 / (static_cast<double>(signal_period) + 1.0)) {}

    std::array<double, 2> next(double p0, double p1, double p2, double v) {
        const double t = (p0 + p1 + p2) / 3.0;
        if (first) {
            line = volume;
            signal = volume;
        } else {
            if (t > prev) {
                volume = volume + v;
            } else if (t < prev) {
                volume = volume - v;
            }
            line = line * (1.0 - alpha) + alpha * volume;
            signal = signal * (1.0 - beta) + beta * line;
        }
        prev = t;
        first = false;
        return {line, signal};
    }

    double alpha;
    double beta;
    double volume = 0.0;
    double prev = 0.0;
    double line = 0.0;
    double signal = 0.0;
    bool first = true;
};

const auto kalman_state = [](const KinematicKalmanKwargs& k, const ColumnRefs<1>&) {
    return KinematicKalman{k.q_pos, k.q_vel, k.r};
};
constexpr auto kalman_output = column_output<double>("kinematic_kalman");

const auto obvm_state = [](const ObvmKwargs& k, const ColumnRefs<4>&) { return Obvm(k.obvm_period, k.signal_period); };
constexpr auto obvm_output = struct_output<double, double>("obvm_data", {"obvm", "signal"});

// Only input 0's row count is read, whatever its type; `k` is not used.
Series gmm_compute(const GmmKwargs&, const Inputs& in) {
    const Column& input = in.at(0);
    return uint32_column("gmm_regime", std::vector<std::uint32_t>(static_cast<std::size_t>(input.len), 0));
}
OutputField gmm_field() { return OutputField{"gmm_regime", DtypeTag::UInt32, {}}; }

}  // namespace
}  // namespace trelvan::custom

// name, keyword record, inputs, null rule, state maker, step adaptor, output, output-field answer
#define TRELVAN_VOLUME_FLOW_PLUGINS(X)                                                                      \
    X(kinematic_kalman, ::trelvan::KinematicKalmanKwargs, 1, NanFed, ::trelvan::custom::kalman_state,       \
      ::trelvan::state_next, ::trelvan::custom::kalman_output, ::trelvan::input_name_field)                 \
    X(obvm, ::trelvan::ObvmKwargs, 4, NanFed, ::trelvan::custom::obvm_state, ::trelvan::state_next,         \
      ::trelvan::custom::obvm_output, ::trelvan::same_field)

TRELVAN_VOLUME_FLOW_PLUGINS(TRELVAN_DEFINE_GET_PLUGIN)

TRELVAN_DEFINE_PLUGIN(anchored_vwap, ::trelvan::NoKwargs, ::trelvan::custom::anchored_vwap_compute,
                      ::trelvan::derived_field(::trelvan::DtypeTag::Float64))
TRELVAN_DEFINE_PLUGIN(gmm, ::trelvan::GmmKwargs, ::trelvan::custom::gmm_compute,
                      ::trelvan::fixed_field(&::trelvan::custom::gmm_field))
