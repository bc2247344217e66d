#include "qel_js/protocol/style.h"

#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>

#include <gtest/gtest.h>

#include "qel_core/style/style_object.h"
#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

class ShadowTest : public testing::HostFixture {
 protected:
  struct Outcome {
    std::optional<std::string> text;
    std::vector<std::string> warnings;
    bool pending = false;
    bool exception_left = false;
  };
  Outcome decode(const char* key, const std::string& source, uint32_t budget = kStyleItemBudget) {
    Outcome out;
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, source, "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      WarningSink sink = WarningSink::collecting();
      auto r = shadow_layers_text(ctx, key, value->get(), budget, sink);
      out.warnings = *sink.collected;
      if (r) out.text = *r;
      else out.pending = true;
      out.exception_left = JS_HasException(ctx);
      JS_FreeValue(ctx, JS_GetException(ctx));
    });
    return out;
  }
};

TEST_F(ShadowTest, LayersBecomeText) {
  struct Case {
    const char* key;
    const char* source;
    const char* text;
  };
  for (const Case& c : {
           Case{"boxShadow", "[{x: 0, y: 2, blur: 4, color: 'rgba(0,0,0,0.5)'}]", "0px 2px 4px 0px rgba(0,0,0,0.5)"},
           Case{"textShadow", "[{x: 0, y: 2, blur: 4, color: 'red'}]", "0px 2px 4px red"},
           Case{"boxShadow", "[{x: 1.5, y: -2, inset: true, spread: 3}]", "inset 1.5px -2px 0px 3px"},
           Case{"boxShadow", "[{x: 1, y: 1, blur: -5}, {x: 0.1, y: 0, blur: NaN, undefinedField: undefined}]",
                "1px 1px 0px 0px, 0.1px 0px 0px 0px"},
           Case{"boxShadow", "[]", "none"},
       }) {
    Outcome o = decode(c.key, c.source);
    EXPECT_EQ(o.text, std::optional<std::string>(c.text)) << c.source;
    EXPECT_TRUE(o.warnings.empty()) << c.source;
  }
}

TEST_F(ShadowTest, BadLayersWarnAndSkipTheKey) {
  struct Case {
    const char* key;
    const char* source;
    const char* warning;
  };
  for (const Case& c : {
           Case{"boxShadow", "[{x: 1}]", "style `boxShadow`: a layer needs `x` and `y`"},
           Case{"textShadow", "[{x: 1, y: 1, spread: 2}]", "style `textShadow`: unsupported field `spread`"},
           Case{"textShadow", "[{x: 1, y: 1, inset: true}]", "style `textShadow`: unsupported field `inset`"},
           Case{"boxShadow", "[5]", "style `boxShadow`: a layer is an object"},
           Case{"boxShadow", "[{x: '1', y: 1}]", "style `boxShadow`: `x` is a number"},
           Case{"boxShadow", "[{x: {__av: 3}, y: 1}]", "style `boxShadow`: `x` cannot be animated natively"},
           Case{"boxShadow", "[{x: 1, y: 1, color: 5}]", "style `boxShadow`: `color` is a color string"},
           Case{"boxShadow", "[{x: 1, y: 1, inset: 1}]", "style `boxShadow`: `inset` is a boolean"},
       }) {
    Outcome o = decode(c.key, c.source);
    EXPECT_FALSE(o.text.has_value()) << c.source;
    EXPECT_FALSE(o.pending) << c.source;
    EXPECT_EQ(o.warnings, std::vector<std::string>{c.warning}) << c.source;
  }
}

// A getter that throws becomes the layer warning, and its exception does not
// stay pending in the engine.
TEST_F(ShadowTest, AThrowingGetterBecomesAWarningAndIsFreed) {
  struct Case {
    const char* source;
    const char* warning;
  };
  for (const Case& c : {Case{"[{x: 1, get y() { throw new Error('boom'); }}]", "style `boxShadow`: Error: boom"},
                        Case{"[Object.defineProperty({}, 'x', {enumerable: true, get() { throw 7; }})]",
                             "style `boxShadow`: 7"},
                        Case{"Object.defineProperty([1], 0, {get() { throw new Error('item'); }})",
                             "style `boxShadow`: Error: item"}}) {
    Outcome o = decode("boxShadow", c.source);
    EXPECT_FALSE(o.text.has_value()) << c.source;
    EXPECT_FALSE(o.pending) << c.source;
    EXPECT_FALSE(o.exception_left) << c.source;
    ASSERT_EQ(o.warnings.size(), 1u) << c.source;
    EXPECT_EQ(o.warnings[0], c.warning);
  }
}

