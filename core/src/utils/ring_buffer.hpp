// Fixed-storage window of doubles shared by every streaming indicator.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace trelvan {

// A rolling window whose slot count is the smallest power of two strictly
// greater than the requested capacity (16 for capacity 0). `head` and `tail`
// are free-running 64-bit counters; every slot access is masked, so no
// operation can read or write outside the storage.
//
// The storage grows with the values held: a buffer starts with at most
// kFirstSlots slots (all of them for a capacity below that) and doubles,
// zero-filled, when a push finds every slot holding a value, up to the slot
// count of its capacity; the values keep their counters and positions, so
// every read gives what the full storage would give. Storage is therefore
// sized by the values a window has held, never by a capacity alone.
// A capacity whose storage cannot be addressed throws std::length_error
// ("capacity overflow"); storage that cannot be had throws std::bad_alloc.
struct RingBuffer {
    explicit RingBuffer(std::uint64_t capacity);
    static RingBuffer from_vec(std::vector<double> values);
    // A buffer already holding `count` zeros (as `from_vec` of that many
    // zeros) without building the list: the storage comes zero-filled.
    static RingBuffer zeros(std::uint64_t count);

    RingBuffer(const RingBuffer& other);
    RingBuffer& operator=(const RingBuffer& other);
    RingBuffer(RingBuffer&& other) noexcept;
    RingBuffer& operator=(RingBuffer&& other) noexcept;
    ~RingBuffer();

    static constexpr std::uint64_t kFirstSlots = 4096;

    // Doubles the storage when every slot holds a value, past the slot
    // count of the capacity (the values keep their positions; amortised O(1)
    // per push), for a window whose capacity is not known in advance.
    void grow_if_full() {
        if (len_ == mask_ + 1) *this = from_vec(to_vec_from(0));
    }
    void push(double value) {
        // The growing push is a call in tail position, so the common path
        // keeps no frame of its own.
        if (len_ == grow_at_) [[unlikely]] return push_growing(value);
        buf_[head_ & mask_] = value;
        ++head_;
        ++len_;
    }
    // n pushes of x[0..n): only the newest slot_count() values are written,
    // since the earlier ones would be overwritten by the later pushes.
    void push_run(const double* x, std::uint64_t n) {
        if (grow_at_ != kNoGrowth && len_ + n > mask_ + 1) grow(len_ + n);
        const std::uint64_t slots = mask_ + 1;
        const std::uint64_t skip = n > slots ? n - slots : 0;
        for (std::uint64_t i = skip; i < n; ++i) buf_[(head_ + i) & mask_] = x[i];
        head_ += n;
        len_ += n;
    }
    // k pops whose values are not read (at most the values held).
    void drop_oldest(std::uint64_t k) noexcept {
        if (k > len_) k = len_;
        tail_ += k;
        len_ -= k;
    }
    std::optional<double> pop() noexcept {
        if (len_ == 0) return std::nullopt;
        double v = buf_[tail_ & mask_];
        ++tail_;
        --len_;
        return v;
    }
    // pop() followed by push(value) on a buffer holding values, returning
    // the popped value: the length is unchanged, so the storage never grows
    // and the step cannot fail (the oldest value is read before its slot can
    // be written).
    double replace_oldest(double value) noexcept {
        const double oldest = buf_[tail_ & mask_];
        ++tail_;
        buf_[head_ & mask_] = value;
        ++head_;
        return oldest;
    }
    void push_front(double value) {
        if (len_ == grow_at_) [[unlikely]] return push_front_growing(value);
        --tail_;
        buf_[tail_ & mask_] = value;
        ++len_;
    }
    std::optional<double> pop_back() noexcept {
        if (len_ == 0) return std::nullopt;
        --head_;
        --len_;
        return buf_[head_ & mask_];
    }
    double front() const noexcept { return buf_[tail_ & mask_]; }
    double back() const noexcept { return buf_[(head_ - 1) & mask_]; }
    std::optional<double> get(std::uint64_t i) const noexcept {
        if (i < len_) return buf_[(tail_ + i) & mask_];
        return std::nullopt;
    }
    // Position i without the length check; the index is still masked into
    // the storage, so it never reads out of bounds.
    double at(std::uint64_t i) const noexcept { return buf_[(tail_ + i) & mask_]; }
    std::uint64_t len() const noexcept { return len_; }
    bool is_empty() const noexcept { return len_ == 0; }
    std::vector<double> to_vec_from(std::uint64_t start) const;

    // The slots the storage has now (at most the capacity's slot count).
    std::uint64_t slot_count() const noexcept { return mask_ + 1; }
    std::uint64_t head() const noexcept { return head_; }
    std::uint64_t tail() const noexcept { return tail_; }

    // Iteration over positions 0 .. len-1 (oldest first for back-pushed windows).
    struct const_iterator {
        const RingBuffer* rb;
        std::uint64_t i;
        double operator*() const noexcept { return rb->at(i); }
        const_iterator& operator++() noexcept { ++i; return *this; }
        bool operator!=(const const_iterator& o) const noexcept { return i != o.i; }
        bool operator==(const const_iterator& o) const noexcept { return i == o.i; }
    };
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, len_}; }

    // The slot count the capacity rule gives for `capacity` (throws on overflow).
    static std::uint64_t slots_for(std::uint64_t capacity);

private:
    static constexpr std::uint64_t kNoGrowth = ~std::uint64_t{0};
    RingBuffer(std::uint64_t slots, int) ;
    // Storage for at least `count` values (at most the full slot count).
    void grow(std::uint64_t count);
    [[gnu::cold, gnu::noinline]] void push_growing(double value);
    [[gnu::cold, gnu::noinline]] void push_front_growing(double value);
    double* buf_ = nullptr;
    std::uint64_t mask_ = 0;
    std::uint64_t full_slots_ = 0;      // the slot count of the capacity
    std::uint64_t grow_at_ = kNoGrowth;  // len at which a push grows the storage
    std::uint64_t head_ = 0;
    std::uint64_t tail_ = 0;
    std::uint64_t len_ = 0;
};

}  // namespace trelvan
