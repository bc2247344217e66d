// The element props of node layout (`pan`, `ownBox`, `horizontal`), the
// root (`layoutDirectionRtl`, the key bindings), identity (`nativeID`,
// `selectionMenu`), native components (`component`, named values and
// numbers), accessibility, element records (web views and media players)
// and overlay options. Each compares the new value with what the node keeps,
// stores a change and marks what the change needs; an equal value marks
// nothing, and a prop on a node without the record it addresses is dropped.
//
// The value forms read here, beyond those of prop_forms.h:
// - `pan`: a PanBinding record (none: both pairs off);
// - key bindings: a RootKeyBindings record (none: no bindings);
// - `appearance` (102): a byte (0 system, 1 light, other dark);
// - `selectionMenu`: a list of menu items (none: no menu);
// - named values (kind 3): the name and a JSON value record, or none to
//   remove it; named numbers (kind 4): the name and the number (the
//   animated value's id), or none when off;
// - accessibility (121) by sub-kind: 0 to 2 an AccessibilityValue record
//   (2: none), 3, 7, 10, 12, 18 a byte, 4 to 6 a text, 8 an
//   AccessibilityState record, 11 importance | hide-descendants << 8, 13 a
//   list of actions, 14 an AccessibilityLevel record; 15 and 17 (the active
//   descendant, the describing element) none, a node id or a shared node
//   handle, 16 (the controlled elements) none or a list of node ids;
// - `scrollEdgeElement` (116): none, or a ScrollEdgeElement record;
// - element records (147) by sub-kind: 3, 14, 17, 18 and 26 a byte, 19 a
//   text list record, the others kept as given;
// - overlay options (145) by sub-kind: 0 none, 1 and 4 a node id, 2 a Point
//   record, 3 a Rect record, 5 a node id with a second word in the high 32
//   bits, 6, 7, 11, 14, 15, 16 a byte, 8, 9 a number, 10 none or seconds,
//   12 none or a word, 13 an integer whose high 32 bits are the anchor kind
//   (0 none, 1 a node) and whose low 32 bits the node id, or none for unset.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "qel_core/messages/menu_entries.h"
#include "qel_core/messages/state_bits.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/native_values.h"
#include "qel_core/tree/terminal_hints.h"
#include "qel_core/messages/prop_value.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace prop = messages;
using messages::PropKind;

namespace {

constexpr std::uint32_t kListAxisBits = tree::dirty::kScrollSettings | tree::dirty::kPaint;

// Event kind of `onPressOutside`.
constexpr std::uint8_t kPressOutsideEvent = 59;

// Sub-kinds of the accessibility group.
constexpr std::uint8_t kLabelSubKind = 4;
constexpr std::uint8_t kDescriptionSubKind = 6;
constexpr std::uint8_t kHrefSubKind = 19;
using messages::kOrientationSubKind;
using messages::kTextEntrySubKind;
constexpr std::uint8_t kActiveDescendantSubKind = 15;
constexpr std::uint8_t kControlsSubKind = 16;
constexpr std::uint8_t kDescribedBySubKind = 17;
// Sub-kinds of the element-props group that the setter keeps itself.
constexpr std::uint8_t kDisabledSubKind = 3;
constexpr std::uint8_t kScrollableSubKind = 14;
constexpr std::uint8_t kIncognitoSubKind = 17;
constexpr std::uint8_t kZoomableSubKind = 18;
constexpr std::uint8_t kUrlSchemesSubKind = 19;
constexpr std::uint8_t kObjectFitSubKind = 26;
constexpr std::uint8_t kVolumeSubKind = 23;
constexpr std::uint8_t kRateSubKind = 24;
constexpr std::uint8_t kProgressIntervalSubKind = 28;
constexpr double kShortestProgressInterval = 16;
// Sub-kinds of the overlay option group handled apart from the options.
constexpr std::uint8_t kDurationOption = 10;
constexpr std::uint8_t kMarginOption = 9;
constexpr std::uint8_t kAnchorOption = 13;

std::optional<std::int64_t> integer_of(const prop::PropValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.payload)) return *i;
  return std::nullopt;
}

bool texts_equal(const prop::SharedText& a, const prop::SharedText& b) { return messages::shared_texts_equal(a, b); }

bool text_lists_equal(const std::vector<prop::SharedText>& a, const std::vector<prop::SharedText>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), texts_equal);
}

