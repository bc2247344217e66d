// The per-surface records that mounting works on.
//
// `MountState` is the view table (node id to view) with the state of the
// batch being applied. `WindowTables` are the window-side tables that
// mounting keeps up to date as views change: focus, pointer interest, file
// drop targets, the accessibility change list and the cursor flag. The
// surface owns one of each and hands both to `mount::apply_update`; tests
// make them directly. Window roots are made with `make_window_root`, which
// registers the root view under its window id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qel_core/messages/op_record.h"
#include "qel_core/tree/id_set.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/view_update.h"
#include "qel_core/style/window_attributes.h"
#include "qel_platform_windows/input/gesture_settings.h"
#include "qel_platform_windows/mount/view_table.h"
#include "qel_platform_windows/navigation/navigation_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::mount {

using qel_core::records::NodeId;

struct MountState {
  // Node id to the node's view; a view is in the table from its CreateView
  // until its ReleaseView, attached or not.
  ViewTable views;
  // The text fields whose value in this batch was older than their own
  // (the user has typed since); emptied after the batch.
  std::vector<NodeId> stale_values;
  // The batch's layout animation, set by a Transaction; cleared after the
  // batch.
  std::optional<qel_core::records::LayoutAnimation> layout_animation;
  std::uint8_t surface_flag = 0;
  // The block of the semantics last set other than the default: views
  // given equal semantics one after another (a list of buttons) share it.
  std::shared_ptr<const view::Semantics> last_semantics;
};

// Which views the window's pointer code watches.
struct PointerInterest {
  std::unordered_set<NodeId> move;   // views listening to onMouseMove; empty: no broadcast
  std::unordered_set<NodeId> hover;  // views whose hover the window tracks
  std::vector<view::ViewRef> hover_chain;  // the hovered views under the mouse, innermost first
};

struct DropTargets {
  qel_core::tree::IdSet accepting;       // nodes with an onFileDrop handler
  std::optional<NodeId> drag_over;       // the target of the drag in progress
  bool registered = false;               // the windows take file drops
  // The window handles (their values) registered as drop targets; a
  // handle is registered once.
  std::vector<std::uint64_t> registered_windows;
};

