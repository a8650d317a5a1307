// The pickle reader: parses one pickled value (protocols 0 to 5) from a byte
// range into a PickleValue tree and reads field values out of it.
//
// Values that the pickle stores in its memo, or duplicates with DUP, are kept
// once in the reader's shared values; the tree refers to them by MemoRef. A
// reader that meets a MemoRef reads the shared value in its place, without
// copying it. Only a reference to a shared value that is being read at that
// moment (a value that contains itself) is refused, with "recursive structure
// found"; a value referred to from several places reads the same at each.
//
// Failures are thrown as PickleException carrying the PickleError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugins/src/kwargs/error.hpp"
#include "plugins/src/kwargs/value.hpp"

namespace trelvan::kwargs {

// Deepest nesting that the parser builds and that the readers walk (containers
// and memo references together); deeper input fails with
// "recursion limit exceeded".
inline constexpr std::uint32_t kMaxNestingDepth = 512;
inline constexpr std::string_view kRecursionLimitText = "recursion limit exceeded";
// Elements and bytes that constructors applied by REDUCE may copy out of
// shared values, beyond one per input byte.
inline constexpr std::uint64_t kCopyAllowance = 65536;
// Bytes of a global's module and of its name kept by STACK_GLOBAL, whose texts
// may be shared values named many times; longer than every recognised name.
inline constexpr std::size_t kMaxGlobalPartBytes = 256;

// Expected-kind texts of the typed readers.
inline constexpr std::string_view kExpectUsize = "usize";
inline constexpr std::string_view kExpectU8 = "u8";
inline constexpr std::string_view kExpectF64 = "f64";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectF64List = "a sequence";
inline constexpr std::string_view kExpectFieldIdentifier = "field identifier";

struct PickleException : std::exception {
    PickleError error;
    std::string message;
    explicit PickleException(PickleError e) : error(std::move(e)), message(error.text()) {}
    const char* what() const noexcept override { return message.c_str(); }
};

[[noreturn]] void fail(PickleError error);

class PickleReader {
public:
    // `data` may be null when `len` is 0. The bytes are borrowed and never
    // read outside [data, data + len).
    PickleReader(const std::uint8_t* data, std::size_t len) noexcept;

    PickleReader(const PickleReader&) = delete;
    PickleReader& operator=(const PickleReader&) = delete;

    // Parses one pickled value, through its STOP opcode.
    PickleValue parse_value();

    // Bytes consumed so far.
    std::uint64_t offset() const noexcept { return pos_; }
    // End check after the value: "trailing bytes found" at the offset when a
    // byte follows.
    void expect_end() const;

    // The pending-value slot: a value placed here is the next one taken
    // instead of parsing the input.
    void place(PickleValue v) { pending_ = std::move(v); }
    // Takes the pending value, or parses the next value when none waits.
    PickleValue take_value();

    // The shared value a MemoRef refers to.
    const PickleValue& shared_value(const PickleValue& ref) const { return shared_[ref.bits]; }

    // Reads the value that `ref` (a MemoRef) refers to with `read`, marking it
    // as being read for the duration; a reference to a value under reading
    // fails with "recursive structure found".
    template <class F>
    decltype(auto) resolve_memo(const PickleValue& ref, F&& read) {
        if ((shared_state_[ref.bits] & kReading) != 0) {
            fail(PickleError::decoding(PickleErrorCode::RecursiveStructure));
        }
        DepthGuard guard(*this);
        ReadingMark mark(*this, ref.bits);
        return read(static_cast<const PickleValue&>(shared_[ref.bits]));
    }

    // Typed readers of field values.
    std::uint64_t read_usize(const PickleValue& v);
    double read_f64(const PickleValue& v);
    std::uint8_t read_u8(const PickleValue& v);
    bool read_bool(const PickleValue& v);
    std::vector<double> read_f64_list(const PickleValue& v);
    // Reads and discards a value; fails on a global reference, an integer
    // outside the signed 64-bit range or a recursive reference anywhere in it.
    void skip_value(const PickleValue& v);

    // Rejects `v` with the invalid-type error naming what it is (an integer
    // outside the signed 64-bit range gives "integer too large"; a global
    // reference "unresolved global reference").
    [[noreturn]] static void reject(const PickleValue& v, ExpectedDescription expected);

