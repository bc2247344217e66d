// The snapshot iterators of the pair lists (URLSearchParams, and the
// Headers and FormData classes that iterate the same way), and the
// iterator protocol as the web classes run it over script iterables.
//
// A snapshot iterator is an object of the hidden `Iterator` class whose
// record is a queue of the values it will return, all made when the
// iterator is made: later changes to the list it came from do not reach
// it. Its prototype inherits from the engine's iterator prototype, so it is
// itself iterable and works in for-of loops.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_js/context/native_functions.h"
#include "qel_js/web/binding.h"
#include "qel_js/web/classes.h"
#include "quickjs.h"

namespace qel_js::web::iteration {

inline constexpr const char* kIteratorClassName = "Iterator";
inline constexpr const char* kNotIterable = "value is not iterable";
inline constexpr const char* kIteratorNotObject = "iterator is not an object";
inline constexpr const char* kResultNotObject = "iterator result is not an object";
inline constexpr const char* kCallbackNotFunction = "the callback is not a function";

class IteratorRecord final : public native_functions::WebRecord {
 public:
  static constexpr uint32_t kRecordType = web::kIteratorRecord;
  explicit IteratorRecord(std::deque<Held> v) : values(std::move(v)) {}
  uint32_t record_type() const override { return kRecordType; }
  void trace(JSRuntime* rt, JS_MarkFunc* mark) const override {
    for (const Held& value : values) value.mark(rt, mark);
  }
  std::deque<Held> values;
};

// What an iterator over pairs returns for each pair.
enum class Kind : uint8_t { Entries = 0, Keys = 1, Values = 2 };

// The value returned for the pair (name, value): a new [name, value] array
// for entries, the name as a string for keys, `value` for values.
JsResult<Held> make_value(JSContext* ctx, std::string_view name, JSValueConst value, Kind kind);

// A new `Iterator` object returning `values` in order, then done.
JsResult<Held> new_iterator(JSContext* ctx, std::vector<Held> values);

// One pair of a pair list as the script sees it: the name and the value.
struct ScriptPair {
  std::string name;
  Held value;
};

// A snapshot iterator of `kind` over `pairs` (the values made already).
JsResult<Held> pair_iterator(JSContext* ctx, std::span<const ScriptPair> pairs, Kind kind);

// The `forEach` of the pair lists: TypeError "the callback is not a
// function" unless `callback` is callable; then for index 0, 1, ... `at`
// gives the pair at that index of the live list (none past its end; it
// borrows and releases the list itself), and the callback is called with
// `this_arg` and (value, name, `owner`). An exception of the callback ends
// the loop.
JsResult<void> for_each_pair(JSContext* ctx, JSValueConst owner, JSValueConst callback, JSValueConst this_arg,
                             const std::function<JsResult<std::optional<ScriptPair>>(size_t index)>& at);

// The `Iterator` row's members: `next`.
ClassMembers iterator_members();

// Runs the iterator protocol over `iterable`: reads its `Symbol.iterator`
// (TypeError "value is not iterable" unless callable; undefined and null
// are not iterable), calls it ("iterator is not an object" unless it gives
// an object), reads `next` once, then calls `next` until the to-boolean of
// a result's `done` is true ("iterator result is not an object"), handing
// each `value` to `each`. A failure of `each` closes the iterator (see
// `close_iterator`) and is passed on; the protocol's own failures close
// nothing.
JsResult<void> for_each_value(JSContext* ctx, JSValueConst iterable,
                              const std::function<JsResult<void>(JSValueConst value)>& each);

// Calls the iterator's `return` when it is callable, keeping the pending
// exception as the one reported: whatever `return` gives or throws is
// dropped.
void close_iterator(JSContext* ctx, JSValueConst iterator);

// A sequence of pairs (each an iterable of exactly two items) read to its
// end: every item goes through `convert`; a pair of another length throws
// `wrong_length` after that pair was read to its end. A failing item
// closes the pair's iterator, and any failure of a pair the outer one.
using StringPair = std::pair<std::string, std::string>;
using ItemConversion = JsResult<std::string> (*)(JSContext* ctx, JSValueConst value);
JsResult<std::vector<StringPair>> read_pair_sequence(JSContext* ctx, JSValueConst iterable, ItemConversion convert,
                                                     std::string_view wrong_length);

}  // namespace qel_js::web::iteration
