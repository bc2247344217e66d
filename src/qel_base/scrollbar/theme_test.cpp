/*
 * Checks how scroll-bar themes are read from JSON and how the theme messages behave afterwards.
 * The decoding tests parse a text into a host, decode it and compare the result with a message
 * struct or the start of an error. The later tests build messages directly and cover equality,
 * updates of property slots, which need a current runtime, and taking a theme out of its box.
 */
#include "qel_base/scrollbar/theme.h"

#include <gtest/gtest.h>

#include <string>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_base::scrollbar {
namespace {

namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::element::JsonHost;

// Keeps a host together with the input that refers to it. Members are initialised in declaration
// order, so `host` must stay above `input`, whose initialiser pushes the parsed node into it.
struct JsonInput {
  JsonHost host;
  decode::Input input;
  explicit JsonInput(std::string_view json)
      : input{host, qel_core::element::push_node(host, *qel_util::json::parse(json))} {}
};

// The host ends with this call, so the returned theme has to own its texts and style entries.
decode::DecodeResult<m::ScrollbarTheme> theme_of(std::string_view json) {
  JsonInput in(json);
  return decode_theme(in.input);
}

TEST(ScrollbarThemeDecoding, AbsentAndNullFieldsGiveTheDefaults) {
  for (std::string_view json : {R"({})", R"({"mode": null, "motion": null, "minThumbLength": null,
                                           "vertical": null, "horizontal": null})"}) {
    auto theme = theme_of(json);
    ASSERT_TRUE(theme) << json << ": " << theme.error();
    EXPECT_EQ(*theme, m::ScrollbarTheme{}) << json;
    // The equality above would still hold if a default changed on both sides; the lines from here
    // on pin the default values themselves.
    EXPECT_EQ(theme->mode, m::ScrollbarMode::Scrolling);
    // `idle` comes first and is the only one of the five that is not zero.
    EXPECT_EQ(theme->motion, (m::ScrollbarMotion{2000, 0, 0, 0, 0}));
    EXPECT_EQ(theme->min_thumb_length, 48.0f);
    EXPECT_FALSE(theme->vertical || theme->horizontal);
  }
}

TEST(ScrollbarThemeDecoding, ReadsEveryField) {
  // Leaves out `thumbStyle` and most of the motion to show that defaults remain beside given
  // fields. The length 1e40 lies beyond the largest 32-bit float, about 3.4e38.
  auto theme = theme_of(R"({"mode": "hover", "motion": {"idle": 500, "entrance": "slideAndFade"},
      "minThumbLength": 1e40,
      "vertical": {"class": "bar", "style": {"opacity": 0.5}, "thumbClass": "thumb", "accessibilityLabel": "Scroll"},
      "horizontal": {}})");
  ASSERT_TRUE(theme) << theme.error();
  EXPECT_EQ(theme->mode, m::ScrollbarMode::Hover);
  // Only the given motion fields change.
  EXPECT_EQ(theme->motion, (m::ScrollbarMotion{500, 0, 0, 1, 0}));
  // Not bounded: the 32-bit float is infinite.
  EXPECT_TRUE(std::isinf(theme->min_thumb_length));
  ASSERT_TRUE(theme->vertical);
  EXPECT_EQ(theme->vertical->bar_class->view(), "bar");
  EXPECT_EQ(theme->vertical->thumb_class->view(), "thumb");
  EXPECT_EQ(theme->vertical->accessibility_label->view(), "Scroll");
  // The pointer is null for an absent or empty style, so it is asserted before the dereference.
  ASSERT_TRUE(theme->vertical->style.entries);
  EXPECT_FALSE(theme->vertical->style.entries->empty());
  EXPECT_EQ(theme->vertical->thumb_style, m::StyleProp{});
  // An empty axis object is a bar with nothing set.
  ASSERT_TRUE(theme->horizontal);
  EXPECT_EQ(*theme->horizontal, m::ScrollbarAxisStyle{});
}

