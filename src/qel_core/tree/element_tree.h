// The element side of node storage: every element the script builds is an
// `ElementNode` in the element slab, found from its NodeId through the id
// table, and owns at most one layout node in the layout tree. This module
// keeps the element children lists (with deferred removal for long lists),
// each parent's list of children that stack on their own, the out-of-flow
// layer counts along the ancestors, inserts an element's layout node among
// its parent's at the place its element order gives, and detaches it when the
// element leaves. Each element also carries the core's kind byte, the event
// kinds the script listens to, its text (text nodes), its dirty bits and its
// rarely set side records; the tree keeps the queues that those feed (dirty
// nodes, text blocks to lay out again).
//
// The tree is the core state that detachment works on: beside the slabs it
// holds the shared-element, overlay and viewport side records of its
// elements and the flags and work lists that a detachment leaves for the
// frame update (`CoreWork`). Removing an element takes it out of all of
// them, so no side record outlives its element.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qel_core/geometry/snap.h"
#include "qel_core/records/chunked_slab.h"
#include "qel_core/records/compact_list.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/layout/layout_tree.h"
#include "qel_core/tree/prop_records.h"
#include "qel_core/tree/scroll_view.h"
#include "qel_core/messages/prop.h"
#include "qel_core/tree/id_table.h"
#include "qel_core/tree/inherited_context.h"
#include "qel_core/tree/layer_record.h"
#include "qel_core/tree/optional_node_key.h"
#include "qel_core/records/node_id.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_core/tree/shared_elements.h"
#include "qel_core/tree/transition_state.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/style/shared_entries.h"
#include "qel_core/style/style_value.h"
#include "qel_core/records/view_update.h"
#include "qel_util/json.h"
#include "qel_util/default_box.h"

