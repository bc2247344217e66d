#include "qel_js/protocol/native_prop.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel_core/messages/prop_value.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::protocol {
namespace {

namespace pv = qel_core::prop_value;
using PK = pv::PropKind;

TEST(NativeNameLookupTest, EveryNameIsFoundAndNearMissesAreNot) {
  const std::vector<std::string_view> names = native_prop_names();
  // A near miss may itself be a name ("detent" and "detents").
  auto index_in_table = [&](std::string_view name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name(names[i]);
    SCOPED_TRACE(name);
    EXPECT_EQ(native_name_index(name), static_cast<int>(i));
    // A changed first, middle or last byte, a byte more or less: each is
    // caught by one of the word compares.
    for (size_t at : {size_t{0}, name.size() / 2, name.size() - 1}) {
      std::string changed = name;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_EQ(native_name_index(changed), index_in_table(changed)) << changed;
    }
    for (const std::string& miss : {name + "s", name.substr(0, name.size() - 1), " " + name}) {
      EXPECT_EQ(native_name_index(miss), index_in_table(miss)) << miss;
    }
  }
  for (std::string_view other : {"", "a", "id", "TestID", "onPress", "headerLeftItems", "style", "children"}) {
    EXPECT_EQ(native_name_index(other), -1) << other;
  }
}

class NativePropTest : public testing::DomFixture {
 protected:
  struct Decoded {
    NativePropOutcome outcome;
    std::vector<std::string> warnings;
  };
  // Decodes the value of `source` as prop `name` of an element of `kind`.
  Decoded decode(uint8_t kind, std::string_view name, const std::string& source) {
    Decoded out;
    run("globalThis.value = (" + source + ");");
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value value = handles::property(ctx, handles::global_object(ctx).get(), "value");
      DecodeContext dc;
      dc.mask = prop_target_mask(kind);
      out.outcome = decode_native_prop(ctx, name, value.get(), dc);
      out.warnings = std::move(dc.warnings);
    });
    return out;
  }
  static constexpr uint8_t kind_of(dom::ElementKind k) { return static_cast<uint8_t>(k); }
};

using EK = dom::ElementKind;

constexpr int k(PK kind) { return pv::to_byte(kind); }

TEST_F(NativePropTest, SharedNamesAreDecidedByTheElementKind) {
  struct Case {
    EK element;
    const char* name;
    int kind;  // -1: not a native prop
    uint8_t sub;
  };
  const Case cases[] = {
      {EK::ShaderTransition, "value", k(PK::TransitionValue), 0},
      {EK::ScreenTransition, "value", k(PK::TransitionValue), 0},
      {EK::Input, "value", k(PK::InputValue), 0},
      {EK::View, "value", -1, 0},
      {static_cast<EK>(255), "value", k(PK::TransitionValue), 0},  // mask 0 takes the first choice
      {EK::Image, "src", k(PK::ImageSource), 0},
      {EK::WebView, "src", k(PK::WebViewVideoGroup), 5},
      {EK::Text, "src", -1, 0},
      {EK::Input, "placeholder", k(PK::Placeholder), 0},
      {EK::Image, "placeholder", k(PK::ImageGroup), 2},
      {EK::ShaderEffect, "paused", k(PK::Paused), 0},
      {EK::Video, "paused", k(PK::WebViewVideoGroup), 21},
      {EK::View, "paused", -1, 0},
      {EK::Scroll, "zoomable", k(PK::ScrollGroup), 19},
      {EK::List, "zoomable", -1, 0},  // a list's mask has no scroll bit
      {EK::WebView, "zoomable", k(PK::WebViewVideoGroup), 18},
      {EK::Modal, "autoFocus", k(PK::SheetGroup), 7},
      {EK::Screen, "supportedOrientations", k(PK::ScreenGroup), 22},
      {EK::Modal, "supportedOrientations", k(PK::SheetGroup), 3},
      {EK::View, "supportedOrientations", -1, 0},
      {EK::GpuView, "selectable", k(PK::Selectable), 0},
      {EK::Text, "selectable", -1, 0},
      {EK::Text, "headerBackTitle", k(PK::ScreenGroup), 9},  // other names are accepted everywhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on kind " + std::to_string(static_cast<int>(c.element)));
    Decoded d = decode(static_cast<uint8_t>(c.element), c.name, "null");
    if (c.kind < 0) {
      EXPECT_TRUE(std::holds_alternative<NotNative>(d.outcome));
      continue;
    }
    const auto* prop = std::get_if<PropValue>(&d.outcome);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->kind, c.kind);
    EXPECT_EQ(prop->sub_kind, c.sub);
  }
}

// A copy of the outcome's record (the outcome is often a temporary).
template <class T>
T record_of(const NativePropOutcome& outcome) {
  const auto& payload = std::get<PropValue>(outcome).payload;
  return *std::static_pointer_cast<const T>(std::get<std::shared_ptr<const void>>(payload));
}

