// Prop application: `Dispatcher::apply_prop` finds the node, hands the props
// that live outside the node's own records (follow, shared names) to their
// tables, and dispatches the rest on the kind byte to the case that compares
// the new value with what the node keeps and stores it. Every case that
// stored a change ends in the common change tail: the case's dirty bits to
// the node, then the optional hit-slop, text and key-capture effects. An equal
// value marks nothing; a prop that does not fit its element, or whose value
// has another form than the case reads, is accepted and ignored.
//
// The value forms the cases read from a PropValue payload:
// - a byte: an integer 0 to 255, or a bool (1 or 0);
// - a float: a double or an integer;
// - four floats (hit slop, the rectangles): one number for all four, or a
//   16-byte buffer of four little-endian f32 (top, right, bottom, left;
//   x, y, width, height);
// - an optional shared text: none (an empty payload) or a shared text;
// - the follow handle: none or a reactive value holding the node id;
// - the follow target: none, or an integer whose low 32 bits are the node id
//   (all ones for none) and whose high 32 bits are the target's options;
// - `backdrop`: none, or an integer: kind byte, then the two payload bytes;
// - `pinch`, `rotation`: an integer: the gesture id in the low 32 bits, bit
//   32 set when the gesture is on;
// - `delayLongPress`: none, or the delay in milliseconds;
// - the records of the interaction props (pan activation, ripple, captured
//   keys, selection menu): any payload, kept and compared as given.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/commands/dispatcher.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/parent_viewport.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/style/layout_style.h"
#include "qel_core/style/style_equality.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace prop = messages;
using messages::PropKind;

namespace {

std::optional<std::array<float, 4>> four_floats_of(const prop::PropValue& v) {
  if (auto one = float_of(v)) return std::array<float, 4>{*one, *one, *one, *one};
  if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&v.payload)) {
    if (bytes->size() != 16) return std::nullopt;
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
      std::uint32_t word = 0;
      for (std::size_t b = 0; b < 4; ++b) word |= std::uint32_t{(*bytes)[i * 4 + b]} << (8 * b);
      out[i] = std::bit_cast<float>(word);
    }
    return out;
  }
  return std::nullopt;
}

// Ordered equality: a NaN never equals, so it always counts as a change.
bool floats_equal(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Captured keys: the same code and, item by item, the same keystrokes.
bool key_captures_equal(const messages::KeyCapture& a, const messages::KeyCapture& b) {
  if (a.code != b.code) return false;
  const std::size_t an = a.keys ? a.keys->size() : 0, bn = b.keys ? b.keys->size() : 0;
  return an == bn && (an == 0 || std::equal(a.keys->begin(), a.keys->end(), b.keys->begin()));
}

bool all_zero(const std::array<float, 4>& r) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; }

// What a case that stored a change hands to the change tail.
struct Change {
  std::uint32_t bits = 0;
  bool hit_slop = false;
  bool text = false;
  bool key_capture = false;
  bool pan_flag = false;
};

constexpr std::uint32_t kNodeFlagBits = tree::dirty::kGesture | tree::dirty::kEventMask;

// The scroll group's `refreshIndicator`, and `scrollable` of the web-view
// and media group, as the script's decoder numbers them.
constexpr std::uint8_t kRefreshIndicatorSubKind = 21;
constexpr std::uint8_t kScrollableGroupSubKind = 14;

}  // namespace

OpResult Dispatcher::apply_prop(NodeId id, prop::PropValue value) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Component: {
      // On views and GPU views the component runtime mounts a component or
      // attaches a renderer; on any other kind it names a native element.
      const NodeKind kind = tree_.element(*key).node_kind;
      if (kind != NodeKind::View && kind != NodeKind::GpuView) break;
      [[fallthrough]];
    }
    case PropKind::ComponentSlot:
    case PropKind::ComponentRender:
    case PropKind::ComponentProp:
    case PropKind::GpuRenderer:
      if (component_props_ != nullptr) component_props_->apply(id, *key, std::move(value));
      return {};
    default:
      break;
  }
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::FollowHandle: {
      tree::NodeHandle handle;
      if (auto* h = std::get_if<reactive::ValueRef>(&value.payload)) {
        handle = std::move(*h);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return {};
      }
      set_follow_handle(tree_, follow_, *key, std::move(handle));
      return {};
    }
    case PropKind::FollowTarget: {
      records::NodeId target = records::kNoNode;
      std::uint32_t options = 0;
      // The shared-record form is the motion of moves between targets; the
      // target stays as it is.
      if (std::holds_alternative<std::shared_ptr<const void>>(value.payload)) {
        std::shared_ptr<const messages::TransitionSpec> timing = shared_record_of<messages::TransitionSpec>(value);
        set_follow_timing(tree_, follow_, *key, timing ? std::optional(*timing) : std::nullopt);
        return {};
      }
      if (const auto* i = std::get_if<std::int64_t>(&value.payload)) {
        auto word = static_cast<std::uint64_t>(*i);
        target = static_cast<records::NodeId>(word & 0xFFFFFFFF);
        options = static_cast<std::uint32_t>(word >> 32);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return {};
      }
      set_follow_target(tree_, follow_, *key, target, options);
      return {};
    }
    case PropKind::SharedTransition: {
      // The partner and options; the transition machinery sets the handle.
      std::shared_ptr<const messages::TransitionSpec> options = shared_record_of<messages::TransitionSpec>(value);
      auto entry = shared_transitions_.find(*key);
      if (options) {
        if (entry == shared_transitions_.end()) entry = shared_transitions_.try_emplace(*key).first;
        entry->second.options = std::move(options);
        entry->second.partnered = true;
      } else if (entry != shared_transitions_.end()) {
        entry->second.partnered = false;
        entry->second.options.reset();
        if (!entry->second.handle) shared_transitions_.erase(entry);
      }
      return {};
    }
    case PropKind::NodeStateFlag:
    case PropKind::NodeSetFlag:
      apply_node_bookkeeping(*key, value);
      return {};
    case PropKind::SharedElement:
    case PropKind::SharedBounds: {
      std::optional<prop::SharedText> name = optional_text_of(value);
      if (!name) return {};
      SharedKind kind =
          value.kind == messages::to_byte(PropKind::SharedElement) ? SharedKind::Element : SharedKind::Bounds;
      shared_names_mut().set_shared_name(*key, id, std::move(*name), kind);
      return {};
    }
    default:
      break;
  }
  // A web view's origin and navigation rules are read first, then sources
  // are tested against the grants before anything stores them.
  read_web_view_rules(value);
  grant_sources(*key, value);
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Source:
    case PropKind::ShaderProgram:
    case PropKind::Uniforms:
    case PropKind::Paused:
    case PropKind::Progress:
    case PropKind::MaxSampleOffset:
    case PropKind::RenderScale:
    case PropKind::TransitionValue:
    case PropKind::Duration:
    case PropKind::Fallback:
      apply_shader_prop(*key, value);
      return {};
    case PropKind::TransitionShader:
      set_transition(*key, value);
      return {};
    default:
      break;
  }
  if (refuse_parent_viewport_scroll(*key, value)) return {};
  apply_prop_case(*key, value);
  return {};
}

