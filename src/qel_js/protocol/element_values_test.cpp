// The value decoders of gestures, windows, sheets, shaders and key
// captures, each read from a script value made by a small expression.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/protocol/capture_keys.h"
#include "qel_js/protocol/gesture.h"
#include "qel_js/protocol/modal.h"
#include "qel_js/protocol/shader.h"
#include "qel_js/protocol/window.h"
#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

namespace pv = qel_core::messages;

// Lets each test write its input as a script expression. with_value stores the result in a global,
// then enters the context and reads it back. The value handed to the callback is released when the
// callback returns, so a test must do its checks inside and not keep the value.
class ElementValuesTest : public testing::HostFixture {
 protected:
  void SetUp() override { start(); }
  // Calls `f(ctx, value)` with the value of `source`.
  template <class F>
  void with_value(const std::string& source, F&& f) {
    // The parentheses keep the source one expression, even if it has a comma at its top level.
    run("globalThis.value = (" + source + ");");
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      handles::Value value = handles::property(ctx, handles::global_object(ctx).get(), "value");
      f(ctx, value.get());
    });
  }
};

// Offsets lose their sign, so -10 is stored as 10, and offsets not given stay unset. Keywords are
// matched with their case: 'up' has a code, while 'Top' gives 255.
TEST_F(ElementValuesTest, PanActivationAndRipple) {
  with_value("{activeOffsetX: -10, direction: 'up', edge: 'Top'}", [](JSContext* ctx, JSValueConst v) {
    auto a = decode_pan_activation(ctx, v);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->active_offset_x, 10.0f);
    EXPECT_FALSE(a->active_offset_y || a->fail_offset_x || a->fail_offset_y);
    EXPECT_EQ(a->direction, 2);
    EXPECT_EQ(a->edge, 255);
  });
  // A value that is no object gives no activation at all, not one with every field unset.
  with_value("0", [](JSContext* ctx, JSValueConst v) { EXPECT_FALSE(decode_pan_activation(ctx, v)); });
  // One bad field does not spoil the rest: the unknown colour is left unset and the radius is
  // kept. The number 1 is not a boolean, so `borderless` stays false.
  with_value("{color: 'not a colour', radius: 20, borderless: 1}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_EQ(decode_ripple(ctx, v), (pv::RippleConfig{std::nullopt, 20.0f, false, false}));
  });
  with_value("{color: '#ff0000', foreground: true}", [](JSContext* ctx, JSValueConst v) {
    auto r = decode_ripple(ctx, v);
    ASSERT_TRUE(r && r->color);
    EXPECT_EQ(*r->color, qel_core::css::pack_rgba(255, 0, 0, 255));
    EXPECT_TRUE(r->foreground);
  });
}

// 255 stands for no match. It is expected for a hyphenated spelling, for a wrong case, and for a
// number where a word belongs.
TEST_F(ElementValuesTest, WindowKeywordsAreExact) {
  struct Case {
    // Plain function pointers let one table cover several decoders, which works only because they
    // share this signature.
    uint8_t (*decode)(JSContext*, JSValueConst);
    const char* source;
    uint8_t code;
  };
  const Case cases[] = {
      {decode_window_resize, "'bottomRight'", 7}, {decode_window_resize, "'top-left'", 255},
      {decode_window_control, "'close'", 2},      {decode_element_code, "'address'", 17},
      {decode_element_code, "'P'", 255},          {decode_backdrop_material, "'chrome'", 4},
      {decode_appearance, "2", 255},
  };
  for (const Case& c : cases) {
    with_value(c.source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(c.decode(ctx, v), c.code) << c.source; });
  }
  // Only an object whose material is 'blur' turns the backdrop on; the bare string 'blur' does
  // not.
  for (auto [source, on] : {std::pair{"{material: 'blur'}", true}, {"{material: 'mica'}", false}, {"'blur'", false}}) {
    with_value(source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_windows_backdrop(ctx, v), on) << source; });
  }
}

