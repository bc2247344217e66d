// The core's overlay bookkeeping as node storage sees it: each overlay
// element's record (its anchor, its own layout node and where it is listed),
// the overlay lists and maps of the core, and the helpers that find an
// overlay's anchor and take an overlay out of every list when it goes away.
// Unordered lists remove by moving their last entry into the gap, and each
// record keeps its own position, so removals cost O(1).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qel_core/layout/layout_tree.h"
#include "qel_core/records/node_id.h"
#include "qel_core/tree/overlay_hover.h"

namespace qel_core::tree {
class ElementTree;
}

namespace qel_core::tree {

inline constexpr std::uint32_t kNoFrameRequest = 0xFFFFFFFF;

// The action word of the Escape binding that dismisses an open overlay,
// among the root's key bindings; the root's key command event names it in
// its "action" field.
inline constexpr std::uint32_t kDismissOverlayAction = 0xFFFF'FFFEu;

// A timed overlay's duration; nanoseconds kNoDuration means none.
inline constexpr std::uint32_t kNoDuration = 0xFFFFFFFF;
struct OverlayDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = kNoDuration;
  bool set() const { return nanoseconds != kNoDuration; }
  friend bool operator==(const OverlayDuration&, const OverlayDuration&) = default;
};

// The cached placement byte when nothing is cached.
inline constexpr std::uint8_t kNoCachedPlacement = 0xFF;

// Requested anchor kinds (option 13): none, a node by id, unset.
inline constexpr std::uint32_t kAnchorNone = 0;
inline constexpr std::uint32_t kAnchorNode = 1;
inline constexpr std::uint32_t kAnchorUnset = 2;

// The placement sides an overlay can take against its anchor.
inline constexpr std::uint8_t kSideTop = 0;
inline constexpr std::uint8_t kSideBottom = 1;
inline constexpr std::uint8_t kSideLeft = 2;
inline constexpr std::uint8_t kSideRight = 3;
inline constexpr std::uint8_t kNoSide = 0xFF;

// An anchor as the placement used it: a rectangle in window points and
// whether it is an element's (which can hide) or a fixed point or
// rectangle the props gave.
struct PlacedAnchor {
  std::array<float, 4> rect{};
  bool element = false;
  // The element's id when `element`.
  records::NodeId id = 0;
  friend bool operator==(const PlacedAnchor&, const PlacedAnchor&) = default;
};

// What the placement last stood against: a rectangle (kind 0), an
// element's box (kind 1, `anchor` its id) or nothing (kind 2); the side it
// chose; and whether the overlay's bounds window was known to exist then.
inline constexpr std::uint32_t kAnchoredToRect = 0;
inline constexpr std::uint32_t kAnchoredToNode = 1;
inline constexpr std::uint32_t kNotAnchored = 2;
struct AnchorState {
  std::uint32_t kind = kNotAnchored;
  records::NodeId anchor = 0;
  std::array<float, 4> rect{};
  std::uint8_t side = kNoSide;
  bool anchored() const { return kind == kAnchoredToRect || kind == kAnchoredToNode; }
};

// How far the popup window of an overlay with size-only bounds could really
// grow, recorded for one anchor rectangle; NaN or infinite: no limit on
// that axis.
struct PopupSizeLimit {
  bool set = false;
  std::array<float, 4> anchor{};
  std::array<float, 2> size{};
};

// Where the popup window of an overlay with size-only bounds said the
// platform put it, for the anchor rectangle and overlay size it was placed
// with; side kNoSide: nothing reported.
struct ReportedPlacement {
  std::array<float, 4> anchor{};
  std::array<float, 2> size{};
  std::array<float, 2> position{};
  std::uint8_t side = kNoSide;
};

// The aligned item's offset within the overlay and its size, for the item
// rectangle and overlay outer size they were taken from.
struct AlignedItemCache {
  std::array<float, 2> offset{};
  std::array<float, 2> size{};
  std::array<float, 2> outer{};
  std::array<float, 4> item{};
};

// An anchor that the platform or the embedding host describes by an id: a
// rectangle (x, y, width, height) or a point (x, y).
struct ExternalAnchor {
  bool point = false;
  std::array<float, 4> rect{};
};
struct ExternalAnchorEntry {
  std::int32_t id = 0;
  ExternalAnchor anchor;
};

