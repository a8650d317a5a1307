/*
 * Implements the frame shared by every plug-in entry: building and raising errors, keeping each
 * thread's last failure text, reporting unexpected failures, checking input types, and running the
 * output-field entry. A recordable error travels from raise_error as a PolarsError to run_compute,
 * which stores its display text through on_recorded; any other exception goes through
 * on_unexpected, which reports it on standard error and stores "PANIC". The first call of the
 * version entry installs the failure hook. After that, unexpected failures are printed only when
 * POLARS_VERBOSE is "1".
 */
#include "plugins/src/lib/frame.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace trelvan {

// ---------------------------------------------------------------------------
// Error display.

std::string PolarsError::display() const {
    // For Compute the prefix stays empty. For example, NotFound with text "x" displays as "not
    // found: x".
    const char* prefix = "";
    switch (kind) {
        case ErrorKind::Compute: prefix = ""; break;
        case ErrorKind::ShapeMismatch: prefix = "lengths don't match: "; break;
        case ErrorKind::Duplicate: prefix = "duplicate: "; break;
        case ErrorKind::NotFound: prefix = "not found: "; break;
        case ErrorKind::NoData: prefix = "no data: "; break;
        case ErrorKind::FieldNotFound: prefix = "field not found: "; break;
        case ErrorKind::StringCache: prefix = "string caches don't match: "; break;
    }
    return prefix + text;
}

namespace {

// Only the exact value "1" counts: "true", "10" or an unset variable all give false.
bool env_is_one(const char* name) noexcept {
    const char* value = std::getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// At most 64 frames are captured. When the symbols cannot be resolved, only the heading is
// returned.
std::string backtrace_text() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    std::string text = "\n\nbacktrace:";
    char** symbols = ::backtrace_symbols(frames, n);
    if (symbols == nullptr) return text;
    // If appending throws (for example bad_alloc), the symbol array is freed before rethrowing, so
    // it is not leaked.
    try {
        for (int i = 0; i < n; ++i) {
            text += "\n";
            text += symbols[i];
        }
    } catch (...) {
        std::free(symbols);
        throw;
    }
    std::free(symbols);
    return text;
}

}  // namespace

void raise_error(ErrorKind kind, std::string text) {
    // The panic check comes before the backtrace, so a panic message never carries one. PanicError
    // is not a PolarsError, so run_compute records it as "PANIC".
    if (env_is_one("POLARS_PANIC_ON_ERR")) throw PanicError(PolarsError(kind, std::move(text)).display());
    if (env_is_one("POLARS_BACKTRACE_IN_ERR")) text += backtrace_text();
    throw PolarsError(kind, std::move(text));
}

// ---------------------------------------------------------------------------
// Last error.

namespace {

std::string& thread_last_error() noexcept {
    // Each thread keeps its own text, so concurrent calls never see each other's errors.
    thread_local std::string text;  // "" on the thread's first use
    return text;
}

}  // namespace

// The pointer stays valid until this thread records its next failure, which replaces the string.
const char* last_error_text() noexcept { return thread_last_error().c_str(); }

void record_error(const PolarsError& error) {
    std::string text = error.display();
    // The text is handed out as a C string, where a NUL would cut it short. The PanicError thrown
    // here is caught by on_recorded and turned into "PANIC".
    if (text.find('\0') != std::string::npos) throw PanicError("error text holds a NUL byte");
    thread_last_error() = std::move(text);
}

void record_panic() noexcept {
    // "PANIC" fits in the string's own storage: this assignment never allocates.
    thread_last_error().assign("PANIC", 5);
}

// ---------------------------------------------------------------------------
// Failure hook.

namespace {

// Set by the first version call, so the hook is installed at most once.
std::atomic<bool> g_version_called{false};
std::atomic<bool> g_hook_installed{false};
std::atomic<int> g_hook_installs{0};

void install_failure_hook() noexcept {
    g_hook_installs.fetch_add(1, std::memory_order_relaxed);
    // The release store pairs with the acquire load in report_failure.
    g_hook_installed.store(true, std::memory_order_release);
}

}  // namespace

void report_failure(const char* location, const char* message) noexcept {
    if (location == nullptr) location = "trelvan_plugins";
    if (message == nullptr) message = "unknown failure";
    if (g_hook_installed.load(std::memory_order_acquire)) {
        // Once the hook is installed, failures are silent unless POLARS_VERBOSE is exactly "1".
        if (!env_is_one("POLARS_VERBOSE")) return;
        std::fprintf(stderr, "%s: %s\n", location, message);
        return;
    }
    std::fprintf(stderr, "trelvan_plugins: unexpected failure in %s: %s\n", location, message);
}

int failure_hook_installs() noexcept { return g_hook_installs.load(std::memory_order_relaxed); }

