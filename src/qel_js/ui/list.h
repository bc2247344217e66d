// The script's virtualised list: `List` of `qel/list` (the `list` export of
// `qel:rt`).
//
// A list element shows the items of a data source, the `each` prop: an
// array source (an Array, or a Proxy whose chain of targets ends at one) or
// an indexed source (an object with `length` and `at(index)`, optionally
// `spliceFrom(previous)` answering [start, delete count, insert count]). The
// native core decides which rows are in view; the script side keeps one
// `ListState` per list (list_table.h) and
// - follows `each` in a data memo that works out how the data changed as a
//   diff of runs: array sources through their keys (the items, or what
//   `keyExtractor` answers), matched in the core's keyed matcher when both
//   middles hold 1 to 4,096 items and sent as one splice otherwise; indexed
//   sources through `spliceFrom`, else as a full replacement;
// - sends each diff as the list-rows prop and the length as "count", from a
//   render effect that runs after the memo;
// - forwards the other props to the native list (three with defaults:
//   estimatedItemSize 50, loadMoreThreshold 1, loadMoreAtStartThreshold 1),
//   sending only values that changed (===);
// - shows `header`, `footer` and `empty` content in cells whose "slot" is
//   that name, the empty cell only while the source is empty;
// - scrolls to `initialScrollAtEnd` or `initialScrollIndex` once;
// - reports the viewable items to `onViewableItemsChange` once the visible
//   range has stayed still for `viewabilityConfig.minimumViewTime` ms;
// - renders the row cells that the core binds to item positions
//   (`bind_slots`, the list-row entry's body).
// Everything goes when the owner under which the list was made is disposed.
//
// Errors thrown to the script: TypeError for a missing required function,
// RangeError for a number out of range or a malformed `spliceFrom` answer;
// exceptions of script code (getters, `at`, `spliceFrom`, key extractors)
// pass through unchanged. Engine thread only, inside script entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "qel_js/dom/dom.h"
#include "quickjs.h"

namespace qel_js::inline context::state {
struct JsContextState;
}
namespace qel_js::host {
struct JsHost;
}

namespace qel_js::inline ui::list {

inline constexpr const char* kArrayLengthError = "List array length must be an integer between 0 and 4294967295";
inline constexpr const char* kNeedsAt = "List source requires an at(index) method";
inline constexpr const char* kSourceLengthError = "List source length must be an integer between 0 and 4194304";
inline constexpr const char* kInvalidSplice = "Invalid indexed list splice";
inline constexpr const char* kSpliceFromNotFunction = "List source spliceFrom must be a function";

inline constexpr int64_t kMaxIndexedLength = 4'194'304;
// Both middles of an array change must be at most this long to be keyed.
inline constexpr int64_t kKeyedMiddleLimit = 4'096;

using dom::JsResult;

// Whether a value is an array source; taking the target of a revoked Proxy
// throws.
JsResult<bool> source_kind(JSContext* ctx, JSValueConst value);
// The length of a source (0 for a value that is not an object).
JsResult<int64_t> source_length(JSContext* ctx, JSValueConst value, bool is_array);
// The item at `index` (a new reference, or the exception marker).
JSValue item_at(JSContext* ctx, JSValueConst source, bool is_array, int64_t index);
// The key an item is reported by: keyExtractor(item, index), else the
// item's `key`, else its `id` (as strings), else the index as a string.
JSValue item_key(JSContext* ctx, JSValueConst key_extractor, JSValueConst item, int64_t index);

struct Splice {
  uint32_t start = 0;
  uint32_t remove = 0;
  uint32_t insert = 0;
  friend bool operator==(const Splice&, const Splice&) = default;
};
// How an indexed source changed from `previous`: its spliceFrom's answer,
// checked, or a full replacement without one (or when it answers undefined).
JsResult<Splice> splice_from(JSContext* ctx, JSValueConst previous, JSValueConst source, JSValueConst splice_fn,
                             int64_t old_length, int64_t new_length);

// `List(props)` and `list(props)`: makes the list and answers its Node.
JSValue js_list(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// Binds row slots to item positions, making a slot's cell the first time:
// a cell element under the list with an index signal, an item memo that
// follows the data and the content `children(item, index)` renders (with
// `separator` between items). Sets `failed` when a script exception stays
// pending. An unknown list binds nothing.
void bind_slots(JSContext* ctx, state::JsContextState& st, uint32_t list_id,
                std::span<const std::pair<uint32_t, uint32_t>> pairs, bool& failed);

// The key of item `item` of the List kept for list element `list`, as the
// core's selection ends ask for it: not registered when no List is kept for
// that element; no key when the item is past the data, its key is neither a
// string nor a number, or reading it threw (the exception is dropped).
struct ItemKey {
  bool registered = false;
  std::optional<std::string> key;
};
ItemKey list_item_key(host::JsHost& host, uint32_t list, uint32_t item);

}  // namespace qel_js::ui::list
