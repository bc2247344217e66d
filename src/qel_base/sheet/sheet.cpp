/*
 * Builds the sheet's element tree: a modal with a backdrop and a panel, and in the panel an
 * optional grabber, the children and an optional footer. The state and the slide nodes are made
 * once per view, and the modal is rendered while the state is mounted. Whether there are detent
 * heights decides between plain and detent nodes, and the same subtree is built on either. Props
 * are read with tracking inside closures, so that their entries and styles follow changes, while
 * motion goes through animated nodes. Presses, pans, layout and close requests are handed to the
 * state's functions.
 */
#include "qel_base/sheet/sheet.h"

#include <memory>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/popup/element.h"
#include "qel_base/registry/component.h"
#include "qel_base/sheet/nodes.h"
#include "qel_base/sheet/state.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/flow_callbacks.h"
#include "qel_core/executor/animated.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/style_value.h"
#include "qel_core/style/transform_values.h"

namespace qel_base::sheet {

namespace c = qel_core::components;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace amb = qel_core::ambient;
namespace pr = qel_base::pressable;
using rec::EventKind;

namespace {

// Modal settings by sub-key.
// The modal's presentation animation (a screen option), and its "none".
constexpr uint8_t kModalAnimation = 19;
// A value for `kModalAnimation`, not a sub-key. The animation goes into a ScreenGroup entry and
// the sub-keys below into SheetGroup entries, so the two sets of numbers must not be mixed.
constexpr int64_t kModalAnimationNone = 2;
constexpr uint8_t kModalStatusBarTranslucent = 2;
constexpr uint8_t kModalCloseOnEscape = 4;
constexpr uint8_t kModalCloseOnSwipe = 6;
constexpr uint8_t kModalAutoFocus = 7;
// Accessibility settings by sub-key, and the "adjustable" role.
constexpr uint8_t kValueSubKind = 1;
constexpr uint8_t kActionsSubKind = 13;
constexpr uint8_t kRoleAdjustable = 9;

// What the closures need to build and refresh the elements. They hold copies of it, and the
// component behind the raw pointer must live as long as they can run, since `slot_of` looks props
// up through it.
struct View {
  SheetState state;
  registry::TableComponent* component = nullptr;
  r::ReactiveHandle close_on_escape, auto_focus, grabber, footer, children;
};

// Stops on a name the component has no slot for, so callers need no null check. The reference
// belongs to the component and must not outlive it.
const m::PropSlot& slot_of(const View& v, std::string_view name) {
  const m::PropSlot* slot = v.component->slot(name);
  if (slot == nullptr) qel_util::invariant_stop(std::string("the sheet has no prop `") + std::string(name) + "`");
  return *slot;
}

// Reads with tracking, so the computation it is called from runs again when the value changes. A
// failure stops here: closures that return std::expected do not pass on a failed read made through
// this helper.
template <class T>
T tracked(r::ReactiveHandle h, std::string_view what = m::kPropWord) {
  std::expected<T, r::Failure> value = r::get<T>(h, what, true);
  if (!value) pr::stop(value.error());
  return std::move(*value);
}

// The payload's type has to suit the sub-key; the four settings used here all take a bool.
m::PropValue modal_setting(uint8_t sub, m::PropPayload payload) {
  m::PropValue v;
  v.kind = m::to_byte(m::PropKind::SheetGroup);
  v.sub_kind = sub;
  v.payload = std::move(payload);
  return v;
}

c::ElementBuilder with_entry(c::ElementBuilder builder, m::PropValue value) {
  // Braces evaluate their elements from left to right, so the key is taken from `value` before it
  // is moved from. A call with parentheses would not promise that order.
  return c::set_entry(std::move(builder), c::PropEntry{c::PropKey::of(value), std::move(value)});
}

// Binds the class names, then the style. Callers place this call among their own style entries to
// decide which come before the script's and which after.
c::ElementBuilder styled(c::ElementBuilder builder, const View& v, std::string_view cls, std::string_view style) {
  builder = c::bind_class_names(std::move(builder), slot_of(v, cls));
  std::expected<c::ElementBuilder, r::Failure> bound = c::bind_style_prop(std::move(builder), slot_of(v, style));
  if (!bound) pr::stop(bound.error());
  return std::move(*bound);
}

// Gives 0 when the handle holds no animated value, so there is no failure for the caller to
// handle.
uint32_t node_id(r::ReactiveHandle value) {
  const ex::AnimatedValueRef* record = ex::try_read_animated(value);
  return record && *record ? (*record)->id : 0;
}

// The style entry of an animated translation.
st::StyleValue translation(r::ReactiveHandle x, r::ReactiveHandle y) {
  // Both axes go into one transform entry, each step carrying the id of the node that drives it,
  // so the panel can move without this code running again.
  st::TransformListEntry entry;
  entry.steps.push_back(st::TransformStep{0.0f, st::StepKind::TranslateX, node_id(x)});
  entry.steps.push_back(st::TransformStep{0.0f, st::StepKind::TranslateY, node_id(y)});
  return entry;
}

// For insets and the maximum height; width and height need `size_px` below.
st::StyleValue px(st::PropertyId property, float value) {
  return st::DeclarationEntry{property,
                              st::DeclaredValue(st::ValueKind::LengthPercentageAuto, st::LengthPercentageAuto::length(value))};
}

// A size declaration (width and height take a dimension, not an inset's
// length).
st::StyleValue size_px(st::PropertyId property, float value) {
  return st::DeclarationEntry{property, st::DeclaredValue(st::ValueKind::Dimension, st::Dimension::length(value))};
}

// Dragging has two uses: swiping a bottom sheet closed and moving between detents. A single detent
// with closeOnSwipe false gives false, while two detents give true even then.
bool draggable(const View& v) {
  const bool swipe = tracked<bool>(v.state.props.close_on_swipe);
  const bool bottom = tracked<m::Placement>(v.state.props.side) == m::Placement::Bottom;
  // The heights are read, and so tracked, only when the first case fails. A change of swipe or
  // side runs the caller again, which then reads them if needed.
  return (swipe && bottom) || tracked<std::vector<float>>(v.state.detent_heights, "a memo").size() > 1;
}

// The window's height, its top inset and the keyboard's cover, read
// tracked.
struct Screen {
  float height = 0.0f;
  float safe_top = 0.0f;
  float cover = 0.0f;
};
Screen screen_now() {
  std::expected<amb::Size, r::Failure> size = amb::property<amb::Size>(amb::Property::WindowSize);
  std::expected<amb::Edges, r::Failure> safe = amb::property<amb::Edges>(amb::Property::SafeArea);
  std::expected<float, r::Failure> keyboard = amb::property<float>(amb::Property::KeyboardHeight);
  // Of several failures, the first in the order size, insets, keyboard is the one reported. Past
  // this line all three hold values.
  if (!size || !safe || !keyboard) pr::stop(!size ? size.error() : !safe ? safe.error() : keyboard.error());
  return {size->height, safe->top, keyboard_cover(*keyboard, safe->bottom)};
}

// The panel's position and size for its side, the keyboard and the tallest
// detent.
st::StyleEntries panel_position(const View& v) {
  // The cases are the popup's side codes, so the placement is converted first; a bottom sheet
  // takes the default branch. Left and right panels end above the keyboard's cover, while a top
  // panel does not use it.
  const uint8_t side = static_cast<uint8_t>(tracked<m::Placement>(v.state.props.side));
  const float cover = screen_now().cover;
  using P = st::PropertyId;
  st::StyleEntries out;
  switch (side) {
    case popup::kSideTop: out = {px(P::Left, 0), px(P::Right, 0), px(P::Top, 0)}; break;
    case popup::kSideLeft: out = {px(P::Top, 0), px(P::Bottom, cover), px(P::Left, 0)}; break;
    case popup::kSideRight: out = {px(P::Top, 0), px(P::Bottom, cover), px(P::Right, 0)}; break;
    default:
      // The cap above the keyboard comes after the script's style
      // (`panel_cap`), which may hold a smaller one.
      out = {px(P::Left, 0), px(P::Right, 0), px(P::Bottom, cover)};
  }
  const std::vector<float> heights = tracked<std::vector<float>>(v.state.detent_heights, "a memo");
  // The panel is as tall as its largest detent, and smaller ones are reached by moving it down:
  // with 400 and 760 it is 760 tall and rests at offset 360 for the smaller. Without detents no
  // height is declared, and the check also keeps max_element's result from being dereferenced on
  // an empty list.
  if (!heights.empty()) out.push_back(size_px(P::Height, *std::max_element(heights.begin(), heights.end())));
  return out;
}

// The cap that keeps a bottom panel clear of the keyboard, after the
// script's own style: none when its last length `maxHeight` already fits.
st::StyleEntries panel_cap(const View& v) {
  const Screen screen = screen_now();
  const uint8_t side = static_cast<uint8_t>(tracked<m::Placement>(v.state.props.side));
  const std::optional<float> cap = keyboard_max_height(side, screen.height, screen.safe_top, screen.cover);
  // Without a cap popupStyle is not read, so it is tracked only once a later run finds one.
  if (!cap) return {};
  const m::StyleProp style = tracked<m::StyleProp>(slot_of(v, "popupStyle").handle());
  std::optional<float> given;
  // Ends up with the last maxHeight of the list, because a later declaration replaces an earlier
  // one.
  if (style.entries) {
    for (const st::StyleValue& value : *style.entries) {
      const auto* d = std::get_if<st::DeclarationEntry>(&value);
      if (!d || d->property != st::PropertyId::MaxHeight) continue;
      const auto* length = std::get_if<st::LengthPercentageAuto>(&d->value.payload);
      if (!length) continue;
      // A percentage is held as a fraction: 0.5 in a window 800 high gives 400. Any other kind of
      // length clears the number found so far, as it replaces that declaration and leaves no limit
      // to compare.
      if (length->kind == st::LengthPercentageAutoKind::Length) given = length->value;
      else if (length->kind == st::LengthPercentageAutoKind::Percent) given = length->value * screen.height;
      else given.reset();
    }
  }
  // With a cap of 500, a given 400 needs no addition, while 600 or no number at all yields a
  // maxHeight of 500.
  if (given && *given <= *cap) return {};
  return {px(st::PropertyId::MaxHeight, *cap)};
}

// Finished and cancelled pans come through the same handler, so the payload's type tells them
// apart. A payload of neither type gives a release with its default fields.
PanRelease release_of(const rec::EventPayload& payload) {
  PanRelease out;
  const rec::PanRecord* pan = nullptr;
  if (const auto* p = std::get_if<rec::PanPayload>(&payload)) pan = &p->pan;
  if (const auto* p = std::get_if<rec::PanCancelledPayload>(&payload)) {
    pan = &p->pan;
    out.cancelled = true;
  }
  if (pan) {
    // The panel's pan moves its offset value: its number at the release is
    // where the panel was let go, in offsets.
    out.translation = pan->value_y ? pan->value_y : std::optional<float>(pan->translation.y);
    out.velocity = pan->velocity.y;
  }
  return out;
}

c::ElementBuilder grabber_element(const View& v) {
  c::ElementBuilder g = styled(c::ElementBuilder{}, v, "grabberClass", "grabberStyle");
  g = c::bind_signal_effect(std::move(g), slot_of(v, "grabberAccessibilityLabel"));
  // The handlers outlive this call, so they capture a copy of the state rather than the reference
  // `v`.
  const SheetState s = v.state;
  // An accessible "adjustable" control with the two stepping actions, its
  // value the active detent's place among the detents by height.
  m::PropValue accessible;
  accessible.kind = m::to_byte(m::PropKind::AccessibilityGroup);
  accessible.sub_kind = pr::kAccessibleSubKind;
  accessible.payload = int64_t{1};
  g = with_entry(std::move(g), std::move(accessible));
  g = pr::fixed_role(std::move(g), kRoleAdjustable);
  // These names come back as text in the event's `actionName`, which goes to `grabber_action`; a
  // renamed action has to be changed there too.
  auto actions = std::make_shared<std::vector<m::AccessibilityAction>>();
  for (const char* name : {"increment", "decrement"}) {
    actions->push_back(m::AccessibilityAction{std::make_shared<const std::string>(name), std::nullopt});
  }
  m::PropValue action_list;
  action_list.kind = m::to_byte(m::PropKind::AccessibilityGroup);
  action_list.sub_kind = kActionsSubKind;
  // The payload loses its static type here, so kind and sub-kind have to match the vector stored.
  // The shared pointer still destroys it as the vector it is.
  action_list.payload = std::shared_ptr<const void>(std::move(actions));
  g = with_entry(std::move(g), std::move(action_list));
  g = pr::bind_entry(std::move(g), [s]() -> std::expected<m::PropValue, r::Failure> {
    m::PropValue out;
    out.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    out.sub_kind = kValueSubKind;
    // With no value to report, the entry keeps its kind and sub-kind but carries no payload.
    if (const std::optional<GrabberValue> value = tracked_grabber_value(s)) {
      auto record = std::make_shared<m::AccessibilityValue>();
      record->min = value->min;
      record->max = value->max;
      record->now = value->current;
      out.payload = std::shared_ptr<const void>(std::move(record));
    }
    return out;
  });
  pr::on_element_event(g, EventKind::Press, [s] { grabber_press(s); });
  popup::on_payload_event(g, rec::to_byte(EventKind::AccessibilityAction), [s](const rec::EventPayload& payload) {
    const auto* fields = std::get_if<rec::FieldList>(&payload);
    const std::string* name = fields ? fields->find<std::string>("actionName") : nullptr;
    // An event without a field list or without the name is ignored.
    if (name) grabber_action(s, *name);
  });
  const r::ReactiveHandle content = slot_of(v, "grabberContent").handle();
  // The slot is there only while the script gives content, and the tracked condition lets it come
  // and go.
  c::push_child_when(
      g, [content]() -> std::expected<bool, r::Failure> { return tracked<registry::ElementProp>(content).given; },
      [] {
        c::ElementBuilder slot;
        slot.payload = c::SlotPayload{c::StrRef::from_static("grabberContent")};
        return slot;
      });
  return g;
}

// The panel carries the footer along as it moves down, and the footer's own translation takes that
// back: at offset 200 it is moved by -200. The plain nodes leave `nodes.footer` empty, and the
// footer then rides with the panel.
c::ElementBuilder footer_element(const View& v, const PanelNodes& nodes) {
  c::ElementBuilder f;
  // The automatic top margin takes up the free space and pushes the footer to the panel's lower
  // end; a shrink factor of 0 keeps its height when the content is long. Both precede the script's
  // footer style.
  f.style.entries = {terminal::declaration(st::PropertyId::MarginTop, "auto"),
                     terminal::declaration(st::PropertyId::FlexShrink, 0.0)};
  f = styled(std::move(f), v, "footerClass", "footerStyle");
  if (nodes.footer) {
    const r::ReactiveHandle y = *nodes.footer;
    // `translation` wants a node for each axis, so the footer, which moves only vertically, gets a
    // value of 0 for x.
    const r::ReactiveHandle zero = ex::create_value(0.0f).first;
    f.style.entries.push_back(translation(zero, y));
  }
  c::ElementBuilder slot;
  slot.payload = c::SlotPayload{c::StrRef::from_static("footer")};
  f.children.push_back(std::move(slot));
  return f;
}

// Serves both kinds of panel. The nodes passed in carry the difference in motion, while the detent
// heights in the state decide the panel's height and add to when it can be dragged.
std::vector<c::ElementBuilder> panel_subtree(const View& v, const PanelNodes& nodes) {
  const SheetState s = v.state;
  // The backdrop.
  c::ElementBuilder backdrop = c::zero_insets(popup::popup_element());
  // The backdrop takes presses but is not a target for focus.
  m::PropValue unfocusable;
  unfocusable.kind = m::to_byte(m::PropKind::Focusable);
  unfocusable.payload = false;
  backdrop = with_entry(std::move(backdrop), std::move(unfocusable));
  // Both overlays are placed by their insets over the modal.
  backdrop.style.entries.push_back(terminal::declaration(st::PropertyId::Position, "absolute"));
  backdrop = c::bind_animated(std::move(backdrop), 0, nodes.backdrop);
  backdrop = styled(std::move(backdrop), v, "backdropClass", "backdropStyle");
  pr::on_element_event(backdrop, EventKind::Press, [s] { backdrop_press(s); });

  // The panel.
  const View view = v;
  c::ElementBuilder panel = popup::popup_element();
  panel.style.entries.push_back(terminal::declaration(st::PropertyId::Position, "absolute"));
  // The order of the style sources matters: position, then the script's class and style, then the
  // keyboard cap. The script can thus adjust the position, but a larger maxHeight of its own does
  // not outlast the cap.
  panel = c::add_style_source(std::move(panel), terminal::computed_style([view]() -> std::expected<st::StyleEntries, r::Failure> {
    return panel_position(view);
  }));
  panel = styled(std::move(panel), v, "popupClass", "popupStyle");
  panel = c::add_style_source(std::move(panel), terminal::computed_style([view]() -> std::expected<st::StyleEntries, r::Failure> {
    return panel_cap(view);
  }));
  // Added after popupStyle; placed earlier, a transform in that style could take its place and the
  // panel would no longer slide or follow a drag.
  panel.style.entries.push_back(translation(nodes.slide_x, nodes.translation));
  // The vertical pan moves `offset` while dragging is allowed and the sheet
  // is open and shown.
  const uint32_t offset_id = node_id(s.slide.offset);
  panel = pr::bind_entry(std::move(panel), [view, offset_id]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> open = popup::is_open(view.state.open, true);
    if (!open) return std::unexpected(std::move(open.error()));
    // When this is false the binding stays and still names the offset, but is switched off.
    // `shown` is read, and so tracked, only when the first two conditions hold.
    const bool on = draggable(view) && *open && tracked<bool>(view.state.slide.shown, "a signal");
    m::PropValue pan;
    pan.kind = m::to_byte(m::PropKind::Pan);
    // The first reference stays empty, so a horizontal pan moves no value.
    pan.payload = std::shared_ptr<const void>(
        std::make_shared<const m::PanBinding>(m::PanBinding{m::AnimatedRef{}, m::AnimatedRef{on, offset_id}}));
    return pan;
  });
  // The detent geometry depends on this measured height, so its real limits are known only after
  // the first layout.
  terminal::on_layout(panel, [s](const rec::RectF& frame) { panel_layout(s, frame.width, frame.height); });
  popup::on_payload_event(panel, rec::to_byte(EventKind::PanStart), [s](const rec::EventPayload&) { drag_start(s); });
  popup::on_payload_event(panel, rec::to_byte(EventKind::PanEnd),
                          [s](const rec::EventPayload& payload) { drag_end(s, release_of(payload)); });
  const r::ReactiveHandle grabber = v.grabber;
  // The order of pushing is the order of layout: grabber, the sheet's children, footer.
  c::push_child_when(
      panel, [grabber]() -> std::expected<bool, r::Failure> { return tracked<bool>(grabber); },
      [view] { return grabber_element(view); });
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(v.children);
  if (!outlet) pr::stop(outlet.error());
  panel.children.push_back(std::move(*outlet));
  const r::ReactiveHandle footer = v.footer;
  c::push_child_when(
      panel, [footer]() -> std::expected<bool, r::Failure> { return tracked<registry::ElementProp>(footer).given; },
      [view, nodes] { return footer_element(view, nodes); });

