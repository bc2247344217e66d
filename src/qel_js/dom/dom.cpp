/*
 * Keeps the script-side tree of nodes: records hung on JavaScript objects as their opaque, linked
 * into child lists, and mirrored to the core by queued operations. A script call enters through a
 * shim at the end, which resolves its arguments to records, changes the links here and then queues
 * the matching operation; an error travels back as a result that the shim turns into a JavaScript
 * exception. A linked parent owns one reference on a child's object, while the id table in the
 * context's state holds bare pointers, so the finalizer has to withdraw a dying record from it.
 * References are released only after table borrows have ended and links are consistent, because a
 * release can run finalizers that touch the same state.
 */
#include "qel_js/dom/dom.h"

#include <array>
#include <iterator>
#include <unordered_map>

#include <fmt/format.h>

#include "qel_core/records/event_kind.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/context/context_objects.h"
#include "qel_js/context/engine_context.h"
#include "qel_js/context/handles.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/menus.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/warnings.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/each.h"
#include "qel_js/dom/node_methods.h"
#include "qel_js/dom/node_pool.h"
#include "qel_js/dom/op_queue.h"

namespace qel_js::dom {

namespace op = qel_core::messages;

// The script's kinds are the bytes the core reads from CreateElement.
static_assert(static_cast<uint8_t>(ElementKind::Scroll) == qel_core::messages::element_kind::kScroll);
static_assert(static_cast<uint8_t>(ElementKind::Overlay) == qel_core::messages::element_kind::kOverlay);
static_assert(static_cast<uint8_t>(ElementKind::GpuView) == qel_core::messages::element_kind::kGpuView);

namespace {

// The position in this table is the kind byte: "scroll" is the fourth entry, so parse_element_kind
// returns 3 for it. The order must therefore stay that of ElementKind and of kKindNames below.
constexpr std::array<std::string_view, 23> kTags = {
    "view",   "text",    "image",  "scroll",   "list",    "cell",         "input",
    "stack",  "screen",  "modal",  "headeritem", "inputaccessory", "canvas", "webview",
    "video",  "native",  "overlay", "shader",  "shadereffect", "shadertransition", "screeneffect",
    "screentransition", "gpuview"};
// Indexed by the same kind byte as kTags, for use in messages; an entry added to one table needs
// its partner at the same position in the other.
constexpr std::array<std::string_view, 23> kKindNames = {
    "View",  "Text",   "Image",   "Scroll", "List",         "Cell",             "Input",        "Stack",
    "Screen", "Modal", "HeaderItem", "InputAccessory", "Canvas", "WebView", "Video", "Native",
    "Overlay", "Shader", "ShaderEffect", "ShaderTransition", "ScreenEffect", "ScreenTransition", "GpuView"};

// The process's node record storage; never destroyed, as records may be
// freed by finalizers up to the process's end.
NodePool& node_records() {
  // The pool hands out raw storage. A record is built in it with placement new and goes back
  // through an explicit destructor call followed by give, as the node finalizer does.
  static NodePool* const pool = new NodePool(sizeof(NodeRecord), alignof(NodeRecord));
  return *pool;
}

// Gives 0 when the context has no state, which record_of_class then matches with no object, so
// lookups answer "not a node" instead of failing.
JSClassID node_class(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  return st ? st->element_classes[0] : 0;
}

// Unlinks `child` from its parent's list (whose first child's `previous`
// is its last); the parent's reference on the child's object is left to
// the caller.
void unlink(NodeRecord& child) {
  // The list is circular only backwards: the last child's next is null, while the first child's
  // previous is the last. With children A, B, C, removing A makes B first and B.previous = C;
  // removing C sets A.previous = B; removing a sole child leaves first_child null.
  NodeRecord* parent = child.parent;
  if (parent == nullptr) return;
  NodeRecord* first = parent->first_child;
  NodeRecord* last = first->previous;
  if (&child == first) {
    parent->first_child = child.next;
    // The new first child takes the link to the last.
    if (child.next != nullptr) child.next->previous = last;
  } else {
    // The child is not the first here, so its previous is a real left neighbour. When it was the
    // last, the first child's link to the last has to step back to that neighbour.
    child.previous->next = child.next;
    if (child.next != nullptr) child.next->previous = child.previous;
    else first->previous = child.previous;
  }
  // A null parent is what insert_node and the finalizer take as "not linked, no parent reference",
  // so stale links here would lead to a wrong reference count.
  child.parent = child.previous = child.next = nullptr;
}

// Links `child` (linked nowhere) under `parent`, before `anchor` (a child
// of `parent`) or at the end when there is none.
void link(NodeRecord& child, NodeRecord& parent, NodeRecord* anchor) {
  child.parent = &parent;
  NodeRecord* first = parent.first_child;
  // Inserting before the first child copies that child's previous, the link to the last, into the
  // new first child, so the backward circle stays whole. In the other case anchor->previous is the
  // left neighbour and must be pointed at the new child before anchor->previous is overwritten.
  if (anchor != nullptr) {
    child.next = anchor;
    child.previous = anchor->previous;
    if (anchor == first) parent.first_child = &child;
    else anchor->previous->next = &child;
    anchor->previous = &child;
  } else if (first == nullptr) {
    child.next = nullptr;
    // A sole child is its own last, so last_child and a later append can read first->previous
    // without a special case.
    child.previous = &child;
    parent.first_child = &child;
  } else {
    NodeRecord* last = first->previous;
    child.next = nullptr;
    child.previous = last;
    last->next = &child;
    first->previous = &child;
  }
}

// Runs when the object's last reference goes or the collector breaks a cycle. It withdraws the
// record from the context's tables, gives back the references the record owns and returns the
// storage to the pool. An object whose record was never attached has a null opaque and is left
// alone.
void node_finalizer(JSRuntime* rt, JSValueConst value) noexcept {
  // The class id is looked up through the state of the runtime; during
  // teardown the state is gone, but the opaque is still the record.
  state::JsContextState* st = state::context_state_lookup(rt);
  auto* record = static_cast<NodeRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  if (st != nullptr) {
    {
      auto table = st->nodes.borrow_mut();
      table->clear_if(record->id, record);
    }
    // The root is the core's own; every other node is released there too,
    // unless the core freed it already.
    if (record->id != qel_core::records::kRootNode && !record->freed && !record->place_marker && st->shared) {
      auto released = st->shared->released_nodes.borrow_mut();
      released->push_back(record->id);
    }
    // The functions of the node's header items and menus go with it; only
    // screens and nodes that were given a menu have any.
    if (record->kind == static_cast<uint8_t>(ElementKind::Screen) || record->menu) {
      for (uint8_t slot : menus::kNodeSlots) {
        // The list taken out is destroyed at the end of each pass, after the removing call has
        // returned.
        menus::CallbackList dropped = menus::remove_item_callbacks(st->item_callbacks, record->id, slot);
      }
    }
    // An open modal that dies is no longer open.
    if (record->kind == static_cast<uint8_t>(ElementKind::Modal) && st->modal_count != 0) --st->modal_count;
  }
  // A node is finalized while still linked only when a cycle is collected;
  // the parent's reference on this object is dropped on its behalf.
  if (record->parent != nullptr) {
    unlink(*record);
    JS_FreeValueRT(rt, record->object());
  }
  // A child is unlinked before its reference is dropped. The drop may run the child's own
  // finalizer, which would otherwise find a parent still set and release the same reference a
  // second time. Children the script still holds live on with no parent. Unlinking moves
  // first_child on, so the loop ends.
  while (NodeRecord* child = record->first_child) {
    unlink(*child);
    JS_FreeValueRT(rt, child->object());
  }
  for (auto& [kind, handler] : record->handlers) JS_FreeValueRT(rt, handler);
  if (const NodeRecordRare* rare = record->rare_if_any()) {
    for (const auto& [kind, handler] : rare->responder_handlers) JS_FreeValueRT(rt, handler);
    for (const auto& [name, value] : rare->named_values) JS_FreeValueRT(rt, value);
  }
  // Must come last: the handlers and values freed above are read out of the record, and the
  // storage may be handed out again once it is given back.
  record->~NodeRecord();
  node_records().give(record);
}

// Reports to the cycle collector the references that the finalizer releases: children, handlers,
// responder handlers and named values. The two must agree: a reference left out here would keep
// cycles through it from being collected, and one reported without being owned would upset the
// collector's counts. The parent is not marked because a child holds no reference on it.
void node_mark(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<NodeRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  for (NodeRecord* c = record->first_child; c != nullptr; c = c->next) JS_MarkValue(rt, c->object(), mark);
  for (auto& [kind, handler] : record->handlers) JS_MarkValue(rt, handler, mark);
  if (const NodeRecordRare* rare = record->rare_if_any()) {
    for (const auto& [kind, handler] : rare->responder_handlers) JS_MarkValue(rt, handler, mark);
    for (const auto& [name, value] : rare->named_values) JS_MarkValue(rt, value, mark);
  }
}

void warn(JSContext* ctx, std::string text) {
  protocol::warn_once(context_state_or_stop(ctx).warnings, std::move(text));
}

// Visits `node` and its subtree, depth-first.
template <class F>
void for_each_in_subtree(NodeRecord& node, F&& visit) {
  // The recursion goes as deep as the tree. A visitor must leave the links alone, since c->next is
  // read after the visit returns.
  visit(node);
  for (NodeRecord* c = node.first_child; c != nullptr; c = c->next) for_each_in_subtree(*c, visit);
}

// A node (re)entering the tree for the first time: the handlers kept for
// it and its subtree are not needed any more.
void drop_dismiss_keepers(state::JsContextState& st, NodeRecord& node) {
  // With nothing kept, which is checked first, the subtree need not be walked at all.
  if (st.dismiss_keepers.borrow()->empty()) return;
  std::vector<handles::Value> released;
  {
    auto keepers = st.dismiss_keepers.borrow_mut();
    for_each_in_subtree(node, [&](NodeRecord& n) {
      for (auto it = keepers->begin(); it != keepers->end();) {
        if (it->first == n.id) {
          released.push_back(std::move(it->second));
          it = keepers->erase(it);
        } else {
          ++it;
        }
      }
    });
  }
  // Released after the borrow: a release may run a finalizer.
  released.clear();
}

// The onDismiss handlers of the Modal nodes in a removed subtree are kept,
// an entry for the same id replaced, at most kMaxDismissKeepers (oldest
// dropped first).
void keep_dismiss_handlers(JSContext* ctx, state::JsContextState& st, NodeRecord& node) {
  constexpr uint8_t kOnDismiss = 21;
  std::vector<handles::Value> released;
  {
    auto keepers = st.dismiss_keepers.borrow_mut();
    for_each_in_subtree(node, [&](NodeRecord& n) {
      // Other kinds are passed over, but the walk still goes on into their children, so a modal
      // deep inside a removed view is found too.
      if (n.kind != static_cast<uint8_t>(ElementKind::Modal)) return;
      for (auto& [kind, handler] : n.handlers) {
        if (kind != kOnDismiss) continue;
        for (auto it = keepers->begin(); it != keepers->end(); ++it) {
          if (it->first == n.id) {
            released.push_back(std::move(it->second));
            keepers->erase(it);
            break;
          }
        }
        // Checked after an older entry for the same id has been taken out. In a full list,
        // replacing an entry first brings the size one below the cap, so no other node's handler
        // is pushed out for it.
        if (keepers->size() == kMaxDismissKeepers) {
          released.push_back(std::move(keepers->front().second));
          keepers->erase(keepers->begin());
        }
        // The kept entry has its own reference, so the handler survives the node's record, which
        // may be finalized as soon as remove_child lets go of it.
        keepers->emplace_back(n.id, handles::Value::dup(ctx, handler));
      }
    });
  }
  // The replaced and displaced handlers were only moved aside above; they are released here, when
  // the borrow of the keepers has ended.
  released.clear();
}

// make_root_node gives the root kUnknownKind, since no tag names it, and that is the value read as
// "the root" here.
std::string parent_description(uint8_t kind) {
  if (kind == static_cast<uint8_t>(ElementKind::Cell)) return "a <List> row";
  if (kind == kUnknownKind) return "the root";
  return fmt::format("a <{}>", kind_name(kind));
}

}  // namespace

// For code that cannot go on without the state, so callers use the reference unchecked. Lookups
// that may meet a context without one, such as node_class, ask for the pointer and handle null
// themselves.
state::JsContextState& context_state_or_stop(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) qel_util::invariant_stop(host::kLiveContext);
  return *st;
}