bool Dispatcher::refuse_parent_viewport_scroll(std::uint32_t key, const prop::PropValue& value) {
  std::uint8_t bit = 0;
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::ScrollGroup:
      if (value.sub_kind != kRefreshIndicatorSubKind) {
        bit = tree::kRefusedScrollBehaviour;
      } else if (std::optional<float> f = float_of(value); f && *f > 0) {
        bit = tree::kRefusedRefresh;
      }
      break;
    case PropKind::Scrollbar:
      if (record_of<void>(value) != nullptr) bit = tree::kRefusedScrollbar;
      break;
    case PropKind::Refreshing:
      if (std::optional<std::uint8_t> b = byte_of(value); b && *b != 0) bit = tree::kRefusedRefresh;
      break;
    case PropKind::ScrollValue:
    case PropKind::PullValue:
      if (const auto* ref = record_of<messages::AnimatedRef>(value); ref && ref->valid) {
        bit = value.kind == messages::to_byte(PropKind::ScrollValue) ? tree::kRefusedScrollValue : tree::kRefusedRefresh;
      }
      break;
    case PropKind::KeyboardDismissMode:
      if (std::optional<std::uint8_t> b = byte_of(value); b && *b != 0) bit = tree::kRefusedScrollBehaviour;
      break;
    case PropKind::WebViewVideoGroup:
      if (value.sub_kind != kScrollableGroupSubKind) return false;
      if (std::optional<std::uint8_t> b = byte_of(value); b && *b == 0) bit = tree::kRefusedScrollBehaviour;
      break;
    default: return false;
  }
  auto it = lists_.find(key);
  if (it == lists_.end() || !it->second->window.uses_parent_viewport) return false;
  ListState& list = *it->second;
  list.refused_settings |= bit;
  report_refused_list_settings(key, list);
  return true;
}

void Dispatcher::note_unrouted_kind(std::uint8_t kind) {
  if (unrouted_kinds_logged_.insert(kind).second) QEL_WARN(kDispatcherLogTarget, fmt::runtime(kUnroutedKindLog), kind);
}

