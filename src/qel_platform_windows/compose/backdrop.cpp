/*
 * Keeps a window's tree of backdrop visuals in step with the regions of each frame.
 * `update_backdrop` is the way in: it raises the content target, builds the tree when there is
 * none, and then matches the visuals to the regions by position. The steps return errors upward,
 * and `give_up` turns any of them into a window without a backdrop. The compositor belongs to the
 * thread and is shared by its windows, while the other objects belong to one window's state and go
 * with it.
 */
#include "qel_platform_windows/compose/backdrop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "os/window/dwm.h"
#include "qel_platform_windows/compose/host_layers.h"
#include "qel_util/log.h"

namespace qel_platform_windows::compose {

namespace bd = os::gfx::backdrop;

namespace {

thread_local ThreadCompositor t_compositor;

// The attribute is a four-byte BOOL, passed here as bytes with the lowest first.
os::HrResult<void> set_host_backdrop_brush(os::Hwnd hwnd, bool on) {
  const std::uint32_t value = on ? 1 : 0;
  std::array<std::uint8_t, 4> bytes{};
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return os::window::dwm::set_attribute(hwnd, os::window::dwm::DWMWA_USE_HOSTBACKDROPBRUSH, bytes);
}

// The thread's compositor, activated on first use on a dispatcher queue of
// this thread (a queue that cannot be made is left out).
os::HrResult<os::Ref<bd::Compositor>> compositor() {
  // The compositor needs a dispatcher queue on its thread, so the queue is tried first. Activation
  // goes ahead even without a new queue, and its result decides. When activation fails, a queue
  // already made stays in the slot and is not made again on the next call.
  ThreadCompositor& slot = thread_compositor();
  if (!slot.compositor) {
    if (!slot.controller) {
      if (auto queue = bd::create_dispatcher_queue_controller(
              {.size = 12, .thread_type = bd::DQTYPE_THREAD_CURRENT, .apartment_type = bd::DQTAT_COM_NONE})) {
        slot.controller = std::move(*queue);
      }
    }
    auto made = bd::activate_compositor();
    if (!made) return std::unexpected(made.error());
    slot.compositor = std::move(*made);
  }
  return slot.compositor;
}

// Moves a newly made object into its place, or passes the error on and leaves `into` as it was.
template <class T>
os::HrResult<void> take(os::HrResult<os::Ref<T>> made, os::Ref<T>& into) {
  if (!made) return std::unexpected(made.error());
  into = std::move(*made);
  return {};
}

// Steps 3 to 8 of making the state; `state` holds what was made.
os::HrResult<void> build_state(BackdropState& state) {
  // The order matters for cleaning up: the target is made before the window attribute is turned
  // on, so the destructor can take a present target as the sign that the attribute may need
  // turning off. The root is attached last, once the rest has succeeded.
  if (auto c = compositor(); !c) return std::unexpected(c.error());
  else state.compositor = std::move(*c);
  if (auto r = take(state.compositor->create_container_visual(), state.root); !r) return r;
  if (auto r = take(state.compositor->create_host_backdrop_brush(), state.brush); !r) return r;
  if (auto r = take(state.compositor->create_desktop_window_target(state.hwnd, false), state.target); !r) return r;
  if (auto r = set_host_backdrop_brush(state.hwnd, true); !r) return r;
  return set_desktop_target_root(*state.target, state.root.get());
}

// A region's objects, added at the top of the root's children.
os::HrResult<void> add_region(BackdropState& state) {
  // The region joins `state.regions` only after it is in the tree, so the list has the same order
  // as the root's children. It starts out not configured, which makes `match_regions` give it a
  // placement.
  BackdropVisual v;
  bd::Compositor& c = *state.compositor;
  if (auto r = take(c.create_container_visual(), v.container); !r) return r;
  if (auto r = take(c.create_inset_clip(), v.inset_clip); !r) return r;
  if (auto r = v.container->set_clip(v.inset_clip.get()); !r) return r;
  if (auto r = take(c.create_sprite_visual(), v.sprite); !r) return r;
  if (auto r = v.sprite->set_brush(state.brush.get()); !r) return r;
  if (auto r = take(c.create_rounded_rectangle_geometry(), v.corner_geometry); !r) return r;
  // The clip is not kept in the region, because later changes of size and radius go through
  // `corner_geometry`.
  os::Ref<bd::Clip> rounded;
  if (auto r = take(c.create_geometric_clip(*v.corner_geometry), rounded); !r) return r;
  if (auto r = v.sprite->set_clip(rounded.get()); !r) return r;
  if (auto r = v.container->insert_at_top(*v.sprite); !r) return r;
  if (auto r = state.root->insert_at_top(*v.container); !r) return r;
  state.regions.push_back(std::move(v));
  return {};
}

os::HrResult<void> apply_region(BackdropVisual& v, const render::PixelPlacement& p) {
  // Cleared before the first change and set after the last, so a region that failed halfway does
  // not pass for one that holds its placement.
  v.configured = false;
  // The container starts at the origin and reaches the clip's right and bottom edges; the insets
  // then cut the left and top. A clip from (10, 20) to (110, 70) gives a container of 110 by 70
  // with insets 10 and 20, which shows 100 by 50.
  if (auto r = v.container->set_size({p.clip.right, p.clip.bottom}); !r) return r;
  if (auto r = v.inset_clip->set_left_inset(p.clip.left); !r) return r;
  if (auto r = v.inset_clip->set_top_inset(p.clip.top); !r) return r;
  // 1.5 becomes 1 and -0.2 becomes 0, while NaN is handed on as it is.
  const float opacity = std::isnan(p.opacity) ? p.opacity : std::clamp(p.opacity, 0.0f, 1.0f);
  if (auto r = v.sprite->set_opacity(opacity); !r) return r;
  const auto& l = p.linear;
  // The translation is in the fourth row, so points multiply from the left: x becomes l[0]·x +
  // l[2]·y + translation.x. With an identity `linear` and a translation of (30, 40), the point (5,
  // 5) lands on (35, 45).
  const bd::Matrix4x4 m{l[0], l[1], 0, 0, l[2], l[3], 0, 0, 0, 0, 1, 0, p.translation.x, p.translation.y, 0, 1};
  if (auto r = v.sprite->set_transform_matrix(m); !r) return r;
  const bd::Vector2 size{static_cast<float>(p.width), static_cast<float>(p.height)};
  if (auto r = v.sprite->set_size(size); !r) return r;
  // The rounded clip has a size of its own and would not follow the sprite's.
  if (auto r = v.corner_geometry->set_size(size); !r) return r;
  const float radius = uniform_corner_radius(p.radii);
  if (auto r = v.corner_geometry->set_corner_radius({radius, radius}); !r) return r;
  v.placement = p;
  v.configured = true;
  return {};
}

// Steps 3 to 5: the regions made to match the frame's.
os::HrResult<void> match_regions(BackdropState& state, std::span<const render::PixelPlacement> regions) {
  while (state.regions.size() > regions.size()) {
    // The root holds its children itself, so the container has to leave the tree before the
    // region's references are dropped.
    if (auto r = state.root->remove(*state.regions.back().container); !r) return r;
    state.regions.pop_back();
  }
  while (state.regions.size() < regions.size()) {
    if (auto r = add_region(state); !r) return r;
  }
  // Regions have no identity beyond their position. When A, B, C becomes B, C, the third visual is
  // removed and the first two are given the placements of B and C.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    BackdropVisual& v = state.regions[i];
    if (v.configured && v.placement == regions[i]) continue;
    if (auto r = apply_region(v, regions[i]); !r) return r;
  }
  return {};
}

// What every failure ends with: no backdrop, for good.
void give_up(WindowComposition& composition, const os::Error& error) {
  // The tree goes before the content target is lowered again. `backdrop_failed` then keeps later
  // frames from trying once more.
  composition.backdrop_state.reset();
  QEL_WARN(kLogTarget, kNoBackdrop, os::system_message(error.hr));
  composition.backdrop_failed = true;
  restore_target_below(composition);
}

}  // namespace

