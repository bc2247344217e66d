#include "qel_core/frame/flush.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "qel_core/commands/animated_steps.h"
#include "qel_core/commands/prop_forms.h"
#include "qel_core/events/bubble.h"
#include "qel_core/events/element_dispatch.h"
#include "qel_core/messages/value_copy.h"
#include "qel_core/overlay/hover.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/tree/overlay.h"
#include "qel_core/style/utility/apply.h"
#include "qel_core/tree/paint_records.h"
#include "qel_core/tree/paragraph_continuation.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/frame/image_update.h"
#include "qel_core/frame/input_text_block.h"
#include "qel_core/frame/paint/canvas_paint.h"
#include "qel_core/frame/text_block.h"
#include "qel_core/frame/transitions/batch_order.h"
#include "qel_core/frame/transitions/shared_helpers.h"
#include "qel_core/state/windows.h"
#include "qel_core/tree/classes/node_style.h"
#include "qel_util/log.h"

namespace qel_core::frame {

namespace vu = records;
using tree::ElementNode;

namespace {

constexpr std::uint32_t kFlushScrollBits =
    tree::dirty::kScrollSettings | tree::dirty::kScrollDetails | tree::dirty::kScrollFlag;
// The binding kind of an animated native prop; its key is the prop's index
// in the component's name table.
constexpr std::uint8_t kNativePropBinding = 8;
// The binding kind of a canvas slot; its key is the slot's index in the
// canvas's display list.
constexpr std::uint8_t kCanvasSlotBinding = 5;

// Text blocks marked by tree edits (span insertions, text changes) become
// TEXT_CONTENT bits of their text elements.
void queue_marked_text_blocks(tree::ElementTree& tree) {
  if (tree.dirty_text_blocks().empty()) return;
  for (std::uint32_t key : tree.take_dirty_text_blocks()) tree.invalidate_node(key, tree::dirty::kTextContent);
}


// The element's animation bindings as its view takes them: one per
// animated style property, without the sticky-only `top` / `left`.
vu::SetAnimationBindings animation_bindings(state::CoreState& core, std::uint32_t key) {
  const ElementNode& n = core.tree().element(key);
  vu::SetAnimationBindings out{n.id, {}};
  const std::vector<messages::AnimatedStyleProperty>* animated = core.dispatcher.animated_style(n.id);
  bool sticky_only = false;
  bool steps_bound = false;
  if (animated) {
    out.bindings.reserve(animated->size());
    for (const messages::AnimatedStyleProperty& a : *animated) {
      if (a.property == kAnimatedTop || a.property == kAnimatedLeft) {
        sticky_only = true;
        continue;
      }
      if (a.property == commands::kAnimatedTransformStep) {
        steps_bound = true;
        continue;
      }
      out.bindings.push_back({a.property, 0, 0, a.animated_value});
    }
  }
  // Each driven step by its place in the transform record the view has,
  // after the steps a parent's perspective puts first.
  if (const style::ComputedStyle* s = n.computed_style.get(); steps_bound && s) {
    const std::size_t first = tree::under_parent_perspective(core.tree(), key) ? 5 : 0;
    const std::size_t count = std::min(s->transform_step_count(), s->transform_steps.size());
    for (std::size_t i = 0; i < count && first + i < style::ComputedStyle::kMaxTransformSteps; ++i) {
      if (const std::optional<std::uint32_t>& handle = s->transform_steps[i].handle) {
        out.bindings.push_back({commands::kAnimatedTransformStep, static_cast<std::uint8_t>(first + i), 0, *handle});
      }
    }
  }
  if (sticky_only && !std::exchange(core.warned_sticky_animation, true)) {
    QEL_WARN(kScriptLogTarget, kStickyAnimationWarning, n.id);
  }
  // A native component's animated props, each by its index in the name
  // table; a grown table goes first, so the indices resolve.
  if (n.extra && n.extra->native_component) {
    tree::NativeComponentRecord& native = *tree::node_extra_mut(core.tree().element_mut(key)).native_component;
    for (const auto& [index, value] : native.numbers) out.bindings.push_back({kNativePropBinding, 0, index, value});
    if (std::exchange(native.names_changed, false)) {
      core.tree().view_updates().emplace_back(vu::SetNativePropNames{n.id, native.names});
    }
  }
  // A canvas's slots, each bound by its index to the animated value the
  // script named (the slot's bits until the UI thread writes its sample).
  if (n.node_kind == tree::NodeKind::Canvas) {
    if (const std::shared_ptr<const messages::CanvasDrawing> drawing = core.dispatcher.canvas_drawing(key)) {
      const std::vector<qel_core::paint::CanvasSlot>& slots = drawing->display.slots;
      for (std::size_t i = 0; i < slots.size() && i <= 0xFFFF; ++i) {
        if (slots[i].kind != qel_core::paint::kSlotUnset) continue;
        out.bindings.push_back({kCanvasSlotBinding, 0, static_cast<std::uint16_t>(i), slots[i].bits});
      }
    }
  }
  return out;
}

// The scroll settings of a scroll view or list: its axis, whether the
// platform's own indicator shows (no built-in bar replaces it and the
// `scrollbar` prop does not turn bars off), whether a built-in bar is
// installed, and whether a horizontal list or scroll view runs right to
// left. A scroll view's content is laid out left to right (its layout input
// swaps its side paddings and borders instead), so its view mirrors it.
vu::SetScrollSettings flush_scroll_settings(const state::CoreState& core, const ElementNode& n) {
  const tree::ScrollViewRecord& view = *n.scroll_view();
  const bool has_bar = view.bar.has_value();
  const bool bars_off = view.bar_choice.kind == tree::ScrollbarChoice::Kind::Off;
  const bool rtl_list = n.node_kind == tree::NodeKind::List && view.horizontal && n.layout &&
                        core.tree().layout_tree().node(*n.layout).style->layout.direction ==
                            qel_layout::Direction::rtl;
  const bool rtl_scroll = n.node_kind == tree::NodeKind::Scroll && view.horizontal &&
                          n.class_state.resolved_direction == tree::classes::kRightToLeft;
  vu::SetScrollSettings out{n.id, std::uint8_t(view.horizontal), std::uint8_t(!has_bar && !bars_off),
                            std::uint8_t(has_bar), std::uint8_t(rtl_list || rtl_scroll)};
  if (const tree::ScrollSettings* s = tree::node_extra_or_default(n).scroll_settings.get()) {
    if (s->scroll_value.valid) out.offset_value = s->scroll_value.id;
    if (s->pull_value.valid) out.pull_value = s->pull_value.id;
  }
  return out;
}

// A copy of the scroll props the platform's scrolling reads. Insets go
// top, left, bottom, right.
std::shared_ptr<const vu::ScrollConfig> flush_scroll_details(const ElementNode& n) {
  auto config = std::make_shared<vu::ScrollConfig>();
  if (const tree::ScrollSettings* s = tree::node_extra_or_default(n).scroll_settings.get()) {
    config->snap_offsets = s->snap_to_offsets;
    if (s->refresh_indicator_set) config->refresh_offset = s->refresh_indicator;
    config->insets = {s->content_inset[0], s->content_inset[3], s->content_inset[2], s->content_inset[1]};
    config->snap_interval = s->snap_to_interval;
    config->deceleration_rate = s->deceleration_rate;
    config->wheel_line_height = s->wheel_line_height;
    config->min_zoom = s->minimum_zoom_scale;
    config->max_zoom = s->maximum_zoom_scale;
    config->zoom_enabled = s->zoomable;
    config->center_content = s->center_content;
    config->paging = s->paging_enabled;
    config->smooth_wheel = s->smooth_wheel;
  }
  config->enabled = n.scroll_view()->scroll_enabled;
  config->list = n.node_kind == tree::NodeKind::List ? 1 : 0;
  return config;
}

// Whether the element's scroll updates go to its own view: a list laid out
// in its scrolling parent's viewport has none.
bool flush_sends_scroll(const state::CoreState& core, std::uint32_t key, const ElementNode& n) {
  if (!n.scroll_view()) return false;
  const auto& parent_lists = core.tree().viewports().parent_lists;
  return std::find(parent_lists.begin(), parent_lists.end(), key) == parent_lists.end();
}

// A text input's settings as its field takes them: the record, the input
// accessory its id names, the text style the element resolves to and its
// scroll-bar bytes (a built-in bar replaces the field's own).
std::shared_ptr<const tree::InputProps> flush_input_props(const state::CoreState& core, std::uint32_t key,
                                                    const ElementNode& n) {
  auto props = std::make_shared<tree::InputProps>();
  props->record = *n.input();
  if (!n.input()->accessory_view_id.empty()) {
    const auto& ids = core.dispatcher.native_id_table();
    if (auto it = ids.find(n.input()->accessory_view_id); it != ids.end()) {
      const std::optional<std::uint32_t> accessory = core.tree().find(it->second);
      if (accessory && core.tree().element(*accessory).node_kind == tree::NodeKind::InputAccessory &&
          core.tree().element(*accessory).mounted) {
        props->accessory_found = true;
        props->accessory = it->second;
      }
    }
  }
  const ResolvedTextStyle resolved = resolved_text_style(core, key);
  props->text_style = resolved.style;
  props->align = resolved.align;
  props->align_fixed = resolved.align_fixed;
  const bool builtin = n.input()->builtin_bar;
  // The field draws its own indicator while the core shows no bar for it.
  props->native_bar = std::uint8_t(!builtin);
  props->bar = builtin ? 1 : n.input()->bar_mode;
  const style::utility::StyleExtras* extras = n.class_state.extras.get();
  const style::ComputedStyle* computed = n.computed_style.get();
  const auto color = [&](std::optional<css::PackedColor> from_classes, const style::ColorValue* from_style) {
    if (from_classes) return std::optional<std::uint32_t>(*from_classes);
    if (from_style && from_style->present) return std::optional<std::uint32_t>(from_style->color);
    return std::optional<std::uint32_t>();
  };
  props->caret_color = color(extras ? extras->caret_color : std::nullopt, computed ? &computed->caret_color : nullptr);
  props->selection_color =
      color(extras ? extras->selection_color : std::nullopt, computed ? &computed->selection_color : nullptr);
  props->placeholder_color =
      color(extras ? extras->placeholder_color : std::nullopt, computed ? &computed->placeholder_color : nullptr);
  props->direction = n.class_state.resolved_direction == tree::classes::kRightToLeft ? 1 : 0;
  return props;
}

// The pan bindings count only while the element reports pans.
vu::SetGesture flush_gesture(const ElementNode& n) {
  const tree::NodeExtra& extra = tree::node_extra_or_default(n);
  auto binding = [](const tree::GesturePair& p) { return vu::GestureBinding{std::uint8_t(p.enabled), p.id}; };
  vu::SetGesture out{n.id, {}, binding(extra.pinch), binding(extra.rotation)};
  if (n.pan_enabled) out.pan = {binding(extra.pan[0]), binding(extra.pan[1])};
  return out;
}

// How the element takes presses and pans, as its view reads them. The
// script's pan activation is an offset pan with one direction byte (left,
// right, up, down).
vu::SetPressSettings flush_press_settings(const ElementNode& n) {
  vu::SetPressSettings out{n.id};
  if (!n.interaction()) return out;
  out.long_press_delay = n.interaction()->delay_long_press;
  if (const auto* pan = commands::record_of<messages::PanActivation>(n.interaction()->pan_activation)) {
    input::DirectionRecord config{.kind = 0};
    config.active_offset = {pan->active_offset_x, pan->active_offset_y};
    config.fail_offset = {pan->fail_offset_x, pan->fail_offset_y};
    config.direction = {pan->direction, 255};
    out.pan = config;
    out.pan_edge = pan->edge;
  }
  return out;
}

// The changed props of a native component, each with its value or as
// removed; props bound to animated values travel with the bindings.
void flush_native_props(state::CoreState& core, std::uint32_t key) {
  ElementNode& n = core.tree().element_mut(key);
  tree::NativeComponentRecord* native = n.extra ? n.extra->native_component.get() : nullptr;
  if (!native) return;
  if (n.node_kind == tree::NodeKind::Native && !native->name) QEL_WARN(kScriptLogTarget, "{}", kNativeWithoutComponent);
  if (native->changed.empty()) return;
  std::vector<messages::SharedText> changed = std::exchange(native->changed, {});
  vu::SetNativeProps out{n.id, {}};
  for (const messages::SharedText& name : changed) {
    const bool animated = std::any_of(native->numbers.begin(), native->numbers.end(), [&](const auto& entry) {
      return entry.first < native->names.size() && tree::same_name(native->names[entry.first], name);
    });
    if (animated) continue;
    auto it = std::find_if(native->values.begin(), native->values.end(),
                           [&](const auto& entry) { return tree::same_name(entry.first, name); });
    out.props.push_back({name, it != native->values.end() ? it->second : nullptr});
  }
  if (!out.props.empty()) core.tree().view_updates().emplace_back(std::move(out));
}

// A copy of a web view's or video's record for the UI thread. Values that
// only the engine thread may hold (reactive values, counted without
// atomics) are left out; the prop application stores resolved values.
std::shared_ptr<const tree::ElementRecord> flush_media_record(const tree::ElementRecord& record) {
  auto copy = std::make_shared<tree::ElementRecord>();
  copy->kind = record.kind;
  copy->incognito = record.incognito;
  copy->zoomable = record.zoomable;
  copy->url_schemes = record.url_schemes;
  copy->object_fit = record.object_fit;
  copy->values.reserve(record.values.size());
  for (const messages::PropValue& value : record.values) {
    messages::PropValue entry = messages::clone_prop_value(value);
    if (std::holds_alternative<reactive::ValueRef>(entry.payload)) entry.payload = std::monostate{};
    copy->values.push_back(std::move(entry));
  }
  return copy;
}

// The layer settings go before the view update that attaches the modal's
// view, so that the UI thread presents it as they say from the start. The
// layer is presented in the window that holds the modal.
void flush_layer_settings(state::CoreState& core, std::uint32_t key, const ElementNode& n) {
  auto settings = std::make_shared<tree::LayerSettings>();
  settings->sheet.assign(n.screen()->sheet.begin(), n.screen()->sheet.end());
  settings->detents = n.screen()->detents;
  settings->single_detents = n.screen()->single_detents;
  settings->target_window = state::window_of(core, key);
  settings->modal_animation = n.screen()->modal_animation;
  std::vector<vu::ViewUpdate>& updates = core.tree().view_updates();
  auto attach = std::find_if(updates.begin(), updates.end(), [&](const vu::ViewUpdate& u) {
    const auto* insert = u.get_if<vu::InsertView>();
    return insert && insert->child == n.id;
  });
  updates.insert(attach, vu::SetLayerSettings{n.id, std::move(settings)});
}

}  // namespace

void drain_dirty_nodes(state::CoreState& core) {
  overlay::mark_hover_anchors(core);
  tree::ElementTree& tree = core.tree();
  tree::refresh_overlay_focus_follows(tree);
  std::vector<std::uint32_t> keys = tree.take_dirty_nodes();
  auto& updates = tree.view_updates();
  // Room for a paint record a node and the frame record the commit sends
  // next (what a new element without a transform sends), grown as the
  // vector would grow, so that a large batch moves the updates already
  // queued once at most. The room a mount left for its children covers
  // this, with one update a child to spare.
  if (const std::size_t wanted = updates.size() + 2 * keys.size(); wanted > updates.capacity()) {
    updates.reserve(std::max(wanted, 2 * updates.capacity()));
  }
  for (std::uint32_t key : keys) {
    // Removed since it was queued: `take_dirty_nodes` left it out.
    ElementNode& n = tree.element_mut(key);
    std::uint32_t bits = n.dirty;
    n.dirty = 0;
    if ((bits & tree::dirty::kTextContent) != 0 && n.layout && n.node_kind == tree::NodeKind::Text) {
      if (rebuild_text_block(core, key)) bits |= tree::dirty::kTextLayout;
    }
    if ((bits & tree::dirty::kTextBlockState) != 0) {
      if (n.node_kind == tree::NodeKind::Input) update_input_text_block(core, key);
      update_text_block(core, key);
    }
    const ElementNode& m = tree.element(key);
    if (!m.mounted) continue;
    if ((bits & tree::dirty::kTransform) != 0) {
      updates.emplace_back(vu::SetTransform{m.id, tree::node_transform_record(tree, key)});
    } else if ((bits & tree::dirty::kNewViewTransform) != 0 && !tree::transform_draws_as_none(m)) {
      updates.emplace_back(vu::SetTransform{m.id, tree::node_transform_record(tree, key)});
    }
    if ((bits & tree::dirty::kAnimationBindings) != 0) updates.emplace_back(animation_bindings(core, key));
    if ((bits & tree::dirty::kEventMask) != 0) {
      const tree::ListenerSet sent = events::node_frame_flags(m);
      updates.emplace_back(vu::SetEventMask{m.id, sent.words[0], sent.words[1]});
    }
    if ((bits & tree::dirty::kImage) != 0) {
      if (std::optional<vu::SetImageSource> image = image_update(m, core.device_scale)) {
        updates.emplace_back(std::move(*image));
      }
    }
    if ((bits & kFlushScrollBits) != 0 && flush_sends_scroll(core, key, m)) {
      if ((bits & tree::dirty::kScrollSettings) != 0) updates.emplace_back(flush_scroll_settings(core, m));
      if ((bits & tree::dirty::kScrollDetails) != 0) updates.emplace_back(vu::SetScrollDetails{m.id, flush_scroll_details(m)});
      if ((bits & tree::dirty::kScrollFlag) != 0) {
        const tree::ScrollSettings* settings = tree::node_extra_or_default(m).scroll_settings.get();
        const std::uint8_t refreshing = settings ? settings->refreshing : 0;
        updates.emplace_back(vu::SetScrollFlag{m.id, refreshing});
      }
    }
    if ((bits & tree::dirty::kShader) != 0 && m.extra && m.extra->shader) {
      updates.emplace_back(vu::SetShader{m.id, m.extra->shader->bound});
    }
    if ((bits & tree::dirty::kGesture) != 0) updates.emplace_back(flush_gesture(m));
    if ((bits & tree::dirty::kPressSettings) != 0) updates.emplace_back(flush_press_settings(m));
    if ((bits & tree::dirty::kSemantics) != 0) {
      vu::SetSemantics semantics{m.id, (m.class_state.state_flags & tree::kStateDisabled) != 0};
      if (m.interaction()) {
        semantics.focusable = m.interaction()->focusable;
        semantics.hit_slop = m.interaction()->hit_slop;
        semantics.selectable = m.interaction()->selectable;
        semantics.window_drag = m.interaction()->window_drag;
        semantics.window_control = m.interaction()->window_control;
        semantics.window_resize = m.interaction()->window_resize;
      }
      if (events::focus_goes_to_slot_holder(core, key) || events::focus_goes_to_slot_content(core, key)) {
        semantics.focusable = 0;
      }
      semantics.focus_after = tree::send_overlay_focus_follow(tree, key);
      semantics.continues = tree::continues_paragraph(tree, key);
      updates.emplace_back(semantics);
    }
    if ((bits & tree::dirty::kAccessibility) != 0) {
      updates.emplace_back(vu::SetAccessibility{m.id, tree::accessibility_info(tree, m)});
    }
    if ((bits & tree::dirty::kPaint) != 0) {
      updates.emplace_back(vu::SetPaint{m.id, frame::transitions::paint_record_with_reading_order(tree, key)});
      // Children that take this element's corners are painted again (none
      // before any element took its parent's: a wide row's children are
      // not read for them).
      if (core.dispatcher.parent_corners_taken()) {
        for (std::uint32_t c : m.children) {
          if (!tree.contains(c)) continue;
          const ElementNode& child = tree.element(c);
          if (child.mounted && child.parent == key && tree::node_extra_or_default(child).parent_corners == 1) {
            tree.invalidate_node(c, tree::dirty::kPaint);
          }
        }
      }
    }
    // A new drawing, or a style change of a drawing that uses the
    // element's values, is painted (or waits for layout).
    if (m.node_kind == tree::NodeKind::Canvas && (bits & (tree::dirty::kCanvas | tree::dirty::kPaint)) != 0) {
      frame::paint::flush_canvas(core, key, (bits & tree::dirty::kCanvas) != 0);
    }
    if ((bits & tree::dirty::kNativeProps) != 0) flush_native_props(core, key);
    if ((bits & tree::dirty::kMediaSource) != 0) {
      const ElementNode& media = tree.element(key);
      if (media.extra && media.extra->element_record) {
        const tree::ElementRecord& record = *media.extra->element_record;
        updates.emplace_back(vu::SetMediaSource{media.id, record.kind, flush_media_record(record)});
      }
    }
    if ((bits & tree::dirty::kLayerSettings) != 0) {
      const ElementNode& layer = tree.element(key);
      if (layer.screen()) flush_layer_settings(core, key, layer);
    }
    if ((bits & tree::dirty::kSharedTransition) != 0) {
      if (std::shared_ptr<const tree::HeaderOptions> record = transitions::transition_record(core, key)) {
        updates.emplace_back(vu::SetSharedTransition{tree.element(key).id, std::move(record)});
      }
    }
    const ElementNode& last = tree.element(key);
    if (last.input()) {
      if ((bits & tree::dirty::kInputProps) != 0) updates.emplace_back(vu::SetInputProps{last.id, flush_input_props(core, key, last)});
      if ((bits & tree::dirty::kInputValue) != 0) {
        updates.emplace_back(
            vu::SetInputValue{last.id, last.input()->text, std::uint32_t(last.input()->reported_count)});
      }
    }
    if ((bits & tree::dirty::kTextLayout) != 0 && !last.text_layout_queued) {
      tree.element_mut(key).text_layout_queued = true;
      core.text_layout_queue.push_back(key);
    }
  }
  // The queue keeps its storage from frame to frame.
  tree.give_back_dirty_nodes(std::move(keys));
}

void flush_dirty_nodes(state::CoreState& core) {
  tree::ElementTree& tree = core.tree();
  do {
    queue_marked_text_blocks(tree);
    drain_dirty_nodes(core);
    requeue_attachment_blocks(core);
    queue_marked_text_blocks(tree);
  } while (!tree.dirty_nodes().empty());
}

}  // namespace qel_core::frame