void Dispatcher::apply_prop_case(std::uint32_t key, prop::PropValue& value) {
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Class:
    case PropKind::HeaderClass:
    case PropKind::ContentClass: {
      // The class texts: none counts as the empty text; another form is
      // ignored. The element's own class prop also takes the element style
      // a component gives it, as a value cell holding the shared style (an
      // empty cell clears it).
      const auto kind = static_cast<PropKind>(value.kind);
      if (const auto* cell = std::get_if<reactive::ValueRef>(&value.payload); cell && kind == PropKind::Class) {
        using StyleRef = std::shared_ptr<const element::ElementStyle>;
        if (const StyleRef* style = reactive::value_as<StyleRef>(*cell)) tree_.classes().set_element_style(key, *style);
        return;
      }
      std::string_view text;
      if (const auto* t = std::get_if<prop::SharedText>(&value.payload)) {
        if (*t) text = **t;
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      // The content part is a list's.
      if (kind == PropKind::ContentClass && !lists_.contains(key)) return;
      if (kind == PropKind::Class) {
        tree_.classes().apply_class_text(key, text);
      } else {
        tree_.classes().apply_part_class_text(
            key, kind == PropKind::HeaderClass ? tree::classes::kHeaderPart : tree::classes::kContentPart, text);
      }
      return;
    }
    case PropKind::InteractionFlagE:
    case PropKind::HitSlop:
    case PropKind::InteractionText:
    case PropKind::PanActivation:
    case PropKind::InteractionFlagA:
    case PropKind::InteractionFlagB:
    case PropKind::InteractionFlagC:
    case PropKind::DelayLongPress:
    case PropKind::Ripple:
    case PropKind::TestId:
    case PropKind::Element:
    case PropKind::WindowDrag:
    case PropKind::WindowControl:
    case PropKind::WindowResize:
    case PropKind::Focusable:
    case PropKind::CaptureKeys:
    case PropKind::Selectable:
    case PropKind::InteractionFlagD:
      apply_interaction_prop(key, value);
      return;
    case PropKind::BoxRectA:
    case PropKind::BoxRectB:
    case PropKind::Elevation:
    case PropKind::BackdropMaterial:
    case PropKind::Backdrop:
    case PropKind::WindowsBackdrop:
    case PropKind::ParentCorners:
    case PropKind::ExtraFlag:
    case PropKind::CopyText:
    case PropKind::AllowFontScaling:
    case PropKind::MaxFontSizeMultiplier:
    case PropKind::AdjustsFontSizeToFit:
    case PropKind::MinimumFontScale:
      apply_visual_prop(key, value);
      return;
    case PropKind::Count:
    case PropKind::EstimatedItemSize:
    case PropKind::NumColumns:
    case PropKind::Inverted:
    case PropKind::Alignment:
    case PropKind::StickyHeaderOffset:
    case PropKind::StickyHeaderOffsetAnimated:
    case PropKind::LoadMoreThreshold:
    case PropKind::LoadMoreAtStartThreshold:
    case PropKind::Splice:
    case PropKind::StickyHeaderIndices:
    case PropKind::ContentStyle:
    case PropKind::ViewabilityConfig:
    case PropKind::MaintainVisibleContentPosition:
    case PropKind::Viewport:
    case PropKind::ListRows:
      apply_list_prop(key, value);
      return;
    case PropKind::Slot:
    case PropKind::CellIndex:
      apply_cell_prop(key, value);
      return;
    case PropKind::ActiveStyle:
    case PropKind::HoverStyle:
    case PropKind::FocusStyle:
    case PropKind::DisabledStyle:
    case PropKind::SelectedStyle:
    case PropKind::CheckedStyle:
    case PropKind::IndeterminateStyle:
    case PropKind::ExpandedStyle:
    case PropKind::PressedStyle:
    case PropKind::FocusWithinStyle:
    case PropKind::FocusVisibleStyle:
    case PropKind::HeaderStyle:
    case PropKind::StateWord:
    case PropKind::ViewInputA:
    case PropKind::ViewInputB:
    case PropKind::TailwindTheme:
    case PropKind::UiTheme:
    case PropKind::Tooltip:
    case PropKind::ClassList:
    case PropKind::HeaderClassValue:
      apply_class_prop(key, value);
      return;
    case PropKind::SnapToWindowMargin:
      if (std::optional<float> margin = float_of(value)) set_snap_margin(*margin);
      return;
    case PropKind::NodeFlag: {
      std::optional<std::uint8_t> flag = byte_of(value);
      tree::ElementNode& node = tree_.element_mut(key);
      if (!flag || node.node_flag == *flag) return;
      node.node_flag = *flag;
      tree_.invalidate_node(key, kNodeFlagBits);
      return;
    }
    case PropKind::Pinch:
    case PropKind::Rotation: {
      const auto* word = std::get_if<std::int64_t>(&value.payload);
      if (!word) return;
      auto bits = static_cast<std::uint64_t>(*word);
      const tree::GesturePair pair{((bits >> 32) & 1) != 0, static_cast<std::uint32_t>(bits & 0xFFFFFFFF)};
      set_gestures(key, value.kind, std::span(&pair, 1));
      return;
    }
    // Node layout, text inputs, the root, identity, native components,
    // accessibility, element records and overlays (element_props.cpp).
    case PropKind::Pan:
    case PropKind::OwnBox:
    case PropKind::Horizontal:
      apply_layout_prop(key, value);
      return;
    case PropKind::LayoutDirectionRtl:
    case PropKind::Appearance:
    case PropKind::Keymap:
      apply_root_prop(key, value);
      return;
    case PropKind::NativeId:
    case PropKind::SelectionMenu:
      apply_identity_prop(key, value);
      return;
    case PropKind::Component:
      // The component name of views and GPU views names a compiled
      // component, not a platform one.
      if (tree_.element(key).node_kind == NodeKind::Native) apply_native_component_prop(key, value);
      return;
    case PropKind::NativeComponentProp:
    case PropKind::NativeAnimatedProp:
      apply_native_component_prop(key, value);
      return;
    case PropKind::AccessibilityGroup: apply_accessibility_prop(key, value); return;
    case PropKind::ScrollEdgeElement: (void)apply_relation_prop(key, value); return;
    case PropKind::WebViewVideoGroup: apply_element_record_prop(key, value); return;
    case PropKind::PopoverGroup: apply_overlay_option(key, value); return;
    // Images, scroll views, text inputs, screens and sheets
    // (media_props.cpp).
    case PropKind::ImageSource:
    case PropKind::ImageGroup:
      apply_image_prop(key, value);
      return;
    case PropKind::ScrollGroup:
    case PropKind::Scrollbar:
    case PropKind::Refreshing:
    case PropKind::ScrollValue:
    case PropKind::PullValue:
    case PropKind::KeyboardDismissMode:
      apply_scroll_prop(key, value);
      return;
    case PropKind::InputValue:
    case PropKind::DefaultValue:
    case PropKind::Placeholder:
    case PropKind::InputWordA:
    case PropKind::Masked:
    case PropKind::KeyboardType:
    case PropKind::KeyboardAppearance:
    case PropKind::ReturnKeyType:
    case PropKind::AutoCapitalize:
    case PropKind::AutoCorrect:
    case PropKind::Multiline:
    case PropKind::MaxLength:
    case PropKind::Readonly:
    case PropKind::SubmitBehavior:
    case PropKind::PasteBehavior:
    case PropKind::PasteMaxSize:
    case PropKind::AutoFocus:
    case PropKind::SelectTextOnFocus:
    case PropKind::Caret:
    case PropKind::InputAccessoryViewId:
    case PropKind::InputWordB:
    case PropKind::InputWordC:
    case PropKind::TextContentType:
    case PropKind::SelectedRange:
    case PropKind::Lang:
      apply_input_prop(key, value);
      return;
    case PropKind::ScreenGroup: apply_screen_prop(key, value); return;
    case PropKind::SheetGroup: apply_sheet_prop(key, value); return;
    case PropKind::HeaderSlot: apply_header_slot(key, value); return;
    default:
      // A kind whose records or owners are not part of the core yet: accepted
      // and ignored, and warned of once per kind.
      note_unrouted_kind(value.kind);
      return;
  }
}

