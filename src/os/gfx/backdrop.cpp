/*
 * Keeps a composition tree as state in memory and answers misuse with HRESULT errors. A thread
 * first makes a dispatcher queue controller, then activates a compositor, which makes the visuals,
 * clips, brushes and window targets; set_root ties a tree to a window, and shown_regions reads
 * back what the open targets hold. One mutex guards the process-wide lists of queues and open
 * targets, while changes to the tree's shape also go to a recorder. Armed faults can make chosen
 * steps fail before they change anything.
 */
#include "os/gfx/backdrop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>

#include "os/window/appearance.h"

namespace os::gfx::backdrop {
namespace {

// Shared by the compositors of all threads, hence atomic. Ids start at 1, which leaves 0 to mean
// "no visual" in the tree records.
std::atomic<uint64_t> g_next_visual{1};

// The dispatcher queues (each controller and the thread it serves), and the
// targets not yet closed. A controller takes only its own entry out when it
// goes, so a thread whose older controller is released after a newer one was
// made keeps its queue.
struct QueueEntry {
  // Serves as an identity to compare and is never dereferenced here.
  const DispatcherQueueController* controller;
  std::thread::id thread;
};
std::mutex g_mutex;
std::vector<QueueEntry> g_queue_threads;
// Pointers that own nothing: a target enters itself when constructed and leaves in close(), which
// its destructor also calls.
std::vector<DesktopWindowTarget*> g_open_targets;

os::testing::Recorder<TreeRecord> g_tree;

// The cast keeps the bit pattern: code 0x80070057 becomes -2147024809, the value of E_INVALIDARG.
std::unexpected<Error> fault_error(uint32_t code) { return hr_error(HResult{static_cast<int32_t>(code)}); }

std::optional<std::unexpected<Error>> fault(os::testing::FaultPoint point, std::string_view subject) {
  if (!os::testing::any_armed()) return std::nullopt;
  if (auto code = os::testing::take_fault(point, subject)) return fault_error(*code);
  return std::nullopt;
}

bool has_queue(std::thread::id thread) {
  std::lock_guard lock(g_mutex);
  return std::ranges::find(g_queue_threads, thread, &QueueEntry::thread) != g_queue_threads.end();
}

}  // namespace

HrResult<void> Object::on_thread() const {
  if (std::this_thread::get_id() != thread_) return hr_error(RPC_E_WRONG_THREAD);
  return {};
}

// The fault is taken before the thread check, so an armed fault decides the error even for a call
// from the wrong thread.
HrResult<void> Object::checked(os::testing::FaultPoint point, std::string_view subject) const {
  if (auto f = fault(point, subject)) return *f;
  return on_thread();
}

DispatcherQueueController::~DispatcherQueueController() {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_queue_threads, [this](const QueueEntry& e) { return e.controller == this; });
}

HrResult<Ref<DispatcherQueueController>> create_dispatcher_queue_controller(const DispatcherQueueOptions& options) {
  if (auto f = fault(kFaultDispatcherQueue, "")) return *f;
  if (options.size != 12 || options.thread_type != DQTYPE_THREAD_CURRENT || options.apartment_type > DQTAT_COM_STA) {
    return hr_error(E_INVALIDARG);
  }
  // The controller is declared outside the locked block because its destructor takes g_mutex too:
  // if push_back throws, the lock is released before the controller goes, and the thread does not
  // deadlock on itself.
  const std::thread::id thread = std::this_thread::get_id();
  Ref<DispatcherQueueController> controller = make_ref<DispatcherQueueController>(thread);
  {
    std::lock_guard lock(g_mutex);
    g_queue_threads.push_back({controller.get(), thread});
  }
  return controller;
}

HrResult<Ref<Compositor>> activate_compositor() {
  if (auto f = fault(kFaultActivate, "")) return *f;
  const std::thread::id thread = std::this_thread::get_id();
  // The queue must belong to the calling thread: a controller made on thread A does not let thread
  // B activate a compositor.
  if (!has_queue(thread)) return hr_error(RPC_E_WRONG_THREAD);
  return make_ref<Compositor>(thread);
}

// The check comes before the assignment, here and in the setters below, so a refused call leaves
// the old value in place.
HrResult<void> Geometry::set_size(Vector2 size) {
  if (auto ok = may_set("size"); !ok) return ok;
  size_ = size;
  return {};
}

