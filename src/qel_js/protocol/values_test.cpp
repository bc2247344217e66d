/*
 * Checks the small prop value decoders against tables of JavaScript sources and the codes or
 * records expected from them. The name lookups take plain strings, so their test needs no
 * JavaScript engine; the others use the host fixture's `with`, which hands the callback a context
 * and the value of a source text. Most rows probe the edges: wrong case, wrong type, empty
 * strings, missing properties and numbers out of range. Rows run in one loop, so the source is
 * streamed into the failure message to tell which one failed.
 */
#include "qel_js/protocol/values.h"

#include <functional>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

class ValuesTest : public testing::HostFixture {};

TEST(HandlerNamesTest, EventAndResponderTables) {
  EXPECT_EQ(event_prop_kind("onPress"), 0);
  EXPECT_EQ(event_prop_kind("onChange"), 9);
  // The whole name has to match: "onChange" is listed, but a longer name that begins with it is
  // not.
  EXPECT_EQ(event_prop_kind("onChangeText"), kNotAnEventProp);
  EXPECT_EQ(event_prop_kind("onBackPress"), 46);
  EXPECT_EQ(event_prop_kind("onFoo"), kNotAnEventProp);
  // This looks only at the shape of the name, so "onFoo" passes here although the table has no
  // entry for it.
  EXPECT_TRUE(looks_like_event_prop("onFoo"));
  EXPECT_FALSE(looks_like_event_prop("onpress"));
  EXPECT_FALSE(looks_like_event_prop("on"));
  EXPECT_EQ(responder_prop_kind("onTouchStart"), std::optional<uint8_t>(0));
  EXPECT_EQ(responder_prop_kind("onResponderTerminationRequest"), std::optional<uint8_t>(19));
  // Differs from the name above only in the case of its last letter, which is enough to give none.
  EXPECT_EQ(responder_prop_kind("onResponderTerminationRequesT"), std::nullopt);
  EXPECT_EQ(responder_prop_kind("onStartShouldSetResponderCapture"), std::optional<uint8_t>(10));
}

TEST_F(ValuesTest, Keywords) {
  struct Case {
    // The decoders without a warnings parameter share this signature, so one table can drive them
    // all.
    uint8_t (*decode)(JSContext*, JSValueConst);
    const char* source;
    uint8_t code;
  };
  // The number 3 is refused although it is the code of 'numeric': codes are not accepted as input.
  // Paste behavior reports not valid as 2 where the other decoders here use 255, so its rows for
  // 'other' and null expect 2.
  for (const Case& c : {Case{decode_keyboard_type, "'numeric'", 3}, Case{decode_keyboard_type, "'Numeric'", 255},
                        Case{decode_keyboard_type, "'url'", 7}, Case{decode_keyboard_type, "3", 255},
                        Case{decode_keyboard_appearance, "'dark'", 2}, Case{decode_return_key_type, "'send'", 5},
                        Case{decode_submit_behavior, "'blurAndSubmit'", 1},
                        Case{decode_paste_behavior, "'report'", 1}, Case{decode_paste_behavior, "'other'", 2},
                        Case{decode_paste_behavior, "null", 2},
                        Case{decode_keyboard_dismiss_mode, "'on-drag'", 1}}) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(c.decode(ctx, v), c.code) << c.source; });
  }
}

TEST_F(ValuesTest, TextContentTypes) {
  struct Case {
    const char* source;
    uint8_t code;
    const char* warning;  // null: none
  };
  // Two spellings may share a code, as both expiration names give 22. A non-string such as 5 gives
  // 255 silently; only an unlisted string warns. The last row checks that a quote inside the
  // string is escaped in the message.
  for (const Case& c : {Case{"'cc-exp-year'", 22, nullptr}, Case{"'creditCardExpiration'", 22, nullptr},
                        Case{"'off'", 1, nullptr}, Case{"'URL'", 25, nullptr}, Case{"5", 255, nullptr},
                        Case{"'middle-name'", 255,
                             "\"middle-name\" is not a supported autoComplete / textContentType value"},
                        Case{"'a\"b'", 255, "\"a\\\"b\" is not a supported autoComplete / textContentType value"}}) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) {
      // A new list for each row, so a warning from one row cannot satisfy or spoil the next.
      std::vector<std::string> warnings;
      EXPECT_EQ(decode_text_content_type(ctx, v, warnings), c.code) << c.source;
      if (c.warning) EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
      else EXPECT_TRUE(warnings.empty()) << c.source;
    });
  }
}

