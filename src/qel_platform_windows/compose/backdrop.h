// The system backdrop behind a window's content.
//
// Views with a backdrop material leave, in each frame, a region (their
// pixel placement) through which the system's blurred backdrop shows. The
// window keeps, below its composition content, a tree of the system
// compositor on a desktop window target: a root container with one
// container per region (sized to the region's clip, cut by an inset clip),
// each holding a sprite painted by the host backdrop brush with the
// region's transform, opacity and rounded corners. While the tree exists the
// content target sits above the window's child windows.
//
// `update_backdrop` runs after each frame: it makes the tree on the first
// frame with regions, removes surplus regions from the top, adds missing
// ones, and re-applies only the regions whose placement changed (a NaN
// field never compares equal, so such a region is applied every frame); the
// first frame without regions drops the tree. When making or updating the
// tree fails, the window has no backdrop for the rest of its life.
// UI thread only.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "os/gfx/backdrop.h"
#include "os/handles.h"
#include "os/status.h"
#include "qel_platform_windows/compose/window_composition.h"
#include "qel_platform_windows/render/render_pass.h"

namespace qel_platform_windows::compose {

inline constexpr std::string_view kNoBackdrop = "compose: no backdrop in this window: {}";

// The UI thread's compositor and the dispatcher queue made for it (either
// may be missing: a queue that could not be made is left out).
struct ThreadCompositor {
  os::Ref<os::gfx::backdrop::Compositor> compositor;
  os::Ref<os::gfx::backdrop::DispatcherQueueController> controller;
};
ThreadCompositor& thread_compositor();

// One region's objects; `configured` when they hold `placement`.
struct BackdropVisual {
  bool configured = false;
  render::PixelPlacement placement;
  os::Ref<os::gfx::backdrop::Visual> container;
  os::Ref<os::gfx::backdrop::Clip> inset_clip;
  os::Ref<os::gfx::backdrop::Visual> sprite;
  os::Ref<os::gfx::backdrop::Geometry> corner_geometry;
};

// Dropping the state closes the target, turns the window's host backdrop
// brush attribute off and releases every object.
struct BackdropState {
  std::vector<BackdropVisual> regions;
  os::Ref<os::gfx::backdrop::Compositor> compositor;
  os::Ref<os::gfx::backdrop::DesktopWindowTarget> target;
  os::Ref<os::gfx::backdrop::Visual> root;
  os::Ref<os::gfx::backdrop::Brush> brush;
  os::Hwnd hwnd;

  BackdropState() = default;
  BackdropState(const BackdropState&) = delete;
  BackdropState& operator=(const BackdropState&) = delete;
  ~BackdropState();
};

// Makes, updates or removes the composition's backdrop for the frame's
// regions (target pixels).
void update_backdrop(WindowComposition& composition, std::span<const render::PixelPlacement> regions);

// Sets the target's root.
os::HrResult<void> set_desktop_target_root(os::gfx::backdrop::DesktopWindowTarget& target,
                                           os::gfx::backdrop::Visual* root);

// The corner radius a region's sprite is clipped with: the largest of its
// four radii, and 0 (NaN radii count as 0).
float uniform_corner_radius(const render::Radii& radii);

}  // namespace qel_platform_windows::compose
