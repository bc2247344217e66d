// Conditional and keyed repeated content: `cond` and `each` of `qel:rt`.
//
// `cond(when, then, else)` answers a Memo of the branch that `when`'s
// truthiness picks; `when` is read through a memo of truthiness equality, so
// the branch is computed again only when the truthiness flips.
//
// `each(list, render, key)` answers an Each object. Its version memo
// reconciles the rows with the array that `list()` answers: rows are matched
// by the key function's answer, by position (the key "index"), or by the item
// itself. Equal prefixes and suffixes are matched by a scan; the middle is
// matched through a hash map with index chains, so that the k-th new item of
// a key takes the k-th old row of that key. A kept row gets its new item and
// position through its two signals (written only when they changed, by strict
// equality); a new row calls `render(itemSignal, indexSignal)` once, under an
// owner of its own. The version grows with every structural change or failed
// run, and the placement (a child value's render effect calling the Each)
// re-runs only then.
//
// While the culling flag is set, rows from position 32 on are placeholders:
// a plain view whose node id the core watches (node command 88), filed in the
// deferred-row table, rendered later when the core finds it in view.
//
// Engine thread only, inside a script entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_js/ui/signals.h"
#include "quickjs.h"

namespace qel_js::inline context::state {
struct ElementClassHooks;
}

namespace qel_js::dom {

// Rows rendered at once while culling is on; the rest are placeholders.
inline constexpr uint32_t kLiveRowLimit = 32;
inline constexpr const char* kMatchedOnce = "matched once";

// The native form of a row's key: kind 0 an object (its identity), 1 a
// string (its UTF-8 bytes), 2 a number (its bits as a double, -0 as +0 and
// every NaN as one quiet NaN), 3 anything else (the value's tag and payload).
struct RowKey {
  uint32_t kind = 3;
  int32_t tag = 0;
  uint64_t payload = 0;
  std::string text;
  friend bool operator==(const RowKey& a, const RowKey& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == 1) return a.text == b.text;
    if (a.kind == 3) return a.tag == b.tag && a.payload == b.payload;
    return a.payload == b.payload;
  }
};
struct RowKeyHash {
  size_t operator()(const RowKey& key) const noexcept;
};
RowKey each_row_key(JSContext* ctx, JSValueConst value);

// One row of an `each`.
struct EachRow {
  RowKey key;
  signals::ScriptValue key_value;
  // A live row: Signal objects of the item and the position; a deferred
  // row: the plain item and the position as a number.
  signals::ScriptValue item;
  signals::ScriptValue index;
  // The rendered value after normalisation, or the placeholder Node.
  signals::ScriptValue node;
  // The row's owner, by index and generation: a row never disposes a node
  // that took the slot after its owner was gone.
  qel_core::reactive::ReactiveHandle owner{qel_core::reactive::kNone, 0};
  // The placeholder's node id; 0 for a live row.
  uint32_t deferred_id = 0;
};

// The native record of an EachRows object.
struct EachRowsRecord {
  std::vector<EachRow> rows;
  std::vector<uint32_t> chain;
  // The placement claim: 0 unclaimed, 1 claimed by one placement, 2 shared.
  uint32_t claim_state = 0;
  uint32_t claim_parent = 0;
  uint32_t claim_counter = 0;
  signals::ScriptValue claim_value;
  signals::ScriptValue render;
  // A Signal holding a number, raised each time deferred rows are rendered.
  signals::ScriptValue realised;
  // The owner current at the last reconciliation (none: index all ones),
  // and the runtime's raw current-owner value then.
  qel_core::reactive::ReactiveHandle owner{qel_core::reactive::kNone, 0};
  uint32_t raw_owner = qel_core::reactive::kNone;
  uint32_t version = 0;
};

// The native record of a Shown object: the values it keeps alive (counted
// references), released with it.
struct ShownRecord {
  std::vector<signals::ScriptValue> values;
};

// The record of an EachRows object, or of the Each object's rows; null for
// any other value.
EachRowsRecord* each_rows_of(JSContext* ctx, JSValueConst value);

// Fills in the hooks of the EachRows, Each and Shown classes (finalizers,
// marks and the Each call handler) where `hooks` has none.
void complete_each_hooks(state::ElementClassHooks& hooks);

// Sets the culling flag of the context (rows past the first 32 become
// placeholders while it is set).
void set_culling_flag(JSContext* ctx, bool on);

// --- Placeholders in view ----------------------------------------------------

// A row whose render threw, with the owner of its list (for its boundary).
struct RowRenderError {
  handles::Value exception;
  qel_core::reactive::ReactiveHandle owner;
};

// Renders the waiting rows of the placeholders named (ids of no waiting
// placeholder are skipped; an id named twice renders once): each under a new
// owner below the owner the list rendered its rows with, its placeholder's
// entry leaving the deferred-row table. Each list with a rendered row raises
// its realisation counter once, so that its placement puts the rendered
// rows where the placeholders were. A row whose render threw keeps waiting;
// its exception goes to `errors`.
void materialise_rows(JSContext* ctx, std::span<const uint32_t> ids, std::vector<RowRenderError>& errors);

// The placeholders in view, inside one reactive batch; render errors go to
// the error boundary above their list, else they are reported.
void render_rows(JSContext* ctx, std::span<const uint32_t> ids);

JSValue js_cond(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_each(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::dom

namespace qel_js::host {
struct JsHost;
// The engine's entry for placeholders the culling phase found in view.
void render_rows(JsHost& host, std::vector<uint32_t> ids);
}  // namespace qel_js::host
