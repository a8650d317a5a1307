#include "python/src/lib/objects.hpp"

#include <shared_mutex>
#include <unordered_map>

namespace trelvan::binding {
namespace {

struct HandleRegistry {
    std::shared_mutex mutex;
    std::unordered_map<ObjectHandle, std::uint32_t> live;
};

HandleRegistry& handles() {
    static HandleRegistry* r = new HandleRegistry();  // outlives every caller
    return *r;
}

}  // namespace

void register_handle(ObjectHandle handle, std::uint32_t type) {
    HandleRegistry& r = handles();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.live[handle] = type;
}

void unregister_handle(ObjectHandle handle) noexcept {
    HandleRegistry& r = handles();
    std::unique_lock<std::shared_mutex> lock(r.mutex);
    r.live.erase(handle);
}

void check_handle(ObjectHandle handle, std::uint32_t type) {
    HandleRegistry& r = handles();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    auto it = r.live.find(handle);
    if (it == r.live.end() || it->second != type) throw BindingError(kInvalidHandle);
}

std::uint64_t live_handle_count() noexcept {
    HandleRegistry& r = handles();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    return r.live.size();
}

ObjectHandle clone_object(ObjectHandle handle, std::uint32_t type, LumenCallStatus* status) noexcept {
    return call_frame<ObjectHandle>(status, 0, [&] {
        check_handle(handle, type);
        const std::uint64_t before = header_of(handle)->strong.fetch_add(1, std::memory_order_relaxed);
        if (before >= 0x7FFFFFFFFFFFFFFFull) __builtin_trap();
        return handle;
    });
}

}  // namespace trelvan::binding
