// Keys made up for a field's editing service: the modifiers they ask for
// are the ones the service reads, the person's keyboard state survives
// them, and their lParam marks the navigation keys as extended.
#include "qel_platform_windows/text_input/send_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "os/textedit/testing.h"
#include "os/textedit/text_services.h"
#include "os/window/keyboard.h"
#include "os/window/window_values.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/text_field.h"

namespace qel_platform_windows::text_input {
namespace {

namespace te = os::textedit;
namespace w = os::window;

using KeyState = std::array<std::uint8_t, 256>;

KeyState keyboard_state() {
  KeyState state{};
  w::get_keyboard_state(state);
  return state;
}

class SendKeyTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    surface = surface_with_window();
    field = view::new_view(5, view::ViewKind::Input);
    field->frame = {10, 10, 200, 40};
    view::insert_child(*surface->root_view, *field, nullptr);
    create_field(*field, surface->key);
    ASSERT_TRUE(field->text_field->pair);
    te::testing::clear_ignored_messages();
  }
  void TearDown() override {
    field.reset();
    surface.reset();
    w::set_keyboard_state(KeyState{});
    reset_field_services();
    UiFixture::TearDown();
  }

  void set_text(const std::u16string& text, std::int32_t anchor, std::int32_t active) {
    te::TextServices& services = *field->text_field->pair.services;
    ASSERT_TRUE(services.set_text(text));
    (void)services.send_message(te::EM_SETSEL, static_cast<w::WParam>(anchor), active);
  }
  std::pair<std::int32_t, std::int32_t> selection() {
    const te::CharRange r = richedit::get_selection(*field->text_field->pair.services);
    return {r.cp_min, r.cp_max};
  }
  std::u16string text() { return read_text_lf(*field->text_field); }

  surface::SurfaceRef surface;
  view::ViewRef field;
};

TEST_F(SendKeyTest, TheRequestedModifiersAreTheOnesTheServiceReadsAndTheStateComesBack) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> held;  // down in the person's keyboard state
    std::uint32_t vk;
    KeyModifiers modifiers;
    std::int32_t anchor, active;
    std::u16string after;
    std::pair<std::int32_t, std::int32_t> selection_after;
  };
  const Case cases[] = {
      {"a made-up shift extends the selection", {}, w::VK_LEFT, {.shift = true}, 5, 5, u"ab cd", {4, 5}},
      {"a made-up ctrl moves by a word", {}, w::VK_LEFT, {.control = true}, 5, 5, u"ab cd", {3, 3}},
      {"a shift the person holds is let go for a plain arrow", {w::VK_SHIFT}, w::VK_LEFT, {}, 3, 5, u"ab cd",
       {3, 3}},
      {"a shift already held stays as it is", {w::VK_SHIFT}, w::VK_LEFT, {.shift = true}, 5, 5, u"ab cd", {4, 5}},
      {"ctrl+delete takes the word after the caret", {}, w::VK_DELETE, {.control = true}, 0, 0, u"cd", {0, 0}},
      {"ctrl the person holds is let go for a plain delete", {w::VK_CONTROL, w::VK_LCONTROL}, w::VK_DELETE, {}, 0, 0,
       u"b cd", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_text(u"ab cd", c.anchor, c.active);
    // Caps Lock toggled and a toggle bit on Shift: only the down bits of
    // the three modifiers may change for the call, and nothing after it.
    KeyState before{};
    before[w::VK_CAPITAL] = 0x01;
    before[w::VK_SHIFT] = 0x01;
    for (std::uint32_t k : c.held) before[k] |= 0x80;
    w::set_keyboard_state(before);
    send_key(*field->text_field, c.vk, c.modifiers);
    EXPECT_EQ(keyboard_state(), before);
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(selection(), c.selection_after);
  }
}

TEST_F(SendKeyTest, NavigationKeysAloneCarryTheExtendedBitBesideTheirScanCode) {
  struct Case {
    std::uint32_t vk;
    std::int64_t lparam;
  };
  // US layout scan codes.
  const Case cases[] = {
      {w::VK_DELETE, 0x0153'0001},   {w::VK_INSERT, 0x0152'0001}, {w::VK_HOME, 0x0147'0001},
      {w::VK_END, 0x014F'0001},      {w::VK_PRIOR, 0x0149'0001},  {w::VK_NEXT, 0x0151'0001},
      {w::VK_LEFT, 0x014B'0001},     {w::VK_RIGHT, 0x014D'0001},  {w::VK_UP, 0x0148'0001},
      {w::VK_DOWN, 0x0150'0001},     {w::VK_SNAPSHOT, 0x0037'0001}, {'A', 0x001E'0001},
      {w::VK_RETURN, 0x001C'0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    EXPECT_EQ(synthesized_key_lparam(c.vk), c.lparam);
  }
  // Select, Print and Execute sit between Down and Print Screen and are
  // not navigation keys either.
  for (std::uint32_t vk : {0x29u, 0x2Au, 0x2Bu, w::VK_SNAPSHOT}) {
    SCOPED_TRACE(vk);
    EXPECT_EQ(synthesized_key_lparam(vk) & (std::int64_t{1} << 24), 0);
  }
  // What the service is handed: Print Screen, a key it does not take,
  // comes back among its ignored messages with that lParam.
  set_text(u"ab", 1, 1);
  send_key(*field->text_field, w::VK_SNAPSHOT, {});
  EXPECT_EQ(te::testing::ignored_messages(),
            (std::vector<te::testing::IgnoredMessage>{{w::WM_KEYDOWN, w::VK_SNAPSHOT, 0x0037'0001}}));
  EXPECT_EQ(text(), u"ab");
  EXPECT_EQ(selection(), (std::pair<std::int32_t, std::int32_t>{1, 1}));
}

TEST_F(SendKeyTest, AFieldWithoutTextServicesIsSentNothingAndTheStateIsLeftAlone) {
  TextField bare;
  ASSERT_FALSE(bare.pair);
  KeyState before{};
  before[w::VK_SHIFT] = 0x80;
  w::set_keyboard_state(before);
  send_key(bare, w::VK_LEFT, {.control = true});
  EXPECT_EQ(keyboard_state(), before);
  EXPECT_TRUE(te::testing::ignored_messages().empty());
}

}  // namespace
}  // namespace qel_platform_windows::text_input