// The text list of an element record's sub-kind 19.
std::vector<prop::SharedText> text_list_of(const prop::PropValue& v) {
  if (const auto* list = record_of<messages::TextList>(v)) return *list;
  return {};
}

// The media record keeps `volume` within 0 to 1, a `rate` not above 0 as
// 0 and a `progressUpdateInterval` not above 16 ms as 16.
void clamp_media_value(prop::PropValue& value) {
  auto* number = std::get_if<double>(&value.payload);
  if (number == nullptr) return;
  switch (value.sub_kind) {
    case kVolumeSubKind: *number = std::isnan(*number) ? 0.0 : std::clamp(*number, 0.0, 1.0); break;
    case kRateSubKind: *number = *number > 0 ? *number : 0.0; break;
    case kProgressIntervalSubKind: *number = *number > kShortestProgressInterval ? *number : kShortestProgressInterval; break;
    default: break;
  }
}

}  // namespace

// ---- Gestures, layout and scroll axis -------------------------------------

void Dispatcher::set_gestures(std::uint32_t key, std::uint8_t kind, std::span<const tree::GesturePair> pairs) {
  // Never compared: every set stores and marks. Only an enabled pair makes
  // the node's NodeExtra; off pairs on a node without one stay the default.
  tree::ElementNode& node = tree_.element_mut(key);
  const bool enabled = std::any_of(pairs.begin(), pairs.end(), [](const tree::GesturePair& p) { return p.enabled; });
  if (enabled || node.extra) {
    tree::NodeExtra& extra = tree::node_extra_mut(node);
    if (kind == messages::to_byte(PropKind::Pan)) {
      for (std::size_t i = 0; i < pairs.size() && i < extra.pan.size(); ++i) extra.pan[i] = pairs[i];
    } else {
      (kind == messages::to_byte(PropKind::Pinch) ? extra.pinch : extra.rotation) = pairs.front();
    }
  }
  for (const tree::GesturePair& p : pairs) {
    if (p.enabled) animation::mark_bound(reach_, p.id);
  }
  tree_.invalidate_node(key, tree::dirty::kGesture);
}

void Dispatcher::apply_layout_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Pan: {
      std::array<tree::GesturePair, 2> pairs{};
      if (const auto* binding = record_of<messages::PanBinding>(value)) {
        pairs[0] = {binding->x.valid, binding->x.id};
        pairs[1] = {binding->y.valid, binding->y.id};
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      set_gestures(key, value.kind, pairs);
      return;
    }
    case PropKind::OwnBox: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (b && node.layout) tree_.layout_tree().set_own_box(*node.layout, *b != 0);
      return;
    }
    case PropKind::Horizontal: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (!b || !node.scroll_view()) return;
      const bool horizontal = *b != 0;
      if (node.scroll_view()->horizontal == horizontal) return;
      node.scroll_view()->horizontal = horizontal;
      // The layout input follows the axis, and so do the inputs of the cells
      // that span it.
      if (tree_.classes().refresh_layout_input(key)) flags_.relayout_needed = true;
      for (std::uint32_t c : tree_.element(key).children) {
        const tree::ElementNode* child = tree_.contains(c) ? &tree_.element(c) : nullptr;
        if (child && child->parent == key && child->node_kind == tree::NodeKind::Cell &&
            tree_.classes().refresh_layout_input(c)) {
          flags_.relayout_needed = true;
        }
      }
      auto list = lists_.find(key);
      if (list == lists_.end()) {
        tree_.invalidate_node(key, tree::dirty::kScrollSettings);
        return;
      }
      ListState& state = *list->second;
      (void)mirror_list_rows(key, state);
      state.set_axis(horizontal ? 1 : 0);
      // A list already laid out places its rows again along the new axis.
      state.dirty = true;
      flags_.relayout_needed = true;
      tree_.invalidate_node(key, kListAxisBits);
      return;
    }
    default: return;
  }
}

bool Dispatcher::mirror_list_rows(std::uint32_t key, ListState& state) {
  const tree::ElementNode& node = tree_.element(key);
  const bool reversed = node.scroll_view() && node.scroll_view()->horizontal &&
                        node.class_state.resolved_direction == tree::classes::kRightToLeft;
  if (reversed == state.right_to_left) return false;
  state.right_to_left = reversed;
  state.dirty = true;
  // A list already laid out places its rows again from the other side.
  if (state.viewport > 0) flags_.relayout_needed = true;
  return true;
}