// The match is exact and case-sensitive: "view" gives 0, while "View" gives kUnknownKind. What to
// do with an unknown tag is left to the caller.
uint8_t parse_element_kind(std::string_view tag) {
  for (size_t i = 0; i < kTags.size(); ++i) {
    if (kTags[i].size() == tag.size() && kTags[i] == tag) return static_cast<uint8_t>(i);
  }
  return kUnknownKind;
}

// A kind of 23 or more has no name and gives an empty view.
std::string_view kind_name(uint8_t kind) { return kind < kKindNames.size() ? kKindNames[kind] : std::string_view{}; }

void install_class_hooks() {
  state::ElementClassHooks hooks;
  complete_class_hooks(hooks);
  engine_context::set_element_class_hooks(hooks);
}

// Fills only the entries that are still null, so hooks a caller put in beforehand are kept. Slot 0
// is the Node class, the same index node_class reads from element_classes.
void complete_class_hooks(state::ElementClassHooks& hooks) {
  if (hooks.finalizer[0] == nullptr) hooks.finalizer[0] = node_finalizer;
  if (hooks.mark[0] == nullptr) hooks.mark[0] = node_mark;
  if (hooks.node_method == nullptr) hooks.node_method = call_node_method;
  // Context objects own their default value.
  if (hooks.finalizer[4] == nullptr) hooks.finalizer[4] = context_objects::finalizer();
  if (hooks.mark[4] == nullptr) hooks.mark[4] = context_objects::mark();
  if (hooks.call[4] == nullptr) hooks.call[4] = reactive_exports::call_context;
  complete_each_hooks(hooks);
}

