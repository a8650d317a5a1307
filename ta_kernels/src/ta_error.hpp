// Error and result types of the whole-series kernels (candlestick patterns,
// moving averages, MAMA and Bollinger bands).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace trelvan {

// The one error a kernel returns instead of its result.
//
//   LengthMismatch:   open_len = length of the open series,
//                     other_len = the shortest of the high, low and close lengths.
//   InsufficientData: needed = bars the kernel needs, got = input length.
//   InvalidParameter: value = the offending value as decimal text,
//                     name = parameter name, reason = reason text.
struct TaError {
    enum class Kind : std::uint8_t { LengthMismatch, InsufficientData, InvalidParameter };

    Kind kind = Kind::InsufficientData;
    std::uint64_t open_len = 0;
    std::uint64_t other_len = 0;
    std::uint64_t needed = 0;
    std::uint64_t got = 0;
    std::string value;
    const char* name = "";
    const char* reason = "";

    static TaError length_mismatch(std::uint64_t open_len, std::uint64_t other_len) {
        TaError e;
        e.kind = Kind::LengthMismatch;
        e.open_len = open_len;
        e.other_len = other_len;
        return e;
    }
    static TaError insufficient_data(std::uint64_t needed, std::uint64_t got) {
        TaError e;
        e.kind = Kind::InsufficientData;
        e.needed = needed;
        e.got = got;
        return e;
    }
    static TaError invalid_parameter(std::string value, const char* name, const char* reason) {
        TaError e;
        e.kind = Kind::InvalidParameter;
        e.value = std::move(value);
        e.name = name;
        e.reason = reason;
        return e;
    }

    bool is_length_mismatch() const noexcept { return kind == Kind::LengthMismatch; }
    bool is_insufficient_data() const noexcept { return kind == Kind::InsufficientData; }
    bool is_invalid_parameter() const noexcept { return kind == Kind::InvalidParameter; }

    // Display text, built from the fields alone:
    //   "length mismatch: open has 10 values, another series 9"
    //   "insufficient data: need 33 values, got 32"
    //   "invalid parameter timeperiod = 0: must be >= 1"
    std::string to_string() const {
        switch (kind) {
            case Kind::LengthMismatch:
                return "length mismatch: open has " + std::to_string(open_len) +
                       " values, another series " + std::to_string(other_len);
            case Kind::InsufficientData:
                return "insufficient data: need " + std::to_string(needed) + " values, got " +
                       std::to_string(got);
            case Kind::InvalidParameter:
                return std::string("invalid parameter ") + name + " = " + value + ": " + reason;
        }
        return "kernel error";
    }

    friend bool operator==(const TaError& a, const TaError& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::LengthMismatch:
                return a.open_len == b.open_len && a.other_len == b.other_len;
            case Kind::InsufficientData:
                return a.needed == b.needed && a.got == b.got;
            case Kind::InvalidParameter:
                return a.value == b.value && std::string(a.name) == b.name &&
                       std::string(a.reason) == b.reason;
        }
        return false;
    }
};

// Thrown when a caller takes the value of a result that holds an error.
struct TaException : std::runtime_error {
    explicit TaException(TaError e) : std::runtime_error(e.to_string()), error(std::move(e)) {}
    TaError error;
};

// Either a kernel's result or its error.
template <class T>
struct TaResult {
    TaResult(T v) : data_(std::in_place_index<0>, std::move(v)) {}            // NOLINT
    TaResult(TaError e) : data_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

    bool ok() const noexcept { return data_.index() == 0; }
    bool has_value() const noexcept { return ok(); }
    explicit operator bool() const noexcept { return ok(); }

    // The result; throws TaException when the kernel failed.
    T& value() & {
        if (!ok()) throw TaException(std::get<1>(data_));
        return std::get<0>(data_);
    }
    const T& value() const& {
        if (!ok()) throw TaException(std::get<1>(data_));
        return std::get<0>(data_);
    }
    T&& value() && {
        if (!ok()) throw TaException(std::get<1>(data_));
        return std::get<0>(std::move(data_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; throws std::logic_error when the kernel succeeded.
    const TaError& error() const {
        if (ok()) throw std::logic_error("kernel result holds no error");
        return std::get<1>(data_);
    }

  private:
    std::variant<T, TaError> data_;
};

}  // namespace trelvan