  std::vector<c::ElementBuilder> out;
  // The panel comes second so that it is drawn over the backdrop, which it overlaps.
  out.push_back(std::move(backdrop));
  out.push_back(std::move(panel));
  return out;
}

std::vector<c::ElementBuilder> modal_content(const View& v, const SlideNodes& slide) {
  popup::isolate_group_context();
  c::ElementBuilder modal = c::modal_builder();
  modal = with_entry(std::move(modal), modal_setting(kModalStatusBarTranslucent, true));
  // The modal appears at once: the sheet slides its own panel.
  m::PropValue no_animation;
  no_animation.kind = m::to_byte(m::PropKind::ScreenGroup);
  no_animation.sub_kind = kModalAnimation;
  no_animation.payload = int64_t{kModalAnimationNone};
  modal = with_entry(std::move(modal), std::move(no_animation));
  // Both of the modal's own ways of closing are off, whatever the props say. A close request goes
  // to `request_close` together with the closeOnEscape prop, and swiping is left to the panel's
  // pan; otherwise the modal could close without the sheet's state knowing.
  modal = with_entry(std::move(modal), modal_setting(kModalCloseOnEscape, false));
  modal = with_entry(std::move(modal), modal_setting(kModalCloseOnSwipe, false));
  const r::ReactiveHandle auto_focus = v.auto_focus;
  // Bound rather than read once, so the setting follows the prop while the modal is up.
  modal = pr::bind_entry(std::move(modal), [auto_focus]() -> std::expected<m::PropValue, r::Failure> {
    return modal_setting(kModalAutoFocus, tracked<bool>(auto_focus));
  });
  modal = c::bind_signal_effect(std::move(modal), slot_of(v, "accessibilityLabel"));
  const SheetState s = v.state;
  const r::ReactiveHandle close_on_escape = v.close_on_escape;
  pr::on_element_event(modal, EventKind::RequestClose, [s, close_on_escape] { request_close(s, close_on_escape); });
  const r::ReactiveHandle heights = s.detent_heights;
  const View view = v;
  // The first render serves a false condition and the second a true one, so no heights means plain
  // nodes and some heights mean detent nodes. The nodes are made inside the render, so a switch
  // builds them anew on the same state and slide nodes.
  modal.children.push_back(c::make_builder(c::Show{
      c::make_condition([heights]() -> std::expected<bool, r::Failure> {
        return !tracked<std::vector<float>>(heights, "a memo").empty();
      }),
      c::make_render([view, slide]() -> c::RenderResult { return panel_subtree(view, plain_nodes(view.state, slide)); }),
      c::make_render([view, slide]() -> c::RenderResult {
        // The geometry values are not asked for here: the nodes and the effect that use them
        // already hold their handles.
        return panel_subtree(view, detent_nodes(view.state, slide));
      })}));
  std::vector<c::ElementBuilder> out;
  out.push_back(std::move(modal));
  return out;
}

}  // namespace