// A node the core has freed counts as no node here, so callers treat it like a foreign value. Use
// node_or_freed_of where the difference matters.
NodeRecord* node_of(JSContext* ctx, JSValueConst value) {
  NodeRecord* record = node_or_freed_of(ctx, value);
  return record != nullptr && record->freed ? nullptr : record;
}

NodeRecord* node_of(const state::JsContextState& st, JSValueConst value) {
  NodeRecord* record = node_or_freed_of(st, value);
  return record != nullptr && record->freed ? nullptr : record;
}

namespace {

// The record of an object of the Node class `node_class_id` (0 when the
// context has none: an object's class is never 0, so nothing is a node).
// The class and the opaque come in one call; the opaque means a record
// only for that class.
NodeRecord* record_of_class(JSValueConst value, JSClassID node_class_id) {
  if (!JS_IsObject(value)) return nullptr;
  JSClassID id = 0;
  void* opaque = JS_GetAnyOpaque(value, &id);
  if (id != node_class_id) return nullptr;
  return static_cast<NodeRecord*>(opaque);
}

}  // namespace

NodeRecord* node_or_freed_of(JSContext* ctx, JSValueConst value) {
  // A value that is no object (an absent anchor) needs no look-up of the
  // context's state.
  if (!JS_IsObject(value)) return nullptr;
  return record_of_class(value, node_class(ctx));
}

// With the state at hand the class id is read directly, which spares the lookup the overload above
// makes through the context.
NodeRecord* node_or_freed_of(const state::JsContextState& st, JSValueConst value) {
  return record_of_class(value, st.element_classes[0]);
}

// Tells a freed node from a value that never was one; node_of answers null for both.
bool is_freed_node(JSContext* ctx, JSValueConst value) {
  const NodeRecord* record = node_or_freed_of(ctx, value);
  return record != nullptr && record->freed;
}

// The script may still hold objects of nodes the core has freed. Their records stay allocated
// until the objects die, but are flagged, so node_of no longer finds them and the finalizer does
// not report the id as released again. Ids without a record are skipped.
void forget_freed_nodes(JSContext* ctx, std::span<const NodeId> ids) {
  state::JsContextState& st = context_state_or_stop(ctx);
  auto table = st.nodes.borrow_mut();
  for (NodeId id : ids) {
    NodeRecord* record = table->get(id);
    if (record == nullptr || record->id != id) continue;
    record->freed = true;
    table->clear_if(id, record);
  }
}

std::optional<NodeId> node_id_of(JSContext* ctx, JSValueConst value) {
  NodeRecord* r = node_of(ctx, value);
  if (r == nullptr) return std::nullopt;
  return r->id;
}

// Returns a new reference that the caller must free, or JS_NULL when the id has no living record.
JSValue node_for_id(JSContext* ctx, NodeId id) {
  state::JsContextState& st = context_state_or_stop(ctx);
  NodeRecord* r = nullptr;
  {
    auto table = st.nodes.borrow();
    r = table->get(id);
  }
  if (r == nullptr || r->id != id) return JS_NULL;
  return JS_DupValue(ctx, r->object());
}

// Stops the script with the cap in the message and returns the error value, so a caller can pass
// it straight up to its shim.
JsResult<> stop_at_batch_cap(JSContext* ctx, host::JsHostShared& shared) {
  host::stop_with_message(ctx, shared, fmt::format(kBatchCapMessage, shared.batch_cap));
  return std::unexpected(Pending{});
}

JsResult<> push_op(JSContext* ctx, OpRecord record) {
  // At the cap the record is dropped with everything it owns once this
  // returns.
  return append_op(ctx, *context_state_or_stop(ctx).shared,
                   [&](qel_core::messages::OpList& list) { list.push_back(std::move(record)); });
}