    // Guards one level of reader nesting.
    struct DepthGuard {
        PickleReader& r;
        explicit DepthGuard(PickleReader& reader);
        ~DepthGuard() { --r.depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    };

private:
    // States of a shared value.
    static constexpr std::uint8_t kReading = 1;  // being read now
    static constexpr std::uint8_t kSkipped = 2;  // skipped without failure before
    struct ReadingMark {
        PickleReader& r;
        std::uint64_t index;
        ReadingMark(PickleReader& reader, std::uint64_t i) : r(reader), index(i) { r.shared_state_[index] |= kReading; }
        ~ReadingMark() { r.shared_state_[index] &= static_cast<std::uint8_t>(~kReading); }
        ReadingMark(const ReadingMark&) = delete;
        ReadingMark& operator=(const ReadingMark&) = delete;
    };
    // A value on the stack or inside another, owned by the parser, or reached
    // through a reference (shared: never moved from).
    struct Access {
        PickleValue* value;
        bool owned;
    };

    // Input.
    [[noreturn]] void fail_eof() const;
    std::uint8_t read_byte();
    std::string_view read_bytes(std::uint64_t n);
    std::string_view read_line();
    std::uint64_t read_le(std::size_t n);

    // Stack.
    // The stack is a list per mark: `level_` holds the values above the
    // innermost mark, `marks_` the lists below it. A mark's list becomes the
    // container that closes it, without a copy.
    std::size_t level_size() const noexcept { return level_.items.size(); }
    void push(PickleValue v);
    PickleValue pop();
    PickleValue& top();
    // Pops the innermost mark: its values become the elements of a new
    // container of `kind`, or are dropped (returning how many there were).
    PickleValue pop_mark_as(ValueKind kind);
    std::size_t drop_mark();
    void check_depth(const PickleValue& v) const;
    Access deref(PickleValue& v, bool owned);
    std::uint64_t share(PickleValue v);
    PickleValue share_item(PickleValue& item);
    // A new container of `kind` holding the elements of a sequence (or the
    // keys of a dict) for a constructor applied by REDUCE.
    PickleValue take_items(Access a, std::string_view what, ValueKind kind);
    // Counts elements or bytes that REDUCE copies out of shared values; past
    // the allowance (the input length plus kCopyAllowance) the constructor's
    // argument is refused, so that work and memory stay linear in the input.
    void charge_copy(std::uint64_t n, std::string_view what);
    void memoize(std::uint32_t id);
    void memo_get(std::uint32_t id);
    PickleValue& container_for(PickleValue& top, ValueKind want, std::string_view expected);
    // Moves items[0, n) to the end of container `target`.
    void add_items(PickleValue& target, PickleValue* items, std::size_t n);
    // APPEND and SETITEM: the top value(s) join the container below them.
    void add_top_items(ValueKind want, std::string_view expected, std::size_t n);
    // APPENDS, SETITEMS, ADDITEMS: the values of the innermost mark join the
    // container below the mark.
    void add_marked_items(ValueKind want, std::string_view expected);
    // The memo's shared-value index for `id`.
    std::optional<std::uint64_t> memo_find(std::uint32_t id) const;

    // Opcodes with more to them.
    void op_reduce();
    void op_stack_global();
    PickleValue apply_builtin(const PickleValue& callable, PickleValue args_value);

    const std::uint8_t* data_;
    std::size_t len_;
    std::size_t pos_ = 0;
    PickleValue level_ = PickleValue::empty_container(ValueKind::List, 0);
    std::vector<PickleValue> marks_;
    // Shared values and their states (kReading, kSkipped).
    std::deque<PickleValue> shared_;
    std::vector<std::uint8_t> shared_state_;
    // The memo: small ids (as pickles number them) in a dense table holding
    // index + 1 (0: unset), other ids in a map.
    std::vector<std::uint64_t> memo_dense_;
    std::unordered_map<std::uint32_t, std::uint64_t> memo_sparse_;
    std::size_t memo_count_ = 0;
    std::optional<PickleValue> pending_;
    std::uint32_t depth_ = 0;
    std::uint64_t copy_budget_;
};

}  // namespace trelvan::kwargs
