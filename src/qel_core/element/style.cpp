/*
 * Builds, merges, compares and compiles element styles, which are ordered lists of declarations,
 * each under a selector. Rules enter through push_rule, merge_under and combine; flatten runs the
 * dynamic sources; ElementStyleCache::compiled then looks the style up or has resolve_rules lower
 * it, one compiled rule per distinct selector. Rule lists are shared between copies of a style and
 * copied before a write, so changes must go through rules_make_unique. Selectors name groups by a
 * byte that indexes the style's own group_names, so a rule moved to another style needs its index
 * translated.
 */
#include "qel_core/element/style.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/tokens/tokens.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::element {

namespace u = style::utility;
using style::PropertyId;

namespace {

// Compares bits, not values: a NaN equals the same NaN, while 0 and -0 differ. With plain float
// equality a style holding a NaN would not equal its own copy and could never be found in the
// cache.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
bool same_hsla(const Hsla& a, const Hsla& b) {
  return same_bits(a.h, b.h) && same_bits(a.s, b.s) && same_bits(a.l, b.l) && same_bits(a.a, b.a);
}

bool shadow_lists_equal(const style::ListRef<css::Shadow>& a, const style::ListRef<css::Shadow>& b) {
  if (a == b) return true;
  // A missing list and a present but empty one count as different here, although lowering gives an
  // empty list for both.
  if (!a || !b) return false;
  return u::shadows_equal(a->items, b->items);
}

bool floats_equal(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_bits);
}

// The 1-based index of `name` in `names`, appended when absent.
std::uint8_t group_index(std::vector<std::string_view>& names, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  std::size_t index = static_cast<std::size_t>(it - names.begin()) + 1;
  if (it == names.end()) {
    // The index must fit in a byte and 0 is taken for "no named group", so 255 names fit and
    // adding another stops the program.
    if (names.size() + 1 >= 256) qel_util::invariant_stop(kTooManyGroups);
    // Just the view is stored, so the name's text must outlive each style that lists it.
    names.push_back(name);
  }
  if (index >= 256) qel_util::invariant_stop(kTooManyGroups);
  return static_cast<std::uint8_t>(index);
}

std::string_view name_at(const std::vector<std::string_view>& names, std::uint8_t index) {
  // A selector naming a group the style lacks is a broken invariant.
  return names.at(static_cast<std::size_t>(index) - 1);
}

style::DeclaredValue parsed(PropertyId property, std::string_view text) {
  return style::parse_declaration(property, style::StyleInput::str(text));
}

// A property declaration from its text; a text the property refuses (a
// NaN origin, no tracks, line 0) lowers to nothing.
void push_parsed(PropertyId property, std::string_view text, u::Declarations& items) {
  style::DeclaredValue value = parsed(property, text);
  if (value.ok()) items.push_back(u::DeclarationItem::property(property, std::move(value)));
}

style::DeclaredValue color_value(PropertyId property, std::uint32_t rgba) {
  // Padded to eight digits because leading zeros matter: 0x00ff0080 must give "#00ff0080", not the
  // seven-digit-or-shorter text a plain hex format would print.
  return parsed(property, fmt::format("#{:08x}", rgba));
}

bool is_border_width(PropertyId p) {
  switch (p) {
    case PropertyId::BorderWidth:
    case PropertyId::BorderTopWidth:
    case PropertyId::BorderRightWidth:
    case PropertyId::BorderBottomWidth:
    case PropertyId::BorderLeftWidth:
    case PropertyId::BorderStartWidth:
    case PropertyId::BorderEndWidth: return true;
    default: return false;
  }
}

void shadow_token(const u::Scale<u::ShadowLayers>& table, std::string_view token, u::VisualKind kind,
                  u::Declarations& out) {
  const u::ShadowLayers* layers = u::find_key(table, token);
  // An unknown token still pushes a list, an empty one, whereas an unknown font size or easing
  // token pushes nothing.
  out.push_back(u::DeclarationItem::visual(kind, style::share_list(layers ? *layers : u::ShadowLayers{})));
}

style::ListRef<css::Shadow> shared_or_empty(const style::ListRef<css::Shadow>& list) {
  // Gives the visual a real list even when the declaration carries none, so what is pushed is
  // never a null reference.
  return list ? list : style::share_list(std::vector<css::Shadow>{});
}