ThreadCompositor& thread_compositor() { return t_compositor; }

// The target is closed and the attribute turned off while the window handle and the tree are still
// held. The thread's slot has its own reference to the compositor, so other windows can go on
// using it.
BackdropState::~BackdropState() {
  if (target) target->close();
  // Only a state that reached the attribute turned it on.
  if (target && hwnd) (void)set_host_backdrop_brush(hwnd, false);
  // The compositor's own objects, then each region's in its order.
  compositor = {};
  target = {};
  root = {};
  brush = {};
  for (BackdropVisual& region : regions) {
    region.container = {};
    region.inset_clip = {};
    region.sprite = {};
    region.corner_geometry = {};
  }
  regions.clear();
}

float uniform_corner_radius(const render::Radii& radii) {
  float r = 0;
  // fmax returns the other operand when one is NaN, so {4, NaN, 12, 8} gives 12. Starting from 0
  // means that negative radii also end as 0.
  for (const float v : radii) r = std::fmax(r, v);
  return r;
}

os::HrResult<void> set_desktop_target_root(bd::DesktopWindowTarget& target, bd::Visual* root) {
  return target.set_root(root);
}

void update_backdrop(WindowComposition& composition, std::span<const render::PixelPlacement> regions) {
  if (regions.empty()) {
    // The content target was raised only for an existing state, so without one there is nothing to
    // lower. Leaving this way does not set `backdrop_failed`, and a later frame with regions
    // builds a new tree.
    if (composition.backdrop_state) {
      composition.backdrop_state.reset();
      restore_target_below(composition);
    }
    return;
  }
  if (!composition.backdrop_state) {
    if (composition.backdrop_failed) return;
    if (auto above = set_target_topmost(composition, true); !above) {
      give_up(composition, above.error());
      return;
    }
    auto state = std::make_shared<BackdropState>();
    // Must be set before building, which uses the handle for the target and the attribute.
    state->hwnd = composition.window;
    // The state reaches the composition only when complete. A partly built one is dropped on
    // return, and its destructor undoes what had been made.
    if (auto built = build_state(*state); !built) {
      give_up(composition, built.error());
      return;
    }
    composition.backdrop_state = std::move(state);
  }
  if (auto matched = match_regions(*composition.backdrop_state, regions); !matched) give_up(composition, matched.error());
}

}  // namespace qel_platform_windows::compose