void Dispatcher::apply_scroll_direction(std::uint32_t key) {
  if (auto list = lists_.find(key); list != lists_.end()) {
    if (mirror_list_rows(key, *list->second)) tree_.invalidate_node(key, kListAxisBits);
    return;
  }
  tree::ElementNode& node = tree_.element_mut(key);
  tree::ScrollViewRecord* scroll = node.scroll_view();
  if (node.node_kind != NodeKind::Scroll || !scroll || !scroll->horizontal) return;
  // A horizontal scroll view counts its offset from the edge its content
  // starts at, which the direction moves: it starts over at that edge. Its
  // view is told whether it mirrors; a mirrored view starts at its new
  // start edge by itself, a view turning left to right is scrolled there.
  scroll->reported_x = 0;
  scroll->sent_offset_set = false;
  if (node.class_state.resolved_direction == tree::classes::kLeftToRight) {
    view_commands_.push_back(
        messages::ViewCommand{messages::ViewCommandKind::ScrollTo, node.id, messages::ScrollCommand{0, 0, false}});
  }
  tree_.invalidate_node(key, tree::dirty::kScrollSettings);
}

// ---- The root's props ---------------------------------------------------------

bool Dispatcher::set_appearance(std::uint8_t appearance) {
  if (root_settings_.appearance == appearance) return false;
  const bool was_dark = root_settings_.dark();
  root_settings_.appearance = appearance;
  node_events_.push({.kind = tree::kNodeEventAppearance, .node = records::kRootNode, .word = appearance});
  if (root_settings_.dark() == was_dark) return true;
  // Every node whose classes read the scheme follows it.
  style::utility::Environment env = tree_.class_context().environment;
  env.dark = root_settings_.dark() ? 1 : 0;
  tree_.classes().set_environment(env);
  return true;
}

void Dispatcher::apply_root_prop(std::uint32_t key, prop::PropValue& value) {
  if (key != tree_.root()) return;
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::LayoutDirectionRtl: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (!b) return;
      const std::uint8_t direction = *b != 0 ? tree::classes::kRightToLeft : tree::classes::kLeftToRight;
      tree::ElementNode& root = tree_.element_mut(key);
      if (root.class_state.direction_setting == direction) return;
      root.class_state.direction_setting = direction;
      node_events_.push({.kind = tree::kNodeEventDirection, .node = root.id, .word = direction});
      if (root_settings_.layout_direction == direction) return;
      root_settings_.layout_direction = direction;
      // The new direction reaches every node that inherits it.
      tree_.classes().refresh_direction(key);
      flags_.relayout_needed = true;
      return;
    }
    case PropKind::Appearance: {
      if (std::optional<std::uint8_t> b = byte_of(value)) (void)set_appearance(*b);
      return;
    }
    case PropKind::Keymap: {
      std::shared_ptr<const tree::RootKeyBindings> bindings = shared_record_of<tree::RootKeyBindings>(value);
      if (!bindings && !std::holds_alternative<std::monostate>(value.payload)) return;
      const bool platform_keys = bindings && std::any_of(bindings->begin(), bindings->end(),
                                                         [](const tree::RootKeyBinding& b) { return b.kind == 2; });
      auto record = std::make_shared<tree::KeyBindingsRecord>();
      if (platform_keys) {
        root_settings_.key_bindings = std::move(bindings);
        root_settings_.key_binding_mode = root_settings_.key_binding_switch != 0 ? root_settings_.key_binding_setting : 0;
        record->bindings = root_settings_.key_bindings;
      } else {
        root_settings_.key_bindings.reset();
        root_settings_.key_binding_mode = 2;
      }
      record->mode = root_settings_.key_binding_mode;
      node_events_.push(
          {.kind = tree::kNodeEventKeyBindings,
           .node = tree_.element(key).id,
           .bindings = platform_keys ? std::shared_ptr<const tree::KeyBindingsRecord>(std::move(record)) : nullptr});
      return;
    }
    default: return;
  }
}

// ---- Identity -------------------------------------------------------------------