// The colour of a shadow, ring or gradient stop: one visual when the two
// colours are equal, else a light/dark pair of them.
void part_color(const StyleDeclaration& d, u::Declarations& items) {
  using V = u::VisualKind;
  V kind = V::BoxShadowColor;
  bool stop = false;
  switch (static_cast<PartColorTarget>(d.byte)) {
    case PartColorTarget::Shadow: break;
    case PartColorTarget::InsetShadow: kind = V::InsetShadowColor; break;
    case PartColorTarget::TextShadow: kind = V::TextShadowColor; break;
    case PartColorTarget::Ring: kind = V::RingColor; break;
    case PartColorTarget::RingOffset: kind = V::RingOffsetColor; break;
    case PartColorTarget::InsetRing: kind = V::InsetRingColor; break;
    case PartColorTarget::GradientFrom: kind = V::GradientFromColor, stop = true; break;
    case PartColorTarget::GradientVia: kind = V::GradientViaColor, stop = true; break;
    case PartColorTarget::GradientTo: kind = V::GradientToColor, stop = true; break;
  }
  auto visual = [&](const Hsla& c) {
    const std::uint32_t rgba = hsla_to_rgba(c);
    // Gradient stops carry their colour in a different payload type from shadows and rings, so
    // `stop` has to be set along with the kind for each gradient target.
    return stop ? u::VisualValue{kind, u::StopColor{rgba, 0}} : u::VisualValue{kind, css::PackedColor{rgba}};
  };
  // The test is on the HSLA bits, before packing. Two colours that differ slightly but pack to the
  // same 32 bits still become a light/dark pair.
  if (same_hsla(d.colors.light, d.colors.dark)) {
    items.push_back({u::ItemKind::Visual, visual(d.colors.light)});
  } else {
    items.push_back(u::DeclarationItem::light_dark_visual(visual(d.colors.light), visual(d.colors.dark)));
  }
}

// The transform step of one operation; a uniform scale sets both axes.
void transform_parts(const StyleDeclaration& d, u::Declarations& items) {
  using V = u::VisualKind;
  using Op = TransformOperation;
  const float amount = d.numbers[0];
  auto step = [&](V kind, u::VisualValue::Payload payload) { items.push_back(u::DeclarationItem::visual(kind, payload)); };
  switch (static_cast<Op>(d.byte)) {
    // The first field of UnitValue tells the two translate forms apart: 0 for a plain amount, 1
    // for a fraction. Both forms of one axis push the same visual kind.
    case Op::TranslateX: return step(V::TranslateX, u::UnitValue{0, amount});
    case Op::TranslateY: return step(V::TranslateY, u::UnitValue{0, amount});
    case Op::TranslateXFraction: return step(V::TranslateX, u::UnitValue{1, amount});
    case Op::TranslateYFraction: return step(V::TranslateY, u::UnitValue{1, amount});
    case Op::Scale:
      step(V::ScaleX, amount);
      return step(V::ScaleY, amount);
    case Op::ScaleX: return step(V::ScaleX, amount);
    case Op::ScaleY: return step(V::ScaleY, amount);
    case Op::Rotate: return step(V::Rotate, amount);
    case Op::RotateX: return step(V::RotateX, amount);
    case Op::RotateY: return step(V::RotateY, amount);
    case Op::SkewX: return step(V::SkewX, amount);
    case Op::SkewY: return step(V::SkewY, amount);
    case Op::Perspective: return step(V::Perspective, style::OptionalFloat{1, amount});
  }
}

struct StateVariant {
  std::uint16_t bit;
  std::uint16_t rank;
};
// The order in which a rule's state conditions are listed.
constexpr StateVariant kStateVariants[] = {
    {u::kStateHover, 34},    {u::kStateFocus, 35},         {u::kStateFocusVisible, 36}, {u::kStateFocusWithin, 33},
    {u::kStateActive, 37},   {u::kStateDisabled, 39},      {u::kStateSelected, 32},     {u::kStateChecked, 30},
    {u::kStateIndeterminate, 31}, {u::kStateExpanded, 42}, {u::kStatePressed, 44},      {u::kStateBusy, 40},
};
constexpr std::uint16_t kRankGroup = 1;
// Higher than each state rank in the table above, the largest of which is 44.
constexpr std::uint16_t kRankDark = 64;

u::CompiledRule make_rule(const StyleSelector& sel, std::optional<std::string> group, bool dark,
                          u::Declarations items) {
  u::CompiledRule rule;
  rule.conditions.states = sel.own_states;
  rule.conditions.group_states = sel.group_states;
  rule.conditions.group = std::move(group);
  // A rule not marked dark applies in either scheme; no rule made here is restricted to light.
  rule.conditions.dark = dark ? 1 : u::kEither;
  std::optional<std::string> key_name;
  // An unnamed group arrives as an empty string. The conditions keep it, while its variant keys
  // carry no name.
  if (rule.conditions.group && !rule.conditions.group->empty()) key_name = *rule.conditions.group;
  for (const StateVariant& v : kStateVariants) {
    // In a group key the state's rank is the second field and the group rank the third. An
    // own-state key has 0 in second place and its rank in third, so hover on a group and hover on
    // the element itself stay distinct.
    if (sel.group_states & v.bit) u::insert_variant_key(rule.variant_keys, {key_name, v.rank, kRankGroup, 0});
    if (sel.own_states & v.bit) u::insert_variant_key(rule.variant_keys, {std::nullopt, 0, v.rank, 0});
  }
  if (dark) u::insert_variant_key(rule.variant_keys, {std::nullopt, 0, kRankDark, 0});
  rule.declarations = u::DeclarationsRef::make(std::move(items));
  return rule;
}

}  // namespace

// ---- colours --------------------------------------------------------------------

