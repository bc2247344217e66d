// The edit service tests' fixture: pinned fonts, a recording host, a
// service on it with every notification let through, and short ways to
// send messages and read the text and selection.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/clipboard/testing.h"
#include "os/ime/testing.h"
#include "os/testing/available.h"
#include "os/testing/fault.h"
#include "os/text/testing.h"
#include "os/textedit/testing.h"
#include "os/textedit/text_services.h"
#include "os/window/keyboard.h"
#include "os/window/testing.h"
#include "os/window/window_values.h"

namespace os::textedit {
inline void PrintTo(const CharRange& r, std::ostream* os) { *os << "(" << r.cp_min << ", " << r.cp_max << ")"; }
}  // namespace os::textedit

namespace os::textedit::test_support {

inline constexpr uint32_t kEveryNotification = ENM_CHANGE | ENM_SELCHANGE | ENM_STARTCOMPOSITION | ENM_ENDCOMPOSITION;
inline constexpr uint32_t kMultiLine = TXTBIT_RICHTEXT | TXTBIT_MULTILINE | TXTBIT_WORDWRAP;
inline constexpr uint32_t kSingleLine = TXTBIT_RICHTEXT;
// DejaVu Sans Mono at 20 px, the fixture's face: its advance and its line.
inline constexpr float kAdvance = 1233.0f / 2048 * 20;
inline constexpr float kLine = (1901.0f + 483.0f) / 2048 * 20;

// A default character format of a pinned face at a size in pixels.
inline CharFormat face(std::u16string_view name, int pixels) {
  CharFormat f;
  f.mask = CFM_FACE | CFM_SIZE | CFM_COLOR;
  std::copy(name.begin(), name.end(), f.face_name.begin());
  f.height = pixels * 15;
  return f;
}

class EditFixture : public ::testing::Test {
 public:
  void SetUp() override {
    text::testing::pin_system_fonts(text::testing::test_font_files(QEL_SOURCE_DIR));
    window::testing::reset_for_testing();
    clipboard::testing::reset_for_testing();
    ime::testing::reset_for_testing();
    os::testing::clear_faults();
    testing::clear_ignored_messages();
    host_ = make_ref<testing::RecordingHost>();
    host_->char_format = face(u"DejaVu Sans Mono", 20);
  }
  void TearDown() override {
    services_.reset();
    host_.reset();
    os::testing::reset_availability();
    os::testing::clear_faults();
    ime::testing::reset_for_testing();
    clipboard::testing::reset_for_testing();
    window::testing::reset_for_testing();
  }

  // A service on the host with these property bits, its event mask set and
  // the host's records cleared.
  TextServices& make(uint32_t bits = kMultiLine) {
    host_->property_bits = bits;
    Library library = *load_library();
    auto made = create_text_services(library, *host_);
    EXPECT_TRUE(made.has_value());
    services_ = *made;
    EXPECT_TRUE(services_->in_place_activate(&host_->client));
    send(EM_SETEVENTMASK, 0, kEveryNotification);
    host_->calls.clear();
    host_->notifications.clear();
    return *services_;
  }

  LResult send(uint32_t message, WParam wparam = 0, LParam lparam = 0) {
    auto result = services_->send_message(message, wparam, lparam);
    EXPECT_TRUE(result.has_value()) << "message 0x" << std::hex << message;
    return result.value_or(0);
  }
  void type(std::u16string_view text) {
    for (char16_t c : text) send(window::WM_CHAR, c, 1);
  }
  void replace(const char16_t* text, bool undoable = true) {
    send(EM_REPLACESEL, undoable ? 1 : 0, reinterpret_cast<LParam>(text));
  }
  void select(int32_t min, int32_t max) {
    CharRange range{min, max};
    send(EM_EXSETSEL, 0, reinterpret_cast<LParam>(&range));
  }
  CharRange selection() {
    CharRange range;
    send(EM_EXGETSEL, 0, reinterpret_cast<LParam>(&range));
    return range;
  }
  std::u16string text() { return services_->get_text().value_or(u"?"); }
  // The key state of the thread: these keys down.
  void hold(const std::vector<int>& keys) {
    std::array<uint8_t, 256> state{};
    for (int k : keys) state[static_cast<size_t>(k)] = 0x80;
    window::set_keyboard_state(state);
  }
  void key(uint32_t vk) { send(window::WM_KEYDOWN, vk, 1); }

  Ref<testing::RecordingHost> host_;
  Ref<TextServices> services_;
};

}  // namespace os::textedit::test_support
