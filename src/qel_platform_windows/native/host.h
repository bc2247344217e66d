// The host of a native view: the record that each web view, video and
// native component view gets when it is made, and what it does on each
// request of the view tree, the frame update and the drawing.
//
// The host is the view's hosted content (drawn at the view's place, hit
// and asked for the cursor there) and is entered in the surface's host
// table under the view's node id. The view's element names its component;
// `mount_component` looks the name up in the surface's component table and
// installs an instance of it, which then receives the element's props and
// commands. A name that nothing registered leaves the view empty and is
// reported once per component table. Every instance operation runs with
// the instance taken out of the host's cell and put back afterwards: an
// instance that mounted another one into its own host meanwhile loses that
// one. UI thread only; log target "qel_platform_windows::native".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "os/handles.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/native/component.h"
#include "qel_platform_windows/view/view.h"
#include "qel_util/rc.h"

namespace qel_core::messages {
struct NativeCommand;
}
namespace qel_platform_windows::input {
struct WheelInput;
}
namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::native {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::native";
inline constexpr const char* kNotRegistered = "no native component is registered as `{}`: it renders an empty view";
inline constexpr std::string_view kForeignProps = "native: props for a view of another kind";
inline constexpr const char* kCannotCompose = "native: a component cannot compose: {}";
inline constexpr std::string_view kForeignVisual =
    "native: component returned a visual created for another window composition";
inline constexpr std::string_view kNoMedia = "a Video shows nothing: this runtime was built without the feature `media`";

using ComponentTable = std::unordered_map<std::string, std::shared_ptr<NativeComponent>>;
using WarnedNames = std::unordered_set<std::string>;

// The surface's component table with the names already reported as not
// registered; installed together, and shared by the surfaces given the same
// pair.
struct ComponentTables {
  std::shared_ptr<const ComponentTable> components;
  std::shared_ptr<WarnedNames> warned_names = std::make_shared<WarnedNames>();
};

// Where the host last put its child window: shown, its rectangle and clip
// (client pixels of the host window) and its corner radius (pixels).
// Nothing is shown until the first placement that shows the child, after
// one that hides it and after the child changes parent.
struct ChildPlacement {
  bool shown = false;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
  std::int32_t radius = 0;
  friend bool operator==(const ChildPlacement&, const ChildPlacement&) = default;
};

class NativeHost final : public view::Host {
 public:
  NativeHost(std::uint64_t surface_key, view::NodeId view_id) : surface_key(surface_key), view_id(view_id) {}
  // The last reference: the component goes first, then the windows it
  // was painted in, the visual it made, and last the composition it
  // joined, before that composition's visual.
  ~NativeHost() override;

  // Drawn by the instance, clipped to its rectangle; nothing without one.
  void draw(render::RenderPass& pass, float width, float height) override;
  // A mounted component claims every point of its rectangle (and none
  // outside it).
  bool hit_test(float x, float y, float width, float height) const override;
  std::optional<view::CursorChoice> cursor(float x, float y) const override;
  bool pointer_event(const view::LayerPointerInput& input) override;
  // A component that shows its own visual composes in every window but
  // those where composing failed (it is painted there).
  bool composited(std::optional<os::Hwnd> window) const override;
  bool place(os::Hwnd window, const render::PixelPlacement* placement) override;
  os::gfx::comp::Visual* visual() const override;
  // After a frame of `window`: the child window goes onto `rect` (made a
  // child of `window` first when it is another's), or hides with none. Only
  // the window that shows the view places it; a host placed in another
  // window ignores a `window` that no longer draws it.
  void place_native(os::Hwnd window, const std::optional<view::HostPixels>& rect) override;
  // As `place_native`, by the window that shows the view (the host's last
  // app window when the view is gone).
  void place_native_by_view(const std::optional<view::HostPixels>& rect) override;
  // The instance's answer, unchanged; 0 without one or while it runs.
  std::uint64_t component_query(double a, float b, float c, float d) override;
  // The instance shows itself through a visual of its own.
  bool live_content() const override { return uses_visual; }
  // The instance takes the keyboard focus itself when pressed.
  bool keeps_focus() const override;

  // Calls `op` with the instance taken out of its cell and puts it back
  // after (an instance stored meanwhile is dropped); false without one.
  template <class Op>
  bool with_instance(Op&& op) {
    std::unique_ptr<NativeInstance> taken = instance.take();
    if (!taken) return false;
    op(*taken);
    instance.replace(std::move(taken));
    return true;
  }

  const std::uint64_t surface_key;
  const view::NodeId view_id;
  qel_js::borrow::BorrowCell<std::unique_ptr<NativeInstance>> instance;
  // The instance's own window, and the app window it was made a child of.
  std::optional<os::Hwnd> child_window;
  std::optional<os::Hwnd> host_window;
  ChildPlacement placement;
  // The instance's answer to `uses_visual` when it was mounted.
  bool uses_visual = false;
  // The windows where composing failed; the visual last made, with the
  // composition device it was made for; where it is attached now.
  std::vector<os::Hwnd> failed_windows;
  os::Ref<os::gfx::comp::Visual> visual_made;
  const os::gfx::comp::CompositionDevice* visual_device = nullptr;
  struct Attachment {
    compose::WindowCompositionRef composition;
    os::Hwnd window;
    os::Ref<os::gfx::comp::Visual> visual;
  };
  std::optional<Attachment> attachment;
};
using NativeHostRef = qel_util::Rc<NativeHost>;
using HostTable = std::unordered_map<view::NodeId, NativeHostRef>;

// The view tree's cursor for a component's cursor code: 1 arrow; 2 and 9
// hand; 3 I-beam; 7, 12 and 13 cross; 8 and 10 size-all; 11 no; 14, 19, 22
// and 24 size west-east; 15, 20, 21 and 23 north-south; 17, 26 and 27
// north-west/south-east; 18, 25 and 28 north-east/south-west; 4 wait; 5
// app-starting; 6 help; 16 hidden. None (-1, 0 and any other code): the
// views choose.
std::optional<view::CursorChoice> cursor_choice_of(std::int8_t code);

// The host of the view's node id, or none.
NativeHostRef host_for(surface::Surface& surface, view::NodeId node);

// A native view (web view, video or native component) was made: its host
// is attached to it as hosted content of its size and entered in the
// surface's table, replacing (and hiding the windows of) an earlier host of
// that id. The first video view of the process reports that video is not
// available in this build.
NativeHostRef attach_native_host(surface::Surface& surface, view::View& view);

// Installs an instance of the component registered as `name` on the view's
// host (before the engine starts, or without a host, nothing). An
// unregistered name is reported once per component table.
void mount_component(surface::Surface& surface, view::View& view, std::string_view name);

// Native props that name a view of another kind: logged at Debug only.
void log_foreign_props(surface::Surface& surface, const view::View& view);

// Hands the changed props to the instance in order, a removed one without
// a value, and marks the view dirty.
void set_props(surface::Surface& surface, view::View& view,
               std::span<const qel_core::records::NativePropChange> props);

// A command of the script for the view's component.
void native_command(surface::Surface& surface, view::View& view, const qel_core::messages::NativeCommand& command);

// Offers a wheel turn at (x, y) (view-local logical pixels) to the host's
// instance; whether it handled it.
bool forward_wheel(NativeHost& host, float x, float y, const input::WheelInput& wheel);

// The wheel dispatch's offer of a turn to the native component view under
// the point (window logical pixels in `wheel`): whether its instance took it.
bool offer_wheel(surface::Surface& surface, view::View& view, const input::WheelInput& wheel);

// Shows the host's visual in `window`'s composition at `frame` (none: takes
// the frame away). The composition is made when the window has none; a
// window that cannot compose, or a visual made for another composition,
// is reported and joins the host's failed windows, where the component is
// painted. Whether the visual is attached there.
bool compose(NativeHost& host, os::Hwnd window, const render::PixelPlacement* frame);

// An app window closes: every host forgets it, and a child window hosted
// in it moves, hidden, under the main window (it keeps no host window when
// it cannot), to be placed again by the main window's next frame.
void forget_window(surface::Surface& surface, os::Hwnd window);

// Hides the host's child window when the host shows it: a host that never
// showed its child calls nothing.
void hide_component_windows(NativeHost& host);

// Takes the host off the screen (its view goes, or its surface): the
// composition it joined is let go and then the visual it gave there, the
// visual it made, the windows it was painted in; its child window is
// hidden when shown and forgotten; and the instance is dropped last.
// Detaching again finds nothing to do.
void detach_component_host(NativeHost& host);

// The clean-up of a host that could not be attached: its component is torn
// down and the given reference released.
void discard_host(NativeHostRef host);

// Takes the host of a released node out of the surface's table and
// detaches it.
void release_host(surface::Surface& surface, view::NodeId node);

// What a view update asks of the native hosts, after mounting applied it:
// a native view gets its host, a named component mounts, props and
// commands reach the instance. `view` is the update's view, when it has one.
void apply_native_update(surface::Surface& surface, view::View* view, const qel_core::records::ViewUpdate& update);
// Whether `apply_native_update` has anything to do with the update, so
// that the drain looks up the update's view only for those.
bool is_native_update(const qel_core::records::ViewUpdate& update);

// The next video view reports again that video is not available.
void reset_video_notice_for_testing();

}  // namespace qel_platform_windows::native