std::uint32_t hsla_to_rgba(const Hsla& c) {
  // An infinite or NaN hue has no place on the wheel: red.
  const float hue = std::isfinite(c.h) ? c.h - std::floor(c.h) : 0.0f;
  // Hue is a fraction of a full turn and wraps: 1.25 gives 0.25, and -0.25 gives 0.75. The other
  // three components are passed on as they are.
  return tokens::packed_from_hsla({hue, c.s, c.l, c.a});
}

Hsla rgba_to_hsla(std::uint32_t rgba) {
  const tokens::Hsla t = tokens::hsla_from_packed(rgba);
  return {t[0], t[1], t[2], t[3]};
}

HslaPair hsla_pair(const tokens::SchemeColors& colors) {
  // The scheme colours hold light at index 0 and dark at index 1.
  const tokens::Hsla& l = colors[0];
  const tokens::Hsla& d = colors[1];
  return {{l[0], l[1], l[2], l[3]}, {d[0], d[1], d[2], d[3]}};
}

// ---- equality and hashing ------------------------------------------------------------

bool colour_pair_equal(const HslaPair& a, const HslaPair& b) {
  return same_hsla(a.light, b.light) && same_hsla(a.dark, b.dark);
}

bool operator==(const StyleDeclaration& a, const StyleDeclaration& b) {
  // Every field takes part whatever the tag, so code that builds a declaration should leave the
  // fields its tag does not use at their defaults. Otherwise two declarations that lower alike
  // compare as different.
  return a.tag == b.tag && a.property == b.property && a.value == b.value && colour_pair_equal(a.colors, b.colors) &&
         a.token == b.token && floats_equal(a.numbers, b.numbers) && a.byte == b.byte && a.word == b.word &&
         shadow_lists_equal(a.shadows, b.shadows);
}

bool styles_equal(const ElementStyle& a, const ElementStyle& b) {
  // Group names are compared in order because the rules refer to them by position. Dynamic sources
  // are compared as references, not by what they would produce, so two separately wrapped copies
  // of one source are unequal.
  if (a.group_names != b.group_names || a.dynamic_sources != b.dynamic_sources) return false;
  auto lists_equal = [](const auto& x, const auto& y, auto eq) {
    if (x == y) return true;
    // A null list counts as empty, so a style that never had rules equals one whose list holds
    // none. style_hash mixes in nothing for either case and so agrees.
    const std::size_t nx = x ? x->size() : 0, ny = y ? y->size() : 0;
    if (nx != ny) return false;
    for (std::size_t i = 0; i < nx; ++i) {
      if (!eq((*x)[i], (*y)[i])) return false;
    }
    return true;
  };
  return lists_equal(a.rules, b.rules, [](const StyleRule& x, const StyleRule& y) { return x == y; }) &&
         lists_equal(a.inline_declarations, b.inline_declarations,
                     [](const style::StyleValue& x, const style::StyleValue& y) { return style::values_equal(x, y); });
}

// Equal styles must hash equally, so whatever styles_equal ignores must stay out of the hash. The
// reverse is not needed: colours, numbers and tokens are left out, so two styles that differ just
// in a background colour share a hash and are told apart by styles_equal.
std::size_t style_hash(const ElementStyle& s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
  for (std::string_view name : s.group_names) mix(std::hash<std::string_view>{}(name));
  if (s.rules) {
    for (const StyleRule& r : *s.rules) {
      // Packs the selector into one number: own states from bit 0, group states from bit 16, the
      // group index from bit 32 and the dark flag from bit 40. The fields do not overlap.
      mix(std::uint64_t{r.selector.own_states} | std::uint64_t{r.selector.group_states} << 16 |
          std::uint64_t{r.selector.group} << 32 | std::uint64_t{r.selector.dark} << 40);
      mix(static_cast<std::uint64_t>(r.declaration.tag) << 8 | static_cast<std::uint64_t>(r.declaration.property));
      mix(r.declaration.value.kind_number());
    }
  }
  mix(s.inline_declarations ? s.inline_declarations->size() : 0);
  return static_cast<std::size_t>(h);
}

// ---- building ---------------------------------------------------------------------

RuleList& rules_make_unique(ElementStyle& style) {
  // Three cases: no list yet gives a new one, a shared list is copied, and a list with a single
  // owner is used as it is. Don't hold the returned reference across a copy of the style, since a
  // write through it would then change both styles.
  if (!style.rules) {
    auto fresh = std::make_shared<RuleList>();
    fresh->reserve(4);
    style.rules = fresh;
  } else if (style.rules.use_count() > 1) {
    style.rules = std::make_shared<RuleList>(*style.rules);
  }
  // The lists stored by this code are created as non-const RuleList objects, which is what makes
  // casting away const and writing valid.
  return const_cast<RuleList&>(*style.rules);
}

StyleDeclaration light_dark_color(PropertyId property, const HslaPair& colors) {
  StyleDeclaration d;
  d.tag = DeclarationTag::LightDarkColor;
  d.property = property;
  d.colors = colors;
  return d;
}