void Dispatcher::apply_identity_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  if (value.kind == messages::to_byte(PropKind::NativeId)) {
    std::optional<prop::SharedText> text = optional_text_of(value);
    if (!text) return;
    if (node.node_kind == NodeKind::Canvas) {
      auto it = canvas_native_ids_.find(key);
      const prop::SharedText& old = it == canvas_native_ids_.end() ? prop::SharedText{} : it->second;
      if (texts_equal(old, *text)) return;
      // A placed canvas is found by its name: the old name leaves the
      // table, the new one enters it.
      const bool placed = node.parent != layout::kNoNode;
      if (placed) register_native_id(key, false);
      if (*text) {
        canvas_native_ids_[key] = std::move(*text);
      } else {
        canvas_native_ids_.erase(it);
      }
      if (placed) register_native_id(key, true);
      return;
    }
    // A missing record is made, even for an empty text, as the record reads
    // nativeID from there alone.
    if (!node.accessibility()) node.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
    if (texts_equal(node.accessibility()->native_id, *text)) return;
    // A placed element is found by its name, as a canvas is.
    const bool placed = node.parent != layout::kNoNode;
    if (placed) register_native_id(key, false);
    tree_.element_mut(key).accessibility()->native_id = std::move(*text);
    if (placed) register_native_id(key, true);
    // It is the element's automation id.
    tree_.invalidate_node(key, tree::dirty::kAccessibility);
    return;
  }
  // `selectionMenu`: kept unless the stored list has equal entries.
  std::shared_ptr<const tree::SelectionMenuItems> menu = shared_record_of<tree::SelectionMenuItems>(value);
  if (!menu && !std::holds_alternative<std::monostate>(value.payload)) return;
  // The selection menu shows plain actions only.
  if (menu) menu = std::make_shared<const tree::SelectionMenuItems>(messages::menu::plain_actions(*menu));
  if (!node.accessibility()) node.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
  const std::shared_ptr<const tree::SelectionMenuItems>& old = node.accessibility()->selection_menu;
  const bool same = (!old && !menu) || (old && menu && tree::menu_items_equal(*old, *menu));
  if (same) return;
  node.accessibility()->selection_menu = std::move(menu);
  // The platform reads the menu with the accessibility record.
  tree_.invalidate_node(key, tree::dirty::kPaint | tree::dirty::kAccessibility);
}

void Dispatcher::register_native_id(std::uint32_t key, bool on) {
  const tree::ElementNode& node = tree_.element(key);
  // Only a canvas or an element with an accessibility record can carry a
  // native id.
  if (node.node_kind != NodeKind::Canvas && !node.accessibility()) return;
  prop::SharedText name;
  if (node.node_kind == NodeKind::Canvas) {
    if (auto it = canvas_native_ids_.find(key); it != canvas_native_ids_.end()) name = it->second;
  } else {
    name = node.accessibility()->native_id;
  }
  if (!name || name->empty()) return;
  const NodeId id = node.id;
  if (on) {
    // The latest registration of a name wins.
    native_id_table_.insert_or_assign(*name, id);
  } else {
    if (native_id_table_.empty()) return;
    // Only the registration that still names this node goes.
    auto entry = native_id_table_.find(*name);
    if (entry == native_id_table_.end() || entry->second != id) return;
    native_id_table_.erase(entry);
  }
  // The inputs that name it as their accessory view send their settings
  // again.
  if (!accessory_ids_named_) return;
  name_referrers_.clear();
  tree_.for_each_element([&](std::uint32_t k, const tree::ElementNode& n) {
    if (n.input() && n.input()->accessory_view_id == *name) name_referrers_.push_back(k);
  });
  for (std::uint32_t k : name_referrers_) tree_.invalidate_node(k, tree::dirty::kInputProps);
  name_referrers_.clear();
}

// ---- Native components ---------------------------------------------------------

