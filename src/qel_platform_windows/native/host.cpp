/*
 * Carries view updates and input to the component instances embedded in native views.
 * `apply_native_update` gives a native view its host, mounts the named component on it, and hands
 * later props and commands to the instance. Hosts are found through the surface's table by node
 * id. Props, commands, pointer events and wheel turns run with the instance taken out of its cell,
 * while drawing and queries borrow it in place, so a call that comes back into a busy host finds
 * nothing to act on. Teardown follows a fixed order, because what is released may reach the host
 * again.
 */
#include "qel_platform_windows/native/host.h"

#include <array>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "os/window/window.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/input/wheel.h"
#include "qel_platform_windows/native/child_window.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::native {
namespace {

namespace vu = qel_core::records;
using qel_core::messages::ViewCommandKind;
using view::ViewKind;

// A wheel line is this many logical pixels.
inline constexpr float kWheelLinePixels = 16;

// Shared by all surfaces of the process. `exchange` returns the earlier value, so one caller alone
// sees false and logs.
std::atomic<bool> g_video_reported{false};

bool is_native_kind(ViewKind kind) {
  return kind == ViewKind::WebView || kind == ViewKind::NativeComponent || kind == ViewKind::Video;
}

// Returns a shared reference, so the component stays usable after the borrow of the tables ends. A
// missing component table counts as a missing name; without a set of warned names nothing is
// logged.
std::shared_ptr<NativeComponent> registered(surface::Surface& surface, std::string_view name) {
  auto tables = surface.native_components.borrow();
  if (tables->components) {
    if (auto it = tables->components->find(std::string(name)); it != tables->components->end()) return it->second;
  }
  // `insert` reports true only when the name was not in the set yet, which limits the warning to
  // the first miss.
  const bool first = tables->warned_names && tables->warned_names->insert(std::string(name)).second;
  if (first) QEL_WARN(kLogTarget, fmt::runtime(kNotRegistered), name);
  return nullptr;
}

}  // namespace

void NativeHost::draw(render::RenderPass& pass, float width, float height) {
  // Asked before borrowing, so that a cell held for a change is treated like an empty one.
  if (instance.is_borrowed_mut()) return;
  auto cell = instance.borrow();
  if (!*cell) return;
  pass.push_clip_rect(0, 0, width, height);
  (*cell)->paint(pass.context(), width, height);
  pass.pop();
}

bool NativeHost::hit_test(float x, float y, float width, float height) const {
  // Written as a negated conjunction so that NaN is refused, since each comparison with NaN is
  // false. Right and bottom edges are excluded: with a width of 40, x = 39.5 is inside and x = 40
  // is not.
  if (!(x >= 0 && y >= 0 && x < width && y < height)) return false;
  if (instance.is_borrowed_mut()) return false;
  return *instance.borrow() != nullptr;
}

std::optional<view::CursorChoice> NativeHost::cursor(float x, float y) const {
  if (instance.is_borrowed_mut()) return std::nullopt;
  auto cell = instance.borrow();
  if (!*cell) return std::nullopt;
  return cursor_choice_of((*cell)->cursor(x, y));
}

std::optional<view::CursorChoice> cursor_choice_of(std::int8_t code) {
  // Indexed by code; 0xFF: none.
  static constexpr std::array<std::uint8_t, 29> kChoices = {
      0xFF, 0, 1, 2, 10, 11, 12, 3, 4, 1, 4, 5, 3, 3, 6, 7, 13, 8, 9, 6, 7, 7, 6, 7, 6, 9, 8, 8, 9};
  // Code -1 and code 29 both fall outside the table and give no choice. Within it, code 9 reads
  // entry 1, the same as code 2.
  if (code < 0 || static_cast<std::size_t>(code) >= kChoices.size()) return std::nullopt;
  const std::uint8_t choice = kChoices[static_cast<std::size_t>(code)];
  if (choice == 0xFF) return std::nullopt;
  return choice;
}

bool NativeHost::pointer_event(const view::LayerPointerInput& input) {
  // The click count is capped before it is narrowed: 65536 becomes 65535, where a bare cast would
  // wrap to 0.
  const NativePointer pointer{input.x, input.y, input.modifiers, input.phase,
                              static_cast<std::uint16_t>(std::min<std::uint32_t>(input.clicks, 0xFFFF)), 0};
  bool handled = false;
  with_instance([&](NativeInstance& i) { handled = i.pointer(pointer); });
  return handled;
}

// The instance stays in its cell during the query, under a shared borrow, unlike the calls made
// through `with_instance`.
std::uint64_t NativeHost::component_query(double a, float b, float c, float d) {
  if (instance.is_borrowed_mut()) return 0;
  auto cell = instance.borrow();
  return *cell ? (*cell)->query(a, b, c, d) : 0;
}

bool NativeHost::keeps_focus() const {
  if (instance.is_borrowed_mut()) return false;
  auto cell = instance.borrow();
  return *cell && (*cell)->keeps_focus();
}