// Goes onto a list of its own instead of through append_op, so it needs no JavaScript context.
void push_deferred_animation(host::JsHostShared& shared, qel_core::messages::AnimationOp operation) {
  auto list = shared.deferred_animations.borrow_mut();
  list->push_back(operation);
}

namespace {

// Zero in next_node_id means that the ids are used up. It stays zero, so later calls stop the
// script as well instead of handing out an id twice.
JsResult<NodeId> take_node_id(JSContext* ctx, state::JsContextState& st) {
  const uint32_t id = st.next_node_id;
  if (id == 0) {
    host::stop_with_message(ctx, *st.shared, kIdsExhaustedMessage);
    return std::unexpected(Pending{});
  }
  // Ids advance by two, which keeps the parity of the first one. The bound prevents wrapping:
  // 0xFFFFFFFC is followed by 0xFFFFFFFE, and handing out that one leaves 0, the mark for
  // exhausted.
  st.next_node_id = id < 0xFFFF'FFFEu ? id + 2 : 0;
  return id;
}

JsResult<JSValue> make_node_object_in(JSContext* ctx, state::JsContextState& st, NodeId id, bool is_text,
                                      uint8_t kind) {
  // The finalizer takes this back when the modal's object dies. While the count is zero,
  // remove_child skips the search for dismiss handlers.
  if (kind == static_cast<uint8_t>(ElementKind::Modal)) ++st.modal_count;
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.element_classes[0]));
  if (JS_IsException(object)) return std::unexpected(Pending{});
  NodeRecord* record = new (node_records().take()) NodeRecord();
  record->set_object(object);
  record->id = id;
  record->is_text = is_text;
  record->kind = kind;
  // Records the reactive owner that is current at creation, together with the generation of its
  // slot, as the index alone would not tell a reused slot from the original. Without a valid owner
  // both fields keep their defaults.
  if (st.reactive != nullptr && st.reactive->owner < st.reactive->nodes.size()) {
    record->owner = st.reactive->owner;
    record->owner_generation = qel_core::reactive::slot_generation(*st.reactive, st.reactive->owner);
  }
  // Attached once the record is filled in; from here on the object owns the record and its
  // finalizer frees it.
  JS_SetOpaque(object, record);
  auto table = st.nodes.borrow_mut();
  // The table takes no reference on the object, so being listed does not keep a node alive.
  table->set(id, record);
  return object;
}

// What create_element does, with the context's state found by the caller.
JsResult<JSValue> create_element_in(JSContext* ctx, state::JsContextState& st, uint8_t kind) {
  auto id = take_node_id(ctx, st);
  if (!id) return std::unexpected(id.error());
  // Queued before the object is made, so a failed push leaves neither a record nor a table entry
  // behind. The id already taken is not given back.
  if (auto pushed = emplace_op<op::CreateElement>(ctx, st, *id, kind); !pushed) {
    return std::unexpected(pushed.error());
  }
  return make_node_object_in(ctx, st, *id, false, kind);
}

}  // namespace

JsResult<NodeId> next_node_id(JSContext* ctx) { return take_node_id(ctx, context_state_or_stop(ctx)); }

// Makes only the script's side of a node and queues nothing; a caller whose node is new to the
// core has to queue its creation, as create_text does.
JsResult<JSValue> make_node_object(JSContext* ctx, NodeId id, bool is_text, uint8_t kind) {
  return make_node_object_in(ctx, context_state_or_stop(ctx), id, is_text, kind);
}

// No operation is queued because the root has a fixed id and belongs to the core.
JsResult<JSValue> make_root_node(JSContext* ctx) {
  return make_node_object(ctx, qel_core::records::kRootNode, false, kUnknownKind);
}

// The caller gets its own reference and must free it; the state's reference is untouched.
JSValue root_node(JSContext* ctx) {
  state::JsContextState& st = context_state_or_stop(ctx);
  return st.root_node ? JS_DupValue(ctx, st.root_node.get()) : JS_NULL;
}

JsResult<JSValue> create_element(JSContext* ctx, uint8_t kind) {
  return create_element_in(ctx, context_state_or_stop(ctx), kind);
}

// A marker holds a position in the script's child list only. It has no id of its own, is not
// entered in the id table and queues no operation; insert_node and remove_child stop before their
// own operations when they meet one as the child.
JsResult<JSValue> create_place_marker(JSContext* ctx) {
  state::JsContextState& st = context_state_or_stop(ctx);
  JSValue object = JS_NewObjectClass(ctx, static_cast<int>(st.element_classes[0]));
  if (JS_IsException(object)) return std::unexpected(Pending{});
  NodeRecord* record = new (node_records().take()) NodeRecord();
  record->set_object(object);
  record->id = qel_core::records::kNoNode;
  record->place_marker = true;
  JS_SetOpaque(object, record);
  return object;
}

// The text moves into the operation and the record keeps no copy. What marks the node later is
// is_text, as its kind is kUnknownKind.
JsResult<JSValue> create_text(JSContext* ctx, std::string text) {
  auto id = next_node_id(ctx);
  if (!id) return std::unexpected(id.error());
  if (auto pushed = push_op(ctx, OpRecord{op::CreateText{std::move(text), *id}}); !pushed) {
    return std::unexpected(pushed.error());
  }
  return make_node_object(ctx, *id, true, kUnknownKind);
}

// An unknown tag is not an error: the script gets a warning and a plain view, so rendering goes
// on.
JsResult<JSValue> element_for_tag(JSContext* ctx, std::string_view tag) {
  uint8_t kind = parse_element_kind(tag);
  if (kind == kUnknownKind) {
    warn(ctx, fmt::format(kUnknownElement, tag));
    kind = static_cast<uint8_t>(ElementKind::View);
  }
  return create_element(ctx, kind);
}

// Looks up the context's state only for a parent that has a content node; others are returned as
// they are.
NodeRecord* resolve_parent(JSContext* ctx, NodeRecord* parent, const NodeRecord* child) {
  if (parent == nullptr || parent->content_node() == 0) return parent;
  return resolve_parent(context_state_or_stop(ctx), parent, child);
}

