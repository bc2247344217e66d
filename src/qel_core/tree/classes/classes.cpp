#include "qel_core/tree/classes/classes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iterator>

#include "qel_core/tree/cull.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/native_values.h"
#include "qel_core/tree/overlay_stack.h"
#include "qel_core/tree/terminal_hints.h"
#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/focus_ring.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/layout/layout_style.h"
#include "qel_core/style/layout_style.h"
#include "qel_core/style/style_equality.h"
#include "qel_core/style/utility/visual_parts.h"
#include "qel_util/log.h"

namespace qel_core::tree::classes {

using tree::ElementNode;
using tree::NodeKind;
using namespace style::utility;

namespace {

constexpr css::PackedColor kOpaqueBlack = 0x000000FFu;
constexpr std::uint8_t kDisplayNone = 4;
constexpr std::uint32_t kPaintChanged = 0x01;
constexpr std::uint32_t kPaintRecord = 0x800;
constexpr std::uint32_t kImageContent = 0x10;
constexpr std::uint32_t kPlayerFit = 0x4000;

// Conditions that look above the node find nothing: the shared path's
// queries.
class NullQueries final : public ConditionQueries {
 public:
  uint16_t group_state(std::string_view) const override { return 0; }
  bool has_data_flag(std::optional<std::string_view>, std::string_view) const override { return false; }
  std::optional<float> container_width(std::string_view) const override { return std::nullopt; }
};

bool has_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

const std::vector<std::string>& group_names_of(const ElementNode& n) {
  static const std::vector<std::string> kNone;
  return n.class_state.classes ? n.class_state.classes->group_names : kNone;
}

bool has_data_flag_text(const std::vector<tree::SharedText>& flags, std::string_view flag) {
  return std::any_of(flags.begin(), flags.end(), [&](const tree::SharedText& t) { return t && *t == flag; });
}

bool data_flags_equal(const std::vector<tree::SharedText>& a, const std::vector<tree::SharedText>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const tree::SharedText& x, const tree::SharedText& y) {
    if (!x || !y) return !x && !y;
    return x == y || *x == *y;
  });
}

// The node's own questions: its ancestors' groups and containers.
class NodeQueries final : public ConditionQueries {
 public:
  NodeQueries(const Resolver& r, const tree::ElementTree& tree, std::uint32_t key) : r_(r), tree_(tree), key_(key) {}
  uint16_t group_state(std::string_view name) const override { return r_.group_state(key_, name); }
  // Without a group, the node's own flags; with one, those of the nearest
  // ancestor that defines the group.
  bool has_data_flag(std::optional<std::string_view> group, std::string_view flag) const override {
    std::uint32_t holder = key_;
    if (group) {
      holder = layout::kNoNode;
      for (std::uint32_t k = tree_.element(key_).parent; k != layout::kNoNode; k = tree_.element(k).parent) {
        if (has_name(group_names_of(tree_.element(k)), *group)) {
          holder = k;
          break;
        }
      }
      if (holder == layout::kNoNode) return false;
    }
    return has_data_flag_text(tree::node_extra_or_default(tree_.element(holder)).data_flags, flag);
  }
  std::optional<float> container_width(std::string_view name) const override {
    for (std::uint32_t k = tree_.element(key_).parent; k != layout::kNoNode; k = tree_.element(k).parent) {
      const ElementNode& a = tree_.element(k);
      if (!a.class_state.classes) continue;
      const std::vector<std::string>& names = a.class_state.classes->container_names;
      if (name.empty() ? names.empty() : !has_name(names, name)) continue;
      // A container that has not laid out yet counts as width 0.
      return r_.content_width(k).value_or(0.0f);
    }
    return std::nullopt;
  }

 private:
  const Resolver& r_;
  const tree::ElementTree& tree_;
  std::uint32_t key_;
};

std::optional<css::PackedColor> inline_color(std::span<const style::StyleValue> entries) {
  std::optional<css::PackedColor> out;
  for (const style::StyleValue& v : entries) {
    const auto* d = std::get_if<style::DeclarationEntry>(&v);
    if (!d || d->property != style::PropertyId::Color) continue;
    const style::ColorValue* c = d->value.get_if<style::ColorValue>();
    out = c && c->present ? std::optional<css::PackedColor>(c->color) : std::nullopt;
  }
  return out;
}

void apply_inline_defaults(std::span<const style::StyleValue> entries, style::ComputedStyle& style,
                           css::PackedColor current) {
  for (const style::StyleValue& v : entries) {
    if (const auto* d = std::get_if<style::ImpliedDeclarationEntry>(&v)) {
      (void)style::apply_declaration(style, d->property, d->value);
    } else if (const auto* c = std::get_if<style::ColorDependencyEntry>(&v)) {
      if (c->property != style::PropertyId::BoxShadow && c->property != style::PropertyId::Filter &&
          c->property != style::PropertyId::TextShadow) {
        apply_current_color_default(style, c->property, current);
      }
    }
  }
}

void apply_inline_values(std::span<const style::StyleValue> entries, style::ComputedStyle& style) {
  for (const style::StyleValue& v : entries) {
    if (std::holds_alternative<style::ImpliedDeclarationEntry>(v) ||
        std::holds_alternative<style::ColorDependencyEntry>(v))
      continue;
    (void)style::apply_entry(style, v);
  }
}

// The one declaration of a placeholder or selection rule, as a colour.
std::optional<css::PackedColor> single_color(const CompiledRule& rule, style::PropertyId property) {
  std::span<const DeclarationItem> items = rule.items();
  if (items.size() != 1) return std::nullopt;
  const PropertyItem* p = items[0].as_property();
  if (!p || p->property != property) return std::nullopt;
  const style::ColorValue* c = p->value.get_if<style::ColorValue>();
  if (!c || !c->present) return std::nullopt;
  return c->color;
}

style::ComputedStyle build_default_resolved() { return style::make_computed_style(); }