void Dispatcher::apply_native_component_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  if (!node.extra || !node.extra->native_component) return;
  tree::NativeComponentRecord& record = *node.extra->native_component;
  auto same_name = [](const prop::SharedText& a, const prop::SharedText& b) { return texts_equal(a, b); };
  auto note_changed = [&](const prop::SharedText& name) {
    if (std::none_of(record.changed.begin(), record.changed.end(), [&](const auto& n) { return same_name(n, name); })) {
      record.changed.push_back(name);
    }
  };
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Component: {
      const auto* name = std::get_if<prop::SharedText>(&value.payload);
      if (!name || !*name) return;
      if (record.name) {
        if (!texts_equal(record.name, *name)) {
          QEL_WARN(kScriptLogTarget, kComponentRenamedLog, *record.name, **name);
        }
        return;
      }
      record.name = *name;
      // An element without its view is named to the view when it is made.
      if (!node.mounted || !node.view_created) return;
      tree_.invalidate_node(key, tree::announce_native_component(record, node.id, tree_.view_updates()));
      return;
    }
    case PropKind::NativeComponentProp: {
      if (!value.name) return;
      if (!tree::set_native_value(record, value.name, shared_record_of<qel_util::JsonValue>(value), false)) return;
      tree_.invalidate_node(key, tree::dirty::kNativeProps);
      return;
    }
    case PropKind::NativeAnimatedProp: {
      if (!value.name) return;
      const std::optional<std::int64_t> number = integer_of(value);
      auto named = std::find_if(record.names.begin(), record.names.end(),
                                [&](const prop::SharedText& n) { return same_name(n, value.name); });
      if (named == record.names.end()) {
        if (!number) return;
        record.names.push_back(value.name);
        record.names_changed = true;
        named = record.names.end() - 1;
      }
      const auto index = static_cast<std::uint16_t>(named - record.names.begin());
      auto entry = std::find_if(record.numbers.begin(), record.numbers.end(),
                                [&](const auto& e) { return e.first == index; });
      if (number) {
        const auto word = static_cast<std::uint32_t>(*number);
        if (entry != record.numbers.end()) {
          entry->second = word;
        } else {
          record.numbers.emplace_back(index, word);
        }
        tree_.invalidate_node(key, tree::dirty::kAnimationBindings);
        return;
      }
      if (entry != record.numbers.end()) record.numbers.erase(entry);
      note_changed(value.name);
      tree_.invalidate_node(key, tree::dirty::kNativeProps | tree::dirty::kAnimationBindings);
      return;
    }
    default: return;
  }
}

// ---- Accessibility ------------------------------------------------------------------

bool Dispatcher::apply_relation_prop(std::uint32_t key, prop::PropValue& value) {
  namespace rel = tree;
  // A single reference: none, a node id, or a shared cell that holds one.
  auto single = [&]() -> std::optional<rel::ViewRef> {
    if (std::holds_alternative<std::monostate>(value.payload)) return rel::ViewRef{};
    if (std::optional<std::int64_t> id = integer_of(value)) return rel::ViewRef::by_id(static_cast<NodeId>(*id));
    if (auto* cell = std::get_if<reactive::ValueRef>(&value.payload)) {
      return rel::ViewRef{rel::kByCell, 0, std::move(*cell)};
    }
    return std::nullopt;
  };
  if (value.kind == messages::to_byte(PropKind::ScrollEdgeElement)) {
    if (const auto* edge = record_of<messages::ScrollEdgeElement>(value)) {
      rel::set_scroll_edge(tree_, relations_, key, rel::ViewRef::by_id(edge->node), edge->edge);
    } else if (std::holds_alternative<std::monostate>(value.payload)) {
      rel::set_scroll_edge(tree_, relations_, key, {}, 0);
    }
    return true;
  }
  switch (value.sub_kind) {
    case kActiveDescendantSubKind:
    case kDescribedBySubKind:
      if (std::optional<rel::ViewRef> ref = single()) {
        rel::set_reference(tree_, relations_, key,
                           value.sub_kind == kDescribedBySubKind ? rel::Slot::DescribedBy : rel::Slot::ActiveDescendant,
                           std::move(*ref));
      }
      return false;  // the accessibility step still compares
    case kControlsSubKind: {
      std::vector<rel::ViewRef> refs;
      if (const auto* ids = record_of<std::vector<std::uint32_t>>(value)) {
        refs.reserve(ids->size());
        for (std::uint32_t id : *ids) refs.push_back(rel::ViewRef::by_id(id));
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return false;
      }
      rel::set_controls(tree_, relations_, key, std::move(refs));
      return false;
    }
    case kDescriptionSubKind: {
      // While a described-by reference is set, the description waits in
      // the relation entry for the resolver.
      if (relations_.empty()) return false;
      std::optional<prop::SharedText> text = optional_text_of(value);
      return text && rel::attach_description(relations_, key, *text);
    }
    default: return false;
  }
}