StyleDeclaration typed_declaration(PropertyId property, style::DeclaredValue value) {
  StyleDeclaration d;
  d.property = property;
  d.value = std::move(value);
  return d;
}

StyleDeclaration group_marker(std::string_view name) {
  StyleDeclaration d;
  d.tag = DeclarationTag::GroupMarker;
  // Copied into the declaration, unlike the names in group_names, which are views.
  d.token = std::string(name);
  return d;
}

StyleDeclaration text_wrap(bool no_wrap) {
  StyleDeclaration d;
  d.tag = DeclarationTag::TextWrap;
  // 1 means no wrapping; lower_declaration passes the byte on as the flag of the text flow.
  d.byte = no_wrap ? 1 : 0;
  return d;
}

StyleDeclaration text_pretty() {
  StyleDeclaration d;
  d.tag = DeclarationTag::TextPretty;
  return d;
}

void push_rule(ElementStyle& style, StyleDeclaration declaration) {
  RuleList& rules = rules_make_unique(style);
  // Catches a list that exists but has no storage, such as a copy of an empty one. A list fresh
  // from rules_make_unique already has room for four.
  if (rules.capacity() == rules.size() && rules.empty()) rules.reserve(4);
  // The default selector puts no condition on the rule. Appending matters: background_hsla takes
  // the last match, and declarations are lowered in list order.
  rules.push_back({StyleSelector{}, std::move(declaration)});
}

// Gives a style with the dynamic sources already run, ready for resolve_rules, which looks at
// rules alone. The inline declarations of `style` are not copied.
ElementStyle flatten(const ElementStyle& style) {
  ElementStyle out;
  out.group_names = style.group_names;
  if (style.dynamic_sources.empty()) {
    // With nothing to run, the rule list can be shared instead of copied.
    out.rules = style.rules;
    return out;
  }
  if (style.rules) out.rules = std::make_shared<RuleList>(*style.rules);
  for (const DynamicSourceRef& source : style.dynamic_sources) {
    // Sources run in order and append to the same style, so their rules follow the static ones and
    // a later source comes after an earlier one. Null references and empty functions are skipped.
    if (source && *source) (*source)(out);
  }
  return out;
}

// Appends the rules of `source` to `target`, each narrowed by `sel`, and wraps its dynamic sources
// so the same happens to their rules later. `sel.group` must be an index into the target's group
// names. Inline declarations are not touched; combine merges those itself. Taking `source` by
// value lets a caller that moves it in avoid a copy of the rules.
void merge_under(ElementStyle& target, const StyleSelector& sel, ElementStyle source) {
  RuleList moved;
  if (source.rules) {
    // The rules may be moved out just when this style is the sole owner; otherwise the other
    // holders would be left with an emptied list.
    if (source.rules.use_count() == 1) {
      moved = std::move(const_cast<RuleList&>(*source.rules));
    } else {
      moved = *source.rules;
    }
    source.rules.reset();
  }
  if (!moved.empty()) {
    RuleList& rules = rules_make_unique(target);
    rules.reserve(rules.size() + moved.size());
    for (StyleRule& r : moved) {
      std::uint8_t index = 0;
      if (r.selector.group != 0) {
        const std::string_view name = name_at(source.group_names, r.selector.group);
        // Translates the index through the name. If the rule's group 1 is "card" in the source and
        // the target lists just "list", "card" is appended and the rule gets index 2. Indexes
        // already in use, `sel.group` among them, stay valid because names are added at the end.
        // An unnamed group becomes 0.
        if (!name.empty()) index = group_index(target.group_names, name);
      }
      StyleSelector next;
      // Both sets of states must hold, so a hover rule merged under a focus selector applies when
      // the element is hovered and focused.
      next.own_states = r.selector.own_states | sel.own_states;
      if (sel.group_states != 0) {
        // A selector has room for one group. When `sel` has group states its group wins, and the
        // rule's own group states are added just when they concern that same group.
        next.group_states = sel.group_states | (index == sel.group ? r.selector.group_states : 0);
        next.group = sel.group;
      } else {
        next.group_states = r.selector.group_states;
        next.group = index;
      }
      // Dark on either side makes the result dark; merging cannot lift the condition.
      next.dark = r.selector.dark ? 1 : sel.dark;
      rules.push_back({next, std::move(r.declaration)});
    }
  }
  std::optional<std::string_view> group_name;
  // The name is captured, not the index, because the style being assembled later may number its
  // groups differently. The text behind the view must outlive the wrapped source.
  if (sel.group != 0) group_name = name_at(target.group_names, sel.group);
  for (DynamicSourceRef& wrapped : source.dynamic_sources) {
    // Run when the style is assembled: the source fills a style of its own,
    // which is merged under the captured selector, its group looked up by
    // name in the style being assembled.
    const StyleSelector captured = sel;
    auto conditional = std::make_shared<const DynamicStyleSource>(
        [wrapped = std::move(wrapped), group_name, captured](ElementStyle& assembling) {
          ElementStyle own;
          if (wrapped && *wrapped) (*wrapped)(own);
          StyleSelector s = captured;
          // Unset means the selector had no group, and its 0 stays. An empty name maps to 0 as
          // well, and other names get their index in the style being assembled, added there if
          // absent.
          if (group_name) s.group = group_name->empty() ? 0 : group_index(assembling.group_names, *group_name);
          merge_under(assembling, s, std::move(own));
        });
    target.dynamic_sources.push_back(std::move(conditional));
  }
}