bool shadows_equal(const std::optional<std::vector<css::Shadow>>& a, const std::optional<std::vector<css::Shadow>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

bool spacing_values_equal(const std::optional<style::DeclaredValue>& a, const std::optional<style::DeclaredValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || style::values_equal_deep(*a, *b, style::NanRule::UnsetTolerant);
}

bool spacing_equal(const StyleExtras& a, const StyleExtras& b) {
  if (a.has_child_spacing != b.has_child_spacing) return false;
  if (!a.has_child_spacing) return true;
  const ChildSpacing& x = a.child_spacing;
  const ChildSpacing& y = b.child_spacing;
  return x.reverse_horizontal == y.reverse_horizontal && x.reverse_vertical == y.reverse_vertical &&
         x.pass_horizontal == y.pass_horizontal && x.pass_vertical == y.pass_vertical &&
         spacing_values_equal(x.horizontal, y.horizontal) && spacing_values_equal(x.vertical, y.vertical);
}

const StyleExtras& default_extras() {
  static const StyleExtras kDefault;
  return kDefault;
}

// None for the default extras, so that nodes without extras hold nothing.
std::shared_ptr<const StyleExtras> share_extras(StyleExtras&& extras) {
  if (style_extras_equal(extras, default_extras())) return nullptr;
  return std::make_shared<const StyleExtras>(std::move(extras));
}

// The display value of none in the layout style.
bool displays_none(const style::ComputedStyle& s) { return s.display == kDisplayNone; }

// The unknown classes of a class text, naming the element that has it.
void warn_unknown_classes(const ElementNode& n, const CompiledClasses& classes) {
  QEL_WARN(kLogTarget, fmt::runtime(kOnElement), unknown_classes_message(classes), node_kind_name(n.node_kind), n.id);
}

// The text element (or inline span) whose block holds `key` as an
// attachment: its parent, or past a chain of single-child hosts, the first
// ancestor in text.
std::optional<std::uint32_t> attachment_text_host(const ElementTree& tree, std::uint32_t key) {
  for (std::uint32_t at = tree.element(key).parent; at != layout::kNoNode; at = tree.element(at).parent) {
    const ElementNode& n = tree.element(at);
    if (n.node_kind == NodeKind::Text || n.inline_text) return at;
    if (n.children.size() != 1) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// ---- comparisons -------------------------------------------------------------

bool paint_equal(const style::ComputedStyle& a, const style::ComputedStyle& b) {
  records::NodePaint x, y;
  tree::fill_paint_record(x, a);
  tree::fill_paint_record(y, b);
  if (x.decorations != y.decorations) {
    if (!x.decorations || !y.decorations || !(*x.decorations == *y.decorations)) return false;
    x.decorations = y.decorations;
  }
  return x == y && a.pointer_events == b.pointer_events && a.z_index == b.z_index;
}

// The values a canvas's drawing may use in place of its own: fill,
// stroke, stroke width and dashes, and the current colour.
bool shape_paint_equal(const style::ComputedStyle& a, const style::ComputedStyle& b) {
  const bool same_dashes = a.stroke_dasharray == b.stroke_dasharray ||
                           (a.stroke_dasharray && b.stroke_dasharray && *a.stroke_dasharray == *b.stroke_dasharray);
  return a.fill == b.fill && a.stroke == b.stroke && a.stroke_width == b.stroke_width && same_dashes &&
         a.color == b.color;
}

bool transform_equal(const style::ComputedStyle& a, const style::ComputedStyle& b) {
  if (a.transform_runs != b.transform_runs) return false;
  const std::size_t n = std::min(a.transform_step_count(), a.transform_steps.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!(a.transform_steps[i] == b.transform_steps[i])) return false;
  }
  return a.transform_origin == b.transform_origin;
}

bool text_equal(const style::ComputedStyle& a, const style::ComputedStyle& b) {
  return a.color == b.color && a.font_size == b.font_size && a.letter_spacing == b.letter_spacing &&
         a.text_indent == b.text_indent && a.line_height_pixels == b.line_height_pixels &&
         a.line_height_multiplier == b.line_height_multiplier && a.line_height_factor == b.line_height_factor &&
         a.font_weight == b.font_weight && a.font_family == b.font_family &&
         a.font_feature_settings == b.font_feature_settings && a.font_style == b.font_style &&
         a.font_variant == b.font_variant && a.font_smoothing == b.font_smoothing &&
         a.text_decoration_line == b.text_decoration_line && a.text_decoration_style == b.text_decoration_style &&
         a.text_decoration_thickness == b.text_decoration_thickness &&
         a.text_underline_offset == b.text_underline_offset && a.text_decoration_color == b.text_decoration_color &&
         a.writing_direction == b.writing_direction && a.text_align_vertical == b.text_align_vertical &&
         a.text_transform == b.text_transform && a.text_align == b.text_align &&
         a.number_of_lines == b.number_of_lines && a.text_overflow == b.text_overflow &&
         a.text_shadow_color == b.text_shadow_color && a.text_shadow_offset == b.text_shadow_offset &&
         a.text_shadow_blur == b.text_shadow_blur && a.user_select == b.user_select;
}

// What a nested text's paragraph draws of its box: the background box and
// the room of its inline margins.
bool span_box_equal(const style::ComputedStyle& a, const style::ComputedStyle& b) {
  return a.background_color == b.background_color && a.border_radius == b.border_radius &&
         a.padding.top == b.padding.top && a.padding.bottom == b.padding.bottom && a.margin.left == b.margin.left &&
         a.margin.right == b.margin.right;
}

bool style_extras_equal(const StyleExtras& a, const StyleExtras& b) {
  return a.pretty == b.pretty && a.nowrap == b.nowrap && a.placeholder_color == b.placeholder_color &&
         a.selection_color == b.selection_color && a.caret_color == b.caret_color &&
         shadows_equal(a.text_shadows, b.text_shadows) && spacing_equal(a, b);
}

const style::ComputedStyle& default_resolved_style() {
  static const style::ComputedStyle kDefault = build_default_resolved();
  return kDefault;
}

// ---- the shared-style cache ----------------------------------------------------

SharedResolvedRef SharedStyleCache::find(const ResolvedStyleKey& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? SharedResolvedRef{} : it->second;
}

SharedResolvedRef SharedStyleCache::insert(const ResolvedStyleKey& key, SharedResolvedRef record) {
  if (entries_.size() >= kLimit && !entries_.contains(key)) entries_.clear();
  auto [it, inserted] = entries_.try_emplace(key, record);
  if (inserted) return {};
  return std::exchange(it->second, std::move(record));
}

void SharedStyleCache::erase_dependent(std::uint16_t mask) {
  std::erase_if(entries_, [mask](const auto& e) {
    const CompiledClassesRef& c = e.second->classes;
    return !c || (c->dependence & mask) != 0;
  });
}

ClassContext::ClassContext() { environment.platform = kRunnerPlatform; }
ClassContext::ClassContext(ClassContext&&) noexcept = default;
ClassContext& ClassContext::operator=(ClassContext&&) noexcept = default;
ClassContext::~ClassContext() = default;

// ---- the rule passes -------------------------------------------------------------

css::PackedColor run_rule_passes(const RulePassInputs& in, style::ComputedStyle& style, StyleExtras& extras) {
  const std::optional<css::PackedColor> own_inline = inline_color(in.inline_entries);
  const CompiledClasses* classes = in.classes;
  if (!classes) {
    const css::PackedColor current = own_inline.value_or(in.inherited_color.value_or(kOpaqueBlack));
    apply_inline_defaults(in.inline_entries, style, current);
    apply_inline_values(in.inline_entries, style);
    commit_current_color(style, current);
    if (in.child_spacing) apply_child_spacing(*in.child_spacing, style, 1, in.direction);
    return current;
  }
  const MatchContext& ctx = *in.context;
  const ConditionQueries& q = *in.queries;
  const bool has_inline = !in.inline_entries.empty();
  const bool follows_color = (classes->dependence & kDependsCurrentColor) != 0;
  css::PackedColor current = kOpaqueBlack;
  if (has_inline || follows_color) {
    current = current_color_from_rules(classes->rules, ctx, q, own_inline, in.inherited_color);
  }
  const css::PackedColor pass_color = follows_color ? current : kOpaqueBlack;
  std::optional<VisualPartsAccumulator> parts;
  if (classes->declaration_flags & kHasVisuals) parts.emplace(pass_color, in.ch_width);
  VisualPartsAccumulator* acc = parts ? &*parts : nullptr;

  apply_inline_defaults(in.inline_entries, style, current);
  auto styles_node = [&](const CompiledRule& r) {
    return !r.conditions.placeholder && !r.conditions.selection && rule_matches(r.conditions, ctx, q);
  };
  if (classes->declaration_flags & kHasDefaults) {
    for (const CompiledRule& r : classes->rules) {
      if (!styles_node(r)) continue;
      for (const DeclarationItem& item : r.items()) {
        if (item.kind == ItemKind::Default) {
          const PropertyItem& p = std::get<PropertyItem>(item.payload);
          (void)style::apply_declaration(style, p.property, p.value);
        } else if (item.kind == ItemKind::CurrentColorDefault) {
          apply_current_color_default(style, std::get<ColorItem>(item.payload).property, pass_color);
        }
      }
    }
  }
  bool any_important = false;
  for (const CompiledRule& r : classes->rules) {
    if (!styles_node(r)) continue;
    any_important = any_important || r.important;
    for (const DeclarationItem& item : r.items()) {
      apply_declaration_item(item, ctx.dark, r.important, pass_color, in.ch_width, style, extras, acc);
    }
  }
  if (classes->declaration_flags & kHasPlaceholderOrSelection) {
    for (const CompiledRule& r : classes->rules) {
      if (!(r.conditions.placeholder || r.conditions.selection) || !rule_matches(r.conditions, ctx, q)) continue;
      if (r.conditions.placeholder) {
        if (auto c = single_color(r, style::PropertyId::Color)) extras.placeholder_color = c;
      } else if (auto c = single_color(r, style::PropertyId::BackgroundColor)) {
        extras.selection_color = c;
      }
    }
  }
  static const UtilityTheme kDefaultTheme = default_utility_theme();
  const UtilityTheme& theme = in.theme ? *in.theme : kDefaultTheme;
  if (acc && acc->set_parts() != 0) {
    build_visual_parts(*acc, style, extras, theme, ctx.viewport_width, ctx.viewport_height, acc->set_parts());
  }
  apply_inline_values(in.inline_entries, style);
  if (has_inline || follows_color) commit_current_color(style, current);
  if (in.child_spacing) apply_child_spacing(*in.child_spacing, style, 1, in.direction);
  if (any_important) {
    if (acc) acc->clear_set_parts();
    for (const CompiledRule& r : classes->rules) {
      if (!r.important || !styles_node(r)) continue;
      for (const DeclarationItem& item : r.items()) {
        apply_declaration_item(item, ctx.dark, true, pass_color, in.ch_width, style, extras, acc);
      }
    }
    if (acc && acc->set_parts() != 0) {
      build_visual_parts(*acc, style, extras, theme, ctx.viewport_width, ctx.viewport_height, acc->set_parts());
    }
    if (follows_color) commit_current_color(style, current);
  }
  return current;
}

// ---- node questions ----------------------------------------------------------------

std::uint16_t Resolver::node_state_word(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  const NodeStyle& s = n.class_state;
  std::uint16_t w = s.state_flags | s.interaction_flags;
  if (s.hover) w |= kStateHover;
  if (s.record && s.record->group_name) w |= group_state(key, *s.record->group_name) & kStateActive;
  if ((s.interaction_flags & kStateFocus) && cx_.focus_visible) w |= kStateFocusVisible;
  return w;
}

std::uint16_t Resolver::group_state(std::uint32_t key, std::string_view name) const {
  for (std::uint32_t k = tree_.element(key).parent; k != layout::kNoNode; k = tree_.element(k).parent) {
    if (has_name(group_names_of(tree_.element(k)), name)) return node_state_word(k);
  }
  return 0;
}

bool Resolver::is_counted_child(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  if (n.node_kind == NodeKind::TextNode) return false;
  if (n.node_kind == NodeKind::Overlay) return n.parent == layout::kNoNode;
  return true;
}

namespace {

std::uint8_t position_set_of(std::uint64_t index, std::uint64_t total) {
  std::uint8_t set = (index % 2) == 0 ? kOddChild : kEvenChild;
  if (index == 0) set |= kFirstChild;
  if (index + 1 == total) set |= kLastChild;
  if (total == 1) set |= kOnlyChild;
  return set;
}

}  // namespace

std::uint8_t Resolver::position_bits(std::uint32_t key) const {
  std::uint32_t n = key;
  while (tree_.element(n).parent != layout::kNoNode &&
         (tree_.element(tree_.element(n).parent).class_state.state_byte & kForwardsPosition)) {
    n = tree_.element(n).parent;
  }
  const ElementNode& node = tree_.element(n);
  if (node.parent == layout::kNoNode) return kFirstChild | kLastChild | kOddChild | kOnlyChild;
  const ElementNode& parent = tree_.element(node.parent);
  if (node.class_state.position_set != 0 && !(parent.class_state.state_byte & kChildrenChanged)) {
    return node.class_state.position_set;
  }
  std::uint64_t before = 0;
  std::uint64_t total = 0;
  bool seen = false;
  for (std::uint32_t c : parent.children) {
    if (!tree_.contains(c) || tree_.element(c).parent != node.parent || !is_counted_child(c)) continue;
    if (c == n) seen = true;
    if (!seen) ++before;
    ++total;
  }
  return position_set_of(is_counted_child(n) ? before : 0, total);
}

std::uint8_t Resolver::resolved_direction(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  if (n.class_state.direction_setting != kInheritDirection) return n.class_state.direction_setting;
  if (n.parent != layout::kNoNode) return tree_.element(n.parent).class_state.resolved_direction;
  if (key == tree_.root()) return kLeftToRight;
  return tree_.element(tree_.root()).class_state.resolved_direction;
}

const ChildSpacing* Resolver::child_spacing_for(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  if (n.class_state.spacing_opt_out || n.parent == layout::kNoNode) return nullptr;
  const ElementNode& p = tree_.element(n.parent);
  const StyleExtras* extras = p.class_state.extras.get();
  if (!extras || !extras->has_child_spacing) return nullptr;
  for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
    if (!tree_.contains(*it) || tree_.element(*it).parent != n.parent || !is_counted_child(*it)) continue;
    if (*it == key) return nullptr;
    return is_counted_child(key) ? &extras->child_spacing : nullptr;
  }
  return nullptr;
}

std::uint8_t Resolver::position_for(std::uint32_t key, const CompiledClasses& classes, RestyleOptions options) const {
  if (!(classes.dependence & kDependsStructure)) return 0;
  return options.position_supplied ? options.position_set : position_bits(key);
}

std::optional<css::PackedColor> Resolver::inherited_color(const tree::ElementNode& n) const {
  return n.parent == layout::kNoNode ? std::nullopt : tree_.element(n.parent).class_state.current_color.get();
}

MatchContext Resolver::match_context(std::uint16_t states, std::uint8_t positions, std::uint8_t direction) const {
  MatchContext ctx;
  ctx.viewport_width = cx_.viewport_width;
  ctx.viewport_height = cx_.viewport_height;
  ctx.states = states;
  ctx.positions = positions;
  ctx.dark = cx_.environment.dark;
  ctx.reduced_motion = cx_.environment.reduced_motion;
  ctx.fine_pointer = cx_.environment.fine_pointer;
  ctx.terminal = cx_.environment.terminal;
  ctx.platform = cx_.environment.platform;
  ctx.direction = direction;
  return ctx;
}

// ---- per-node rule application -----------------------------------------------------

void Resolver::apply_class_rules(std::uint32_t key, float ch_width, RestyleOptions options, std::uint16_t exclusion,
                                 style::ComputedStyle& style, StyleExtras& extras) {
  ElementNode& n = tree_.element_mut(key);
  CompiledClassesRef classes = n.class_state.classes;
  RulePassInputs in;
  in.inline_entries = n.inline_style.entries();
  in.inherited_color = inherited_color(n);
  in.ch_width = ch_width;
  in.child_spacing = child_spacing_for(key);
  in.direction = resolved_direction(key);
  in.theme = &cx_.compiler.theme();
  if (!classes) {
    n.class_state.position_set = 0;
    run_rule_passes(in, style, extras);
    return;
  }
  const std::uint8_t set = position_for(key, *classes, options);
  const bool tracked = set != 0 && n.parent != layout::kNoNode;
  const MatchContext ctx = match_context(node_state_word(key) & uint16_t(~exclusion), set, in.direction);
  NodeQueries queries(*this, tree_, key);
  in.classes = classes.get();
  in.context = &ctx;
  in.queries = &queries;
  run_rule_passes(in, style, extras);
  record_position(key, tracked ? set : 0, tracked);
}

void Resolver::record_position(std::uint32_t key, std::uint8_t set, bool tracked) {
  tree_.element_mut(key).class_state.position_set = tracked ? set : 0;
  if (!tracked) return;
  for (std::uint32_t k = tree_.element(key).parent; k != layout::kNoNode;) {
    NodeStyle& a = tree_.element_mut(k).class_state;
    a.state_byte |= kTracksChildPositions;
    if (!(a.state_byte & kForwardsPosition)) break;
    k = tree_.element(k).parent;
  }
}

// ---- restyle --------------------------------------------------------------------------

void Resolver::restyle_node(std::uint32_t key, RestyleOptions options) {
  ++cx_.restyles;
  ElementNode& n = tree_.element_mut(key);
  CompiledClassesRef classes = n.class_state.classes;
  const bool shared = [&] {
    if (key == tree_.root()) return false;
    if (!n.inline_style.empty()) return false;
    if (n.class_state.direction_setting != kInheritDirection) return false;
    if (n.node_kind == NodeKind::Input) return false;
    if (!classes || (classes->dependence & kPerNodeDependence)) return false;
    if (child_spacing_for(key)) return false;
    if (cx_.environment.terminal && (classes->dependence & kDependsState) &&
        (node_state_word(key) & kInteractionStates)) {
      return false;
    }
    return true;
  }();
  if (shared) {
    restyle_shared(key, classes, options);
  } else {
    restyle_per_node(key, options);
  }
}

namespace {

// The state word a group node shows its members; a node that shows none
// gets no side record for it.
void set_published_group_state(ElementNode& n, std::uint16_t word) {
  if (word != n.class_marks().published_group_state) n.class_marks_mut().published_group_state = word;
}

}  // namespace

bool Resolver::needs_rule_passes(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  return key == tree_.root() || n.class_state.classes || n.class_state.record ||
         n.class_state.direction_setting != kInheritDirection || n.node_kind == NodeKind::Input ||
         child_spacing_for(key) != nullptr || n.class_marks().ch_mark != 0;
}

namespace {

// The layout records made last from shared precomputed styles on this
// thread, with the layout tree each was interned in. Elements styled by
// equal style objects arrive with one shared style record, so its layout
// part is converted and interned once for all of them; a page of several
// such styles alternates between a few records. Each style is held, so its
// address names no other record while it is kept; a style with start or
// end edges is never kept (each element resolves those in its own
// direction), nor one whose layout part is the default.
struct PrecomputedLayout {
  std::shared_ptr<const style::ComputedStyle> style;
  const layout::LayoutTree* tree = nullptr;
  layout::SharedLayoutStyle layout;
};
struct PrecomputedLayouts {
  static constexpr std::size_t kKept = 16;
  std::array<PrecomputedLayout, kKept> kept;
  std::size_t next = 0;

  const PrecomputedLayout* find(const style::ComputedStyle* style, const layout::LayoutTree* tree) const {
    for (const PrecomputedLayout& entry : kept) {
      if (entry.style.get() == style && entry.tree == tree) return &entry;
    }
    return nullptr;
  }
  void keep(PrecomputedLayout entry) {
    kept[next] = std::move(entry);
    next = (next + 1) % kKept;
  }
};
thread_local PrecomputedLayouts precomputed_layouts;

}  // namespace

void Resolver::install_precomputed(std::uint32_t key, std::shared_ptr<const style::ComputedStyle> style) {
  ++cx_.restyles;
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  s.spacing_applied = 0;
  s.position_set = 0;
  s.color_snapshot = inherited_color(n);
  set_style_extras(key, nullptr);
  layout::LayoutTree& layout_tree = tree_.layout_tree();
  if (const PrecomputedLayout* kept = precomputed_layouts.find(style.get(), &layout_tree)) {
    install(key, std::move(style), kept->layout);
    return;
  }
  // Start and end edges land on the sides of the node's direction; the
  // given style may be shared, so a copy takes them (only a style that
  // declares one is copied).
  const bool logical = style::has_logical_edges(*style);
  if (logical) {
    style::ComputedStyle resolved = *style;
    style::resolve_logical_edges(resolved, direction_of(key, *style));
    style = std::make_shared<const style::ComputedStyle>(std::move(resolved));
  }
  layout::SharedLayoutStyle layout = layout_tree.intern(layout::LayoutStyleRecord{style::to_layout_style(*style)});
  if (!logical && layout.get() != layout_tree.default_style().get()) {
    precomputed_layouts.keep(PrecomputedLayout{style, &layout_tree, layout});
  }
  install(key, std::move(style), std::move(layout));
}

void Resolver::restyle_shared(std::uint32_t key, const CompiledClassesRef& classes, RestyleOptions options) {
  const ElementNode& n = tree_.element(key);
  const std::uint8_t set = position_for(key, *classes, options);
  const bool tracked = set != 0 && n.parent != layout::kNoNode;
  const std::uint8_t direction = resolved_direction(key);
  const std::uint16_t state = (classes->dependence & kDependsState) ? node_state_word(key) : 0;
  const std::optional<css::PackedColor> inherited = inherited_color(n);
  const ResolvedStyleKey style_key = make_style_key(*classes, cx_.environment, cx_.viewport_width,
                                                    cx_.viewport_height, direction, state, set, inherited);
  SharedResolvedRef record = cx_.shared_styles.find(style_key);
  if (record) {
    ++cx_.shared_styles.hits;
  } else {
    ++cx_.shared_styles.misses;
    style::ComputedStyle style = default_resolved_style();
    StyleExtras extras;
    const MatchContext ctx = match_context(state, set, direction);
    const NullQueries queries;
    RulePassInputs in;
    in.classes = classes.get();
    in.context = &ctx;
    in.queries = &queries;
    in.inherited_color = inherited;
    in.theme = &cx_.compiler.theme();
    run_rule_passes(in, style, extras);
    // Classes with start or end edges depend on the direction, which is
    // then part of the cache key.
    style::resolve_logical_edges(style, style.direction == kInheritDirection ? direction : style.direction);
    auto no_inset = [](const std::array<std::uint8_t, 4>& a) {
      return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == style::kNoEnvInset; });
    };
    const bool cacheable = style.direction == kInheritDirection && no_inset(style.margin_env_insets) &&
                           no_inset(style.padding_env_insets);
    std::shared_ptr<const StyleExtras> shared_extras = share_extras(std::move(extras));
    layout::SharedLayoutStyle layout =
        tree_.layout_tree().intern(layout::LayoutStyleRecord{style::to_layout_style(style)});
    auto shared_style = std::make_shared<const style::ComputedStyle>(std::move(style));
    if (!cacheable) {
      note_shared_restyle(key, set, tracked);
      set_style_extras(key, std::move(shared_extras));
      install(key, std::move(shared_style), std::move(layout));
      return;
    }
    record = SharedResolvedRef::make();
    record->classes = classes;
    record->style = std::move(shared_style);
    record->layout = std::move(layout);
    record->extras = std::move(shared_extras);
    record->direction = direction;
    cx_.shared_styles.insert(style_key, record);
  }
  note_shared_restyle(key, set, tracked);
  set_style_extras(key, record->extras);
  install(key, record->style, record->layout);
}

