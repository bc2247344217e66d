// StyleInput and DeclaredValue: a style value as it arrives (a number, a
// text or null) and the typed value of one property, in the exact form that
// the computed style, the layout engine and the paint code use, so that
// nothing downstream parses text again.
//
// A DeclaredValue is a u16 kind and the kind's payload. Payloads are small
// plain records held in a variant (no heap allocation), except the lists
// named below: transform steps, grid line names and source texts are owned
// (a copy copies them); shadow, image, filter and dash lists and grid tracks
// are shared with a non-atomic count (a copy shares them). The engine thread
// alone makes and drops these values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/css/color.h"
#include "qel_core/css/effect_values.h"
#include "qel_core/css/gradient.h"
#include "qel_core/style/grid_values.h"
#include "qel_core/style/layout_types.h"
#include "qel_core/style/property.h"
#include "qel_core/style/transform_values.h"
#include "qel_util/rc.h"

namespace qel_core::style {

// A style value as it arrives: a number (pixels for lengths), a borrowed
// UTF-8 text, or null (the property's initial value).
struct StyleInput {
  enum class Tag : uint32_t { Number = 0, Str = 1, Null = 2 };
  Tag tag = Tag::Null;
  float number = 0.0f;
  std::string_view text;

  static constexpr StyleInput num(float n) { return {Tag::Number, n, {}}; }
  static constexpr StyleInput str(std::string_view t) { return {Tag::Str, 0.0f, t}; }
  static constexpr StyleInput null() { return {Tag::Null, 0.0f, {}}; }
  constexpr bool is_number() const { return tag == Tag::Number; }
  constexpr bool is_str() const { return tag == Tag::Str; }
  constexpr bool is_null() const { return tag == Tag::Null; }
};

enum class StyleError : uint8_t { UnknownProperty = 0, InvalidValue = 1 };

enum class ValueKind : uint16_t {
  GridPlacementPair = 0,  // 0 to 4: the start line's kind
  Unset = 5,
  Display = 6,
  BoxSizing = 7,
  Position = 8,
  FlexDirection = 9,
  FlexWrap = 10,
  Flex = 11,
  PlainNumber = 12,
  OptionalNumber = 13,
  Dimension = 14,
  LengthPercentageAuto = 15,
  LengthPercentage = 16,
  OptionalLengthPercentageAuto = 17,
  OptionalLengthPercentage = 18,
  Scalar = 19,
  OptionalScalar = 20,
  ContentAlignment = 21,
  ItemAlignment = 22,
  VerticalAlign = 23,
  TriState = 24,
  BinaryKeyword = 25,
  Color = 26,
  CurrentColor = 27,
  CurrentColorText = 28,
  LineStyle = 29,
  ObjectFit = 30,
  ObjectPosition = 31,
  TransformList = 32,
  TransformOrigin = 33,
  FontWeight = 34,
  LineHeight = 35,
  FontFamily = 36,
  LetterSpacing = 37,
  TextIndent = 38,
  FontSize = 39,
  TextDecorationLine = 40,
  FontVariant = 41,
  FontFeatureSettings = 42,
  TextShadow = 43,
  TextTransform = 44,
  TextAlign = 45,
  BoxShadows = 46,
  Images = 47,
  ClipPath = 48,
  Filters = 49,
  GlassEffect = 50,
  BlendMode = 51,
  Cursor = 52,
  TransitionProperty = 53,
  Duration = 54,
  CubicBezier = 55,
  Spring = 56,
  AnimationName = 57,
  IterationCount = 58,
  Paint = 59,
  DashArray = 60,
  EnvLength = 61,
  TextAlignVertical = 62,
  LineCount = 63,
  TextOverflow = 64,
  PointerEvents = 65,
  TextDecorationStyle = 66,
  FontSmoothing = 67,
  GridTemplate = 68,
  GridAutoTracks = 69,
  GridAutoFlow = 70,
  // 71 is never made.
  GridLine = 72,
  Failure = 0xFFFF,
};

// A list shared between copies of a declaration, the computed style and the
// shared paint record, with a non-atomic count.
template <class T>
struct SharedList : qel_util::RcCounted {
  std::vector<T> items;
  SharedList() = default;
  explicit SharedList(std::vector<T> v) : items(std::move(v)) {}
};
template <class T>
using ListRef = qel_util::Rc<SharedList<T>>;

template <class T>
ListRef<T> share_list(std::vector<T> items) {
  return ListRef<T>::make(std::move(items));
}

struct SharedGridTemplate : qel_util::RcCounted {
  css::GridTemplate value;
  explicit SharedGridTemplate(css::GridTemplate t) : value(std::move(t)) {}
};

// ---- payloads ---------------------------------------------------------------

struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

// Every one-byte keyword kind.
struct Byte {
  uint8_t value = 0;
  friend bool operator==(const Byte&, const Byte&) = default;
};

struct Number {
  float value = 0.0f;
  friend bool operator==(const Number&, const Number&) = default;
};

// OptionalNumber, OptionalScalar, TextAlignVertical.
struct OptionalFloat {
  uint8_t present = 0;
  float value = 0.0f;
  friend bool operator==(const OptionalFloat&, const OptionalFloat&) = default;
};

// FontFamily, FontFeatureSettings, IterationCount, LineCount.
struct OptionalIndex {
  uint8_t present = 0;
  uint32_t value = 0;
  friend bool operator==(const OptionalIndex&, const OptionalIndex&) = default;
};

enum class PositionKind : uint8_t { Static = 0, Relative = 1, Absolute = 2, Fixed = 3 };

struct PositionValue {
  uint8_t fixed = 0;
  uint8_t sticky = 0;
  PositionKind kind = PositionKind::Relative;
  friend bool operator==(const PositionValue&, const PositionValue&) = default;
};

struct FlexValue {
  float grow = 0.0f;
  float shrink = 0.0f;
  Dimension basis = Dimension::automatic();
  friend bool operator==(const FlexValue&, const FlexValue&) = default;
};

struct OptionalLengthPercentageAuto {
  uint8_t present = 0;
  LengthPercentageAuto value;
  friend bool operator==(const OptionalLengthPercentageAuto&,
                         const OptionalLengthPercentageAuto&) = default;
};

struct OptionalLengthPercentage {
  uint8_t present = 0;
  LengthPercentage value;
  friend bool operator==(const OptionalLengthPercentage&,
                         const OptionalLengthPercentage&) = default;
};

struct ItemAlignmentValue {
  uint8_t unset = 0xFF;  // 0xFF unset, else 0
  uint8_t value = 0;
  friend bool operator==(const ItemAlignmentValue&, const ItemAlignmentValue&) = default;
};

struct ColorValue {
  uint32_t present = 0;
  css::PackedColor color = 0;
  friend bool operator==(const ColorValue&, const ColorValue&) = default;
};

struct LineStyleValue {
  uint8_t none = 0;
  uint8_t style = 0;  // solid 0, dashed 1, dotted 2
  friend bool operator==(const LineStyleValue&, const LineStyleValue&) = default;
};

// One axis of an object position: a length or a fraction of the free space,
// measured from the right (or bottom) edge when from_end is set.
struct PositionAxis {
  uint8_t fraction = 1;  // 1: value is a fraction; 0: pixels
  float value = 0.5f;
  uint8_t from_end = 0;
  friend bool operator==(const PositionAxis&, const PositionAxis&) = default;
};

struct ObjectPositionValue {
  PositionAxis x;
  PositionAxis y;
  friend bool operator==(const ObjectPositionValue&, const ObjectPositionValue&) = default;
};

struct OriginAxis {
  uint8_t fraction = 1;  // 1: a fraction of the box; 0: pixels
  float value = 0.5f;
  friend bool operator==(const OriginAxis&, const OriginAxis&) = default;
};

struct TransformOriginValue {
  OriginAxis x;
  OriginAxis y;
  float z = 0.0f;
  friend bool operator==(const TransformOriginValue&, const TransformOriginValue&) = default;
};

struct TransformListValue {
  transform::TransformList steps;
  friend bool operator==(const TransformListValue&, const TransformListValue&) = default;
};

struct FontWeightValue {
  uint16_t state = 0;  // 0 unset, 1 set
  uint16_t weight = 400;
  friend bool operator==(const FontWeightValue&, const FontWeightValue&) = default;
};

enum class LineHeightForm : uint32_t { Normal = 0, Pixels = 1, Multiplier = 2, Factor = 3 };

struct LineHeightValue {
  LineHeightForm form = LineHeightForm::Normal;
  float value = 0.0f;
  friend bool operator==(const LineHeightValue&, const LineHeightValue&) = default;
};

// FontSize, LetterSpacing, TextIndent: an absolute part in pixels and a part
// relative to a font size; at most one is set.
struct RelativeLength {
  uint32_t absolute = 0;
  float pixels = 0.0f;
  uint32_t relative = 0;
  float factor = 0.0f;
  friend bool operator==(const RelativeLength&, const RelativeLength&) = default;
};

struct TextDecorationLineValue {
  uint8_t underline = 2;  // 2: unset
  uint8_t line_through = 0;
  friend bool operator==(const TextDecorationLineValue&, const TextDecorationLineValue&) = default;
};

// Variant bits.
inline constexpr uint8_t kSmallCaps = 1;
inline constexpr uint8_t kOldstyleNums = 2;
inline constexpr uint8_t kLiningNums = 4;
inline constexpr uint8_t kTabularNums = 8;
inline constexpr uint8_t kProportionalNums = 16;

struct FontVariantValue {
  uint8_t present = 0;
  uint8_t bits = 0;
  friend bool operator==(const FontVariantValue&, const FontVariantValue&) = default;
};

struct TextShadowValue {
  uint8_t present = 0;
  uint8_t has_color = 0;
  css::PackedColor color = 0x000000FFu;
  float x = 0.0f;
  float y = 0.0f;
  float blur = 0.0f;
  friend bool operator==(const TextShadowValue&, const TextShadowValue&) = default;
};

struct TextAlignValue {
  uint8_t physical = 0;
  uint8_t align = 0xFF;  // auto 0, start 1, center 2, end 3, justify 4, unset 0xFF
  friend bool operator==(const TextAlignValue&, const TextAlignValue&) = default;
};

// One inset of a clip shape: pixels, or a fraction of the box.
struct ClipOffset {
  uint8_t fraction = 0;
  float value = 0.0f;
  friend bool operator==(const ClipOffset&, const ClipOffset&) = default;
};

struct ClipPathValue {
  uint8_t present = 0;  // 0: none
  ClipOffset offsets[4];  // top, right, bottom, left
  float radii[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
  friend bool operator==(const ClipPathValue&, const ClipPathValue&) = default;
};

struct GlassEffectValue {
  uint8_t interactive = 0;
  uint8_t variant = 0;  // none 0, regular 1, clear 2
  friend bool operator==(const GlassEffectValue&, const GlassEffectValue&) = default;
};

struct CubicBezierValue {
  float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1.0f;
  friend bool operator==(const CubicBezierValue&, const CubicBezierValue&) = default;
};

struct SpringValue {
  float a = 0.0f, b = 0.0f, c = 1.0f;
  friend bool operator==(const SpringValue&, const SpringValue&) = default;
};

enum class PaintForm : uint32_t { None = 0, CurrentColor = 1, Color = 2, Unset = 0xFFFFFFFFu };

struct PaintValue {
  PaintForm form = PaintForm::Unset;
  css::PackedColor color = 0;
  friend bool operator==(const PaintValue&, const PaintValue&) = default;
};

struct EnvLengthValue {
  float pixels = 0.0f;
  uint8_t inset = 0;  // an InsetCode 0 to 4
  friend bool operator==(const EnvLengthValue&, const EnvLengthValue&) = default;
};

enum class GridLineKind : uint16_t { Auto = 0, Line = 1, NamedLine = 2, Span = 3, NamedSpan = 4 };

struct GridLine {
  GridLineKind kind = GridLineKind::Auto;
  int16_t number = 0;  // line number, index or span count
  std::string name;
  friend bool operator==(const GridLine&, const GridLine&) = default;
};

struct GridPlacementPair {
  GridLine start;
  GridLine end;
  friend bool operator==(const GridPlacementPair&, const GridPlacementPair&) = default;
};

struct DeclaredValue;

// The source text of a value that mentions currentcolor, and the value
// parsed with opaque black in its place.
struct CurrentColorTextValue {
  std::string text;
  std::unique_ptr<DeclaredValue> value;