bool push_inline_declaration(InlineList& list, style::ComputedStyle& scratch, style::StyleValue declaration) {
  // `scratch` serves as the test: a declaration that does not apply to it is refused, and the list
  // stays as it was. Pass the same scratch for the whole list, since it accumulates what was
  // applied.
  if (style::apply_entry(scratch, declaration) != style::ApplyResult::Applied) return false;
  list.push_back(std::move(declaration));
  return true;
}

ElementStyle combine(const ElementStyle& base, const ElementStyle& over) {
  // When one side has nothing, the other is returned as it is, sharing its lists and skipping the
  // check of inline declarations.
  if (over.empty() && !over.has_inline()) return base;
  if (base.empty() && !base.has_inline()) return over;
  ElementStyle out = base;
  // `over` is copied for the parameter, so its rule list has at least two owners and is copied
  // too, never emptied.
  merge_under(out, StyleSelector{}, over);
  if (base.has_inline() && over.has_inline()) {
    auto list = std::make_shared<InlineList>();
    list->reserve(base.inline_declarations->size() + over.inline_declarations->size());
    style::ComputedStyle scratch = style::make_computed_style();
    // Base goes first so that the declarations of `over` come later in the list, which is the end
    // that last_inline_background reads from.
    for (const InlineList* side : {base.inline_declarations.get(), over.inline_declarations.get()}) {
      for (const style::StyleValue& item : *side) {
        if (push_inline_declaration(*list, scratch, item)) continue;
        // A refused declaration is dropped. Typed entries are logged by property name; other kinds
        // are dropped without a message.
        if (const auto* typed = std::get_if<style::DeclarationEntry>(&item)) {
          QEL_WARN(kBuilderLogTarget, "invalid value for style `{}`", style::property_name(typed->property));
        }
      }
    }
    out.inline_declarations = std::move(list);
  } else {
    // At most one side has inline declarations here, so its list can be shared without building a
    // new one.
    out.inline_declarations = base.has_inline() ? base.inline_declarations : over.inline_declarations;
  }
  return out;
}

namespace {

// A declared colour: none for another kind of value, an empty colour for
// one that is not plain (current colour, a colour that says none).
std::optional<std::optional<std::uint32_t>> plain_color(const style::DeclaredValue& v) {
  if (v.kind != style::ValueKind::Color) return std::nullopt;
  const auto* c = v.get_if<style::ColorValue>();
  if (!c || c->present != 1) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>{c->color};
}

bool all_zero(const HslaPair& p) {
  const Hsla& l = p.light;
  const Hsla& d = p.dark;
  // Zero in all eight components, with -0 counting as zero since this compares values, not bits.
  return l.h == 0 && l.s == 0 && l.l == 0 && l.a == 0 && d.h == 0 && d.s == 0 && d.l == 0 && d.a == 0;
}

// The last background colour of a declaration list; `ended` is set when
// the last one is not a plain colour.
std::optional<HslaPair> last_inline_background(const InlineList& declarations, bool& ended) {
  for (auto it = declarations.rbegin(); it != declarations.rend(); ++it) {
    const auto* typed = std::get_if<style::DeclarationEntry>(&*it);
    if (!typed || typed->property != PropertyId::BackgroundColor) continue;
    const auto color = plain_color(typed->value);
    // A background whose value is not of the colour kind is passed over, and the search goes on to
    // earlier declarations.
    if (!color) continue;
    if (!*color) {
      // A colour that isn't plain still overrides those before it, so the search must stop here.
      // Going on would report an earlier colour that is no longer in effect.
      ended = true;
      return std::nullopt;
    }
    const Hsla c = rgba_to_hsla(**color);
    return HslaPair{c, c};
  }
  return std::nullopt;
}

}  // namespace

// Finds the background that holds without any condition, for both schemes. Rules are searched from
// last to first, and inline declarations are consulted just when the rules give no answer. If the
// rules hold red and then current colour, the result is none, not red.
std::optional<HslaPair> background_hsla(const ElementStyle& style) {
  std::optional<HslaPair> found;
  bool ended = false;
  if (style.rules) {
    for (auto it = style.rules->rbegin(); it != style.rules->rend() && !found && !ended; ++it) {
      // Rules that depend on a state, a group or the dark scheme are skipped, as they do not hold
      // at all times.
      if (!it->selector.always() || it->declaration.property != PropertyId::BackgroundColor) continue;
      if (it->declaration.tag == DeclarationTag::LightDarkColor) {
        found = it->declaration.colors;
      } else if (it->declaration.tag == DeclarationTag::Typed) {
        const auto color = plain_color(it->declaration.value);
        if (!color) continue;
        if (!*color) {
          ended = true;
        } else {
          const Hsla c = rgba_to_hsla(**color);
          // A typed colour has no dark variant, so both halves of the pair get it.
          found = HslaPair{c, c};
        }
      }
    }
  }
  if (!found && !ended && style.inline_declarations) found = last_inline_background(*style.inline_declarations, ended);
  // A pair of zeros in every component is reported as having no background.
  if (found && all_zero(*found)) return std::nullopt;
  return found;
}