void Dispatcher::apply_accessibility_prop(std::uint32_t key, prop::PropValue& value) {
  if (value.sub_kind == kHrefSubKind) {
    apply_link_target(key, value);
    return;
  }
  if (apply_relation_prop(key, value)) return;
  tree::ElementNode& node = tree_.element_mut(key);
  // The label is also the paint record's.
  const std::uint32_t bits =
      value.sub_kind == kLabelSubKind ? tree::dirty::kAccessibility | tree::dirty::kPaint : tree::dirty::kAccessibility;
  if (!node.accessibility()) node.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
  tree::AccessibilityRecord& record = *node.accessibility();
  const tree::AccessibilityRecord before = record;
  auto set_byte = [&](std::uint8_t& field) {
    if (std::optional<std::uint8_t> b = byte_of(value)) field = *b;
  };
  auto set_text = [&](prop::SharedText& field) {
    if (std::optional<prop::SharedText> t = optional_text_of(value)) field = std::move(*t);
  };
  switch (value.sub_kind) {
    case 0:
    case 1:
    case 2:
      record.value_kind = value.sub_kind;
      record.value = shared_record_of<messages::AccessibilityValue>(value);
      if (!record.value) record.value_kind = tree::kNoAccessibilityValue;
      break;
    case 3: set_byte(record.byte_a); break;
    case 4: set_text(record.label); break;
    case 5: set_text(record.hint); break;
    case 6: set_text(record.description); break;
    case 7: set_byte(record.role); break;
    case 8:
      if (const auto* state = record_of<messages::AccessibilityState>(value)) {
        record.state = *state;
      } else if (std::holds_alternative<std::monostate>(value.payload)) {
        record.state = {};
      }
      break;
    case 10: set_byte(record.byte_b); break;
    case 11:
      if (std::optional<std::int64_t> word = integer_of(value)) {
        record.byte_a = static_cast<std::uint8_t>(*word & 0xFF);
        record.byte_b = static_cast<std::uint8_t>((*word >> 8) & 0xFF);
      }
      break;
    case 12: set_byte(record.live_region); break;
    case 13:
      if (const auto* actions = record_of<std::vector<messages::AccessibilityAction>>(value)) {
        record.actions = *actions;
      } else if (std::holds_alternative<std::monostate>(value.payload)) {
        record.actions.clear();
      }
      break;
    case 14:
      if (const auto* level = record_of<messages::AccessibilityLevel>(value)) {
        record.level = level->valid ? (std::uint64_t{1} << 32) | level->level : 0;
      } else if (std::holds_alternative<std::monostate>(value.payload)) {
        record.level = 0;
      }
      break;
    case 18: set_byte(record.byte_c); break;
    case kTextEntrySubKind: set_text(record.entry_text); break;
    case kOrientationSubKind: set_byte(record.orientation); break;
    default: break;  // 15 to 17 are not stored
  }
  const std::uint16_t state_bits = messages::state_bits(record.state);
  if (state_bits != messages::state_bits(before.state)) tree_.classes().mirror_accessibility_state(key, state_bits);
  if (tree::records_equal(before, record)) return;
  tree_.invalidate_node(key, bits);
  // The role and the label reach the terminal hints.
  (void)tree::update_terminal_hints(tree_, key);
  // A nested text's press region says whether it is an accessibility
  // element of its own: its paragraph is built again.
  const tree::ElementNode& n = tree_.element(key);
  if (n.inline_text && n.node_kind == NodeKind::Text && (before.byte_a != record.byte_a || before.byte_b != record.byte_b))
    tree_.mark_text_block_dirty(key);
}

// A link target is kept with the element, not in its accessibility
// record: a nested text's target reaches its paragraph's links, which
// copying writes as <a href>.
void Dispatcher::apply_link_target(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  std::optional<prop::SharedText> text = optional_text_of(value);
  if (!text) return;
  const tree::SharedText& stored = node.extra ? node.extra->link_target : tree::SharedText{};
  if (messages::shared_texts_equal(stored, *text)) return;
  tree::node_extra_mut(node).link_target = std::move(*text);
  if (node.inline_text && node.node_kind == NodeKind::Text) tree_.mark_text_block_dirty(key);
}

// ---- Element records -----------------------------------------------------------------