HrResult<void> Geometry::set_corner_radius(Vector2 radius) {
  if (auto ok = may_set("corner_radius"); !ok) return ok;
  radius_ = radius;
  return {};
}

HrResult<void> Clip::set_left_inset(float v) {
  if (auto ok = may_set("left_inset"); !ok) return ok;
  left_ = v;
  return {};
}

HrResult<void> Clip::set_top_inset(float v) {
  if (auto ok = may_set("top_inset"); !ok) return ok;
  top_ = v;
  return {};
}

HrResult<void> Visual::set_size(Vector2 size) {
  if (auto ok = may_set("size"); !ok) return ok;
  size_ = size;
  return {};
}

HrResult<void> Visual::set_clip(Clip* clip) {
  if (auto ok = may_set("clip"); !ok) return ok;
  clip_ = Ref<Clip>::retain(clip);
  return {};
}

// Values out of range are limited, not refused: 1.5 is stored as 1 and -0.25 as 0.
HrResult<void> Visual::set_opacity(float opacity) {
  if (auto ok = may_set("opacity"); !ok) return ok;
  // NaN stays NaN: the compositor takes any float.
  opacity_ = std::isnan(opacity) ? opacity : std::clamp(opacity, 0.0f, 1.0f);
  return {};
}

HrResult<void> Visual::set_transform_matrix(const Matrix4x4& m) {
  if (auto ok = may_set("transform"); !ok) return ok;
  transform_ = m;
  return {};
}

HrResult<void> Visual::set_brush(Brush* brush) {
  if (auto ok = may_set("brush"); !ok) return ok;
  if (container_) return hr_error(E_INVALIDARG);
  brush_ = Ref<Brush>::retain(brush);
  return {};
}

HrResult<void> Visual::insert_at_top(Visual& child) {
  if (auto ok = may_change("insert"); !ok) return ok;
  // Only a container takes children, and a child must be free: neither under another parent nor
  // the root of a target. Moving a visual therefore needs remove() on its old parent first.
  if (!container_ || child.has_parent_ || child.is_root_ || &child == this) return hr_error(E_INVALIDARG);
  child.has_parent_ = true;
  // The back of the list is the top of the stack; shown_regions relies on this when it takes
  // back() as the sprite.
  children_.push_back(Ref<Visual>::retain(&child));
  g_tree.append({TreeRecord::Kind::inserted, id_, child.id_, {}});
  return {};
}

HrResult<void> Visual::remove(Visual& child) {
  if (auto ok = may_change("remove"); !ok) return ok;
  const auto it = std::ranges::find_if(children_, [&](const Ref<Visual>& c) { return c.get() == &child; });
  if (it == children_.end()) return hr_error(E_INVALIDARG);
  child.has_parent_ = false;
  // Read before the erase, which may drop the last reference to the child.
  const uint64_t id = child.id_;
  children_.erase(it);
  g_tree.append({TreeRecord::Kind::removed, id_, id, {}});
  return {};
}

DesktopWindowTarget::DesktopWindowTarget(std::thread::id thread, Hwnd window, bool topmost)
    : Object(thread), window_(window), topmost_(topmost) {
  std::lock_guard lock(g_mutex);
  g_open_targets.push_back(this);
}

DesktopWindowTarget::~DesktopWindowTarget() { close(); }

HrResult<void> DesktopWindowTarget::set_root(Visual* root) {
  if (auto f = fault(kFaultSetRoot, "")) return *f;
  if (auto t = on_thread(); !t) return t;
  if (closed_) return hr_error(RO_E_CLOSED);
  // Setting the current root again is allowed, although its is_root_ flag is already set; the root
  // of another target is refused.
  if (root && (root->has_parent_ || (root->is_root_ && root != root_.get()))) return hr_error(E_INVALIDARG);
  // The old root's flag is cleared before the new one's is set, so setting the same root again
  // ends with the flag true, and a replaced root can be used elsewhere.
  if (root_) root_->is_root_ = false;
  root_ = Ref<Visual>::retain(root);
  if (root_) root_->is_root_ = true;
  g_tree.append({TreeRecord::Kind::root_set, 0, root ? root->id() : 0, window_});
  return {};
}

// Runs once: the destructor calls it again after an explicit close, and closed_ then keeps a
// second record from being appended. The root's flag is cleared while the target still holds its
// reference.
void DesktopWindowTarget::close() {
  if (closed_) return;
  closed_ = true;
  if (root_) root_->is_root_ = false;
  root_ = {};
  {
    std::lock_guard lock(g_mutex);
    std::erase(g_open_targets, this);
  }
  g_tree.append({TreeRecord::Kind::closed, 0, 0, window_});
}