void Resolver::note_shared_restyle(std::uint32_t key, std::uint8_t set, bool tracked) {
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  s.spacing_applied = 0;
  s.color_snapshot = inherited_color(n);
  if (n.class_marks().ch_mark) {
    n.class_marks_mut().ch_mark = 0;
    --cx_.ch_marked;
  }
  record_position(key, set, tracked);
}

float usable_width(float w) {
  // A width that cannot be measured (NaN, zero, negative) counts as the
  // default.
  return w > 0 ? w : kDefaultChWidth;
}

float Resolver::measure_ch(std::uint32_t key, const style::ComputedStyle& own) const {
  if (!cx_.measure_zero) return kDefaultChWidth;
  return usable_width(cx_.measure_zero(tree_, tree_.element(key).parent, own));
}

void Resolver::restyle_per_node(std::uint32_t key, RestyleOptions options) {
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  style::ComputedStyle start = default_resolved_style();
  const ChildSpacing* spacing = child_spacing_for(key);
  const std::uint8_t direction = resolved_direction(key);
  if (spacing) apply_child_spacing(*spacing, start, 0, direction);
  s.spacing_applied = spacing ? 1 : 0;
  s.color_snapshot = inherited_color(n);
  const bool ch = s.classes && (s.classes->dependence & kDependsCharWidth);
  // A node measured before starts from the width it was styled with.
  const bool measured_before = n.class_marks().ch_mark != 0;
  if (std::uint8_t(ch) != n.class_marks().ch_mark) {
    cx_.ch_marked += ch ? 1 : -1;
    n.class_marks_mut().ch_mark = ch ? 1 : 0;
  }
  style::ComputedStyle result = start;
  StyleExtras extras;
  float ch_width = kDefaultChWidth;
  if (!ch) {
    apply_class_rules(key, ch_width, options, 0, result, extras);
  } else {
    // The width of "0" depends on the font the classes choose, which may
    // depend on the width: run until a pass measures the width it used, at
    // most kMaxChPasses times, keeping the last pass. A width that cannot
    // be measured is used as the default but never ends the loop early.
    ch_width = measured_before ? usable_width(n.class_marks().ch_width) : measure_ch(key, default_resolved_style());
    for (int pass = 0; pass < kMaxChPasses; ++pass) {
      result = start;
      extras = StyleExtras{};
      apply_class_rules(key, ch_width, options, 0, result, extras);
      const float measured = cx_.measure_zero ? cx_.measure_zero(tree_, tree_.element(key).parent, result) : ch_width;
      if (measured == ch_width) break;
      if (pass + 1 < kMaxChPasses) ch_width = usable_width(measured);
    }
    ClassMarks& marked = tree_.element_mut(key).class_marks_mut();
    marked.ch_width = ch_width;
    // Listed once: the frame update measures every listed node each turn,
    // except one restyled since the last check, which measured just now.
    marked.ch_fresh = 1;
    marked.ch_text_epoch = cx_.text_epoch;
    if (!marked.ch_listed) {
      marked.ch_listed = 1;
      cx_.ch_nodes.emplace_back(key, tree_.element(key).id);
    }
  }
  style::resolve_logical_edges(result, direction_of(key, result));
  set_style_extras(key, share_extras(std::move(extras)));
  layout::SharedLayoutStyle layout =
      tree_.layout_tree().intern(layout::LayoutStyleRecord{style::to_layout_style(result)});
  install(key, std::make_shared<const style::ComputedStyle>(std::move(result)), std::move(layout));
}

namespace {

// The kinds whose layout input is derived from the style their classes
// give: scroll views and lists scroll or clip their content, inputs clip
// their text, cells span their parent across its axis. They keep that style
// as their base layout style.
bool derives_layout_input(const ElementNode& n) {
  return n.node_kind == NodeKind::Input || n.node_kind == NodeKind::List || n.node_kind == NodeKind::Cell ||
         (n.node_kind == NodeKind::Scroll && n.scroll_view());
}

}  // namespace

layout::SharedLayoutStyle Resolver::layout_input(std::uint32_t key, layout::SharedLayoutStyle base) {
  const ElementNode& n = tree_.element(key);
  using qel_layout::Overflow;
  // The node lays out in its resolved direction, its own or the one it
  // inherits.
  const qel_layout::Direction direction =
      n.class_state.resolved_direction == kRightToLeft ? qel_layout::Direction::rtl : qel_layout::Direction::ltr;
  if (!derives_layout_input(n)) {
    if (base->layout.direction == direction) return base;
    layout::LayoutStyleRecord record = *base;
    record.layout.direction = direction;
    return tree_.layout_tree().intern(record);
  }
  layout::LayoutStyleRecord record = *base;
  qel_layout::LayoutStyle& l = record.layout;
  l.direction = direction;
  if (n.node_kind == NodeKind::Input) {
    // An input clips its text.
    l.overflow = {Overflow::clip, Overflow::clip};
  } else if (n.node_kind == NodeKind::Cell) {
    // A cell is placed by its list, out of any flow, and spans the list
    // across its axis: as high as a horizontal list (or scroll view), as
    // wide as any other parent. In a list, whose rows are laid out as roots
    // of their own, that is the cross size the row is laid out at.
    const ElementNode* parent = n.parent != layout::kNoNode ? &tree_.element(n.parent) : nullptr;
    const bool across_height = parent && parent->scroll_view() && parent->scroll_view()->horizontal;
    l.position = qel_layout::Position::absolute;
    (across_height ? l.size.height : l.size.width) = qel_layout::Length::percent(1.0f);
  } else if (n.node_kind == NodeKind::List) {
    // A list's rows are windowed and placed by the list layout; the list
    // clips them on both axes.
    l.overflow = {Overflow::hidden, Overflow::hidden};
  } else if (n.scroll_view()->horizontal) {
    // A scroll view scrolls along its axis; a horizontal one lays its
    // content out in a row, and right to left it mirrors its paddings and
    // borders instead of reversing the row, so that the content's start
    // stays at scroll offset 0.
    l.overflow.width = Overflow::scroll;
    l.flex_direction = qel_layout::FlexDirection::row;
    if (n.class_state.resolved_direction == kRightToLeft) {
      std::swap(l.padding.left, l.padding.right);
      std::swap(l.border.left, l.border.right);
      l.direction = qel_layout::Direction::ltr;
    }
  } else {
    l.overflow.height = Overflow::scroll;
  }
  return tree_.layout_tree().intern(record);
}

bool Resolver::store_layout_input(std::uint32_t key, layout::SharedLayoutStyle base) {
  const ElementNode& n = tree_.element(key);
  if (!tree_.layout_tree().store_style(*n.layout, layout_input(key, std::move(base)))) return false;
  cx_.layout_changed = true;
  return true;
}

