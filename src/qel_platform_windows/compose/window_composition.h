// Window compositions: the composition objects that show a window's
// content through a visual tree instead of the window's own swap chain.
//
// A composition holds its device, a target on the window (not topmost) and
// the target's root visual, committed empty at creation. The render side
// later puts a content visual under the root and shows a composition swap
// chain in it. A window that shows a system backdrop moves its target above
// its child windows while it does. Each composition takes an id from a process-wide counter.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/gfx/composition.h"
#include "os/gfx/swap_chain.h"
#include "os/handles.h"
#include "os/status.h"

namespace qel_platform_windows::compose {

// One transparent layer of a window's composition: a composition chain
// shown by its visual, its back buffer as a drawing target, and what the
// chain was made for (pixel size, device generation, scale).
struct OverlayLayer {
  os::Ref<os::gfx::comp::Visual> visual;
  os::Ref<os::gfx::SwapChain> swap_chain;
  os::Ref<os::draw::Bitmap> bitmap;
  std::uint32_t width = 0, height = 0;
  std::uint64_t generation = 0;
  float scale = 0;
};

struct BackdropState;

struct WindowComposition {
  WindowComposition() = default;
  WindowComposition(const WindowComposition&) = delete;
  WindowComposition& operator=(const WindowComposition&) = delete;
  // The last holder (the window's frames, its surface, a popup or a native
  // component host placed in it) lets it go: the device, the target (which
  // takes the tree off the window), the root, each layer's visual and then
  // its contents, the further visuals in order, the content visual, and
  // last the backdrop (which gives the window's backdrop attribute back).
  ~WindowComposition();

  os::Ref<os::gfx::comp::CompositionDevice> device;
  os::Ref<os::gfx::comp::Visual> root;
  std::uint64_t id = 0;
  os::Hwnd window;
  os::Ref<os::gfx::comp::Target> target;
  // Made by the first content that is shown; the chain it shows.
  os::Ref<os::gfx::comp::Visual> content;
  os::Ref<os::gfx::SwapChain> chain;

  // The transparent layers drawn above the window's hosts (see
  // compose/host_layers.h), the visuals last put under the root above the
  // content visual, in order, and whether the target shows above the
  // window's child windows.
  std::vector<OverlayLayer> layers;
  std::vector<os::Ref<os::gfx::comp::Visual>> order;
  bool topmost = false;
  // The system backdrop behind the content while regions are drawn
  // (compose/backdrop.h); dropping it takes the backdrop off the window.
  std::shared_ptr<BackdropState> backdrop_state;
  // Making the backdrop failed once: the window never tries again.
  bool backdrop_failed = false;
};
using WindowCompositionRef = std::shared_ptr<WindowComposition>;

// A device without a rendering device, a target on `window`, a root visual
// set on the target and committed. The first failing call's error; what was
// made before it is released.
os::HrResult<WindowCompositionRef> create_window_composition(os::Hwnd window);

// Shows `chain` as the composition's content (the content visual is made
// under the root on first use) and commits.
os::HrResult<void> show_chain(WindowComposition& composition, os::gfx::SwapChain& chain);

// Takes the content off the visual (errors ignored) and commits when there
// was any, so that a released chain is not shown any longer.
void release_contents(WindowComposition& composition);

}  // namespace qel_platform_windows::compose
