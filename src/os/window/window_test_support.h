// The window tests' recording procedure and fixture.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/clock/source.h"
#include "os/testing/fault.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"

namespace os::window::test_support {

struct Call {
  Hwnd hwnd;
  uint32_t message;
  WParam wparam;
  LParam lparam;
};

// What the recording procedure saw, on the test's thread.
inline std::vector<Call> g_calls;
// Answers that make the procedure refuse creation.
inline LResult g_nccreate_answer = 1;
// WM_CREATE is refused with -1, while WM_NCCREATE above goes on with 1.
inline LResult g_create_answer = 0;
// The creation record as WM_NCCREATE saw it (it lives only for the call).
struct SeenCreate {
  void* create_param = nullptr;
  int32_t cx = 0, cy = 0;
  std::u16string name;
};
inline SeenCreate g_seen_create;

// Records before it answers, so messages that def_window_proc sends in turn land after the one
// that caused them.
inline LResult recording_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  g_calls.push_back(Call{hwnd, message, wparam, lparam});
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
    // Copies the name into a string, because the record it points into ends with the call.
    g_seen_create = SeenCreate{cs->create_param, cs->cx, cs->cy, std::u16string(cs->name)};
  }
  if (message == WM_NCCREATE && g_nccreate_answer != 1) return g_nccreate_answer;
  if (message == WM_CREATE && g_create_answer != 0) return g_create_answer;
  return def_window_proc(hwnd, message, wparam, lparam);
}

// Keeps the order of the calls; a null handle keeps the messages of all windows.
inline std::vector<uint32_t> messages_of(const std::vector<Call>& calls, Hwnd only = Hwnd{}) {
  std::vector<uint32_t> out;
  for (const Call& c : calls) {
    if (!only || c.hwnd == only) out.push_back(c.message);
  }
  return out;
}

inline constexpr char16_t kClass[] = u"RecordingWindow";

class WindowFixture : public ::testing::Test {
 public:
  // The reset comes before the registration, since it drops registered classes and a second
  // registration of the same name fails.
  void SetUp() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
    clock::install(manual_);
    g_calls.clear();
    g_nccreate_answer = 1;
    g_create_answer = 0;
    ASSERT_TRUE(register_class(WindowClass{kClass, CS_HREDRAW | CS_VREDRAW, recording_proc}).has_value());
  }
  void TearDown() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
    clock::install(nullptr);
  }

  // Takes a rectangle and passes on position and size: (100,100)-(900,700) becomes 800 x 600. A
  // failed creation is reported and answers a null handle, so the test runs on.
  Hwnd create(uint32_t style = WS_OVERLAPPEDWINDOW, Hwnd parent = Hwnd{}, Rect r = {100, 100, 900, 700}) {
    auto hwnd = create_window(CreateParams{0, kClass, u"title", style, r.left, r.top, r.width(), r.height(), parent});
    EXPECT_TRUE(hwnd.has_value());
    return hwnd.value_or(Hwnd{});
  }

  // Installed in place of the running clock, so time doesn't advance by itself during a test.
  std::shared_ptr<clock::ManualClock> manual_ = std::make_shared<clock::ManualClock>(clock::Instant{} + std::chrono::hours(1));
};

}  // namespace os::window::test_support
