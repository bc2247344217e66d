/*
 * Checks the attribute store, the build limits, the cloak bits and the recorded theme calls
 * through the public functions, on windows the fixture makes. Each test starts from an empty store
 * with feature availability reset, and the attribute tests pick a Windows build by overriding the
 * reported version, which every attribute set or read looks up again. The set and get helpers wrap
 * a 4-byte value so that the tests can work with plain numbers.
 */
#include "os/window/dwm.h"

#include <gtest/gtest.h>

#include "os/env/env.h"
#include "os/window/window_test_support.h"

namespace os::window::dwm {
namespace {

using namespace test_support;

class Dwm : public WindowFixture {
 public:
  void SetUp() override {
    WindowFixture::SetUp();
    dwm::testing::reset();
    os::testing::reset_availability();
  }
  // The version override, the store and the switches are process-wide, so they are put back before
  // the base fixture ends; otherwise a test that chose build 19045 would leave it to the next.
  void TearDown() override {
    env::set_os_version_for_testing(std::nullopt);
    dwm::testing::reset();
    os::testing::reset_availability();
    WindowFixture::TearDown();
  }

  static HrResult<void> set(Hwnd h, uint32_t attribute, uint32_t value) {
    return set_attribute(h, attribute, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&value), 4));
  }
  static HrResult<uint32_t> get(Hwnd h, uint32_t attribute) {
    // A value that no test expects, so a get that succeeds without filling the buffer fails the
    // comparison.
    uint32_t value = 0xDEAD;
    auto r = get_attribute(h, attribute, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&value), 4));
    if (!r) return std::unexpected(r.error());
    return value;
  }
};

TEST_F(Dwm, AttributesNewerThanTheBuildAnswerInvalidArgAndAreNotRecorded) {
  struct Case {
    uint32_t attribute;
    uint32_t build;
    bool accepted;
  };
  // Some pairs straddle a rule's first build: the backdrop type is refused on 22000 and accepted
  // on 22621.
  const Case cases[] = {
      {DWMWA_SYSTEMBACKDROP_TYPE, 19045, false}, {DWMWA_SYSTEMBACKDROP_TYPE, 22000, false},
      {DWMWA_SYSTEMBACKDROP_TYPE, 22621, true},  {DWMWA_WINDOW_CORNER_PREFERENCE, 19045, false},
      {DWMWA_WINDOW_CORNER_PREFERENCE, 22000, true}, {DWMWA_BORDER_COLOR, 19045, false},
      {DWMWA_CAPTION_COLOR, 22631, true},        {DWMWA_USE_HOSTBACKDROPBRUSH, 19045, false},
      {DWMWA_USE_IMMERSIVE_DARK_MODE, 19045, true}, {DWMWA_NCRENDERING_POLICY, 19045, true},
      {DWMWA_CLOAK, 19045, true},
      // Read-only and unknown attributes are never set.
      {DWMWA_EXTENDED_FRAME_BOUNDS, 22631, false}, {DWMWA_CLOAKED, 22631, false}, {99, 22631, false},
  };
  const Hwnd h = create();
  for (const Case& c : cases) {
    // The store is emptied for each case, so the count below is 1 or 0 for this set alone.
    dwm::testing::reset();
    env::set_os_version_for_testing(env::pack_os_version(c.build, 10));
    auto r = set(h, c.attribute, 2);
    EXPECT_EQ(r.has_value(), c.accepted) << c.attribute << " on " << c.build;
    if (!r) {
      // E_INVALIDARG as an unsigned HRESULT.
      EXPECT_EQ(static_cast<uint32_t>(r.error().hr.value), 0x80070057u);
    }
    EXPECT_EQ(recorded_attributes_for_testing().size(), c.accepted ? 1u : 0u) << c.attribute << " on " << c.build;
  }
  // A value of another size is refused too.
  const uint8_t one_byte[1] = {1};
  // The version is still 22631 from the last case, where dark mode can be set, so only the size of
  // 1 can cause the refusal.
  EXPECT_FALSE(set_attribute(h, DWMWA_USE_IMMERSIVE_DARK_MODE, one_byte).has_value());
  EXPECT_FALSE(set(Hwnd{5}, DWMWA_NCRENDERING_POLICY, 1).has_value());
}