TEST_F(ValuesTest, TextValuesAndIds) {
  // The empty string separates the two decoders: it is a real text value, but no identifier.
  with("''", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_text_value(ctx, v), std::optional<std::string>(""));
    EXPECT_FALSE(decode_shared_id(ctx, v).has_value());
  });
  // The first star opens the optional, the second the shared pointer to the text.
  with("'id'", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(**decode_shared_id(ctx, v), "id"); });
  with("7", [](JSContext* ctx, JSValueConst v) { EXPECT_FALSE(decode_text_value(ctx, v).has_value()); });
}

TEST_F(ValuesTest, SelectedRanges) {
  struct Case {
    const char* source;
    std::optional<SelectedRange> range;
  };
  // A missing `end` repeats `start`, so 3 gives 3 to 3, but a missing or throwing `start` gives no
  // range. Numbers saturate to u32: -2 becomes 0, 1e12 becomes 0xFFFFFFFF and 5.9 becomes 5. An
  // end before the start, as in 5 to 2, is kept in that order.
  for (const Case& c : {Case{"{start: 3}", SelectedRange{3, 3}}, Case{"{start: -2, end: 1e12}", SelectedRange{0, 0xFFFFFFFF}},
                        Case{"{end: 4}", std::nullopt}, Case{"{start: 5.9, end: 2}", SelectedRange{5, 2}},
                        Case{"{start: NaN, end: 'x'}", SelectedRange{0, 0}}, Case{"7", std::nullopt},
                        Case{"{get start() { throw 1; }}", std::nullopt}}) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_selected_range(ctx, v), c.range) << c.source; });
  }
}

TEST_F(ValuesTest, AccessibilityStates) {
  struct Case {
    const char* source;
    AccessibilityState state;
  };
  // Each expected state changes only the fields its source should set, so the comparison also
  // proves that the remaining fields keep their defaults.
  AccessibilityState mixed;
  mixed.checked = 2;
  AccessibilityState current_true;
  current_true.current = 0;
  AccessibilityState flags;
  flags.busy = 1;
  flags.expanded = 1;
  flags.pressed = 0;
  // Values of the wrong type count as absent: 'yes' for `expanded` and 1 for `disabled` leave the
  // defaults. `current` takes the boolean true and the string 'true' alike as 0, while false and
  // the miscased 'Page' leave it unset.
  for (const Case& c : {Case{"{checked: 'mixed', expanded: 'yes'}", mixed}, Case{"{current: 'true'}", current_true},
                        Case{"{current: true}", current_true}, Case{"{current: 'Page', disabled: 1}", AccessibilityState{}},
                        Case{"{busy: true, expanded: true, pressed: false, current: false}", flags},
                        Case{"5", AccessibilityState{}}}) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) {
      EXPECT_EQ(decode_accessibility_state(ctx, v), c.state) << c.source;
    });
  }
  with("{current: 'time'}", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_accessibility_state(ctx, v).current, 5); });
}

TEST_F(ValuesTest, AccessibilityValuesAndLevels) {
  with("{now: 5, text: ''}", [](JSContext* ctx, JSValueConst v) {
    auto value = decode_accessibility_value(ctx, v);
    // Stops the callback when there is no value, since the lines below dereference it.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->now, std::optional<float>(5));
    // An empty `text` counts as absent, just like the `min` and `max` that the source does not
    // mention.
    EXPECT_FALSE(value->min || value->max || value->text);
  });
  with("{min: 0, max: 10.5, text: 'half'}", [](JSContext* ctx, JSValueConst v) {
    auto value = decode_accessibility_value(ctx, v);
    EXPECT_EQ(value->max, std::optional<float>(10.5f));
    EXPECT_EQ(**value->text, "half");
  });
  with("5", [](JSContext* ctx, JSValueConst v) { EXPECT_FALSE(decode_accessibility_value(ctx, v)); });
  struct Case {
    const char* source;
    AccessibilityLevel level;
  };
  // Only the whole number 2 gives true. The second field still holds the saturated number when the
  // first is false: 2.5 gives 2, -4 gives 0 and 5e9 gives the largest u32. The string '3' is not a
  // number and gives 0.
  for (const Case& c : {Case{"2", {true, 2}}, Case{"2.5", {false, 2}}, Case{"0", {false, 0}}, Case{"'3'", {false, 0}},
                        Case{"-4", {false, 0}}, Case{"5e9", {false, 0xFFFFFFFF}}}) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_accessibility_level(ctx, v), c.level) << c.source; });
  }
}

}  // namespace
}  // namespace qel_js::protocol