// A parent may show its children inside another node. If node 2 has content node 4, inserting 6
// into 2 lands under 4, while 4 itself still goes under 2, as it would otherwise be its own
// parent. If the content node is no longer in the table, the parent is used directly.
NodeRecord* resolve_parent(state::JsContextState& st, NodeRecord* parent, const NodeRecord* child) {
  const NodeId content_id = parent != nullptr ? parent->content_node() : 0;
  if (content_id == 0) return parent;
  if (child != nullptr && child->id == content_id) return parent;
  auto table = st.nodes.borrow();
  NodeRecord* content = table->get(content_id);
  return content ? content : parent;
}

JsResult<> insert_node(JSContext* ctx, JSValueConst parent_value, JSValueConst child_value, JSValueConst anchor_value) {
  return insert_node(ctx, parent_value, node_of(ctx, child_value), anchor_value);
}

JsResult<> insert_node(JSContext* ctx, JSValueConst parent_value, NodeRecord* child, JSValueConst anchor_value) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    // No value names a node without the context's state.
    JS_ThrowTypeError(ctx, "%s", kNotANode);
    return std::unexpected(Pending{});
  }
  return insert_node(ctx, *st, parent_value, child, anchor_value);
}

// Checks come first and changes after, so a rejected insert leaves the tree as it was. A child
// that already has a parent is moved, without a separate removal. A child already in the right
// place returns early and queues nothing.
JsResult<> insert_node(JSContext* ctx, state::JsContextState& st, JSValueConst parent_value, NodeRecord* child,
                       JSValueConst anchor_value) {
  // The caller passes the record itself here, so the freed check that node_of makes for values is
  // repeated.
  if (child != nullptr && child->freed) child = nullptr;
  NodeRecord* parent = node_of(st, parent_value);
  // Only a parent that shows its children in a content node is resolved.
  if (parent != nullptr && parent->content_node() != 0) parent = resolve_parent(st, parent, child);
  if (parent == nullptr || child == nullptr) {
    JS_ThrowTypeError(ctx, "%s", kNotANode);
    return std::unexpected(Pending{});
  }
  // Undefined and null both mean "at the end". An anchor that is given but is no living node ends
  // up null too, and the child is then appended.
  const bool anchor_given = !JS_IsUndefined(anchor_value) && !JS_IsNull(anchor_value);
  NodeRecord* anchor = anchor_given ? node_of(st, anchor_value) : nullptr;
  if (anchor_given) {
    if (anchor == child) return {};
    if (child->parent == parent && anchor != nullptr && child->next == anchor) return {};
  } else if (child->parent == parent && parent->last_child() == child) {
    return {};
  }
  if (parent->place_marker) {
    JS_ThrowTypeError(ctx, "%s", kNotANode);
    return std::unexpected(Pending{});
  }
  if (parent->id != 0 && parent->id == child->id) {
    JS_ThrowTypeError(ctx, "%s", kIntoItself);
    return std::unexpected(Pending{});
  }
  // Looks for the child among the parent's ancestors, since linking it there would close a loop
  // that the tree walks never leave. With 6 inside 4 inside 2, inserting 2 into 6 passes 4, meets
  // 2 and throws.
  for (NodeRecord* a = parent->parent; a != nullptr; a = a->parent) {
    if (a->id == child->id) {
      JS_ThrowTypeError(ctx, "%s", kIntoItself);
      return std::unexpected(Pending{});
    }
  }
  if (!child->place_marker && child->is_text && !parent->component_host && parent->kind != static_cast<uint8_t>(ElementKind::Text)) {
    // One bit per parent kind, so a kind is warned about once in this context. The 23 known kinds
    // use bits 0 to 22, which leaves bit 63 free for kUnknownKind. The insert itself goes ahead.
    const uint64_t bit = uint64_t{1} << (parent->kind == kUnknownKind ? 63 : (parent->kind & 63));
    if ((st.text_warnings & bit) == 0) {
      st.text_warnings |= bit;
      warn(ctx, fmt::format(kTextOutsideText, parent_description(parent->kind)));
    }
  }
  // An anchor under some other parent gives no position here, so the child is appended.
  if (anchor != nullptr && anchor->parent != parent) anchor = nullptr;
  if (child->parent != nullptr) {
    // The old parent's reference on the child's object moves to the new one.
    unlink(*child);
  } else {
    // A node outside the tree has no parent reference to hand over, so one is taken. remove_child
    // or a finalizer gives it back.
    JS_DupValue(ctx, child->object());
    drop_dismiss_keepers(st, *child);
  }
  link(*child, *parent, anchor);
  if (child->place_marker) return {};
  // The core knows no place marker: the node after it stands in for it.
  while (anchor != nullptr && anchor->place_marker) anchor = anchor->next;
  return emplace_op<op::InsertChild>(ctx, st, anchor != nullptr ? 1u : 0u,
                                     anchor != nullptr ? anchor->id : qel_core::records::kNoNode, parent->id,
                                     child->id);
}

// Removing something that is not a child of the resolved parent does nothing and is no error, so a
// repeated removal is harmless.
JsResult<> remove_child(JSContext* ctx, JSValueConst parent_value, JSValueConst child_value) {
  NodeRecord* child = node_of(ctx, child_value);
  NodeRecord* parent = resolve_parent(ctx, node_of(ctx, parent_value), child);
  if (parent == nullptr || child == nullptr || child->parent != parent) return {};
  unlink(*child);
  if (child->place_marker) {
    JS_FreeValue(ctx, child->object());
    return {};
  }
  state::JsContextState& st = context_state_or_stop(ctx);
  // Has to run while the subtree is whole: dropping the reference below may finalize the modal
  // nodes and free their handlers.
  if (st.modal_count != 0) keep_dismiss_handlers(ctx, st, *child);
  auto pushed = push_op(ctx, OpRecord{op::RemoveChild{parent->id, child->id}});
  // The parent's reference goes last: it may be the object's last one.
  JS_FreeValue(ctx, child->object());
  return pushed;
}