// Anchor kinds, which are also the placement kinds of options 0 to 5: 0 the
// nearest laid-out ancestor; 1, 4 and 5 the element with the anchor id (the
// first placement word); 2 (a point: two f32) and 3 (a rectangle: four f32)
// none. Kind 5 carries a second u32 word.
// Whether a placement of `kind` names its anchor by id (kinds 1, 4 and 5).
bool anchored_to_node(std::uint32_t kind);

struct OverlayRecord {
  std::uint32_t anchor_kind = 2;
  records::NodeId anchor_id = 0;
  // The overlay's own layout node, when it has one.
  layout::NodeKey layout = layout::kNoNode;
  std::optional<std::uint32_t> first_index;
  std::optional<std::uint32_t> second_index;
  std::uint32_t ordered_index = 0;
  bool open = false;
  // Entered in the anchored-overlay map under `anchored_id` (when
  // `anchored`) and under `second_anchor_id`.
  bool anchored = false;
  records::NodeId anchored_id = 0;
  std::optional<records::NodeId> second_anchor_id;
  // Not kNoFrameRequest: removing the overlay asks for a frame.
  std::uint32_t frame_request = kNoFrameRequest;

  // The options of the overlay option props. The placement's four words
  // (their meaning by `anchor_kind`); options 6, 7 and 11 bytes, 8 and 9
  // numbers, 10 a duration, 12 an optional word, 14 to 16 bytes. The
  // placement and options 6 to 16 are for the overlay placement code; this
  // record only keeps them and their change rules.
  std::array<std::uint32_t, 4> placement{};
  // Whether a placement (options 0 to 5) was ever given: an overlay
  // without one that is positioned absolutely stands where its insets put
  // it in its window.
  bool placement_given = false;
  std::uint8_t option6 = 0;
  std::uint8_t option7 = 0;
  float option8 = 0;
  float option9 = 0;
  OverlayDuration option10;
  std::uint8_t option11 = 2;
  std::optional<std::uint32_t> option12;
  std::array<std::uint8_t, 3> options14_16{};
  // The anchor the props asked for (kAnchor*), as given. The explicit
  // anchor derived from it is `anchored`/`anchored_id`; the placement
  // anchor (of placements 1, 4 and 5) is `second_anchor_id`.
  std::uint32_t requested_kind = kAnchorUnset;
  records::NodeId requested_id = 0;
  std::uint8_t cached_placement = kNoCachedPlacement;
  std::uint32_t placement_state = 0;
  bool option9_seen = false;
  // Set by the overlay placement code: listed among the active overlays,
  // and taking part in its pass.
  bool active = false;
  bool pass = false;
  // The position in the timed list while option 10 is set.
  std::optional<std::uint32_t> timed_index;
  // The element the overlay's last semantics named to follow in the focus
  // order (overlay_focus_follow).
  std::optional<records::NodeId> focus_follow_sent;

  // The overlay pass's view of the overlay. `sequence` orders overlays by
  // registration (each overlay has its own); `resolved_anchor` is the id of
  // the element it is anchored to while that element is live and mounted;
  // `shown` whether it can be shown now (mounted, under the root, no hidden
  // element on the way, its anchor resolved unless it is a point or a
  // rectangle, and its shown flag, option 11, not written false).
  std::uint64_t sequence = 0;
  std::optional<records::NodeId> resolved_anchor;
  bool shown = false;
  // The element the overlay follows in reading order, as its paint record
  // last carried it to the UI thread (the watch step keeps it).
  std::optional<records::NodeId> preceding_element;
  // What the placement last did: the anchor it used (none after it found
  // no anchor), the side it chose (kNoSide before the first placement),
  // the bounds it gave the overlay and the space left on that side.
  std::optional<PlacedAnchor> anchor_state;
  std::uint8_t side = kNoSide;
  std::array<float, 4> bounds{};
  std::array<float, 2> available{};
  // Placed against the external anchor with this id instead.
  std::optional<std::int32_t> external_anchor;
  // For an overlay placed against an anchor point: the room its window may
  // take on each side of the point (left, up, right, down), from the
  // platform's area report; an infinite side has no limit. None: only the
  // main window limits it.
  std::optional<std::array<float, 4>> area_limits;

