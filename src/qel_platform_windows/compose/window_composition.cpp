#include "qel_platform_windows/compose/window_composition.h"

#include <atomic>

#include "qel_platform_windows/compose/backdrop.h"
#include "qel_util/log.h"

namespace qel_platform_windows::compose {

namespace comp = os::gfx::comp;

namespace {

std::atomic<std::uint64_t> g_next_id{1};

}  // namespace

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

os::HrResult<void> set_target_topmost(WindowComposition& composition, bool topmost) {
  if (composition.topmost == topmost) return {};
  auto made = composition.device->create_target_for_window(composition.window, topmost);
  if (!made) return std::unexpected(made.error());
  os::Ref<comp::Target> next = std::move(*made);
  if (auto cleared = composition.target->set_root(nullptr); !cleared) return std::unexpected(cleared.error());
  auto moved = next->set_root(composition.root.get());
  if (moved) moved = composition.device->commit();
  if (!moved) {
    (void)next->set_root(nullptr);
    (void)composition.target->set_root(composition.root.get());
    return std::unexpected(moved.error());
  }
  composition.target = std::move(next);
  composition.topmost = topmost;
  return {};
}

void restore_target_below(WindowComposition& composition) {
  if (auto moved = set_target_topmost(composition, false); !moved) {
    QEL_WARN(kLogTarget, kTargetNotMovedBack, os::system_message(moved.error().hr));
  }
}

}  // namespace qel_platform_windows::compose