// Turns the children listed in a into those in b with few moves, by narrowing both lists from
// their ends. Nodes are compared by object identity. No references are taken on the values, so the
// caller must keep both lists alive throughout.
JsResult<> reconcile(JSContext* ctx, JSValueConst parent_value, const std::vector<JSValue>& a,
                     const std::vector<JSValue>& b, JSValueConst end_anchor) {
  auto same = [](JSValueConst x, JSValueConst y) {
    return JS_VALUE_GET_TAG(x) == JS_VALUE_GET_TAG(y) && JS_VALUE_GET_PTR(x) == JS_VALUE_GET_PTR(y);
  };
  auto next_sibling = [&](JSValueConst v) -> JSValue {
    NodeRecord* r = node_of(ctx, v);
    return (r != nullptr && r->next != nullptr) ? r->next->object() : JS_UNDEFINED;
  };
  // The node that follows the old run is read before anything moves; end_anchor serves only when
  // there was no old run.
  const JSValue after = a.empty() ? end_anchor : next_sibling(a.back());
  size_t a_start = 0, a_end = a.size(), b_start = 0, b_end = b.size();
  std::optional<std::unordered_map<const void*, size_t>> map;
  auto in_map = [&](JSValueConst v) -> std::optional<size_t> {
    if (!map) return std::nullopt;
    auto it = map->find(JS_VALUE_GET_PTR(v));
    if (it == map->end()) return std::nullopt;
    return it->second;
  };
  while (a_start < a_end || b_start < b_end) {
    if (a_start < a_end && b_start < b_end && same(a[a_start], b[b_start])) {
      ++a_start;
      ++b_start;
    } else if (a_start < a_end && b_start < b_end && same(a[a_end - 1], b[b_end - 1])) {
      --a_end;
      --b_end;
    } else if (a_start == a_end) {
      // The old list is used up, so the rest of b is new here. It goes before b[b_end], which is
      // already in place, or before the node after the run. From A, C to A, B, C the ends match,
      // and B is inserted before C.
      const JSValue before = b_end < b.size() ? b[b_end] : after;
      while (b_start < b_end) {
        if (auto r = insert_node(ctx, parent_value, b[b_start++], before); !r) return r;
      }
    } else if (b_start == b_end) {
      while (a_start < a_end) {
        // Old nodes that also appear in the mapped part of b are placed by their turn in b and
        // must not be removed here.
        if (!in_map(a[a_start])) {
          if (auto r = remove_child(ctx, parent_value, a[a_start]); !r) return r;
        }
        ++a_start;
      }
    } else if (same(a[a_start], b[b_end - 1]) && same(b[b_start], a[a_end - 1])) {
      // Both anchors are read before either insert changes the links. From A, X, B to B, X, A, the
      // first insert puts B before X and the second puts A where B's right neighbour begins,
      // giving B, X, A.
      const JSValue before_last = next_sibling(a[a_end - 1]);
      const JSValue before_first = next_sibling(a[a_start]);
      if (auto r = insert_node(ctx, parent_value, b[b_start], before_first); !r) return r;
      if (auto r = insert_node(ctx, parent_value, b[b_end - 1], before_last); !r) return r;
      ++a_start;
      ++b_start;
      --a_end;
      --b_end;
    } else {
      // Built once, at the first mismatch the end checks cannot settle, from the part of b still
      // open. Lists that differ only by additions, removals or swaps at their ends never pay for
      // it.
      if (!map) {
        map.emplace();
        for (size_t i = b_start; i < b_end; ++i) map->emplace(JS_VALUE_GET_PTR(b[i]), i);
      }
      auto index = in_map(a[a_start]);
      if (index && b_start < *index && *index < b_end) {
        size_t i = *index;
        // Counts how many old nodes from here on already stand in the new order. From A, B, C to
        // X, A, B, D, A is found at index 1 and the run is 2. That is more than the one new node
        // ahead of it, so X is inserted before A, and A and B stay put.
        size_t run = 1;
        while (a_start + run < a_end && i + run < b_end && same(a[a_start + run], b[i + run])) ++run;
        if (run > i - b_start) {
          const JSValue before = a[a_start];
          while (b_start < i) {
            if (auto r = insert_node(ctx, parent_value, b[b_start++], before); !r) return r;
          }
        } else {
          // The run is too short to be worth keeping in place. The new node goes in front of the
          // old one, which is passed over and set in its place when its turn in b comes.
          if (auto r = insert_node(ctx, parent_value, b[b_start], a[a_start]); !r) return r;
          ++b_start;
          if (!in_map(a[a_start])) {
            if (auto r = remove_child(ctx, parent_value, a[a_start]); !r) return r;
          }
          ++a_start;
        }
      } else if (index) {
        // The node's place in b lies outside the open window, so it has been dealt with already.
        ++a_start;
      } else {
        if (auto r = remove_child(ctx, parent_value, a[a_start]); !r) return r;
        ++a_start;
      }
    }
  }
  return {};
}

