/*
 * Feeds JSON texts through the decoders and checks the boxes and error texts that come back. One
 * table walks every type that has a decoder, checking the identity of its box and its treatment of
 * null. The later tests pin exact decoded values and the wording of refusals. All of them go
 * through one helper that builds a host for each value, so no case depends on another.
 */
#include "qel_base/registry/prop_types.h"

#include <gtest/gtest.h>

#include "qel_core/messages/density_variants.h"

#include <optional>
#include <string_view>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_base::registry {
namespace {

namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace decode = qel_core::decode;
using qel_core::element::JsonHost;

// The host is local and gone once this returns, so the tests read the box without it. `json` must
// be valid, as the parse result is dereferenced unchecked, and the type must have a decoder.
decode::DecodeResult<r::ValueRef> decode_json(const PropType& type, std::string_view json) {
  JsonHost host;
  const decode::Input in{host, qel_core::element::push_node(host, *qel_util::json::parse(json))};
  return type.decoder(in);
}

// Every decoder boxes its own type (the only check before a value leaves
// its box), and undefined or null give the none form exactly where the
// type has one.
struct TypeCase {
  // Names the row in failure messages, since one loop runs all rows.
  std::string_view what;
  const PropType* type;
  std::string_view sample;
  // Whether null must decode; false means that it must be refused.
  bool null_is_none;
};
// A row whose sample is null exercises the none form alone; the render rows have to do so, as JSON
// has no functions. The loop cannot notice a type that is missing here, so a new type with a
// decoder needs its own row.
const TypeCase kTypes[] = {
    {"bool", &kBoolType, "true", false},
    {"count", &kCountType, "3", false},
    {"optional count", &kOptionalCountType, "3", true},
    {"f32", &kF32Type, "1.5", false},
    {"number", &kNumberType, "1.5", false},
    {"progress value", &kProgressValueType, "0.5", false},
    {"text", &kTextType, "\"a\"", true},
    {"plain text", &kPlainTextType, "\"a\"", false},
    {"text list", &kTextListType, "[\"a\"]", false},
    {"style", &kStyleType, "{\"opacity\": 0.5}", true},
    {"item style", &kItemStyleType, "{\"opacity\": 0.5}", true},
    {"hit slop", &kHitSlopType, "{\"top\": 2}", false},
    {"node ref", &kNodeRefType, "null", true},
    {"optional bool", &kOptionalBoolType, "false", true},
    {"spring", &kSpringType, "{\"stiffness\": 1, \"damping\": 2, \"mass\": 3}", true},
    {"role", &kRoleType, "null", true},
    {"slider value", &kSliderValueType, "4", false},
    {"optional slider value", &kOptionalSliderValueType, "[1, 2]", true},
    {"axis", &kAxisType, "\"vertical\"", false},
    {"optional axis", &kOptionalAxisType, "\"horizontal\"", true},
    {"placement", &kPlacementType, "\"right\"", false},
    {"align", &kAlignType, "\"end\"", false},
    {"open with", &kOpenWithType, "\"app\"", false},
    {"scale", &kScaleType, "\"logarithmic\"", false},
    {"mode", &kModeType, "\"always\"", false},
    {"motion", &kMotionType, "{\"enter\": 5}", false},
    {"scroll target", &kScrollTargetType, "null", true},
    {"detent list", &kDetentListType, "[\"large\"]", false},
    {"optional detent", &kOptionalDetentType, "{\"height\": 200}", true},
    {"avatar source", &kAvatarSourceType, "\"a.png\"", true},
    {"render item", &kRenderItemType, "null", true},
    {"render thumb", &kRenderThumbType, "null", true},
};

TEST(PropTypes, DecodersBoxTheirOwnTypeAndNoneWhereTheTypeHasIt) {
  for (const TypeCase& c : kTypes) {
    // Has to be an ASSERT: the next line calls through this pointer.
    ASSERT_NE(c.type->decoder, nullptr) << c.what;
    auto sample = decode_json(*c.type, c.sample);
    ASSERT_TRUE(sample) << c.what << ": " << sample.error();
    EXPECT_EQ((*sample)->type(), c.type->type_id) << c.what;
    auto null = decode_json(*c.type, "null");
    // Compares both ways, so a type that starts to accept null fails just like one that stops
    // accepting it.
    EXPECT_EQ(null.has_value(), c.null_is_none) << c.what;
    // The none form must be a box of the row's own type, not some general empty value, or a slot
    // of that type could not take it.
    if (null) EXPECT_EQ((*null)->type(), c.type->type_id) << c.what;
  }
  EXPECT_EQ(kChildrenType.decoder, nullptr);
  EXPECT_EQ(kElementType.decoder, nullptr);
}

// These pairs include wrappers around the same contents, such as a style in an item style or a
// float in a progress value. With a shared id, a box of one would pass for the other.
TEST(PropTypes, TypesOfTheSameContentsKeepTheirOwnIdentities) {
  EXPECT_NE(kStyleType.type_id, kItemStyleType.type_id);
  EXPECT_NE(kRenderItemType.type_id, kRenderThumbType.type_id);
  EXPECT_NE(kF32Type.type_id, kProgressValueType.type_id);
  EXPECT_NE(kElementType.type_id, kNodeRefType.type_id);
}

TEST(PropTypes, DecodedValues) {
  auto range = decode_json(kOptionalSliderValueType, "[1, 2]");
  // ASSERT stops the test here, because dereferencing a failed result on the next line would be
  // undefined.
  ASSERT_TRUE(range);
  EXPECT_EQ(*r::value_as<m::OptionalSliderValue>(*range), (m::SliderValue{true, 1, 2}));
  auto single = decode_json(kSliderValueType, "4");
  ASSERT_TRUE(single);
  EXPECT_EQ(*r::value_as<m::SliderValue>(*single), (m::SliderValue{false, 4, 0}));
  auto slop = decode_json(kHitSlopType, "6");
  ASSERT_TRUE(slop);
  // A single number stands for all four sides.
  EXPECT_EQ(*r::value_as<m::HitSlop>(*slop), (m::HitSlop{6, 6, 6, 6}));
  auto detents = decode_json(kDetentListType, "[\"large\", {\"fraction\": 0.25}]");
  ASSERT_TRUE(detents);
  // The first number of each pair is the detent's tag, so this also pins the numbering that
  // detent_of passes on.
  EXPECT_EQ(*r::value_as<m::DetentList>(*detents), (m::DetentList{{1, 0}, {3, 0.25f}}));
  auto spring = decode_json(kSpringType, "{\"stiffness\": 1, \"damping\": 2, \"mass\": 3, \"velocity\": 4}");
  ASSERT_TRUE(spring);
  // Spring's members start with velocity and frame rate, hence 4 and none ahead of stiffness,
  // damping and mass.
  EXPECT_EQ(*r::value_as<m::SpringConfig>(*spring), (m::Spring{4.0f, std::nullopt, 1, 2, 3}));
  // Keys left out, or given as no number, keep their defaults; a frame
  // rate is kept only when positive and finite.
  const struct {
    std::string_view json;
    m::Spring spring;
  } springs[] = {
      {"{}", {std::nullopt, std::nullopt, 170, 26, 1}},
      {"{\"damping\": 10, \"mass\": \"heavy\", \"frameRate\": 60}", {std::nullopt, 60.0f, 170, 10, 1}},
      {"{\"frameRate\": -1, \"velocity\": \"fast\"}", {std::nullopt, std::nullopt, 170, 26, 1}},
  };
  for (const auto& c : springs) {
    auto decoded = decode_json(kSpringType, c.json);
    ASSERT_TRUE(decoded) << c.json;
    EXPECT_EQ(*r::value_as<m::SpringConfig>(*decoded), c.spring) << c.json;
  }
  auto absent = decode_json(kSpringType, "null");
  ASSERT_TRUE(absent);
  // Null must stay apart from `{}`, which the loop above expects as a full spring of defaults.
  EXPECT_EQ(*r::value_as<m::SpringConfig>(*absent), std::nullopt) << "null: the default reveal spring";
  auto axis = decode_json(kOptionalAxisType, "\"horizontal\"");
  ASSERT_TRUE(axis);
  EXPECT_EQ(*r::value_as<m::OptionalAxis>(*axis), m::OptionalAxis::Horizontal);
  auto text = decode_json(kTextType, "\"label\"");
  ASSERT_TRUE(text);
  EXPECT_EQ(r::value_as<m::PropText>(*text)->value().view(), "label");
  auto empty_style = decode_json(kStyleType, "null");
  ASSERT_TRUE(empty_style);
  EXPECT_EQ(*r::value_as<m::StyleProp>(*empty_style), m::StyleProp{});
  auto imported = decode_json(kAvatarSourceType, R"({"url": "a.png", "size": {"width": 4, "height": 2}})");
  ASSERT_TRUE(imported) << imported.error();
  const m::AvatarSource& image = *r::value_as<m::AvatarSource>(*imported);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->source.view(), "a.png");
  // The numbers are decoded as doubles and narrowed to float; 4 and 2 survive that exactly.
  EXPECT_EQ(image->size, (std::pair{4.0f, 2.0f}));
  EXPECT_EQ(image->option, 0) << "no scales given";
  // The densities: 2.5 is none of them, and a ninth entry is not read.
  struct ScalesCase {
    std::string_view json;
    uint8_t bits;
  } scales[] = {
      {R"({"url": "a.png", "scales": [1, 2, 2.5, 3]})", m::variant::k1x | m::variant::k2x | m::variant::k3x},
      {R"({"url": "a.png", "scales": [1.5, "4", null, 4]})", m::variant::k1_5x | m::variant::k4x},
      {R"({"url": "a.png", "scales": [7, 7, 7, 7, 7, 7, 7, 7, 2]})", 0},
      {R"({"url": "a.png", "scales": 2})", 0},
  };
  // The second row shows that a text and a null are skipped without ending the walk, since the 4
  // after them still counts. In the third, eight sevens use up the limit, so the 2 behind them
  // sets no bit.
  for (const ScalesCase& c : scales) {
    auto decoded = decode_json(kAvatarSourceType, c.json);
    ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
    EXPECT_EQ((*r::value_as<m::AvatarSource>(*decoded))->option, c.bits) << c.json;
  }
  auto width_only = decode_json(kAvatarSourceType, R"({"url": "a.png", "size": {"width": 4}})");
  // Refusing this value and decoding it without a size both pass; what must not happen is a size
  // made from a width alone.
  if (width_only) EXPECT_FALSE((*r::value_as<m::AvatarSource>(*width_only))->size) << "a size needs both";
  auto render = decode_json(kRenderItemType, "null");
  ASSERT_TRUE(render);
  EXPECT_EQ(r::value_as<m::RenderItemCallback>(*render)->form, m::RenderItemCallback::Form::None);
}