TEST_F(ShadowTest, ListsAreChargedAgainstTheBudget) {
  Outcome o = decode("boxShadow", "[{x: 1, y: 1}, {x: 2, y: 2}]", 1);
  EXPECT_TRUE(o.pending);
  EXPECT_TRUE(o.exception_left);
  std::string message;
  host::enter_js(host(), [&](JSContext* ctx) {
    auto value = host::evaluate(ctx, "new Array(5)", "test.js", JS_EVAL_TYPE_GLOBAL);
    uint32_t budget = 4;
    EXPECT_FALSE(charge_array_length(ctx, value->get(), budget).has_value());
    handles::Value e = handles::take_exception(ctx);
    message = handles::CString(ctx, e.get()).str();
    budget = 5;
    EXPECT_EQ(charge_array_length(ctx, value->get(), budget), dom::JsResult<uint32_t>(5));
    EXPECT_EQ(budget, 0u);
  });
  EXPECT_EQ(message, "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 5)");
}

TEST(FormatF32Test, ShortestTextWithoutExponent) {
  EXPECT_EQ(format_f32(0), "0");
  EXPECT_EQ(format_f32(-0.0f), "0");
  EXPECT_EQ(format_f32(1.5f), "1.5");
  EXPECT_EQ(format_f32(-2), "-2");
  EXPECT_EQ(format_f32(0.1f), "0.1");
  EXPECT_EQ(format_f32(1e20f), "100000000000000000000");
  EXPECT_EQ(format_f32(1.25e-5f), "0.0000125");
  EXPECT_EQ(format_f32(-123.5f), "-123.5");
  EXPECT_EQ(format_f32(10), "10");
}

TEST(WarnOnceTest, LogsEachTextOnceUpToTheLimit) {
  WarningSink sink;
  EXPECT_TRUE(warn_once(sink, "a"));
  EXPECT_FALSE(warn_once(sink, "a"));
  for (int i = 1; i < 1024; ++i) EXPECT_TRUE(warn_once(sink, "w" + std::to_string(i)));
  EXPECT_EQ(sink.seen.size(), 1024u);
  EXPECT_FALSE(warn_once(sink, "the 1025th"));
  EXPECT_EQ(sink.seen.count("the 1025th"), 0u);
  WarningSink collecting = WarningSink::collecting();
  warn_once(collecting, "x");
  warn_once(collecting, "x");
  EXPECT_EQ(*collecting.collected, (std::vector<std::string>{"x", "x"}));
  EXPECT_TRUE(collecting.seen.empty());
}

}  // namespace
}  // namespace qel_js::protocol

namespace qel_js::protocol {
namespace {

class TransformTest : public testing::HostFixture {
 protected:
  struct Outcome {
    std::optional<std::vector<TransformItem>> items;
    std::vector<std::string> warnings;
    std::string exception;
  };
  Outcome decode(const char* key, const std::string& source) {
    Outcome out;
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      WarningSink sink = WarningSink::collecting();
      uint32_t budget = kStyleItemBudget;
      if (std::string_view(key) == "transform") {
        auto r = decode_transform_list(ctx, value->get(), budget, sink);
        if (r) out.items = *r;
      } else {
        auto r = decode_individual_transform(ctx, key, value->get(), budget, sink);
        if (r && *r) out.items = **r;
      }
      if (JS_HasException(ctx)) {
        handles::Value e = handles::take_exception(ctx);
        out.exception = handles::CString(ctx, e.get()).str();
      }
      out.warnings = *sink.collected;
    });
    return out;
  }
};