TEST(ScrollbarThemeDecoding, TheFirstErrorNamesItsFieldsOutward) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Names match by exact case, so "Hover" is refused, and the string "48" is not converted to a
  // number.
  const Case cases[] = {
      {R"(5)", "expected an object, got "},
      {R"({"mode": "Hover"})", "`mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got "},
      {R"({"mode": "sometimes"})", "`mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got "},
      {R"({"motion": "fast"})", "`motion`: expected an object, got "},
      {R"({"motion": {"entrance": "slide"}})", "`motion`: `entrance`: expected one of \"fade\" | \"slideAndFade\", got "},
      {R"({"motion": {"thumbHoverEntrance": 1}})",
       "`motion`: `thumbHoverEntrance`: expected one of \"fade\" | \"slideAndFade\", got "},
      {R"({"motion": {"idle": "long"}})", "`motion`: `idle`: expected a number, got "},
      {R"({"minThumbLength": "48"})", "`minThumbLength`: expected a number, got "},
      {R"({"vertical": 1})", "`vertical`: expected an object, got "},
      {R"({"vertical": {"class": 5}})", "`vertical`: `class`: expected a string, got "},
      {R"({"horizontal": {"accessibilityLabel": true}})", "`horizontal`: `accessibilityLabel`: expected a string, got "},
      // The first failing key ends the reading.
      {R"({"mode": 1, "vertical": 1})", "`mode`: "},
  };
  for (const Case& c : cases) {
    auto theme = theme_of(c.json);
    ASSERT_FALSE(theme) << c.json;
    EXPECT_TRUE(theme.error().starts_with(c.error)) << c.json << " gave " << theme.error();
  }
}

TEST(ScrollbarThemeDecoding, TheScrollbarsOwnModeAndMotion) {
  // `decode_mode` and `decode_motion` take the value itself, not an object holding it, so "always"
  // is passed as a bare JSON string.
  JsonInput always(R"("always")"), motion(R"({"exit": 120})"), number("3");
  // Comparing the result with a plain value is true only when decoding succeeded, so no separate
  // success check is needed.
  EXPECT_EQ(decode_mode(always.input), m::ScrollbarMode::Always);
  EXPECT_EQ(decode_motion(motion.input), (m::ScrollbarMotion{2000, 0, 120, 0, 0}));
  EXPECT_FALSE(decode_mode(number.input));
  EXPECT_FALSE(decode_motion(number.input));
}

TEST(ScrollbarThemeEquality, ComparesTextsByBytesAndAxesByPresence) {
  m::ScrollbarAxisStyle a;
  a.bar_class = m::ItemText(std::make_shared<const std::string>("bar"));
  m::ScrollbarAxisStyle b;
  b.bar_class = m::ItemText::from_static("bar");
  EXPECT_EQ(a, b) << "a shared and a fixed text with the same bytes";
  b.accessibility_label = m::ItemText::from_static("x");
  EXPECT_NE(a, b) << "the last field differs";

  m::ScrollbarTheme with_axis;
  with_axis.vertical = a;
  EXPECT_NE(with_axis, m::ScrollbarTheme{});
  m::ScrollbarTheme nan_length;
  nan_length.min_thumb_length = std::nanf("");
  // NaN is unequal to itself, so a theme with such a length never compares as unchanged.
  EXPECT_NE(nan_length, nan_length);

  // A copy shares the shared text.
  m::ScrollbarAxisStyle copy = a;
  // Equal data pointers show that the bytes were not copied.
  EXPECT_EQ(copy.bar_class->view().data(), a.bar_class->view().data());
}

class ViewScrollbarPropsTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }
  template <class T>
  m::PropSlot own_slot(T value) {
    // The signal compares boxes through `value_eq<T>`, by content. The slot then names the signal
    // by index and generation, which ties it to the runtime current at this point.
    r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, m::value_eq<T>);
    return {h.index, h.generation, m::PropSlot::Kind::OwnSignal};
  }
  r::ReactiveRuntime rt_;
};