namespace qel_core::tree {

inline constexpr const char* kChildOfParent = "child of parent";
inline constexpr const char* kAnchorIsAChild = "anchor is a child";
inline constexpr const char* kBatchedReorderChild = "batched reorder child";
inline constexpr const char* kBlockParentHasLayout = "block parent has layout";

// Mounts a frame makes freely. Past them, children below scroll views and
// cells wait on the deferred list, and the cull pass paces the re-mounts of
// its near band. A frame that starts while mounts still wait from an
// earlier one starts with them spent.
inline constexpr std::uint64_t kMountBudget = 64;

// The element kinds that detachment treats apart: their layout nodes are not
// children of their parent's layout node.
enum class ElementKind : std::uint8_t {
  view,
  text,
  modal,
  header_item,
  input_accessory,
  canvas,
  shader,
};

// The core's kind byte of an element, numbered apart from the script's
// element kind: text nodes made by CreateText are 2, the five shader tags
// share 18.
enum class NodeKind : std::uint8_t {
  View = 0,
  Text = 1,
  TextNode = 2,
  Image = 3,
  Scroll = 4,
  List = 5,
  Cell = 6,
  Input = 7,
  Stack = 8,
  Screen = 9,
  Modal = 10,
  HeaderItem = 11,
  InputAccessory = 12,
  Canvas = 13,
  WebView = 14,
  Video = 15,
  Native = 16,
  Overlay = 17,
  Shader = 18,
  GpuView = 19,
};

// The platform view kind of an element kind.
records::ViewKind view_kind_of(NodeKind kind);

// The name of an element kind as the script knows it ("View", "Text" ...).
std::string_view node_kind_name(NodeKind kind);
// A warning about one element: the warning's text, the element's kind name
// and its node id, so the developer can tell which element it is.
inline constexpr std::string_view kOnElement = "{}, on {} #{}";

// The event kinds the script listens to on an element: kind k is bit k mod
// 64 of word k div 64.
struct ListenerSet {
  std::uint64_t words[2] = {0, 0};
  static constexpr std::uint8_t kKinds = 128;
  bool has(std::uint8_t kind) const { return kind < kKinds && ((words[kind / 64] >> (kind % 64)) & 1); }
  friend bool operator==(const ListenerSet&, const ListenerSet&) = default;
};

// An atomically counted text: shared names and strings may reach the UI
// thread.
using SharedText = messages::SharedText;

// A node handle: a counted cell holding a node id, shared by the props that
// name the node (engine thread only).
using NodeHandle = reactive::ValueRef;

// How a node follows another node's geometry; the follow step of the frame
// update reads it.
struct FollowRecord {
  NodeHandle handle;
  std::uint32_t word = 0;
  // The script id of the followed node, records::kNoNode for none.
  records::NodeId target = records::kNoNode;
  // The target's options as the prop carries them; meaningful only while a
  // target is set.
  std::uint32_t target_options = 0;
  std::uint32_t state[2] = {0, 0};
  // The follow phase's geometry: the axis followed (false: horizontal),
  // the insets taken off the start and the end of the target's visible
  // extent, and the target followed after the last run (kNoNode: none).
  bool vertical = false;
  float lead_inset = 0;
  float trail_inset = 0;
  records::NodeId last_target = records::kNoNode;
  // How a move from one target to another is animated; none: it jumps.
  std::optional<messages::TransitionSpec> timing;
};

// Two rectangles (x, y, width, height) that component code sets.
struct RectPair {
  std::array<float, 4> first{};
  std::array<float, 4> second{};
};

// A pinch or rotation gesture binding: whether it is on and its gesture id.
struct GesturePair {
  bool enabled = false;
  std::uint32_t id = 0;
};

// A native component element's record: the values and numbers the script
// passes by name, the names changed since the platform last took them, and
// the component's name, set once.
struct NativeComponentRecord {
  // In order of first setting; a removal moves the last entry into the gap.
  std::vector<std::pair<SharedText, std::shared_ptr<const qel_util::JsonValue>>> values;
  // Each name at most once.
  std::vector<SharedText> changed;
  // The names of the named numbers, which refer to them by index; only
  // appended.
  std::vector<SharedText> names;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> numbers;
  SharedText name;
  bool names_changed = false;
  // The component's view mirrors the inherited text values: a change of
  // the inherited font settings sends all its values again.
  bool mirrors_inherited = false;
};

// The element record of a web view (kind 0) or a media player (kind 1): the
// settings a web view reads when it is made, the object fit, and every other
// element prop by sub-kind, for the platform's view.
inline constexpr std::uint8_t kWebViewRecord = 0;
inline constexpr std::uint8_t kMediaPlayerRecord = 1;
struct ElementRecord {
  std::uint8_t kind = kWebViewRecord;
  std::uint8_t incognito = 0;
  std::uint8_t zoomable = 0;
  std::vector<SharedText> url_schemes;
  std::uint8_t object_fit = 0xFF;
  // A web view that styles its page with the inherited text values: a
  // change of the inherited font settings sends its record again.
  std::uint8_t inherited_styling = 0;
  std::vector<messages::PropValue> values;
};

struct TextScaling {
  std::uint32_t settings[2] = {0, 0};
  float max_font_size_multiplier = 0.0f;
  float minimum_font_scale = 0.0f;
  std::uint8_t allow_font_scaling = 2;
  std::uint8_t adjusts_font_size_to_fit = 2;
  std::uint16_t text_flags = 0;
};

// Rarely used per-element state, allocated on first write.
inline constexpr std::uint8_t kAllBorderSides = 0xFF;

// The offsets a sticky element sticks at, as its style gave them; the
// sticky phase computes its range from them.
struct StickySpec {
  style::Rect<style::LengthPercentageAuto> inset;
  friend bool operator==(const StickySpec&, const StickySpec&) = default;
};

// An image source of the element's style that names an application asset,
// with the density variants the asset folder holds (kDensity* bits).
struct AssetImageSource {
  std::string url;
  std::uint8_t variants = 0;
};
inline constexpr std::uint8_t kDensity1x = 0x01;
inline constexpr std::uint8_t kDensity1_5x = 0x02;
inline constexpr std::uint8_t kDensity2x = 0x04;
inline constexpr std::uint8_t kDensity3x = 0x08;
inline constexpr std::uint8_t kDensity4x = 0x10;

// An element's override of how the pointer treats it, and what the overlay
// step last recorded for a window root: whether its content takes the
// pointer, and which content that was.
struct PointerOverride {
  // 0: not set.
  std::uint8_t mode = 0;
  bool recorded = false;
  records::NodeId content_id = 0;
};

struct NodeExtra {
  // Children that have a z-order or a layer of their own.
  std::vector<std::uint32_t> stacked_children;
  std::unique_ptr<FollowRecord> follow;
  std::unique_ptr<RectPair> rect_pair;
  // Present while the element is sticky (on the sticky list).
  std::unique_ptr<StickySpec> sticky;
  SharedText copy_text;
  // `href`: the element's link target (none: not a link).
  SharedText link_target;
  // The data flags a component sets on the element (prop kind 97): the
  // names its data variants (`data-open:`) and its group members'
  // group-data variants test, byte-exact.
  std::vector<SharedText> data_flags;
  TextScaling text_scaling;
  GesturePair pinch;
  GesturePair rotation;
  // The two pan gesture pairs (x, then y).
  std::array<GesturePair, 2> pan{};
  // Native component elements only.
  std::unique_ptr<NativeComponentRecord> native_component;
  // Web views and media players only.
  std::unique_ptr<ElementRecord> element_record;
  // Image elements only.
  std::unique_ptr<ImageRecord> image;
  // Shader elements only.
  std::unique_ptr<ShaderRecord> shader;
  // A text input's built-in bar: the key of the input it scrolls for.
  std::uint32_t scroll_target = layout::kNoNode;
  // The `inputWordB` text setting of elements that are no text inputs.
  std::optional<std::uint32_t> input_word_b;
  float elevation = 0.0f;
  // Non-zero: a newly inserted child is invalidated with 0x81.
  std::uint32_t child_invalidation = 0;
  // 2: none.
  std::uint8_t backdrop_kind = 2;
  std::uint8_t backdrop_payload[2] = {0, 0};
  std::uint8_t backdrop_material = 0;
  std::uint8_t window_backdrop = 0;
  std::uint8_t parent_corners = 0;
  // In terminal layout, the border sides the layout kept for a bordered
  // element (1 top, 2 right, 4 bottom, 8 left); its paint draws no other.
  // kAllBorderSides: the sides its style gives.
  std::uint8_t terminal_border_sides = kAllBorderSides;
  std::uint8_t extra_flag = 0;
  bool layer = false;
  // Animated values drive some of the element's style properties: a view
  // made for it is sent its animation bindings.
  bool animated = false;
  // -1: no order in the top layer.
  std::int32_t top_layer_order = -1;
  // Whether `stacked_children` stands in tree order; when not, the anchor
  // search rebuilds it before it relies on that order.
  bool stacked_sorted = true;
  // The attachments of a text element's block as the UI thread was last
  // told of them, in text order.
  std::vector<records::NodeId> attachments;
  // How far the element's children reach beyond its box, as its view was
  // last told (HitRect): a rectangle relative to its box that holds the box
  // and what spills out of it; none while nothing spills.
  std::optional<records::RectF> overflow;
  // Scroll views, lists and inputs: the layout style their classes and
  // inline style give, from which the layout input their layout node holds
  // is derived (see `classes::Resolver::refresh_layout_input`); none until
  // their first style, which derives from the default style.
  layout::SharedLayoutStyle base_layout;
  // Scroll and list elements: their scroll props.
  std::unique_ptr<ScrollSettings> scroll_settings;
  std::unique_ptr<PointerOverride> pointer_override;
  // The two asset image sources of the element's style, when it has any.
  std::unique_ptr<std::array<AssetImageSource, 2>> asset_sources;
  // Modals: the bottom line of the modal's space.
  std::optional<float> modal_bottom;
  // Modals: whether the overlay pass took the modal's view out of its
  // parent's view; none until the pass first detached it.
  std::optional<bool> modal_detached;
  // The on-screen keyboard does not reach below the element (a window of
  // its own: the keyboard inset belongs to the main window), so
  // `env(keyboard-inset-height)` is 0 there.
  bool keyboard_stop = false;
};

// The rarely set interaction settings of an element, made with these
// defaults on first write: optional texts and records empty (a monostate
// record is none), two-state bytes 2, other enumerated bytes 0xFF when they
// have an unset value, floats 0.
struct NodeInteraction {
  std::uint8_t flag_a = 2;
  std::uint8_t flag_b = 2;
  std::uint8_t flag_c = 2;
  std::uint8_t flag_d = 2;
  std::uint8_t flag_e = 2;
  std::array<float, 4> hit_slop{};
  SharedText interaction_text;
  SharedText test_id;
  std::optional<float> delay_long_press;
  std::uint8_t element = 0xFF;
  std::uint8_t window_drag = 2;
  std::uint8_t window_control = 0xFF;
  std::uint8_t window_resize = 0xFF;
  std::uint8_t focusable = 2;
  std::uint8_t selectable = 2;
  // Records whose shape belongs to the platform side; each is kept as the
  // prop value carried it (an empty payload is none) and compared
  // structurally.
  messages::PropValue pan_activation;
  messages::PropValue ripple;
  messages::PropValue capture_keys;
  messages::PropValue selection_menu;
  // Set: the element takes no events bubbled up from its descendants.
  bool no_bubbling = false;
};

// The focus and event scope of an element.
struct ScopeRecord {
  // 0: no handler; any other value names a kind of handler.
  std::uint8_t handler = 0;
  // 255: no marker.
  std::uint8_t marker = 255;
};

// Pointer interaction bits that make content interactive for hit-through.
inline constexpr std::uint8_t kPointerPressable = 0x08;
inline constexpr std::uint8_t kPointerDraggable = 0x10;

// Interaction state bits of an element (the UI side reports them; class
// resolution keeps them).
inline constexpr std::uint16_t kStateFocus = 0x0004;
inline constexpr std::uint16_t kStateDisabled = 0x0008;

// Interaction needs: what the platform tracks for the element.
inline constexpr std::uint8_t kNeedHover = 0x02;
inline constexpr std::uint8_t kNeedOutsidePress = 0x04;
// The element anchors a hover overlay: the pointer entering and leaving it
// is reported whether or not anything listens.
inline constexpr std::uint8_t kNeedHoverAnchor = 0x08;

// Work flags of an element: membership in the core's work lists.
inline constexpr std::uint8_t kWorkInParentSet = 0x1;
inline constexpr std::uint8_t kWorkChildrenChanged = 0x2;
inline constexpr std::uint8_t kWorkScopeChanged = 0x8;

// What few elements set, kept out of the element node in a record made on
// first use (`ElementNode::side_mut`): the event kinds listened to, the
// stacking order and paint split, and the records of the kinds and props
// that need one. A plain element (a box with a style) never makes it.
// The counts an element keeps of its subtree. They are other than 0 only
// along the ancestors of layers and cull-watched elements, so they live in
// the side record and read as 0 while there is none.
struct SubtreeCounts {
  // Out-of-flow layers (overlays, shaders) in the subtree, the element's own
  // included; every ancestor's count includes its descendants'.
  std::int32_t marks = 0;
  // Two counts of the subtree, kept along the ancestors by insertion and
  // removal up to the first element that paints in a layer of its own.
  // The first counts the cull-watched elements (`cull_watched`, kept by
  // tree/cull's `update_node_visibility`): a subtree holding none lies
  // inside its layout box and looks the same until its layout changes, so
  // the cull pass may take it out as one piece.
  std::int32_t totals[2] = {0, 0};
  // The layers in the subtree (overlay elements and elements hosted as an
  // overlay layer), the element's own included; insertion and removal
  // carry a child's count to every ancestor. `tree::sync_overlay_node`
  // walks down only where it is not 0.
  std::uint32_t overlay_descendants = 0;
};

struct NodeSide {
  ListenerSet listeners;
  std::int32_t z_index = 0;
  std::uint32_t paint_split = 0;
  SubtreeCounts counts;
  classes::ClassMarks class_marks;
  std::unique_ptr<NodeInteraction> interaction;
  std::unique_ptr<ScrollViewRecord> scroll_view;
  std::unique_ptr<InputRecord> input;
  std::unique_ptr<ScreenRecord> screen;
  std::unique_ptr<LayerRecord> layer;
  std::unique_ptr<AccessibilityRecord> accessibility;
};

// Every element of a page has one, and the slab's pages are written as the
// elements are made, so the node holds what a plain element uses: the
// fields are ordered so that no padding falls between them, the two-state
// fields are single bits, and what few elements set waits in `side` (and
// in `extra` and `interaction`'s records, made the same way).
// An element's children's keys in order.
using ChildList = records::CompactList<std::uint32_t>;

struct ElementNode {
  // The layout node's key and the script's id share the first word.
  OptionalNodeKey layout;
  records::NodeId id = 0;
  // The children's keys in order (one pointer; a leaf holds none).
  ChildList children;
  std::unique_ptr<NodeExtra> extra;
  std::unique_ptr<NodeSide> side;
  // The declarations of the element's inline style, in the order made;
  // elements that set equal style objects share one list.
  style::SharedEntries inline_style;
  // The computed style made from them (and the element's classes), shared
  // with the element's visual props; none until a style is set.
  std::shared_ptr<const style::ComputedStyle> computed_style;
  // The text of a text node; other elements hold no block.
  qel_util::DefaultBox<std::string> text;
  // The inherited text context it received from its parent (see
  // tree/inherited_context.h); none: the default at the top of the tree.
  InheritedContextRef inherited;
  // Class resolution's record of the node.
  tree::classes::NodeStyle class_state;
  std::uint32_t parent = layout::kNoNode;
  // One past the last child whose view was placed in this element's view in
  // the normal order (stacking (0, false)); never below the true figure, so
  // anchor searches among the normal-order views stop there.
  std::uint32_t placed_count = 0;
  // The height of the subtree (0 for a leaf), as an upper bound: insertions
  // raise it along the ancestors, removals leave it.
  std::uint32_t height = 0;
  // Bits of what changed since the frame update last took the node.
  std::uint32_t dirty = 0;
  // The frame last sent to the UI thread, in the parent view's
  // coordinates (points, snapped); NaN until one was sent.
  std::array<float, 4> frame{kNoFrame, kNoFrame, kNoFrame, kNoFrame};
  // The element's box in window coordinates, snapped; NaN until laid out.
  std::array<float, 4> window_rect{kNoFrame, kNoFrame, kNoFrame, kNoFrame};
  // What its parent handed the element at its last geometry commit: the
  // parent's window position (unsnapped) with the per-axis carries (the
  // parent's near edge pulled back a device pixel), and the scale pair it
  // was committed at. A carry of `kNoCommittedParent` stores none and makes
  // the next commit run in full.
  geometry::ParentOrigin committed_parent{0, 0, kNoCommittedParent, kNoCommittedParent};
  std::array<float, 2> committed_scale{0, 0};
  // Interaction state bits (kState*).
  std::uint16_t state_bits = 0;
  // The interaction states (pressed, hovered) its classes follow, which the
  // element's view reports back as they change (sent as SetInputFlags).
  std::uint16_t reported_states = 0;
  ElementKind kind = ElementKind::view;
  NodeKind node_kind = NodeKind::View;
  // The `nodeFlag` byte.
  std::uint8_t node_flag = 0;
  std::optional<ScopeRecord> scope;
  // kWork* bits.
  std::uint8_t work_flags = 0;
  // The hit-test mode sent with the paint record, resolved from the
  // pointer-events settings of the element and its ancestors: 0 auto, 1
  // none, 2 box-none (only children take pointer events), 3 the element
  // alone. Engine-side hit testing reads it too.
  std::uint8_t hit_mode = 0;
  // kNeed* bits.
  std::uint8_t interaction_needs = 0;
  // The overlay role byte: which of the overlay dismissal lists name the
  // element (tree::kRole* bits); the event mask sync carries it.
  std::uint8_t overlay_roles = 0;
  // The environment inputs the element's resolved classes depend on
  // (kDepends* bits), kept by class resolution.
  std::uint8_t environment_dependencies = 0;
  // kPointer* bits of how the element takes the pointer.
  std::uint8_t pointer_interaction = 0;