// Shows how `height` and `fraction` compete. A numeric height wins, so 300 with 0.5 gives {2,
// 300}. A height of -1 is an error and does not fall back to the fraction, but the string '300'
// counts as missing, so the fraction gives {3, 0.5}. A fraction of 1 is accepted and 1.01 is not.
TEST_F(ElementValuesTest, SheetDetents) {
  struct Case {
    const char* source;
    std::optional<pv::SheetDetent> detent;
    // Separate from `detent` because null gives no detent without a warning, while 300 gives none
    // with one.
    bool warns;
  };
  const Case cases[] = {
      {"{height: 300, fraction: 0.5}", pv::SheetDetent{2, 300}, false},
      {"{height: -1, fraction: 0.5}", std::nullopt, true},
      {"{height: '300', fraction: 0.5}", pv::SheetDetent{3, 0.5f}, false},
      {"{height: -0}", pv::SheetDetent{2, 0}, false},
      {"{fraction: 1}", pv::SheetDetent{3, 1}, false},
      {"{fraction: 1.01}", std::nullopt, true},
      {"{fraction: NaN}", std::nullopt, true},
      {"'large'", pv::SheetDetent{1, 0}, false},
      {"'Medium'", std::nullopt, true},
      {"300", std::nullopt, true},
      {"null", std::nullopt, false},
  };
  for (const Case& c : cases) {
    with_value(c.source, [&](JSContext* ctx, JSValueConst v) {
      std::vector<std::string> warnings;
      EXPECT_EQ(decode_sheet_detent(ctx, v, warnings), c.detent) << c.source;
      // Compares the whole list, so a second warning for the same value would fail as well.
      EXPECT_EQ(warnings, c.warns ? std::vector<std::string>{kBadDetent} : std::vector<std::string>{}) << c.source;
    });
  }
  // Pins the length of the message, so an edit that changes its length must change this number
  // too.
  EXPECT_EQ(std::string_view(kBadDetent).size(), 87u);
  // 'default' and 'slide' share code 0, and 'Fade' fails on its capital.
  for (auto [source, code] : {std::pair{"'default'", 0}, {"'slide'", 0}, {"'fade'", 1}, {"'none'", 2}, {"'Fade'", 255}}) {
    with_value(source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(decode_modal_animation(ctx, v), code); });
  }
}

// The outer list is decoded at depth 0, its entries are at depth 1, and a list at depth 2 is
// dropped without dropping the list that holds it.
TEST_F(ElementValuesTest, UniformValuesNestTwoLevels) {
  with_value("[[1], [2, 3], 'red', [[[1]]], 'nope', {__av: 7}, {__av: 'x'}]", [](JSContext* ctx, JSValueConst v) {
    image_sources::ErrorSlot slot;
    auto list = decode_uniform_value(ctx, v, 0, slot);
    ASSERT_TRUE(list);
    // Seven entries go in and five come out, so the indexes below count the kept entries: the
    // animated value is sixth in the source but sits at index 4.
    ASSERT_EQ(list->list.size(), 5u);  // the string and the bad __av are skipped
    EXPECT_EQ(list->list[0].list.size(), 1u);
    EXPECT_EQ(list->list[1].list.size(), 2u);
    EXPECT_EQ(list->list[2].form, pv::UniformValue::Form::Color);
    EXPECT_EQ(list->list[2].color, qel_core::css::pack_rgba(255, 0, 0, 255));
    // [[1]] sits at depth 2 inside it and is dropped.
    EXPECT_EQ(list->list[3].form, pv::UniformValue::Form::List);
    EXPECT_TRUE(list->list[3].list.empty());
    EXPECT_EQ(list->list[4].form, pv::UniformValue::Form::Animated);
    EXPECT_EQ(list->list[4].animated, 7u);
  });
  // The outer list keeps its one entry, which comes out empty because the [1] inside it is at
  // depth 2.
  with_value("[[[1]]]", [](JSContext* ctx, JSValueConst v) {
    image_sources::ErrorSlot slot;
    auto list = decode_uniform_value(ctx, v, 0, slot);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->list.size(), 1u);
    EXPECT_TRUE(list->list[0].list.empty());
  });
  // The symbol key is left out without a warning, so two of the three entries remain.
  with_value("{z: 1, a: 2, [Symbol('s')]: 3}", [](JSContext* ctx, JSValueConst v) {
    std::vector<std::string> warnings;
    image_sources::ErrorSlot slot;
    auto uniforms = decode_uniforms(ctx, v, warnings, slot);
    ASSERT_TRUE(uniforms);
    ASSERT_EQ(uniforms->size(), 2u);
    EXPECT_EQ(*(*uniforms)[0].name, "z");  // property order is kept
    EXPECT_EQ(*(*uniforms)[1].name, "a");
    EXPECT_TRUE(warnings.empty());
  });
  // A value that is no object gives no result, which is different from an empty set of uniforms.
  with_value("5", [](JSContext* ctx, JSValueConst v) {
    std::vector<std::string> warnings;
    image_sources::ErrorSlot slot;
    EXPECT_FALSE(decode_uniforms(ctx, v, warnings, slot));
  });
}