std::uint32_t plugin_version() noexcept {
    // exchange returns the previous value, so only one of several racing first callers installs
    // the hook.
    if (!g_version_called.exchange(true)) install_failure_hook();
    return 1;
}

// ---------------------------------------------------------------------------
// Inputs.

const Column& Inputs::at(std::size_t k) const {
    if (k >= columns.size()) {
        // An index past the inputs is an unexpected failure, recorded as "PANIC" rather than as
        // text.
        throw PanicError("index out of bounds: the len is " + std::to_string(columns.size()) +
                         " but the index is " + std::to_string(k));
    }
    return columns[k];
}

const Column& Inputs::expect(const Column& column, InputKind kind, const char* expected) {
    if (column.field.kind != kind) {
        // For example, a column "close" of type i64 gives: invalid series dtype: expected
        // `Float64`, got `i64` for series with name `close`.
        raise_error(ErrorKind::Compute, std::string("invalid series dtype: expected `") + expected + "`, got `" +
                                            column.field.type_name + "` for series with name `" +
                                            column.field.name + "`");
    }
    return column;
}

// ---------------------------------------------------------------------------
// Frame steps.

namespace frame_detail {

std::vector<Column> import_inputs(ColumnExport* inputs, std::size_t count) {
    return import_input_columns(inputs, count);
}

void raise_kwargs_error(const std::string& decoder_text) {
    raise_error(ErrorKind::Compute, "could not parse kwargs: '" + decoder_text +
                                        "'\n\nCheck: registration of kwargs in the plugin.");
}

void release_previous_output(ColumnExport* slot) {
    // A slot whose release is null holds nothing to release.
    if (slot->release != nullptr) slot->release(slot);
}

void export_output_column(Series&& result, ColumnExport* out) {
    // The result is exported before the old record is released, so a failing export leaves the
    // slot untouched.
    ColumnExport record = export_column(std::move(result));
    release_previous_output(out);
    *out = record;
}

void on_unexpected(const char* name, const std::exception* error) noexcept {
    const char* message = "unknown failure";
    if (error != nullptr) {
        // what() of an unknown exception type might throw; catching here keeps this function
        // noexcept.
        try {
            message = error->what();
        } catch (...) {
        }
    }
    report_failure(name, message);
    record_panic();
}

void on_recorded(const char* name, const PolarsError& error) noexcept {
    try {
        // record_error can throw a PanicError for a NUL byte, or bad_alloc; either ends as
        // "PANIC".
        record_error(error);
    } catch (const std::exception& e) {
        on_unexpected(name, &e);
    } catch (...) {
        on_unexpected(name, nullptr);
    }
}

const std::uint8_t* kwargs_bytes(const std::uint8_t* data, std::size_t len) noexcept {
    // Empty bytes may come with a dangling pointer: hand the decoder a valid one.
    static const std::uint8_t empty[1] = {0};
    return len == 0 ? empty : data;
}

}  // namespace frame_detail

// ---------------------------------------------------------------------------
// Output-field frame.

OutputField output_field_with_input_name(const std::vector<InputField>& fields, DtypeTag dtype) {
    if (fields.empty()) throw PanicError("the output field is derived from input field 0, and there is none");
    // The derived field takes input 0's name with no children. A List or Struct type would get no
    // child fields here.
    return OutputField{fields[0].name, dtype, {}};
}

void run_field(const char* name, const ArrowSchema* fields, std::size_t count, ArrowSchema* out,
               FieldRule rule) noexcept {
    try {
        // A null array with count 0 is accepted, because the loop below reads nothing.
        if (fields == nullptr && count > 0) throw ImportError("null input fields");
        std::vector<InputField> inputs;
        inputs.reserve(count);
        for (std::size_t i = 0; i < count; ++i) inputs.push_back(read_field(&fields[i]));
        OutputField field;
        if (rule.fixed) {
            field = rule.make();
        } else {
            field = output_field_with_input_name(inputs, rule.dtype);
        }
        // The schema is built before the old slot is released, so any earlier throw leaves the
        // slot as it was.
        ArrowSchema schema{};
        export_schema(field, &schema);
        if (out->release != nullptr) out->release(out);
        *out = schema;
    } catch (const std::exception& e) {
        frame_detail::on_unexpected(name, &e);
    } catch (...) {
        frame_detail::on_unexpected(name, nullptr);
    }
}

}  // namespace trelvan

// ---------------------------------------------------------------------------
// Entries shared by every plug-in.

extern "C" TRELVAN_EXPORT const char* _polars_plugin_get_last_error_message() {
    // Returns this thread's text; "" when no failure has been recorded on it.
    return trelvan::last_error_text();
}

// The host's first call here installs the failure hook; every call returns interface version 1.
extern "C" TRELVAN_EXPORT std::uint32_t _polars_plugin_get_version() { return trelvan::plugin_version(); }