  // The element may draw outside its layout box, or change its look
  // without a layout change: it is counted in `subtree_totals(0)`.
  bool cull_watched : 1 = false;
  bool inline_text : 1 = false;
  bool outside_flow : 1 = false;
  bool top_layer : 1 = false;
  bool visible : 1 = false;
  bool children_stale : 1 = false;
  // On the dirty-node list.
  bool queued : 1 = false;
  // On the list of text blocks to lay out again.
  bool text_queued : 1 = false;
  // The paint record last sent draws the focus ring inside the box, since
  // an ancestor would clip it outside (tree/focus_ring.h).
  bool ring_inside : 1 = false;
  // A list row laid out as a root of its own in this frame.
  bool row_laid_out : 1 = false;
  // A plain view whose size is estimated from its laid-out siblings, and
  // whether that estimate stopped (it came near the visible area).
  bool size_estimated : 1 = false;
  bool estimate_paused : 1 = false;
  // A list row the list layout hid (a stale row near the viewport) or
  // parked (kept out of sight away from it); neither is drawn.
  bool list_hidden : 1 = false;
  bool list_parked : 1 = false;
  // A placement change waits for the frame update, which repaints the
  // element's layer itself.
  bool placement_pending : 1 = false;
  // Mounting: `mounted` while the element belongs to the root's mounted
  // tree; `view_created` once its view was made on the UI thread;
  // `view_inserted` while that view sits inside its parent's view (it stays
  // set below a view taken out of its parent).
  bool mounted : 1 = false;
  bool view_created : 1 = false;
  bool view_inserted : 1 = false;
  // Queued for the text measuring phase.
  bool text_layout_queued : 1 = false;
  // Queued for the overflow extents of the frame update.
  bool overflow_queued : 1 = false;
  // Listed in `CoreState::revealed`.
  bool revealed_queued : 1 = false;
  // Pan events are allowed.
  bool pan_enabled : 1 = false;
  // The element does not take outside presses although it tracks them.
  bool outside_press_opt_out : 1 = false;
  // The element and its subtree are never hit.
  bool hit_excluded : 1 = false;
  // Asked to be restyled by the next frame update.
  bool restyle : 1 = false;
  // Drawn moving with a pacing ancestor.
  bool paced : 1 = false;
  // A built-in scroll bar that the core made for the view it sits in.
  bool builtin_bar : 1 = false;
  // Hosted as an overlay layer because its style asks for one (overlay
  // elements are layers by kind): lifted out of its parent's flow.
  bool overlay_layer : 1 = false;
  // On the deferred list: the mount budget held the element back, and the
  // frame update's paced attaching mounts it.
  bool attach_pending : 1 = false;
  // The element waits for the cull pass to mount it (its subtree is not
  // mounted while its parent is): the pass took its view out of its scroll
  // view's, or its mount left it unmounted in a culling scope.
  bool culled : 1 = false;
  // Set on an element that a `none` pointer-events mode reaches when some
  // element below it sets another mode of its own (classes::
  // propagate_class_mode); its hit-test mode is then box-none.
  bool descendant_mode : 1 = false;
  // Set by the hit-test mode resolution on an element that a mode other
  // than auto reaches (its own, its parent's, or a covering `none` above
  // it): moving it, or moving an element under it, changes what its
  // region resolves to, so such moves queue the region again.
  bool in_mode_region : 1 = false;

