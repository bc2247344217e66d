/*
 * Checks the preset document, the lookup and copying of motion presets, and the reading of spring
 * props, against literal expected values. The document tests build it once per test with
 * presets_json and walk into it through the at helper; the same document then serves as the
 * reference for the calls that make one entry or one motion alone. The spring test is a table of
 * cases fed through a small reader that hands back a fixed value or error. Floats are compared
 * exactly, so expected numbers are spelled as floats widened to double where the decimal has no
 * exact float.
 */
#include "qel_core/animation/presets.h"

#include <gtest/gtest.h>

#include <set>

namespace qel_core::animation {
namespace {

using qel_util::JsonValue;

// Walks the keys one level at a time and returns a reference into v, so v must outlive the result;
// the tests keep the document in a local for that reason. An empty path would give v itself.
const JsonValue& at(const JsonValue& v, std::initializer_list<std::string_view> path) {
  const JsonValue* here = &v;
  for (std::string_view key : path) {
    here = here->get(key);
    if (here == nullptr) {
      // A missing key is recorded as a non-fatal failure, which names the key that broke the path.
      // The null is static so that the returned reference stays valid after the call.
      ADD_FAILURE() << "no " << key;
      static const JsonValue none;
      return none;
    }
  }
  return *here;
}

TEST(PresetsDocument, HasItsFiveSectionsAndTheSpringLayoutPreset) {
  const JsonValue doc = presets_json();
  std::set<std::string> keys;
  // Gathered into a set, so member order does not matter, while a section too many fails just as a
  // missing one does.
  for (const auto& [key, value] : *doc.as_object()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"curves", "motions", "presets", "properties", "types"}));

  const JsonValue& update = at(doc, {"presets", "spring", "update"});
  EXPECT_EQ(*at(update, {"type"}).as_string(), "spring");
  // Written from f32, not from the decimal 0.4.
  EXPECT_EQ(*at(update, {"springDamping"}).as_f64(), double(0.4f));
  EXPECT_EQ(*at(update, {"duration"}).as_f64(), 700);
  EXPECT_EQ(*at(update, {"delay"}).as_f64(), 0);
  EXPECT_EQ(*at(update, {"property"}).as_string(), "opacity");
  EXPECT_EQ(*at(doc, {"presets", "spring", "duration"}).as_f64(), 700);
  EXPECT_EQ(*at(doc, {"presets", "linear", "delete", "type"}).as_string(), "linear");
  EXPECT_EQ(at(doc, {"types"}).as_array()->size(), 7u);
  // Compared as whole arrays, so the order of the curves counts too. A curve with a parameter
  // carries its name and a number, as poly does with "n" and 2; the others hold two nulls in those
  // places, so each row has three elements.
  EXPECT_EQ(at(doc, {"curves"}), JsonValue(qel_util::json::JsonArray{
                                     qel_util::json::JsonArray{"quad", nullptr, nullptr},
                                     qel_util::json::JsonArray{"cubic", nullptr, nullptr},
                                     qel_util::json::JsonArray{"poly", "n", 2.0},
                                     qel_util::json::JsonArray{"sin", nullptr, nullptr},
                                     qel_util::json::JsonArray{"circle", nullptr, nullptr},
                                     qel_util::json::JsonArray{"exp", nullptr, nullptr},
                                     qel_util::json::JsonArray{"elastic", "bounciness", 1.0},
                                     qel_util::json::JsonArray{"back", "s", double(1.70158f)},
                                     qel_util::json::JsonArray{"bounce", nullptr, nullptr},
                                 }));
}

// Spin and float between them cover both forms of the easing: a plain name for linear, and an
// array of four control numbers for a cubic bezier.
TEST(PresetsDocument, WritesMotionsFromTheirInstantiatedSpecs) {
  const JsonValue doc = presets_json();
  EXPECT_EQ(at(doc, {"motions"}).as_object()->size(), 38u);
  const JsonValue& spin = at(doc, {"motions", "spin"});
  EXPECT_EQ(*at(spin, {"kind"}).as_string(), "loop");
  EXPECT_EQ(*at(spin, {"iterations"}).as_string(), "infinite");
  EXPECT_EQ(*at(spin, {"direction"}).as_string(), "normal");
  EXPECT_EQ(*at(spin, {"easing"}).as_string(), "linear");
  const auto* keyframes = at(spin, {"keyframes"}).as_object();
  // The sizes are asserted, not just expected, because the lines after them look up "rotate" and
  // index element 1, which must not run on a shorter container.
  ASSERT_EQ(keyframes->size(), 1u);
  const auto* rotate = keyframes->at("rotate").as_array();
  ASSERT_EQ(rotate->size(), 2u);
  EXPECT_EQ(*at((*rotate)[1], {"offset"}).as_f64(), 1);
  EXPECT_EQ(*at((*rotate)[1], {"value"}).as_f64(), 360);

  const JsonValue& floating = at(doc, {"motions", "float"});
  EXPECT_EQ(*at(floating, {"direction"}).as_string(), "alternate");
  EXPECT_EQ(at(floating, {"easing"}),
            JsonValue(qel_util::json::JsonArray{double(0.37f), 0.0, double(0.63f), 1.0}));
  // A motion that runs once has the number 1 here, where an endless one such as spin has the
  // string "infinite", so a consumer has to accept both types.
  EXPECT_EQ(*at(doc, {"motions", "fadeIn", "iterations"}).as_f64(), 1);
  EXPECT_EQ(*at(doc, {"motions", "headShake", "kind"}).as_string(), "attention");
}