void Dispatcher::apply_interaction_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  // The record is made with its defaults before the comparison, so a first
  // value equal to a default changes nothing but leaves the record made.
  tree::NodeInteraction& record = tree::node_interaction_mut(node);
  Change change{.bits = tree::dirty::kPaint};
  bool changed = false;
  auto set_byte = [&](std::uint8_t& field) {
    std::optional<std::uint8_t> b = byte_of(value);
    if (!b || field == *b) return;
    field = *b;
    changed = true;
  };
  auto set_text = [&](tree::SharedText& field) {
    std::optional<prop::SharedText> t = optional_text_of(value);
    if (!t || messages::shared_texts_equal(field, *t)) return;
    field = std::move(*t);
    changed = true;
    change.text = node.node_kind == NodeKind::Text && node.inline_text;
  };
  auto set_record = [&](prop::PropValue& field) {
    if (messages::prop_payloads_equal(field.payload, value.payload)) return;
    field = std::move(value);
    changed = true;
  };
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::InteractionFlagA: set_byte(record.flag_a); break;
    case PropKind::InteractionFlagB: set_byte(record.flag_b); break;
    case PropKind::InteractionFlagC: set_byte(record.flag_c); break;
    case PropKind::InteractionFlagD: set_byte(record.flag_d); break;
    case PropKind::InteractionFlagE: set_byte(record.flag_e); break;
    case PropKind::Element: set_byte(record.element); break;
    // The element's part in its window's frame goes to its view with the
    // semantics.
    case PropKind::WindowDrag:
    case PropKind::WindowControl:
    case PropKind::WindowResize: {
      const auto kind = static_cast<PropKind>(value.kind);
      set_byte(kind == PropKind::WindowDrag      ? record.window_drag
               : kind == PropKind::WindowControl ? record.window_control
                                                 : record.window_resize);
      change.bits |= tree::dirty::kSemantics;
      break;
    }
    case PropKind::Focusable:
      set_byte(record.focusable);
      change.bits |= tree::dirty::kSemantics;
      break;
    case PropKind::Selectable:
      set_byte(record.selectable);
      change.bits |= tree::dirty::kSemantics;
      // A text's paragraph carries whether it can be selected.
      change.text = node.node_kind == NodeKind::Text;
      break;
    case PropKind::InteractionText:
      // It names the element when no label does.
      set_text(record.interaction_text);
      change.bits |= tree::dirty::kAccessibility;
      break;
    case PropKind::TestId: set_text(record.test_id); break;
    case PropKind::PanActivation:
      set_record(record.pan_activation);
      change.bits |= tree::dirty::kPressSettings;
      change.pan_flag = true;
      break;
    case PropKind::Ripple: set_record(record.ripple); break;
    case PropKind::CaptureKeys: {
      change.key_capture = true;
      const auto* given = record_of<messages::KeyCapture>(value);
      if (given == nullptr) {
        set_record(record.capture_keys);
        break;
      }
      // Kept as a copied tree and compared by content: the script's decoder
      // makes a new record for every set.
      const auto* kept = record_of<messages::KeyCapture>(record.capture_keys);
      if (kept && key_captures_equal(*kept, *given)) break;
      messages::KeyCapture copy{.code = given->code};
      if (given->keys) copy.keys = std::make_shared<const std::vector<input::Keystroke>>(*given->keys);
      record.capture_keys.kind = value.kind;
      record.capture_keys.payload =
          std::shared_ptr<const void>(std::make_shared<const messages::KeyCapture>(std::move(copy)));
      changed = true;
      break;
    }
    case PropKind::HitSlop:
      if (auto sides = four_floats_of(value); sides && !floats_equal(record.hit_slop, *sides)) {
        record.hit_slop = *sides;
        changed = true;
        change.hit_slop = true;
        change.bits |= tree::dirty::kSemantics;
      }
      break;
    case PropKind::DelayLongPress: {
      std::optional<float> delay;
      if (!std::holds_alternative<std::monostate>(value.payload)) {
        delay = float_of(value);
        if (!delay) break;
      }
      // Unset equals unset; set equals set with an equal float.
      bool same = delay.has_value() == record.delay_long_press.has_value() &&
                  (!delay || *delay == *record.delay_long_press);
      if (same) break;
      record.delay_long_press = delay;
      changed = true;
      change.bits |= tree::dirty::kPressSettings;
      break;
    }
    default: break;
  }
  if (!changed) return;
  tree_.invalidate_node(key, change.bits);
  if (change.hit_slop) hit_slop_changed_.add(key);
  if (change.text) tree_.mark_text_block_dirty(key);
  if (change.key_capture) flags_.key_capture_changed = true;
  if (change.pan_flag) refresh_pan_flag(key);
}

void Dispatcher::apply_list_content_part(std::uint32_t key) {
  auto it = lists_.find(key);
  if (it == lists_.end()) return;
  ListState& list = *it->second;
  list::ContentStyle content;
  if (std::optional<style::ComputedStyle> part = tree_.classes().resolve_part_style(key, tree::classes::kContentPart)) {
    auto length = [](const style::LengthPercentage& l) {
      return l.kind == style::LengthPercentageKind::Length ? l.value : 0.0f;
    };
    content.insets[0] = length(part->padding.top);
    content.insets[1] = length(part->padding.right);
    content.insets[2] = length(part->padding.bottom);
    content.insets[3] = length(part->padding.left);
    content.gaps[0] = length(part->gap_height);
    content.gaps[1] = length(part->gap_width);
    if (part->align_items.unset == 0) {
      content.alignment_kind = part->align_items.value;
      content.alignment_value = part->align_items.value;
    }
  }
  list.pending_style[1] = content;
  if (list.set_content_style().relayout) flags_.relayout_needed = true;
}

