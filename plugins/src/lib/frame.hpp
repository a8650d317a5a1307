// The frame every plug-in entry follows: failure guard, per-thread last
// error, strict input types, output fields, and the declaration macro that
// makes a plug-in's two exported entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "plugins/src/lib/arrow.hpp"
#include "plugins/src/lib/export.hpp"

#include "plugins/src/kwargs/kwargs.hpp"

namespace trelvan {

// ---------------------------------------------------------------------------
// Errors that a call records as its last error (every other failure is
// unexpected and recorded as "PANIC").

enum class ErrorKind : std::uint8_t {
    Compute,         // bare text
    ShapeMismatch,   // "lengths don't match: "
    Duplicate,       // "duplicate: "
    NotFound,        // "not found: "
    NoData,          // "no data: "
    FieldNotFound,   // "field not found: "
    StringCache,     // "string caches don't match: "
};

struct PolarsError : std::exception {
    PolarsError(ErrorKind kind, std::string text) : kind(kind), text(std::move(text)) {}
    const char* what() const noexcept override { return text.c_str(); }
    std::string display() const;

    ErrorKind kind;
    std::string text;
};

// An unexpected failure with a message of its own (an index out of range, ...).
struct PanicError : std::exception {
    explicit PanicError(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// ---------------------------------------------------------------------------
// Last error, failure recording and the failure hook.

// The calling thread's last failure text ("" before the first failure).
const char* last_error_text() noexcept;

// Stores the display text of `error` as the thread's last error. A text that
// holds a NUL byte cannot be stored: that is an unexpected failure.
void record_error(const PolarsError& error);

// Stores "PANIC" as the thread's last error; never fails.
void record_panic() noexcept;

// Reports an unexpected failure on standard error: through the failure hook
// once the version entry has installed it (only when POLARS_VERBOSE is
// exactly "1"), through the default reporter before.
void report_failure(const char* location, const char* message) noexcept;

// How many times the failure hook has been installed (at most once).
int failure_hook_installs() noexcept;

// The plug-in interface version; the first call installs the failure hook.
std::uint32_t plugin_version() noexcept;

// ---------------------------------------------------------------------------
// Inputs of a compute call.

struct Inputs {
    std::vector<Column> columns;

    // Input k with a strict type check (an index beyond the inputs is an
    // unexpected failure; another type records the type-mismatch text).
    const Column& as_float64(std::size_t k) const { return checked(k, InputKind::Float64, "Float64"); }
    const Column& as_uint32(std::size_t k) const { return checked(k, InputKind::UInt32, "UInt32"); }
    const Column& as_boolean(std::size_t k) const { return checked(k, InputKind::Boolean, "Boolean"); }

    // Inputs 0 .. N-1 as Float64, each checked before the next is looked at.
    template <std::size_t N>
    std::array<const Column*, N> float64_inputs() const {
        std::array<const Column*, N> out{};
        for (std::size_t k = 0; k < N; ++k) out[k] = &as_float64(k);
        return out;
    }

    // Input k without a type check (for plug-ins that look all their inputs
    // up before the first type check), and the strict checks on their own.
    const Column& at(std::size_t k) const;
    static const Column& expect_float64(const Column& c) { return expect(c, InputKind::Float64, "Float64"); }
    static const Column& expect_uint32(const Column& c) { return expect(c, InputKind::UInt32, "UInt32"); }
    static const Column& expect_boolean(const Column& c) { return expect(c, InputKind::Boolean, "Boolean"); }

private:
    const Column& checked(std::size_t k, InputKind kind, const char* expected) const {
        return expect(at(k), kind, expected);
    }
    static const Column& expect(const Column& c, InputKind kind, const char* expected);
};

// Keyword-argument record of plug-ins that take none: the bytes are ignored.
struct NoKwargs {
    static NoKwargs from_pickle(const std::uint8_t*, std::size_t) { return {}; }
};

// ---------------------------------------------------------------------------
// Output fields.

// How a plug-in's output-field entry makes its field.
struct FieldRule {
    bool fixed = false;
    DtypeTag dtype = DtypeTag::Float64;   // derived: input field 0's name with this type
    OutputField (*make)() = nullptr;      // fixed: the literal field
};

constexpr FieldRule derived_field(DtypeTag dtype) { return FieldRule{false, dtype, nullptr}; }
constexpr FieldRule fixed_field(OutputField (*make)()) { return FieldRule{true, DtypeTag::Float64, make}; }

// The derived field: input field 0's name with `dtype` (an unexpected
// failure when there is no input field).
OutputField output_field_with_input_name(const std::vector<InputField>& fields, DtypeTag dtype);

// Output-field frame: imports the fields (borrowed), makes the output field
// and writes it into the slot after releasing what the slot held. Every
// failure records "PANIC" and leaves the slot untouched.
void run_field(const char* name, const ArrowSchema* fields, std::size_t count, ArrowSchema* out,
               FieldRule rule) noexcept;

// ---------------------------------------------------------------------------
// Compute frame.

namespace frame_detail {
std::vector<Column> import_inputs(ColumnExport* inputs, std::size_t count);
void release_previous_output(ColumnExport* slot);
[[noreturn]] void raise_kwargs_error(const std::string& decoder_text);
void export_output_column(Series&& result, ColumnExport* out);
void on_unexpected(const char* name, const std::exception* error) noexcept;
void on_recorded(const char* name, const PolarsError& error) noexcept;
const std::uint8_t* kwargs_bytes(const std::uint8_t* data, std::size_t len) noexcept;

// Decodes the record; a decoding error becomes the wrapped kwargs error.
template <class Kwargs>
Kwargs decode_kwargs(const std::uint8_t* data, std::size_t len) {
    try {
        return Kwargs::from_pickle(kwargs_bytes(data, len), len);
    } catch (const KwargsError& e) {
        raise_kwargs_error(e.text);
    }
}
}  // namespace frame_detail

// Throws the error of `kind` with `text`, as the columnar library builds it:
// with POLARS_PANIC_ON_ERR exactly "1" building it is an unexpected failure,
// with POLARS_BACKTRACE_IN_ERR exactly "1" a backtrace is appended.
[[noreturn]] void raise_error(ErrorKind kind, std::string text);

// Runs one compute call: import the inputs, decode the keyword-argument
// record `Kwargs`, run `compute(record, inputs) -> Series`, export the result
// into the slot. Every failure becomes the thread's last error and leaves the
// slot untouched; nothing unwinds out of this function.
template <class Kwargs, class Compute>
void run_compute(const char* name, ColumnExport* inputs, std::size_t count, const std::uint8_t* kwargs,
                 std::size_t kwargs_len, ColumnExport* out, Compute&& compute) noexcept {
    try {
        Inputs in{frame_detail::import_inputs(inputs, count)};
        const Kwargs record = frame_detail::decode_kwargs<Kwargs>(kwargs, kwargs_len);
        Series result = compute(record, static_cast<const Inputs&>(in));
        frame_detail::export_output_column(std::move(result), out);
    } catch (const PolarsError& e) {
        frame_detail::on_recorded(name, e);
    } catch (const std::exception& e) {
        frame_detail::on_unexpected(name, &e);
    } catch (...) {
        frame_detail::on_unexpected(name, nullptr);
    }
}

}  // namespace trelvan

// ---------------------------------------------------------------------------
// Plug-in declaration.
//
// TRELVAN_DEFINE_PLUGIN(name, Kwargs, compute, field_rule) defines the two
// exported entries of one plug-in:
//   _polars_plugin_<name>        compute entry running `compute` in the frame
//   _polars_plugin_field_<name>  output-field entry following `field_rule`
// `Kwargs` is the keyword-argument record (trelvan::NoKwargs for none);
// `compute` is an expression callable as Series(const Kwargs&, const Inputs&);
// `field_rule` is derived_field(DtypeTag::...) or fixed_field(&make_field).
// A family of plug-ins is one X-macro list expanded with this macro.
#define TRELVAN_DEFINE_PLUGIN(NAME, KWARGS, COMPUTE, FIELD_RULE)                                      \
    extern "C" TRELVAN_EXPORT void _polars_plugin_##NAME(                                             \
        ::trelvan::ColumnExport* inputs, std::size_t count, const std::uint8_t* kwargs,               \
        std::size_t kwargs_len, ::trelvan::ColumnExport* out) {                                       \
        ::trelvan::run_compute<KWARGS>(#NAME, inputs, count, kwargs, kwargs_len, out, COMPUTE);       \
    }                                                                                                 \
    extern "C" TRELVAN_EXPORT void _polars_plugin_field_##NAME(                                       \
        const ::trelvan::ArrowSchema* fields, std::size_t count, ::trelvan::ArrowSchema* out) {      \
        ::trelvan::run_field(#NAME, fields, count, out, FIELD_RULE);                                  \
    }
