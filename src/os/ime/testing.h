// Test seams of the input method: the scripted input method and the
// position records.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "os/ime/ime.h"

namespace os::ime::testing {

// Forgets every context and composition, removes the desktop input method,
// and makes the layer's input method inactive again (no WM_IME_SETCONTEXT
// until it is next used).
void reset_for_testing();

// An input method that composes what a test tells it, on the calling
// thread's focus window, with the messages of a real one.
class ScriptedIme {
 public:
  void start();
  void update(std::u16string_view text, uint32_t cursor);
  void commit(std::u16string_view text);
  void cancel();
};

struct PositionRecord {
  Himc himc;
  bool candidate = false;  // set_candidate_window, else set_composition_window
  uint32_t style = 0;
  window::Point point;
  window::Rect area;
  friend bool operator==(const PositionRecord&, const PositionRecord&) = default;
};
std::vector<PositionRecord> position_records();

}  // namespace os::ime::testing
