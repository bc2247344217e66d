// The command variants that hand their work to a service or a table of the
// core: the style command, canvas drawings, animation operations, view
// commands and view marks.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "qel_core/commands/animated_steps.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/tree/cull.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/press_states.h"
#include "qel_util/log.h"

namespace qel_core::commands {

namespace {

using messages::AnimationOp;
using messages::ViewCommandKind;
namespace reach = animation;

constexpr std::uint8_t kRootRoutedBelow = 10;

// Declarations whose value depends on the node's current colour, or on
// defaults the inline passes fill, need the rule passes.
bool entry_needs_inline_passes(const style::StyleValue& v) {
  return std::holds_alternative<style::ImpliedDeclarationEntry>(v) ||
         std::holds_alternative<style::ColorDependencyEntry>(v);
}
bool precomputed_needs_inline_passes(const style::ComputedStyle& precomputed) {
  return !precomputed.current_color_texts.empty() || precomputed.current_color_mask != 0 ||
         precomputed.shadow_current_color_mask != 0 || precomputed.filter_current_color_mask != 0 ||
         precomputed.text_shadow_current_color;
}
bool needs_inline_passes(const style::StyleEntries& entries, const style::ComputedStyle& precomputed) {
  return std::any_of(entries.begin(), entries.end(), entry_needs_inline_passes) ||
         precomputed_needs_inline_passes(precomputed);
}

// Widens a range to include v; true when it grew.
bool widen(reach::Range& r, float v) {
  if (std::isnan(v)) return false;
  const reach::Range old = r;
  r.low = std::fmin(r.low, v);
  r.high = std::fmax(r.high, v);
  return !(r == old);
}

// Flattening an offset into the value, or extracting the value into the
// offset: `into` widens by the other range's bounds, and the other, which
// the move empties, widens to include 0. True when a range grew.
bool fold_into(reach::Range& into, reach::Range& from) {
  const reach::Range a = into;
  const reach::Range b = from;
  bool changed = widen(into, a.low + b.low);
  changed = widen(into, a.high + b.high) || changed;
  return widen(from, 0) || changed;
}

// The window forms that change the window's attributes.
bool window_attribute_form(const messages::ViewCommand& command) {
  const auto* w = std::get_if<messages::WindowCommand>(&command.data);
  if (!w) return false;
  return w->form == 0 || w->form == 1 || w->form == 5 || (w->form == 2 && w->inner == 11);
}

}  // namespace

// ---- style ------------------------------------------------------------------

OpResult Dispatcher::set_style(messages::SetStyle command) {
  std::optional<std::uint32_t> key = tree_.find(command.node);
  if (!key) return std::unexpected(unknown_node(command.node));
  // A style can hide or show the modals below the element.
  if (modal_count() != 0) flags_.modal_changed = true;
  // The properties that animated values drive stay with the node, and the
  // values are bound to it from now on: their reach is no longer theirs
  // alone to know.
  // A changed list goes to the element's view as its animation bindings.
  // Transform steps driven by animated values are listed too (the core's
  // flush binds each by its step), so that their values are bound like
  // the properties' and a change of them reaches the view.
  for (const style::StyleValue& entry : command.declarations) {
    const auto list_step = [&](const std::optional<std::uint32_t>& handle) {
      if (handle) command.animated.push_back({kAnimatedTransformStep, *handle});
    };
    if (const auto* list = std::get_if<style::TransformListEntry>(&entry)) {
      for (const style::TransformStep& step : list->steps) list_step(step.handle);
    } else if (const auto* step = std::get_if<style::TransformStepEntry>(&entry)) {
      list_step(step->handle);
    }
  }
  auto held = animated_styles_.empty() ? animated_styles_.end() : animated_styles_.find(*key);
  const bool had = held != animated_styles_.end();
  // Read before the list may be moved into the node's record below.
  const bool animated = !command.animated.empty();
  if (!animated) {
    if (had) {
      animated_styles_.erase(held);
      tree::node_extra_mut(tree_.element_mut(*key)).animated = false;
      tree_.invalidate_node(*key, tree::dirty::kAnimationBindings);
    }
  } else {
    for (const messages::AnimatedStyleProperty& a : command.animated) reach::mark_bound(reach_, a.animated_value);
    if (!had || held->second != command.animated.list()) {
      tree::node_extra_mut(tree_.element_mut(*key)).animated = true;
      tree_.invalidate_node(*key, tree::dirty::kAnimationBindings);
      animated_styles_[*key] = std::move(command.animated).take();
    }
  }
  // An animated element changes its look without a layout change.
  if (had != animated) tree::update_node_visibility(tree_, *key);
  tree::classes::Resolver classes = tree_.classes();
  if (!command.precomputed || classes.needs_rule_passes(*key) ||
      needs_inline_passes(command.declarations, *command.precomputed)) {
    return set_inline_style(command.node, std::move(command.declarations));
  }
  if (!replace_inline_style(*key, command.declarations)) return {};
  classes.install_precomputed(*key, std::move(command.precomputed));
  return {};
}

bool Dispatcher::set_plain_style(messages::SetStyle& command) {
  if (!command.precomputed || !command.animated.empty() || command.declarations.empty()) return false;
  std::optional<std::uint32_t> key = tree_.find(command.node);
  if (!key) return false;
  tree::ElementNode& node = tree_.element_mut(*key);
  if (!node.inline_style.empty() || (!animated_styles_.empty() && animated_styles_.contains(*key))) return false;
  // One pass over the declarations for all that the general path looks
  // for in three: transform steps (which may be animated), entries that
  // need the inline passes, and pointer-events.
  bool pointer_events = false;
  for (const style::StyleValue& v : command.declarations) {
    if (std::holds_alternative<style::TransformListEntry>(v) || std::holds_alternative<style::TransformStepEntry>(v) ||
        entry_needs_inline_passes(v)) {
      return false;
    }
    const auto* d = std::get_if<style::DeclarationEntry>(&v);
    pointer_events = pointer_events || (d && d->property == style::PropertyId::PointerEvents);
  }
  tree::classes::Resolver classes = tree_.classes();
  if (precomputed_needs_inline_passes(*command.precomputed) || classes.needs_rule_passes(*key)) return false;
  ++commands_;
  if (modal_count() != 0) flags_.modal_changed = true;
  if (pointer_events) flags_.pointer_events_dirty.push_back(*key);
  node.inline_style = std::move(command.declarations);
  classes.install_precomputed(*key, std::move(command.precomputed));
  return true;
}

// ---- canvas drawings ----------------------------------------------------------

const messages::CanvasDrawing* Dispatcher::canvas_list(NodeId id) const {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return nullptr;
  auto it = canvas_lists_.find(*key);
  return it == canvas_lists_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const messages::CanvasDrawing> Dispatcher::canvas_drawing(std::uint32_t key) const {
  auto it = canvas_lists_.find(key);
  return it == canvas_lists_.end() ? nullptr : it->second;
}

OpResult Dispatcher::set_canvas_display_list(NodeId id, std::shared_ptr<const messages::CanvasDrawing> list) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (tree_.element(*key).node_kind != NodeKind::Canvas || !list) return {};
  list = check_image_grants(std::move(list));
  if (canvas_images_) canvas_images_(id, *list);
  auto found = canvas_lists_.find(*key);
  const messages::CanvasDrawing* stored = found == canvas_lists_.end() ? nullptr : found->second.get();
  const bool stream_changed = stored ? stored->words != list->words : !list->words.empty();
  if (stored && *stored == *list) return {};
  if (!stored && list->words.empty() && list->records.empty() && list->display.ops.empty()) return {};
  const auto old_size = stored ? stored->intrinsic_size() : std::nullopt;
  const auto new_size = list->intrinsic_size();
  if (const auto& layout = tree_.element(*key).layout; layout && old_size != new_size) {
    tree_.layout_tree().set_leaf_size(*layout, new_size);
    flags_.relayout_needed = true;
  }
  std::uint32_t bits = 0x10000;
  if (stream_changed) bits |= 0x80;
  // A list that names animated values (or one that replaces such a list)
  // sends the canvas's bindings again: its slots start unset on the UI
  // thread and take the bound values' samples from the next frame.
  if ((stored && !stored->display.slots.empty()) || !list->display.slots.empty()) {
    bits |= tree::dirty::kAnimationBindings;
  }
  const bool had_layer = stored && stored->has_record(messages::CanvasRecord::kLayer);
  if (had_layer != list->has_record(messages::CanvasRecord::kLayer)) bits |= 0x1;
  canvas_lists_[*key] = std::move(list);
  tree_.invalidate_node(*key, bits);
  return {};
}

// ---- animation reach ----------------------------------------------------------

void Dispatcher::animate(AnimationOp operation) {
  const std::uint64_t w = operation.sub_kind;
  bool changed = false;
  auto value_node = [&](std::uint32_t id) -> reach::ValueNode* {
    auto it = reach_.find(id);
    return it == reach_.end() ? nullptr : std::get_if<reach::ValueNode>(&it->second);
  };
  switch (w) {
    case AnimationOp::kInterpolateNumbers:
    case AnimationOp::kInterpolateColours:
      if (const auto* o = std::get_if<messages::InterpolateOperands>(&operation.operands)) {
        // Colours have no numeric bounds: such a node is unbounded.
        const auto* numbers = std::get_if<messages::InterpolateOperands::Numbers>(&o->output);
        std::optional<std::span<const float>> outputs;
        if (numbers) outputs = std::span<const float>(*numbers);
        reach::replace_node(reach_, operation.id,
                            reach::interpolation_reach(o->input, o->input_range, outputs, o->left, o->right,
                                                       o->easing));
        changed = true;
      }
      break;
    case AnimationOp::kDiffClamp:
      if (const auto* o = std::get_if<messages::DiffClampOperands>(&operation.operands)) {
        reach::replace_node(reach_, operation.id, reach::ClampNode{o->min, o->max});
        changed = true;
      }
      break;
    case AnimationOp::kArithmetic:
      if (const auto* o = std::get_if<messages::ArithmeticOperands>(&operation.operands)) {
        reach::replace_node(reach_, operation.id, reach::ArithmeticNode{o->a, o->b, o->op});
        changed = true;
      }
      break;
    case AnimationOp::kValueNode:
      reach::replace_node(reach_, operation.id, reach::value_node(operation.value));
      changed = true;
      break;
    case AnimationOp::kSetValue:
      if (reach::ValueNode* v = value_node(operation.id)) {
        if (std::isfinite(operation.value)) {
          changed = widen(v->value, operation.value);
        } else if (!v->undetermined) {
          v->undetermined = true;
          changed = true;
        }
      }
      break;
    case AnimationOp::kDrive:
      if (const auto* config = std::get_if<animation::DriveConfig>(&operation.operands)) {
        changed = reach::widen_for_description(reach_, animation::drive_step(*config, operation.id));
      }
      break;
    case AnimationOp::kCompositeStart:
      if (const auto* d = std::get_if<animation::AnimationDescription>(&operation.operands)) {
        changed = reach::widen_for_description(reach_, *d);
      }
      break;
    case AnimationOp::kReleaseValue: changed = reach_.erase(operation.id) > 0; break;
    case AnimationOp::kSetOffset:
      if (reach::ValueNode* v = value_node(operation.id)) changed = widen(v->offset, operation.value);
      break;
    case AnimationOp::kFlattenOffset:
      if (reach::ValueNode* v = value_node(operation.id)) changed = fold_into(v->value, v->offset);
      break;
    case AnimationOp::kExtractOffset:
      if (reach::ValueNode* v = value_node(operation.id)) changed = fold_into(v->offset, v->value);
      break;
    default:
      // The ranges of derived nodes are computed when read; resets, stops,
      // releases of composites and read-backs change no reach.
      break;
  }
  if (changed && reach_consumers_ != 0) flags_.reach_changed = true;
  // The window's animation graph takes the operation with the frame's
  // other view updates, in command order.
  tree_.view_updates().emplace_back(
      records::AnimationGraphOp{std::make_shared<const messages::AnimationOp>(operation)});
  forwarded_animations_.push_back(std::move(operation));
}

// ---- view commands ------------------------------------------------------------

ViewRoute view_route(const messages::ViewCommand& command, bool node_live) {
  const std::uint8_t code = command.written_code();
  if (command.node == records::kRootNode && code < kRootRoutedBelow) return ViewRoute::RootSlot;
  if (code < kRootRoutedBelow) return ViewRoute::NodeCommand;
  switch (command.kind) {
    case ViewCommandKind::SetStatusBar:
      if (command.node == records::kRootNode) return ViewRoute::Appearance;
      break;
    case ViewCommandKind::SetJsResponder: return ViewRoute::ResponderSet;
    case ViewCommandKind::ClearJsResponder: return ViewRoute::ResponderClear;
    case ViewCommandKind::CancelPress: return ViewRoute::ActiveNode;
    // The core's own dialogs (task kind 3) go on to the platform, whose
    // onDialog answer settles what waits for them.
    case ViewCommandKind::Dialog: return ViewRoute::Pending;
    case ViewCommandKind::Measure:
    case ViewCommandKind::MeasureScrollPosition:
      if (!node_live) return ViewRoute::MeasureAnswer;
      break;
    case ViewCommandKind::Desktop:
      if (window_attribute_form(command)) return ViewRoute::WindowAttributes;
      break;
    default: break;
  }
  const bool served = messages::platform_serves(command.kind) || messages::core_dispatches(command.kind);
  return served ? ViewRoute::Pending : ViewRoute::Unhandled;
}

OpResult Dispatcher::apply_view_command(messages::ViewCommand command) {
  const bool live = tree_.find(command.node).has_value();
  // The script's layout animation: the next layout's frame changes around
  // the node (its subtree, its siblings and its ancestors; the whole tree
  // for the root) move with its update timing, the views that appear
  // there come in with its create timing and those that go away leave
  // with its delete timing.
  if (const auto* animation = std::get_if<messages::LayoutAnimationCommand>(&command.data)) {
    if (!live) return std::unexpected(unknown_node(command.node));
    tree_.commit_marks().layout_animations.push_back(
        {animation->update, command.node, false, animation->create, animation->remove});
    return {};
  }
  const ViewRoute route = view_route(command, live);
  switch (route) {
    case ViewRoute::RootSlot:
      root_slot_ = std::move(command);
      return {};
    case ViewRoute::Appearance:
      if (const auto* a = std::get_if<messages::AppearanceCommand>(&command.data)) {
        if (a->first != 2) appearance_.bytes[0] = a->first;
        if (a->second != 2) appearance_.bytes[1] = a->second;
        if (a->third != 255) appearance_.bytes[2] = a->third;
      }
      appearance_.changed = true;
      return {};
    case ViewRoute::ResponderClear:
      touch_.responder.reset();
      if (script_block_observer_) script_block_observer_(false, command.node);
      return {};
    case ViewRoute::MeasureAnswer: {
      const auto* request = std::get_if<messages::ViewOperand>(&command.data);
      measure_answers_.push_back({command.node, request ? request->value : 0,
                                  command.kind == ViewCommandKind::MeasureScrollPosition});
      return {};
    }
    default: break;
  }
  if (!live) return std::unexpected(unknown_node(command.node));
  switch (route) {
    case ViewRoute::NodeCommand:
      // Only a layout animation with its part has work to queue.
      if (!std::holds_alternative<std::monostate>(command.data)) {
        const NodeId node = command.node;
        node_commands_.push_back({node, std::move(command), false});
      }
      return {};
    case ViewRoute::ResponderSet: {
      const auto* operand = std::get_if<messages::ViewOperand>(&command.data);
      touch_.responder = static_cast<std::uint8_t>(operand ? operand->value : 0);
      if (script_block_observer_) script_block_observer_(*touch_.responder != 0, command.node);
      return {};
    }
    case ViewRoute::ActiveNode:
      touch_.active_node = command.node;
      touch_.press_watch_armed = true;
      touch_.press_watch = command.node;
      // The cancelled presses leave the subtree's pressed look with them.
      if (const std::optional<std::uint32_t> key = tree_.find(command.node)) tree::clear_presses_in_subtree(tree_, *key);
      return {};
    case ViewRoute::WindowAttributes: window_attributes_.push_back(std::move(command)); return {};
    case ViewRoute::Unhandled:
      if (unhandled_logged_.insert(command.written_code()).second) {
        QEL_WARN(kDispatcherLogTarget, fmt::runtime(kUnhandledViewCommandLog), command.written_code());
      }
      return {};
    default: view_commands_.push_back(std::move(command)); return {};
  }
}

// ---- view marks ---------------------------------------------------------------

OpResult Dispatcher::mark_view(NodeId id) {
  std::optional<std::uint32_t> key = tree_.find(id);
  if (!key) return std::unexpected(unknown_node(id));
  if (tree_.element(*key).node_kind != NodeKind::View || !marked_.insert(*key).second) return {};
  marked_views_.push_back(*key);
  // The marked view's layout input is read again.
  if (const auto& layout = tree_.element(*key).layout) tree_.layout_tree().mark_dirty(*layout);
  return {};
}

}  // namespace qel_core::commands
