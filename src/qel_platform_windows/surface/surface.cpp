/*
 * Makes surfaces, finds them again by key and takes them apart. make_surface builds the root view
 * and then enters the surface in a registry of weak references kept per thread, so a lookup
 * answers null once the last owner has let go. The destructor removes the entry first and then
 * empties fields step by step, stopping the engine on the way. Events reach the engine through a
 * handle that release_engine takes away; from then on they are dropped.
 */
#include "qel_platform_windows/surface/surface.h"

#include <unordered_map>
#include <utility>

#include "qel_engine/event_senders.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/surface/visibility.h"

namespace qel_platform_windows::surface {
namespace {

using Registry = std::unordered_map<uint64_t, std::weak_ptr<Surface>>;

// fetch_add returns the value before the addition, so the first surface gets key 1 and the next
// one 2, whichever thread makes them.
std::atomic<uint64_t> g_next_key{1};

BorrowCell<Registry>& registry() {
  thread_local BorrowCell<Registry> cell;
  return cell;
}

thread_local Surface* t_current = nullptr;

// Takes a field's value out under its exclusive borrow and releases it after
// the borrow ended, so that its release may borrow the field again.
template <class T>
void release_field(BorrowCell<T>& cell) {
  T old = cell.take();
}

}  // namespace

Surface::Surface() : key(g_next_key.fetch_add(1)) {}

Surface::~Surface() {
  // Registry: this surface's entry and every entry whose surface is gone.
  {
    // The borrow ends with this block, so code that the releases below run can borrow the registry
    // again without a conflict.
    auto entries = registry().borrow_mut();
    entries->erase(key);
    std::erase_if(*entries, [](const auto& entry) { return entry.second.expired(); });
  }
  // The fields, in declaration order.
  root_view.reset();
  release_field(mount_table);
  // The window tables point at image_loads, so they go before it.
  release_field(window_tables);
  image_loads.reset();
  release_engine(*this);
  pending_links.clear();
  release_field(pending_post);
  // The cell is shared and can outlive the surface; a holder that reads it later gets null, not an
  // old handle.
  window_cell->set({});
  release_field(pending_key_tables);
  release_field(frame_stats);
  release_field(frame_series);
  ticker::stop_ticker(ticker);
  deferred_callbacks.clear();
  error_hook = nullptr;
  notify_hook = nullptr;
  frame_hook = nullptr;
  release_field(graph);
  release_field(native_hosts);
  release_field(native_components);
  release_field(pending_target);
  release_field(frame_callbacks);
  // The thread's last surface takes the graphics device with it; any
  // dropped surface ends the hidden period, so the next one trims again.
  gfx::set_device_trimmed(false);
  if (registry().borrow()->empty()) gfx::release_device();
}

SurfaceRef make_surface() {
  auto surface = std::make_shared<Surface>();
  {
    auto state = surface->mount_table.borrow_mut();
    auto tables = surface->window_tables.borrow_mut();
    tables->surface_key = surface->key;
    surface->root_view = mount::make_window_root(*state, *tables, qel_core::records::kRootNode, {});
  }
  enter_surface(surface);
  install_cloak_hook();
  return surface;
}

void enter_surface(const SurfaceRef& surface) {
  std::weak_ptr<Surface> old;
  {
    auto entries = registry().borrow_mut();
    // Indexing makes an empty entry for a new key. The reference taken out is dropped after the
    // borrow has ended.
    old = std::exchange((*entries)[surface->key], surface);
  }
}

SurfaceRef surface_for_window(uint64_t key) {
  auto entries = registry().borrow();
  auto it = entries->find(key);
  if (it == entries->end()) return nullptr;
  return it->second.lock();
}

size_t registry_size_for_testing() { return registry().borrow()->size(); }

std::vector<SurfaceRef> live_surfaces() {
  std::vector<SurfaceRef> out;
  auto entries = registry().borrow();
  out.reserve(entries->size());
  for (const auto& [key, weak] : *entries) {
    if (SurfaceRef s = weak.lock()) out.push_back(std::move(s));
  }
  return out;
}

Surface* current_surface() { return t_current; }

// Scopes nest: the end of an inner one brings back the outer surface, so they must end in reverse
// order. The raw pointer does not keep the surface alive.
CurrentSurfaceScope::CurrentSurfaceScope(Surface* surface) : previous_(std::exchange(t_current, surface)) {}
CurrentSurfaceScope::~CurrentSurfaceScope() { t_current = previous_; }

void send_engine_event(Surface& surface, qel_core::records::NodeId node, qel_core::records::EventKind kind,
                       qel_core::records::EventPayload value) {
  using qel_core::records::EventKind;
  // This runs before the engine check, so the target is released even when the event itself is
  // then dropped.
  if (kind == EventKind::Press || kind == EventKind::AccessibilityAction || kind == EventKind::Menu) {
    release_field(surface.pending_target);
  }
  auto handle = surface.engine_handle.borrow();
  if (!*handle) return;
  qel_engine::event_senders::send_element_event(
      (*handle)->sender, *(*handle)->coalescing,
      qel_core::records::ElementEvent{.payload = std::move(value), .target = node, .kind = kind});
}

void send_engine_message(Surface& surface, qel_core::messages::EngineEvent event) {
  auto handle = surface.engine_handle.borrow();
  if (*handle) (void)(*handle)->sender.send(std::move(event));
}

void release_engine(Surface& surface) {
  // Without a thread the stop is skipped, so a second call does no harm.
  if (std::optional<EngineThread> thread = surface.engine_thread.take()) stop_engine_thread(std::move(*thread));
  release_field(surface.engine_handle);
  release_field(surface.event_receiver);
}

}  // namespace qel_platform_windows::surface
