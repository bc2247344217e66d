// Element styles: the look that a component gives the element it makes, as
// rules of one declaration each under a selector (the element's own
// interaction states, the states of an ancestor of a named group, dark
// mode), with the named groups the selectors refer to, sources that add
// rules when the style is assembled, and inline declarations without a
// selector.
//
// Components build a style with push_rule, nest one style under a
// condition with merge_under and lay one over another with combine. Before a
// node is styled, resolve_rules turns the rules into the CompiledClasses
// that utility-class strings compile into, so that class resolution applies
// both alike; ElementStyleCache keeps one result per distinct style.
//
// Engine thread only; the shared parts are counted without atomics.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/style/declared_value.h"
#include "qel_core/style/style_value.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_core/tokens/tokens.h"

namespace qel_core::element {

inline constexpr std::string_view kBuilderLogTarget = "qel_core::element::builder";
inline constexpr std::string_view kTooManyGroups = "fewer than 255 group names";
inline constexpr std::string_view kInvalidInlineValue = "invalid value for style `{}`";

// A colour as hue (a fraction of a turn), saturation, lightness and alpha.
struct Hsla {
  float h = 0, s = 0, l = 0, a = 0;
};
struct HslaPair {
  Hsla light, dark;
};
// Whether all eight floats of two pairs are equal bit for bit (−0 differs
// from 0; a NaN equals only the same NaN), as style comparison needs: a
// pair that compares equal resolves to the same compiled rules.
bool colour_pair_equal(const HslaPair& a, const HslaPair& b);

// HSLA to a packed 0xRRGGBBAA colour; each channel clamped into [0, 1] and
// rounded to 8 bits.
std::uint32_t hsla_to_rgba(const Hsla& c);
// A packed colour to HSLA, the hue in [0, 1).
Hsla rgba_to_hsla(std::uint32_t rgba);
// A theme token's light and dark colours as a pair, the floats unchanged.
HslaPair hsla_pair(const tokens::SchemeColors& colors);

// Which states a rule needs: the element's own (all bits must hold), those
// of the nearest ancestor of group `group` (a 1-based index into the style's
// group names, 0 for none), and dark mode. All zero: always.
struct StyleSelector {
  std::uint16_t own_states = 0;
  std::uint16_t group_states = 0;
  std::uint8_t group = 0;
  std::uint8_t dark = 0;
  friend bool operator==(const StyleSelector&, const StyleSelector&) = default;
  bool always() const { return *this == StyleSelector{}; }
};

// The declaration forms of a rule.
enum class DeclarationTag : std::uint8_t {
  Typed = 0,           // property, value
  Default = 1,         // property, value; applied before every ordinary one
  LightDarkColor = 2,  // property, light and dark colours
  FontSizeToken = 3,   // token
  ShadowToken = 4,     // token
  InsetShadowToken = 5,
  TextShadowToken = 6,
  ShadowList = 7,  // shadows: box shadows
  PartColor = 8,   // byte: the colour target (below), light and dark colours
  RingWidth = 9,   // number
  RingOffsetWidth = 10,
  RingInset = 11,
  InsetRingWidth = 12,
  TextShadowList = 13,  // shadows: text shadows
  Transform = 14,       // byte: the operation (below), number: its amount
  TransformNone = 15,
  TranslateNone = 16,
  ScaleNone = 17,
  RotateNone = 18,
  // numbers: x and y; word: their units, x in the low byte (0 pixels,
  // 1 a fraction of the element's size)
  TransformOrigin = 19,
  // byte: the form (0 linear at an angle, 1 towards a corner, 2 radial,
  // 3 conic); word: a corner's two flags, low byte first; number: the angle
  GradientForm = 20,
  BackgroundNone = 21,
  GradientStopPosition = 22,  // byte: 0 from, 1 via, other to; number: fraction
  FilterFunction = 23,        // byte: function, word: backdrop, number: amount
  FilterClear = 24,           // byte: the target, 0 the element's filters
  FontVariant = 25,           // word: flags to set in the low byte, to clear in the high
  DecorationLine = 26,  // byte: bit 0 underline, bit 1 line-through
  TextWrap = 27,        // byte: 1 the text does not wrap; wrapping is not pretty either way
  TextPretty = 28,      // wraps the text's lines pretty
  TransitionProperty = 29,  // byte: 255 every property
  TransitionNone = 30,
  TransitionDuration = 31,  // number
  TransitionDelay = 32,     // number
  TimingFunction = 33,      // numbers
  Spring = 34,              // numbers: stiffness, damping, mass
  EasingToken = 35,         // token
  AnimationPreset = 36,     // byte: 0 spin, 1 ping, 2 pulse, 3 bounce, 255 none
  GridRepeat = 38,          // property (a grid template), word: the count of 1fr tracks
  GridLineSpan = 39,        // property (a grid placement), word: its start and end line
  GroupMarker = 40,         // token: the group the element defines
};

// The colour targets of a PartColor declaration.
enum class PartColorTarget : std::uint8_t {
  Shadow = 0,
  InsetShadow = 1,
  TextShadow = 2,
  Ring = 3,
  RingOffset = 4,
  InsetRing = 5,
  GradientFrom = 6,
  GradientVia = 7,
  GradientTo = 8,
};

// The operations of a Transform declaration.
enum class TransformOperation : std::uint8_t {
  TranslateX = 0,  // pixels
  TranslateY = 1,
  Scale = 2,  // both axes
  ScaleX = 3,
  ScaleY = 4,
  Rotate = 5,  // degrees
  RotateX = 6,
  RotateY = 7,
  SkewX = 8,
  SkewY = 9,
  Perspective = 10,        // pixels
  TranslateXFraction = 11,  // fractions of the element's size
  TranslateYFraction = 12,
};

struct StyleDeclaration {
  DeclarationTag tag = DeclarationTag::Typed;
  style::PropertyId property = style::PropertyId::Display;
  style::DeclaredValue value;
  HslaPair colors;
  std::string token;
  std::array<float, 4> numbers{};
  std::uint8_t byte = 0;
  std::uint16_t word = 0;
  // ShadowList and TextShadowList: shared with every copy of the rule.
  style::ListRef<css::Shadow> shadows;

