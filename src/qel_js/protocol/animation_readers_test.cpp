/*
 * Feeds short script literals to the animation readers inside a real engine and compares the
 * outcome with a C++ value or with the exact text thrown. The fixture wraps the readers so that
 * most results arrive as a variant of value or error text, which lets one table hold accepted and
 * refused inputs side by side. Each wrapper that needs an item budget starts a new one, so cases
 * do not use up each other's allowance. Later tests build on earlier rules: composite descriptions
 * reuse the drive, keyframe and motion readers through whole op arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "qel_js/protocol/animation_config.h"
#include "qel_js/protocol/animation_op.h"
#include "qel_js/protocol/keyframes.h"
#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

namespace animation = qel_core::animation;
namespace messages = qel_core::messages;
using animation::Easing;

// The pending exception as "Class: message", taken out of the engine.
std::string take_thrown(JSContext* ctx) {
  // Taking the exception clears it from the context, so the property reads below start with
  // nothing pending and the next case is not affected. A name or message that cannot be turned
  // into a C string shows up as "?".
  handles::Value e = handles::take_exception(ctx);
  handles::Value name(ctx, JS_GetPropertyStr(ctx, e.get(), "name"));
  handles::Value message(ctx, JS_GetPropertyStr(ctx, e.get(), "message"));
  handles::CString n(ctx, name.get());
  handles::CString m(ctx, message.get());
  return std::string(n.ok() ? n.str() : "?") + ": " + (m.ok() ? m.str() : "?");
}

// Host fixture with one wrapper per reader. The generic read carries the success-or-throw logic
// and the others choose the result type and supply the budget; easing stands apart because a
// description it cannot use gives an empty optional, not a thrown text.
class AnimationReaders : public testing::HostFixture {
 protected:
  // Runs `read` on the value of `source`; a failure gives the thrown text.
  template <class T, class Read>
  std::variant<T, std::string> read(const std::string& source, Read read) {
    // Starts as a text that none of the tables expects, so a source whose callback never runs
    // fails its comparison instead of passing as a default value.
    std::variant<T, std::string> out = std::string("not run");
    with(source, [&](JSContext* ctx, JSValueConst value) {
      auto got = read(ctx, value);
      if (got) {
        out = std::move(*got);
      } else {
        // The exception has to be fetched here, inside the callback, while the context that holds
        // it is at hand.
        out = take_thrown(ctx);
      }
    });
    return out;
  }

  std::variant<animation::DriveConfig, std::string> drive(const std::string& source) {
    return read<animation::DriveConfig>(source, [](JSContext* ctx, JSValueConst v) {
      uint32_t budget = kAnimationItemBudget;
      return read_drive_config(ctx, v, budget);
    });
  }

  using Output = std::variant<messages::InterpolateOperands::Numbers, messages::InterpolateOperands::Colours>;
  std::variant<Output, std::string> output(const std::string& source) {
    return read<Output>(source, [](JSContext* ctx, JSValueConst v) {
      uint32_t budget = kAnimationItemBudget;
      return read_interpolation_output(ctx, v, budget);
    });
  }

  std::variant<messages::AnimationOp, std::string> decode(const std::string& source) {
    return read<messages::AnimationOp>(source, [](JSContext* ctx, JSValueConst array) {
      int64_t length = 0;
      // Splits the outer script array into its elements, because the decoder takes a span of
      // values and not the array itself. Nested arrays stay unread, so their length checks and
      // getters are still the decoder's to meet.
      JS_GetLength(ctx, array, &length);
      std::vector<handles::Value> held;
      std::vector<JSValueConst> values;
      for (int64_t i = 0; i < length; ++i) {
        // JS_GetPropertyUint32 returns an owned reference. The handle in held keeps it alive while
        // values carries a borrowed copy, so held has to outlive the decode call.
        held.emplace_back(ctx, JS_GetPropertyUint32(ctx, array, static_cast<uint32_t>(i)));
        values.push_back(held.back().get());
      }
      return decode_animation_op(ctx, values);
    });
  }

  std::optional<Easing> easing(const std::string& source) {
    std::optional<Easing> out;
    with(source, [&](JSContext* ctx, JSValueConst v) {
      image_sources::ErrorSlot slot;
      out = read_easing(ctx, v, slot);
    });
    return out;
  }
};

using animation::DecayDrive;
using animation::DriveConfig;
using animation::SpringDrive;
using animation::TimingDrive;
using Drive = std::variant<DriveConfig, std::string>;

TEST_F(AnimationReaders, DriveConfigurationsTakeTheirDefaultsAndRefuseWrongTypes) {
  // Pattern of the conversion error, filled with the type found and the type wanted. It is a
  // run-time string, hence fmt::runtime, as fmt otherwise insists on a format it can check while
  // compiling.
  const std::string conversion = "TypeError: Error converting from js '{}' into type '{}'";
  auto conv = [&](const char* found, const char* wanted) {
    return Drive(fmt::format(fmt::runtime(conversion), found, wanted));
  };
  struct Case {
    const char* source;
    Drive expected;
  };
  // Missing and null keys both take the defaults of the core drive structs, while a present key of
  // the wrong type throws. An easing is the lenient exception: an unknown name is passed over. An
  // easing array still counts against the item budget, so one of 2,000,000 entries ends the read
  // with a RangeError. The decay clamp must have exactly two numbers.
  const Case cases[] = {
      {"{ type: 'timing' }", DriveConfig{TimingDrive{}}},
      {"{ type: 'timing', frameRate: 30, to: 2, delay: 5 }",
       DriveConfig{TimingDrive{.to = 2, .delay_ms = 5, .frame_rate = 30}}},
      {"{ type: 'timing', duration: null, easing: 'linear' }", DriveConfig{TimingDrive{.easing = Easing::linear()}}},
      {"{ type: 'timing', duration: '300' }", conv("string", "f64")},
      // Not an easing name: the timing keeps easeInOut.
      {"{ type: 'timing', easing: 'Linear' }", DriveConfig{TimingDrive{}}},
      {"{ type: 'spring', stiffness: 0, velocity: -2 }", DriveConfig{SpringDrive{.stiffness = 0, .velocity = -2}}},
      {"{ type: 'spring', mass: true }", conv("bool", "f64")},
      {"{ type: 'decay' }", DriveConfig{DecayDrive{}}},
      {"{ type: 'decay', velocity: 3, clamp: [-1, 1], bounce: 0.5 }",
       DriveConfig{DecayDrive{.velocity = 3, .clamp = std::pair(-1.0f, 1.0f), .bounce = 0.5f}}},
      {"{ type: 'decay', clamp: [1, 2, 3] }", Drive("TypeError: decay: `clamp` must be [min, max]")},
      {"{ type: 'decay', clamp: 5 }", conv("int", "array")},
      {"{ type: 'decay', clamp: [0, 'x'] }", conv("string", "f64")},
      {"{ type: 'bogus' }", Drive("TypeError: unknown animation type `bogus`")},
      {"{ type: 'x\\0y' }", Drive("TypeError: ")},
      {"{}", conv("undefined", "String")},
      {"5", Drive("TypeError: animation config must be an object")},
      {"{ type: 'timing', easing: new Array(2000000) }",
       Drive("RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 2000000)")},
  };
  for (const Case& c : cases) EXPECT_EQ(drive(c.source), c.expected) << c.source;
}

TEST_F(AnimationReaders, AnUnknownTypeIsCutAtACharacterBoundary) {
  // 200 two-byte characters: the message is cut inside them, never in one.
  const Drive got = drive("{ type: 'é'.repeat(200) }");
  // Each é is the two bytes C3 A9 in UTF-8, so the name alone is 400 bytes. A cut in the middle of
  // a character would leave the lead byte C3 at the end, which the last check rules out.
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  const std::string message = std::get<std::string>(got).substr(std::string("TypeError: ").size());
  EXPECT_LE(message.size(), kMessageCut);
  EXPECT_EQ(message.rfind("unknown animation type `", 0), 0u);
  EXPECT_NE(static_cast<unsigned char>(message.back()), 0xC3) << "no half character at the end";
}

TEST_F(AnimationReaders, EasingDescriptions) {
  using animation::StepPosition;
  struct Case {
    const char* source;
    std::optional<Easing> expected;
  };
  // An array gives four control points, where a missing or non-numeric one counts as 0: [0.4, 0]
  // becomes (0.4, 0, 0, 0). Step counts drop their fraction and are held to 1 through 10000, so
  // 3.9 gives 3, -4 gives 1 and 25000 gives 10000. Position names are case-sensitive and fall back
  // to jump-end. An unknown curve or easing name, or a step count given as a string, yields no
  // easing.
  const Case cases[] = {
      {"[0.4, 0]", Easing::cubic_bezier(0.4f, 0, 0, 0)},
      {"[]", Easing::cubic_bezier(0, 0, 0, 0)},
      {"[2, 'x', -1, 3]", Easing::cubic_bezier(2, 0, -1, 3)},
      {"{ steps: 0 }", Easing::steps(1, StepPosition::JumpEnd)},
      {"{ steps: -4 }", Easing::steps(1, StepPosition::JumpEnd)},
      {"{ steps: NaN }", Easing::steps(1, StepPosition::JumpEnd)},
      {"{ steps: 25000 }", Easing::steps(10000, StepPosition::JumpEnd)},
      {"{ steps: 3.9, position: 'jump-both' }", Easing::steps(3, StepPosition::JumpBoth)},
      {"{ steps: 2, position: 'Start' }", Easing::steps(2, StepPosition::JumpEnd)},
      {"{ steps: 2, position: 'start' }", Easing::steps(2, StepPosition::JumpStart)},
      {"{ curve: 'poly' }", Easing::named(animation::Curve::Power, 2, animation::CurveMode::In)},
      {"{ curve: 'back', param: 'x' }", Easing::named(animation::Curve::Back, 1.70158f, animation::CurveMode::In)},
      {"{ curve: 'elastic', mode: 'inOut' }",
       Easing::named(animation::Curve::Elastic, 1, animation::CurveMode::InOut)},
      {"'ease'", Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f)},
      {"'Linear'", std::nullopt},
      {"{ curve: 'wobble' }", std::nullopt},
      {"{ steps: '3' }", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(easing(c.source), c.expected) << c.source;
}

TEST_F(AnimationReaders, InterpolationOutputsByTheirFirstElement) {
  using Numbers = messages::InterpolateOperands::Numbers;
  using Colours = messages::InterpolateOperands::Colours;
  using Got = std::variant<Output, std::string>;
  struct Case {
    const char* source;
    Got expected;
  };
  // The first element settles how the rest is read. After 'red' the list is colours, so '10deg' is
  // an invalid colour; after '90deg' it is angles, and 'turn' is not a unit here although
  // keyframes accept it. 'rad' without a number is reported as a bad angle, not as a bad colour.
  // Colours are packed as red, green, blue, alpha from the high byte down, so opaque red is
  // 0xFF0000FF.
  const Case cases[] = {
      {"[0, 1]", Output{Numbers{0, 1}}},
      {"[]", Output{Numbers{}}},
      {"['red', '#00ff00']", Output{Colours{0xFF0000FFu, 0x00FF00FFu}}},
      {"['red', '10deg']", Got("TypeError: interpolate: invalid color in outputRange")},
      {"['90deg', '90turn']", Got("TypeError: interpolate: invalid angle 90turn")},
      {"['rad']", Got("TypeError: interpolate: invalid angle rad")},
      {"['0deg', 90]", Got("TypeError: Error converting from js 'int' into type 'String'")},
      {"[1, 'x']", Got("TypeError: Error converting from js 'string' into type 'f64'")},
      {"'0deg'", Got("TypeError: interpolate: outputRange must be an array")},
  };
  for (const Case& c : cases) EXPECT_EQ(output(c.source), c.expected) << c.source;

  // Angles come out as plain numbers in degrees, with blanks allowed before the number and before
  // the unit. The radian case needs a tolerance because 3.14159 falls short of pi: it converts to
  // about 179.99985.
  const auto angles = output("['0deg', ' 3.14159 rad', '-45deg']");
  ASSERT_TRUE(std::holds_alternative<Output>(angles));
  const Numbers& degrees = std::get<Numbers>(std::get<Output>(angles));
  ASSERT_EQ(degrees.size(), 3u);
  EXPECT_EQ(degrees[0], 0);
  EXPECT_NEAR(degrees[1], 180, 1e-3);
  EXPECT_EQ(degrees[2], -45);
}

TEST_F(AnimationReaders, ExtrapolationNamesAndAnimatedNodes) {
  EXPECT_EQ(parse_extrapolate("extend"), animation::Extrapolate::Extend);
  EXPECT_EQ(parse_extrapolate("identity"), animation::Extrapolate::Identity);
  // Names are matched exactly, and whatever is not recognised falls back to clamping, the empty
  // name included.
  for (const char* name : {"clamp", "Clamp", "wrap", ""}) {
    EXPECT_EQ(parse_extrapolate(name), animation::Extrapolate::Clamp) << name;
  }
  struct Case {
    const char* source;
    std::optional<uint32_t> id;
  };
  // An id is a number under `__av` on an object or a function. Its fraction is dropped, 4.7 giving
  // 4, and it must fit 32 unsigned bits: 4294967295 is the largest accepted and 4294967296 is
  // refused, not wrapped to 0. A getter that throws counts as no node.
  const Case cases[] = {
      {"({ __av: 4 })", 4},
      {"({ __av: 4.7 })", 4},
      {"({ __av: 0 })", 0},
      {"({ __av: 4294967295 })", 4294967295u},
      {"Object.assign(() => 1, { __av: 8 })", 8},
      {"[]", std::nullopt},
      {"({ __av: -1 })", std::nullopt},
      {"({ __av: 4294967296 })", std::nullopt},
      {"({ __av: '4' })", std::nullopt},
      {"({ __av: null })", std::nullopt},
      {"({ get __av() { throw 1; } })", std::nullopt},
      {"4", std::nullopt},
  };
  for (const Case& c : cases) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) { EXPECT_EQ(animated_node_id(ctx, v), c.id) << c.source; });
  }
}

// --- Keyframes and motions -----------------------------------------------------------------

TEST_F(AnimationReaders, KeyframeListsTakeNumbersAnglesAndValueObjects) {
  // Nine entries go in and five come out. The null, the object whose value is the string '100',
  // the object with no value and Infinity are dropped without an error, so positions in the result
  // do not match positions in the source: '1.5turn' is the sixth entry but list[3], as 1.5 × 360 =
  // 540.
  std::vector<animation::MotionKeyframe> list;
  with("[0, '90deg', null, { value: 1, offset: 0.5, easing: 'easeIn' }, { value: '100' }, '1.5turn', '0', "
       "{ offset: 1 }, Infinity]",
       [&](JSContext* ctx, JSValueConst v) {
         image_sources::ErrorSlot slot;
         list = read_keyframe_list(ctx, v, slot);
       });
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].value, 0);
  EXPECT_FALSE(list[0].has_offset);
  // A keyframe that names no easing is marked as inheriting one, which keeps it distinct from a
  // frame that asks for a particular curve.
  EXPECT_EQ(list[0].easing, Easing::inherit());
  EXPECT_EQ(list[1].value, 90);
  EXPECT_EQ(list[2].value, 1);
  EXPECT_TRUE(list[2].has_offset);
  EXPECT_EQ(list[2].offset, 0.5f);
  EXPECT_EQ(list[2].easing, Easing::preset(animation::Kind::EaseIn));
  EXPECT_EQ(list[3].value, 540);
  EXPECT_EQ(list[4].value, 0);
}

TEST_F(AnimationReaders, KeyframeTimingIsLenient) {
  struct Case {
    const char* source;
    bool finite;
    uint32_t iterations;
    float duration;
    std::optional<float> frame_rate;
    animation::Direction direction;
  };
  using D = animation::Direction;
  // Wrong types and unusable numbers fall back to defaults here, unlike the drive configurations,
  // which throw. A count of 2.5 becomes 3, -1 becomes 0, and the string '3' is ignored and leaves
  // 1. A negative duration becomes 0 but NaN keeps 300, and a frame rate of 0 counts as none
  // given.
  const Case cases[] = {
      {"({})", true, 1, 300, {}, D::Normal},
      {"({ iterations: 'infinite' })", false, 1, 300, {}, D::Normal},
      {"({ iterations: Infinity })", false, 1, 300, {}, D::Normal},
      {"({ iterations: 2.5 })", true, 3, 300, {}, D::Normal},
      {"({ iterations: -1 })", true, 0, 300, {}, D::Normal},
      {"({ iterations: '3' })", true, 1, 300, {}, D::Normal},
      {"({ duration: -50 })", true, 1, 0, {}, D::Normal},
      {"({ duration: NaN, frameRate: 0 })", true, 1, 300, {}, D::Normal},
      {"({ frameRate: 24, direction: 'alternate-reverse' })", true, 1, 300, 24.0f, D::AlternateReverse},
      {"({ direction: 'Reverse' })", true, 1, 300, {}, D::Normal},
  };
  for (const Case& c : cases) {
    with(c.source, [&](JSContext* ctx, JSValueConst v) {
      image_sources::ErrorSlot slot;
      const animation::MotionConfig t = read_keyframe_timing(ctx, v, slot);
      EXPECT_EQ(t.finite, c.finite) << c.source;
      // The count is compared for finite timings alone; for an endless one the table's 1 is just a
      // filler.
      if (c.finite) EXPECT_EQ(t.iterations, c.iterations) << c.source;
      EXPECT_EQ(t.duration_ms, c.duration) << c.source;
      EXPECT_EQ(t.frame_rate, c.frame_rate) << c.source;
      EXPECT_EQ(t.direction, c.direction) << c.source;
      EXPECT_EQ(t.easing, Easing::cubic_bezier(0.25f, 0.1f, 0.25f, 1.0f)) << c.source;
    });
  }
}

TEST_F(AnimationReaders, MotionsByNameFramesOrPropertyMaps) {
  auto motion = [&](const std::string& source) {
    return read<std::optional<animation::MotionSpec>>(source, [](JSContext* ctx, JSValueConst v) {
      uint32_t budget = kAnimationItemBudget;
      return read_motion(ctx, v, budget);
    });
  };
  using Got = std::variant<std::optional<animation::MotionSpec>, std::string>;
  // Gives null both for a thrown text and for an empty optional. The pointer leads into the
  // argument, so a result that is inspected over several statements has to be kept in a named
  // variable.
  auto spec_of = [](const Got& got) -> const animation::MotionSpec* {
    const auto* value = std::get_if<std::optional<animation::MotionSpec>>(&got);
    return value && *value ? &**value : nullptr;
  };

  // Frames: only the first and last give opacity; offsets spread by place.
  const Got frames = motion("({ keyframes: [{ opacity: 0 }, { translateX: 5 }, { opacity: 1, easing: 'linear' }] })");
  const animation::MotionSpec* f = spec_of(frames);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->tracks.size(), 2u);
  EXPECT_EQ(f->tracks[0].property, animation::MotionProperty::Opacity);
  ASSERT_EQ(f->tracks[0].keyframes.size(), 2u);
  // Three frames sit at 0, 0.5 and 1. Opacity appears in the first and third and keeps their
  // offsets 0 and 1; translateX appears in the middle one alone and so gets 0.5. Offsets come from
  // the place among the frames, not from the place within a track.
  EXPECT_EQ(f->tracks[0].keyframes[0].offset, 0.0f);
  EXPECT_EQ(f->tracks[0].keyframes[1].offset, 1.0f);
  EXPECT_EQ(f->tracks[0].keyframes[1].easing, Easing::linear());
  EXPECT_EQ(f->tracks[1].property, animation::MotionProperty::TranslateX);
  EXPECT_EQ(f->tracks[1].keyframes[0].offset, 0.5f);
  EXPECT_FALSE(f->spring);

  const Got map = motion("({ keyframes: { opacity: [0, 1], wobble: [3], scale: 'x' }, spring: { stiffness: 's' } })");
  const animation::MotionSpec* m = spec_of(map);
  ASSERT_NE(m, nullptr);
  // The unknown property and the one whose value is not a list are skipped, leaving opacity. In a
  // property map the keyframes carry no offset yet, unlike those built from frames.
  ASSERT_EQ(m->tracks.size(), 1u);
  EXPECT_FALSE(m->tracks[0].keyframes[0].has_offset);
  ASSERT_TRUE(m->spring);
  // A spring object with an unusable stiffness still switches the spring on, with default values.
  // A spring that is not an object, as in the next check, leaves it off.
  EXPECT_EQ(*m->spring, (animation::MotionSpring{170, 26, 1}));

  EXPECT_FALSE(spec_of(motion("({ keyframes: {}, spring: 5 })"))->spring);
  const Got preset = motion("'fadeIn'");
  ASSERT_NE(spec_of(preset), nullptr);
  EXPECT_EQ(spec_of(preset)->timing.duration_ms, 300);
  // An unrecognised motion is an empty optional and not an exception; the composite decoder is
  // what turns it into the "unknown motion" error.
  for (const char* unknown : {"'fadein'", "({ duration: 5 })", "5", "null"}) {
    EXPECT_EQ(motion(unknown), Got(std::optional<animation::MotionSpec>())) << unknown;
  }
  // Over the budget, the partial motion is dropped and the error thrown.
  EXPECT_EQ(motion("({ keyframes: { opacity: new Array(2000000) } })"),
            Got("RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 2000000)"));
}

// --- Op arrays -------------------------------------------------------------------------------

using Decoded = std::variant<messages::AnimationOp, std::string>;

TEST_F(AnimationReaders, OpArraysRefuseUnknownOpcodesAndWrongElements) {
  struct Case {
    const char* source;
    const char* thrown;
  };
  // Opcodes are converted as integers that saturate, so 1e10 is reported as 2147483647, while a
  // numeric string is refused outright. Missing elements produce the same error as wrong ones, as
  // the absent operand of 'add' shows. In the last case the first item's getter would throw
  // 'read'; getting the RangeError instead proves that the length is checked against the budget
  // before an item is touched.
  const Case cases[] = {
      {"[3, 0]", "TypeError: qel/animated: unknown operation 3"},
      {"[-1, 0]", "TypeError: qel/animated: unknown operation -1"},
      {"[1e10, 0]", "TypeError: qel/animated: unknown operation 2147483647"},
      {"['1', 0]", "TypeError: qel/animated: expected an integer"},
      {"[2, 0, 'add', 1]", "TypeError: qel/animated: expected a number or animated value"},
      {"[2, 0, 5, 1, 2]", "TypeError: qel/animated: expected a string"},
      {"[1, 0, 2, 'x', [0, 1], 'clamp', 'clamp']", "TypeError: qel/animated: expected an array"},
      {"[1, 0, 2, [0, 1], [0, 1], 'clamp']", "TypeError: qel/animated: expected a string"},
      {"[7, 0, 2, 0, { __av: -2 }]", "TypeError: qel/animated: expected a number or animated value"},
      {"[8, 2, 4, 5]", "TypeError: animation: invalid composite"},
      {"[1, 0, 2, Object.defineProperty(new Array(2000000), 0, { get() { throw new Error('read'); } }), [0, 1], "
       "'clamp', 'clamp']",
       "RangeError: qel: arrays of more than 1048576 items in all cannot be read (one says it has 2000000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.source), Decoded(c.thrown)) << c.source;
}

TEST_F(AnimationReaders, OpArraysDecodeDerivedNodes) {
  using animation::Operand;
  using animation::Operator;
  messages::InterpolateOperands mapping;
  mapping.input = 6;
  mapping.input_range = {0, 1};
  mapping.output = messages::InterpolateOperands::Numbers{10, 20};
  mapping.left = animation::Extrapolate::Extend;
  mapping.right = animation::Extrapolate::Clamp;
  mapping.easing = Easing::linear();
  messages::InterpolateOperands colours = mapping;
  colours.output = messages::InterpolateOperands::Colours{0xFF0000FFu, 0x0000FFFFu};
  colours.easing = Easing::preset(animation::Kind::EaseIn);
  struct Case {
    const char* source;
    messages::AnimationOp expected;
  };
  // The leading number of each expected operation is its sub-kind, not the opcode: opcode 1 yields
  // 0 for numeric and 1 for colour outputs, opcode 2 yields 5 and opcode 7 yields 4. The opcode
  // 1.9 is cut to 1. Operator names are case-sensitive, so 'Add' divides, and the string 'true'
  // does not turn on snapping.
  const Case cases[] = {
      // An easing that is no easing is linear.
      {"[1.9, 0, 6, [0, 1], [10, 20], 'extend', 'Clamp', 5, 'ignored']", {0, 0, mapping}},
      {"[1, 4, 6, [0, 1], ['red', 'blue'], 'extend', 'wrap', 'easeIn']", {1, 4, colours}},
      {"[2, 0, 'add', 1, { __av: 8 }]", {5, 0, messages::ArithmeticOperands{Operand::of(1), Operand::ref(8), Operator::Add}}},
      {"[2, 0, 'Add', 1, 2]", {5, 0, messages::ArithmeticOperands{Operand::of(1), Operand::of(2), Operator::Divide}}},
      {"[2, 0, 'mod', 1.5, 2]", {5, 0, messages::ArithmeticOperands{Operand::of(1.5f), Operand::of(2), Operator::Modulo}}},
      {"[7, 0, 6, 0, { __av: 10 }, 1]", {4, 0, messages::DiffClampOperands{Operand::of(0), Operand::ref(10), 6, false}}},
      {"[7, 0, 6, 0, 5, 'true']", {4, 0, messages::DiffClampOperands{Operand::of(0), Operand::of(5), 6, false}}},
      {"[7, 0, 6, 0, 5, true]", {4, 0, messages::DiffClampOperands{Operand::of(0), Operand::of(5), 6, true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.source), Decoded(c.expected)) << c.source;
}

TEST_F(AnimationReaders, CompositeDescriptions) {
  using animation::AnimationDescription;
  using K = animation::DescriptionKind;
  auto composite = [&](const std::string& description) -> std::variant<AnimationDescription, std::string> {
    const Decoded got = decode("[8, 12, 4, " + description + "]");
    // Passes a thrown text through, so callers can compare errors directly. Callers that expect a
    // description use std::get, which throws on a text and so fails the test.
    if (const auto* thrown = std::get_if<std::string>(&got)) return *thrown;
    const messages::AnimationOp& op = std::get<messages::AnimationOp>(got);
    EXPECT_EQ(op.sub_kind, messages::AnimationOp::kCompositeStart);
    EXPECT_EQ(op.request, 12u) << "the run id";
    EXPECT_EQ(op.id, 4u) << "the composite id";
    return std::get<AnimationDescription>(op.operands);
  };
  auto loop_count = [&](const char* iterations) {
    auto d = composite(std::string("{ type: 'loop', child: { type: 'delay' }") + iterations + " }");
    return std::get<AnimationDescription>(d).loop_count;
  };
  // An absent, negative or NaN count leaves the loop without a limit value. Otherwise the fraction
  // is dropped, 2.7 giving 2 where keyframe timing would round 2.5 to 3, and 1e12 saturates at the
  // largest 32-bit value.
  EXPECT_EQ(loop_count(""), std::nullopt);
  EXPECT_EQ(loop_count(", iterations: -1"), std::nullopt);
  EXPECT_EQ(loop_count(", iterations: NaN"), std::nullopt);
  EXPECT_EQ(loop_count(", iterations: 2.7"), 2u);
  EXPECT_EQ(loop_count(", iterations: 1e12"), 4294967295u);
  EXPECT_EQ(composite("{ type: 'loop', child: { type: 'delay' }, iterations: '3' }"),
            (std::variant<AnimationDescription, std::string>(
                "TypeError: Error converting from js 'string' into type 'f64'")));

  const auto group = std::get<AnimationDescription>(composite(
      "{ type: 'sequence', children: [{ type: 'parallel', children: [], stopTogether: null }, "
      "{ type: 'parallel', children: [], stopTogether: false }, { type: 'delay' }, "
      "{ type: 'timing', node: 7.9, to: 3 }, { type: 'spring', node: -4 }] }"));
  ASSERT_EQ(group.kind, K::Sequence);
  ASSERT_EQ(group.children.size(), 5u);
  // Null counts as not given, so the group keeps its default of stopping together; an explicit
  // false is needed to turn that off.
  EXPECT_TRUE(group.children[0].stop_together);
  EXPECT_FALSE(group.children[1].stop_together);
  EXPECT_EQ(group.children[2], (AnimationDescription{.kind = K::Delay, .duration_ms = 0}));
  // Node ids in descriptions are converted leniently: 7.9 is cut to 7 and -4 becomes 0, whereas a
  // negative `__av` is refused.
  EXPECT_EQ(group.children[3], animation::drive_step(TimingDrive{.to = 3}, 7));
  EXPECT_EQ(group.children[4], animation::drive_step(SpringDrive{}, 0));

  using Got = std::variant<AnimationDescription, std::string>;
  // The node is read before the type name is judged, so an unknown type without a node complains
  // about the missing number, and the type is named once a node is present.
  EXPECT_EQ(composite("{ type: 'bogus' }"), Got("TypeError: Error converting from js 'undefined' into type 'f64'"));
  EXPECT_EQ(composite("{ type: 'bogus', node: 2 }"), Got("TypeError: unknown animation type `bogus`"));
  EXPECT_EQ(composite("{ type: 'sequence', children: [5] }"), Got("TypeError: animation: invalid composite"));
  EXPECT_EQ(composite("{ type: 'sequence', children: {} }"),
            Got("TypeError: Error converting from js 'object' into type 'array'"));

  // 64 levels are read; a 65th is refused.
  auto nested = [](int levels) {
    std::string d = "{ type: 'delay', ms: 1 }";
    // The innermost delay is level one and each pass wraps it once more, so nested(64) makes 63
    // sequences around it. That puts the delay at depth 63 counted from 0, which is
    // kMaxCompositeDepth.
    for (int i = 1; i < levels; ++i) d = "{ type: 'sequence', children: [" + d + "] }";
    return d;
  };
  EXPECT_TRUE(std::holds_alternative<AnimationDescription>(composite(nested(64))));
  EXPECT_EQ(composite(nested(65)), Got("TypeError: animation: invalid composite"));

  const auto keyframes = std::get<AnimationDescription>(
      composite("{ type: 'keyframes', node: 6, keyframes: [0, 1], duration: 100, easing: 'linear' }"));
  animation::MotionConfig timing;
  // The source has to say 'linear' because timing read without an easing gets the 0.25, 0.1, 0.25,
  // 1 curve, while this expected config keeps the default of MotionConfig.
  timing.duration_ms = 100;
  EXPECT_EQ(keyframes,
            animation::keyframes_composite(6, std::vector<animation::MotionKeyframe>{{.value = 0}, {.value = 1}},
                                           timing));
}

TEST_F(AnimationReaders, MotionDescriptionsReadNineNodes) {
  using animation::AnimationDescription;
  using Got = std::variant<AnimationDescription, std::string>;
  auto composite = [&](const std::string& description) -> Got {
    const Decoded got = decode("[8, 2, 2, " + description + "]");
    if (const auto* thrown = std::get_if<std::string>(&got)) return *thrown;
    return std::get<AnimationDescription>(std::get<messages::AnimationOp>(got).operands);
  };
  // Twelve nodes: the last three are not read at all.
  const Got twelve = composite("{ type: 'motion', nodes: [20, 0, 24, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'], "
                               "motion: 'fadeInUp', reduced: true }");
  ASSERT_TRUE(std::holds_alternative<AnimationDescription>(twelve)) << std::get<std::string>(twelve);
  const AnimationDescription& jumps = std::get<AnimationDescription>(twelve);
  // Reduced motion leaves two steps, tied to the nodes at indexes 0 and 2, with the targets 1 and
  // 0.
  ASSERT_EQ(jumps.children.size(), 2u);
  EXPECT_EQ(jumps.children[0].value_id, 20u);
  EXPECT_EQ(jumps.children[0].target, 1);
  EXPECT_EQ(jumps.children[1].value_id, 24u);
  EXPECT_EQ(jumps.children[1].target, 0);
  EXPECT_EQ(composite("{ type: 'motion', nodes: [20, 0, 'x'], motion: 'fadeIn' }"),
            Got("TypeError: Error converting from js 'string' into type 'f64'"));
  EXPECT_EQ(composite("{ type: 'motion', nodes: [], motion: 'fadein' }"), Got("TypeError: motion: unknown motion"));
  EXPECT_EQ(composite("{ type: 'motion', nodes: [], motion: {} }"), Got("TypeError: motion: unknown motion"));
  EXPECT_EQ(composite("{ type: 'motion', nodes: 5, motion: 'fadeIn' }"),
            Got("TypeError: Error converting from js 'int' into type 'array'"));
}

}  // namespace
}  // namespace qel_js::protocol