TEST_F(ViewScrollbarPropsTest, UpdatesReportOnlyUnequalValues) {
  m::ScrollbarTheme hover;
  hover.mode = m::ScrollbarMode::Hover;
  m::PropSlot theme = own_slot(m::ScrollbarTheme{});
  EXPECT_EQ(m::update_scrollbar_theme_from_props(theme, r::make_value<m::ScrollbarTheme>(hover)), true);
  // A new box with equal content reports no change, so content decides and not the box's identity.
  EXPECT_EQ(m::update_scrollbar_theme_from_props(theme, r::make_value<m::ScrollbarTheme>(hover)), false);
  // Null puts the default back: the slot goes from Hover to the default theme, a change, and a
  // second null finds nothing left to change.
  EXPECT_EQ(m::update_scrollbar_theme_from_props(theme, nullptr), true) << "removed: the default theme";
  EXPECT_EQ(m::update_scrollbar_theme_from_props(theme, nullptr), false);
  // A box of another type is an error and is not treated as a removal.
  auto wrong = m::update_scrollbar_theme_from_props(theme, r::make_value<bool>(true));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "`theme`: a value of another type");

  m::PropSlot target = own_slot(m::ScrollTarget{});
  // Makes a new box at each call, so the repeated node 4 can be found equal only by its content.
  auto node = [](uint32_t id) { return r::make_value<m::ScrollTarget>(m::ScrollTarget{m::ScrollTarget::Form::Node, id, 0}); };
  EXPECT_EQ(m::update_scroll_target_from_props(target, node(4)), true);
  EXPECT_EQ(m::update_scroll_target_from_props(target, node(4)), false);
  EXPECT_EQ(m::update_scroll_target_from_props(target, node(5)), true);
  EXPECT_EQ(m::update_scroll_target_from_props(target, r::make_value<int>(1)).error().message,
            "`target`: a value of another type");

  m::PropSlot horizontal = own_slot(false);
  // The slot starts as false and removal also gives false, so nothing changes.
  EXPECT_EQ(m::update_horizontal_from_props(horizontal, nullptr), false);
  EXPECT_EQ(m::update_horizontal_from_props(horizontal, r::make_value<bool>(true)), true);
  EXPECT_EQ(m::update_horizontal_from_props(horizontal, r::make_value<double>(1)).error().message,
            "`horizontal`: a value of another type");
}

TEST(TakeScrollbarTheme, MovesAnUnsharedBoxAndCopiesASharedOne) {
  m::ScrollbarTheme theme;
  theme.vertical = m::ScrollbarAxisStyle{};
  theme.vertical->bar_class = m::ItemText(std::make_shared<const std::string>("bar"));
  r::ValueRef shared = r::make_value<m::ScrollbarTheme>(theme);
  // A second reference to the same box, so the take below must copy and leave this owner's theme
  // whole.
  r::ValueRef kept = shared;
  std::optional<m::ScrollbarTheme> copied = m::take_scrollbar_theme(std::move(shared));
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, theme);
  // Looks at the text because a move out of the box would have emptied it.
  EXPECT_TRUE(r::value_as<m::ScrollbarTheme>(kept)->vertical->bar_class) << "the other owner keeps its theme";
  // The first reference was moved into the earlier call, so `kept` is now the sole owner and the
  // theme can be moved out.
  EXPECT_EQ(m::take_scrollbar_theme(std::move(kept)), theme);
  // A box of another type and a null box both give none.
  EXPECT_FALSE(m::take_scrollbar_theme(r::make_value<int>(3)));
  EXPECT_FALSE(m::take_scrollbar_theme(nullptr));
}

}  // namespace
}  // namespace qel_base::scrollbar
