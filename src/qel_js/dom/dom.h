// The script's element tree: element kinds, node ids, Node objects and the
// node commands that the bindings queue for the core.
//
// Every binding that changes the tree appends one OpRecord to the host's
// pending command list with `push_op`; the engine's op batch takes the list
// each turn and the core applies the commands in append order. So the script
// can build a whole subtree and the native side sees it in one turn, in
// script order. Creating an element takes the next node id, queues its
// CreateElement and makes the Node object the script holds; the native node
// exists once the engine applies the command.
//
// The Node record keeps the script-side links (parent, children, siblings),
// so insertion can refuse cycles and skip moves that change nothing, and the
// event handlers, so the core is told only when a node starts or stops
// listening to a kind.
//
// Failures that the script sees are thrown into it ("qel: ..." TypeErrors,
// RangeErrors for exhausted limits) and reported here as `Pending`: an
// exception is pending in the context. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/messages/op_record.h"
#include "quickjs.h"

namespace qel_js::inline context::state {
struct ElementClassHooks;
struct JsContextState;
}
namespace qel_js::host {
struct JsHostShared;
}

namespace qel_js::dom {

using qel_core::messages::OpRecord;
using qel_core::records::NodeId;

inline constexpr const char* kLogTarget = "qel_js::protocol";
inline constexpr const char* kBatchCapMessage = "the app made more than {} changes at once and was stopped";
inline constexpr const char* kIdsExhaustedMessage =
    "the app created more than 2147483647 views and was stopped: QEL node ids ran out. A list or insert is "
    "probably recreating its views on every frame";
inline constexpr const char* kNotANode = "qel: not a node";
inline constexpr const char* kIntoItself = "qel: a node cannot be inserted into itself";
inline constexpr const char* kTextOutsideText =
    "a string in {} is not shown: text shows in a <Text> (`<Text>{{name}}</Text>`)";
inline constexpr const char* kUnknownElement = "unknown element <{}>, rendering it as <view>";

// An exception is pending in the context.
struct Pending {
  friend bool operator==(Pending, Pending) = default;
};
template <class T = void>
using JsResult = std::expected<T, Pending>;

// --- Element kinds -----------------------------------------------------------

enum class ElementKind : uint8_t {
  View = 0,
  Text = 1,
  Image = 2,
  Scroll = 3,
  List = 4,
  Cell = 5,
  Input = 6,
  Stack = 7,
  Screen = 8,
  Modal = 9,
  HeaderItem = 10,
  InputAccessory = 11,
  Canvas = 12,
  WebView = 13,
  Video = 14,
  Native = 15,
  Overlay = 16,
  Shader = 17,
  ShaderEffect = 18,
  ShaderTransition = 19,
  ScreenEffect = 20,
  ScreenTransition = 21,
  GpuView = 22,
};
// The kind of text nodes and of the root on the script side, and the answer
// for an unknown tag; it never reaches a CreateElement command.
inline constexpr uint8_t kUnknownKind = 255;

// The kind named by a tag ("view" ... "gpuview"), exactly; 255 otherwise.
uint8_t parse_element_kind(std::string_view tag);
// The variant name of a defined kind ("View" ... "GpuView"), "" otherwise.
std::string_view kind_name(uint8_t kind);

// --- Node records ------------------------------------------------------------

// A list that most nodes leave empty, one pointer wide: its entries live in
// a block of their own from the first one added. It reads as a vector does
// (its iterators are pointers; an empty list's are null).
template <class T>
class SparseList {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  T* begin() { return list_ ? list_->data() : nullptr; }
  T* end() { return list_ ? list_->data() + list_->size() : nullptr; }
  const T* begin() const { return list_ ? list_->data() : nullptr; }
  const T* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
  bool empty() const { return !list_ || list_->empty(); }
  size_t size() const { return list_ ? list_->size() : 0; }
  size_t capacity() const { return list_ ? list_->capacity() : 0; }
  void reserve(size_t n) { own().reserve(n); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    return own().emplace_back(std::forward<Args>(args)...);
  }
  // Removes the entry at `at` (a non-empty list's); answers the one after it.
  T* erase(T* at) {
    auto next = list_->erase(list_->begin() + (at - list_->data()));
    return list_->data() + (next - list_->begin());
  }
  T& operator[](size_t i) { return (*list_)[i]; }
  const T& operator[](size_t i) const { return (*list_)[i]; }
  T& back() { return list_->back(); }
  void pop_back() { list_->pop_back(); }