void Dispatcher::apply_scroll_sticky_headers(std::uint32_t key, const prop::PropValue& value) {
  std::vector<std::uint32_t> indices;
  if (const auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload); shared && *shared) {
    indices = *static_cast<const std::vector<std::uint32_t>*>(shared->get());
  }
  std::ranges::sort(indices);
  auto [it, added] = scroll_sticky_headers_.try_emplace(key);
  if (!added && it->second == indices) return;
  // An entry emptied stays until the frame update has unstuck its children.
  it->second = std::move(indices);
  scroll_sticky_headers_changed = true;
  flags_.relayout_needed = true;
}

void Dispatcher::apply_list_prop(std::uint32_t key, const prop::PropValue& value) {
  auto it = lists_.find(key);
  if (it == lists_.end()) {
    if (static_cast<PropKind>(value.kind) == PropKind::StickyHeaderIndices) apply_scroll_sticky_headers(key, value);
    return;
  }
  ListState& list = *it->second;
  auto count_of = [&]() -> std::optional<std::uint32_t> {
    const auto* i = std::get_if<std::int64_t>(&value.payload);
    if (!i) return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*i, 0, 0xFFFFFFFF));
  };
  // A record the script's decoder shared, or null for none.
  auto record_of = [&]<class T>(std::type_identity<T>) -> const T* {
    const auto* shared = std::get_if<std::shared_ptr<const void>>(&value.payload);
    return shared ? static_cast<const T*>(shared->get()) : nullptr;
  };
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Count:
      if (auto n = count_of()) list.set_count(*n);
      return;
    case PropKind::ListRows:
      // A row diff of a component list; the count follows the diff.
      if (const auto* rows = record_of(std::type_identity<list::RowDiffProp>{}); rows && rows->diff) {
        list.keep_position = rows->keep_position;
        list.apply_diff(*rows->diff);
      }
      return;
    case PropKind::Splice:
      if (const auto* splice = record_of(std::type_identity<messages::Splice>{})) {
        list.splice(splice->start, splice->delete_count, splice->insert_count);
      }
      return;
    case PropKind::StickyHeaderIndices:
      if (const auto* items = record_of(std::type_identity<std::vector<std::uint32_t>>{})) {
        list.set_sticky_headers(*items);
      } else {
        list.set_sticky_headers({});
      }
      return;
    case PropKind::ContentStyle: {
      list::ContentStyle style;
      if (const auto* given = record_of(std::type_identity<messages::ContentStyle>{})) {
        style.insets[0] = given->top;
        style.insets[1] = given->right;
        style.insets[2] = given->bottom;
        style.insets[3] = given->left;
        style.gaps[0] = given->row_gap;
        style.gaps[1] = given->column_gap;
        if (given->align_items) {
          style.alignment_kind = *given->align_items;
          style.alignment_value = *given->align_items;
        }
      }
      list.pending_style[0] = style;
      if (list.set_content_style().relayout) flags_.relayout_needed = true;
      return;
    }
    case PropKind::MaintainVisibleContentPosition: {
      // Keeping the visible content in place from the minimum index on, and
      // following the end within the threshold.
      const auto* position = record_of(std::type_identity<messages::VisibleContentPosition>{});
      if (list.window.uses_parent_viewport) {
        if (position) list.refused_settings |= tree::kRefusedMaintainVisible;
        report_refused_list_settings(key, list);
        return;
      }
      const float threshold = position && position->autoscroll_to_bottom_threshold
                                  ? std::max(*position->autoscroll_to_bottom_threshold, 0.0f)
                                  : 0.0f;
      list::set_maintain_visible(list, position != nullptr, threshold, position ? position->min_index : 0);
      list.window.end_follow_threshold = position ? position->autoscroll_to_bottom_threshold : std::nullopt;
      list.window.end_follow_animated = position && position->animated;
      return;
    }
    case PropKind::Viewport:
      if (std::optional<std::uint8_t> b = byte_of(value); b && *b <= 1) set_list_viewport_mode(key, list, *b == 1);
      return;
    case PropKind::ViewabilityConfig: {
      const auto* config = record_of(std::type_identity<messages::Viewability>{});
      const std::optional<float> coverage = config ? config->view_area_coverage_threshold : std::nullopt;
      const std::optional<float> visible = config ? config->item_visible_threshold : std::nullopt;
      // Compared as stored: presence, then the value (a NaN always differs).
      auto differs = [](const std::optional<float>& a, const std::optional<float>& b) {
        return a.has_value() != b.has_value() || (a && !(*a == *b));
      };
      if (!differs(coverage, list.window.view_area_coverage) && !differs(visible, list.window.item_visible)) return;
      list.window.view_area_coverage = coverage;
      list.window.item_visible = visible;
      list.dirty = true;
      return;
    }
    case PropKind::EstimatedItemSize:
      if (auto f = float_of(value)) list.set_estimated_size(*f);
      return;
    case PropKind::NumColumns:
      if (auto n = count_of(); n && list.set_columns(*n)) flags_.relayout_needed = true;
      return;
    case PropKind::Inverted:
      if (std::optional<std::uint8_t> b = byte_of(value)) {
        if (!list.window.uses_parent_viewport) return list.set_inverted(*b != 0);
        if (*b != 0) list.refused_settings |= tree::kRefusedInverted;
        report_refused_list_settings(key, list);
      }
      return;
    case PropKind::Alignment:
      if (std::optional<std::uint8_t> b = byte_of(value)) {
        if (!list.window.uses_parent_viewport) {
          list.alignment = *b;
          list.set_end_aligned(*b == 1);
          return;
        }
        list.refused_settings |= static_cast<std::uint8_t>(*b << 2) & tree::kRefusedAlignment;
        report_refused_list_settings(key, list);
      }
      return;
    case PropKind::StickyHeaderOffset: {
      std::optional<float> f = float_of(value);
      if (!f) return;
      if (list.sticky_header_auto) {
        list.sticky_header_auto = false;
        list.dirty = true;
      }
      float offset = std::isfinite(*f) ? *f : 0.0f;
      if (offset != list.sticky_offset) {
        list.sticky_offset = offset;
        list.dirty = true;
      }
      return;
    }
    case PropKind::StickyHeaderOffsetAnimated: {
      // The flag in bit 32, its word in the low 32 bits.
      const auto* word = std::get_if<std::int64_t>(&value.payload);
      if (!word) return;
      auto bits = static_cast<std::uint64_t>(*word);
      bool flag = ((bits >> 32) & 1) != 0;
      auto id = static_cast<std::uint32_t>(bits & 0xFFFFFFFF);
      if (list.sticky_offset != 0.0f) {
        list.sticky_offset = 0.0f;
        list.dirty = true;
      }
      bool same = flag == list.sticky_header_auto && (!flag || id == list.sticky_header_auto_word);
      if (same) return;
      list.sticky_header_auto = flag;
      list.sticky_header_auto_word = id;
      list.dirty = true;
      return;
    }
    case PropKind::LoadMoreThreshold:
    case PropKind::LoadMoreAtStartThreshold: {
      std::optional<float> f = float_of(value);
      if (!f) return;
      float threshold = *f > 0.0f ? *f : 0.0f;  // NaN becomes 0 too
      (value.kind == messages::to_byte(PropKind::LoadMoreThreshold) ? list.load_more_threshold
                                                                    : list.load_more_at_start_threshold) = threshold;
      return;
    }
    default: return;
  }
}

