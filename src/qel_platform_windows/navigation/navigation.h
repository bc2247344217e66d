// Navigation on the UI thread: stacks of screens, layers presented over a
// window, back requests and the page transitions between them.
//
// Mounting calls the first group as it changes views (a screen inserted
// into a stack, a modal inserted, a stack's screen or a modal taken out).
// After each batch, and for each back request, the surface calls the
// second group with the window's root view and the surface's time; the
// element events they produce (onDismiss 21, onRequestClose 22, onShow 23,
// onBackPress 32, onBackRequest 46) are queued in `NavigationOutput` for
// the surface to send. Page changes run on the surface's frame callback
// (`step_transitions`), from the first step after they were queued: a push
// slides the new top page in from the right over 300 ms while the page
// below drifts 30 % of the width to the left under a darkening layer; a
// pop runs the same in reverse; a layer rises from its parent's bottom
// edge over 300 ms. With reduce motion each is a fade of 200 ms; a stack
// that has no width yet changes pages at once. Every change follows
// 1 - (1 - p)^3 of its time p.
//
// A stack is a navigator of its screens: its page order is its history. A
// back request goes to the innermost presented layer: its innermost stack
// with more than one page pops, else the layer is asked to close
// (onRequestClose "cancel") and, being dismissable, is dismissed
// (onDismiss) and leaves through its exit snapshot. Without a layer the
// root's onBackPress listener takes it, else the innermost stack of the
// window pops. A top page listening to onBackRequest blocks the pop and is
// told instead. A popped page is told onDismiss when its slide ends; the
// script removes its node then.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/records/event_kind.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/navigation/navigation_state.h"