 private:
  std::vector<T>& own() {
    if (!list_) list_ = std::make_unique<std::vector<T>>();
    return *list_;
  }
  std::unique_ptr<std::vector<T>> list_;
};

// What few nodes have, in a block of its own made on the first write.
struct NodeRecordRare {
  // One entry per responder kind that has a handler (counted references).
  std::vector<std::pair<uint8_t, JSValue>> responder_handlers;
  // Script values kept alive under a prop name, in insertion order
  // (counted references); only "style" may occur more than once.
  std::vector<std::pair<std::string, JSValue>> named_values;
  // The inner content element of a scroll element, 0 = none.
  NodeId content_node = 0;
  // The position of the `each` row whose placeholder this node is.
  uint32_t row_index = 0;
};

// The script side's record of a node, one per Node object. Every element a
// script makes has one for its life (a build of 100,000 elements holds
// 100,000), so what few nodes set lives in the rare block and the node's
// own object is kept as its pointer: 72 bytes.
struct NodeRecord {
  // One entry per event kind that has a handler (counted references).
  SparseList<std::pair<uint8_t, JSValue>> handlers;
  // The node under which this one is linked, its children and its place
  // among its siblings. A parent holds one counted reference on each
  // child's object. The children's backward links are closed: the first
  // child's `previous` is the last child (itself when it is the only one),
  // so a parent keeps no last child of its own; read them through
  // last_child() and previous_sibling().
  NodeRecord* parent = nullptr;
  NodeRecord* first_child = nullptr;
  NodeRecord* previous = nullptr;
  NodeRecord* next = nullptr;
  NodeId id = 0;
  // The reactive owner that was current when the node was made (index and
  // generation; none is 0xFFFFFFFF): its error boundary takes the
  // exceptions of the node's handlers.
  uint32_t owner = 0xFFFFFFFF;
  uint32_t owner_generation = 0;
  bool is_text : 1 = false;
  // The core freed the node at the end of a turn (an orphan nothing took
  // back): the object names no node any more, and its finalizer releases
  // nothing.
  bool freed : 1 = false;
  bool component_host : 1 = false;
  // A place marker: a record linked among its parent's children on the
  // script side only, holding the place of a bound child that has no nodes
  // (the core never hears of it; its id is kNoNode).
  bool place_marker : 1 = false;
  // Set while the node's `panActivation` prop is an object.
  bool pan_activation : 1 = false;
  // Set once the node's `selectionMenu` or header item props were set: its
  // menu callbacks are dropped with it.
  bool menu : 1 = false;
  uint8_t kind = kUnknownKind;

  NodeRecord* last_child() const { return first_child != nullptr ? first_child->previous : nullptr; }
  // The sibling before this node, null for a first child or a node
  // linked nowhere.
  NodeRecord* previous_sibling() const {
    return parent != nullptr && parent->first_child != this ? previous : nullptr;
  }

  // The node's own object (not counted: the object owns the record);
  // undefined until it is set.
  JSValue object() const { return object_ != nullptr ? JS_MKPTR(JS_TAG_OBJECT, object_) : JS_UNDEFINED; }
  void set_object(JSValueConst object) { object_ = JS_VALUE_GET_PTR(object); }

  // The rare fields: an empty block's when none was written.
  const NodeRecordRare& rare() const { return rare_ ? *rare_ : kNoRare; }
  // The content node (0 = none), and whether any named value is kept: read
  // on every insertion and style change.
  NodeId content_node() const { return rare_ ? rare_->content_node : 0; }
  bool keeps_named_values() const { return rare_ && !rare_->named_values.empty(); }
  // The position of the `each` row whose placeholder this node is (0 for
  // any other node); a position of 0 given to a node without a rare block
  // makes none.
  uint32_t row_index() const { return rare_ ? rare_->row_index : 0; }
  void set_row_index(uint32_t position) {
    if (position != 0 || rare_) rare_to_write().row_index = position;
  }
  NodeRecordRare& rare_to_write() {
    if (!rare_) rare_ = std::make_unique<NodeRecordRare>();
    return *rare_;
  }
  // The rare block when one was written, for a walk that changes it.
  NodeRecordRare* rare_if_any() { return rare_.get(); }

