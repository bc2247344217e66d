/*
 * Answers taskbar-button requests by recording them instead of showing anything. The TaskbarList
 * methods fill a TaskbarCall with their arguments and pass it to answer, which settles the
 * HRESULT, stores the record and returns the same result to the caller. The recorder is shared by
 * the whole process, so calls through different TaskbarList objects land in one sequence until
 * clear_taskbar_calls empties it.
 */
#include "os/tray/taskbar.h"

#include <string>

#include "os/testing/recorder.h"
#include "os/tray/detail.h"
#include "os/tray/testing.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window.h"

namespace os::tray::taskbar {
namespace {

os::testing::Recorder<testing::TaskbarCall>& taskbar_recorder() {
  static auto* const r = new os::testing::Recorder<testing::TaskbarCall>();
  return *r;
}

std::optional<HResult> taskbar_fault(std::string_view call) {
  if (!os::testing::any_armed()) return std::nullopt;
  const auto code = os::testing::take_fault(kFaultTaskbar, call);
  if (!code) return std::nullopt;
  // The armed code is an unsigned bit pattern: 0x80004005 becomes the negative int32_t that E_FAIL
  // holds.
  return HResult{static_cast<int32_t>(*code)};
}

// Records the call with its answer: the fault's, E_FAIL without the
// window's button, else success.
HrResult<void> answer(testing::TaskbarCall call, bool needs_button) {
  // An armed fault wins over both the button check and an hr the caller has already set, such as
  // E_INVALIDARG from add_tab. With neither a fault nor a missing button, that preset hr stands.
  if (auto fault = taskbar_fault(call.call)) {
    call.hr = *fault;
  } else if (needs_button && !window::has_taskbar_button(call.hwnd)) {
    call.hr = E_FAIL;
  }
  // Taken before the move below, after which call must not be read.
  const HResult hr = call.hr;
  taskbar_recorder().append(std::move(call));
  if (!hr.succeeded()) return hr_error(hr);
  return {};
}

}  // namespace

HrResult<Ref<TaskbarList>> create() {
  // A refused or successful create leaves no record; the recorded sequence starts with the
  // methods.
  if (auto fault = taskbar_fault("create")) return hr_error(*fault);
  return Ref<TaskbarList>::adopt(new TaskbarList());
}

HrResult<void> TaskbarList::init() { return answer(testing::TaskbarCall{"init"}, false); }

HrResult<void> TaskbarList::set_overlay_icon(window::Hwnd hwnd, window::Hicon icon, std::u16string_view description) {
  testing::TaskbarCall call{"set_overlay_icon", hwnd, detail::pixels_of(icon), std::u16string(description)};
  return answer(std::move(call), true);
}

HrResult<void> TaskbarList::set_progress_value(window::Hwnd hwnd, uint64_t done, uint64_t total) {
  testing::TaskbarCall call{"set_progress_value", hwnd};
  call.done = done;
  call.total = total;
  return answer(std::move(call), true);
}

HrResult<void> TaskbarList::set_progress_state(window::Hwnd hwnd, uint32_t flags) {
  testing::TaskbarCall call{"set_progress_state", hwnd};
  call.flags = flags;
  return answer(std::move(call), true);
}

HrResult<void> TaskbarList::add_tab(window::Hwnd hwnd) {
  testing::TaskbarCall call{"add_tab", hwnd};
  // Tab calls need a live window but no button, hence the false passed to answer.
  if (!window::is_window(hwnd)) call.hr = E_INVALIDARG;
  return answer(std::move(call), false);
}

HrResult<void> TaskbarList::delete_tab(window::Hwnd hwnd) {
  testing::TaskbarCall call{"delete_tab", hwnd};
  if (!window::is_window(hwnd)) call.hr = E_INVALIDARG;
  return answer(std::move(call), false);
}

}  // namespace os::tray::taskbar

namespace os::tray {

std::vector<testing::TaskbarCall> testing::taskbar_calls() { return taskbar::taskbar_recorder().snapshot(); }
void detail::clear_taskbar_calls() { taskbar::taskbar_recorder().clear(); }

}  // namespace os::tray
