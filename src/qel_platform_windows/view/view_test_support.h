// A window as the view tree's tests see it: its root view's hook records
// every repaint request and queues whole-view requests the way a window
// does (a view is queued once and then carries the window's id in
// `pending_in` until the window takes its queue).
#pragma once

#include <vector>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view::testing {

// A plain view `id` made and appended under `parent`.
inline ViewRef add_child(View& parent, NodeId id) {
  ViewRef v = new_view(id, ViewKind::Plain);
  insert_child(parent, *v, nullptr);
  return v;
}

class TestWindow {
 public:
  explicit TestWindow(NodeId id) : id_(id) {}
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  NodeId id() const { return id_; }

  // A hook that reports to this window; the window must outlive it.
  RepaintHookRef hook() {
    return RepaintHookRef::make([this](const RepaintRequest& r) {
      requests.push_back(r);
      if (r.kind == RepaintRequest::Kind::View && r.view->pending_in != id_) {
        r.view->pending_in = id_;
        queued.push_back(r.view);
      }
    });
  }

  // A root view for this window, carrying its hook.
  ViewRef make_root() {
    ViewRef root = new_view(id_, ViewKind::Plain);
    set_repaint_hook(*root, hook());
    return root;
  }

  // The window draws: queued views leave the queue.
  void take_queue() {
    for (auto& v : queued) v->pending_in.reset();
    queued.clear();
  }

  std::vector<RepaintRequest::Kind> kinds() const {
    std::vector<RepaintRequest::Kind> out;
    for (const auto& r : requests) out.push_back(r.kind);
    return out;
  }

  void clear() { requests.clear(); }

  std::vector<RepaintRequest> requests;
  std::vector<ViewRef> queued;

 private:
  NodeId id_;
};

}  // namespace qel_platform_windows::view::testing