TEST_F(NativePropTest, GroupedRecordsDecodeTheirProperties) {
  // Anchors: a node, a point, a rectangle (negative sizes raised to 0), none.
  EXPECT_EQ(std::get<PropValue>(decode(0, "anchor", "element('view')").outcome).sub_kind, 1);
  EXPECT_EQ(record_of<pv::Point>(decode(0, "anchor", "{x: 1, y: 2}").outcome), (pv::Point{1, 2}));
  Decoded rect = decode(0, "anchor", "{origin: {x: 0, y: 0}, size: {width: -5, height: 10}}");
  EXPECT_EQ(record_of<pv::Rect>(rect.outcome), (pv::Rect{0, 0, 0, 10}));
  EXPECT_EQ(std::get<PropValue>(decode(0, "anchor", "{x: 1}").outcome).sub_kind, 0);

  EXPECT_EQ(record_of<pv::StatusBarSettings>(decode(0, "statusBar", "{foreground: 'dark'}").outcome),
            (pv::StatusBarSettings{2, 2, 2}));
  EXPECT_EQ(record_of<pv::StatusBarSettings>(decode(0, "statusBar", "'light'").outcome).hidden, 255);

  const auto actions = record_of<std::vector<pv::AccessibilityAction>>(
      decode(0, "accessibilityActions", "[{name: 'tap', label: 'Tap'}, {name: ''}, 5, {name: 'zoom'}]").outcome);
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(*actions[0].name, "tap");
  EXPECT_EQ(**actions[0].label, "Tap");
  EXPECT_FALSE(actions[1].label);

  Decoded controls = decode(0, "accessibilityControls", "'x'");
  EXPECT_TRUE(record_of<std::vector<uint32_t>>(controls.outcome).empty());
  EXPECT_EQ(controls.warnings, std::vector<std::string>{std::string(kControlsShape)});
  EXPECT_TRUE(decode(0, "accessibilityControls", "null").warnings.empty());
  EXPECT_EQ(record_of<std::vector<uint32_t>>(decode(0, "accessibilityControls", "element('view')").outcome).size(), 1u);

  const auto detents = record_of<std::vector<pv::SheetDetent>>(
      decode(kind_of(EK::Modal), "detents", "['medium', {height: 300}, 'Large', null, {fraction: 0.5}]").outcome);
  EXPECT_EQ(detents, (std::vector<pv::SheetDetent>{{0, 0}, {2, 300}, {3, 0.5f}}));

  const auto navigation =
      record_of<pv::TextList>(decode(kind_of(EK::WebView), "allowNavigation", "['a.com', '', 3, 'b.org']").outcome);
  ASSERT_EQ(navigation.size(), 2u);
  EXPECT_EQ(*navigation[1], "b.org");

  EXPECT_EQ(record_of<std::vector<float>>(decode(0, "snapToOffsets", "[0, 'x', 120.5]").outcome),
            (std::vector<float>{0, 120.5f}));
}

TEST_F(NativePropTest, GesturesAndWindowValuesTakeTheFormsThatTheCoreReads) {
  auto word = [&](const char* name, const std::string& source) {
    return std::get<int64_t>(std::get<PropValue>(decode(0, name, source).outcome).payload);
  };
  EXPECT_EQ(word("pinch", "{scale: {__av: -5}}"), int64_t{1} << 32);  // valid, id 0
  EXPECT_EQ(word("rotation", "{angle: {__av: 12}}"), (int64_t{1} << 32) | 12);
  EXPECT_EQ(word("rotation", "{angle: 3}"), 0);
  // Blending, then material, then state.
  EXPECT_EQ(word("backdrop", "{}"), 0 | 3 << 8 | 1 << 16);
  EXPECT_EQ(word("backdrop", "{material: 'Sidebar', state: 'inactive', blending: 'behindWindow'}"),
            1 | 3 << 8 | 2 << 16);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(std::get<PropValue>(decode(0, "backdrop", "'x'").outcome).payload));

  const auto pan = record_of<pv::PanBinding>(decode(0, "pan", "{x: {__av: 4}}").outcome);
  EXPECT_EQ(pan, (pv::PanBinding{{true, 4}, {false, 0}}));

  // The hit slop as one number or as four little-endian f32.
  Decoded slop = decode(0, "hitSlop", "{top: 1, left: -2}");
  const auto& bytes = std::get<std::vector<uint8_t>>(std::get<PropValue>(slop.outcome).payload);
  ASSERT_EQ(bytes.size(), 16u);
  float sides[4];
  std::memcpy(sides, bytes.data(), 16);
  EXPECT_EQ(sides[0], 1.0f);
  EXPECT_EQ(sides[3], -2.0f);

  EXPECT_TRUE(std::holds_alternative<Nothing>(decode(0, "tailwindTheme", "5").outcome));
  EXPECT_EQ(*std::get<qel_core::element::prop::SharedText>(
                std::get<PropValue>(decode(0, "uiTheme", "''").outcome).payload),
            "");
  const auto classes = record_of<pv::TextList>(decode(0, "classList", "{a: true, b: 0, c: 'x', d: '', e: {}}").outcome);
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(*classes[0] + *classes[1] + *classes[2], "ace");
}

}  // namespace
}  // namespace qel_js::protocol