// Keys are read whole: a NUL inside a key does not cut it, and a lone
// surrogate becomes U+FFFD rather than bytes that are not UTF-8.
TEST_F(ElementValuesTest, KeysOfUniformsAndClassListsAreWhole) {
  // The length is given because a string built from the bare literal would stop at the NUL and
  // hold only "a".
  const std::string nul_key("a\0b", 3);
  // The three bytes are U+FFFD in UTF-8, so one lone surrogate becomes three bytes and the key is
  // five bytes long.
  const std::string repaired = "x\xEF\xBF\xBDy";
  // The doubled backslashes leave the escapes to the script parser, so the NUL and the surrogate
  // arise inside the engine and not in the C++ string.
  with_value("{'a\\u0000b': 1, 'x\\uD800y': 2}", [&](JSContext* ctx, JSValueConst v) {
    std::vector<std::string> warnings;
    image_sources::ErrorSlot slot;
    auto uniforms = decode_uniforms(ctx, v, warnings, slot);
    ASSERT_TRUE(uniforms);
    ASSERT_EQ(uniforms->size(), 2u);
    EXPECT_EQ(*(*uniforms)[0].name, nul_key);
    EXPECT_EQ(*(*uniforms)[1].name, repaired);
  });
  // Truthy values keep their key: true and 1 do, false does not, which leaves two of the three
  // names.
  with_value("{'a\\u0000b': true, 'x\\uD800y': 1, off: false}", [&](JSContext* ctx, JSValueConst v) {
    const pv::TextList classes = decode_class_list(ctx, v);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(*classes[0], nul_key);
    EXPECT_EQ(*classes[1], repaired);
  });
}

TEST_F(ElementValuesTest, TransitionValuesAndShaders) {
  with_value("-0", [](JSContext* ctx, JSValueConst v) {
    auto value = decode_value(ctx, v);
    // Checks the sign bit because -0.0 compares equal to 0.0, so a plain comparison would not
    // notice a negative zero.
    EXPECT_FALSE(std::signbit(std::get<double>(value)));
  });
  with_value("0.25", [](JSContext* ctx, JSValueConst v) { EXPECT_EQ(std::get<double>(decode_progress(ctx, v)), 0.25); });
  // An `__av` that is a string is not taken as an id, even if its text is a number, and the
  // progress comes out empty.
  with_value("{__av: '3'}", [](JSContext* ctx, JSValueConst v) {
    EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_progress(ctx, v)));
  });
  // Uniforms alone are not enough; without a source there is no shader.
  with_value("{uniforms: {a: 1}}", [](JSContext* ctx, JSValueConst v) {
    std::vector<std::string> warnings;
    image_sources::ErrorSlot slot;
    EXPECT_FALSE(decode_transition_shader(ctx, v, warnings, slot));
  });
  // A bad part does not cost the shader. The duration 'long' is left unset without a warning,
  // while the null uniform is dropped with a warning that names it, so only `t` remains.
  with_value("{source: 'fx', duration: 'long', uniforms: {t: {__av: 2}, u: null}}", [](JSContext* ctx, JSValueConst v) {
    std::vector<std::string> warnings;
    image_sources::ErrorSlot slot;
    auto shader = decode_transition_shader(ctx, v, warnings, slot);
    ASSERT_TRUE(shader);
    EXPECT_EQ(*shader->source, "fx");
    EXPECT_FALSE(shader->duration);
    ASSERT_EQ(shader->uniforms.size(), 1u);
    EXPECT_EQ(warnings, std::vector<std::string>{"uniform `u`: a number, a color, an animated value or a list of them"});
  });
}