TEST(PropTypes, RefusalsNameWhatWasExpected) {
  struct Refusal {
    const PropType* type;
    std::string_view json;
    std::string_view error;
  };
  // The first two rows show the two levels of error: a wrong number of items is reported against
  // the whole form, a bad item behind its index.
  for (const Refusal& c : std::initializer_list<Refusal>{
           {&kSliderValueType, "[1, 2, 3]", "expected a number or `[start, end]`, got "},
           {&kSliderValueType, "[1, \"x\"]", "[1]: expected a number, got "},
           {&kDetentListType, "\"large\"", "expected an array, got "},
           {&kScrollTargetType, "{}", "expected a node, got "},
           {&kSpringType, "5", "expected a spring: `{ stiffness, damping, mass }`, got 5"},
           {&kOptionalBoolType, "1", "expected a boolean, got 1"},
           {&kPlacementType, "\"up\"", "expected one of \"top\" | \"bottom\" | \"left\" | \"right\", got "},
           {&kOpenWithType, "null", "expected one of \"system\" | \"app\", got null"},
       }) {
    auto refused = decode_json(*c.type, c.json);
    // Reading error() from a result that holds a value is undefined, so the test must stop here if
    // the decoder accepted the text.
    ASSERT_FALSE(refused) << c.json;
    // Compares the beginning only: rows that end in "got " leave the host's description of the
    // value open, while those ending in "got 5", "got 1" or "got null" pin it too.
    EXPECT_TRUE(refused.error().starts_with(c.error)) << c.json << ": " << refused.error();
  }
}

}  // namespace
}  // namespace qel_base::registry
