#include <utility>

#include "os/dragdrop/detail.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/dragdrop/testing.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"

namespace os::dragdrop {
namespace {

enum class Step { enter, over, leave, drop };

// One call of a target, made on its window's thread.
struct StepCall {
  Step step;
  window::Hwnd window;
  DataObject* data;
  // The target that entered, for the steps after drag_enter: the call is
  // made only while the window's registration still holds it.
  DropTarget* entered;
  uint32_t key_state;
  window::Point screen;
  uint32_t effect;  // in: the allowed effects; out: the target's answer
  HResult answer = S_OK;
  Ref<DropTarget> called;  // out: the target that was called
};

void run_step(void* context) {
  auto& c = *static_cast<StepCall*>(context);
  Ref<DropTarget> target = detail::registered_target(c.window);
  if (!target || (c.step != Step::enter && target.get() != c.entered)) return;
  switch (c.step) {
    case Step::enter: c.answer = target->drag_enter(*c.data, c.key_state, c.screen, &c.effect); break;
    case Step::over: c.answer = target->drag_over(c.key_state, c.screen, &c.effect); break;
    case Step::leave: c.answer = target->drag_leave(); break;
    case Step::drop: c.answer = target->drop(*c.data, c.key_state, c.screen, &c.effect); break;
  }
  c.called = std::move(target);
}

// Whether the step reached a target; false when the window has none (any
// more) or is gone.
bool run_on_window_thread(StepCall& c) {
  return window::send_call(c.window, &run_step, &c) && c.called;
}

// The top-level window under the point; its root is looked up on its own
// thread, since the window's links belong to that thread.
window::Hwnd top_level_at(window::Point screen) {
  struct RootCall {
    window::Hwnd hwnd, root;
  } call{window::window_from_point(screen), {}};
  if (!call.hwnd) return {};
  const bool ran = window::send_call(
      call.hwnd,
      [](void* context) {
        auto& c = *static_cast<RootCall*>(context);
        c.root = window::get_ancestor(c.hwnd, window::GA_ROOT);
      },
      &call);
  return ran ? call.root : window::Hwnd{};
}

}  // namespace

namespace detail {

Drag::Drag(Ref<DataObject> data, uint32_t allowed_effects) : data_(std::move(data)), allowed_(allowed_effects) {}

void Drag::over(window::Hwnd window, window::Point screen, uint32_t key_state) {
  if (window != window_) {
    leave_target();
    window_ = window;
    effect_ = DROPEFFECT_NONE;
    if (!window) return;
    StepCall c{Step::enter, window, data_.get(), nullptr, key_state, screen, allowed_};
    if (run_on_window_thread(c) && c.answer.succeeded()) {
      target_ = std::move(c.called);
      effect_ = c.effect & allowed_;
    }
    return;
  }
  if (!target_) return;
  StepCall c{Step::over, window, data_.get(), target_.get(), key_state, screen, allowed_};
  if (!run_on_window_thread(c)) {
    target_.reset();
    effect_ = DROPEFFECT_NONE;
    return;
  }
  effect_ = c.answer.succeeded() ? c.effect & allowed_ : DROPEFFECT_NONE;
}

void Drag::leave() {
  leave_target();
  window_ = {};
  effect_ = DROPEFFECT_NONE;
}

void Drag::drop(window::Hwnd window, window::Point screen, uint32_t key_state) {
  if (window != window_) over(window, screen, key_state);
  effect_ = DROPEFFECT_NONE;
  if (target_) {
    StepCall c{Step::drop, window, data_.get(), target_.get(), key_state, screen, allowed_};
    if (run_on_window_thread(c) && c.answer.succeeded()) effect_ = c.effect & allowed_;
    target_.reset();
  }
  window_ = {};
}

void Drag::leave_target() {
  if (!target_) return;
  StepCall c{Step::leave, window_, data_.get(), target_.get(), 0, {}, 0};
  (void)run_on_window_thread(c);
  target_.reset();
}

}  // namespace detail

namespace testing {

DragSession::DragSession(std::vector<Entry> formats, uint32_t allowed_effects)
    : drag_(std::make_unique<detail::Drag>(detail::make_data_object(std::move(formats)), allowed_effects)) {}

DragSession::~DragSession() { drag_->leave(); }

void DragSession::move(window::Point screen, uint32_t key_state) {
  drag_->over(top_level_at(screen), screen, key_state);
}

void DragSession::leave() { drag_->leave(); }

void DragSession::drop(window::Point screen, uint32_t key_state) {
  drag_->drop(top_level_at(screen), screen, key_state);
}

uint32_t DragSession::effect() const { return drag_->effect(); }

}  // namespace testing

}  // namespace os::dragdrop