void Dispatcher::queue_text_fit(std::uint32_t key) { text_fit_.add(key); }
void Dispatcher::report_refused_list_settings(std::uint32_t key, ListState& list) {
  list.refused_settings |= tree::listened_refusals(tree_.element(key).listeners().words[0]);
  (void)tree::report_ignored_settings(tree_.element(key).id, list.refused_settings, list.reported_settings);
}

namespace {
constexpr const char* kListLayoutMessage = "list layout";
// The dirty bits of a list whose view becomes plain (its frame and paint),
// or a scroll view again (frame, scroll settings, and the pull-to-refresh
// state while it refreshes).
constexpr std::uint32_t kParentViewportOnBits = 0x801;
constexpr std::uint32_t kOwnViewportBits = 0x21;
constexpr std::uint32_t kOwnViewportRefreshingBits = 0x61;
}  // namespace

void Dispatcher::set_list_viewport_mode(std::uint32_t key, ListState& list, bool parent) {
  if (list.window.uses_parent_viewport == parent) return;
  const tree::ElementNode& node = tree_.element(key);
  const records::NodeId id = node.id;
  const bool displayed = node.mounted;
  // The platform has the list already (it is displayed and its creation
  // left with an earlier turn): its mode stays.
  records::CreateView* creation = nullptr;
  for (records::ViewUpdate& update : tree_.view_updates()) {
    if (auto* create = update.get_if<records::CreateView>(); create && create->node == id) creation = create;
  }
  if (displayed && !creation) {
    if (!std::exchange(list.viewport_warned, true)) {
      QEL_WARN(tree::kLogTarget, fmt::runtime(tree::kViewportFixedFormat), id);
    }
    return;
  }
  if (!node.layout) qel_util::invariant_stop(kListLayoutMessage);
  const layout::NodeKey list_layout = *node.layout;
  layout::LayoutTree& layout = tree_.layout_tree();
  tree::ViewportState& viewports = tree_.viewports();
  list.window.uses_parent_viewport = parent;
  // What was measured for the other mode is measured again.
  list.remembered_max = std::numeric_limits<float>::quiet_NaN();
  list.anchor_position = std::numeric_limits<float>::quiet_NaN();
  list.sent_extent = std::numeric_limits<float>::quiet_NaN();
  list.sent_cross = std::numeric_limits<float>::quiet_NaN();
  list.dirty = true;
  if (parent) {
    // The settings that need a scroll view of its own wait for the mode to
    // end.
    const ListState::OwnSettings saved{list.inverted, list.keep_position, list.maintain_min_index,
                                       list.maintain_threshold, list.end_aligned};
    if (saved.inverted) list.refused_settings |= tree::kRefusedInverted;
    if (saved.keep_position) list.refused_settings |= tree::kRefusedMaintainVisible;
    if (saved.end_aligned) list.refused_settings |= tree::kRefusedAlignment;
    list.set_inverted(false);
    list.keep_position = false;
    list.maintain_threshold = 0;
    list.set_end_aligned(false);
    list.saved_settings = saved;
    // The list stands in the scroller's content at its full length.
    float length = list.content_layout().content_end;
    if (saved.inverted || saved.end_aligned) length = std::max(length, list.viewport);
    list.spacer_length = std::max(length, 0.0f);
    qel_layout::LayoutStyle spacer;
    (list.axis == 0 ? spacer.size.height : spacer.size.width) = qel_layout::Length::px(list.spacer_length);
    if (list.spacer) layout.remove_node(*list.spacer);
    list.spacer = layout.new_node(layout::LayoutStyleRecord(spacer));
    layout.append_child(list_layout, *list.spacer);
    viewports.parent_lists.push_back(key);
  } else {
    if (list.saved_settings) {
      list.set_inverted(list.saved_settings->inverted);
      list.keep_position = list.saved_settings->keep_position;
      list.maintain_min_index = list.saved_settings->maintain_min_index;
      list.maintain_threshold = list.saved_settings->maintain_threshold;
      list.set_end_aligned(list.saved_settings->end_aligned);
      list.saved_settings.reset();
    }
    if (list.spacer) {
      layout.remove_node(*list.spacer);
      list.spacer.reset();
      list.spacer_length = 0;
    }
    std::erase(viewports.parent_lists, key);
    // The rows were placed for the scroller's viewport.
    std::fill(list.window.placed.begin(), list.window.placed.end(), std::nullopt);
  }
  viewports.parent_lists_changed = true;
  layout.mark_dirty(list_layout);
  tree_.set_frame_needed(true);
  if (!displayed) {
    if (parent) report_refused_list_settings(key, list);
    return;
  }
  // The platform makes the list's view this turn: as a plain view in its
  // parent's viewport, as a scroll view of its own otherwise.
  creation->kind = parent ? records::ViewKind::Plain : records::ViewKind::Scroll;
  if (parent) {
    tree_.invalidate_node(key, kParentViewportOnBits);
    report_refused_list_settings(key, list);
    return;
  }
  const tree::ScrollSettings* scroll = tree::node_extra_or_default(tree_.element(key)).scroll_settings.get();
  tree_.invalidate_node(key, scroll && scroll->refreshing == 1 ? kOwnViewportRefreshingBits : kOwnViewportBits);
}

