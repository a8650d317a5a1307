/*
 * Decides once, on first use, whether the fused multiply-add path is taken. The choice rests on
 * processor support and the TRELVAN_NO_FMA variable, and use_fma_path lets tests override it.
 */
#include "core/src/utils/fma_dispatch.hpp"

#include <cstdlib>
#include <cstring>

namespace trelvan {

namespace fma_detail {

std::atomic<int> path_state{-1};

namespace {
bool processor_has_fma() noexcept {
#if TRELVAN_HAS_FMA_DISPATCH
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
#else
    return false;
#endif
}

bool disabled_by_environment() noexcept {
    const char* v = std::getenv("TRELVAN_NO_FMA");
    // An unset variable, an empty value or "0" leaves the hardware path allowed.
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}
}  // namespace

int decide_path() noexcept {
    const int s = (processor_has_fma() && !disabled_by_environment()) ? 1 : 0;
    int expected = -1;
    // Only a still-undecided state is written, so a racing decision or an earlier use_fma_path
    // store wins; the reload returns whichever choice stands.
    path_state.compare_exchange_strong(expected, s, std::memory_order_relaxed);
    return path_state.load(std::memory_order_relaxed);
}

}  // namespace fma_detail

bool fma_path_available() noexcept { return fma_detail::processor_has_fma(); }

bool use_fma_path(bool on) noexcept {
    const bool before = fma_path_enabled();
    fma_detail::path_state.store(on && fma_path_available() ? 1 : 0, std::memory_order_relaxed);
    return before;
}

}  // namespace trelvan
