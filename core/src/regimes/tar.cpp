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
std::uint16_t vote_key(Regime r) noexcept {
    return static_cast<std::uint16_t>(r.tag == Regime::State ? 256u + r.index : static_cast<unsigned>(r.tag));
}
// Past this many regimes the totals are found through a table of all keys
// instead of a linear search over the distinct ones seen so far.
constexpr std::size_t kLinearSearch = 32;
}  // namespace

Regime ensemble_vote(const std::vector<double>& weights, const std::vector<Regime>& regimes) {
    if (regimes.empty()) return Regime::Low;
    // Distinct regimes in order of first appearance: key, total and the
    // position of the first appearance.
    struct Entry {
        std::uint16_t key;
        std::size_t first;
        double score;
    };
    Entry entries[kKeys];
    std::size_t count = 0;
    std::array<std::uint16_t, kKeys> slot;  // position + 1 of a key's entry, 0 when not seen
    const bool table = regimes.size() > kLinearSearch;
    if (table) slot.fill(0);
    for (std::size_t i = 0; i < regimes.size(); ++i) {
        const double w = i < weights.size() ? weights[i] : 1.0;
        const std::uint16_t key = vote_key(regimes[i]);
        std::size_t at = count;
        if (table) {
            if (slot[key] != 0) at = slot[key] - 1u;
        } else {
            for (std::size_t j = 0; j < count; ++j) {
                if (entries[j].key == key) {
                    at = j;
                    break;
                }
            }
        }
        if (at == count) {
            entries[count] = {key, i, 0.0};
            ++count;
            if (table) slot[key] = static_cast<std::uint16_t>(count);
        }
        entries[at].score = w + entries[at].score;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (!(entries[best].score >= entries[i].score)) best = i;
    }
    return regimes[entries[best].first];
}

}  // namespace trelvan
