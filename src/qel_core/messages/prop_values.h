// The value types of component props. Each is its own type, so its boxes
// carry its own identity (two types with the same contents are not
// interchangeable), and each compares by its own ==: numbers as IEEE values
// (NaN never equal), texts by their bytes, shared blocks by identity.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/messages/prop.h"
#include "qel_core/style/style_value.h"

namespace qel_core::messages {

// An optional text, static or shared; equal when both are none or both
// hold the same bytes.
using PropText = std::optional<ItemText>;
// A list of texts, equal when pairwise equal.
using PlainTextList = std::vector<ItemText>;
// An optional count.
using OptionalCount = std::optional<uint32_t>;

// A style prop: static texts, shared parts (each a block with one further
// word), optional shared style rules and optional shared declarations. A
// style decoded from a script object fills the declarations only. Equal
// when the declarations, the rules and the static texts are equal and the
// shared parts are the same blocks (identity, never contents).
struct StylePart {
  std::shared_ptr<const void> block;
  uint64_t word = 0;
};
struct StyleProp {
  std::vector<std::string_view> static_texts;
  std::vector<StylePart> shared_parts;
  std::shared_ptr<const style::StyleEntries> rules;
  std::shared_ptr<const style::StyleEntries> entries;
  // Neither shared parts nor rules: only the declarations follow the prop.
  bool is_static() const { return shared_parts.empty() && (!rules || rules->empty()); }
  friend bool operator==(const StyleProp& a, const StyleProp& b);
};

// The value of every component's `children` prop: whether it has children
// (only the lowest bit is kept).
struct ChildrenMarker {
  uint8_t value = 0;
  friend bool operator==(const ChildrenMarker&, const ChildrenMarker&) = default;
};

// A slider's value: one number, or a range of two. Equal when of the same
// form with equal numbers.
struct SliderValue {
  bool range = false;
  double first = 0;
  double second = 0;  // a range's end
  friend bool operator==(const SliderValue& a, const SliderValue& b) {
    return a.range == b.range && a.first == b.first && (!a.range || a.second == b.second);
  }
};
using OptionalSliderValue = std::optional<SliderValue>;

enum class Axis : uint8_t { Vertical = 0, Horizontal = 1 };
enum class OptionalBool : uint8_t { False = 0, True = 1, None = 2 };

// A text that is never none (AccordionItem's `value`).
using PlainText = ItemText;

// A sheet's detent: "medium" 0, "large" 1, a height 2 or a fraction 3
// (the amount counts for the last two only).
struct Detent {
  uint32_t kind = 0;
  float amount = 0;
  friend bool operator==(const Detent& a, const Detent& b) {
    return a.kind == b.kind && (a.kind < 2 || a.amount == b.amount);
  }
};
using DetentList = std::vector<Detent>;
using OptionalDetent = std::optional<Detent>;

// A render callback: none; a script function named by the element whose
// props were decoded and the prop's name; the same with a shared native
// function; or a shared native renderer. Shared blocks compare by identity.
// `Tag` keeps the item and thumb callbacks apart as types.
template <int Tag>
struct RenderCallback {
  enum class Form : uint8_t { None = 0, Script = 1, ScriptWithNative = 2, Renderer = 3 };
  Form form = Form::None;
  uint32_t node = 0;
  std::string_view prop;
  std::shared_ptr<const void> native;
  friend bool operator==(const RenderCallback& a, const RenderCallback& b) {
    if (a.form != b.form) return false;
    switch (a.form) {
      case Form::None: return true;
      case Form::Script: return a.node == b.node && a.prop == b.prop;
      case Form::ScriptWithNative: return a.node == b.node && a.prop == b.prop && a.native == b.native;
      case Form::Renderer: return a.native == b.native;
    }
    return false;
  }
};
using RenderItemCallback = RenderCallback<0>;
using RenderThumbCallback = RenderCallback<1>;

// A node a prop names: none, a node id, or a shared reference (by
// identity).
struct PropNodeRef {
  std::optional<uint32_t> id;
  std::shared_ptr<const void> reference;
  friend bool operator==(const PropNodeRef& a, const PropNodeRef& b) {
    return a.id == b.id && a.reference == b.reference;
  }
};

// An avatar's image source. The second block is carried, not compared.
struct AvatarImage {
  ItemText source;
  std::shared_ptr<const void> image;
  std::shared_ptr<const void> second;
  std::optional<std::pair<float, float>> size;
  uint8_t option = 0;
  friend bool operator==(const AvatarImage& a, const AvatarImage& b) {
    return a.source == b.source && a.size == b.size && a.option == b.option && a.image == b.image;
  }
};
using AvatarSource = std::optional<AvatarImage>;

struct Spring {
  std::optional<float> velocity;
  std::optional<float> frame_rate;
  float stiffness = 0;
  float damping = 0;
  float mass = 0;
  friend bool operator==(const Spring&, const Spring&) = default;
};
using SpringConfig = std::optional<Spring>;

// A role code; 255 is no role.
struct AccessibilityRole {
  uint8_t code = 255;
  friend bool operator==(const AccessibilityRole&, const AccessibilityRole&) = default;
};

enum class OptionalAxis : uint8_t { Vertical = 0, Horizontal = 1, None = 2 };
enum class Align : uint8_t { Start = 0, Center = 1, End = 2 };
enum class Placement : uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };
enum class OpenWith : uint8_t { System = 0, App = 1 };
enum class SliderScale : uint8_t { Linear = 0, Logarithmic = 1 };
enum class ScrollbarMode : uint8_t { Scrolling = 0, Hover = 1, Always = 2 };

struct HitSlop {
  float top = 0, right = 0, bottom = 0, left = 0;
  friend bool operator==(const HitSlop&, const HitSlop&) = default;
};

struct ScrollbarMotion {
  double idle = 2000, enter = 0, exit = 0;
  uint8_t entrance = 0, thumb_hover_entrance = 0;
  friend bool operator==(const ScrollbarMotion&, const ScrollbarMotion&) = default;
};

// What a scroll bar scrolls: none, a pair of numbers, or a node.
struct ScrollTarget {
  enum class Form : uint8_t { None = 0, Pair = 1, Node = 2 };
  Form form = Form::None;
  uint32_t first = 0, second = 0;  // a node's id is `first`
  friend bool operator==(const ScrollTarget& a, const ScrollTarget& b) {
    if (a.form != b.form) return false;
    if (a.form == Form::None) return true;
    return a.first == b.first && (a.form != Form::Pair || a.second == b.second);
  }
};

// A progress value: a number of its own type, not interchangeable with f32.
struct ProgressValue {
  float value = 0;
  friend bool operator==(const ProgressValue&, const ProgressValue&) = default;
};

// The pagination items' style: a style prop of its own type.
struct ItemStyle {
  StyleProp style;
  friend bool operator==(const ItemStyle&, const ItemStyle&) = default;
};

}  // namespace qel_core::messages