 private:
  static const NodeRecordRare kNoRare;
  void* object_ = nullptr;
  std::unique_ptr<NodeRecordRare> rare_;
};
inline const NodeRecordRare NodeRecord::kNoRare{};

// Installs the Node class's finalizer and mark function among the element
// class hooks; must run before the context set-up registers the classes.
void install_class_hooks();
// Fills in the finalizer and mark function of the Node and Context classes
// where `hooks` has none (the context set-up does this for every context).
void complete_class_hooks(state::ElementClassHooks& hooks);

// The context's state; a context without one is a broken invariant.
state::JsContextState& context_state_or_stop(JSContext* ctx);

// The record of a Node object, or null for any other value.
NodeRecord* node_of(JSContext* ctx, JSValueConst value);
// The same with the context's state found by the caller.
NodeRecord* node_of(const state::JsContextState& st, JSValueConst value);
// Whether the value is a Node object whose node the core freed.
bool is_freed_node(JSContext* ctx, JSValueConst value);
// The record of a Node object, freed (NodeRecord::freed) or not; null for
// any other value.
NodeRecord* node_or_freed_of(JSContext* ctx, JSValueConst value);
NodeRecord* node_or_freed_of(const state::JsContextState& st, JSValueConst value);
// The id of a Node object.
std::optional<NodeId> node_id_of(JSContext* ctx, JSValueConst value);
// A new reference to the live Node object with that id, or null.
JSValue node_for_id(JSContext* ctx, NodeId id);
// The core freed these nodes: the node table forgets them, their objects
// name no node from now on (a use throws kNotANode) and their finalizers
// send no release.
void forget_freed_nodes(JSContext* ctx, std::span<const NodeId> ids);

// --- Node commands -----------------------------------------------------------

// Appends one command to the host's pending list. At the batch cap the
// record is dropped, the script is stopped with kBatchCapMessage (the host's
// fatal message, thrown as a RangeError) and Pending is returned.
// `emplace_op` (op_queue.h) does the same with the record made in place.
JsResult<> push_op(JSContext* ctx, OpRecord record);

// Appends an animation operation to the host's deferred list; for
// finalizers, which run without a context and cannot queue commands.
void push_deferred_animation(host::JsHostShared& shared, qel_core::messages::AnimationOp operation);

// The next node id: 2, 4, ... 0xFFFFFFFE, then exhausted for good (the
// script is stopped with kIdsExhaustedMessage).
JsResult<NodeId> next_node_id(JSContext* ctx);

// Makes the Node object of `id` and registers it in the node table.
JsResult<JSValue> make_node_object(JSContext* ctx, NodeId id, bool is_text, uint8_t kind);
// The root node (id 1, kind 255); the context set-up makes it once.
JsResult<JSValue> make_root_node(JSContext* ctx);
// A new reference to the context's root node.
JSValue root_node(JSContext* ctx);

// Next id, CreateElement, Node object. `kind` must be a defined kind.
JsResult<JSValue> create_element(JSContext* ctx, uint8_t kind);
// Next id, CreateText (the text moves into the command), Node object.
JsResult<JSValue> create_text(JSContext* ctx, std::string text);
// The `element` export: an unknown tag warns once and makes a View.
JsResult<JSValue> element_for_tag(JSContext* ctx, std::string_view tag);

// A place marker (see NodeRecord::place_marker), linked nowhere yet.
JsResult<JSValue> create_place_marker(JSContext* ctx);

// --- Insertion and removal -----------------------------------------------------

// The content node of a scroll parent takes the parent's place, unless the
// child is that content node.
NodeRecord* resolve_parent(JSContext* ctx, NodeRecord* parent, const NodeRecord* child);
NodeRecord* resolve_parent(state::JsContextState& st, NodeRecord* parent, const NodeRecord* child);
// Links `child` under `parent` before `anchor` (appended without a usable
// anchor) and queues InsertChild; moves that change nothing queue nothing.
// Place markers are linked without a command, and an anchor that is one
// stands for the first node after it that is none (the end when there is
// none).
JsResult<> insert_node(JSContext* ctx, JSValueConst parent, JSValueConst child, JSValueConst anchor);
// The same for a child given by its record (null or freed: not a node).
JsResult<> insert_node(JSContext* ctx, JSValueConst parent, NodeRecord* child, JSValueConst anchor);
// The same with the context's state found by the caller.
JsResult<> insert_node(JSContext* ctx, state::JsContextState& st, JSValueConst parent, NodeRecord* child,
                       JSValueConst anchor);
// Unlinks `child` from `parent` and queues RemoveChild (none for a place
// marker); nothing when it is not a child of that parent.
JsResult<> remove_child(JSContext* ctx, JSValueConst parent, JSValueConst child);

// Reconciles the nodes a dynamic child inserted last time (`previous`) with
// the new list by object identity, with as few moves as the head, tail and
// swap checks and the longest run in place allow. New nodes go before the
// node that followed the old list; when the old list is empty, before
// `end_anchor` (appended when it is undefined).
JsResult<> reconcile(JSContext* ctx, JSValueConst parent, const std::vector<JSValue>& previous,
                     const std::vector<JSValue>& next, JSValueConst end_anchor = JS_UNDEFINED);

// --- Dismiss keepers -------------------------------------------------------------

inline constexpr size_t kMaxDismissKeepers = 16;

// The onDismiss handler kept for a removed Modal node, or undefined (a new
// reference).
JSValue kept_dismiss_handler(JSContext* ctx, NodeId id);
// Removes the handler kept for `id` and answers it (undefined when none).
JSValue take_dismiss_handler(JSContext* ctx, NodeId id);

// --- Children values -----------------------------------------------------------

inline constexpr const char* kChildrenTooDeep = "qel: children nested too deeply";
inline constexpr const char* kNotRendered = "a child that is not an element, text, array or function is not rendered";
inline constexpr uint32_t kChildrenBudget = 1'048'576;

// One leaf of a children value: a text (made into a text node later) or a
// Node object (a counted reference).
struct ChildItem {
  std::string text;
  JSValue node = JS_UNDEFINED;  // a Node when not undefined
};

// Flattens a children value into items: strings, numbers and big integers
// become texts; booleans, null and undefined nothing; Nodes themselves;
// functions are called and their result flattened; arrays (charged against
// `budget` before they are read) item by item. Nesting deeper than 64
// throws kChildrenTooDeep. The caller frees the items' nodes.
JsResult<> normalize_children(JSContext* ctx, JSValueConst value, std::vector<ChildItem>& items, uint32_t depth,
                              uint32_t& budget);
void free_child_items(JSContext* ctx, std::vector<ChildItem>& items);

// The static path of inserting a children value: normalise it, make the
// texts into text nodes and insert every node before `anchor`, in order.
JsResult<> insert_static_children(JSContext* ctx, JSValueConst parent, JSValueConst value, JSValueConst anchor);

// --- Event handlers ------------------------------------------------------------

// Stores or clears the node's handler for `kind`; queues SetEventListening
// only when the node starts or stops having one.
JsResult<> set_event_handler(JSContext* ctx, NodeRecord& node, uint8_t kind, JSValueConst value);

// Updates the node's responder handler of `kind` (a function replaces or
// adds it, anything else removes it); queues SetEventListening for onTouch
// (39) only when the list changes between empty and non-empty.
JsResult<> set_responder_handler(JSContext* ctx, NodeRecord& node, uint8_t kind, JSValueConst value);

// Keeps `value` on the node under `name` when it is an object (functions
// and arrays included), replacing an entry of that name; any other value
// only removes the entry.
void keep_named_value(JSContext* ctx, NodeRecord& node, std::string name, JSValueConst value);

// The name under which an <image> node keeps its `src` (any value but
// undefined and null, strings included): the canvas draws the node's
// picture from it.
inline constexpr std::string_view kImageSourceValue = "src";
void keep_image_source(JSContext* ctx, NodeRecord& node, JSValueConst value);
// The `src` an <image> node keeps (not counted), else undefined.
JSValueConst image_source_of(const NodeRecord& node);

// Replaces the node's "style" entries by the objects among `bound` (the
// script values that the newly decoded style binds), one entry per object.
void sync_style_values(JSContext* ctx, NodeRecord& node, const std::vector<JSValue>& bound);

// --- Native-function shims of the qel:rt exports built here ----------------------

// element(tag), text(string), insert(parent, child, anchor?), remove(parent,
// child), and handler(node, propName, value) for event prop names.
JSValue js_element(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_text(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_insert(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_remove(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_handler(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::dom