// Flattens a children value into items, in order: nodes keep a reference, strings and numbers
// become text. [1, [null, "a"], false] gives the texts "1" and "a". One budget is shared by
// reference across nested arrays, so many small arrays count like a large one. After an error, the
// items gathered so far still hold references, and the caller must free them.
JsResult<> normalize_children(JSContext* ctx, JSValueConst value, std::vector<ChildItem>& items, uint32_t depth,
                              uint32_t& budget) {
  // Leaves may sit one level below the deepest array or function.
  auto too_deep = [&]() -> bool {
    // Arrays and functions are accepted at depths 0 to 64 and refused at 65.
    if (depth <= 64) return false;
    JS_ThrowTypeError(ctx, "%s", kChildrenTooDeep);
    return true;
  };
  const int tag = handles::kind_tag(value);
  if (tag == JS_TAG_STRING || tag == JS_TAG_INT || tag == JS_TAG_FLOAT64 || JS_IsBigInt(value)) {
    handles::CString text(ctx, value);
    if (!text.ok()) return std::unexpected(Pending{});
    items.push_back(ChildItem{text.str(), JS_UNDEFINED});
    return {};
  }
  if (tag == JS_TAG_BOOL || tag == JS_TAG_NULL || tag == JS_TAG_UNDEFINED) return {};
  if (node_of(ctx, value) != nullptr) {
    items.push_back(ChildItem{{}, JS_DupValue(ctx, value)});
    return {};
  }
  if (JS_IsFunction(ctx, value)) {
    if (too_deep()) return std::unexpected(Pending{});
    // The result is normalized one level deeper, so a function that keeps returning functions ends
    // at the depth limit instead of recursing without end.
    handles::Value result(ctx, JS_Call(ctx, value, JS_UNDEFINED, 0, nullptr));
    if (result.is_exception()) return std::unexpected(Pending{});
    return normalize_children(ctx, result.get(), items, depth + 1, budget);
  }
  if (JS_IsArray(value)) {
    if (too_deep()) return std::unexpected(Pending{});
    auto length = protocol::charge_array_length(ctx, value, budget);
    if (!length) return std::unexpected(length.error());
    for (uint32_t i = 0; i < *length; ++i) {
      handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
      if (item.is_exception()) return std::unexpected(Pending{});
      if (auto r = normalize_children(ctx, item.get(), items, depth + 1, budget); !r) return r;
    }
    return {};
  }
  // Other values, such as plain objects, are skipped with a warning, and their siblings are still
  // rendered.
  warn(ctx, kNotRendered);
  return {};
}

void free_child_items(JSContext* ctx, std::vector<ChildItem>& items) {
  // Text items hold undefined, for which freeing does nothing. The slot is emptied before the
  // free, so it never holds a dead reference.
  for (ChildItem& item : items) JS_FreeValue(ctx, std::exchange(item.node, JS_UNDEFINED));
  items.clear();
}

JsResult<> insert_static_children(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst anchor) {
  std::vector<ChildItem> items;
  uint32_t budget = kChildrenBudget;
  // The whole value is normalized before the first insert, so an error in it leaves the parent
  // unchanged.
  JsResult<> result = normalize_children(ctx, value, items, 0, budget);
  for (size_t i = 0; result && i < items.size(); ++i) {
    if (JS_IsUndefined(items[i].node)) {
      auto made = create_text(ctx, std::move(items[i].text));
      if (!made) {
        result = std::unexpected(made.error());
        break;
      }
      items[i].node = *made;
    }
    // Inserting before the same anchor each time keeps the order: a, then b, before X gives a, b,
    // X.
    result = insert_node(ctx, parent, items[i].node, anchor);
  }
  // Runs on failure as well. Inserted nodes live on through the reference their parent took; a
  // text node that could not be inserted dies here.
  free_child_items(ctx, items);
  return result;
}

// Keeps at most one handler per kind. The core is told only when listening starts or ends, so
// swapping one function for another queues nothing. A value that is not a function removes the
// handler.
JsResult<> set_event_handler(JSContext* ctx, NodeRecord& node, uint8_t kind, JSValueConst value) {
  const bool is_function = JS_IsFunction(ctx, value);
  for (auto it = node.handlers.begin(); it != node.handlers.end(); ++it) {
    if (it->first != kind) continue;
    if (is_function) {
      // The new handler is in place before the old one is freed, as the free may run finalizers
      // while the node is in use.
      JSValue old = std::exchange(it->second, JS_DupValue(ctx, value));
      JS_FreeValue(ctx, old);
      return {};
    }
    JSValue old = it->second;
    node.handlers.erase(it);
    JS_FreeValue(ctx, old);
    return push_op(ctx, OpRecord{op::SetEventListening{node.id, kind, 0}});
  }
  if (!is_function) return {};
  // Most nodes that listen listen to a few kinds: one allocation for them.
  if (node.handlers.capacity() == 0) node.handlers.reserve(4);
  node.handlers.emplace_back(kind, JS_DupValue(ctx, value));
  return push_op(ctx, OpRecord{op::SetEventListening{node.id, kind, 1}});
}

// The responder kinds share a single Touch listening state in the core. The first handler added
// queues 1, further ones queue nothing, and removing the last queues 0.
JsResult<> set_responder_handler(JSContext* ctx, NodeRecord& node, uint8_t kind, JSValueConst value) {
  const bool is_function = JS_IsFunction(ctx, value);
  // A node with no handler that is given none keeps no rare block.
  if (!is_function && node.rare().responder_handlers.empty()) return {};
  auto& list = node.rare_to_write().responder_handlers;
  const bool was_empty = list.empty();
  // The new reference is taken before the old one is released, so passing the same function again
  // cannot free it in between.
  JSValue added = is_function ? JS_DupValue(ctx, value) : JS_UNDEFINED;
  JSValue old = JS_UNDEFINED;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == kind) {
      old = it->second;
      list.erase(it);
      break;
    }
  }
  if (is_function) list.emplace_back(kind, added);
  JS_FreeValue(ctx, old);
  if (was_empty == list.empty()) return {};
  return push_op(
      ctx, OpRecord{op::SetEventListening{node.id, qel_core::records::to_byte(qel_core::records::EventKind::Touch),
                                          static_cast<uint8_t>(list.empty() ? 0 : 1)}});
}

// Keeps an object alive under a name for as long as the node uses it. A value that is not an
// object just clears the name.
void keep_named_value(JSContext* ctx, NodeRecord& node, std::string name, JSValueConst value) {
  // A node that keeps no value and is given none keeps no rare block.
  if (!JS_IsObject(value) && node.rare().named_values.empty()) return;
  JSValue old = JS_UNDEFINED;
  auto& list = node.rare_to_write().named_values;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == name) {
      old = it->second;
      list.erase(it);
      break;
    }
  }
  if (JS_IsObject(value)) list.emplace_back(std::move(name), JS_DupValue(ctx, value));
  JS_FreeValue(ctx, old);
}

