// The repaint hook of a further window's view tree: it holds a weak link to
// the window's record, collects the tree's requests into the window's
// pending damage until its next frame, and asks for one paint per burst,
// only while the window is visible and not minimised (a hidden window's
// requests are kept for the frame its show draws). A request that comes
// after the window's record is gone does nothing.
#pragma once

#include <memory>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::app_window {

struct AppWindow;

void install_app_window_repaint_hook(view::View& root, const std::shared_ptr<AppWindow>& window);

}  // namespace qel_platform_windows::app_window
