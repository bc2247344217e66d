// Applications run in the test's own process: the runner's entry with the
// UI thread headless, ended by the close switch, and a message hook of the
// test's on the UI thread (installed before the thread's own), so a test
// can read what a window holds as its close arrives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "os/registry/registry.h"
#include "os/testing/env_guard.h"
#include "os/window/hooks.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/start_slots.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/entry.h"
#include "runner/testing/run_runner.h"

namespace runner::testing_support {

// The hook's message when it is the retrieval of the main window's
// WM_CLOSE; else null.
inline const os::window::Msg* main_window_close(int code, os::window::WParam wparam, os::window::LParam lparam) {
  namespace w = os::window;
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code != w::HC_ACTION || (wparam & w::PM_REMOVE) == 0 || msg->message != w::WM_CLOSE) return nullptr;
  const auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd);
  return data && data->main ? msg : nullptr;
}

// Runs the application in `app_dir` for `frames` frames with `hook` as a
// WH_GETMESSAGE hook of its UI thread, and `env` over the defaults; its
// exit status.
inline int run_in_process(const std::filesystem::path& app_dir, const std::filesystem::path& scratch,
                          os::window::HookProc hook, const EnvChanges& env = {}, std::uint32_t frames = 1) {
  os::testing::EnvGuard guard;
  guard.set("QEL_APP_DIR", app_dir.string());
  guard.set("QEL_OS_BACKEND", "headless");
  guard.set("QEL_CLOSE_AFTER_FRAMES", std::to_string(frames));
  guard.set("QEL_REGISTRY_FILE", (scratch / "registry.json").string());
  guard.unset("QEL_RESTART_AFTER");
  guard.unset("QEL_FPS");
  // The user's folders as a desktop gives them: a home in the scratch
  // folder and none of the variables that would move them elsewhere.
  guard.set(std::string(kHomeVariable), scratch_home(scratch).string());
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    guard.unset(name);
  }
  for (const auto& [name, value] : env) guard.set(name, value);
  os::registry::reset_for_testing();
  qel_engine::start::reset_for_testing();
  const EntryResult result = run_entry({"qel-runner"}, [hook](UiStart start) {
    // The UI thread's own hook comes later and passes every message on.
    ASSERT_TRUE(os::window::set_windows_hook(os::window::WH_GETMESSAGE, hook));
    ui_thread_main(std::move(start));
  });
  return result.status;
}

}  // namespace runner::testing_support