// The expected codes are 1 for 'all', 3 for 'text' and 2 for an array.
TEST_F(ElementValuesTest, KeyCaptures) {
  struct Case {
    const char* source;
    // Passed as `mod_is_command`. The table keeps it false, and the loop at the end tries both
    // settings.
    bool command;
    // Left empty when the decoder should give nothing, the case in which the element keeps its
    // previous setting.
    std::optional<uint8_t> code;
    size_t keys;
    std::vector<std::string> warnings;
  };
  // An empty array is a real result with code 2 and no keys, unlike null and 3, which give nothing
  // and no warning. In the mixed array the entry 7 and the two-stroke sequence each add a warning,
  // and one key is left.
  const std::vector<Case> cases = {
      {"'all'", false, 1, 0, {}},
      {"'text'", false, 3, 0, {}},
      {"'All'", false, std::nullopt, 0, {"captureKeys: expected \"none\", \"all\", \"text\" or keystrokes, got \"All\""}},
      {"[]", false, 2, 0, {}},
      {"['mod+k', 7, 'mod+k mod+s']",
       false,
       2,
       1,
       {"captureKeys[1]: expected a keystroke string",
        "captureKeys: invalid keystroke \"mod+k mod+s\": one keystroke per binding (key sequences such as "
        "\"mod+k mod+s\" are not supported)"}},
      {"null", false, std::nullopt, 0, {}},
      {"3", false, std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    with_value(c.source, [&](JSContext* ctx, JSValueConst v) {
      std::vector<std::string> warnings;
      image_sources::ErrorSlot slot;
      auto capture = decode_capture_keys(ctx, v, warnings, c.command, slot);
      // Compared before the fields, because the check below skips them when either side is empty.
      EXPECT_EQ(capture.has_value(), c.code.has_value()) << c.source;
      if (capture && c.code) {
        EXPECT_EQ(capture->code, *c.code) << c.source;
        // The key list may be null, as it can be for the word forms, and then counts as zero keys.
        EXPECT_EQ(capture->keys ? capture->keys->size() : 0u, c.keys) << c.source;
      }
      EXPECT_EQ(warnings, c.warnings) << c.source;
    });
  }
  // The same "mod+k" must set exactly one modifier: meta when mod is the command key, control
  // otherwise.
  for (bool command : {true, false}) {
    with_value("['mod+k']", [&](JSContext* ctx, JSValueConst v) {
      std::vector<std::string> warnings;
      image_sources::ErrorSlot slot;
      auto capture = decode_capture_keys(ctx, v, warnings, command, slot);
      // Must be an ASSERT, since it leaves the callback before the reads of key 0 when the list is
      // not as expected.
      ASSERT_TRUE(capture && capture->keys->size() == 1);
      EXPECT_EQ(capture->keys->at(0).meta, command);
      EXPECT_EQ(capture->keys->at(0).ctrl, !command);
    });
  }
}

}  // namespace
}  // namespace qel_js::protocol