// Applies the same test to a bare list, without any rules. `ended` needs no check because it is
// set just when nothing is returned.
std::optional<HslaPair> background_hsla(const InlineList& declarations) {
  bool ended = false;
  std::optional<HslaPair> found = last_inline_background(declarations, ended);
  if (found && all_zero(*found)) return std::nullopt;
  return found;
}

// ---- resolution -----------------------------------------------------------------

void lower_declaration(const u::UtilityTheme& theme, const StyleDeclaration& d, u::Declarations& items) {
  using T = DeclarationTag;
  using V = u::VisualKind;
  switch (d.tag) {
    case T::Typed:
      items.push_back(u::DeclarationItem::property(d.property, d.value));
      // A width brings along a default of the current colour for its border, so a border given
      // just a width still has a colour to draw with. Outline width gets the same treatment below.
      if (is_border_width(d.property)) items.push_back(u::DeclarationItem::current_color_default(PropertyId::BorderColor));
      if (d.property == PropertyId::OutlineWidth) {
        items.push_back(u::DeclarationItem::current_color_default(PropertyId::OutlineColor));
      }
      return;
    case T::Default:
      items.push_back(u::DeclarationItem::default_value(d.property, d.value));
      if (d.property == PropertyId::OutlineWidth) {
        items.push_back(u::DeclarationItem::current_color_default(PropertyId::OutlineColor));
      }
      return;
    case T::LightDarkColor: {
      style::DeclaredValue light = color_value(d.property, hsla_to_rgba(d.colors.light));
      if (same_hsla(d.colors.light, d.colors.dark)) {
        items.push_back(u::DeclarationItem::property(d.property, std::move(light)));
      } else {
        // Both halves go into one item. Pushed as two plain properties, the second would follow
        // the first with no scheme to choose between them.
        items.push_back(u::DeclarationItem::light_dark_property(
            d.property, std::move(light), color_value(d.property, hsla_to_rgba(d.colors.dark))));
      }
      return;
    }
    case T::PartColor: return part_color(d, items);
    case T::ShadowList: items.push_back(u::DeclarationItem::visual(V::BoxShadowList, shared_or_empty(d.shadows))); return;
    case T::TextShadowList:
      items.push_back(u::DeclarationItem::visual(V::TextShadowList, shared_or_empty(d.shadows)));
      return;
    case T::Transform: return transform_parts(d, items);
    case T::TransformOrigin: {
      auto coordinate = [](std::uint8_t unit, float v) {
        return unit == 1 ? fmt::format("{}%", v * 100.0f) : fmt::format("{}px", v);
      };
      // The low byte of `word` is the unit of x and the high byte that of y, where 1 is a fraction
      // and other values are pixels. With word 0x0001 and numbers 0.5 and 10 the text is "50%
      // 10px".
      const std::string text = coordinate(d.word & 0xFF, d.numbers[0]) + " " + coordinate(d.word >> 8, d.numbers[1]);
      return push_parsed(PropertyId::TransformOrigin, text, items);
    }
    case T::GradientForm: {
      u::GradientGeometry g;
      // Forms above 3 are treated as form 0. Form 1 takes two flags from the word, form 2 has
      // fixed values, and forms 0 and 3 take their angle from the first number.
      g.form = d.byte <= 3 ? d.byte : 0;
      if (g.form == 1) {
        g.flag_a = static_cast<std::uint8_t>(d.word & 0xFF);
        g.flag_b = static_cast<std::uint8_t>(d.word >> 8);
      } else if (g.form == 2) {
        g.flag_a = 3;
        g.flag_b = 0;
        g.angle = 0.5f;
      } else {
        g.angle = d.numbers[0];
      }
      items.push_back(u::DeclarationItem::visual(V::GradientGeometry, g));
      return;
    }
    case T::GradientStopPosition: {
      // 0 is the from stop and 1 the via stop; other bytes count as the to stop.
      const V kind = d.byte == 0 ? V::GradientFromPosition : d.byte == 1 ? V::GradientViaPosition : V::GradientToPosition;
      items.push_back(u::DeclarationItem::visual(kind, d.numbers[0]));
      return;
    }
    case T::FilterClear: items.push_back(u::DeclarationItem::visual(V::FilterClear, d.byte)); return;
    case T::FontVariant:
      items.push_back(u::DeclarationItem::visual(
          V::FontVariant, u::FontVariantFlags{static_cast<std::uint8_t>(d.word & 0xFF), static_cast<std::uint8_t>(d.word >> 8)}));
      return;
    case T::AnimationPreset:
      // Presets 0 to 3 pass through, and bytes above that become 255.
      items.push_back(u::DeclarationItem::visual(V::AnimationPreset, d.byte <= 3 ? d.byte : std::uint8_t{255}));
      return;
    // A word of 3 gives "repeat(3, 1fr)", three equal tracks.
    case T::GridRepeat: return push_parsed(d.property, fmt::format("repeat({}, 1fr)", d.word), items);
    // Start and end are the same line, so a word of 2 gives "2 / 2".
    case T::GridLineSpan: return push_parsed(d.property, fmt::format("{} / {}", d.word, d.word), items);
    case T::FontSizeToken:
      if (const u::FontSizeEntry* e = u::find_key(theme.font_size, d.token)) {
        items.push_back(u::DeclarationItem::property(
            PropertyId::FontSize, style::parse_declaration(PropertyId::FontSize, style::StyleInput::num(e->size))));
        // The size's own line height goes in as a default value, not as a plain property like the
        // size itself. An entry without one leaves the line height alone.
        if (e->line_height) {
          items.push_back(u::DeclarationItem::default_value(
              PropertyId::LineHeight,
              style::DeclaredValue(style::ValueKind::LineHeight,
                                   style::LineHeightValue{style::LineHeightForm::Multiplier, *e->line_height})));
        }
      }
      return;
    case T::ShadowToken: return shadow_token(theme.shadow, d.token, V::BoxShadowList, items);
    case T::InsetShadowToken: return shadow_token(theme.inset_shadow, d.token, V::InsetShadowList, items);
    case T::TextShadowToken: return shadow_token(theme.text_shadow, d.token, V::TextShadowList, items);
    case T::RingWidth: items.push_back(u::DeclarationItem::visual(V::RingWidth, d.numbers[0])); return;
    case T::RingOffsetWidth: items.push_back(u::DeclarationItem::visual(V::RingOffsetWidth, d.numbers[0])); return;
    case T::InsetRingWidth: items.push_back(u::DeclarationItem::visual(V::InsetRingWidth, d.numbers[0])); return;
    case T::TransitionDuration:
      items.push_back(u::DeclarationItem::visual(V::TransitionDuration, d.numbers[0]));
      return;
    case T::TransitionDelay: items.push_back(u::DeclarationItem::visual(V::TransitionDelay, d.numbers[0])); return;
    case T::RingInset: items.push_back(u::DeclarationItem::visual(V::RingInset)); return;
    case T::TransformNone: items.push_back(u::DeclarationItem::visual(V::TransformNone)); return;
    case T::TranslateNone: items.push_back(u::DeclarationItem::visual(V::TranslateNone)); return;
    case T::ScaleNone: items.push_back(u::DeclarationItem::visual(V::ScaleNone)); return;
    case T::RotateNone: items.push_back(u::DeclarationItem::visual(V::RotateNone)); return;
    case T::BackgroundNone: items.push_back(u::DeclarationItem::visual(V::BackgroundNone)); return;
    case T::TransitionNone: items.push_back(u::DeclarationItem::visual(V::TransitionNone)); return;
    case T::FilterFunction: {
      u::FilterSlot slot;
      const std::uint8_t backdrop = d.word != 0 ? 1 : 0;
      std::uint8_t function = d.byte;
      std::uint8_t index = 0;
      if (function <= 6) {
        index = function;
      } else if (function == 7) {
        // Functions up to 6 use their own number as the slot index. Function 7 gets 6, or 7 for a
        // backdrop; function 8 gets 7, or 8 for a backdrop. Numbers above 8 fall back to function
        // 0 in slot 0.
        index = backdrop + 6;
      } else if (function == 8) {
        index = backdrop + 7;
      } else {
        function = 0;
      }
      float amount = d.numbers[0];
      // Function 4 takes an angle, given in degrees and stored in radians: 90 becomes about 1.571.
      if (function == 4) amount = static_cast<float>(amount * std::numbers::pi / 180.0);
      slot.function = static_cast<css::FilterKind>(function);
      slot.amount = amount;
      slot.target = backdrop;
      slot.slot = index;
      items.push_back(u::DeclarationItem::visual(V::FilterFunction, slot));
      return;
    }
    case T::DecorationLine: {
      // Bit 0 is underline and bit 1 line-through, so 3 gives both and 0 gives "none".
      // resolve_rules has already merged the bits of earlier rules under the same selector.
      const bool under = d.byte & 1, through = d.byte & 2;
      const char* text = under && through ? "underline line-through" : under ? "underline" : through ? "line-through" : "none";
      items.push_back(u::DeclarationItem::property(PropertyId::TextDecorationLine, parsed(PropertyId::TextDecorationLine, text)));
      return;
    }
    case T::TextWrap: {
      u::TextFlow flow;
      flow.kind = u::TextFlowKind::Wrap;
      flow.flag = d.byte;
      items.push_back(u::DeclarationItem::text_flow(std::move(flow)));
      return;
    }
    case T::TextPretty: {
      u::TextFlow flow;
      flow.kind = u::TextFlowKind::Pretty;
      items.push_back(u::DeclarationItem::text_flow(std::move(flow)));
      return;
    }
    case T::TransitionProperty: items.push_back(u::DeclarationItem::visual(V::TransitionGroups, d.byte)); return;
    case T::TimingFunction:
      items.push_back(u::DeclarationItem::visual(
          V::Easing, style::CubicBezierValue{d.numbers[0], d.numbers[1], d.numbers[2], d.numbers[3]}));
      return;
    case T::Spring: {
      for (std::size_t i = 0; i < 3; ++i) {
        // The three spring numbers are checked before anything is pushed. If one is zero,
        // negative, infinite or NaN, the whole declaration lowers to nothing.
        if (!(std::isfinite(d.numbers[i]) && d.numbers[i] > 0)) return;
      }
      items.push_back(u::DeclarationItem::visual(V::SpringEasing, u::Spring{d.numbers[0], d.numbers[1], d.numbers[2]}));
      return;
    }
    case T::EasingToken:
      if (const u::CubicCurve* c = u::find_key(theme.ease, d.token)) {
        items.push_back(u::DeclarationItem::visual(V::Easing, style::CubicBezierValue{c->x1, c->y1, c->x2, c->y2}));
      }
      return;
    // Markers have nothing to lower; resolve_rules collects their names itself.
    case T::GroupMarker: return;
  }
}