TEST_F(TransformTest, TransformLists) {
  Outcome o = decode("transform", "[{rotate: '45deg', scale: 2}, {rotateX: ' 1rad '}, {skewY: 3, opacity: 1}]");
  ASSERT_TRUE(o.items);
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{45, 5, 0, 0}, {2, 2, 0, 0}, {57.29578f, 6, 0, 0}, {3, 9, 0, 0}}));
  EXPECT_EQ(o.warnings, std::vector<std::string>{"unsupported transform `opacity`"});
  o = decode("transform", "[{translateX: '10px'}, {scaleX: {__av: 4}}, {translateY: '5'}]");
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{1, 3, 1, 4}, {5, 1, 0, 0}}));
  EXPECT_EQ(o.warnings, std::vector<std::string>{"invalid transform `translateX`"});
  o = decode("transform", "[5]");
  EXPECT_FALSE(o.items);
  EXPECT_EQ(o.exception, "TypeError: Error converting from js 'int' into type 'object'");
}

TEST_F(TransformTest, IndividualTransforms) {
  Outcome o = decode("translate", "['50%', 10]");
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{0.5f, 11, 0, 0}, {10, 1, 0, 0}}));
  o = decode("translate", "['12pt', '1rem']");
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{16, 0, 0, 0}, {16, 1, 0, 0}}));
  o = decode("scale", "[2]");
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{2, 2, 0, 0}}));
  o = decode("scale", "['50%', {__av: 9}]");
  EXPECT_EQ(*o.items, (std::vector<TransformItem>{{0.5f, 3, 0, 0}, {1, 4, 1, 9}}));
  for (const auto& [key, source, warning] :
       std::vector<std::tuple<const char*, const char*, const char*>>{
           {"rotate", "[1]", "style `rotate` takes one value, or `[x, y]`"},
           {"translate", "[1, 2, 3]", "style `translate` takes one value, or `[x, y]`"},
           {"scale", "[true]", "invalid value in style `scale`"},
           {"translate", "['10em']", "invalid value in style `translate`"}}) {
    o = decode(key, source);
    EXPECT_FALSE(o.items.has_value()) << source;
    EXPECT_EQ(o.exception, "") << source;
    EXPECT_EQ(o.warnings, std::vector<std::string>{warning}) << source;
  }
}

}  // namespace
}  // namespace qel_js::protocol

namespace qel_js::protocol {
namespace {

class StyleEntriesTest : public testing::HostFixture {
 protected:
  // "key=value" pairs in entry order, or the thrown message.
  std::string collect(const std::string& source) {
    std::string out;
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      StyleEntries entries(ctx);
      uint32_t budget = kStyleItemBudget;
      if (!collect_style_entries(ctx, value->get(), entries, 0, budget)) {
        handles::Value e = handles::take_exception(ctx);
        out = handles::CString(ctx, e.get()).str();
        return;
      }
      for (size_t i = 0; i < entries.size(); ++i) {
        const char* key = JS_AtomToCString(ctx, entries.key(i));
        handles::CString v(ctx, entries.value(i));
        out += std::string(i ? " " : "") + key + "=" + v.str();
        JS_FreeCString(ctx, key);
      }
    });
    return out;
  }
};

TEST_F(StyleEntriesTest, LaterObjectsOverrideAndFalsyItemsAreIgnored) {
  EXPECT_EQ(collect("[{a: 1, b: 2}, false, null, [], [[{a: 3}]], {c: 4}]"), "a=3 b=2 c=4");
  EXPECT_EQ(collect("5"), "");
  // Past 32 keys the index takes over; a repeated key keeps its place.
  EXPECT_EQ(collect("(() => { const o = {}; for (let i = 0; i < 40; i++) o['k' + i] = i;"
                    " return [o, {k35: 'x', k1: 'y', z: 0}]; })()")
                .substr(0, 12),
            "k0=0 k1=y k2");
  std::string many = collect("(() => { const o = {}; for (let i = 0; i < 40; i++) o['k' + i] = i;"
                             " return [o, {k35: 'x', z: 0}]; })()");
  EXPECT_NE(many.find(" k35=x k36=36"), std::string::npos);
  EXPECT_TRUE(many.ends_with(" k39=39 z=0"));
}

