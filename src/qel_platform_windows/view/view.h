// View: the UI thread's record of one mounted element, and the view tree.
//
// Every element node that the engine mounts on a window becomes a `View`.
// Views form one tree per window: the window's root view carries the
// window's repaint hook, every other view has at most one parent and an
// ordered list of children (paint order, first painted first). The tree keeps
// repainting cheap with three pieces of bookkeeping:
//
// - the UI thread's change counter, stamped along the ancestor chain on every
//   change into `change_epoch` and `content_epoch` (a move alone leaves the
//   moved view's own `content_epoch`, so its cached picture stays valid);
// - per-view damage: `painted` is the window area a view covered when it was
//   last drawn from a cached picture, `damage` the area to repaint when it
//   changes next, `subtree_damaged` says that the view or a descendant has
//   damage;
// - `RepaintRequest`s sent to the root's hook. The window queues a view once
//   and then sets its `pending_in` to the root's node id; later marks of that
//   view tell nobody until the window takes its queue and clears the field.
//
// Views live on the UI thread only and are counted without atomics
// (`ViewRef`); a `WeakView` holds one without keeping it alive. The children array holds strong references, the parent link is
// weak: a view's destructor clears the parent link of each child still
// pointing at it, so releasing a subtree's last outside reference frees it
// even while children still point up at it, and a dead parent reads as none.
// Repaint hooks run synchronously inside insert, remove and mark, with no
// view state borrowed, and may themselves mark or move views.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "os/handles.h"
#include "qel_core/input/gesture.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/image_state.h"
#include "qel_platform_windows/view/scroll_state.h"
#include "qel_platform_windows/view/text_content.h"
#include "qel_util/default_box.h"
#include "qel_util/out_of_line.h"
#include "qel_util/rc.h"

namespace os::gfx::comp {
class Visual;
}
namespace qel_platform_windows::render {
class RenderPass;
struct PixelPlacement;
}
namespace qel_platform_windows::shader {
struct ShaderState;
}

namespace qel_platform_windows::view {

using qel_core::records::NodeId;
using qel_core::records::NodePaint;
using qel_core::records::NodeTransform;
using qel_core::records::ViewKind;
// x, y, width, height in logical pixels.
using qel_core::records::RectF;

// The node id of a view that no node owns (an exit snapshot).
inline constexpr NodeId kUnowned = 0xFFFF'FFFF;

// A window area in window pixels, by its edges.
struct PixelRect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The smaller left and top and the larger right and bottom; a NaN edge of
// either side takes the other side's value.
PixelRect unite(const PixelRect& a, const PixelRect& b);
// `into` becomes the union of itself (when present) and `r`.
void unite_into(std::optional<PixelRect>& into, const PixelRect& r);

class View;
using ViewRef = qel_util::Rc<View>;
// A view held without keeping it alive (lists of views kept for later).
using WeakView = qel_util::WeakRc<View>;
struct ViewAnimator;  // animator.h
struct AnimatedValues;  // animated_values.h
struct AccessibilitySnapshot;  // accessibility_snapshot.h

// What a view tree asks of its window.
struct RepaintRequest {
  enum class Kind : std::uint32_t {
    Window = 0,      // repaint the whole window
    View = 1,        // repaint `view` (the window queues it once, then sets its `pending_in`)
    ViewArea = 2,    // repaint `area` of `view` (view-local), unless the view is queued whole
    WindowArea = 3,  // repaint `window_area`
  };
  Kind kind = Kind::Window;
  ViewRef view;
  RectF area;
  PixelRect window_area;
};

// The callback on a window's root view. Counted, so that a mark holds it
// for the length of the call even when the call replaces or drops it; the
// window code makes it hold only a weak link to its window record.
class RepaintHook : public qel_util::RcCounted {
 public:
  using Fn = std::move_only_function<void(const RepaintRequest&)>;
  explicit RepaintHook(Fn fn) : fn_(std::move(fn)) {}
  void operator()(const RepaintRequest& request) { fn_(request); }