  // The window the overlay is placed in: the NodeId of its bounds (1 for
  // the main window, a modal's id for the modal's window); none while it is
  // not placed. Placement reports compare against `side`, `bounds` and
  // `available` above; a move to another window resets them.
  std::optional<records::NodeId> bounds_id;
  // The dismissal bytes: the overlay takes no part in outside presses or
  // Escape; its window is not listed for outside presses; it stays open
  // after Escape (read for the second Escape flag only).
  bool dismiss_disabled = false;
  bool window_press_disabled = false;
  bool keep_open = false;
  // The focus: whether the overlay's anchor was the first element along the
  // focus chain with overlays anchored to it, the overlay presentable, when
  // the focus last moved (`opened_by_focus`), and whether the focus asked
  // the script to show it then (`focus_open`: only a keyboard focus does,
  // and only when the script was not already showing it).
  bool opened_by_focus = false;
  bool focus_open = false;

  // The anchor the placement handed on (`overlay::store_anchor_state`), with
  // the bounds-window-exists flag; `anchor_state` above mirrors it (the
  // rectangle while anchored).
  AnchorState anchored_state;
  bool bounds_window_exists = false;
  PopupSizeLimit popup_limit;
  ReportedPlacement reported_placement;
  std::optional<AlignedItemCache> aligned_item_cache;
  // Fit mode: switched on by the first report, with the main-axis extent
  // the overlay was told it has (`fit_extents`); the content's measured
  // extent and the available extent it was measured for.
  bool fit = false;
  std::array<float, 2> fit_extents{};
  std::optional<float> fit_measured;
  std::optional<float> fit_available;
};

// One entry of the bounds table: a window's bounds as the platform gave
// them, a rectangle (kind 0) or only a size (kind 1, `rect` holding width
// and height first).
inline constexpr std::uint32_t kBoundsRect = 0;
inline constexpr std::uint32_t kBoundsSizeOnly = 1;
struct BoundsEntry {
  records::NodeId window = 0;
  std::uint32_t kind = kBoundsRect;
  std::array<float, 4> rect{};
  friend bool operator==(const BoundsEntry&, const BoundsEntry&) = default;
};

// A dismissal list: (element key, NodeId) pairs sorted by key then id,
// without repeats; the id guards against a reused slot.
using RoleList = std::vector<std::pair<std::uint32_t, records::NodeId>>;

// The bits of an element's overlay role byte, each mirroring one list.
inline constexpr std::uint8_t kRoleOutsidePress = 1;
inline constexpr std::uint8_t kRoleTouchAnchor = 2;
inline constexpr std::uint8_t kRoleOutsidePressWindow = 4;

// Kind 2: no host; an odd kind hosts a content element.
struct HostEntry {
  std::uint32_t kind = 2;
  records::NodeId content_id = 0;
  records::NodeId host_id = 0;
};

struct OverlayState {
  // The overlay record of each overlay element, by element key.
  std::map<std::uint32_t, OverlayRecord> records;
  std::map<std::uint32_t, HostEntry> hosts;
  std::map<records::NodeId, std::vector<std::uint32_t>> anchored;
  std::vector<std::uint32_t> open;
  std::uint32_t open_count = 0;
  std::vector<std::uint32_t> ordered;
  std::vector<std::uint32_t> first_indexed;
  std::vector<std::uint32_t> second_indexed;
  std::vector<std::uint32_t> further;
  bool frame_requested = false;
  // Overlays whose options changed, for the placement code: appended once
  // per change.
  std::vector<std::uint32_t> to_place;
  // Overlays whose anchor id names an element that carries another id, until
  // the placement code resolves them; each once.
  std::vector<std::uint32_t> waiting;
  // Overlays with a duration (option 10); each record knows its index.
  std::vector<std::uint32_t> timed;
  // The tree's structure generation when the focus places were last
  // looked at (refresh_overlay_focus_follows).
  std::optional<std::uint64_t> focus_follow_generation;
  // The open delay of option 10 makes a hover overlay: their hover state.
  HoverTracking hover;

