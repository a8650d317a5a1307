#include "core/src/regimes/tar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace trelvan {

Tar::Tar(std::vector<double> t) : thresholds(std::move(t)) { sort_thresholds(thresholds); }

void Tar::sort_thresholds(std::vector<double>& t) {
    if (t.size() < 2) return;
    for (double v : t) {
        if (std::isnan(v)) throw std::invalid_argument("Tar: a NaN threshold has no place in the sorted thresholds");
    }
    std::stable_sort(t.begin(), t.end(), [](double a, double b) { return a < b; });
}

Regime Tar::next(double x) const {
    const std::size_t n = thresholds.size();
    if (n == 0) return Regime::Low;
    if (std::isnan(x)) throw std::invalid_argument("Tar: a NaN value has no threshold bucket");
    auto read = [&](std::size_t i) {
        double t = thresholds[i];
        if (std::isnan(t)) throw std::invalid_argument("Tar: a NaN threshold has no order");
        return t;
    };
    std::size_t base = 0;
    std::size_t size = n;
    while (size > 1) {
        const std::size_t half = size / 2;
        const std::size_t mid = base + half;
        if (read(mid) <= x) base = mid;
        size = size - half;
    }
    const double t = read(base);
    if (t == x) return Regime::state(static_cast<std::uint64_t>(base) + 1);
    const std::size_t k = x > t ? base + 1 : base;
    if (k == 0) return Regime::Low;
    if (k == n) return Regime::High;
    return Regime::state(k);
}

namespace {
// Every distinct regime has its own key: the tag for tags other than State,
// 256 + index for State.
constexpr std::size_t kKeys = 512;
std::size_t vote_key(Regime r) noexcept {
    return r.tag == Regime::State ? 256u + r.index : static_cast<std::size_t>(r.tag);
}
}  // namespace

Regime ensemble_vote(const std::vector<double>& weights, const std::vector<Regime>& regimes) {
    if (regimes.empty()) return Regime::Low;
    struct Entry {
        Regime regime;
        double score;
    };
    std::array<std::uint16_t, kKeys> slot{};  // 0 = not seen yet, else position + 1
    std::array<Entry, kKeys> entries;
    std::size_t count = 0;
    for (std::size_t i = 0; i < regimes.size(); ++i) {
        const double w = i < weights.size() ? weights[i] : 1.0;
        const std::size_t key = vote_key(regimes[i]);
        if (slot[key] == 0) {
            entries[count] = {regimes[i], 0.0};
            slot[key] = static_cast<std::uint16_t>(++count);
        }
        Entry& e = entries[slot[key] - 1u];
        e.score = w + e.score;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (!(entries[best].score >= entries[i].score)) best = i;
    }
    return entries[best].regime;
}

}  // namespace trelvan