 private:
  Fn fn_;
};
using RepaintHookRef = qel_util::Rc<RepaintHook>;

// A view's children in paint order (first painted first). The view holds
// one pointer: the count, the capacity and the references share one block
// made on the first insertion, so a leaf, most of a page's views, pays 8
// bytes for its list instead of a vector's 24. Read-only to all but the
// tree's own functions (view.cpp); a copy of the list is `to_vector`.
class ChildList {
 public:
  using value_type = ViewRef;
  using size_type = std::size_t;
  using const_iterator = const ViewRef*;
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ChildList() = default;
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ChildList(ChildList&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  ChildList& operator=(ChildList&& o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~ChildList() { release(); }

  const ViewRef* begin() const { return block_ ? block_->items() : nullptr; }
  const ViewRef* end() const { return block_ ? block_->items() + block_->size : nullptr; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  std::size_t size() const { return block_ ? block_->size : 0; }
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  bool empty() const { return size() == 0; }
  const ViewRef& operator[](std::size_t i) const { return block_->items()[i]; }
  const ViewRef& front() const { return block_->items()[0]; }
  const ViewRef& back() const { return block_->items()[block_->size - 1]; }
  std::vector<ViewRef> to_vector() const { return {begin(), end()}; }

 private:
  friend class View;
  friend void insert_child(View&, View&, const View*);
  friend void detach_from_parent(View&);
  friend void remove_children(View&);

  struct Block {
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;
    ViewRef* items() { return reinterpret_cast<ViewRef*>(this + 1); }
  };
  static_assert(sizeof(Block) % alignof(ViewRef) == 0);

  ViewRef* items() { return block_ ? block_->items() : nullptr; }
  // Room for at least `wanted` entries, the present ones kept in order.
  void reserve(std::size_t wanted);
  // Puts `child` before position `at` (the end: last).
  void insert(std::size_t at, ViewRef child);
  // Drops the entries from `from` on.
  void truncate(std::size_t from);
  void release();

  Block* block_ = nullptr;
};

// What a hosted content may show as the cursor over a point: 0 arrow, 1
// hand, 2 I-beam, 3 cross, 4 size-all, 5 no, 6 size west-east, 7 size
// north-south, 8 size north-west/south-east, 9 size north-east/south-west,
// 10 wait, 11 app-starting, 12 help, 13 hidden, 14 a cursor of its own.
using CursorChoice = std::uint8_t;

// A pointer event handed to hosted content that took the pointer's press:
// modifiers (shift bit 0, control bit 8, alt bit 16, platform key bit 24),
// the point relative to the content's origin (DIPs), the click count and
// the phase (0 down, 1 move, 2 up, 3 cancel, 4 leave).
struct LayerPointerInput {
  std::uint32_t modifiers = 0;
  float x = 0, y = 0;
  std::uint32_t clicks = 1;
  std::uint32_t one = 1;
  std::uint16_t zero = 0;
  std::uint8_t phase = 0;
  std::uint8_t zero_byte = 0;
};

// A host's bounds on its window, client pixels.
struct HostPixels {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const HostPixels&, const HostPixels&) = default;
};

// Content that draws itself into a view (an exit snapshot, a text field's
// host, a native component, a navigation placeholder). The view tree keeps
// entries by identity; the render walk asks each whether it is shown by a
// composition visual of its own (then only its placement is recorded) or
// draws it into the pass at the pass's transform.
class Host : public qel_util::RcCounted {
 public:
  virtual ~Host() = default;
  // Draws the content into `pass` (its transform set to the host's place),
  // width x height DIPs.
  virtual void draw(render::RenderPass& pass, float width, float height) {
    (void)pass, (void)width, (void)height;
  }
  // Shown by its own composition visual in `window` (none: not a window
  // pass).
  virtual bool composited(std::optional<os::Hwnd> window) const {
    (void)window;
    return false;
  }
  // After a frame of `window`: where a composited host goes in it (none:
  // it is no longer placed there); answers whether it has a visual to show.
  virtual bool place(os::Hwnd window, const render::PixelPlacement* placement) {
    (void)window, (void)placement;
    return false;
  }
  // The visual a placed host shows (borrowed from the host; none: none).
  virtual os::gfx::comp::Visual* visual() const { return nullptr; }
  // After a frame of `window`: the bounds (client pixels) of a host that
  // drew into it, for content with a window of its own; none: it is no
  // longer drawn there.
  virtual void place_native(os::Hwnd window, const std::optional<HostPixels>& rect) { (void)window, (void)rect; }
  // As `place_native`, by the window that shows the host's view; none: the
  // host left its view (`detach_host`).
  virtual void place_native_by_view(const std::optional<HostPixels>& rect) { (void)rect; }
  // A call passed through unchanged to what the content hosts (a native
  // component); 0 from content that hosts nothing to ask.
  virtual std::uint64_t component_query(double a, float b, float c, float d) {
    (void)a, (void)b, (void)c, (void)d;
    return 0;
  }
  // The content changes by itself (a component showing its own visual), so
  // no kept picture of its view stays true.
  virtual bool live_content() const { return false; }
  // A press on the content leaves the keyboard focus where it is.
  virtual bool keeps_focus() const { return false; }
  // Drawn entirely by the view's own drawing, so the walk may cull it with
  // the view (a text field's host answers true).
  virtual bool drawn_by_view() const { return false; }
  // Whether the content claims a point (relative to its rectangle of
  // width x height). Content that only draws claims none.
  virtual bool hit_test(float x, float y, float width, float height) const {
    (void)x, (void)y, (void)width, (void)height;
    return false;
  }
  // The cursor over a point, or none to leave it to the views.
  virtual std::optional<CursorChoice> cursor(float x, float y) const {
    (void)x, (void)y;
    return std::nullopt;
  }
  // The content's own cursor (choice 14).
  virtual os::Hcursor own_cursor() const { return {}; }
  // A phase of the pointer whose press landed on the content; answers
  // whether the content handled it (content that only draws does not).
  virtual bool pointer_event(const LayerPointerInput& input) {
    (void)input;
    return false;
  }
  // Offered a wheel turn at (x, y) relative to its rectangle (dx, dy DIPs);
  // answers whether it took it. Content that only draws takes none.
  virtual bool take_wheel(float x, float y, float dx, float dy, bool precise) {
    (void)x, (void)y, (void)dx, (void)dy, (void)precise;
    return false;
  }
};

struct HostedEntry {
  qel_util::Rc<Host> content;
  RectF rect;  // view-local logical pixels
  friend bool operator==(const HostedEntry&, const HostedEntry&) = default;
};

inline constexpr std::uint8_t kFocusableOffTab = 3;

// The node's accessibility and pointer properties, read by hit testing,
// focus and accessibility.
struct Semantics {
  bool disabled = false;
  // 0: never takes the keyboard focus; 1: takes it; 2: not given (a text
  // field, or a view with a Press handler, takes it); kFocusableOffTab:
  // takes it, but Tab passes it by (an item of a group with one tab stop).
  std::uint8_t focusable = 2;
  // How far outside its bounds the view itself still counts as hit: top,
  // right, bottom, left.
  std::array<float, 4> hit_slop{0, 0, 0, 0};
  // 1: the text views inside select as one text (the outermost such view
  // holds the selection); 0 or 2 (not given): not.
  std::uint8_t selectable = 2;
  // The text continues the paragraph of the selectable text before it (a
  // run in another style inside one sentence): selecting and copying join
  // the two without a break.
  bool continues = false;
  // The view's part in its window's frame, as the app draws it: a drag
  // region (1, or 0 for a part of one that does not drag; 2 not given), a
  // caption button (0 minimise, 1 maximise, 2 close; 0xFF none), a resize
  // handle (0 to 7: top, bottom, left, right, top-left, top-right,
  // bottom-left, bottom-right; 0xFF none).
  std::uint8_t window_drag = 2;
  std::uint8_t window_control = 0xFF;
  std::uint8_t window_resize = 0xFF;
  // The keyboard focus order (`focus_order.h`): the view's children are
  // left out of it; the view comes right after the view of this node id
  // (none: in its place among its siblings); its children are visited in
  // document order (2), by x then y (odd) or by y then x (even).
  bool focus_excluded = false;
  std::optional<NodeId> focus_after;
  std::uint8_t focus_axis = 2;
  friend bool operator==(const Semantics&, const Semantics&) = default;
};

// How the element takes presses and pans: its long-press delay (none: the
// default), its pan configuration (none: no configuration of its own), the
// edge a pan must start at (0 left, 1 right, 2 top, 3 bottom, other values
// anywhere) and two bytes the pan passes on.
struct PressSettings {
  std::optional<float> long_press_delay;  // milliseconds
  std::optional<qel_core::input::DirectionRecord> pan;
  std::uint8_t pan_edge = 255;
  std::array<std::uint8_t, 2> pan_extra{0, 0};
  friend bool operator==(const PressSettings&, const PressSettings&) = default;
};

// The 128-bit set of element event kinds with a handler: kind k is bit k of
// `low` for k < 64, bit k - 64 of `high` otherwise.
struct EventFlags {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  bool has(qel_core::records::EventKind kind) const {
    const auto k = static_cast<std::uint32_t>(kind);
    return k < 64 ? (low >> k) & 1 : k < 128 ? (high >> (k - 64)) & 1 : false;
  }
  friend bool operator==(const EventFlags&, const EventFlags&) = default;
};

// Interaction state bits of `reported_states` and `state_flags`.
inline constexpr std::uint16_t kStatePressed = 1;
inline constexpr std::uint16_t kStateHovered = 2;
inline constexpr std::uint16_t kStateFocused = 4;  // always reported

// What few views hold, in a block of their own made on the first value
// other than none (`set_side`): most views of a page carry no
// accessibility props, no hosted content and no values driven by the
// animation graph, nothing of their subtree spills outside their box and
// they never left a window, and the view record is paid once a view.
struct ViewSideRecord {
  // Out of line: the snapshot's and the animated values' types are complete
  // there.
  ViewSideRecord();
  ViewSideRecord(const ViewSideRecord&) = delete;
  ViewSideRecord& operator=(const ViewSideRecord&) = delete;
  ~ViewSideRecord();
  // The element's accessibility props and relations as the engine sent
  // them; none: it has none.
  std::shared_ptr<const qel_core::records::AccessibilityInfo> accessibility;
  // What automation clients last saw of it, kept while one listens.
  std::unique_ptr<AccessibilitySnapshot> accessibility_snapshot;
  std::optional<RectF> subtree_bounds;  // covers the subtree; read by hit testing
  // The window the view was last taken out of, until it is inserted again.
  std::optional<NodeId> left_root;
  // Content placed over the view (native hosts, layers, dialogs).
  std::vector<HostedEntry> hosted;
  // What the window's animation graph drives, overriding the view's own
  // values (animated_values.h); none while nothing is driven.
  std::unique_ptr<AnimatedValues> animated;
  // Present once a shader was applied (shader/shader_state.h); removal
  // asks each shader ancestor to repaint.
  std::unique_ptr<shader::ShaderState> shader_state;
  // The view's running animations started by mounting; none when idle.
  std::unique_ptr<ViewAnimator> animator;
  // The extra offset of sticky views and page transitions, and a page
  // transition's opacity.
  std::array<float, 2> translate{0, 0};
  float transition_opacity = 1.0f;
  // The node's accessibility and pointer properties; most views keep the
  // defaults, and views given equal ones share a block.
  qel_util::SharedRecord<Semantics> semantics;
  // The element's transform as the engine sent it; none: no transform (a
  // plain view is sent none).
  std::shared_ptr<const NodeTransform> transform;
  // How the element takes presses and pans (none: the defaults).
  qel_util::SharedRecord<PressSettings> press;
  // The element event kinds with a handler.
  EventFlags event_flags;
  // A window's root only: the callback its tree's repaint requests go to.
  RepaintHookRef repaint_hook;
  friend bool operator==(const ViewSideRecord&, const ViewSideRecord&) = default;
};

class View : public qel_util::RcWeakCounted {
 public:
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The live parent, or null.
  View* parent() const { return parent_; }
  const ChildList& children() const { return children_; }
  // A window root's hook (`set_repaint_hook`); none on every other view.
  const RepaintHookRef& repaint_hook() const { return side->repaint_hook; }

  // Fields written by mounting and read by painting, hit testing, focus and
  // accessibility, in the order of how often a walk reads them: what every
  // mark's upward walk reads and writes (the parent link, the flags, the
  // painted rectangle, the queue mark, the epochs) and the side and paint
  // pointers a frame reads of every view come first, in the 96 bytes after
  // the reference counts; the per-kind blocks last.
  // The per-kind blocks are present only in views of their kind: `scroll`
  // in every scroll view from its creation, the others from the view's
  // creation by mounting.
 private:
  View* parent_ = nullptr;

 public:
  NodeId node_id = 0;  // the root view's is its window's identity
  ViewKind kind = ViewKind::Plain;
  // The one- and two-byte fields: the repaint bookkeeping's
  // `subtree_damaged`, and what drawing wrote: whether the view was drawn
  // in the last frame that reached it, its animation mark, whether it is in
  // the motion cache, and how many more animator steps its last animated
  // move keeps it counted as moving (the motion cache draws a moving view
  // from its capture; at 0 the capture goes); then its interaction state
  // bits and whether it is displayed.
  bool subtree_damaged = false;
  bool drawn = false;
  std::uint8_t animated_mark = 0;
  bool in_motion_cache = false;
  std::uint8_t motion_countdown = 0;
  std::uint16_t reported_states = 0;
  std::uint16_t state_flags = 0;
  bool suppressed = false;  // not displayed (a navigation page below the top)
  // Whether the view has a record of its children by area, and its place
  // among its parent's children in the parent's record as the last window
  // frame that visited it wrote (child_cull.h).
  bool has_child_cull = false;
  std::uint32_t cull_slot = 0;
  // Repaint bookkeeping (see the file comment): the window area the view
  // covered when it was last drawn from a cached picture, which every mark
  // of a descendant reads on its way up, the window that has it queued,
  // and the epochs.
  std::optional<PixelRect> painted;
  std::optional<NodeId> pending_in;
  std::uint64_t change_epoch = 0;
  std::uint64_t content_epoch = 0;
  // The seldom set fields, read as none without a block: the semantics,
  // the transform, the press settings, the handled event kinds and a
  // root's repaint hook among them (a page's plain boxes have none of
  // these). Drawing reads the transform, offset, fade and animator kept
  // there for every view.
  qel_util::DefaultBox<ViewSideRecord> side;
  // The engine's shared paint record (views styled alike hold one block);
  // it starts as the all-default one.
  qel_util::SharedRecord<NodePaint> paint_props;
  RectF frame;  // relative to the parent
  std::optional<PixelRect> damage;
  // Written by drawing: the window area the view was last drawn in.
  std::optional<PixelRect> visible_rect;

 private:
  ChildList children_;

 public:
  // Only text views have one: held out of line (a TextContent is 144 bytes).
  qel_util::OptionalBox<TextContent> text;
  std::unique_ptr<ScrollState> scroll;
  std::unique_ptr<ImageState> image;
  std::unique_ptr<CanvasState> canvas;
  std::unique_ptr<text_input::TextField> text_field;

 private:
  View(NodeId id, ViewKind k);  // out of line: the animator's type is complete there
  friend class qel_util::Rc<View>;
  friend ViewRef new_view(NodeId, ViewKind);
  friend void insert_child(View&, View&, const View*);
  friend void detach_from_parent(View&);
  friend void remove_children(View&);
};

// Sets one field of the view's side record: a value other than the
// field's default (none, an offset of 0, an opacity of 1) makes the block,
// and the block goes again once every field is back to its default.
template <class Field, class Value>
void set_side(View& view, Field ViewSideRecord::*field, Value&& value) {
  if (!view.side.holds_block() && value == (*view.side).*field) return;
  view.side.edit().*field = std::forward<Value>(value);
  if (*view.side == *qel_util::DefaultBox<ViewSideRecord>{}) view.side.reset();
}

// A new detached view: default paint and semantics blocks, zero frame, no
// state, both epochs 0.
ViewRef new_view(NodeId node_id, ViewKind kind);

// Makes `view` the root of a window: its hook receives the tree's repaint
// requests (none removes it). The render side installs the real hook; the
// callback should hold only a weak link to its window record.
void set_repaint_hook(View& root, RepaintHookRef hook);

// Makes `child` the last child of `parent`, or places it before `before`
// when that is currently a child of `parent`. A child already in the list
// is moved (inserting a view before itself therefore appends it). Repaints:
// a move between two windows repaints both whole; a view that left another
// window (or was queued in one) repaints the new window whole; otherwise the
// child is marked dirty. `child` must not be `parent` or one of its
// ancestors (mounting refuses such an insertion).
void insert_child(View& parent, View& child, const View* before);

// Detaches `view` from its parent. In a window: one WindowArea request over
// the painted rectangles of the view and its ancestors and the damage of its
// subtree (a Window request instead when the subtree hosts content), then a
// View request for each shader ancestor, nearest first; `left_root` becomes
// the window's id. The subtree leaves the motion cache in every case.
void remove_from_parent(View& view);

// Removes every child of `view`, as `remove_from_parent` of each would, in
// one pass over the list: taking the children of a wide view out one by
// one moves the rest of its list each time.
void remove_children(View& view);

// Drops the list's dead references (the others keep their order), then
// appends one to `view` unless the list holds one already.
void push_weak_unique(std::vector<WeakView>& list, View& view);

// Adds hosted content to a view, or moves it when the same content object is
// there already; then marks the view dirty.
void attach_host(View& view, qel_util::Rc<Host> content, RectF rect);
// Takes every entry of `content` out of the view's hosted list, tells it
// that it is no longer placed (`place_native_by_view` with none) and marks
// the view dirty.
void detach_host(View& view, const Host& content);

// The top of the view's tree when it carries a repaint hook, else null.
View* root_with_hook(View& view);
// Whether the view's tree is shown by a window.
bool root_has_host(View& view);
// Whether `candidate` is `view` or one of its ancestors (identity).
bool is_ancestor_or_self(const View& view, const View& candidate);
// Whether the view bounds a context-menu scope: a container whose texts
// select as one text (`Semantics::selectable` 1) handles the context menus
// opened inside it as one.
bool has_context_menu_scope(const View& view);
// The outermost view from the view (itself included) to its root that has a
// context-menu scope; null when none has.
View* outermost_flagged_ancestor(View& view);
// False as soon as the view or an ancestor is suppressed or hidden; at the
// top, true only in a window.
bool is_displayed(View& view);
// False without a positive frame size, or when the view or an ancestor is
// hidden or disabled.
bool is_focusable(const View& view);

// The union of `damage` over the subtree, looking below a view only when
// its `subtree_damaged` is set; a view whose visited subtree yields nothing
// loses its `subtree_damaged`.
std::optional<PixelRect> subtree_damage(View& view);
// The union of `visible_rect` over the part of the subtree drawn in the
// last frame that reached it: where its pixels stand on screen now, which a
// move, a resize or a removal must repaint.
std::optional<PixelRect> subtree_drawn_area(const View& view);
// Whether the view or a descendant hosts content.
bool subtree_has_hosted(const View& view);
// Clears `damage` and `subtree_damaged` over the damaged part of the
// subtree, forgetting those views' motion-cache entries.
void clear_subtree_damage(View& view);

// The slot that owns a view while it is attached: releasing it (or assigning
// over it) removes an attached view from its parent first. Navigation page
// changes hold their views in such slots.
class AttachedView {
 public:
  static constexpr std::uint32_t kNotAttached = 0xFFFF'FFFF;
  AttachedView() = default;
  AttachedView(ViewRef view, std::uint32_t marker) : view_(std::move(view)), marker_(marker) {}
  AttachedView(AttachedView&& o) noexcept : view_(std::move(o.view_)), marker_(std::exchange(o.marker_, kNotAttached)) {}
  AttachedView& operator=(AttachedView&& o) noexcept;
  ~AttachedView() { release(); }

  const ViewRef& view() const { return view_; }
  std::uint32_t marker() const { return marker_; }

 private:
  void release();
  ViewRef view_;
  std::uint32_t marker_ = kNotAttached;
};

}  // namespace qel_platform_windows::view