struct WindowTables {
  // The root node ids of the surface's windows other than the main window
  // (whose root is node 1).
  std::vector<NodeId> window_roots;
  // The keyboard-focused view per window id (keyboard/focus.h).
  std::unordered_map<NodeId, view::ViewRef> focused_views;
  // The batch's Focus and Blur commands for views other than text fields
  // and the focused views that left their window, in order, served by the
  // keyboard focus once the batch is applied (a view created in the batch
  // has its frame and handlers by then; one that left hears its Blur).
  struct FocusRequest {
    // Focus: the script's (the view is brought into sight); Return: focus
    // given back where it was (a layer that goes), in place.
    enum class Kind : std::uint8_t { Focus, Blur, LeftWindow, Return };
    view::ViewRef view;
    Kind kind = Kind::Focus;
  };
  std::vector<FocusRequest> focus_requests;
  // New fields with autoFocus whose root had no window yet: the surface
  // retries their focus after the batch (text_input::start_auto_focus_retries).
  std::vector<view::ViewRef> auto_focus_waiting;
  PointerInterest pointer_interest;
  DropTargets drop_targets;
  // Views whose accessible properties changed, read after the frame; only
  // filled while accessibility clients listen (duplicates allowed).
  bool accessibility_listening = false;
  std::vector<view::ViewRef> accessibility_changes;
  // A view's cursor changed: the window sets its cursor again.
  bool cursor_changed = false;
  // A view under the mouse may have started or stopped taking the pointer:
  // the hover runs again after the batch.
  bool hover_changed = false;
  // The input view whose text field has the keyboard focus, if any.
  view::ViewRef focused_field;
  // The text-focus moves of the batch, in order, served once the batch is
  // applied (the field's service, the IME, Blur and Focus): `from` lost the
  // focus, `to` took it; a move with `notify` clear (a field that left the
  // tree) sends no events and completes no composition.
  struct FieldFocusChange {
    view::ViewRef from;
    view::ViewRef to;
    bool notify = true;
  };
  std::vector<FieldFocusChange> field_focus_changes;
  // Set while the surface's window has lost the keyboard focus: a field
  // that takes the text focus then does not activate its service.
  bool window_unfocused = false;
  // The key of the surface these tables belong to (0 in tests without one).
  std::uint64_t surface_key = 0;
  // The main window's SetAttributes requests of the batch, in order: the
  // window shell applies them once the batch's views are in place.
  std::vector<std::shared_ptr<const qel_core::style::WindowAttributes>> main_window_attributes;
  // The main window's content sizes asked for in the batch (points, each
  // axis optional), applied after its attributes.
  struct ContentSize {
    std::optional<float> width;
    std::optional<float> height;
  };
  std::vector<ContentSize> main_window_content_sizes;
  // The scroll requests of the batch and the scroll views whose appliers
  // left work for the scroll code (an animation, a settle), served once the
  // batch is applied.
  struct ScrollCommand {
    view::ViewRef view;
    qel_core::records::ViewCommand command;
  };
  std::vector<ScrollCommand> scroll_commands;
  std::vector<view::ViewRef> scroll_followups;
  // The batch's desktop requests of the further windows (open, attributes,
  // window requests, popup menus) with the window element's view, in
  // order: the window shell serves them once the batch's views are in
  // place.
  struct WindowRequest {
    NodeId window = 0;
    view::ViewRef view;
    std::shared_ptr<const qel_core::messages::WindowCommand> command;
  };
  std::vector<WindowRequest> window_requests;
  // The batch's edit-menu requests of text fields, in order: open the
  // field's edit menu at a point of its window with the actions listed
  // (0 cut, 1 copy, 2 paste, 3 selectAll), or close the open one (no
  // view); the menu code serves them once the batch's views are in place.
  struct EditMenuRequest {
    view::ViewRef view;
    float x = 0;
    float y = 0;
    std::vector<std::uint8_t> actions;
  };
  std::vector<EditMenuRequest> edit_menu_requests;
  // The batch's notification requests, carried out in order once the
  // batch is applied (notifications::serve_requests).
  std::vector<std::shared_ptr<const qel_core::records::NotificationRequest>> notification_requests;
  // Where image loads go (none: nothing is loaded), the main window's key
  // and scale factor.
  // The window's stacks, presented layers and page changes.
  navigation::NavigationState navigation;
  // The gesture settings of the nodes that have them.
  input::GestureSettingsMap gesture_settings;
  // The nodes whose views carry a part in their window's frame (a drag
  // region, a caption button, a resize handle): without any, the frame's
  // hit tests never walk the view tree.
  std::unordered_set<NodeId> chrome_views;
  view::ImageLoads* image_loads = nullptr;
  // The system's reduce-motion setting: mounting then animates nothing.
  bool reduce_motion = false;
  // The surface's shader device as the last batch found it: none until
  // one is ready (page changes are then drawn by their transition shader).
  std::shared_ptr<const std::uint8_t> shader_device;
  // Text views whose text was set again in the batch: once the batch is
  // applied, the presses aimed at their spans that stopped listening are
  // cancelled (input::refresh_text_regions).
  std::vector<view::ViewRef> retexted;
  // Views detached from their parent or destroyed in the batch, in order:
  // the input state that touches their subtrees is forgotten once the
  // batch is applied (input/forget_subtree.h).
  std::vector<view::ViewRef> left_tree;
  // Views that started an animation in the batch and have no frame
  // callback stepping them yet.
  std::vector<view::ViewRef> animating;
  std::uint64_t window_key = 0;
  float scale = 1;
};

// Whether `node` is the root of one of the surface's windows.
bool is_window_root(const WindowTables& tables, NodeId node);

// The id of the window that shows the view: 1 for the main window, else the
// node id of the root of the further window whose tree holds it; a view in
// no window's tree answers 1.
NodeId window_id_of(const WindowTables& tables, const view::View& view);

// Makes the root view of a window: a plain view with the window's id as
// node id and `hook` as its repaint hook, registered in the view table
// (window 1 is the main window; others are entered in `window_roots`).
view::ViewRef make_window_root(MountState& state, WindowTables& tables, NodeId window,
                               view::RepaintHookRef hook);

}  // namespace qel_platform_windows::mount