  // The side record's fields, read as their defaults while there is none.
  // The event kinds the script listens to.
  const ListenerSet& listeners() const { return side ? side->listeners : kNoListeners; }
  // The z-order among its siblings.
  std::int32_t z_index() const { return side ? side->z_index : 0; }
  void set_z_index(std::int32_t order) {
    if (side || order != 0) side_mut().z_index = order;
  }
  // One past the last child that has a side record (`extra`) and yet stacks
  // in the normal order, kept as children come and go; 0: none.
  std::uint32_t paint_split() const { return side ? side->paint_split : 0; }
  void set_paint_split(std::uint32_t split) {
    if (side || split != 0) side_mut().paint_split = split;
  }
  // The rarely set interaction settings (`node_interaction_mut` makes them).
  NodeInteraction* interaction() const { return side ? side->interaction.get() : nullptr; }
  // Scroll and list elements: their scroll view record.
  ScrollViewRecord* scroll_view() const { return side ? side->scroll_view.get() : nullptr; }
  // Text inputs: the input record.
  InputRecord* input() const { return side ? side->input.get() : nullptr; }
  // Screens, modals and header items: the presentation record.
  ScreenRecord* screen() const { return side ? side->screen.get() : nullptr; }
  // Screens, modals, header items, input accessories and overlays: the
  // layer record of a root laid out on its own.
  LayerRecord* layer() const { return side ? side->layer.get() : nullptr; }
  // Made on the first accessibility prop, `nativeID` or `selectionMenu`.
  AccessibilityRecord* accessibility() const { return side ? side->accessibility.get() : nullptr; }
  // The subtree counts (`SubtreeCounts`).
  std::int32_t subtree_marks() const { return side ? side->counts.marks : 0; }
  std::int32_t subtree_totals(std::size_t which) const { return side ? side->counts.totals[which] : 0; }
  std::uint32_t overlay_descendants() const { return side ? side->counts.overlay_descendants : 0; }
  // Makes the side record; the tree's insertion and removal keep the counts.
  SubtreeCounts& subtree_counts_mut() { return side_mut().counts; }
  // Class resolution's `ch` and group bookkeeping (`classes::ClassMarks`);
  // `class_marks_mut` makes the side record.
  const classes::ClassMarks& class_marks() const { return side ? side->class_marks : kNoClassMarks; }
  classes::ClassMarks& class_marks_mut() { return side_mut().class_marks; }
  NodeSide& side_mut() {
    if (!side) side = std::make_unique<NodeSide>();
    return *side;
  }