// The returned reference keeps the host alive after the table's borrow has ended, even if the
// entry is erased meanwhile.
NativeHostRef host_for(surface::Surface& surface, view::NodeId node) {
  auto hosts = surface.native_hosts.borrow();
  auto it = hosts->find(node);
  return it == hosts->end() ? NativeHostRef() : it->second;
}

NativeHostRef attach_native_host(surface::Surface& surface, view::View& view) {
  // The kind is tested first, so that views of other kinds do not use up the one report.
  if (view.kind == ViewKind::Video && !g_video_reported.exchange(true)) QEL_WARN(kLogTarget, "{}", kNoMedia);
  NativeHostRef host = NativeHostRef::make(surface.key, view.node_id);
  // Declared outside the `try` block so that the earlier host is hidden, and perhaps destroyed,
  // only after the table's borrow is over.
  NativeHostRef previous;
  try {
    view::attach_host(view, host, {0, 0, view.frame.width, view.frame.height});
    auto hosts = surface.native_hosts.borrow_mut();
    // For a new id `operator[]` makes an empty entry, so `previous` stays empty and there is
    // nothing to hide.
    previous = std::exchange((*hosts)[view.node_id], host);
  } catch (...) {
    discard_host(std::move(host));
    throw;
  }
  if (previous) hide_component_windows(*previous);
  return host;
}

void mount_component(surface::Surface& surface, view::View& view, std::string_view name) {
  const std::shared_ptr<NativeComponent> component = registered(surface, name);
  if (!component) return;
  // Copies the handle out, so that the cell is not borrowed while the component creates its
  // instance.
  std::optional<surface::EngineHandle> engine = *surface.engine_handle.borrow();
  if (!engine) return;
  const NativeHostRef host = host_for(surface, view.node_id);
  if (!host) return;
  const NativeContext context{std::move(*engine), {surface.key, surface.window_cell->get().value}, view.node_id};
  std::unique_ptr<NativeInstance> made = component->create(context);
  if (!made) return;
  if (const std::optional<os::Hwnd> child = made->window()) {
    // The old window must be hidden before its handle is overwritten, because
    // `hide_component_windows` works on `child_window`.
    if (host->child_window && *host->child_window != *child) hide_component_windows(*host);
    host->child_window = *child;
    const os::Hwnd shows = app_window::hwnd_for_view(surface, view);
    if (shows && host_child_window(*child, shows)) {
      host->host_window = shows;
      // The recorded rectangle and clip were relative to the former parent, so the next placement
      // has to start afresh.
      host->placement = {};
    }
  }
  // Read before the move on the next line, which leaves `made` empty.
  host->uses_visual = made->uses_visual();
  host->instance.replace(std::move(made));
  view::mark_dirty(view);
}

void log_foreign_props(surface::Surface& surface, const view::View& view) {
  (void)host_for(surface, view.node_id);
  QEL_DEBUG(kLogTarget, "{}", kForeignProps);
}

void set_props(surface::Surface& surface, view::View& view, std::span<const vu::NativePropChange> props) {
  const NativeHostRef host = host_for(surface, view.node_id);
  if (!host) return;
  // A change without a name is skipped. The view is marked dirty whenever an instance was there to
  // be called, even if `props` was empty.
  const bool called = host->with_instance([&](NativeInstance& instance) {
    for (const vu::NativePropChange& change : props) {
      if (change.name) instance.set_prop(*change.name, change.value.get());
    }
  });
  if (called) view::mark_dirty(view);
}

void native_command(surface::Surface& surface, view::View& view, const qel_core::messages::NativeCommand& command) {
  const NativeHostRef host = host_for(surface, view.node_id);
  if (!host) return;
  // Static, so that both arms of the choice below are lasting strings and the name is passed by
  // reference without a copy.
  static const std::string kNoName;
  host->with_instance([&](NativeInstance& instance) { instance.command(command.name ? *command.name : kNoName, command.args); });
}

bool forward_wheel(NativeHost& host, float x, float y, const input::WheelInput& wheel) {
  // With three scroll lines a line step is 16 * 3 = 48 pixels, so a `dy` of -96 reaches the
  // instance as -2 lines.
  const float line = kWheelLinePixels * static_cast<float>(input::wheel_scroll_lines());
  // Packs the four flags into bits 0 to 3: with the first and third set, the result is 1 | 4 = 5.
  const std::uint16_t modifiers = static_cast<std::uint16_t>((wheel.modifiers[0] != 0 ? 1u : 0u) |
                                                             (wheel.modifiers[1] != 0 ? 2u : 0u) |
                                                             (wheel.modifiers[2] != 0 ? 4u : 0u) |
                                                             (wheel.modifiers[3] != 0 ? 8u : 0u));
  const NativeWheel record{x, y, wheel.dx, wheel.dy, wheel.dx / line, wheel.dy / line, wheel.precise, modifiers, 0};
  bool handled = false;
  host.with_instance([&](NativeInstance& instance) { handled = instance.wheel(record); });
  return handled;
}