bool Resolver::refresh_layout_input(std::uint32_t key) {
  const ElementNode& n = tree_.element(key);
  if (!n.layout || !derives_layout_input(n)) return false;
  return store_layout_input(key, n.extra && n.extra->base_layout ? n.extra->base_layout
                                                                 : tree_.layout_tree().default_style());
}

// ---- direction ------------------------------------------------------------------------

std::uint8_t Resolver::direction_now(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  return direction_of(key, n.computed_style ? *n.computed_style : default_resolved_style());
}

bool Resolver::direction_dependent(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  if (n.class_state.classes && (n.class_state.classes->dependence & style::utility::kDependsDirection)) return true;
  // The spacing a parent puts between its children goes on the side the
  // direction gives it.
  if (child_spacing_for(key)) return true;
  // Start and end edges land on the sides the direction gives them.
  return n.computed_style && style::has_logical_edges(*n.computed_style);
}

void Resolver::direction_reached(std::uint32_t key) {
  const ElementNode& n = tree_.element(key);
  switch (n.node_kind) {
    // Right to left, an input's text runs the other way, and a text's
    // paragraph starts on the right.
    case NodeKind::Input: input_text_changed(key); return;
    case NodeKind::Text: tree_.mark_text_block_dirty(key); return;
    case NodeKind::List:
    case NodeKind::Scroll:
      if (cx_.scroll_direction) cx_.scroll_direction(key);
      return;
    default: return;
  }
}

void Resolver::input_text_changed(std::uint32_t key) {
  if (cx_.measure_input && tree_.element(key).mounted) {
    cx_.measure_input(key);
    tree_.invalidate_node(key, tree::dirty::kInputProps);
    return;
  }
  tree_.invalidate_node(key, tree::dirty::kTextBlockState | tree::dirty::kInputProps);
}

void Resolver::apply_direction(std::uint32_t key, std::uint8_t direction) {
  tree_.element_mut(key).class_state.resolved_direction = direction;
  const ElementNode& n = tree_.element(key);
  if (n.layout) {
    if (derives_layout_input(n)) {
      (void)refresh_layout_input(key);
    } else {
      (void)store_layout_input(key, tree_.layout_tree().node(*n.layout).style);
    }
  }
  direction_reached(key);
}

void Resolver::refresh_direction(std::uint32_t key) {
  std::vector<std::uint32_t> stack{key};
  while (!stack.empty()) {
    const std::uint32_t k = stack.back();
    stack.pop_back();
    if (!tree_.contains(k)) qel_util::invariant_stop(layout::kInvalidKey);
    const std::uint8_t direction = direction_now(k);
    // A node that keeps its direction keeps its subtree's.
    if (direction == tree_.element(k).class_state.resolved_direction) continue;
    if (direction_dependent(k)) {
      // The restyle stores the direction and hands it down.
      restyle_node(k);
      continue;
    }
    apply_direction(k, direction);
    const auto& children = tree_.element(k).children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (tree_.contains(*it) && tree_.element(*it).parent == k) stack.push_back(*it);
    }
  }
}

std::uint8_t Resolver::direction_of(std::uint32_t key, const style::ComputedStyle& style) const {
  return style.direction == kInheritDirection ? resolved_direction(key) : style.direction;
}

namespace {

// Adds an env() inset to a length edge; a percentage (and an automatic
// margin) keeps its value.
template <class Edge>
void add_inset_to_edge(Edge& edge, float value) {
  switch (edge.kind) {
    case qel_layout::LengthKind::pixels: edge.value += value; return;
    case qel_layout::LengthKind::percent:
    case qel_layout::LengthKind::automatic: return;
    default: qel_util::invariant_stop("an edge with an env() inset is neither a length, a percentage nor auto");
  }
}

}  // namespace

layout::SharedLayoutStyle Resolver::add_env_insets(std::uint32_t key, const style::ComputedStyle& style,
                                                   layout::SharedLayoutStyle layout) {
  ElementNode& n = tree_.element_mut(key);
  // Most styles take no inset: that is told from the eight unit bytes as
  // two words, without copying them.
  const auto word_of = [](const std::array<std::uint8_t, 4>& a) { return std::bit_cast<std::uint32_t>(a); };
  constexpr std::uint32_t kNoInsets = std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{
      style::kNoEnvInset, style::kNoEnvInset, style::kNoEnvInset, style::kNoEnvInset});
  if (word_of(style.padding_env_insets) == kNoInsets && word_of(style.margin_env_insets) == kNoInsets) {
    if (n.class_state.env_user) {
      n.class_state.env_user = 0;
      if (cx_.env_insets) cx_.env_insets->drop_user(n.id);
    }
    return layout;
  }
  std::array<std::uint8_t, 8> units{};
  std::copy(style.padding_env_insets.begin(), style.padding_env_insets.end(), units.begin());
  std::copy(style.margin_env_insets.begin(), style.margin_env_insets.end(), units.begin() + 4);
  std::array<float, 8> values{};
  EnvInsetCache cache;
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] != style::kNoEnvInset && cx_.env_insets) values[i] = cx_.env_insets->inset(n.id, units[i], cache);
  }
  if (cx_.env_insets) {
    cx_.env_insets->note_user(n.id, units, values);
    n.class_state.env_user = 1;
  }
  layout::LayoutStyleRecord record = *layout;
  qel_layout::LayoutStyle& l = record.layout;
  // Sides in the order top, right, bottom, left.
  qel_layout::Length* padding[4] = {&l.padding.top, &l.padding.right, &l.padding.bottom, &l.padding.left};
  qel_layout::Length* margin[4] = {&l.margin.top, &l.margin.right, &l.margin.bottom, &l.margin.left};
  for (std::size_t i = 0; i < 4; ++i) {
    if (units[i] != style::kNoEnvInset) add_inset_to_edge(*padding[i], values[i]);
    if (units[i + 4] != style::kNoEnvInset) add_inset_to_edge(*margin[i], values[i + 4]);
  }
  return tree_.layout_tree().intern(record);
}

// ---- installing a result --------------------------------------------------------------

namespace {

// What differs between an element's old computed style and its new one, as
// installing the new one asks of every element (what only canvases and
// nested texts ask is compared for them alone). Each answer depends on the
// two styles' values alone.
struct StyleChanges {
  bool paint = false;        // the paint record, the pointer events or the z-index
  bool transform = false;
  bool shown = false;        // displaying none or not
  bool fit = false;          // the object fit
  bool position = false;     // the object position
  bool text = false;
  bool depth = false;  // the perspective
  bool pointer = false;
  bool accent = false;
  bool sticky = false;     // the sticky position, or a sticky element's insets
  bool direction = false;  // the declared direction
  bool align = false;      // the vertical alignment in a line of text
};

StyleChanges compare_styles(const style::ComputedStyle& old, const style::ComputedStyle& now) {
  StyleChanges c;
  c.paint = !paint_equal(old, now);
  c.transform = !transform_equal(old, now);
  c.shown = displays_none(old) != displays_none(now);
  c.fit = old.object_fit != now.object_fit;
  c.position = !(old.object_position == now.object_position);
  c.text = !text_equal(old, now);
  c.depth = old.perspective != now.perspective;
  c.pointer = old.pointer_events != now.pointer_events;
  c.accent = old.accent_color != now.accent_color;
  c.sticky = old.position_sticky != now.position_sticky || (now.position_sticky && !(old.inset == now.inset));
  c.direction = old.direction != now.direction;
  c.align = old.vertical_align != now.vertical_align;
  return c;
}

// The comparisons made last on this thread, by the two styles' records (an
// old style of none is the default one). Elements given one shared style
// make the same comparison again and again: a page of equal style objects
// compares each of its few styles with the default once. Each style is
// held, so its address names no other record while it is kept.
struct StyleChangeEntry {
  std::shared_ptr<const style::ComputedStyle> old_style;
  std::shared_ptr<const style::ComputedStyle> new_style;
  StyleChanges changes;
};
struct RecentStyleChanges {
  static constexpr std::size_t kKept = 8;
  std::array<StyleChangeEntry, kKept> kept;
  std::size_t next = 0;
  std::size_t last = 0;

  const StyleChanges& get(const std::shared_ptr<const style::ComputedStyle>& old_style,
                          const std::shared_ptr<const style::ComputedStyle>& new_style) {
    auto same = [&](const StyleChangeEntry& e) {
      return e.new_style.get() == new_style.get() && e.old_style.get() == old_style.get() && e.new_style;
    };
    if (same(kept[last])) return kept[last].changes;
    for (std::size_t i = 0; i < kKept; ++i) {
      if (same(kept[i])) {
        last = i;
        return kept[i].changes;
      }
    }
    last = next;
    next = (next + 1) % kKept;
    kept[last] = StyleChangeEntry{old_style, new_style,
                                  compare_styles(old_style ? *old_style : default_resolved_style(), *new_style)};
    return kept[last].changes;
  }
};
thread_local RecentStyleChanges recent_style_changes;

}  // namespace

namespace {

// Whether the element is left out of what shows as a whole: its layout
// style displays none, or on terminal cells it is a box too small to keep
// its cells for its size class. An element without a layout node is not.
bool compact_state(const ElementTree& tree, const ElementNode& n) {
  if (!n.layout) return false;
  const layout::LayoutTree& layout_tree = tree.layout_tree();
  const layout::LayoutNode& node = layout_tree.node(*n.layout);
  if (!node.style) return false;
  const qel_layout::LayoutStyle& s = node.style->layout;
  if (layout::displays_none(s)) return true;
  return layout_tree.terminal().has_value() &&
         layout::meets_min_hit_size(s.size.width, s.size.height, node.terminal_hints.icon_class());
}

}  // namespace