HrResult<Ref<Visual>> Compositor::create_container_visual() {
  // A refused creation uses up no id, since the check precedes fetch_add.
  if (auto ok = may_create("container"); !ok) return std::unexpected(ok.error());
  return make_ref<Visual>(std::this_thread::get_id(), g_next_visual.fetch_add(1), true);
}

HrResult<Ref<Visual>> Compositor::create_sprite_visual() {
  if (auto ok = may_create("sprite"); !ok) return std::unexpected(ok.error());
  return make_ref<Visual>(std::this_thread::get_id(), g_next_visual.fetch_add(1), false);
}

HrResult<Ref<Clip>> Compositor::create_inset_clip() {
  if (auto ok = may_create("inset_clip"); !ok) return std::unexpected(ok.error());
  return make_ref<Clip>(std::this_thread::get_id(), Ref<Geometry>{});
}

HrResult<Ref<Brush>> Compositor::create_host_backdrop_brush() {
  if (auto ok = may_create("brush"); !ok) return std::unexpected(ok.error());
  return make_ref<Brush>(std::this_thread::get_id());
}

HrResult<Ref<Geometry>> Compositor::create_rounded_rectangle_geometry() {
  if (auto ok = may_create("geometry"); !ok) return std::unexpected(ok.error());
  return make_ref<Geometry>(std::this_thread::get_id());
}

HrResult<Ref<Clip>> Compositor::create_geometric_clip(Geometry& geometry) {
  if (auto ok = may_create("geometric_clip"); !ok) return std::unexpected(ok.error());
  return make_ref<Clip>(std::this_thread::get_id(), Ref<Geometry>::retain(&geometry));
}

HrResult<Ref<DesktopWindowTarget>> Compositor::create_desktop_window_target(Hwnd window, bool topmost) {
  if (auto ok = may_create("target"); !ok) return std::unexpected(ok.error());
  window::ComposedWindowState state;
  // The state is only a probe: its content is not read, and a window for which the call answers
  // false is refused.
  if (!window::composed_window_state(window, state)) return hr_error(E_INVALIDARG);
  return make_ref<DesktopWindowTarget>(std::this_thread::get_id(), window, topmost);
}

// Gives one region for each child of a matching target's root, in stacking order from the bottom:
// a root with two containers yields two. Of each container only the topmost child is described; a
// container without children still yields a region, with the sprite's fields left at their
// defaults.
std::vector<ShownRegion> shown_regions(Hwnd window) {
  std::vector<ShownRegion> out;
  std::lock_guard lock(g_mutex);
  for (const DesktopWindowTarget* target : g_open_targets) {
    if (target->window() != window || !target->root()) continue;
    for (const Ref<Visual>& container : target->root()->children()) {
      ShownRegion r;
      r.container_size = container->size();
      if (const Ref<Clip>& inset = container->clip()) {
        r.left_inset = inset->left_inset();
        r.top_inset = inset->top_inset();
      }
      if (!container->children().empty()) {
        const Visual& sprite = *container->children().back();
        r.sprite_size = sprite.size();
        r.opacity = sprite.opacity();
        r.transform = sprite.transform();
        if (sprite.clip() && sprite.clip()->geometry()) {
          r.clip_size = sprite.clip()->geometry()->size();
          r.corner_radius = sprite.clip()->geometry()->corner_radius();
        }
        r.host_backdrop = sprite.brush() && sprite.brush()->host_backdrop();
      }
      out.push_back(r);
    }
  }
  return out;
}

// True from the target's construction until its close, even with no root set, when shown_regions
// has nothing to report.
bool has_open_target(Hwnd window) {
  std::lock_guard lock(g_mutex);
  return std::ranges::any_of(g_open_targets, [&](const DesktopWindowTarget* t) { return t->window() == window; });
}

os::testing::Recorder<TreeRecord>& tree_recorder() { return g_tree; }

namespace testing {

// Empties the lists without closing anything: a controller or target still alive later finds no
// entry of its own to erase, and such a target still records its close. Visual ids go on counting,
// so a test cannot expect them to restart at 1.
void reset() {
  {
    std::lock_guard lock(g_mutex);
    g_queue_threads.clear();
    g_open_targets.clear();
  }
  g_tree.clear();
}

}  // namespace testing

}  // namespace os::gfx::backdrop