void Dispatcher::apply_cell_prop(std::uint32_t key, const prop::PropValue& value) {
  const tree::ElementNode& cell = tree_.element(key);
  if (cell.parent == layout::kNoNode) return;
  auto it = lists_.find(cell.parent);
  if (it == lists_.end()) return;
  ListState& list = *it->second;
  if (value.kind == messages::to_byte(PropKind::Slot)) {
    const auto* slot = record_of<messages::SlotRef>(value);
    if (!slot) return;
    static constexpr list::SlotKind kKinds[] = {list::SlotKind::Cell, list::SlotKind::Header, list::SlotKind::Footer,
                                                list::SlotKind::Empty};
    list.set_slot(kKinds[std::min<std::uint32_t>(slot->code, 3)], slot->index, cell.id);
    return;
  }
  const auto* index = std::get_if<std::int64_t>(&value.payload);
  if (!index) return;
  for (list::CellSlot& slot : list.slots) {
    if (slot.node != cell.id) continue;
    slot.content_item = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*index, 0, 0xFFFFFFFF));
    list.dirty = true;
    return;
  }
}

void Dispatcher::apply_visual_prop(std::uint32_t key, prop::PropValue& value) {
  tree::ElementNode& node = tree_.element_mut(key);
  const tree::NodeExtra& stored = tree::node_extra_or_default(node);
  // A byte of NodeExtra: an equal byte changes nothing (and allocates no
  // NodeExtra); a change marks the visual bit unless `marks` is false.
  auto set_byte = [&](std::uint8_t tree::NodeExtra::*field, bool marks) -> bool {
    std::optional<std::uint8_t> b = byte_of(value);
    if (!b || stored.*field == *b) return false;
    tree::node_extra_mut(node).*field = *b;
    if (marks) tree_.invalidate_node(key, tree::dirty::kTransform);
    return true;
  };
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::Elevation: {
      std::optional<float> e = float_of(value);
      if (!e) return;
      float clamped = *e < 0.0f ? 0.0f : *e;
      if (clamped == stored.elevation) return;
      tree::node_extra_mut(node).elevation = clamped;
      tree_.invalidate_node(key, tree::dirty::kTransform);
      return;
    }
    case PropKind::BackdropMaterial:
      // The material travels in the paint record.
      if (set_byte(&tree::NodeExtra::backdrop_material, true)) tree_.invalidate_node(key, tree::dirty::kPaint);
      return;
    case PropKind::WindowsBackdrop:
      set_byte(&tree::NodeExtra::window_backdrop, true);
      return;
    case PropKind::ExtraFlag:
      set_byte(&tree::NodeExtra::extra_flag, false);
      return;
    case PropKind::ParentCorners:
      if (set_byte(&tree::NodeExtra::parent_corners, true)) {
        // The corners travel in the paint record.
        tree_.invalidate_node(key, tree::dirty::kPaint);
        if (node.extra->parent_corners != 0) {
          parent_corners_taken_ = true;
          parent_corner_nodes_.insert(node.id);
        } else {
          parent_corner_nodes_.erase(node.id);
        }
      }
      return;
    case PropKind::Backdrop: {
      constexpr std::uint8_t kNone = 2;
      std::uint8_t kind = kNone, first = 0, second = 0;
      if (const auto* word = std::get_if<std::int64_t>(&value.payload)) {
        auto bits = static_cast<std::uint64_t>(*word);
        kind = static_cast<std::uint8_t>(bits & 0xFF);
        first = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
        second = static_cast<std::uint8_t>((bits >> 16) & 0xFF);
      } else if (!std::holds_alternative<std::monostate>(value.payload)) {
        return;
      }
      bool same = (kind == kNone && stored.backdrop_kind == kNone) ||
                  (kind == stored.backdrop_kind && first == stored.backdrop_payload[0] &&
                   second == stored.backdrop_payload[1]);
      if (same) return;
      tree::NodeExtra& extra = tree::node_extra_mut(node);
      extra.backdrop_kind = kind;
      extra.backdrop_payload[0] = first;
      extra.backdrop_payload[1] = second;
      tree_.invalidate_node(key, tree::dirty::kTransform);
      return;
    }
    case PropKind::BoxRectA:
    case PropKind::BoxRectB: {
      std::optional<std::array<float, 4>> rect = four_floats_of(value);
      if (!rect) return;
      tree::RectPair pair = stored.rect_pair ? *stored.rect_pair : tree::RectPair{};
      std::array<float, 4>& target = value.kind == messages::to_byte(PropKind::BoxRectA) ? pair.first : pair.second;
      if (floats_equal(target, *rect)) return;
      target = *rect;
      if (all_zero(pair.first) && all_zero(pair.second)) {
        if (node.extra) node.extra->rect_pair.reset();
      } else {
        tree::node_extra_mut(node).rect_pair = std::make_unique<tree::RectPair>(pair);
      }
      tree_.classes().restyle_node(key);
      return;
    }
    case PropKind::CopyText: {
      std::optional<prop::SharedText> text = optional_text_of(value);
      if (!text || messages::shared_texts_equal(stored.copy_text, *text)) return;
      tree::node_extra_mut(node).copy_text = std::move(*text);
      // The copy text of an attachment stands for it in its paragraph's
      // copied text; a nested text run's own copy text lays out nothing.
      if (!(node.inline_text && node.node_kind == tree::NodeKind::Text)) tree_.mark_text_block_dirty(key);
      return;
    }
    case PropKind::AllowFontScaling:
    case PropKind::MaxFontSizeMultiplier: {
      tree::TextScaling scaling = stored.text_scaling;
      if (value.kind == messages::to_byte(PropKind::AllowFontScaling)) {
        std::optional<std::uint8_t> b = byte_of(value);
        if (!b || *b == scaling.allow_font_scaling) return;
        scaling.allow_font_scaling = *b;
      } else {
        std::optional<float> f = float_of(value);
        if (!f || *f == scaling.max_font_size_multiplier) return;
        scaling.max_font_size_multiplier = *f;
      }
      tree::node_extra_mut(node).text_scaling = scaling;
      // The enclosing text element lays its text out at the new scale; an
      // input measures and shows its text at it.
      if (node.node_kind == NodeKind::Text) {
        if (std::optional<std::uint32_t> block = tree_.text_block_of(key)) {
          tree_.invalidate_node(*block, tree::dirty::kTextContent);
        }
      } else if (node.node_kind == NodeKind::Input) {
        tree_.invalidate_node(key, tree::dirty::kTextBlockState | tree::dirty::kInputProps);
      }
      return;
    }
    case PropKind::AdjustsFontSizeToFit:
    case PropKind::MinimumFontScale: {
      tree::TextScaling scaling = stored.text_scaling;
      if (value.kind == messages::to_byte(PropKind::AdjustsFontSizeToFit)) {
        std::optional<std::uint8_t> b = byte_of(value);
        if (!b) return;
        scaling.adjusts_font_size_to_fit = *b;
      } else {
        std::optional<float> f = float_of(value);
        if (!f) return;
        scaling.minimum_font_scale = *f;
      }
      if (scaling.adjusts_font_size_to_fit == stored.text_scaling.adjusts_font_size_to_fit &&
          scaling.minimum_font_scale == stored.text_scaling.minimum_font_scale) {
        return;
      }
      tree::node_extra_mut(node).text_scaling = scaling;
      queue_text_fit(key);
      if (node.layout) tree_.layout_tree().clear_cache(*node.layout);
      return;
    }
    default: return;
  }
}