void Resolver::install(std::uint32_t key, std::shared_ptr<const style::ComputedStyle> style,
                       layout::SharedLayoutStyle layout) {
  ElementNode& n = tree_.element_mut(key);
  const std::shared_ptr<const style::ComputedStyle>& stored = n.computed_style;
  const std::optional<css::PackedColor> inherited = inherited_color(n);
  const std::optional<css::PackedColor> color_out = style->color.present ? std::optional(style->color.color) : inherited;
  const bool color_changed = color_out != n.class_state.current_color.get();
  n.class_state.current_color = color_out;
  const std::uint8_t old_direction = n.class_state.resolved_direction;
  n.class_state.resolved_direction = direction_of(key, *style);
  const bool direction_changed = old_direction != n.class_state.resolved_direction;
  const bool was_compact = compact_state(tree_, n);
  layout = add_env_insets(key, *style, std::move(layout));
  if (derives_layout_input(n)) node_extra_mut(n).base_layout = layout;
  layout = layout_input(key, std::move(layout));
  // Every record on the way here came from this tree's intern.
  if (n.layout && tree_.layout_tree().store_style(*n.layout, layout)) cx_.layout_changed = true;
  // What differs, once the style changes at all.
  const StyleChanges* changes = stored.get() != style.get() ? &recent_style_changes.get(stored, style) : nullptr;
  // A node that never had a style keeps none while its result changes
  // nothing of the default.
  const bool stays_default = changes && !stored && layout.get() == tree_.layout_tree().default_style().get() &&
                             !changes->paint && shape_paint_equal(default_resolved_style(), *style) &&
                             !changes->transform && !changes->text &&
                             !changes->fit && !changes->position && !changes->direction && !changes->depth &&
                             !changes->accent && !changes->align;
  if (changes && !stays_default) {
    const StyleChanges c = *changes;
    std::uint32_t bits = 0;
    if (c.paint) bits |= kPaintChanged | kPaintRecord;
    // A canvas paints its drawing again with the new values.
    const style::ComputedStyle& old = stored ? *stored : default_resolved_style();
    if (n.node_kind == NodeKind::Canvas && !shape_paint_equal(old, *style)) bits |= kPaintRecord;
    if (c.transform) bits |= kPaintChanged;
    // Children beyond its box reach past it only while it does not clip.
    if (n.mounted && (old.overflow != 0) != (style->overflow != 0)) tree_.commit_marks().bounds_dirty.push_back(key);
    // The paint record hides an element that displays none.
    if (c.shown) bits |= kPaintChanged | kPaintRecord;
    // Left out or shown again as a whole (on terminal cells also by its
    // size), an element that is no layer of its own paints anew.
    const bool compact_changed = compact_state(tree_, n) != was_compact;
    if (compact_changed && !tree::is_layer(n)) bits |= kPaintChanged;
    // How media content fills its box: an image draws its content again, a
    // video player is told.
    if (n.node_kind == NodeKind::Image && (c.fit || c.position)) {
      bits |= kImageContent;
    } else if (n.node_kind == NodeKind::Video && c.fit) {
      bits |= kPlayerFit;
    }
    const bool text_changed = c.text;
    const bool depth_changed = c.depth;
    const bool span_changed = n.inline_text && n.node_kind == NodeKind::Text && !span_box_equal(old, *style);
    if (text_changed) ++cx_.text_epoch;
    const bool pointer_changed = c.pointer;
    // A native component's view is told its accent colour.
    const bool accent_changed = n.node_kind == NodeKind::Native && c.accent;
    const bool sticky_changed = c.sticky;
    // The z-index places its view among its siblings' (a sticky position
    // does once the sticky phase registers its offsets).
    const std::pair<std::int32_t, bool> stacking = node_stacking(n);
    n.set_z_index(style->z_index);
    n.computed_style = std::move(style);
    tree_.restack(key, stacking);
    if (pointer_changed) cx_.pointer_events_changed.push_back(key);
    if (sticky_changed) cx_.sticky_changed.push_back(key);
    request_hosting(key);
    // A transform, a fixed or sticky position may take it outside its box.
    tree::update_node_visibility(tree_, key);
    if (compact_changed) {
      // The layers below show or hide with it, and so may the modals; a
      // layer of its own is looked at again with them.
      if (tree::is_layer(n)) tree_.overlays().dirty_roots.push_back(key);
      if (n.overlay_descendants() != 0) tree::sync_overlay_node(tree_, key);
      if (!tree_.modal_registry().empty()) tree_.commit_marks().modal_display_changed = true;
    }
    if (bits) tree_.invalidate_node(key, bits);
    (void)update_terminal_hints(tree_, key);
    if (accent_changed) sync_accent_color(tree_, key);
    // The children seen in the element's perspective take the new one.
    if (depth_changed) {
      for (std::uint32_t c : tree_.element(key).children) {
        if (tree_.contains(c) && tree_.element(c).parent == key && tree::rotates_in_depth(tree_.element(c))) {
          tree_.invalidate_node(c, tree::dirty::kTransform);
        }
      }
    }
    // Where an element sits in its line is the text block's to lay out: an
    // inline span's block, or the block an attachment stands in.
    if (c.align) {
      if (n.inline_text && n.node_kind != NodeKind::Text) {
        tree_.mark_text_block_dirty(key);
      } else if (!n.inline_text) {
        if (const std::optional<std::uint32_t> host = attachment_text_host(tree_, key)) tree_.mark_text_block_dirty(*host);
      }
    }
    if (text_changed && n.node_kind == NodeKind::Input) {
      // An input's text is measured and shown in its text style.
      input_text_changed(key);
    } else if ((text_changed && (n.node_kind == NodeKind::Text || n.inline_text)) || span_changed) {
      tree_.mark_text_block_dirty(key);
    }
    // The text elements and inputs below that inherit what changed.
    if (text_changed) tree_.refresh_inherited_context(key);
  }
  if (direction_changed) direction_reached(key);
  if (!color_changed && !direction_changed) return;
  // The children that read the colour are restyled with it (and take the
  // direction in the same restyle); the direction reaches every other
  // child that inherits it, which is restyled only when its style depends
  // on it.
  const std::vector<std::uint32_t> children = tree_.element(key).children.to_vector();
  for (std::uint32_t c : children) {
    if (!tree_.contains(c) || tree_.element(c).parent != key) continue;
    const ElementNode& child = tree_.element(c);
    const CompiledClasses* cc = child.class_state.classes.get();
    const bool color_reads = color_changed && ((cc && (cc->dependence & kDependsCurrentColor)) ||
                                               child.class_state.current_color.get() != color_out);
    if (color_reads && (cc || child.computed_style)) {
      // Restyled once in the frame update's restyle phase, however often
      // the colour changes before it.
      if (!child.class_state.color_recheck_queued) {
        tree_.element_mut(c).class_state.color_recheck_queued = true;
        cx_.color_rechecks.emplace_back(c, child.id);
      }
      if (direction_changed) refresh_direction(c);
      continue;
    }
    // A child without style only passes the colour on.
    if (color_reads) tree_.element_mut(c).class_state.current_color = color_out;
    if (direction_changed) refresh_direction(c);
  }
}

void Resolver::request_hosting(std::uint32_t key) {
  ElementNode& n = tree_.element_mut(key);
  const bool wants = n.computed_style && n.computed_style->position_fixed;
  if (node_extra_or_default(n).layer == wants) return;
  node_extra_mut(n).layer = wants;
  cx_.hosting_requests.emplace_back(key, n.id);
}

// ---- style extras ----------------------------------------------------------------------

void Resolver::set_style_extras(std::uint32_t key, std::shared_ptr<const StyleExtras> extras) {
  ElementNode& n = tree_.element_mut(key);
  std::shared_ptr<const StyleExtras>& slot = n.class_state.extras;
  if (slot == extras) return;
  const StyleExtras& old_value = slot ? *slot : default_extras();
  const StyleExtras& new_value = extras ? *extras : default_extras();
  if (style_extras_equal(old_value, new_value)) {
    slot = std::move(extras);
    return;
  }
  std::shared_ptr<const StyleExtras> old = std::exchange(slot, std::move(extras));
  extras_changed(key, old.get(), tree_.element(key).class_state.extras.get());
}

void Resolver::extras_changed(std::uint32_t key, const StyleExtras* old_extras, const StyleExtras* new_extras) {
  const StyleExtras& a = old_extras ? *old_extras : default_extras();
  const StyleExtras& b = new_extras ? *new_extras : default_extras();
  const ElementNode& n = tree_.element(key);
  const bool text_change = a.nowrap != b.nowrap || a.pretty != b.pretty;
  const bool selection_change = a.selection_color != b.selection_color;
  if (n.node_kind == NodeKind::Text && (text_change || selection_change)) tree_.mark_text_block_dirty(key);
  // The text-flow settings are inherited by the text below.
  if (text_change) tree_.refresh_inherited_context(key);
  if (n.node_kind == NodeKind::Input && a.placeholder_color != b.placeholder_color)
    tree_.invalidate_node(key, tree::dirty::kInputProps);
  if (spacing_equal(a, b)) return;
  if (tree_.element(key).class_state.state_byte & kChildrenChanged) {
    tree_.element_mut(key).class_state.state_byte &= uint8_t(~kChildrenChanged);
    refresh_child_positions(key);
  }
  const std::vector<std::uint32_t> children = tree_.element(key).children.to_vector();
  for (std::uint32_t c : children) {
    if (!tree_.contains(c) || tree_.element(c).parent != key) continue;
    if (!is_counted_child(c) || tree_.element(c).inline_text) continue;
    restyle_node(c);
  }
}

// ---- class records -------------------------------------------------------------------

void Resolver::apply_class_text(std::uint32_t key, std::optional<std::string_view> text) {
  ElementNode& n = tree_.element_mut(key);
  if (!n.class_state.record) n.class_state.record = std::make_unique<NodeClasses>();
  if (text) n.class_state.record->class_text = std::string(*text);
  ClassCompiler::Compiled compiled = cx_.compiler.compile_class_string(class_input(*n.class_state.record));
  if (compiled.compiled_now && cx_.warn_unknown && !compiled.classes->unknown_tokens.empty()) {
    warn_unknown_classes(n, *compiled.classes);
  }
  set_node_classes(key, std::move(compiled.classes));
}

void Resolver::apply_class_list(std::uint32_t key, std::vector<std::shared_ptr<const std::string>> list) {
  ElementNode& n = tree_.element_mut(key);
  if (!n.class_state.record) n.class_state.record = std::make_unique<NodeClasses>();
  n.class_state.record->class_list = std::move(list);
  apply_class_text(key, std::nullopt);
}

std::string class_input(const NodeClasses& classes) {
  if (classes.class_list.empty() && classes.extra_classes.empty()) return classes.class_text;
  std::string input = classes.class_text;
  for (const std::shared_ptr<const std::string>& entry : classes.class_list) {
    input += ' ';
    if (entry) input += *entry;
  }
  for (const std::string& extra : classes.extra_classes) {
    input += ' ';
    input += extra;
  }
  return input;
}

void Resolver::set_extra_classes(std::uint32_t key, std::vector<std::string> classes) {
  ElementNode& n = tree_.element_mut(key);
  if (!n.class_state.record) {
    if (classes.empty()) return;
    n.class_state.record = std::make_unique<NodeClasses>();
  }
  if (n.class_state.record->extra_classes == classes) return;
  n.class_state.record->extra_classes = std::move(classes);
  apply_class_text(key, std::nullopt);
}

void Resolver::set_element_style(std::uint32_t key, std::shared_ptr<const element::ElementStyle> style) {
  ElementNode& n = tree_.element_mut(key);
  if (!style && !n.class_state.record) return;
  if (!n.class_state.record) {
    n.class_state.record = std::make_unique<NodeClasses>();
    n.class_state.record->own = n.class_state.classes;
  }
  NodeClasses& r = *n.class_state.record;
  const bool same = r.element_style == style || (r.element_style && style && element::styles_equal(*r.element_style, *style));
  if (same) return;
  CompiledClassesRef compiled;
  if (style) {
    // Dynamic sources run into a flattened copy first; the cache sets them
    // aside when it looks the result up.
    compiled = style->dynamic_sources.empty() ? cx_.element_styles.compiled(cx_.compiler.theme(), *style)
                                              : cx_.element_styles.compiled(cx_.compiler.theme(), element::flatten(*style));
    if (compiled && compiled->rules.empty() && compiled->group_names.empty()) compiled = {};
  }
  r.element_style = std::move(style);
  r.style_classes = std::move(compiled);
  set_node_classes(key, r.own);
}

