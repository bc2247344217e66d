/*
 * Builds a window's visual tree, changes the chain it shows and takes it apart in a fixed order.
 * Creation hands out a shared composition whose root is committed empty; show_chain hangs a
 * content visual under that root on first use and points it at a chain. release_contents detaches
 * the chain but keeps the visual, so the next show_chain only has to set new content.
 */
#include "qel_platform_windows/compose/window_composition.h"

#include <atomic>

#include "qel_platform_windows/compose/backdrop.h"

namespace qel_platform_windows::compose {

namespace comp = os::gfx::comp;

namespace {

std::atomic<std::uint64_t> g_next_id{1};

}  // namespace

WindowComposition::~WindowComposition() {
  // Cleared by hand because implicit destruction would run against the order of declaration, with
  // the backdrop first and the device last.
  device = {};
  target = {};
  root = {};
  for (OverlayLayer& layer : layers) {
    layer.visual = {};
    layer.swap_chain = {};
    layer.bitmap = {};
  }
  layers.clear();
  for (os::Ref<os::gfx::comp::Visual>& visual : order) visual = {};
  order.clear();
  content = {};
  chain = {};
  backdrop_state.reset();
}

os::HrResult<WindowCompositionRef> create_window_composition(os::Hwnd window) {
  auto device = comp::create_device(nullptr);
  if (!device) return std::unexpected(device.error());
  auto target = (*device)->create_target_for_window(window, false);
  if (!target) return std::unexpected(target.error());
  auto root = (*device)->create_visual();
  if (!root) return std::unexpected(root.error());
  if (auto set = (*target)->set_root(root->get()); !set) return std::unexpected(set.error());
  if (auto committed = (*device)->commit(); !committed) return std::unexpected(committed.error());
  auto composition = std::make_shared<WindowComposition>();
  composition->device = std::move(*device);
  composition->root = std::move(*root);
  // Relaxed order is enough: the counter has to give distinct numbers and guards no other memory.
  composition->id = g_next_id.fetch_add(1, std::memory_order_relaxed);
  composition->window = window;
  composition->target = std::move(*target);
  return composition;
}

os::HrResult<void> show_chain(WindowComposition& composition, os::gfx::SwapChain& chain) {
  if (!composition.content) {
    auto content = composition.device->create_visual();
    if (!content) return std::unexpected(content.error());
    if (auto added = composition.root->add_visual(**content, true, nullptr); !added) {
      return std::unexpected(added.error());
    }
    // Stored only once it hangs under the root, so after a failed add the next call starts again
    // with a new visual.
    composition.content = std::move(*content);
  }
  if (auto set = composition.content->set_content(&chain); !set) return std::unexpected(set.error());
  composition.chain = os::Ref<os::gfx::SwapChain>::retain(&chain);
  return composition.device->commit();
}

void release_contents(WindowComposition& composition) {
  if (!composition.content || !composition.chain) return;
  (void)composition.content->set_content(nullptr);
  composition.chain = {};
  (void)composition.device->commit();
}

}  // namespace qel_platform_windows::compose