bool offer_wheel(surface::Surface& surface, view::View& view, const input::WheelInput& wheel) {
  const NativeHostRef host = host_for(surface, view.node_id);
  if (!host) return false;
  const input::LocalPoint local = input::local_point(view, wheel.x, wheel.y);
  return forward_wheel(*host, local.x, local.y, wheel);
}

namespace {

// Lets the joined composition go before the visual given to it.
void drop_attachment(std::optional<NativeHost::Attachment> attachment) {
  if (!attachment) return;
  // The explicit reset is needed because members are destroyed in reverse order of declaration,
  // which would let the visual go first.
  attachment->composition.reset();
  attachment->visual = {};
}

}  // namespace

// Left to the implicit order, the attachment would go first and the instance last, the reverse of
// what is wanted here.
NativeHost::~NativeHost() {
  { std::unique_ptr<NativeInstance> dropped = instance.take(); }
  failed_windows.clear();
  visual_made = {};
  drop_attachment(std::exchange(attachment, std::nullopt));
}

void hide_component_windows(NativeHost& host) {
  // Clearing the flag in the test itself makes a second call return at once.
  if (!std::exchange(host.placement.shown, false)) return;
  if (host.child_window) (void)os::window::show_window(*host.child_window, os::window::SW_HIDE);
}

void detach_component_host(NativeHost& host) {
  // Each is taken out first: what it releases may reach the host again.
  drop_attachment(std::exchange(host.attachment, std::nullopt));
  { os::Ref<os::gfx::comp::Visual> made = std::exchange(host.visual_made, {}); }
  host.visual_device = nullptr;
  host.failed_windows.clear();
  host.uses_visual = false;
  // Has to come before `child_window` and `placement` are reset, since it reads both.
  hide_component_windows(host);
  host.child_window.reset();
  host.host_window.reset();
  host.placement = {};
  // Held until the function returns, so the instance's destructor runs when the host's other state
  // is already cleared.
  std::unique_ptr<NativeInstance> dropped = host.instance.take();
}

// Detaches explicitly instead of relying on the reference count, since a view may still hold the
// host.
void discard_host(NativeHostRef host) {
  if (!host) return;
  detach_component_host(*host);
}

void release_host(surface::Surface& surface, view::NodeId node) {
  NativeHostRef host;
  {
    // The entry is moved out and erased inside this block, so the table is no longer borrowed when
    // the instance is destroyed.
    auto hosts = surface.native_hosts.borrow_mut();
    auto it = hosts->find(node);
    if (it == hosts->end()) return;
    host = std::move(it->second);
    hosts->erase(it);
  }
  detach_component_host(*host);
}

void apply_native_update(surface::Surface& surface, view::View* view, const vu::ViewUpdate& update) {
  // Handled before the null check, because a release needs the node id alone and may come without
  // a view.
  if (const auto* release = update.get_if<vu::ReleaseView>()) {
    release_host(surface, release->node);
    return;
  }
  if (view == nullptr) return;
  if (const auto* create = update.get_if<vu::CreateView>()) {
    // The kinds must agree: a create record does not give a host to a view that has another kind.
    if (is_native_kind(create->kind) && view->kind == create->kind) attach_native_host(surface, *view);
  } else if (const auto* named = update.get_if<vu::SetNativeComponent>()) {
    if (view->kind == ViewKind::NativeComponent && named->name) mount_component(surface, *view, *named->name);
  } else if (const auto* props = update.get_if<vu::SetNativeProps>()) {
    if (view->kind == ViewKind::NativeComponent) {
      set_props(surface, *view, props->props);
    } else {
      log_foreign_props(surface, *view);
    }
  } else if (const auto* command = update.get_if<vu::Command>()) {
    if (command->command.code != qel_core::messages::to_byte(ViewCommandKind::Native)) return;
    const auto* boxed = std::get_if<vu::ViewCommand::Boxed>(&command->command.args);
    if (boxed != nullptr && *boxed) {
      // The static cast checks no type at run time. The command code tested above is what
      // establishes that the box holds a `NativeCommand`.
      native_command(surface, *view, *std::static_pointer_cast<const qel_core::messages::NativeCommand>(*boxed));
    }
  }
}

// Has to stay in step with `apply_native_update`: a record handled there but denied here would not
// reach it through a caller that filters first. Props count whatever the view's kind, since the
// mismatch is logged there.
bool is_native_update(const vu::ViewUpdate& update) {
  if (update.get_if<vu::ReleaseView>() || update.get_if<vu::SetNativeComponent>() ||
      update.get_if<vu::SetNativeProps>()) {
    return true;
  }
  if (const auto* create = update.get_if<vu::CreateView>()) return is_native_kind(create->kind);
  if (const auto* command = update.get_if<vu::Command>()) {
    return command->command.code == qel_core::messages::to_byte(ViewCommandKind::Native);
  }
  return false;
}

void reset_video_notice_for_testing() { g_video_reported.store(false); }

}  // namespace qel_platform_windows::native