void Resolver::set_node_classes(std::uint32_t key, CompiledClassesRef classes) {
  ElementNode& n = tree_.element_mut(key);
  if (n.class_state.record) {
    n.class_state.record->own = classes;
    if (n.class_state.record->style_classes) {
      classes = cx_.merged_classes.merge(classes, n.class_state.record->style_classes);
    }
    if (n.class_state.record->state_classes) {
      classes = cx_.merged_classes.merge(classes, n.class_state.record->state_classes);
    }
  }
  if (n.class_state.classes.get() == classes.get()) return;
  const std::vector<std::string> old_containers =
      n.class_state.classes ? n.class_state.classes->container_names : std::vector<std::string>{};
  add_subtree_dependents(key, false);
  const bool was_group = n.class_state.classes && !n.class_state.classes->group_names.empty();
  constexpr std::uint16_t kTracked = kStateActive | kStateHover | kStateFocus;
  constexpr std::uint16_t kRegionStates = kStateActive | kStateHover;
  const std::uint16_t old_tracked = n.class_state.classes ? n.class_state.classes->tracked_states & kTracked : 0;
  n.class_state.classes = std::move(classes);
  const CompiledClasses* now = n.class_state.classes.get();
  // What the platform and the environment changes read of the classes:
  // whether hover is tracked, and the environment inputs they depend on.
  const bool tracks_hover = now && (now->tracked_states & kStateHover);
  n.interaction_needs = std::uint8_t((n.interaction_needs & ~tree::kNeedHover) | (tracks_hover ? tree::kNeedHover : 0));
  n.environment_dependencies = std::uint8_t(now ? now->dependence & 0xFF : 0);
  add_subtree_dependents(key, true);
  // States the classes no longer follow are dropped: a node that stops
  // tracking active leaves the pressed list.
  const std::uint16_t new_tracked = now ? now->tracked_states & kTracked : 0;
  // The view reports the pressed and hovered states the classes follow
  // (focus it always reports).
  const std::uint16_t reported = new_tracked & kRegionStates;
  if (reported != n.reported_states) {
    n.reported_states = reported;
    if (n.mounted) tree_.view_updates().emplace_back(records::SetInputFlags{n.id, reported});
  }
  // A nested text's press and hover region follows what its classes track.
  if (n.inline_text && n.node_kind == NodeKind::Text && (old_tracked & kRegionStates) != (new_tracked & kRegionStates))
    tree_.mark_text_block_dirty(key);
  const std::uint16_t dropped = old_tracked & std::uint16_t(~new_tracked) & (kStateActive | kStateHover);
  if (dropped) {
    const records::NodeId id = n.id;
    if (dropped & kStateActive) {
      std::erase_if(cx_.pressed, [&](const PressedEntry& e) { return e.key == key && e.id == id; });
    }
    update_interaction_state(key, n.class_state.state_flags & std::uint16_t(new_tracked | kStateFocus));
  }
  restyle_node(key);
  // A node that starts or stops being a group shows its members a change.
  const bool is_group = now && !now->group_names.empty();
  if (is_group || was_group) {
    const std::uint16_t state = node_state_word(key);
    set_published_group_state(tree_.element_mut(key), is_group ? state : 0);
    restyle_group_members(key, GroupChange{std::nullopt, 0xFFFF, true});
  }
  // A node that starts declaring containers (or names other ones) is
  // listed once, and its dependants resolve against it; when it stops,
  // they resolve against the container above it.
  static const std::vector<std::string> kNoNames;
  const std::vector<std::string>& names = now ? now->container_names : kNoNames;
  if (names != old_containers) {
    const records::NodeId id = tree_.element(key).id;
    const bool listed = std::any_of(cx_.containers.begin(), cx_.containers.end(),
                                    [&](const ContainerRecord& c) { return c.key == key && c.id == id; });
    if (!listed && !names.empty()) {
      ContainerRecord record;
      record.key = key;
      record.id = id;
      cx_.containers.push_back(std::move(record));
    }
    refresh_container_subtree(key);
  }
}

void Resolver::apply_part_class_text(std::uint32_t key, std::uint8_t part, std::string_view text) {
  ElementNode& n = tree_.element_mut(key);
  if (!n.class_state.record) n.class_state.record = std::make_unique<NodeClasses>();
  const bool blank = std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  });
  CompiledClassesRef classes;
  if (!blank) {
    ClassCompiler::Compiled compiled = cx_.compiler.compile_class_string(text);
    if (compiled.compiled_now && cx_.warn_unknown && !compiled.classes->unknown_tokens.empty()) {
      warn_unknown_classes(n, *compiled.classes);
    }
    classes = std::move(compiled.classes);
  }
  set_part_classes(key, part, std::move(classes));
  if (!blank) tree_.element_mut(key).class_state.record->part_texts.emplace_back(std::string(text), part);
}

void Resolver::set_part_classes(std::uint32_t key, std::uint8_t part, CompiledClassesRef classes) {
  ElementNode& n = tree_.element_mut(key);
  if (!n.class_state.record) n.class_state.record = std::make_unique<NodeClasses>();
  NodeClasses& r = *n.class_state.record;
  std::erase_if(r.part_texts, [part](const auto& e) { return e.second == part; });
  auto it = std::find_if(r.part_classes.begin(), r.part_classes.end(), [part](const auto& e) { return e.first == part; });
  if (!classes) {
    if (it != r.part_classes.end()) r.part_classes.erase(it);
  } else if (it != r.part_classes.end()) {
    it->second = std::move(classes);
  } else {
    r.part_classes.emplace_back(part, std::move(classes));
  }
  apply_part(key, part);
}

void Resolver::apply_part(std::uint32_t key, std::uint8_t part) {
  if (part == kHeaderPart && tree_.element(key).node_kind == NodeKind::Screen)
    tree_.invalidate_node(key, tree::dirty::kSharedTransition);
  if (part == kContentPart && cx_.list_content_part) cx_.list_content_part(key);
}

std::optional<style::ComputedStyle> Resolver::resolve_part_style(std::uint32_t key, std::uint8_t part) const {
  const NodeClasses* r = tree_.element(key).class_state.record.get();
  if (!r) return std::nullopt;
  auto it = std::find_if(r->part_classes.begin(), r->part_classes.end(), [part](const auto& e) { return e.first == part; });
  auto inline_it =
      std::find_if(r->part_styles.begin(), r->part_styles.end(), [part](const auto& e) { return e.first == part; });
  const bool has_classes = it != r->part_classes.end();
  const bool has_inline = inline_it != r->part_styles.end();
  if (!has_classes && !has_inline) return std::nullopt;
  style::ComputedStyle style = default_resolved_style();
  StyleExtras scratch;
  const MatchContext ctx = match_context(0, 0, resolved_direction(key));
  const NullQueries queries;
  RulePassInputs in;
  if (has_inline) in.inline_entries = *inline_it->second;
  in.classes = has_classes ? it->second.get() : nullptr;
  in.context = &ctx;
  in.queries = &queries;
  in.theme = &cx_.compiler.theme();
  run_rule_passes(in, style, scratch);
  return style;
}

// ---- containers ----------------------------------------------------------------------

std::optional<float> Resolver::content_width(std::uint32_t key) const {
  const ElementNode& n = tree_.element(key);
  if (!n.layout) return std::nullopt;
  const qel_layout::LayoutResult& box = tree_.layout_tree().node(*n.layout).result();
  return std::max(0.0f,
                  box.size.width - box.border.left - box.border.right - box.padding.left - box.padding.right);
}

void Resolver::refresh_container_subtree(std::uint32_t key) { restyle_container_dependents(key, false); }

