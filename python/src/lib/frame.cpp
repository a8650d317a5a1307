/*
 * Turns any failure of a call body into status code 2 plus a message buffer handed out to the
 * caller, and ends the process when a failure would escape an entry. The message is chosen by
 * rethrowing the exception in flight, then copied into an owned buffer.
 */
#include "python/src/lib/frame.hpp"

#include <cstring>
#include <exception>

namespace trelvan::binding {

void report_failure(LumenCallStatus* status, std::string_view text) noexcept {
    if (status == nullptr) return;
    status->code = 2;
    try {
        LumenBuffer buf = allocate_owned(text.size(), false);
        if (!text.empty()) std::memcpy(buf.data, text.data(), text.size());
        buf.len = text.size();
        status->error_buf = hand_out(buf);
    } catch (...) {
        // The text cannot be stored: the code stays 2, error_buf as it was.
    }
}

void report_current_exception(LumenCallStatus* status) noexcept {
    try {
        // Rethrowing recovers the type of the exception being handled; with none in flight this
        // calls std::terminate.
        throw;
    } catch (const ConversionFailure& e) {
        std::string text;
        try {
            text = std::string("Failed to convert arg '") + e.name + "':\n" + e.reason;
        } catch (...) {
            if (status != nullptr) status->code = 2;
            return;
        }
        report_failure(status, text);
    } catch (const std::bad_alloc&) {
        report_failure(status, "memory allocation failed");
    } catch (const std::exception& e) {
        report_failure(status, e.what());
    } catch (...) {
        report_failure(status, "Unknown panic!");
    }
}

void abort_on_unwind() noexcept {
    std::fputs("panic in a function that cannot unwind\n", stderr);
    std::abort();
}

}  // namespace trelvan::binding