  static constexpr float kNoFrame = std::numeric_limits<float>::quiet_NaN();
  static constexpr std::uint8_t kNoCommittedParent = 2;
  static constexpr ListenerSet kNoListeners{};
  static constexpr classes::ClassMarks kNoClassMarks{};
};

class ElementTree;

// Whether the element is fixed (its layout style's position) or placed
// outside its parent's layout.
bool fixed_or_out_of_layout(const ElementTree& tree, const ElementNode& node);

// Whether the core positions the element on its own, as a root of its own
// layout: screens, modals, header items, input accessories, overlays,
// overlay layers and built-in scroll bars.
bool is_separately_positioned(const ElementNode& node);

// Whether the element's own layout node has display none.
bool displays_none(const ElementTree& tree, const ElementNode& node);

// Whether the element can show: the chain of parents from it reaches the
// root, and no element on the way has a layout node whose display is none.
bool is_shown(const ElementTree& tree, std::uint32_t key);

// Whether the element is disabled: its disabled state bit, or its
// `disabled` interaction setting.
bool is_disabled(const ElementNode& node);

// The per-thread record that readers of an element without `NodeExtra` see.
const NodeExtra& node_extra_or_default(const ElementNode& node);
NodeExtra& node_extra_mut(ElementNode& node);
// The interaction record, made with its defaults on first use.
NodeInteraction& node_interaction_mut(ElementNode& node);
// (z-order, own layer or sticky position); (0, false) is the default
// stacking.
std::pair<std::int32_t, bool> node_stacking(const ElementNode& node);

struct DetachFlags {
  // The caller edits the parent's children list itself.
  bool keep_parent_list = false;
  // A long list may defer the removal to one filtering pass.
  bool allow_deferred = false;
  // A visible element leaving a visible parent is reported as a visual
  // change of its layer.
  bool refresh_layer = false;
};

// The visual-change kind of a layer that lost an element.
inline constexpr std::uint8_t kVisualLayerLeft = 7;

// What detachments and removals leave for the frame update, which reads and
// clears it, beside the tree's own flags and queues.
struct CoreWork {
  bool header_changed = false;
  // The header of the screen needs its items again.
  bool header_flag = false;
  bool scope_changed = false;
  bool frame_requested = false;
  // Header items alive in the tree.
  std::uint64_t header_items = 0;
  // Ids of the header items registered with their screen's header.
  std::unordered_set<records::NodeId> header_item_table;
  // Parents whose children changed: the parent set (kWorkInParentSet) and
  // the parent work list (kWorkChildrenChanged, kWorkScopeChanged).
  std::vector<std::uint32_t> parent_set;
  std::vector<std::uint32_t> parent_work;
  // Out-of-flow layers (shaders, elements outside the flow) that left.
  std::vector<std::uint32_t> detached_layers;
  // With focus scopes tracked: (element that left, topmost marker-1 ancestor
  // of the nearest run of marker-1 ancestors).
  bool tracks_focus_scopes = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> focus_list;
  bool records_parent_ids = false;
  std::vector<records::NodeId> parent_ids;
  // (kind, element id).
  std::vector<std::pair<std::uint8_t, records::NodeId>> visual_changes;
  bool tracks_layer_parents = false;
  std::vector<std::uint32_t> layer_parents;
  // Element keys that depend on a node id, and the dependents to update.
  std::unordered_map<records::NodeId, std::vector<std::uint32_t>> dependents;
  std::vector<std::uint32_t> dependent_work;
};

// What the removal of an element leaves to its caller.
struct RemovedElement {
  // Children that named the element as their parent, now without parent.
  std::vector<std::uint32_t> orphans;
  // Overlays were anchored to the element's id.
  bool anchored_overlays = false;
};

// Asks `create_element` for a layout node with the default layout style.
struct DefaultLayoutStyle {};
inline constexpr DefaultLayoutStyle kDefaultLayoutStyle{};

class ElementTree {
 public:
  // Out of line: the members below make these large, and most of the core's
  // files include the tree.
  ElementTree();
  ElementTree(ElementTree&&) noexcept;
  ElementTree& operator=(ElementTree&&) noexcept;
  ~ElementTree();
  // Creates an element; with a layout style it gets a layout node.
  std::uint32_t create_element(records::NodeId id, ElementKind kind,
                               const std::optional<layout::LayoutStyleRecord>& layout_style,
                               NodeKind node_kind = NodeKind::View);
  // Creates an element whose layout node has the default style, which the
  // layout tree hands out without interning it again.
  std::uint32_t create_element(records::NodeId id, ElementKind kind, DefaultLayoutStyle,
                               NodeKind node_kind = NodeKind::View);
  // Appends a detached element to a parent's children (and its layout node
  // to the parent's layout node when both take part in layout).
  void append_child(std::uint32_t parent, std::uint32_t child);
  // Inserts a detached element into a parent's children before `anchor`, a
  // child of the parent. Its layout node goes before the layout node of the
  // next following sibling that is in the parent's layout flow, or after
  // the last one. Under a text element the child becomes an inline span.
  void insert_child(std::uint32_t parent, std::uint32_t child, std::optional<std::uint32_t> anchor);
  // Moves children within one plain parent in one step (the batched
  // reorder): `order` becomes the parent's child array (its children and
  // the detached elements among `moved`, each once), `layout_keys` its
  // layout children in that order. Only the `moved` elements (children
  // whose place changed, or detached elements joining; given as (index in
  // `order`, key), by index) are unmounted and mounted again at their new
  // paint position, restyled for their new siblings and have their layout
  // path marked. A moved element not at its index stops the thread with
  // "batched reorder child". The caller has checked that every element
  // fits: a view kind taking part in the parent's layout, stacking in the
  // normal order, no cycle.
  void reorder_children(std::uint32_t parent, std::vector<std::uint32_t> order,
                        std::span<const layout::NodeKey> layout_keys,
                        std::span<const std::pair<std::size_t, std::uint32_t>> moved);
  // Puts the detached element `fresh` into the place of the child `old`,
  // which stands at `index` of the parent's children and whose layout node
  // stands at `layout_index` of the parent's layout children: one slot of
  // each changes, `old` is left without parent (its layout node too), and
  // `fresh` is mounted at that place. The caller has checked that both are
  // leaf-like views taking part in the parent's layout, with no cycle.
  void replace_child(std::uint32_t parent, std::size_t index, std::size_t layout_index, std::uint32_t old,
                     std::uint32_t fresh);
  // Detaches an element from its parent and brings every count, side record
  // and work list up to date; departing shared elements leave their records
  // first.
  void detach_node(std::uint32_t child, DetachFlags flags);
  // Detaches with deferral and the layer refresh allowed.
  void detach_node_by_key(std::uint32_t key);
  // The same by node id; an unknown id or an element without parent does
  // nothing.
  void detach_node_by_id(records::NodeId id);
  // Removes an element, in this order: detaches it when it has a parent,
  // forgets it in the shared-element tables, unregisters its scroll state,
  // requests the frame for its dependents, takes it out of the slab and the
  // id table, forgets its overlay record and the overlays anchored to it, and
  // removes its layout node. Its children are left without parent. The
  // overlay host entry of the element is the caller's
  // (`tree::remove_host_entry`), since it removes other elements.
  RemovedElement remove_element(std::uint32_t key);
  // With `queue` the dependents of `id` not yet listed join the dependent
  // work list; an id with dependents requests a frame either way.
  void queue_dependents(records::NodeId id, bool queue);
  // The scope whose content changed when the element's children changed;
  // sets the scope-changed flag when that is the root scope (1) or the
  // header item itself.
  records::NodeId note_scope_change(std::uint32_t key);
  // The id of the nearest registered header item above the element, 1 when
  // there is none.
  records::NodeId header_scope_of(std::uint32_t key) const;
  // Filters a stale children list once.
  void compact_children(std::uint32_t key);
  // After the element's stacking pair (`node_stacking`: its z-index, a
  // sticky position) changed from `before`: the parent's list of children
  // with a stacking of their own (which the hit test and the paint order
  // search) follows, and a view in its parent's view moves to its new place
  // in paint order. Nothing happens when the pair is the same.
  void restack(std::uint32_t key, std::pair<std::int32_t, bool> before);
  // Keeps the element in its parent's stacked children as its stacking
  // asks, and queues the insertion of its view at its paint-order place
  // among its siblings' views when both views are in place.
  void replace_in_paint_order(std::uint32_t key);
  // Filters every children list that a deferred removal left stale.
  void drain_stale_parents();