void Resolver::restyle_container_dependents(std::uint32_t key, bool with_root) {
  if (!tree_.contains(key)) qel_util::invariant_stop(layout::kInvalidKey);
  std::vector<std::uint32_t> stack;
  if (with_root) {
    stack.push_back(key);
  } else {
    tree_.compact_children(key);
    stack.assign(tree_.element(key).children.rbegin(), tree_.element(key).children.rend());
  }
  while (!stack.empty()) {
    const std::uint32_t k = stack.back();
    stack.pop_back();
    if (!tree_.contains(k)) qel_util::invariant_stop(layout::kInvalidKey);
    tree_.compact_children(k);
    const CompiledClasses* c = tree_.element(k).class_state.classes.get();
    if (c && (c->dependence & kDependsContainer)) restyle_node(k);
    const auto& children = tree_.element(k).children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

void Resolver::begin_container_settle() {
  for (ContainerRecord& c : cx_.containers) c.seen.clear();
}

bool Resolver::settle_containers() {
  bool restyled = false;
  for (std::size_t i = 0; i < cx_.containers.size();) {
    ContainerRecord& c = cx_.containers[i];
    const bool live = tree_.contains(c.key) && tree_.element(c.key).id == c.id;
    const CompiledClasses* classes = live ? tree_.element(c.key).class_state.classes.get() : nullptr;
    if (!classes || classes->container_names.empty()) {
      std::swap(c, cx_.containers.back());
      cx_.containers.pop_back();
      continue;
    }
    ++i;
    const std::optional<float> width = content_width(c.key);
    if (!width) continue;
    if (*width == c.last_width || (c.settled && *width == c.settled_width)) continue;
    if (std::find(c.seen.begin(), c.seen.end(), *width) != c.seen.end()) {
      // The width came back: the dependants' classes made it alternate.
      c.settled = true;
      c.settled_width = *width;
      continue;
    }
    c.seen.push_back(*width);
    c.last_width = *width;
    c.settled = false;
    const std::uint32_t key = c.key;
    refresh_container_subtree(key);
    restyled = true;
  }
  return restyled;
}

void Resolver::set_group_name(std::uint32_t key, std::optional<std::string> name) {
  ElementNode& n = tree_.element_mut(key);
  // A node without a class record has no group name: none on it changes
  // nothing and makes no record.
  if (n.class_state.record ? n.class_state.record->group_name == name : !name) return;
  if (!n.class_state.record) n.class_state.record = std::make_unique<NodeClasses>();
  add_subtree_dependents(key, false);
  n.class_state.record->group_name = std::move(name);
  add_subtree_dependents(key, true);
  n.class_state.record->group_active = uint8_t(
      n.class_state.record->group_name ? group_state(key, *n.class_state.record->group_name) & kStateActive : 0);
  refresh_node_classes(key);
}

// ---- state ----------------------------------------------------------------------------

void Resolver::refresh_node_classes(std::uint32_t key) {
  // A pressed, hovered or focused element is watched by culling, whatever
  // its classes.
  tree::update_node_visibility(tree_, key);
  CompiledClassesRef classes = tree_.element(key).class_state.classes;
  if (!classes) return;
  if (classes->dependence & kDependsState) restyle_node(key);
  if (classes->group_names.empty()) return;
  const std::uint16_t s = node_state_word(key);
  const std::uint16_t old = tree_.element(key).class_marks().published_group_state;
  set_published_group_state(tree_.element_mut(key), s);
  if (s != old) {
    restyle_group_members(key, GroupChange{std::span<const std::string>(classes->group_names), uint16_t(s ^ old), false});
  }
}

void Resolver::set_state_flags(std::uint32_t key, std::uint16_t flags) {
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  if (s.state_flags == flags) return;
  const std::uint16_t changed = s.state_flags ^ flags;
  s.state_flags = flags;
  // Hit testing reads the same bits (disabled, focus).
  n.state_bits = flags;
  // Whether the focus ring shows decides whether it must be drawn inside
  // the box (tree/focus_ring.h), whatever the classes make of the change.
  if ((changed & kRingStates) != 0 && n.mounted) tree_.invalidate_node(key, dirty::kPaint);
  refresh_node_classes(key);
}

bool Resolver::set_interaction_flags(std::uint32_t key, std::uint16_t flags) {
  ElementNode& n = tree_.element_mut(key);
  NodeStyle& s = n.class_state;
  if (s.interaction_flags == flags) return false;
  const std::uint16_t old = s.interaction_flags;
  s.interaction_flags = flags;
  if (((old ^ flags) & kRingStates) != 0 && n.mounted) tree_.invalidate_node(key, dirty::kPaint);
  if ((old ^ flags) & kStateFocus) {
    const records::NodeId id = n.id;
    std::erase_if(cx_.focused_nodes, [&](const FocusedEntry& e) {
      return e.key == key || !tree_.contains(e.key) || tree_.element(e.key).id != e.id;
    });
    if (flags & kStateFocus) cx_.focused_nodes.push_back({key, id});
  }
  refresh_node_classes(key);
  return true;
}

void Resolver::set_data_flags(std::uint32_t key, std::vector<tree::SharedText> flags) {
  ElementNode& n = tree_.element_mut(key);
  if (data_flags_equal(tree::node_extra_or_default(n).data_flags, flags)) return;
  tree::node_extra_mut(n).data_flags = std::move(flags);
  const CompiledClassesRef classes = n.class_state.classes;
  if (!classes) return;
  if (classes->dependence & kDependsData) restyle_node(key);
  if (!classes->group_names.empty()) {
    restyle_group_members(key, GroupChange{std::span<const std::string>(classes->group_names), 0, true});
  }
}

void Resolver::set_hover(std::uint32_t key, bool hover) {
  NodeStyle& s = tree_.element_mut(key).class_state;
  if (s.hover == std::uint8_t(hover)) return;
  s.hover = hover ? 1 : 0;
  refresh_node_classes(key);
}

void Resolver::update_interaction_state(std::uint32_t key, std::uint16_t requested) {
  constexpr std::uint16_t kTracked = kStateActive | kStateHover | kStateFocus;
  const records::NodeId id = tree_.element(key).id;
  auto inside = [&](std::optional<records::NodeId> target) {
    if (!target) return false;
    const std::optional<std::uint32_t> t = tree_.find(*target);
    if (!t) return false;
    for (std::uint32_t k = key; k != layout::kNoNode; k = tree_.element(k).parent) {
      if (k == *t) return true;
    }
    return false;
  };
  const bool in_press_target = inside(cx_.press_target);
  if ((requested & kStateActive) || in_press_target) {
    std::erase_if(cx_.pressed, [&](const PressedEntry& e) { return e.key == key && e.id == id; });
  }
  const bool held = std::any_of(cx_.pressed.begin(), cx_.pressed.end(),
                                [&](const PressedEntry& e) { return e.key == key && e.id == id; }) ||
                    (cx_.capture_target && tree_.find(*cx_.capture_target) == key);
  const std::uint16_t old = tree_.element(key).class_state.state_flags;
  std::uint16_t flags = std::uint16_t((old & ~kTracked) | (requested & kTracked));
  if (held) {
    flags |= kStateActive;
  } else if (in_press_target) {
    flags &= std::uint16_t(~kStateActive);
  }
  if (flags == old) return;
  set_state_flags(key, flags);
  if (((old ^ flags) & kStateFocus) == 0) return;
  FocusRecord& f = cx_.focus;
  if (flags & kStateFocus) {
    // Focus that a pointer moved is not shown as focus-visible; focus that
    // the keyboard (or the program, before any pointer report) moved is.
    cx_.focus_visible = cx_.modality_byte == 0;
    cx_.focus_opens_overlays = cx_.focus_visible;
    f.key = key;
    f.id = id;
    f.focused_not_root = key != tree_.root();
    f.blurred = false;
  } else {
    if (!(f.focused_not_root && f.key == key && f.id == id)) return;
    f.focused_not_root = false;
    f.blurred = true;
  }
  f.focus_changed = true;
}

void Resolver::restyle_dependent_nodes(std::uint16_t mask) {
  std::vector<std::uint32_t> keys;
  tree_.for_each_element([&](std::uint32_t key, const ElementNode& n) {
    if (n.class_state.classes && (n.class_state.classes->dependence & mask)) keys.push_back(key);
  });
  for (std::uint32_t k : keys) {
    if (tree_.contains(k)) restyle_node(k);
  }
}

void Resolver::set_environment(const Environment& env) {
  Environment& old = cx_.environment;
  std::uint16_t mask = 0;
  if (env.dark != old.dark) mask |= kEnvDark;
  if (env.reduced_motion != old.reduced_motion) mask |= kEnvMotion;
  if (env.fine_pointer != old.fine_pointer || env.terminal != old.terminal) mask |= kEnvPointerOrTerminal;
  if (env.platform != old.platform) {
    mask |= kEnvPlatform;
    cx_.shared_styles.clear();
  }
  if (mask == 0) return;
  old = env;
  // Reduced motion releases every pressed node at once.
  if (env.reduced_motion == 1) {
    std::vector<PressedEntry> released = std::exchange(cx_.pressed, {});
    for (const PressedEntry& e : released) {
      if (!tree_.contains(e.key) || tree_.element(e.key).id != e.id) continue;
      const std::uint16_t flags = tree_.element(e.key).class_state.state_flags;
      if (flags & kStateActive) update_interaction_state(e.key, flags & (kStateHover | kStateFocus));
    }
  }
  restyle_dependent_nodes(mask);
  // Parts resolve against the environment too: each is applied again.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> parts;
  tree_.for_each_element([&](std::uint32_t key, const ElementNode& n) {
    if (!n.class_state.record) return;
    for (const auto& [part, classes] : n.class_state.record->part_classes) parts.emplace_back(key, part);
  });
  for (auto [key, part] : parts) apply_part(key, part);
}

void Resolver::set_viewport(float width, float height) {
  std::uint16_t mask = 0;
  if (std::bit_cast<std::uint32_t>(width) != std::bit_cast<std::uint32_t>(cx_.viewport_width)) mask |= kDependsWidth;
  if (std::bit_cast<std::uint32_t>(height) != std::bit_cast<std::uint32_t>(cx_.viewport_height)) mask |= kDependsHeight;
  if (mask == 0) return;
  cx_.viewport_width = width;
  cx_.viewport_height = height;
  restyle_dependent_nodes(mask);
}

// ---- groups ----------------------------------------------------------------------------

bool Resolver::group_dependent(std::uint32_t key) const {
  const NodeStyle& s = tree_.element(key).class_state;
  return (s.classes && (s.classes->dependence & kDependsGroup)) || (s.record && s.record->group_name);
}

void Resolver::add_subtree_dependents(std::uint32_t key, bool attach) {
  const ElementNode& n = tree_.element(key);
  const std::int64_t d = std::int64_t(n.class_marks().dependent_count) + (group_dependent(key) ? 1 : 0);
  if (d == 0) return;
  for (std::uint32_t k = n.parent; k != layout::kNoNode; k = tree_.element(k).parent) {
    std::uint32_t& count = tree_.element_mut(k).class_marks_mut().dependent_count;
    const std::int64_t next = std::int64_t(count) + (attach ? d : -d);
    count = std::uint32_t(std::clamp<std::int64_t>(next, 0, 0xFFFFFFFFll));
  }
}

void Resolver::collect_group_dependents(std::uint32_t key, std::uint64_t shadow,
                                        std::vector<std::pair<std::uint32_t, std::uint64_t>>& work) {
  for (std::uint32_t c : tree_.element(key).children) {
    if (!tree_.contains(c) || tree_.element(c).parent != key) continue;
    if (tree_.element(c).class_marks().dependent_count != 0 || group_dependent(c)) work.emplace_back(c, shadow);
  }
}

void Resolver::restyle_group_members(std::uint32_t group, const GroupChange& change) {
  if (tree_.element(group).class_marks().dependent_count == 0) return;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> work;
  collect_group_dependents(group, 0, work);
  auto name_index = [&](std::string_view name, std::uint64_t shadow) {
    const std::span<const std::string>& names = *change.names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name && (i > 63 || !((shadow >> i) & 1))) return true;
    }
    return false;
  };
  while (!work.empty()) {
    auto [k, shadow] = work.back();
    work.pop_back();
    if (!tree_.contains(k)) qel_util::invariant_stop(layout::kInvalidKey);
    const ElementNode& n = tree_.element(k);
    const CompiledClasses* cc = n.class_state.classes.get();
    bool affected = false;
    if (cc && (cc->dependence & kDependsGroup)) {
      for (const ReferencedGroup& r : cc->referenced_groups) {
        const bool touched = (r.states & change.bits) != 0 || (change.data && r.data_attributes);
        if (!touched) continue;
        if (!change.names || name_index(r.name, shadow)) {
          affected = true;
          break;
        }
      }
    }
    const NodeClasses* record = n.class_state.record.get();
    const bool part = (change.bits & kStateActive) && record && record->group_name &&
                      (!change.names || name_index(*record->group_name, shadow));
    if (n.class_marks().dependent_count != 0) {
      std::uint64_t o = shadow;
      bool descend = true;
      if (change.names) {
        const std::span<const std::string>& names = *change.names;
        for (std::size_t i = 0; i < std::min<std::size_t>(names.size(), 64); ++i) {
          if (has_name(group_names_of(n), names[i])) o |= std::uint64_t(1) << i;
        }
        if (names.size() <= 64) {
          descend = false;
          for (std::size_t i = 0; i < names.size(); ++i) descend = descend || !((o >> i) & 1);
        }
      }
      if (descend) collect_group_dependents(k, o, work);
    }
    if (!change.names && !group_names_of(n).empty()) {
      const std::uint16_t s = node_state_word(k);
      set_published_group_state(tree_.element_mut(k), s);
    }
    if (affected) restyle_node(k);
    if (part) {
      NodeClasses* r = tree_.element_mut(k).class_state.record.get();
      if (!r) qel_util::invariant_stop("a part with its group");
      const std::uint8_t active = uint8_t(group_state(k, *r->group_name) & kStateActive);
      if (active != r->group_active) {
        r->group_active = active;
        refresh_node_classes(k);
      }
    }
  }
}

void Resolver::restyle_inserted_group_subtree(std::uint32_t key, std::uint32_t parent) {
  const ElementNode& n = tree_.element(key);
  const bool own = n.class_state.classes && (n.class_state.classes->dependence & kDependsGroup);
  if (!own && n.class_marks().dependent_count == 0) return;
  bool found = false;
  for (std::uint32_t k = parent; k != layout::kNoNode; k = tree_.element(k).parent) {
    const ElementNode& a = tree_.element(k);
    const NodeStyle& s = a.class_state;
    const bool shows =
        (s.state_flags | s.interaction_flags | s.hover) != 0 || !tree::node_extra_or_default(a).data_flags.empty();
    if (shows && !group_names_of(a).empty()) {
      found = true;
      break;
    }
  }
  if (!found) return;
  if (own) restyle_node(key);
  set_published_group_state(tree_.element_mut(key), node_state_word(key));
  restyle_group_members(key, GroupChange{std::nullopt, 0xFFFF, true});
}

// ---- sibling positions ----------------------------------------------------------------

void Resolver::set_position_bits(std::uint32_t key, std::uint8_t set) {
  NodeStyle& s = tree_.element_mut(key).class_state;
  if (s.position_set == set) return;
  if (s.state_byte & kForwardsPosition) {
    s.position_set = set;
    if (s.state_byte & kTracksChildPositions) push_position_to_children(key, set);
    return;
  }
  if (s.classes && (s.classes->dependence & kDependsStructure)) restyle_node(key, {true, set});
}

void Resolver::push_position_to_children(std::uint32_t key, std::uint8_t set) {
  const std::vector<std::uint32_t> children = tree_.element(key).children.to_vector();
  for (std::uint32_t c : children) {
    if (tree_.contains(c) && tree_.element(c).parent == key && is_counted_child(c)) set_position_bits(c, set);
  }
}

void Resolver::refresh_child_positions(std::uint32_t parent) {
  ElementNode& p = tree_.element_mut(parent);
  if (p.class_state.state_byte & kForwardsPosition) {
    cx_.child_positions.erase(parent);
    push_position_to_children(parent, position_bits(parent));
    return;
  }
  auto needs_push = [&](std::uint32_t c, std::uint8_t set) {
    const NodeStyle& s = tree_.element(c).class_state;
    if (s.position_set == set) return false;
    return (s.state_byte & kForwardsPosition) || (s.classes && (s.classes->dependence & kDependsStructure));
  };
  const auto& children = p.children;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> pushes;
  auto it = cx_.child_positions.find(parent);
  const bool incremental = it != cx_.child_positions.end() && children.size() >= it->second.seen &&
                           !(it->second.counted != it->second.seen && it->second.counted < 2);
  ChildPositionEntry entry;
  if (incremental) {
    ChildPositionEntry& e = it->second;
    if (children.size() == e.seen) return;
    std::uint64_t tail = 0;
    std::uint32_t last = e.last_counted;
    for (std::size_t i = e.seen; i < children.size(); ++i) {
      if (is_counted_child(children[i])) {
        ++tail;
        last = children[i];
      }
    }
    const std::uint64_t total = e.counted + tail;
    if (e.last_counted != 0xFFFFFFFFu && tail > 0 && tree_.contains(e.last_counted)) {
      const std::uint8_t set = position_set_of(e.counted - 1, total);
      if (needs_push(e.last_counted, set)) pushes.emplace_back(e.last_counted, set);
    }
    std::uint64_t index = e.counted;
    for (std::size_t i = e.seen; i < children.size(); ++i) {
      const bool counts = is_counted_child(children[i]);
      const std::uint8_t set = position_set_of(counts ? index : 0, total);
      if (counts) ++index;
      if (needs_push(children[i], set)) pushes.emplace_back(children[i], set);
    }
    entry = {total, children.size(), last};
  } else {
    std::uint64_t total = 0;
    std::uint32_t last = 0xFFFFFFFFu;
    for (std::uint32_t c : children) {
      if (is_counted_child(c)) {
        ++total;
        last = c;
      }
    }
    std::uint64_t index = 0;
    for (std::uint32_t c : children) {
      const bool counts = is_counted_child(c);
      const std::uint8_t set = position_set_of(counts ? index : 0, total);
      if (counts) ++index;
      if (needs_push(c, set)) pushes.emplace_back(c, set);
    }
    entry = {total, children.size(), last};
  }
  cx_.child_positions[parent] = entry;
  for (auto [c, set] : pushes) {
    if (tree_.contains(c)) set_position_bits(c, set);
  }
}