TEST(PresetsDocument, EachEntryMadeAloneIsTheDocumentsAndAnotherKeyIsNull) {
  const JsonValue doc = presets_json();
  for (const std::string_view key : {"curves", "motions", "presets", "properties", "types"}) {
    EXPECT_EQ(presets_json_entry(key), at(doc, {key})) << key;
  }
  // Near misses: the empty key, a singular, a different case, and a name that script objects
  // inherit. None may resolve to a section.
  for (const std::string_view key : {"", "motion", "Motions", "toString"}) {
    EXPECT_TRUE(presets_json_entry(key).is_null()) << key;
  }
  EXPECT_EQ(motion_preset_json(*find_motion_preset("spin")), at(doc, {"motions", "spin"}));
}

TEST(MotionPresets, AreFoundByExactNameAndCopiedWithOffsets) {
  EXPECT_EQ(motion_presets().size(), 38u);
  EXPECT_EQ(find_motion_preset("fadein"), nullptr);
  const MotionPreset* pop = find_motion_preset("popIn");
  // Ends the test before the pointer is dereferenced, since the lookup gives null for an unknown
  // name.
  ASSERT_NE(pop, nullptr);
  const MotionSpec spec = instantiate_preset(*pop);
  ASSERT_EQ(spec.tracks.size(), 2u);
  EXPECT_EQ(spec.tracks[0].property, MotionProperty::Opacity);
  EXPECT_EQ(spec.tracks[1].property, MotionProperty::Scale);
  ASSERT_EQ(spec.tracks[0].keyframes.size(), 3u);
  // Every copied keyframe has to state its offset and leave its easing to the motion, whose own
  // curve is checked below.
  for (const MotionKeyframe& k : spec.tracks[0].keyframes) {
    EXPECT_TRUE(k.has_offset);
    EXPECT_EQ(k.easing, Easing::inherit());
  }
  EXPECT_EQ(spec.tracks[0].keyframes[1].offset, 0.4f);
  EXPECT_EQ(spec.timing.easing, Easing::cubic_bezier(0.34f, 1.56f, 0.64f, 1.0f));
  EXPECT_EQ(spec.timing.duration_ms, 450);
  EXPECT_TRUE(spec.timing.finite);
  EXPECT_EQ(spec.timing.iterations, 1u);
  EXPECT_EQ(spec.timing.delay_ms, 0);
  EXPECT_FALSE(spec.timing.frame_rate);
  EXPECT_FALSE(spec.spring);
  // The counterpart of popIn's finite timing with one iteration: a preset that runs forever gives
  // a timing that is not finite.
  const MotionSpec glow = instantiate_preset(*find_motion_preset("glow"));
  EXPECT_FALSE(glow.timing.finite);
}

// A prop reader over a fixed value.
class FixedReader : public PropValueReader {
 public:
  FixedReader(std::expected<JsonValue, std::string> value, std::string kind)
      : value_(std::move(value)), kind_(std::move(kind)) {}
  // Returns a copy, so one reader can be asked repeatedly and gives the same answer.
  std::expected<JsonValue, std::string> json_value() const override { return value_; }
  std::string describe() const override { return kind_; }

 private:
  std::expected<JsonValue, std::string> value_;
  std::string kind_;
};

TEST(SpringFromJson, TakesNumberMembersOverTheDefaults) {
  using qel_util::json::JsonObject;
  struct Case {
    const char* name;
    std::expected<JsonValue, std::string> value;
    std::expected<SpringConfig, std::string> expected;
  };
  // Expected configurations name just the members that differ from the defaults. With stiffness
  // "x" and damping 10, for instance, the result is stiffness 170, damping 10, mass 1. A velocity
  // of -3 is kept, whereas a frame rate of 0 leaves the optional empty.
  const Case cases[] = {
      {"a string", JsonValue("stiff"), std::unexpected("expected a spring: `{ stiffness, damping, mass }`, got string")},
      {"the reader's error", std::unexpected(std::string("no such prop")), std::unexpected("no such prop")},
      {"an empty object", JsonValue(JsonObject{}), SpringConfig{}},
      {"a string stiffness keeps its default", JsonValue(JsonObject{{"stiffness", "x"}, {"damping", 10}}),
       SpringConfig{.damping = 10}},
      {"every member", JsonValue(JsonObject{{"stiffness", 300}, {"damping", 5.5}, {"mass", 2}, {"velocity", -3},
                                            {"frameRate", 30}}),
       SpringConfig{.velocity = -3, .frame_rate = 30, .stiffness = 300, .damping = 5.5f, .mass = 2}},
      {"a frame rate of 0 is none", JsonValue(JsonObject{{"frameRate", 0}}), SpringConfig{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description "string" is passed for each case but shows up just in the wrong-shape
    // message. Comparing the expected objects checks both which side is held and its content.
    EXPECT_EQ(spring_from_json(FixedReader(c.value, "string")), c.expected);
  }
}

}  // namespace
}  // namespace qel_core::animation