TEST_F(Dwm, ReadsAnswerTheStoredValuesTheCloakAndTheFrame) {
  // On this build every rule in the table applies, so a refused read comes from the attribute's
  // kind or the buffer, not the version.
  env::set_os_version_for_testing(env::pack_os_version(22621, 10));
  const Hwnd h = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(get(h, DWMWA_USE_IMMERSIVE_DARK_MODE).value(), 0u);
  EXPECT_EQ(get(h, DWMWA_BORDER_COLOR).value(), DWMWA_COLOR_DEFAULT);
  ASSERT_TRUE(set(h, DWMWA_USE_IMMERSIVE_DARK_MODE, 1).has_value());
  EXPECT_EQ(get(h, DWMWA_USE_IMMERSIVE_DARK_MODE).value(), 1u);
  EXPECT_EQ(get(h, DWMWA_VISIBLE_FRAME_BORDER_THICKNESS).value(), 1u);
  EXPECT_EQ(get(create(WS_POPUP), DWMWA_VISIBLE_FRAME_BORDER_THICKNESS).value(), 0u);
  EXPECT_EQ(get(h, DWMWA_CLOAKED).value(), 0u);
  ASSERT_TRUE(set(h, DWMWA_CLOAK, 1).has_value());
  // Application and shell each own one bit, so both cloaks together read 1 | 2 = 3.
  dwm::testing::set_shell_cloaked(h, true);
  EXPECT_EQ(get(h, DWMWA_CLOAKED).value(), DWM_CLOAKED_APP | DWM_CLOAKED_SHELL);
  EXPECT_FALSE(get(h, DWMWA_CLOAK).has_value()) << "set only";
  // Eight bytes where the rectangle needs 16.
  uint8_t short_rect[8];
  EXPECT_FALSE(get_attribute(h, DWMWA_EXTENDED_FRAME_BOUNDS, short_rect).has_value());
  // Windows 10 has no visible border attribute.
  env::set_os_version_for_testing(env::pack_os_version(19045, 10));
  EXPECT_FALSE(get(h, DWMWA_VISIBLE_FRAME_BORDER_THICKNESS).has_value());
}

TEST_F(Dwm, FrameExtensionsAndTheThemeOrdinalsAreRecorded) {
  const Hwnd h = create();
  ASSERT_TRUE(extend_frame_into_client_area(h, Margins{1, 1, 1, 1}).has_value());
  EXPECT_FALSE(extend_frame_into_client_area(Hwnd{3}, Margins{}).has_value());
  EXPECT_EQ(recorded_frame_extensions_for_testing(), (std::vector<FrameRecord>{{h, {1, 1, 1, 1}}}));
  EXPECT_EQ(set_preferred_app_mode(1), 0u);
  EXPECT_EQ(set_preferred_app_mode(2), 1u) << "the previous mode";
  EXPECT_TRUE(flush_menu_themes());
  os::testing::set_available(kThemeOrdinals, false);
  // With the switch off the call must leave no trace: mode 3 is absent from the list below.
  EXPECT_EQ(set_preferred_app_mode(3), std::nullopt);
  EXPECT_FALSE(flush_menu_themes());
  using K = ThemeCall::Kind;
  EXPECT_EQ(recorded_theme_calls_for_testing(),
            (std::vector<ThemeCall>{{K::preferred_app_mode, 1}, {K::preferred_app_mode, 2}, {K::flush_menu_themes, 0}}));
}

// A destroyed window's attributes, cloak and frame extensions go with it;
// another window's stay.
TEST_F(Dwm, ADestroyedWindowsAttributesGoWithIt) {
  const Hwnd gone = create();
  const Hwnd kept = create();
  for (const Hwnd h : {gone, kept}) {
    ASSERT_TRUE(set(h, DWMWA_USE_IMMERSIVE_DARK_MODE, 1).has_value());
    ASSERT_TRUE(set(h, DWMWA_CLOAK, 1).has_value());
    ASSERT_TRUE(extend_frame_into_client_area(h, Margins{1, 1, 1, 1}).has_value());
  }
  ASSERT_TRUE(destroy_window(gone).has_value());
  for (const AttributeRecord& r : recorded_attributes_for_testing()) EXPECT_EQ(r.hwnd, kept);
  // Four sets were recorded, two per window; the kept window's dark mode and cloak remain.
  EXPECT_EQ(recorded_attributes_for_testing().size(), 2u);
  EXPECT_EQ(recorded_frame_extensions_for_testing(), (std::vector<FrameRecord>{{kept, {1, 1, 1, 1}}}));
  EXPECT_EQ(get(kept, DWMWA_USE_IMMERSIVE_DARK_MODE), 1u);
  EXPECT_EQ(get_cloaked(kept), DWM_CLOAKED_APP);
}

}  // namespace
}  // namespace os::window::dwm