// Works in two passes: the first gathers the group names the style defines and its distinct
// selectors, the second lowers the rules of each selector into one compiled rule. Output follows
// the first appearance of each selector, and declarations keep their list order within it.
// `style.group_names` must cover each group index used together with group states.
u::CompiledClassesRef resolve_rules(const u::UtilityTheme& theme, const ElementStyle& style) {
  std::vector<std::string> defined;
  std::vector<StyleSelector> selectors;
  const RuleList empty;
  const RuleList& rules = style.rules ? *style.rules : empty;
  for (const StyleRule& r : rules) {
    if (r.declaration.tag == DeclarationTag::GroupMarker) {
      if (std::find(defined.begin(), defined.end(), r.declaration.token) == defined.end()) {
        defined.push_back(r.declaration.token);
      }
    } else if (std::find(selectors.begin(), selectors.end(), r.selector) == selectors.end()) {
      selectors.push_back(r.selector);
    }
  }
  std::vector<u::CompiledRule> out;
  for (const StyleSelector& sel : selectors) {
    u::Declarations lowered;
    // Starts again for each selector. Under one selector, underline (1) followed by line-through
    // (2) gives 3, so the later item names both lines; a following 0 clears them.
    std::uint8_t decoration = 0;
    for (const StyleRule& r : rules) {
      if (!(r.selector == sel) || r.declaration.tag == DeclarationTag::GroupMarker) continue;
      if (r.declaration.tag == DeclarationTag::DecorationLine) {
        // Decoration lines under one selector accumulate until one says none.
        decoration = r.declaration.byte == 0 ? 0 : static_cast<std::uint8_t>(decoration | r.declaration.byte);
        // Merged into a copy, because the rule list may be shared with other styles.
        StyleDeclaration merged = r.declaration;
        merged.byte = decoration;
        lower_declaration(theme, merged, lowered);
      } else {
        lower_declaration(theme, r.declaration, lowered);
      }
    }
    // A selector can end up with nothing, for example when its one declaration names an unknown
    // easing token; no rule is emitted for it.
    if (lowered.empty()) continue;
    std::optional<std::string> group;
    // Three outcomes: no group states leaves it unset, group states with index 0 give an empty
    // string for the unnamed group, and otherwise the name is looked up.
    if (sel.group_states != 0) group = sel.group != 0 ? std::string(name_at(style.group_names, sel.group)) : std::string();
    out.push_back(make_rule(sel, std::move(group), sel.dark == 1, std::move(lowered)));
  }
  return u::compiled_classes_from_rules(std::move(out), std::move(defined));
}

u::CompiledClassesRef ElementStyleCache::compiled(const u::UtilityTheme& theme, const ElementStyle& style) {
  // A cheap copy that shares the rule list. Holding a reference to it also protects the cache: a
  // later write to the caller's style sees a second owner and copies the list first, so the key
  // cannot change under its hash.
  ElementStyle key = style;
  // Dynamic sources are not run here. A style that has them must go through flatten first, or the
  // rules they add will be missing from the result.
  key.dynamic_sources.clear();
  const std::size_t hash = style_hash(key);
  auto [first, last] = entries_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    // The hash skips colours and numbers, so several different styles may sit under one hash and
    // each candidate needs the full comparison.
    if (styles_equal(it->second.key, key)) return it->second.classes;
  }
  // Tested before inserting, so the table can reach kLimit + 1 entries; the next miss then empties
  // it entirely and starts over.
  if (entries_.size() > kLimit) entries_.clear();
  u::CompiledClassesRef classes = resolve_rules(theme, key);
  entries_.emplace(hash, Entry{std::move(key), classes});
  return classes;
}

}  // namespace qel_core::element