  // The overlay pass's lists. `layers`: every element hosted as an overlay
  // layer (overlay elements and style-driven layers), in registration
  // order. `stack`: the overlays in stacking order, bottom first, as the
  // last stack commit left it. `anchor_changes`: overlays whose requested
  // anchor changed. `dirty_roots`: roots of subtrees whose overlays must be
  // placed again; `scratch` reusable storage for their batch.
  std::vector<std::uint32_t> layers;
  std::vector<std::uint32_t> stack;
  std::vector<records::NodeId> anchor_changes;
  std::vector<std::uint32_t> dirty_roots;
  std::vector<std::uint32_t> scratch;
  std::uint64_t next_sequence = 1;
  // The stack commit's own lists: overlays that became shown, that stopped
  // being shown (or went away), and whose place in the stack may have
  // changed, since the last commit.
  std::vector<std::uint32_t> entering;
  std::vector<std::uint32_t> leaving;
  std::vector<std::uint32_t> restacked;
  // What the stack commit publishes: an overlay is in the stack (first),
  // one is shown (second), the topmost shown overlay listens to the back
  // press (Escape is the dismissal state's `escape_wanted`).
  bool state_first = false;
  bool state_second = false;
  bool back_dismissible = false;
  // The external anchors, at most one per id, unordered.
  std::vector<ExternalAnchorEntry> external_anchors;

  // The per-window bounds the platform reported, one entry per window.
  std::vector<BoundsEntry> bounds_table;
  // The dismissal state, rebuilt when `dismissal_stale` or
  // `touch_anchors_stale` asks for it: the elements that count as inside
  // for an outside press, the windows listening for outside presses, the
  // anchors of shown overlays on touch-first platforms; whether an open
  // overlay wants Escape, and whether that overlay closes on it; the
  // windows other than the main one that hold such an overlay (sorted ids).
  RoleList outside_press;
  RoleList outside_press_windows;
  RoleList touch_anchors;
  // Set by each stack commit: the windows of the overlays are looked at
  // again, and the dismissal lists rebuilt.
  bool windows_stale = true;
  bool dismissal_stale = true;
  bool touch_anchors_stale = true;
  bool escape_wanted = false;
  bool second_escape = false;
  std::vector<records::NodeId> escape_windows;
  // Raised when an overlay's window changed, for the key handler step.
  bool placements_changed = false;
};

// What removing a host entry does to elements: the node commands' detach and
// removal.
class HostActions {
 public:
  virtual ~HostActions() = default;
  virtual void detach_node_by_key(std::uint32_t key) = 0;
  virtual void remove_element(records::NodeId id) = 0;
};

// Removes the host entry of `key`; an odd kind detaches its content element
// (when it has a parent) and removes the host element unless the host is the
// content itself; an even kind other than 2 removes the host element.
void remove_host_entry(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key, HostActions& actions);

// Takes the overlay element `key` out of every overlay list and map, removes
// its overlay layout node from `layout` and forgets its record. An element
// without a record changes nothing.
void unregister(OverlayState& state, layout::LayoutTree& layout, std::uint32_t key);

// Removes `key` from the list of `anchor_id` in the anchored-overlay map; an
// emptied list leaves the map.
void forget_anchored(OverlayState& state, records::NodeId anchor_id, std::uint32_t key);

// Takes the overlay element `key` out of the overlay lists while its
// subtree is out of the tree: it leaves the open list (asking for a frame),
// the stack (for the leaving list), the layers, the indexed, timed, hover
// and placement lists, and no longer counts as shown; an overlay element's
// hosting root is removed (a hosted layer keeps its own). The record, with
// the options the props gave it and its anchors, stays for when the
// subtree is inserted again. An element without a record changes nothing.
void withdraw(OverlayState& state, tree::ElementTree& tree, std::uint32_t key);

// Withdraws the overlays of a detached element's subtree (the element
// included).
void unregister_subtree(OverlayState& state, tree::ElementTree& tree, std::uint32_t key);

// The overlays of an inserted subtree that were withdrawn register again:
// each takes a layer place (a new sequence when it had none), its timed
// entry when its option asks for one, and is looked at by the next overlay
// pass.
void register_subtree(OverlayState& state, tree::ElementTree& tree, std::uint32_t key);