  // ORs bits into the element's dirty word and queues it once on the
  // dirty-node list. Paint bits (0x81) set `frame_needed` for a paced
  // element, or, while the pacing list is not empty, for one with transform
  // steps.
  void invalidate_node(std::uint32_t key, std::uint32_t bits);
  // From an element up through inline spans to the enclosing text element,
  // whose text block is queued once to be laid out again. A text element
  // standing alone is its own block; an element outside any text changes
  // nothing.
  void mark_text_block_dirty(std::uint32_t key);
  // After a change of the font settings it inherits: a web view whose
  // record asks for inherited styling is marked for its record
  // (kMediaSource), a native component that mirrors inherited values has
  // every value listed to go again (kNativeProps); any other element is
  // left alone.
  void mark_inherited_native_props(std::uint32_t key);
  // Switches the element between an inline piece of the text it stands in
  // (laid out by that text's block, without a view of its own) and a block
  // of its own. A text element that becomes a block has its own text laid
  // out as a block; one that becomes a piece loses its view, which the
  // enclosing text draws instead. Either way the enclosing text is laid out
  // again, and the overlay pass looks at the layers below it (and at the
  // touch anchors when it is one). The element keeps its layout node both
  // ways, so what culling watches does not change: a text child lays out
  // as its own box whenever it is not a piece.
  void set_inline_in_text(std::uint32_t key, bool inline_piece);
  // The inherited text contexts (tree/inherited_context.cpp). After a
  // change of the element's inheritable text style: its children receive
  // its context again, and so on down while a node's context changes by
  // value; a text element has its block queued, an input its text block
  // and props marked. `receive_inherited_context` does the same for an
  // element just inserted, from its new parent's context.
  void refresh_inherited_context(std::uint32_t key);
  void receive_inherited_context(std::uint32_t child);
  // Elements whose received context changed by value, over the tree's life
  // (tests).
  std::uint64_t context_changes() const { return context_changes_; }
  // The exact height of an element's subtree, written back as the stored
  // height of every element in it.
  std::uint32_t exact_height(std::uint32_t key);
  // The enclosing text element of an element, or none.
  std::optional<std::uint32_t> text_block_of(std::uint32_t key) const;
  // Whether the element hangs under the root (the first element made).
  bool is_displayed(std::uint32_t key) const;
  const std::vector<std::uint32_t>& dirty_nodes() const { return dirty_nodes_; }
  const std::vector<std::uint32_t>& dirty_text_blocks() const { return dirty_text_blocks_; }
  // The same two queues for the op batch to edit: what a style it applies
  // ahead of its place queued is taken off their ends and put back when the
  // batch reaches that place (commands/batch.cpp), the nodes' queued marks
  // left as they were set.
  std::vector<std::uint32_t>& dirty_nodes_mut() { return dirty_nodes_; }
  std::vector<std::uint32_t>& dirty_text_blocks_mut() { return dirty_text_blocks_; }
  // The queues as they stand: they may still hold keys of elements removed
  // since they were queued.
  //
  // The take functions hand the queues to the frame update and empty them,
  // leaving out removed elements; the dirty words are left for the frame
  // update to read and clear.
  std::vector<std::uint32_t> take_dirty_nodes();
  std::vector<std::uint32_t> take_dirty_text_blocks();
  // Hands a taken queue's storage back, emptied, when nothing was queued
  // meanwhile.
  void give_back_dirty_nodes(std::vector<std::uint32_t> storage);
  // The view updates that mounting and releasing make (CreateView,
  // InsertView, RemoveView, ReleaseView) and, behind them, those of the
  // frame pipeline: one queue, so the UI thread gets them in order.
  std::vector<records::ViewUpdate>& view_updates() { return view_updates_; }
  const std::vector<records::ViewUpdate>& view_updates() const { return view_updates_; }
  // Changes every time the queue is handed over, so that a position noted
  // in it is known to be stale.
  std::uint64_t view_update_stamp() const { return view_update_stamp_; }
  std::vector<records::ViewUpdate> take_view_updates() {
    ++view_update_stamp_;
    handed_content_size_ = std::exchange(queued_content_size_, false);
    return std::exchange(view_updates_, {});
  }
  // A scroll view's or a list's content size joins the queue through here,
  // so that whoever takes the queue knows whether it holds one without
  // reading it (a page's start hands over hundreds of thousands).
  void queue_content_size(const records::SetContentSize& size) {
    view_updates_.emplace_back(size);
    queued_content_size_ = true;
  }
  // Whether the queue last taken may hold a SetContentSize.
  bool handed_content_size() const { return handed_content_size_; }
  // The root element's key (kNoNode before it exists).
  std::uint32_t root() const { return root_; }
  bool frame_needed() const { return frame_needed_; }
  // The ancestors whose children are paced.
  std::vector<std::uint32_t>& pacing_list() { return pacing_list_; }
  // The deferred list: elements waiting to be mounted, (key, NodeId) in
  // the order they were deferred. Past kMountBudget mounts in a frame, an
  // element that would mount below a scroll view or a cell (outside any
  // culling scope) waits here for the paced attaching of the frame update.
  std::vector<std::pair<std::uint32_t, records::NodeId>>& pending_attach() { return pending_attach_; }
  const std::vector<std::pair<std::uint32_t, records::NodeId>>& pending_attach() const { return pending_attach_; }
  // Set while the paced attaching mounts deferred elements: their own
  // descendants below scroll views and cells are deferred in turn, whatever
  // the mount count.
  void set_mount_replay(bool on) { mount_replay_ = on; }
  // The scroll view whose cull pass decides for the children of `key`: the
  // nearest scroll view above (or at) `key` that does not zoom, reached
  // through plain containers (views, stacks, GPU views) that are laid out
  // in their parent's flow and only translated. None in terminal layout,
  // or when the walk meets anything else first (a cell, a list, a layer of
  // its own, a kind that draws its own content, the top).
  std::optional<std::uint32_t> culling_scope(std::uint32_t key) const;
  // Mounts a waiting element, which stands at `index` of its mounted
  // parent's children, with its subtree.
  void mount_waiting(std::uint32_t key, std::size_t index);
  void set_frame_needed(bool on) { frame_needed_ = on; }