SheetInputs inputs_of(const registry::TableComponent& component) {
  auto h = [&](std::string_view name) { return pr::prop_handle(component, name); };
  // The handles are matched to the fields of SheetInputs by position. They all have the same type,
  // so two swapped names would still compile.
  return {h("open"),         h("defaultOpen"), h("side"),   h("closeOnBackdropPress"),
          h("closeOnSwipe"), h("detents"),     h("detent"), h("defaultDetent")};
}

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  auto h = [&](std::string_view name) { return pr::prop_handle(component, name); };
  View v;
  v.component = &component;
  v.state = new_sheet_state(inputs_of(component), component.instance_id());
  v.close_on_escape = h("closeOnEscape");
  v.auto_focus = h("autoFocus");
  v.grabber = h("grabber");
  v.footer = h("footer");
  v.children = h("children");
  // Made outside the Show below, so that each mounting and both kinds of panel use the same slide
  // nodes.
  const SlideNodes slide = slide_nodes(v.state);
  const r::ReactiveHandle mounted = v.state.slide.mounted;
  c::ElementBuilder root;
  // While `mounted` is false the null render leaves the root empty: the state and the slide nodes
  // remain, but there is no modal.
  root.children.push_back(c::make_builder(c::Show{
      c::flag_condition(mounted),
      nullptr, c::make_render([v, slide]() -> c::RenderResult { return modal_content(v, slide); })}));
  return root;
}

}  // namespace qel_base::sheet
