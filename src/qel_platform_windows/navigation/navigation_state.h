// The window's navigation records: the page order of every stack, the
// layers presented over the window, and the page changes in flight.
//
// Mounting feeds them (a screen inserted into a stack, a modal inserted
// anywhere, a stack or screen taken out); the surface's frame work reads
// them once per frame (`navigation::process_pending`), resolves back
// requests against them (`navigation::go_back`) and animates page changes
// with its own frame callback, so that a push, a pop or a presentation
// never waits for the engine thread. UI thread only; the records live in
// the window tables (`mount::WindowTables::navigation`).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/view.h"

namespace qel_core::tree {
struct HeaderOptions;
struct LayerSettings;
}

namespace qel_platform_windows::navigation {

using qel_core::records::NodeId;

// How a presented layer appears: 0 the standard transition, 1 quick (a
// fade), 2 none.
inline constexpr std::uint8_t kLayerDefault = 0;
inline constexpr std::uint8_t kLayerQuick = 1;
inline constexpr std::uint8_t kLayerNone = 2;

// The standard transition and the short one (reduce motion, quick).
inline constexpr double kStandardSeconds = 0.3;
inline constexpr double kShortSeconds = 0.2;

// A picture of a page as it was last drawn, recorded before it left, and
// the graphics-device generation it was recorded in (a picture of a lost
// device is never drawn).
struct Snapshot : qel_util::RcCounted {
  virtual ~Snapshot() = default;
  std::uint64_t generation = 0;
};
using SnapshotRef = qel_util::Rc<Snapshot>;

// One stack view with its screens: the page order (bottom first, top
// last) as the last pass reconciled it, which is the stack's history, and
// the pages popped by back requests that the script has not removed yet
// (they never come back on top by themselves).
struct StackEntry {
  NodeId id = 0;
  view::ViewRef view;
  std::vector<NodeId> pages;
  std::vector<NodeId> popped;
  // Set when a back request dismissed the stack: the unmount that follows
  // only clears the mark.
  bool dismissing = false;
};

// A view presented over a window (a modal): created on its first
// presentation or its first layer options.
struct PresentedLayer {
  NodeId id = 0;
  // The layer options last sent (none before the first): the sheet
  // options, the detents and the window the layer is presented in; the
  // animation is read from them when they come.
  std::shared_ptr<const qel_core::tree::LayerSettings> options;
  std::uint8_t animation = kLayerDefault;
  view::ViewRef view;
  // The root of the further window the view is presented in; none for the
  // main window (also while the layer's own window is not open yet).
  view::ViewRef host;
  // The view the engine inserted the modal under, which tells the window
  // the layer belongs to once that window opens.
  view::ViewRef placed_under;
  // The focus to give back when the layer goes: the view that had the
  // window's keyboard focus and the text field that had text focus.
  view::ViewRef return_focus_view;
  view::ViewRef return_focus_field;
  // A back request may dismiss the layer (every modal may).
  bool dismissable = true;
  // A back request dismissed it; its unmount only clears the mark.
  bool dismissing = false;
};

// How long a page change runs: whole seconds and the nanoseconds beyond.
struct TransitionLength {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// `seconds` (at least 0) as a length, to the nanosecond.
TransitionLength length_of_seconds(double seconds);

// The length in milliseconds as a step counts it: whole microseconds over
// 1000, at least 1 ms (so a change of no length ends at its first step
// after it began).
double length_ms(TransitionLength length);

// One page change in flight. The views are those the change moves; the
// slot holds a view that exists only for the change (a placeholder with a
// removed page's picture, an exit snapshot) and leaves the tree with it.
struct PageChange {
  // `FromSource`: the arriving page moves in from the place of the element
  // its zoom transition starts from (`source_offset`), and goes back there.
  enum class Motion : std::uint8_t { Slide, Fade, Rise, FromSource };
  enum class Kind : std::uint8_t {
    Stack,     // a stack's top changed: `outgoing` to `incoming`
    Present,   // a layer appears (`incoming`), onShow at the end
    Dismiss,   // a layer or a stack's exit snapshot leaves (`outgoing`)
  };
  Kind kind = Kind::Stack;
  Motion motion = Motion::Slide;
  // Going back: the outgoing page moves off and the incoming one is
  // revealed below it; else the incoming page arrives over the outgoing.
  bool back = false;
  NodeId target = 0;  // the stack or layer the change belongs to
  view::ViewRef stack_view;
  view::ViewRef incoming;
  view::ViewRef outgoing;
  view::AttachedView slot;
  // A slide's dimming layer: a black colour host over the lower page,
  // under the page that moves over it.
  view::AttachedView dimming;
  // Pictures that stand in for a moved page whose content left the tree
  // while the change ran; they leave with the change.
  std::vector<view::AttachedView> frozen;
  // A view that draws the whole change itself (over the stack, the size of
  // it): while it runs the pages rest where the change leaves them and only
  // this view is drawn again each step; it leaves with the change.
  view::AttachedView transition;
  // The header options of the page whose transition the change takes (the
  // incoming page, or going back the outgoing one), held from when the
  // change is made: a page the script removed has lost its header by the
  // time the change starts.
  std::shared_ptr<const qel_core::tree::HeaderOptions> page_options;
  // For `FromSource`: the source element's top-left in the stack's
  // coordinates, where the moving page starts (or, going back, ends).
  std::array<float, 2> source_offset{0, 0};
  // The element event the end of the change sends: onDismiss for a popped
  // page or a dismissed layer (`notify` to `notify_node`), onShow for a
  // presented layer.
  bool notify = false;
  NodeId notify_node = 0;
  // Set by the first step after the change was queued, which takes its
  // time as the start (seconds of surface time).
  bool started = false;
  double start = 0;
  TransitionLength length;
};

// A presented layer or a stack that ended: its picture leaves in its place at the next
// pass (none: no exit animation, only onDismiss unless quiet).
struct LayerExit {
  NodeId layer = 0;
  SnapshotRef snapshot;
  view::RectF frame;
  view::ViewRef container;  // where the picture goes (none: the window's root)
  bool quiet = false;
  bool quick = false;
};

// The layout a screen's header was last given: the size of the screen's
// stack and the insets (top, right, bottom, left) the screen was told.
struct HeaderLayout {
  bool laid_out = false;
  float width = 0;
  float height = 0;
  std::array<float, 4> insets{};
};

// One screen's header: the header options the engine sent last (none
// before the first), the screen and the layout it was last given.
struct HeaderRecord {
  std::shared_ptr<const qel_core::tree::HeaderOptions> options;
  view::ViewRef screen;
  HeaderLayout layout;
};

// A header laid out anew, for the engine: the screen's layout size and
// insets (kind 48), and onInsets when the insets changed.
struct HeaderReport {
  NodeId screen = 0;
  float width = 0;
  float height = 0;
  std::array<float, 4> insets{};
  bool insets_changed = false;
};

struct NavigationState {
  std::unordered_map<NodeId, StackEntry> stacks;
  // Stacks whose pages changed since the last frame, each once.
  std::vector<NodeId> dirty_stacks;
  // Presented layers in the order they were presented, those presented
  // since the last frame, and every layer's record.
  std::vector<NodeId> presented;
  std::vector<NodeId> newly_presented;
  std::unordered_map<NodeId, PresentedLayer> layers;
  // Pictures of pages that left a stack, kept until the end of the frame
  // so that a pop of a removed page can slide its picture out.
  std::vector<std::pair<NodeId, SnapshotRef>> removed_pages;
  std::vector<LayerExit> exits;
  // The page changes in flight, in the order they were queued.
  std::vector<PageChange> pending;
  // Released nodes whose records go at the next pass, each once.
  std::vector<NodeId> released;
  // Every screen's header record, and the layouts to report after the batch.
  std::unordered_map<NodeId, HeaderRecord> headers;
  std::vector<HeaderReport> header_reports;
  // The surface holds the step of the changes in flight
  // (`step_transitions`) as a frame callback.
  bool driver_registered = false;
  bool reduce_motion = false;
  // The window's safe-area insets (top, right, bottom, left) from the
  // environment, which screens in stacks are told.
  std::array<float, 4> safe_area{};
  // Back requests from the engine (a Back view command), served once the
  // batch is applied.
  std::uint32_t back_requests = 0;
};

}  // namespace qel_platform_windows::navigation