  // The sibling before whose view a child standing at `index` of the
  // parent's children goes into the parent's view, whose views stand in
  // paint order (by stacking, then tree order): the first placed view that
  // paints above it, none (the end) when no placed view does.
  std::optional<records::NodeId> view_anchor_of(std::uint32_t parent, std::uint32_t child, std::size_t index);

  // The element itself or its nearest ancestor with a layout node.
  std::optional<std::uint32_t> nearest_laid_out(std::uint32_t key) const;

  // The look-ups are made in place: each is a few loads and compares, and
  // the op batch makes some thirty an element.
  [[gnu::always_inline]] const ElementNode& element(std::uint32_t key) const { return elements_.at(key); }
  [[gnu::always_inline]] ElementNode& element_mut(std::uint32_t key) { return elements_.at_mut(key); }
  [[gnu::always_inline]] bool contains(std::uint32_t key) const { return elements_.get(key) != nullptr; }
  // The keys of the live scroll views (`NodeKind::Scroll`), ascending:
  // what looks only at scroll views walks these, not every element.
  const std::vector<std::uint32_t>& scroll_views() const { return scroll_views_; }
  // An element that became a scroll view after it was made.
  void note_scroll_view(std::uint32_t key);
  // Visits every live element as (key, element) in slab order.
  template <class F>
  void for_each_element(F&& visit) const {
    elements_.for_each([&](std::uint64_t key, const ElementNode& n) { visit(static_cast<std::uint32_t>(key), n); });
  }
  std::optional<std::uint32_t> find(records::NodeId id) const { return ids_.get(id); }
  // A second id for a live element (the element keeps its own id), and
  // forgetting such an id. Unmapping an element's own id is refused.
  void map_id(records::NodeId id, std::uint32_t key) { ids_.insert(id, key); }
  void unmap_id(records::NodeId id) {
    if (std::optional<std::uint32_t> key = ids_.get(id); key && elements_.at(*key).id != id) ids_.remove(id);
  }
  layout::LayoutTree& layout_tree() { return layout_; }
  const layout::LayoutTree& layout_tree() const { return layout_; }
  // Class resolution over this tree: its context (compiler, shared-style
  // cache, environment, viewport) and the operations on it.
  tree::classes::ClassContext& class_context() { return classes_; }
  const tree::classes::ClassContext& class_context() const { return classes_; }
  tree::classes::Resolver classes() { return tree::classes::Resolver(*this, classes_); }
  tree::SharedState& shared() { return shared_; }
  const tree::SharedState& shared() const { return shared_; }
  // What insertions, mounting and frame changes leave for the watch step's
  // commit steps.
  tree::CommitMarks& commit_marks() { return commit_marks_; }
  const tree::CommitMarks& commit_marks() const { return commit_marks_; }
  // The modal elements that are registered (by node id): a node finds its
  // nearest registered modal ancestor among them.
  void set_modal_registered(records::NodeId id, bool registered) {
    if (registered) {
      modal_registry_.insert(id);
    } else {
      modal_registry_.erase(id);
    }
  }
  const std::unordered_set<records::NodeId>& modal_registry() const { return modal_registry_; }
  tree::OverlayState& overlays() { return overlays_; }
  const tree::OverlayState& overlays() const { return overlays_; }
  tree::ViewportState& viewports() { return viewports_; }
  const tree::ViewportState& viewports() const { return viewports_; }
  CoreWork& work() { return work_; }
  const CoreWork& work() const { return work_; }

  const std::vector<std::uint32_t>& stale_parents() const { return stale_parents_; }
  bool tree_changed() const { return tree_changed_; }
  bool layout_changed() const { return layout_changed_; }

 // Elements of these kinds never join their parent's layout children.
  static bool keeps_layout_apart(const ElementNode& n);

 private:
  // Compacts a parent already taken off the stale list.
  void compact_listed(std::uint32_t key);
  std::uint32_t insert_element(records::NodeId id, ElementKind kind, NodeKind node_kind,
                               std::optional<layout::NodeKey> layout);
  void add_counts_to_ancestors(std::uint32_t from, std::int32_t marks, const std::int32_t totals[2],
                               int sign);
  // Adds `sign` times the subtree counts of `child` to those of `parent`
  // and its ancestors (the totals as far as they pass), as `child` is
  // linked to `parent` or taken from it.
  void carry_subtree_counts(std::uint32_t parent, std::uint32_t child, int sign);

 public:
  // Adds `sign` times `count` to the layer count (`overlay_descendants`)
  // of `from` and of every ancestor up to the root.
  void add_overlay_descendants(std::uint32_t from, std::uint32_t count, int sign);
  // Adds `sign` to the out-of-flow layer count (`subtree_marks`) of `key`
  // and of every ancestor up to the root: an overlay or a shader made, an
  // element hosted in a layer of its own or released from it.
  void add_layer_mark(std::uint32_t key, int sign);

 private:

