// Hardware fused multiply-add where the processor has it.
//
// std::fma is exact, so the instruction and the C library's routine give the
// same bits; only the speed differs. Hot paths are compiled twice from one
// body: once for the default x86-64 target (std::fma is a library call) and
// once with the FMA instruction set enabled, and `with_fma_dispatch` picks one
// per call. Every target is built with -ffp-contract=off and
// -fno-tree-slp-vectorize, so enabling the instruction set fuses nothing but
// the written std::fma calls.
//
// The plain path is forced by building with TRELVAN_FMA_DISPATCH=OFF, or at
// run time by setting TRELVAN_NO_FMA to anything but "" or "0" before the
// first call.
#pragma once

#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(TRELVAN_NO_FMA_DISPATCH)
#define TRELVAN_HAS_FMA_DISPATCH 1
#define TRELVAN_FMA_TARGET __attribute__((target("fma")))
#else
#define TRELVAN_HAS_FMA_DISPATCH 0
#define TRELVAN_FMA_TARGET
#endif

// Forces a small step into its caller, so that it is compiled for the
// caller's target (fused or plain).
#define TRELVAN_INLINE [[gnu::always_inline]] inline
// The same for a lambda: `[&]() TRELVAN_INLINE_LAMBDA { ... }`.
#define TRELVAN_INLINE_LAMBDA __attribute__((always_inline))

namespace trelvan {

namespace fma_detail {
// -1: not decided yet; 0: plain path; 1: hardware path.
extern std::atomic<int> path_state;
int decide_path() noexcept;
}  // namespace fma_detail

// Whether the hardware path is taken.
inline bool fma_path_enabled() noexcept {
    int s = fma_detail::path_state.load(std::memory_order_relaxed);
    if (s < 0) s = fma_detail::decide_path();
    return s != 0;
}

// Whether this build and processor can take the hardware path at all.
bool fma_path_available() noexcept;

// Chooses the path for later calls (the hardware path only where available)
// and returns the previous choice. Meant for tests that compare both paths.
bool use_fma_path(bool on) noexcept;

#if TRELVAN_HAS_FMA_DISPATCH
template <class F>
TRELVAN_FMA_TARGET auto call_fma_target(F& body) {
    return body();
}
#endif

// Runs `body` (a lambda marked TRELVAN_INLINE_LAMBDA whose steps are
// TRELVAN_INLINE) compiled for the chosen path.
template <class F>
TRELVAN_INLINE auto with_fma_dispatch(F&& body) {
#if TRELVAN_HAS_FMA_DISPATCH
    if (fma_path_enabled()) return call_fma_target(body);
#endif
    return body();
}

}  // namespace trelvan