void Dispatcher::apply_element_record_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  const std::uint8_t sub = value.sub_kind;
  if (sub == kScrollableSubKind && node.scroll_view()) {
    if (std::optional<std::uint8_t> b = byte_of(value)) node.scroll_view()->scroll_enabled = *b;
    tree_.invalidate_node(key, tree::dirty::kScrollDetails);
    return;
  }
  if (sub == kDisabledSubKind) {
    // The stored state flags first; the element record takes it as well.
    if (const auto* b = std::get_if<bool>(&value.payload)) tree_.classes().set_disabled(key, *b);
  }
  tree::ElementRecord* record = node.extra ? node.extra->element_record.get() : nullptr;
  if (record && record->kind == tree::kWebViewRecord && node.mounted &&
      (sub == kIncognitoSubKind || sub == kZoomableSubKind || sub == kUrlSchemesSubKind)) {
    // Read when the web view is made: a change is refused.
    const char* subject = nullptr;
    if (sub == kUrlSchemesSubKind) {
      if (!text_lists_equal(record->url_schemes, text_list_of(value))) subject = kUrlSchemesSubject;
    } else {
      std::optional<std::uint8_t> b = byte_of(value);
      const std::uint8_t stored = sub == kIncognitoSubKind ? record->incognito : record->zoomable;
      if (b && *b != stored) subject = sub == kIncognitoSubKind ? kIncognitoSubject : kZoomableSubject;
    }
    if (subject) QEL_WARN(kScriptLogTarget, kWebViewSettingLog, subject);
    return;
  }
  if (!record) return;
  switch (sub) {
    case kIncognitoSubKind:
      if (std::optional<std::uint8_t> b = byte_of(value)) record->incognito = *b;
      break;
    case kZoomableSubKind:
      if (std::optional<std::uint8_t> b = byte_of(value)) record->zoomable = *b;
      break;
    case kUrlSchemesSubKind: record->url_schemes = text_list_of(value); break;
    case kObjectFitSubKind:
      if (std::optional<std::uint8_t> b = byte_of(value)) record->object_fit = *b;
      break;
    default:
      clamp_media_value(value);
      prop::set_entry(record->values, std::move(value));
      break;
  }
  tree_.invalidate_node(key, tree::dirty::kMediaSource);
}

// ---- Overlay options -------------------------------------------------------------------