namespace qel_platform_windows::navigation {

// --- Mount side ---

// `child` was inserted into `stack`: the stack is entered and reconciled
// at the next pass. A screen that is not the top page is hidden at once,
// so that it never shows before the pass.
void register_page(mount::WindowTables& tables, view::View& stack, view::View& child);

// A modal's view is presented over a window (`root`, the window's root
// view: the layer becomes its last child) instead of being placed under its
// parent. A second presentation of the same layer, or of a window element's
// view, changes nothing. The focus held before (the text field's and the
// window's) is saved for the layer's end; an animated layer starts
// transparent. `placed_under` is the view the engine inserted the modal
// under, kept to find the layer's window when that window opens later.
void present_layer(mount::WindowTables& tables, view::View& root, view::View& modal,
                   view::View* placed_under = nullptr);

// The window a layer is to be presented in: the target window of its
// options when that window is open, else the window whose tree holds
// `placed_under` (the main window, 1, without one).
NodeId layer_window(const mount::WindowTables& tables, NodeId layer, const view::View* placed_under);

// A further window opened with `window_root` as its root: the layers that
// belong to it (their target window, or inserted inside the window
// element), shown in the main window until now, move into it, and the
// window element's own view is no layer any more.
void window_opened(mount::WindowTables& tables, view::View& window_root);

// The layer's options (the modal's layer settings), stored before or after
// its presentation; a later presentation follows them. A window element's
// view is no layer: its options change nothing.
void set_layer_options(mount::WindowTables& tables, NodeId layer,
                       std::shared_ptr<const qel_core::tree::LayerSettings> options);

// A presented layer is shown in the window it belongs to now (its options'
// open target window, else the window that holds its modal's parent): one
// whose options moved it to another window goes over that window's root,
// without the focus held inside it. A layer that is not presented, or is
// where it belongs, stays.
void route_to_listed_view(mount::WindowTables& tables, const mount::ViewTable& views, NodeId layer);

// The screen's header record, made empty on first use.
HeaderRecord& header_record(NavigationState& navigation, view::View& screen);

// New header options for a screen: stored in its header record, and a
// screen inside a stack has its header laid out again for the stack's size
// (the options decide the insets it is told).
void set_header_options(mount::WindowTables& tables, view::View& screen,
                        std::shared_ptr<const qel_core::tree::HeaderOptions> options);

// Lays a screen's header out for its stack's size and the insets the
// screen is told: nothing while the stack has no width, or for the layout
// the header already has; else the layout is kept and reported to the
// engine after the batch (onInsets with it when the insets changed).
void layout_header(NavigationState& navigation, HeaderRecord& header, float width, float height,
                   const std::array<float, 4>& insets);

// The insets a screen's header is laid out with: the window's safe area,
// without its top under a transparent header (`headerTransparent`), which
// lies over the content from the window's top edge.
std::array<float, 4> header_insets(const NavigationState& navigation, const HeaderRecord& header);

// A screen left its stack: its picture is kept for the pass when it was the
// stack's displayed top page, so that the pop can slide it out.
void screen_removed(mount::WindowTables& tables, view::View& screen);

// A view is about to leave the tree: a page that a running page change
// moves and that holds the view (the view itself included) is frozen as it
// is now. Its picture takes its place in the change until the change ends,
// and the page itself rests hidden meanwhile, so that the slide or fade
// never shows the page losing its content halfway.
void keep_transition_snapshots(mount::WindowTables& tables, view::View& removed);

// A presented layer's view is unmounted. A layer that a back request
// dismissed only loses the mark. Otherwise the layer ends: its view leaves
// the window, the saved focus returns and, unless `quiet`, the layer is told
// onDismiss, after its exit snapshot faded (or slid) out when it had one.
// Answers whether `view` was a presented layer.
bool remove_layer(mount::WindowTables& tables, view::View& view, bool quiet);

// A stack view is unmounted (not by a back request): its displayed top page
// leaves through its exit snapshot where it stood, and the stack is told
// onDismiss at the end (at once without a snapshot).
void stack_removed(mount::WindowTables& tables, view::View& stack);

// A released node's navigation records go at the next pass (a released
// page's header still decides the transition of its leaving).
void forget_node(NavigationState& navigation, NodeId node);

// Whether a stack's unmount is the one a back request started (the mark is
// cleared).
bool take_dismissing(NavigationState& navigation, NodeId stack);

// --- Surface side ---

struct OutgoingEvent {
  NodeId node = 0;
  qel_core::records::EventKind kind{};
  qel_core::records::EventPayload payload;
};
// A screen's layout size and insets for the engine (kind 48).
struct ScreenFrame {
  NodeId screen = 0;
  float width = 0;
  float height = 0;
  std::array<float, 4> insets{};
};
struct NavigationOutput {
  std::vector<OutgoingEvent> events;
  std::vector<ScreenFrame> frames;
};

// The pass after a batch: reconciles the page order of every changed stack
// (starting the transition between the old and the new top page), starts
// the presentation of the layers presented since, and keeps the presented
// views on top of the window in presentation order. `now` in seconds.
void process_pending(mount::WindowTables& tables, view::View& root, double now, NavigationOutput& out);

// Resolves one back request; answers whether something took it. A request
// that the script's own back-press handler made (`from_script`) does not
// go back to that handler, which has already declined it.
bool go_back(mount::WindowTables& tables, view::View& root, double now, NavigationOutput& out,
             bool from_script = false);

// What a step of the page changes answers its frame callback: status 0
// once no change runs (the callback goes), 2 while changes run, with the
// time by which the next step is wanted (the earliest end, a millisecond
// late, so that it falls past that end).
struct StepAnswer {
  std::uint8_t status = 0;
  double deadline = 0;
};

// One step of the page changes in flight at `now` (seconds of surface
// time). A change queued since the last step starts now. Each change whose
// time is up is applied (its views at rest, the script told); each other
// one is posed at its eased progress, or, when it has a view that draws it
// (`PageChange::transition`), has that view drawn again. With none left the
// callback's registration is cleared.
StepAnswer step_transitions(mount::WindowTables& tables, double now, NavigationOutput& out);

// After the graphics device was lost: the pictures a transition view draws
// from went with it, so every running change drawn by its own view is
// applied at once (its views at rest, the script told); the others keep
// running.
void complete_drawn_changes(mount::WindowTables& tables, NavigationOutput& out);

// Puts the views of a change where they belong at `t` (0 to 1 of the way,
// already eased): a slide moves the page above across the stack's width and
// the page below by 30 % of it, and dims the page below by up to 12 %
// black; a fade changes the opacity; a rise moves the layer up from its
// parent's bottom edge. A view is repainted only when a value changed.
void apply_transition_frame(const PageChange& change, float t);

// The curve of page changes: 1 - (1 - p)^3 of the time p (clamped to 0 to
// 1); half the time is seven eighths of the way.
float eased_progress(float p);

// A walk over a window's stacks for those that may take a back request:
// each laid out (the stack and each of its ancestors below the root have a
// width and a height), displayed, inside `scope` when one is given, and
// with a page to pop (two pages or more) or a top page that listens to
// onBackRequest. The table is not changed while a walk runs.
struct BackCandidates {
  std::unordered_map<NodeId, StackEntry>::iterator at;
  std::unordered_map<NodeId, StackEntry>::iterator end;
  const view::View* scope = nullptr;
};
BackCandidates back_candidates(NavigationState& navigation, const view::View* scope);

// The walk's next candidate; null once the table is done.
StackEntry* next_back_candidate(BackCandidates& walk);

// The stack's screens: the top page shown, every other one suppressed
// (losing the focus held inside it).
void update_inert_pages(mount::WindowTables& tables, const StackEntry& stack);

}  // namespace qel_platform_windows::navigation