bool Dispatcher::replace_inline_style(std::uint32_t key, style::SharedEntries& declarations) {
  tree::ElementNode& node = tree_.element_mut(key);
  const style::SharedEntries& old = node.inline_style;
  // A list the element already shares is equal without comparing.
  const bool same = old.shares(declarations) ||
                    std::equal(old.begin(), old.end(), declarations.begin(), declarations.end(),
                               [](const style::StyleValue& a, const style::StyleValue& b) {
                                 return style::values_equal(a, b);
                               });
  if (same) return false;

  auto declares_pointer_events = [](const style::StyleEntries& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const style::StyleValue& v) {
      const auto* d = std::get_if<style::DeclarationEntry>(&v);
      return d && d->property == style::PropertyId::PointerEvents;
    });
  };
  if (declares_pointer_events(old) || declares_pointer_events(declarations)) {
    flags_.pointer_events_dirty.push_back(key);
  }
  node.inline_style = std::move(declarations);
  return true;
}

OpResult Dispatcher::set_inline_style(NodeId id, style::SharedEntries declarations) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (!replace_inline_style(*key, declarations)) return {};
  // Inline and class declarations meet in the restyle, which installs the
  // layout part, the paint and the text style and marks what changed.
  tree_.classes().restyle_node(*key);
  return {};
}

ListState* Dispatcher::list_state(NodeId id) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return nullptr;
  auto it = lists_.find(*key);
  return it == lists_.end() ? nullptr : it->second.get();
}

void Dispatcher::queue_list(NodeId id) {
  if (std::find(pending_lists_.begin(), pending_lists_.end(), id) == pending_lists_.end()) {
    pending_lists_.push_back(id);
  }
}

bool Dispatcher::visible_cells_pending() {
  return std::any_of(pending_lists_.begin(), pending_lists_.end(), [&](NodeId id) {
    const ListState* list = list_state(id);
    return list && visible_cell_pending(*list);
  });
}

bool Dispatcher::settle_list_cell(SettlePass& pass, NodeId id) {
  ListState* list = list_state(id);
  if (!list) return false;
  return settle_cells(*list, pass, id);
}

void Dispatcher::settle_pass(SettlePass& pass) {
  pass.budget = 1;
  pass.served = 0;
  pass.first_record = pass.output.size();
  std::vector<NodeId> queued = std::exchange(pending_lists_, {});
  std::vector<NodeId> kept;
  kept.reserve(queued.size());
  for (NodeId id : queued) {
    if (settle_list_cell(pass, id)) kept.push_back(id);
  }
  std::size_t served = static_cast<std::size_t>(std::min<std::uint64_t>(pass.served, kept.size()));
  std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(served), kept.end());
  // Lists queued while the pass ran come after the kept ones.
  for (NodeId id : pending_lists_) {
    if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
  }
  pending_lists_ = std::move(kept);
}

}  // namespace qel_core::commands
