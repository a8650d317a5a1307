/*
 * Implements the out-of-line parts of RingBuffer: the capacity-to-slots rule, zero-filled
 * allocation, the cold growing pushes, regrowth, the bulk builders and the copy and move members.
 * Storage comes from calloc or malloc and is released with free. Members that replace buf_ free
 * the old block (grow, move assignment, and copy assignment through it). A moved-from buffer holds
 * null, which free accepts. Values keep their free-running counters when the storage grows, so
 * head_ and tail_ never need rebasing.
 */
#include "core/src/utils/ring_buffer.hpp"

#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace trelvan {

namespace {
// A capacity below 2^59 gives at most 2^60 slots, whose byte count of 2^63 still fits in 64 bits.
constexpr std::uint64_t kMaxCapacity = std::uint64_t{1} << 59;

double* alloc_zeroed(std::uint64_t slots) {
    // calloc zero-fills the block, so grown storage and zeros() read 0.0 in every slot not yet
    // written.
    void* p = std::calloc(static_cast<std::size_t>(slots), sizeof(double));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<double*>(p);
}
}  // namespace

std::uint64_t RingBuffer::slots_for(std::uint64_t capacity) {
    if (capacity == 0) return 16;
    if (capacity >= kMaxCapacity) throw std::length_error("capacity overflow");
    std::uint64_t slots = 1;
    while (slots <= capacity) slots <<= 1;
    return slots;
}

// The int only tells this overload apart from the capacity constructor. The buffer gets its full
// slot count at once, and grow_at_ keeps its kNoGrowth default, so push never grows it.
RingBuffer::RingBuffer(std::uint64_t slots, int) : buf_(alloc_zeroed(slots)), mask_(slots - 1), full_slots_(slots) {}

RingBuffer::RingBuffer(std::uint64_t capacity) : full_slots_(slots_for(capacity)) {
    // Capacity 100000 gives full_slots_ 131072 but starts with 4096 slots and grow_at_ 4096.
    // Capacity 10 gives 16 slots at once and kNoGrowth.
    const std::uint64_t slots = full_slots_ < kFirstSlots ? full_slots_ : kFirstSlots;
    buf_ = alloc_zeroed(slots);
    mask_ = slots - 1;
    grow_at_ = slots < full_slots_ ? slots : kNoGrowth;
}

void RingBuffer::push_growing(double value) {
    // The storage must grow before the write, since the slot is found with the new mask.
    grow(len_ + 1);
    buf_[head_ & mask_] = value;
    ++head_;
    ++len_;
}

void RingBuffer::push_front_growing(double value) {
    grow(len_ + 1);
    // tail_ moves only after grow, which copies the values from the old tail_ position.
    --tail_;
    buf_[tail_ & mask_] = value;
    ++len_;
}

void RingBuffer::grow(std::uint64_t count) {
    std::uint64_t slots = mask_ + 1;
    while (slots < count && slots < full_slots_) slots <<= 1;
    if (slots == mask_ + 1) return;
    double* grown = alloc_zeroed(slots);
    const std::uint64_t mask = slots - 1;
    // Each value stays at its counter tail_ + i and is only re-masked. Its slot may change, but
    // every read through head_ and tail_ finds the same value.
    for (std::uint64_t i = 0; i < len_; ++i) grown[(tail_ + i) & mask] = buf_[(tail_ + i) & mask_];
    std::free(buf_);
    buf_ = grown;
    mask_ = mask;
    // Once the full slot count is reached, growth stops for good and pushes simply wrap over the
    // oldest slots.
    grow_at_ = slots < full_slots_ ? slots : kNoGrowth;
}

RingBuffer RingBuffer::from_vec(std::vector<double> values) {
    // The slot count is strictly greater than the size, so the values fit at positions 0..size-1
    // with tail_ 0.
    RingBuffer rb(slots_for(values.size()), 0);
    if (!values.empty()) std::memcpy(rb.buf_, values.data(), values.size() * sizeof(double));
    rb.head_ = values.size();
    rb.len_ = values.size();
    return rb;
}

RingBuffer RingBuffer::zeros(std::uint64_t count) {
    // No values are written; the zero fill from calloc stands in for count pushes of 0.0.
    RingBuffer rb(slots_for(count), 0);
    rb.head_ = count;
    rb.len_ = count;
    return rb;
}

// Only the storage the source has now is allocated, and the whole block is copied, unused slots
// included.
RingBuffer::RingBuffer(const RingBuffer& o)
    : buf_(static_cast<double*>(std::malloc(static_cast<std::size_t>(o.mask_ + 1) * sizeof(double)))),
      mask_(o.mask_), full_slots_(o.full_slots_), grow_at_(o.grow_at_), head_(o.head_), tail_(o.tail_), len_(o.len_) {
    if (buf_ == nullptr) throw std::bad_alloc();
    std::memcpy(buf_, o.buf_, static_cast<std::size_t>(o.mask_ + 1) * sizeof(double));
}

RingBuffer& RingBuffer::operator=(const RingBuffer& o) {
    if (this != &o) {
        // The copy is built first, so if allocation throws, *this is left unchanged.
        RingBuffer copy(o);
        *this = std::move(copy);
    }
    return *this;
}

RingBuffer::RingBuffer(RingBuffer&& o) noexcept
    : buf_(std::exchange(o.buf_, nullptr)), mask_(o.mask_), full_slots_(o.full_slots_), grow_at_(o.grow_at_),
      head_(o.head_), tail_(o.tail_), len_(o.len_) {}

RingBuffer& RingBuffer::operator=(RingBuffer&& o) noexcept {
    if (this != &o) {
        std::free(buf_);
        buf_ = std::exchange(o.buf_, nullptr);
        mask_ = o.mask_;
        full_slots_ = o.full_slots_;
        grow_at_ = o.grow_at_;
        head_ = o.head_;
        tail_ = o.tail_;
        len_ = o.len_;
    }
    return *this;
}

RingBuffer::~RingBuffer() { std::free(buf_); }

std::vector<double> RingBuffer::to_vec_from(std::uint64_t start) const {
    std::vector<double> out;
    // A start at or past the length yields an empty list; reads go through at(), so values come
    // oldest first.
    if (start >= len_) return out;
    out.reserve(static_cast<std::size_t>(len_ - start));
    for (std::uint64_t i = start; i < len_; ++i) out.push_back(at(i));
    return out;
}

}  // namespace trelvan