TEST_F(StyleEntriesTest, NestingAndGetters) {
  auto nested = [](int n) { return std::string(n, '[') + "{a: 1}" + std::string(n, ']'); };
  EXPECT_EQ(collect(nested(65)), "a=1");
  EXPECT_EQ(collect(nested(66)), "TypeError: qel: styles nested too deeply");
  EXPECT_EQ(collect("{get a() { throw new RangeError('g'); }}"), "RangeError: g");
}

// --- Style declarations and the SetStyle command ---------------------------------

namespace cs = qel_core::style;
namespace op = qel_core::messages;
using qel_core::style::StepKind;
using qel_core::style::TransformStep;

// The declarations that the core's own camelCase table makes for the given
// keys and inputs, in order, against a fresh style; transform groups are
// appended as given.
struct Expected {
  cs::StyleEntries entries;
  cs::ComputedStyle style = cs::make_computed_style();
  Expected& key(std::string_view key, cs::StyleInput input) {
    EXPECT_EQ(cs::apply_object_property(entries, style, key, input), cs::StyleObjectOutcome::Handled) << key;
    return *this;
  }
  Expected& group(uint8_t group, qel_core::style::TransformList steps) {
    entries.push_back(cs::TransformListEntry{group, std::move(steps)});
    return *this;
  }
};

class SetStyleTest : public testing::HostFixture {
 protected:
  static constexpr qel_core::records::NodeId kNode = 4;
  struct Outcome {
    std::vector<op::OpRecord> ops;
    std::vector<std::string> warnings;
    bool failed = false;
    bool exception_left = false;
  };
  Outcome queue(const std::string& source, WarningSink* logging = nullptr) {
    Outcome out;
    host::enter_js(host(), [&](JSContext* ctx) {
      host().shared->pending_ops.take();
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value()) << source;
      WarningSink collecting = WarningSink::collecting();
      WarningSink& sink = logging != nullptr ? *logging : collecting;
      out.failed = !queue_set_style(ctx, kNode, value->get(), sink).has_value();
      if (collecting.collected) out.warnings = *collecting.collected;
      out.exception_left = JS_HasException(ctx);
      JS_FreeValue(ctx, JS_GetException(ctx));
      op::OpList queued = host().shared->pending_ops.take();
      out.ops.assign(std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
    });
    return out;
  }
  static op::OpRecord set_style(cs::StyleEntries entries) { return op::OpRecord{op::SetStyle{kNode, std::move(entries)}}; }
};

TEST_F(SetStyleTest, StyleObjectsQueueTheirDeclarations) {
  struct Case {
    const char* source;
    std::function<Expected()> expected;
  };
  const Case cases[] = {
      {"{width: 10, color: 'red', opacity: null, flexGrow: 2.5, height: '50%'}",
       [] {
         Expected e;
         e.key("width", cs::StyleInput::num(10))
             .key("color", cs::StyleInput::str("red"))
             .key("opacity", cs::StyleInput::null())
             .key("flexGrow", cs::StyleInput::num(2.5f))
             .key("height", cs::StyleInput::str("50%"));
         return e;
       }},
      // Falsy items and nested arrays add nothing; a key seen again keeps its
      // first place and takes the last value; undefined is skipped.
      {"[{width: 10, margin: 4}, false, null, [], [[{width: 20, left: undefined}]]]",
       [] {
         Expected e;
         e.key("width", cs::StyleInput::num(20)).key("margin", cs::StyleInput::num(4));
         return e;
       }},
      {"{boxShadow: [{x: 0, y: 2, blur: 4, color: 'red'}], textShadow: [], outlineColor: 'blue'}",
       [] {
         Expected e;
         e.key("boxShadow", cs::StyleInput::str("0px 2px 4px 0px red"))
             .key("textShadow", cs::StyleInput::str("none"))
             .key("outlineColor", cs::StyleInput::str("blue"));
         return e;
       }},
      {"{boxShadow: 'inset 1px 1px red'}",
       [] {
         Expected e;
         e.key("boxShadow", cs::StyleInput::str("inset 1px 1px red"));
         return e;
       }},
      {"{transform: [{rotate: '45deg', scale: 2}, {translateX: 5}], translate: ['50%', 10], scale: [3]}",
       [] {
         Expected e;
         e.group(3, {TransformStep{45, StepKind::RotateZ}, TransformStep{2, StepKind::Scale},
                     TransformStep{5, StepKind::TranslateX}})
             .group(0, {TransformStep{0.5f, StepKind::TranslateXFraction}, TransformStep{10, StepKind::TranslateY}})
             .group(2, {TransformStep{3, StepKind::Scale}});
         return e;
       }},
      {"{transform: [], rotate: {__av: 7}}",
       [] {
         Expected e;
         e.group(3, {}).group(1, {TransformStep{0, StepKind::RotateZ, 7u}});
         return e;
       }},
      {"{transformOrigin: [10, 'top'], fontVariant: ['small-caps', true]}",
       [] {
         Expected e;
         e.key("transformOrigin", cs::StyleInput::str("10px top"))
             .key("fontVariant", cs::StyleInput::str("small-caps"));
         return e;
       }},
      {"[null, false]", [] { return Expected{}; }},
  };
  for (const Case& c : cases) {
    Outcome o = queue(c.source);
    EXPECT_FALSE(o.failed) << c.source;
    EXPECT_TRUE(o.warnings.empty()) << c.source << ": " << (o.warnings.empty() ? "" : o.warnings[0]);
    EXPECT_EQ(o.ops, std::vector<op::OpRecord>{set_style(c.expected().entries)}) << c.source;
  }
}