  friend bool operator==(const StyleDeclaration& a, const StyleDeclaration& b);
};

struct StyleRule {
  StyleSelector selector;
  StyleDeclaration declaration;
  friend bool operator==(const StyleRule&, const StyleRule&) = default;
};

struct ElementStyle;
// Adds rules (and, through its merges, group names) to a style that is
// being assembled.
using DynamicStyleSource = std::function<void(ElementStyle&)>;
using DynamicSourceRef = std::shared_ptr<const DynamicStyleSource>;

using RuleList = std::vector<StyleRule>;
using InlineList = style::StyleEntries;

struct ElementStyle {
  // At most 255 names; a selector's group n is the name at n − 1.
  std::vector<std::string_view> group_names;
  std::vector<DynamicSourceRef> dynamic_sources;
  // Copy on write: a writer first makes the list its own.
  std::shared_ptr<const RuleList> rules;
  std::shared_ptr<const InlineList> inline_declarations;

  bool empty() const { return (!rules || rules->empty()) && dynamic_sources.empty(); }
  bool has_inline() const { return inline_declarations && !inline_declarations->empty(); }
};

// Equal group names, rules and inline declarations, and the same dynamic
// sources (by identity).
bool styles_equal(const ElementStyle& a, const ElementStyle& b);
std::size_t style_hash(const ElementStyle& s);

// The style's rule list, made unique for writing.
RuleList& rules_make_unique(ElementStyle& style);
// Appends an unconditional rule.
void push_rule(ElementStyle& style, StyleDeclaration declaration);
// A light/dark colour of `property` (a colour property such as `color`,
// `backgroundColor` or `borderColor`): class resolution applies the colour
// of the scheme in force, so a scheme change restyles the element without
// the component building its style again.
StyleDeclaration light_dark_color(style::PropertyId property, const HslaPair& colors);
// A plain declaration of `property`.
StyleDeclaration typed_declaration(style::PropertyId property, style::DeclaredValue value);
// Whether the element's text wraps (`no_wrap` false) or stays on one line;
// either way its lines are not wrapped pretty. The style form of the
// utility classes `text-wrap` and `text-nowrap`.
StyleDeclaration text_wrap(bool no_wrap);
// The element's lines wrap pretty, as `text-pretty` asks.
StyleDeclaration text_pretty();
// Marks the element as the style group `name` (empty: an unnamed group),
// whose states the group selectors of its descendants' classes read.
StyleDeclaration group_marker(std::string_view name);
// A copy with every dynamic source run into it, and none left.
ElementStyle flatten(const ElementStyle& style);
// Merges `source` (flattened; consumed) into `target` under `selector`,
// whose group index refers to the target's names: group names are
// renumbered into the target's, the states accumulate, dark sticks. Stops
// the thread with kTooManyGroups past 255 names.
void merge_under(ElementStyle& target, const StyleSelector& selector, ElementStyle source);
// `over` laid over `base`: its rules after the base's, the inline
// declarations of both checked in order (an invalid typed one is dropped
// with a warning).
ElementStyle combine(const ElementStyle& base, const ElementStyle& over);
// The last unconditional background colour as a light/dark pair; none for
// a colour other than a plain one, or a pair that is all zero.
std::optional<HslaPair> background_hsla(const ElementStyle& style);
// The same for a plain declaration list (a style prop's declarations): the
// last `backgroundColor` declaration, one colour for both schemes.
std::optional<HslaPair> background_hsla(const InlineList& declarations);

// Checks an inline declaration against a scratch computed style and
// appends it when accepted.
bool push_inline_declaration(InlineList& list, style::ComputedStyle& scratch, style::StyleValue declaration);

// Appends the compiled declarations of one style declaration. A light/dark
// colour whose two colours differ becomes one light/dark item, which class
// resolution applies by the scheme in force.
void lower_declaration(const style::utility::UtilityTheme& theme, const StyleDeclaration& d,
                       style::utility::Declarations& out);

// The style's rules as compiled classes: one rule per distinct selector
// (in first-appearance order) holding the declarations of every rule with
// that selector, in rule order; the group markers' names as the groups the
// element defines. The caller has set the dynamic sources aside.
style::utility::CompiledClassesRef resolve_rules(const style::utility::UtilityTheme& theme,
                                                 const ElementStyle& style);

// The element-style cache: one compiled record per distinct style (looked
// up with its dynamic sources set aside), emptied whole before an insertion
// once it holds more than kLimit entries.
class ElementStyleCache {
 public:
  static constexpr std::size_t kLimit = 4095;
  style::utility::CompiledClassesRef compiled(const style::utility::UtilityTheme& theme, const ElementStyle& style);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    ElementStyle key;
    style::utility::CompiledClassesRef classes;
  };
  std::unordered_multimap<std::size_t, Entry> entries_;
};

}  // namespace qel_core::element