  // Takes the dirty-node queue, or with `text_blocks` the text-block queue,
  // clearing each handed-out element's flag for it.
  std::vector<std::uint32_t> take_queue(std::vector<std::uint32_t>& queue, bool text_blocks);
  // Mounting (mount.cpp).
  // Mounts `top` and its subtree; `top`'s view goes before `anchor`'s.
  void mount_subtree(std::uint32_t top, std::optional<records::NodeId> anchor);
  void unmount_subtree(std::uint32_t top);
  // Mounts a child standing at `index` of its mounted parent's children at
  // its place in paint order, raising the parent's placed count.
  void mount_child(std::uint32_t parent, std::uint32_t child, std::size_t index);
  // Brings a parent's stacked children back into tree order.
  void rebuild_stacked_children(std::uint32_t parent);

 public:
  // Mounts an element (and its subtree) whose parent is mounted without
  // inserting it into the parent's view: the text block does that for its
  // attachments.
  void mount_attachment(std::uint32_t key);
  // Culling: takes a mounted child's view out of its parent's view (a
  // RemoveView), releases the views of its subtree (a ReleaseView each,
  // innermost first) and unmounts it, marking it culled; mounting its
  // parent again leaves it culled. `uncull_child` mounts a culled child of `parent`,
  // standing at `index` of its children, again at its place in paint order.
  void cull_child(std::uint32_t key);
  // The structure generation: advanced by every change of the tree's
  // shape or stacking (links, detachments, removals, z-orders) and by
  // mounts made outside the cull pass. The cull pass keeps its child
  // indexes while it stays, so its own mounts leave it alone
  // (`set_in_cull_pass`).
  std::uint64_t structure_generation() const { return structure_generation_; }
  void set_in_cull_pass(bool on) {
    in_cull_pass_ = on;
    anchor_cursor_ = {};
  }
  // The anchor search that waits to go on among `parent`'s children (the
  // cull pass's cursor) forgets them: their list changed, so the indexes it
  // remembers no longer hold. Called wherever a parent's list changes.
  void clear_waiting_id(std::uint32_t parent) {
    if (anchor_cursor_.parent == parent) anchor_cursor_ = {};
  }
  // Elements mounted since the frame's work budget was reset: past
  // kMountBudget the cull pass paces the re-mounts of its near band.
  std::uint64_t mount_count() const { return mount_count_; }
  void set_mount_count(std::uint64_t count) { mount_count_ = count; }
  void uncull_child(std::uint32_t parent, std::uint32_t key, std::size_t index);
  // Adds `sign` to the cull-watch count (`subtree_totals(0)`) of the element
  // and of its ancestors, as insertion and removal carry the counts.
  void add_cull_watch(std::uint32_t key, int sign);

 private:
  void link_child(std::uint32_t parent, std::uint32_t child, std::size_t position);
  // Queues the element's children with the context it hands them, and
  // works the queue off.
  void push_context_children(std::uint32_t key);
  void run_context_work();
  // Whether a child about to mount under `parent` is left unmounted: in a
  // culling scope (`scope`, the parent's `culling_scope`) a child the cull
  // pass can test is marked culled and left to the pass; outside one, past
  // the frame's mount budget, a child below a scroll view or a cell goes on
  // the deferred list.
  bool defer_mount(std::optional<std::uint32_t> scope, std::uint32_t parent, std::uint32_t child);
  std::size_t layout_insert_index(std::uint32_t parent, std::size_t position) const;
  bool in_parent_layout_flow(const ElementNode& child) const;
  // Adds a just linked child's subtree counts to its ancestors and raises
  // their stored heights.
  void count_linked_child(std::uint32_t parent, std::uint32_t child);
  // What a child of `parent` does when it leaves its place while its parent
  // link stays (a batched move, an in-place replacement): its group counts
  // go, its view is taken out and unmounted.
  void leave_place(std::uint32_t parent, std::uint32_t child);
  // The parent's work lists and flags after its child array was rewritten
  // in place.
  void note_children_rewritten(std::uint32_t parent);
  void queue_parent_work(std::uint32_t parent, std::uint8_t flag);
  void note_focus_scope(std::uint32_t child, std::uint32_t parent);
  void forget_work(std::uint32_t key, const ElementNode& removed);

  records::ChunkedSlab<ElementNode> elements_;
  tree::IdTable ids_;
  layout::LayoutTree layout_;
  std::vector<std::uint32_t> stale_parents_;
  std::unordered_set<records::NodeId> modal_registry_;
  std::vector<std::uint32_t> dirty_nodes_;
  std::vector<std::uint32_t> dirty_text_blocks_;
  // The refresh walk's (element, context) pairs; the storage is kept.
  std::vector<std::pair<std::uint32_t, InheritedContextRef>> context_work_;
  std::uint64_t context_changes_ = 0;
  std::vector<records::ViewUpdate> view_updates_;
  std::uint64_t view_update_stamp_ = 0;
  bool queued_content_size_ = false;
  bool handed_content_size_ = false;
  // The attachment being mounted by `mount_attachment`, whose view its text
  // element inserts.
  std::uint32_t top_attachment_ = layout::kNoNode;
  std::vector<std::pair<std::uint32_t, records::NodeId>> pending_attach_;
  bool mount_replay_ = false;
  tree::SharedState shared_;
  tree::CommitMarks commit_marks_;
  tree::classes::ClassContext classes_;
  tree::OverlayState overlays_;
  tree::ViewportState viewports_;
  CoreWork work_;
  std::vector<std::uint32_t> scroll_views_;
  std::uint32_t root_ = layout::kNoNode;
  bool tree_changed_ = false;
  bool layout_changed_ = false;
  bool frame_needed_ = false;
  std::vector<std::uint32_t> pacing_list_;
  std::vector<std::uint32_t> cull_scratch_;
  std::vector<std::uint32_t> cull_stack_;
  std::uint64_t structure_generation_ = 0;
  std::uint64_t mount_count_ = 0;
  bool in_cull_pass_ = false;
  // The cull pass's last search for a normal-order child's anchor: no
  // placed normal-order child of `parent` lies strictly between
  // `searched_below` and `found`, where the search stopped (at the anchor,
  // or at the placed count when there was none). Rows brought back in
  // order above the displayed ones then start their search there, so the
  // released rows between are walked once a pass instead of once a row.
  // A mount strictly inside that span drops it, and so does any change of
  // the parent's children list (`clear_waiting_id`); the pass starts and
  // ends without one.
  struct AnchorCursor {
    std::uint32_t parent = layout::kNoNode;
    bool layered = false;
    std::size_t searched_below = 0;
    std::size_t found = 0;
  };
  AnchorCursor anchor_cursor_;
};

}  // namespace qel_core::tree