TEST_F(SetStyleTest, RefusedKeysWarnAndAreSkipped) {
  struct Case {
    const char* source;
    std::vector<std::string> warnings;
    // What the other keys still declare.
    std::function<Expected()> kept;
  };
  const auto height_only = [] {
    Expected e;
    e.key("height", cs::StyleInput::num(3));
    return e;
  };
  const Case cases[] = {
      {"{fooBar: 1, height: 3}", {"unsupported style property `fooBar`"}, height_only},
      {"{width: 'wide', height: 3}", {"invalid value for style `width`: \"wide\""}, height_only},
      {"{width: true, height: 3}", {"style `width`: unsupported value type"}, height_only},
      {"{width: {__av: 3}, height: 3}", {"style `width` cannot be animated natively"}, height_only},
      {"{boxShadow: [{x: 1}], height: 3}", {"style `boxShadow`: a layer needs `x` and `y`"}, height_only},
      {"{textShadow: [{x: 1, y: 1, spread: 2}], height: 3}", {"style `textShadow`: unsupported field `spread`"},
       height_only},
      {"{rotate: [1], height: 3}", {"style `rotate` takes one value, or `[x, y]`"}, height_only},
      {"{translate: [{}], height: 3}", {"invalid value in style `translate`"}, height_only},
      // Only the unknown name is lost: the group is declared, empty.
      {"{transform: [{spin: 1, skewX: '2deg'}], height: 3}",
       {"unsupported transform `spin`"},
       [] {
         Expected e;
         e.group(3, {TransformStep{2, StepKind::SkewX}}).key("height", cs::StyleInput::num(3));
         return e;
       }},
      // The group that would pass 16 items is refused; the one before it stays.
      {"{scale: [2, 3], transform: [{translateX: 1}, {translateX: 2}, {translateX: 3}, {translateX: 4},"
       " {translateX: 5}, {translateX: 6}, {translateX: 7}, {translateX: 8}, {translateX: 9}, {translateX: 10},"
       " {translateX: 11}, {translateX: 12}, {translateX: 13}, {translateX: 14}, {translateX: 15}], height: 3}",
       {"too many transforms (at most 16)"},
       [] {
         Expected e;
         e.group(2, {TransformStep{2, StepKind::ScaleX}, TransformStep{3, StepKind::ScaleY}})
             .key("height", cs::StyleInput::num(3));
         return e;
       }},
  };
  for (const Case& c : cases) {
    Outcome o = queue(c.source);
    EXPECT_FALSE(o.failed) << c.source;
    EXPECT_EQ(o.warnings, c.warnings) << c.source;
    EXPECT_EQ(o.ops, std::vector<op::OpRecord>{set_style(c.kept().entries)}) << c.source;
  }
}