void Dispatcher::apply_overlay_option(std::uint32_t key, prop::PropValue& value) {
  tree::OverlayState& overlays = tree_.overlays();
  auto found = overlays.records.find(key);
  if (found == overlays.records.end()) return;
  auto raise = [&](std::uint8_t work) {
    if (work & tree::kFirstOverlayPass) flags_.overlay_pass[0] = true;
    if (work & tree::kSecondOverlayPass) flags_.overlay_pass[1] = true;
    if (work & tree::kThirdOverlayFlag) flags_.overlay_pass[2] = true;
    if (work & tree::kOverlayLayout) flags_.relayout_needed = true;
  };
  const std::uint8_t sub = value.sub_kind;
  if (sub == kAnchorOption) {
    std::uint32_t kind = tree::kAnchorUnset;
    records::NodeId id = 0;
    if (std::optional<std::int64_t> word = integer_of(value)) {
      const auto bits = static_cast<std::uint64_t>(*word);
      kind = static_cast<std::uint32_t>(bits >> 32) == tree::kAnchorNode ? tree::kAnchorNode : tree::kAnchorNone;
      id = static_cast<records::NodeId>(bits & 0xFFFFFFFF);
    } else if (!std::holds_alternative<std::monostate>(value.payload)) {
      return;
    }
    const std::uint8_t work = tree::set_anchor(overlays, tree_, key, kind, id);
    // The trigger it names is the element it follows in the focus order.
    if (work != 0) tree_.invalidate_node(key, tree::dirty::kSemantics);
    raise(work);
    return;
  }
  if (sub >= 14 && sub <= 16) {
    std::optional<std::uint8_t> b = byte_of(value);
    std::uint8_t& field = found->second.options14_16[sub - 14];
    if (!b || field == *b) return;
    field = *b;
    // The three options are the overlay's dismissal bytes. Presses that go
    // on to what lies under the pointer (14) need no catching by its window,
    // which leaves the outside-press window list. A closing overlay (15)
    // takes no part in outside presses or Escape until it opens again. One
    // kept open after Escape (16) does not count for the second Escape flag.
    tree::OverlayRecord& r = found->second;
    switch (sub) {
      case 14: r.window_press_disabled = *b == 1; break;
      case 15:
        r.dismiss_disabled = *b == 1;
        if (tree_.element(key).listeners().has(kPressOutsideEvent)) tree_.invalidate_node(key, tree::dirty::kEventMask);
        break;
      default: r.keep_open = *b == 1; break;
    }
    overlays.dismissal_stale = true;
    raise(tree::kBothOverlayPasses);
    return;
  }
  tree::OverlayOption option{.sub_kind = sub};
  switch (sub) {
    case 0: break;
    case 1:
    case 4:
    case 5: {
      std::optional<std::int64_t> word = integer_of(value);
      if (!word) return;
      const auto bits = static_cast<std::uint64_t>(*word);
      option.placement[0] = static_cast<std::uint32_t>(bits & 0xFFFFFFFF);
      if (sub == 5) option.placement[1] = static_cast<std::uint32_t>(bits >> 32);
      break;
    }
    case 2:
      if (const auto* point = record_of<messages::Point>(value)) {
        option.placement = {std::bit_cast<std::uint32_t>(point->x), std::bit_cast<std::uint32_t>(point->y), 0, 0};
      } else {
        return;
      }
      break;
    case 3:
      if (const auto* rect = record_of<messages::Rect>(value)) {
        option.placement = {std::bit_cast<std::uint32_t>(rect->x), std::bit_cast<std::uint32_t>(rect->y),
                            std::bit_cast<std::uint32_t>(rect->width), std::bit_cast<std::uint32_t>(rect->height)};
      } else {
        return;
      }
      break;
    case 6:
    case 7:
    case 11: {
      std::optional<std::uint8_t> b = byte_of(value);
      if (!b) return;
      option.byte = *b;
      break;
    }
    case 8:
    case 9: {
      std::optional<float> f = float_of(value);
      if (!f) return;
      option.number = *f;
      break;
    }
    case kDurationOption:
      if (std::optional<double> seconds = double_of(value)) {
        // To the nearest nanosecond: 0.647 s is 647,000,000 ns, though the
        // double's fraction lies just below.
        const double s = std::max(0.0, *seconds);
        double whole = std::floor(s);
        double nanos = std::round((s - whole) * 1e9);
        if (nanos >= 1e9) {
          whole += 1;
          nanos = 0;
        }
        option.duration.seconds = static_cast<std::uint64_t>(whole);
        option.duration.nanoseconds = static_cast<std::uint32_t>(nanos);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      break;
    case 12:
      if (std::optional<std::int64_t> word = integer_of(value)) {
        option.word = static_cast<std::uint32_t>(*word);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      break;
    default: return;
  }
  const std::uint32_t parent = tree_.element(key).parent;
  if (sub == kDurationOption && parent != layout::kNoNode) {
    // Whether the element counts among its parent's children follows this
    // option: the parent counts its children again and refreshes their
    // spacing.
    tree::classes::Resolver classes = tree_.classes();
    if (tree_.element(parent).class_state.state_byte & tree::classes::kTracksChildPositions) {
      tree_.class_context().child_positions.erase(parent);
      classes.enqueue_node_update(parent);
    }
    classes.note_child_spacing(parent, std::nullopt, false, layout::kNoNode);
  }
  raise(tree::set_option(overlays, tree_, key, option));
  tree::OverlayRecord& record = overlays.records.at(key);
  if (sub == kMarginOption && !record.option9_seen) {
    record.option9_seen = true;
    record.cached_placement = tree::kNoCachedPlacement;
    flags_.relayout_needed = true;
  }
}

bool Dispatcher::store_snap_margin(float margin) {
  // Negative (and not-a-number) margins count as none.
  if (!(margin > 0)) margin = 0;
  if (margin == snap_margin_) return false;
  snap_margin_ = margin;
  return true;
}

void Dispatcher::set_snap_margin(float margin) {
  if (!store_snap_margin(margin)) return;
  // The overlays that set a margin of their own keep their placement; the
  // others are placed and reported again.
  for (auto& [key, record] : tree_.overlays().records) {
    if (record.option9_seen) continue;
    record.cached_placement = tree::kNoCachedPlacement;
    record.side = tree::kNoSide;
    tree::ElementNode& n = tree_.element_mut(key);
    if (tree::ScreenRecord* screen = n.screen()) screen->options_counter = 0;
    // Its room shrinks or grows with the margin: it is laid out again.
    if (n.layer()) n.layer()->root.set = false;
  }
  flags_.relayout_needed = true;
}

}  // namespace qel_core::commands