// ---- tree edits -------------------------------------------------------------------------

void Resolver::child_inserted(std::uint32_t parent, std::uint32_t child) {
  // The inherited text first: a restyle below hands it on.
  tree_.receive_inherited_context(child);
  add_subtree_dependents(child, true);
  restyle_inserted_group_subtree(child, parent);
  const NodeStyle& ps = tree_.element(parent).class_state;
  const bool positions = (ps.state_byte & kTracksChildPositions) ||
                         (!cx_.child_positions.empty() && cx_.child_positions.contains(parent)) ||
                         [&] {
                           const CompiledClasses* cc = tree_.element(child).class_state.classes.get();
                           return cc && (cc->dependence & kDependsStructure);
                         }();
  if (positions) refresh_child_positions(parent);
  // A child under a parent with child spacing, or one that reads the
  // colour its new parent hands down, needs its style again.
  const ElementNode& c = tree_.element(child);
  const bool spacing = ps.extras && ps.extras->has_child_spacing;
  const bool color = c.class_state.color_snapshot != ps.current_color &&
                     (c.class_state.classes || c.computed_style);
  bool restyled = false;
  if (spacing) {
    // Only the child and the counted sibling before it can change: that
    // sibling was the last (without spacing) when the child went last.
    const auto& children = tree_.element(parent).children;
    auto at = std::find(children.rbegin(), children.rend(), child);
    std::optional<std::uint32_t> before;
    for (auto it = at == children.rend() ? at : std::next(at); it != children.rend(); ++it) {
      if (tree_.contains(*it) && tree_.element(*it).parent == parent && is_counted_child(*it)) {
        before = *it;
        break;
      }
    }
    for (std::optional<std::uint32_t> k : {before, std::optional<std::uint32_t>(child)}) {
      if (k && (child_spacing_for(*k) != nullptr) != (tree_.element(*k).class_state.spacing_applied != 0)) {
        restyle_node(*k);
        restyled = restyled || *k == child;
      }
    }
  }
  // A child resolved before it had this parent may have taken another
  // direction; its restyle hands the new one down its subtree.
  const std::shared_ptr<const style::ComputedStyle>& own = c.computed_style;
  const bool direction = c.class_state.direction_setting == kInheritDirection &&
                         (!own || own->direction == kInheritDirection) &&
                         c.class_state.resolved_direction != ps.resolved_direction;
  if (color && !restyled) {
    restyle_node(child);
  } else {
    if (!c.class_state.classes && !c.computed_style) tree_.element_mut(child).class_state.current_color = ps.current_color;
    if (direction && !restyled) refresh_direction(child);
  }
  // A cell spans its new parent across that parent's axis.
  if (tree_.element(child).node_kind == NodeKind::Cell) (void)refresh_layout_input(child);
  // Classes that read a container's width resolve against the container
  // the subtree now sits in; the settle restyles them only when that
  // container's width changes.
  if (cx_.containers.empty()) return;
  for (std::uint32_t k = parent; k != layout::kNoNode; k = tree_.element(k).parent) {
    const CompiledClasses* cc = tree_.element(k).class_state.classes.get();
    if (cc && !cc->container_names.empty()) {
      restyle_container_dependents(child, true);
      return;
    }
  }
}

void Resolver::child_detaching(std::uint32_t child) {
  add_subtree_dependents(child, false);
  // A focused element that leaves with the subtree is cut off from its
  // root: the focus pass is asked to look at it again.
  FocusRecord& f = cx_.focus;
  if (f.focused_not_root && tree_.contains(f.key) && tree_.element(f.key).id == f.id) {
    for (std::uint32_t k = f.key; k != layout::kNoNode; k = tree_.element(k).parent) {
      if (k != child) continue;
      f.focus_changed = true;
      break;
    }
  }
  const std::uint32_t parent = tree_.element(child).parent;
  if (parent == layout::kNoNode) return;
  // Which children are last may change: the flush refreshes the sibling
  // styles of a parent that spaces its children.
  note_child_spacing(parent, std::nullopt, false, layout::kNoNode);
  NodeStyle& ps = tree_.element_mut(parent).class_state;
  const bool tracked = (ps.state_byte & kTracksChildPositions) || cx_.child_positions.contains(parent);
  if (!tracked || (ps.state_byte & kChildrenChanged)) return;
  ps.state_byte |= kChildrenChanged;
  cx_.update_list.push_back(parent);
}

void Resolver::enqueue_node_update(std::uint32_t key) {
  NodeStyle& s = tree_.element_mut(key).class_state;
  if (s.state_byte & kChildrenChanged) return;
  const bool listed = (s.state_byte & kSpacingToRefresh) != 0;
  s.state_byte |= kChildrenChanged;
  if (!listed) cx_.update_list.push_back(key);
}

void Resolver::note_child_spacing(std::uint32_t parent, std::optional<std::uint32_t> child, bool had_last,
                                  std::uint32_t last) {
  NodeStyle& ps = tree_.element_mut(parent).class_state;
  const bool spaces = ps.extras && ps.extras->has_child_spacing;
  auto queue_parent = [&] {
    if (ps.state_byte & kSpacingToRefresh) return;
    const bool listed = (ps.state_byte & kChildrenChanged) != 0;
    ps.state_byte |= kSpacingToRefresh;
    if (!listed) cx_.update_list.push_back(parent);
  };
  if (!child) {
    if (spaces) queue_parent();
    return;
  }
  const ElementNode& c = tree_.element(*child);
  if (!spaces) {
    if (c.class_state.spacing_applied == 1) cx_.spacing_checks.push_back({*child, c.id, true});
    return;
  }
  queue_parent();
  if (had_last && last != *child && tree_.contains(last) &&
      tree_.element(last).class_state.spacing_applied == 0 &&
      (cx_.spacing_checks.empty() || cx_.spacing_checks.back().key != last)) {
    cx_.spacing_checks.push_back({last, tree_.element(last).id, false});
  }
  cx_.spacing_checks.push_back({*child, c.id, c.class_state.spacing_applied != 0});
}

void Resolver::queue_restyle(std::uint32_t key) {
  NodeStyle& s = tree_.element_mut(key).class_state;
  if (s.restyle_queued) return;
  s.restyle_queued = true;
  cx_.restyle_queue.push_back(key);
}

void Resolver::flush_child_refresh() {
  if (cx_.update_list.empty() && cx_.spacing_checks.empty()) return;
  std::vector<std::uint32_t> parents = std::move(cx_.update_list);
  cx_.update_list.clear();
  // Parents whose last children may have changed membership, refreshed
  // after every queued parent had its positions counted.
  std::vector<std::uint32_t> sibling_parents;
  for (std::uint32_t p : parents) {
    if (!tree_.contains(p)) continue;
    NodeStyle& s = tree_.element_mut(p).class_state;
    const std::uint8_t byte = s.state_byte;
    s.state_byte &= std::uint8_t(~(kChildrenChanged | kSpacingToRefresh));
    if (byte & kSpacingToRefresh) sibling_parents.push_back(p);
    if (byte & kChildrenChanged) {
      // A shrink recounts every child.
      cx_.child_positions.erase(p);
      refresh_child_positions(p);
    }
  }
  for (std::uint32_t p : sibling_parents) {
    if (tree_.contains(p)) refresh_sibling_styles(p);
  }
  std::vector<ClassContext::SpacingCheck> checks = std::move(cx_.spacing_checks);
  cx_.spacing_checks.clear();
  for (const ClassContext::SpacingCheck& check : checks) {
    if (!tree_.contains(check.key) || tree_.element(check.key).id != check.id) continue;
    const bool applies = child_spacing_for(check.key) != nullptr;
    if (applies != (tree_.element(check.key).class_state.spacing_applied != 0) || (applies && check.redo)) {
      restyle_node(check.key);
    }
  }
  // The emptied storage is kept unless the restyles queued anew.
  if (cx_.update_list.empty()) {
    parents.clear();
    cx_.update_list.swap(parents);
  }
  if (cx_.spacing_checks.empty()) {
    checks.clear();
    cx_.spacing_checks.swap(checks);
  }
}

void Resolver::refresh_sibling_styles(std::uint32_t parent, std::uint32_t child) {
  if (!tree_.contains(parent)) qel_util::invariant_stop(layout::kInvalidKey);
  const bool given = child != layout::kNoNode;
  if (given && !tree_.contains(child)) qel_util::invariant_stop(layout::kInvalidKey);
  const StyleExtras* extras = tree_.element(parent).class_state.extras.get();
  if (!extras || !extras->has_child_spacing) {
    // Only a given child that still carries the style can change.
    if (given && tree_.element(child).class_state.spacing_applied) restyle_node(child);
    return;
  }
  // The last counted child and the counted one before it.
  std::uint32_t last = layout::kNoNode;
  std::uint32_t before = layout::kNoNode;
  const auto& children = tree_.element(parent).children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!tree_.contains(*it) || tree_.element(*it).parent != parent || !is_counted_child(*it)) continue;
    if (last == layout::kNoNode) {
      last = *it;
    } else {
      before = *it;
      break;
    }
  }
  auto carries = [&](std::uint32_t k) { return tree_.element(k).class_state.spacing_applied != 0; };
  auto applies = [&](std::uint32_t k) { return child_spacing_for(k) != nullptr; };
  if (given && (applies(child) || carries(child))) restyle_node(child);
  for (std::uint32_t k : {last, before}) {
    if (k == layout::kNoNode || k == child) continue;
    if (applies(k) != carries(k)) restyle_node(k);
  }
}

void Resolver::run_queued_restyles(const std::function<bool(records::NodeId)>& is_live_id) {
  // A restyle lists the children that read its new colour: drained until
  // the colour has gone down the subtree.
  while (!cx_.color_rechecks.empty()) {
    std::vector<std::pair<std::uint32_t, records::NodeId>> rechecks = std::move(cx_.color_rechecks);
    cx_.color_rechecks.clear();
    for (auto [k, id] : rechecks) {
      if (!tree_.contains(k) || tree_.element(k).id != id) continue;
      ElementNode& n = tree_.element_mut(k);
      n.class_state.color_recheck_queued = false;
      if (inherited_color(n) != n.class_state.color_snapshot.get()) restyle_node(k);
    }
  }
  if (!cx_.restyle_queue.empty()) {
    std::vector<std::uint32_t> queue = std::move(cx_.restyle_queue);
    cx_.restyle_queue.clear();
    for (std::uint32_t k : queue) {
      if (!tree_.contains(k)) continue;
      tree_.element_mut(k).class_state.restyle_queued = false;
      restyle_node(k);
    }
  }
  if (cx_.ch_nodes.empty() || !cx_.measure_zero) return;
  // Every `ch` node is checked once: a node whose zero width moved is
  // restyled (which lists it again with its new width), the others stay
  // listed for the next check.
  std::vector<std::pair<std::uint32_t, records::NodeId>> nodes = std::move(cx_.ch_nodes);
  cx_.ch_nodes.clear();
  for (auto [k, id] : nodes) {
    if (!tree_.contains(k) || tree_.element(k).id != id) continue;
    ElementNode& n = tree_.element_mut(k);
    // The entry leaves the list; a restyle that still uses `ch` lists the
    // node again.
    if (n.class_marks().ch_listed) n.class_marks_mut().ch_listed = 0;
    if (!is_live_id(id) || !n.class_marks().ch_mark) continue;
    // Skipped only while no text style changed since (an ancestor's font
    // reaches the node's "0").
    ClassMarks& marks = n.class_marks_mut();
    if (std::exchange(marks.ch_fresh, 0) && marks.ch_text_epoch == cx_.text_epoch) {
      marks.ch_listed = 1;
      cx_.ch_nodes.emplace_back(k, id);
      continue;
    }
    const std::shared_ptr<const style::ComputedStyle>& s = n.computed_style;
    const float w = measure_ch(k, s ? *s : default_resolved_style());
    if (!(w == n.class_marks().ch_width)) {
      restyle_node(k);
    } else {
      n.class_marks_mut().ch_listed = 1;
      cx_.ch_nodes.emplace_back(k, id);
    }
  }
}

}  // namespace qel_core::tree::classes