  CurrentColorTextValue() = default;
  CurrentColorTextValue(std::string t, DeclaredValue v);
  CurrentColorTextValue(const CurrentColorTextValue& o);
  CurrentColorTextValue(CurrentColorTextValue&&) noexcept = default;
  CurrentColorTextValue& operator=(const CurrentColorTextValue& o);
  CurrentColorTextValue& operator=(CurrentColorTextValue&&) noexcept = default;
  ~CurrentColorTextValue();
  friend bool operator==(const CurrentColorTextValue& a, const CurrentColorTextValue& b);
};

struct FailureValue {
  StyleError error = StyleError::InvalidValue;
  friend bool operator==(const FailureValue&, const FailureValue&) = default;
};

using Payload = std::variant<
    Empty, Byte, Number, OptionalFloat, OptionalIndex, PositionValue, FlexValue, Dimension,
    LengthPercentageAuto, LengthPercentage, OptionalLengthPercentageAuto, OptionalLengthPercentage,
    ItemAlignmentValue, ColorValue, CurrentColorTextValue, LineStyleValue, ObjectPositionValue,
    TransformListValue, TransformOriginValue, FontWeightValue, LineHeightValue, RelativeLength,
    TextDecorationLineValue, FontVariantValue, TextShadowValue, TextAlignValue,
    ListRef<css::Shadow>, ListRef<css::Gradient>, ClipPathValue, ListRef<css::FilterFunction>,
    GlassEffectValue, CubicBezierValue, SpringValue, PaintValue, ListRef<float>, EnvLengthValue,
    qel_util::Rc<SharedGridTemplate>, ListRef<TrackSize>, GridPlacementPair, GridLine,
    FailureValue>;

struct DeclaredValue {
  ValueKind kind = ValueKind::Unset;
  Payload payload;

  DeclaredValue() = default;
  template <class T>
  DeclaredValue(ValueKind k, T&& p) : kind(k), payload(std::forward<T>(p)) {}

  // Out of line: building the payload picks its alternative among all of
  // them, which is large to compile in every file that includes this one.
  static DeclaredValue failure(StyleError e = StyleError::InvalidValue);
  static DeclaredValue unset();

  bool ok() const { return kind != ValueKind::Failure; }
  StyleError error() const { return std::get<FailureValue>(payload).error; }
  uint16_t kind_number() const { return uint16_t(kind); }

  template <class T>
  const T& as() const {
    return std::get<T>(payload);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload);
  }

  friend bool operator==(const DeclaredValue& a, const DeclaredValue& b);
};

}  // namespace qel_core::style