// The anchor element with `anchor_id` went away: every overlay entered under
// that id leaves its list, and its record no longer names the id as an
// anchor it is entered under. Answers whether any overlay was anchored to
// it, so the caller can run the overlay pass again.
bool forget_anchor(OverlayState& state, records::NodeId anchor_id);

// The element an overlay is anchored to, when there is one.
std::optional<std::uint32_t> anchor_key(const OverlayState& state, const tree::ElementTree& tree, std::uint32_t key);

struct ElementAnchor {
  std::uint32_t kind = 0;
  std::uint32_t key = 0;
};
struct StoredAnchor {
  std::uint32_t kind = 0;
  records::NodeId id = 0;
  friend bool operator==(const StoredAnchor&, const StoredAnchor&) = default;
};
// An anchor to an element (kind 1) is stored by the element's id; other
// kinds keep `stored`.
StoredAnchor anchor_by_id(const tree::ElementTree& tree, ElementAnchor anchor, StoredAnchor stored);

// ---- Overlay option props -----------------------------------------------

// What an option change asks of the frame update: the two overlay-pass
// flags, the third overlay flag and the layout.
inline constexpr std::uint8_t kFirstOverlayPass = 0x1;
inline constexpr std::uint8_t kSecondOverlayPass = 0x2;
inline constexpr std::uint8_t kThirdOverlayFlag = 0x4;
inline constexpr std::uint8_t kOverlayLayout = 0x8;
inline constexpr std::uint8_t kBothOverlayPasses = kFirstOverlayPass | kSecondOverlayPass;

// One option of sub-kind 0 to 12 with its value: the placement words
// (0 to 5), a byte (6, 7, 11), a number (8, 9), a duration (10) or an
// optional word (12).
struct OverlayOption {
  std::uint8_t sub_kind = 0;
  std::array<std::uint32_t, 4> placement{};
  std::uint8_t byte = 0;
  float number = 0;
  OverlayDuration duration;
  std::optional<std::uint32_t> word;
};

// Whether two placements of one kind are equal: kind 0 always; 1 and 4 the
// first word, 5 the first two words, bit-exact; 2 and 3 two or four f32 as
// numbers (a NaN never equals itself).
bool placements_equal(std::uint32_t kind, const std::array<std::uint32_t, 4>& a, const std::array<std::uint32_t, 4>& b);

// Enters the overlay under an anchor id (once), and lists it as waiting when
// the id table maps that id to an element that carries another id.
void attach_to_anchor(OverlayState& state, const tree::ElementTree& tree, records::NodeId anchor_id, std::uint32_t key);

// The requested anchor (sub-kind 13): kAnchorNone, kAnchorNode with an id,
// or kAnchorUnset. Answers the flags to raise (none when the request equals
// the stored one or the element has no overlay record).
std::uint8_t set_anchor(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key, std::uint32_t kind,
                        records::NodeId id);

// Stores one option. An unchanged option set ends there; otherwise the
// placement anchor follows the placement, the cached placement is cleared,
// the timed list follows option 10 and the overlay is listed to place.
// Answers the flags to raise; an element without a record answers none.
std::uint8_t set_option(OverlayState& state, const tree::ElementTree& tree, std::uint32_t key,
                        const OverlayOption& option);

// Keeps the overlay in the timed list while its option 10 is set.
void sync_timed_list(OverlayState& state, std::uint32_t key);

// The element an overlay that names its trigger (option 13, a popover's
// panel) follows in the keyboard focus order: the trigger's last element
// with a view of its own, going down through the last mounted child of
// each, so that Tab goes from the trigger, and whatever in it takes the
// focus, into the overlay before the page goes on. None for any other
// element, and while the trigger is not mounted.
std::optional<records::NodeId> overlay_focus_follow(const tree::ElementTree& tree, std::uint32_t key);
// overlay_focus_follow for the semantics that go now, kept as what the
// overlay's view was last told.
std::optional<records::NodeId> send_overlay_focus_follow(tree::ElementTree& tree, std::uint32_t key);
// After a change of the tree's shape: marks the semantics of each mounted
// overlay whose place in the focus order moved (an element added to or
// taken from its trigger) since its semantics last went.
void refresh_overlay_focus_follows(tree::ElementTree& tree);

}  // namespace qel_core::tree