// Plain objects (numbers, strings, null) decoded without a refusal are
// kept: an equal object takes the same declarations and shares the computed
// style; any other object decodes on its own.
TEST_F(SetStyleTest, EqualPlainObjectsShareOneDecoding) {
  auto precomputed = [](const Outcome& o) -> const cs::ComputedStyle* {
    if (o.ops.size() != 1) return nullptr;
    const auto* command = o.ops[0].get_if<op::SetStyle>();
    return command != nullptr ? command->precomputed.get() : nullptr;
  };
  struct Case {
    const char* first;
    const char* second;
    bool shared;
  };
  const Case cases[] = {
      {"{width: 8, margin: 1, backgroundColor: '#ef4444', opacity: null}",
       "{width: 8, margin: 1, backgroundColor: '#ef4444', opacity: null}", true},
      // The key's order, a value's kind and an undefined value are part of it.
      {"{width: 8, height: 9}", "{height: 9, width: 8}", false},
      {"{width: 8}", "{width: '8px'}", false},
      {"{width: 8}", "{width: 8.5}", false},
      {"{width: 8, left: undefined}", "{width: 8}", false},
      // Only the own enumerable string keys count, whatever the keys of the
      // object before: a key added makes another object, a key added and
      // deleted again does not, nor does a symbol key; a prototype's
      // enumerable key is not read.
      {"{width: 8, height: 9}", "{width: 8, height: 9, margin: 1}", false},
      {"{width: 8, height: 9}", "(() => { const o = {width: 8, height: 9, margin: 1}; delete o.margin; return o; })()",
       true},
      {"{width: 8}", "{width: 8, [Symbol('s')]: 1}", true},
      {"{width: 8, height: 9}", "Object.assign(Object.create({height: 9}), {width: 8})", false},
      // A number decodes by its value, whatever its form in the engine; -0
      // is not 0.
      {"{width: 8}", "{width: 16 / 2}", true},
      {"{width: 0}", "{width: -0}", false},
      // Strings made at run time, each its own string of the same text, and
      // strings made of long pieces.
      {"{color: ['#ab', 'cdef'].join('')}", "{color: ['#abc', 'def'].join('')}", true},
      {"{fontFamily: 'a'.repeat(600) + 'b'.repeat(600)}", "{fontFamily: 'a'.repeat(600) + 'b'.repeat(600)}", true},
      // Refusals and values of other kinds are never kept.
      {"{fooBar: 1, height: 3}", "{fooBar: 1, height: 3}", false},
      {"{width: 'wide', height: 3}", "{width: 'wide', height: 3}", false},
      {"{opacity: {__av: 3}, height: 3}", "{opacity: {__av: 3}, height: 3}", false},
      {"{transform: [{rotate: '45deg'}]}", "{transform: [{rotate: '45deg'}]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    const Outcome first = queue(c.first);
    const Outcome second = queue(c.second);
    ASSERT_NE(precomputed(first), nullptr);
    ASSERT_NE(precomputed(second), nullptr);
    EXPECT_EQ(precomputed(first) == precomputed(second), c.shared);
    // An equal object queues and reports what decoding it anew would.
    if (std::string_view(c.first) == c.second) {
      EXPECT_EQ(second.warnings, first.warnings);
      EXPECT_EQ(second.ops, first.ops);
    }
  }
}

// A kept decoding names its keys by the engine's atoms. A key made at run
// time loses its atom with the last object that used it, and the engine
// gives the freed atom's place to the next new key: while the decoding is
// kept, its keys' atoms must stay theirs, so that a later object of other
// keys does not take it. The keys here are made of pieces kept alive, so
// that the later key is the next new atom; objects without the base
// prototype keep no shapes that would hold the atoms too.
TEST_F(SetStyleTest, AKeptDecodingIsNotTakenByAKeyMadeLater) {
  host::enter_js(host(), [&](JSContext* ctx) {
    auto set = host::evaluate(ctx, "globalThis.__pieces = ['padding', 'Left', 'margin', 'Top', 'border', 'Width']",
                              "test.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(set.has_value());
  });
  const auto object_of = [](int head, int tail) {
    return fmt::format("Object.assign(Object.create(null), {{[__pieces[{}] + __pieces[{}]]: 8}})", head, tail);
  };
  struct Case {
    int first_head, first_tail, later_head, later_tail;
    const char* later;
  };
  const Case cases[] = {
      {0, 1, 2, 3, "marginTop"},
      {4, 5, 0, 3, "paddingTop"},
      {2, 1, 0, 1, "paddingLeft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.later);
    const Outcome first = queue(object_of(c.first_head, c.first_tail));
    ASSERT_EQ(first.ops.size(), 1u);
    const Outcome later = queue(object_of(c.later_head, c.later_tail));
    Expected e;
    e.key(c.later, cs::StyleInput::num(8));
    EXPECT_EQ(later.ops, std::vector<op::OpRecord>{set_style(e.entries)});
  }
}

// A kept decoding is found first by its values' identity, a string's by
// its address: the address stands for the text only while the kept
// identity holds the string. Strings made and dropped one after another,
// which the engine may place at one address, each decode as their own
// text; so does each of more objects than the identity table keeps, when
// it comes again after the others pushed it out.
TEST_F(SetStyleTest, EachObjectTakesTheDecodingOfItsOwnValues) {
  struct Round {
    int count;
    int step;
  };
  const Round rounds[] = {{600, 1}, {600, 7}};
  for (const Round& round : rounds) {
    for (int i = 0; i < round.count; i += round.step) {
      const std::string colour = fmt::format("#{:06x}", (i * 0x010203) & 0xffffff);
      SCOPED_TRACE(colour);
      const Outcome o = queue(fmt::format("{{width: {}, backgroundColor: ['{}', '{}'].join('')}}", i % 50,
                                          colour.substr(0, 4), colour.substr(4)));
      Expected e;
      e.key("width", cs::StyleInput::num(static_cast<float>(i % 50)))
          .key("backgroundColor", cs::StyleInput::str(colour));
      ASSERT_EQ(o.ops, std::vector<op::OpRecord>{set_style(e.entries)});
    }
  }
}

// One object is read and looked up by its identity before any entry list
// is made; the same object as the only item of an array goes through the
// entry list. Both must queue the same command, report the same warnings
// and fail alike, whether the decoding is made afresh or taken from what
// the other form kept.
TEST_F(SetStyleTest, AnObjectQueuesWhatTheSameObjectInAnArrayQueues) {
  const char* const sources[] = {
      "{width: 8, height: 8, margin: 1, backgroundColor: '#ef4444'}",
      "{}",
      "{opacity: null, left: undefined, flexGrow: 2.5, width: -0}",
      "{color: ['#ab', 'cdef'].join(''), fontFamily: 'a'.repeat(600) + 'b'.repeat(600)}",
      // Index keys come first, then the names in their order.
      "{1: 2, width: 3, 0: 1}",
      // Values without an identity: arrays, animated values, booleans.
      "{transform: [{rotate: '45deg'}], width: 2}",
      "{opacity: {__av: 3}, height: 3}",
      "{width: true, height: 3}",
      "{fooBar: 1, height: 3}",
      // Getters run once each, in key order; non-enumerable and symbol keys
      // are not read.
      "{get width() { return 5; }, height: 6}",
      "Object.defineProperty({width: 1, [Symbol('s')]: 2}, 'height', {value: 7, enumerable: false})",
      "Object.assign(Object.create(null), {width: 4})",
      "Object.assign(function () {}, {width: 9})",
      "new Proxy({width: 1, height: 2}, {})",
      // The longest object read by identity, and one past it.
      "Object.fromEntries(Array.from({length: 32}, (_, i) => ['k' + i, i]))",
      "Object.fromEntries(Array.from({length: 33}, (_, i) => ['k' + i, i]))",
      "Object.fromEntries([...Array.from({length: 31}, (_, i) => ['k' + i, i]), ['width', 5]])",
      "Object.fromEntries([...Array.from({length: 32}, (_, i) => ['k' + i, i]), ['width', 5]])",
      // Reads that throw, first and last.
      "{get width() { throw new Error('w'); }, height: 1}",
      "{width: 1, get height() { throw new Error('h'); }}",
      "new Proxy({}, {ownKeys() { throw new Error('keys'); }})",
  };
  const auto forget_kept = [&] {
    host::enter_js(host(), [&](JSContext* ctx) { context_state().style_objects.release(JS_GetRuntime(ctx)); });
  };
  const auto same = [](const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.ops, b.ops);
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(a.failed, b.failed);
    EXPECT_EQ(a.exception_left, b.exception_left);
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string listed = std::string("[") + source + "]";
    forget_kept();
    const Outcome object = queue(source);
    forget_kept();
    const Outcome array = queue(listed);
    same(object, array);
    // Each form takes what the other one kept.
    const Outcome object_after_array = queue(source);
    same(object_after_array, array);
    forget_kept();
    queue(source);
    const Outcome array_after_object = queue(listed);
    same(array_after_object, object);
  }
}

TEST_F(SetStyleTest, AnUnknownKeyWarnsOnce) {
  // Merged duplicates are one entry, so one warning even when collecting.
  EXPECT_EQ(queue("[{fooBar: 1}, {fooBar: 2}]").warnings,
            std::vector<std::string>{"unsupported style property `fooBar`"});
  // A logging sink remembers the text across decodes and logs it once.
  WarningSink logging;
  queue("{fooBar: 1}", &logging);
  queue("{fooBar: 'x'}", &logging);
  EXPECT_EQ(logging.seen, std::unordered_set<std::string>{"unsupported style property `fooBar`"});
  EXPECT_FALSE(warn_once(logging, "unsupported style property `fooBar`"));
}

// Which values are read as one style object, and which warn that a
// function is not called: a plain object's class answers both, every other
// kind of value is asked.
TEST_F(SetStyleTest, OnlyAFunctionWarnsThatItIsNotCalledWhateverTheValuesKind) {
  Expected width;
  width.key("width", cs::StyleInput::num(3));
  const struct Case {
    const char* source;
    bool warns;
    std::vector<op::OpRecord> ops;
  } cases[] = {
      {"{width: 3}", false, {set_style(width.entries)}},
      {"Object.assign(Object.create(null), {width: 3})", false, {set_style(width.entries)}},
      {"[{width: 3}]", false, {set_style(width.entries)}},
      {"Object.assign(() => ({width: 3}), {width: 3})", true, {set_style(width.entries)}},
      {"() => ({width: 3})", true, {set_style({})}},
      {"Object.assign(new Date(0), {width: 3})", false, {set_style(width.entries)}},
      {"null", false, {set_style({})}},
      {"3", false, {set_style({})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Outcome o = queue(c.source);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.warnings, c.warns ? std::vector<std::string>{kFunctionAsStyle} : std::vector<std::string>{});
    EXPECT_EQ(o.ops, c.ops);
  }
}

TEST_F(SetStyleTest, AThrowingLayerGetterWarnsAndLeavesNoException) {
  Outcome o = queue("{boxShadow: [{get x() { throw new Error('boom'); }, y: 1}], width: 2}");
  EXPECT_FALSE(o.failed);
  EXPECT_FALSE(o.exception_left);
  ASSERT_EQ(o.warnings.size(), 1u);
  EXPECT_TRUE(o.warnings[0].starts_with("style `boxShadow`: ")) << o.warnings[0];
  EXPECT_NE(o.warnings[0].find("boom"), std::string::npos) << o.warnings[0];
  Expected e;
  e.key("width", cs::StyleInput::num(2));
  EXPECT_EQ(o.ops, std::vector<op::OpRecord>{set_style(e.entries)});
}

TEST_F(SetStyleTest, EngineFailuresQueueNothing) {
  for (const char* source : {
           "{get width() { throw new Error('no'); }}",
           "{transform: [1]}",
           "{transformOrigin: [1, {toString() { return 'x'; }}], get height() { throw 1; }}",
       }) {
    Outcome o = queue(source);
    EXPECT_TRUE(o.failed) << source;
    EXPECT_TRUE(o.exception_left) << source;
    EXPECT_TRUE(o.ops.empty()) << source;
  }
}

}  // namespace
}  // namespace qel_js::protocol