void keep_image_source(JSContext* ctx, NodeRecord& node, JSValueConst value) {
  keep_named_value(ctx, node, std::string(kImageSourceValue), JS_UNDEFINED);
  // Added directly because keep_named_value would drop a source that is not an object, such as a
  // string.
  if (!JS_IsUndefined(value) && !JS_IsNull(value)) {
    node.rare_to_write().named_values.emplace_back(std::string(kImageSourceValue), JS_DupValue(ctx, value));
  }
}

// The value is borrowed from the node; a caller that keeps it beyond the next change must
// duplicate it.
JSValueConst image_source_of(const NodeRecord& node) {
  for (const auto& [name, value] : node.rare().named_values) {
    if (name == kImageSourceValue) return value;
  }
  return JS_UNDEFINED;
}

void sync_style_values(JSContext* ctx, NodeRecord& node, const std::vector<JSValue>& bound) {
  if (bound.empty() && node.rare().named_values.empty()) return;
  auto& list = node.rare_to_write().named_values;
  // The old values are held back until the new ones have been duplicated, so an object in both
  // sets never loses its last reference.
  std::vector<JSValue> removed;
  // Removed slots take the last entry, as a swap-remove does.
  for (size_t i = 0; i < list.size();) {
    if (list[i].first == "style") {
      removed.push_back(list[i].second);
      // The index does not advance, because the entry moved in has yet to be checked. In style,
      // image, style the last style fills slot 0, is removed in turn, and the image entry ends
      // there. The test avoids moving the last entry onto itself.
      if (i + 1 != list.size()) list[i] = std::move(list.back());
      list.pop_back();
    } else {
      ++i;
    }
  }
  for (JSValueConst v : bound) {
    if (!JS_IsObject(v)) continue;
    // An object bound more than once is held once, found by its pointer.
    bool present = false;
    for (const auto& [name, held] : list) {
      if (name == "style" && JS_VALUE_GET_PTR(held) == JS_VALUE_GET_PTR(v)) present = true;
    }
    if (!present) list.emplace_back("style", JS_DupValue(ctx, v));
  }
  for (JSValue v : removed) JS_FreeValue(ctx, v);
}

// Hands out a further reference and leaves the entry kept; take_dismiss_handler removes it.
JSValue kept_dismiss_handler(JSContext* ctx, NodeId id) {
  state::JsContextState& st = context_state_or_stop(ctx);
  auto keepers = st.dismiss_keepers.borrow();
  for (const auto& [node, handler] : *keepers) {
    if (node == id) return JS_DupValue(ctx, handler.get());
  }
  return JS_UNDEFINED;
}

JSValue take_dismiss_handler(JSContext* ctx, NodeId id) {
  state::JsContextState& st = context_state_or_stop(ctx);
  handles::Value taken;
  {
    auto keepers = st.dismiss_keepers.borrow_mut();
    for (auto it = keepers->begin(); it != keepers->end(); ++it) {
      if (it->first != id) continue;
      taken = std::move(it->second);
      keepers->erase(it);
      break;
    }
  }
  // A handle that was never filled has no context, which is how a missing entry is told apart.
  // Otherwise the kept reference passes to the caller.
  return taken.context() != nullptr ? taken.release() : JS_UNDEFINED;
}

// --- Shims -------------------------------------------------------------------

namespace {
// Arguments the script left out read as undefined, so js_insert without an anchor appends. The
// value is borrowed from the call.
JSValue arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }
JSValue result_value(const JsResult<JSValue>& r) { return r ? *r : JS_EXCEPTION; }
JSValue result_void(const JsResult<>& r) { return r ? JS_UNDEFINED : JS_EXCEPTION; }
}  // namespace

JSValue js_element(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  // A tag that names a kind is read as the engine converts it: a tag of
  // the known names needs no repair of its text. The string last read as
  // a kind (a loop's literal) is not read again.
  if (JS_IsString(arg(argc, argv, 0))) {
    state::JsContextState& st = context_state_or_stop(ctx);
    StringMemo& memo = st.element_tag;
    // A hit creates the element without converting or comparing the tag's text.
    if (auto kind = memo.find(arg(argc, argv, 0))) return result_value(create_element_in(ctx, st, *kind));
    size_t length = 0;
    const char* text = JS_ToCStringLen(ctx, &length, arg(argc, argv, 0));
    if (text == nullptr) return JS_EXCEPTION;
    const uint8_t kind = parse_element_kind(std::string_view(text, length));
    JS_FreeCString(ctx, text);
    // Only known kinds are remembered. An unknown tag falls through to element_for_tag, which
    // warns and makes a view; arguments that are not strings take that path too.
    if (kind != kUnknownKind) {
      memo.keep(ctx, arg(argc, argv, 0), kind);
      return result_value(create_element(ctx, kind));
    }
  }
  handles::CString tag(ctx, arg(argc, argv, 0));
  if (!tag.ok()) return JS_EXCEPTION;
  return result_value(element_for_tag(ctx, tag.view()));
}

JSValue js_text(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  handles::CString text(ctx, arg(argc, argv, 0));
  if (!text.ok()) return JS_EXCEPTION;
  return result_value(create_text(ctx, text.str()));
}

JSValue js_insert(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return result_void(insert_node(ctx, arg(argc, argv, 0), arg(argc, argv, 1), arg(argc, argv, 2)));
}

JSValue js_remove(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return result_void(remove_child(ctx, arg(argc, argv, 0), arg(argc, argv, 1)));
}

JSValue js_handler(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  NodeRecord* node = node_of(ctx, arg(argc, argv, 0));
  if (node == nullptr) return JS_ThrowTypeError(ctx, "%s", kNotANode);
  handles::CString name(ctx, arg(argc, argv, 1));
  if (!name.ok()) return JS_EXCEPTION;
  // The script names the handler by its prop, and the name must map to an event kind; any other
  // name throws.
  auto kind = qel_core::records::kind_for_prop_name(name.view());
  if (!kind) return JS_ThrowTypeError(ctx, "qel: `%s` is not an event prop", name.str().c_str());
  return result_void(set_event_handler(ctx, *node, qel_core::records::to_byte(*kind), arg(argc, argv, 2)));
}

}  // namespace qel_js::dom
