// The regime value every regime model returns, and the helpers the models share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvan {

// A two-byte value: a tag and an index byte that only `Regime::State` uses.
// `Regime::Bull` etc. name the tags and convert to a regime value, so
// `Regime r = Regime::High;` and `r == Regime::Low` read as written.
struct Regime {
    enum Tag : std::uint8_t { Bull = 0, Bear = 1, High = 2, Low = 3, State = 4 };

    Tag tag = Low;
    std::uint8_t index = 0;

    constexpr Regime() = default;
    constexpr Regime(Tag t, std::uint8_t i = 0) noexcept : tag(t), index(i) {}

    // `Regime::State` with a state, bucket or rank number; only its low 8 bits are kept.
    static constexpr Regime state(std::uint64_t number) noexcept {
        return Regime(State, static_cast<std::uint8_t>(number & 0xffu));
    }

    // The index counts only for `Regime::State`.
    friend constexpr bool operator==(Regime a, Regime b) noexcept {
        return a.tag == b.tag && (a.tag != State || a.index == b.index);
    }
};

// Gaussian density of an offset d from the mean with standard deviation s,
// formed in linear scale in exactly this order:
// exp((-d * d) / (s * s + s * s)) / sqrt(s * s * 2pi).
double gaussian_density(double d, double s) noexcept;

// Bounds-checked read of a model list: throws std::out_of_range naming the
// list when `i` lies outside it.
template <class T>
const T& model_at(const std::vector<T>& v, std::uint64_t i, const char* what) {
    if (i >= v.size()) {
        throw std::out_of_range(std::string(what) + ": index " + std::to_string(i) +
                                " is outside a list of " + std::to_string(v.size()));
    }
    return v[static_cast<std::size_t>(i)];
}
template <class T>
T& model_at(std::vector<T>& v, std::uint64_t i, const char* what) {
    return const_cast<T&>(model_at(static_cast<const std::vector<T>&>(v), i, what));
}

}  // namespace trelvan

template <>
struct std::hash<trelvan::Regime> {
    std::size_t operator()(trelvan::Regime r) const noexcept {
        std::size_t key = r.tag;
        if (r.tag == trelvan::Regime::State) key = 0x100u + r.index;
        return std::hash<std::size_t>{}(key);
    }
};
