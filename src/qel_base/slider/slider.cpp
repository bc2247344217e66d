/*
 * Builds the slider element tree, in a graphical or a text-mode form, around one shared `Slider`
 * of prop handles, signals and gesture state. Bindings read it tracked and place the thumbs and
 * the filled part again when something they read changes. Gestures, keys and accessibility actions
 * ask the value model for a new value and pass it to `commit`, which queues "change". A gesture's
 * value also goes into `drag_value`, which takes precedence over the prop until a task queued at
 * the end of the gesture clears it. Layout has to fill in `track` before a pointer distance can
 * become a value.
 */
#include "qel_base/slider/slider.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/checkbox/checkbox.h"
#include "qel_base/keys/bind.h"
#include "qel_base/keys/mirror.h"
#include "qel_base/registry/component.h"
#include "qel_base/slider/model.h"
#include "qel_base/terminal/draw.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/ambient/text_engine.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/payload_readers.h"

namespace qel_base::slider {

namespace {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace rec = qel_core::records;
namespace pr = qel_base::pressable;
using pressable::stop;
using rec::EventKind;

constexpr std::string_view kSignal = "a signal";
constexpr uint8_t kRoleAdjustable = 9;
// Marks the accessibility entry that holds a thumb's range, current value and text; the next
// constant marks the one that holds its list of actions.
constexpr uint8_t kValueSubKind = 1;
constexpr uint8_t kActionsSubKind = 13;
constexpr std::string_view kThumbGlyph = "\u25CF";
constexpr std::string_view kDragging = "dragging";
constexpr std::string_view kRenderThumbProp = "renderThumb";

using Thumb = std::optional<uint8_t>;

// The slider's props and its own state, shared by its elements' bindings
// and handlers.
struct Slider {
  // Handles and not values: a binding that reads one tracked runs again when the prop changes,
  // while event handlers read the same handle untracked for its present value.
  r::ReactiveHandle value, default_value, min, max, step, scale, disabled;
  // The uncontrolled value; the value of a gesture (shown while set); the
  // thumb a gesture moves; the thumb with the keyboard focus.
  r::ReactiveHandle internal, drag_value, active, focused;
  // Bool memo: a horizontal slider in a right-to-left environment.
  r::ReactiveHandle rtl;
  // Written by gestures and layouts without notifying anyone.
  std::shared_ptr<DragState> drag = std::make_shared<DragState>();
  // The frame from the latest layout, zero before the first. It sits behind its own pointer so
  // that the graphical form's layout callback can hold it without holding the slider.
  std::shared_ptr<rec::RectF> track = std::make_shared<rec::RectF>();
  bool vertical = false;
  uint32_t instance = 0;
  r::OptionalHandle owner;
  // Bool memo: `renderThumb` holds a script function; the thumbs' render
  // slots, keyed "start" and "end" (graphical form only).
  r::ReactiveHandle render_given;
  // Stays null in the text form. `view` has to set it before it builds the graphical form, whose
  // thumbs copy the pointer.
  qel_util::Rc<c::ScriptRenderSlots> renders;
};
using Ref = std::shared_ptr<Slider>;

template <class T>
std::expected<T, r::Failure> own(r::ReactiveHandle h, bool tracked) {
  // With `tracked` set, the running binding or effect depends on the signal from then on. Handlers
  // pass false because they need the value just once.
  return r::get<T>(h, kSignal, tracked);
}

// All four props are read before the first error is returned, so a tracked caller depends on each
// of them even when one read fails.
std::expected<ScaleConfig, r::Failure> config_of(const Slider& s, bool tracked) {
  auto min = pr::read_prop<double>(s.min, tracked);
  auto max = pr::read_prop<double>(s.max, tracked);
  auto step = pr::read_prop<double>(s.step, tracked);
  auto scale = pr::read_prop<m::SliderScale>(s.scale, tracked);
  if (!min) return std::unexpected(std::move(min.error()));
  if (!max) return std::unexpected(std::move(max.error()));
  if (!step) return std::unexpected(std::move(step.error()));
  if (!scale) return std::unexpected(std::move(scale.error()));
  return scale_config(*min, *max, *step, *scale);
}

// The drag value while set, else `value` when given, else the own value;
// as displayed.
std::expected<SliderValue, r::Failure> current_value(const Slider& s, const ScaleConfig& config, bool tracked) {
  auto dragged = own<m::OptionalSliderValue>(s.drag_value, tracked);
  if (!dragged) return std::unexpected(std::move(dragged.error()));
  if (*dragged) return displayed(config, **dragged);
  auto given = pr::read_prop<m::OptionalSliderValue>(s.value, tracked);
  if (!given) return std::unexpected(std::move(given.error()));
  if (*given) return displayed(config, **given);
  auto kept = own<SliderValue>(s.internal, tracked);
  if (!kept) return std::unexpected(std::move(kept.error()));
  return displayed(config, *kept);
}

struct Shown {
  ScaleConfig config;
  SliderValue value;
};
// The configuration comes first because clamping and ordering the value depend on it. Returning
// both together lets callers compute positions with the same bounds the value was clamped to.
std::expected<Shown, r::Failure> shown(const Slider& s, bool tracked) {
  auto config = config_of(s, tracked);
  if (!config) return std::unexpected(std::move(config.error()));
  auto value = current_value(s, *config, tracked);
  if (!value) return std::unexpected(std::move(value.error()));
  return Shown{*config, *value};
}

// What placing the parts reads, tracked: the displayed value with its
// configuration, the direction and, for the text form, the cell count.
struct Placed {
  Shown now;
  bool rtl = false;
  uint64_t cells = 0;
};
// Without `cells` the count stays 0, which the graphical form doesn't look at. With it, the caller
// is also run again when a layout changes the number of cells.
std::expected<Placed, r::Failure> placed(const Slider& s, std::optional<r::ReactiveHandle> cells = std::nullopt) {
  Placed out;
  if (cells) {
    auto n = own<uint64_t>(*cells, true);
    if (!n) return std::unexpected(std::move(n.error()));
    out.cells = *n;
  }
  auto now = shown(s, true);
  if (!now) return std::unexpected(std::move(now.error()));
  out.now = *now;
  auto rtl = own<bool>(s.rtl, true);
  if (!rtl) return std::unexpected(std::move(rtl.error()));
  out.rtl = *rtl;
  return out;
}

double thumb_fraction(const Shown& now, uint8_t thumb) { return position_of(now.config, thumb_value(now.value, thumb)); }

// The payload is {"value": 40} for a single value and {"value": [20, 60]} for a range, with the
// start first.
qel_util::JsonValue value_json(const SliderValue& value) {
  qel_util::json::JsonObject payload;
  if (value.range) {
    payload["value"] = qel_util::JsonValue(qel_util::json::JsonArray{value.first, value.second});
  } else {
    payload["value"] = qel_util::JsonValue(value.first);
  }
  return qel_util::JsonValue(std::move(payload));
}

void write_thumb(r::ReactiveHandle signal, Thumb thumb) {
  auto now = own<Thumb>(signal, false);
  // Skips equal writes, since `drag_to` calls this for each move of a gesture, mostly with the
  // thumb that is already set. A failed read also leaves the signal alone.
  if (now && *now != thumb) (void)r::write_typed<Thumb>(signal, thumb);
}

// Gives 0 until the first layout. The model answers a drag on a track of no length with no change,
// so nothing is queued then.
double track_length(const Slider& s) { return s.vertical ? s.track->height : s.track->width; }

// Writes the own value when uncontrolled, and queues "change".
void commit(const Slider& s, const SliderValue& value) {
  // The outer test is for a failed read, the inner one for a prop that isn't given. With a prop
  // given, `internal` stays as it was and the application has to answer "change" with a new
  // `value`, or the display falls back to the old one. A failed read skips the write, but the
  // event still goes out.
  auto given = pr::read_prop<m::OptionalSliderValue>(s.value, false);
  if (given && !*given) (void)r::write_typed<SliderValue>(s.internal, value);
  pr::queue_event(s.instance, "change", value_json(value));
}

// Moves the current gesture to `delta`, which is the distance from the gesture's start, positive
// towards the maximum. The configuration is read afresh for each move, so a change of min, max or
// step during a drag takes effect at the next one.
void drag_to(const Slider& s, double delta) {
  auto config = config_of(s, false);
  if (!config) return;
  std::optional<SliderValue> changed = slider::drag_to(*config, *s.drag, delta, track_length(s));
  // This stands before the test of `changed` because a gesture can count as moved without a new
  // value, as when the track is pressed exactly at the value. Thumbs that lay together may also
  // have just been told apart by the direction, so the thumb is asked for again.
  if (s.drag->kind != DragKind::None && s.drag->moved) write_thumb(s.active, drag_thumb(*s.drag));
  if (!changed) return;
  (void)r::write_typed<m::OptionalSliderValue>(s.drag_value, *changed);
  // `drag_value` is already set here, so the thumb follows the pointer even in a controlled slider
  // that hasn't answered yet.
  commit(s, *changed);
}

// Starts a gesture from a press on the track. The model picks the thumb on the press's side of the
// midpoint, and the value jumps there without waiting for a move.
void press_track(const Slider& s, float x, float y) {
  auto now = shown(s, false);
  if (!now) return;
  const rec::RectF& t = *s.track;
  const bool rtl = !s.vertical && r::untracked([&] { return own<bool>(s.rtl, false).value_or(false); });
  // The distance from the minimum end: the bottom of a vertical track, the right edge in
  // right-to-left, else the left edge. On a vertical track with top 10 and height 100, a press at
  // y = 30 is 80 from the bottom.
  const double h = s.vertical ? t.y + t.height - y : rtl ? t.x + t.width - x : x - t.x;
  *s.drag = slider::press_track(now->config, now->value, h, track_length(s));
  write_thumb(s.active, drag_thumb(*s.drag));
  // A move by 0 applies the press itself. It writes the value and queues "change" if the snapped
  // value differs from the displayed one.
  drag_to(s, 0);
}

// Starts a gesture from a press on a thumb. There is no move by 0 as in `press_track`, so a tap on
// a thumb changes no value and queues neither event; it just marks the thumb as active. If both
// thumbs share a value, the first move may switch to the other one.
void press_thumb(const Slider& s, uint8_t thumb) {
  auto now = shown(s, false);
  if (!now) return;
  *s.drag = slider::press_thumb(now->config, now->value, thumb, track_length(s));
  write_thumb(s.active, thumb);
}

void end_drag(const Ref& s) {
  // Copied before the reset on the next line, because the thumb's final value is still needed for
  // "changeEnd".
  const DragState last = *s->drag;
  s->drag->kind = DragKind::None;
  // The value comes from the gesture and not from what is displayed, so a controlled slider
  // reports where the user let go. A gesture that didn't move queues nothing.
  if (last.kind != DragKind::None && last.moved) pr::queue_event(s->instance, "changeEnd", value_json(drag_value(last)));
  write_thumb(s->active, std::nullopt);
  auto dragged = own<m::OptionalSliderValue>(s->drag_value, false);
  // Without a gesture value on display there is nothing to take back, so no task is queued.
  if (!dragged || !*dragged) return;
  // The dragged value stays shown until the script had a turn to answer
  // the "change" events; a gesture begun meanwhile keeps it.
  const std::weak_ptr<Slider> weak = s;
  // The task holds a weak pointer, so waiting for its turn doesn't keep a removed slider alive.
  ex::push_pending(*ex::current_executor(), [weak] {
    const Ref held = weak.lock();
    // Gives up if the slider is gone, if its owner was disposed of, or if another gesture is under
    // way. In the last case that gesture's own end finds `drag_value` still set and queues a task
    // again.
    if (!held || !r::is_live_handle(held->owner) || held->drag->kind != DragKind::None) return;
    // The task runs later, outside the handler that queued it, so it has to enter the owner and a
    // batch itself.
    r::OwnerBatchGuard guard = r::enter_owner_batch(held->owner);
    (void)r::write_typed<m::OptionalSliderValue>(held->drag_value, std::nullopt);
    r::leave_owner_batch(guard);
  });
}

// One discrete change from a key or an accessibility action. It doesn't go through `drag_value`,
// so a controlled slider shows the new value just when the application has accepted it.
void step(const Slider& s, uint8_t thumb, SliderAction action) {
  auto off = pr::read_prop<bool>(s.disabled, false);
  // Keys and accessibility actions don't pass the `claim` test of a gesture, so the disabled state
  // is checked here. A failed read counts as disabled.
  if (!off || *off) return;
  auto now = shown(s, false);
  if (!now) return;
  const std::optional<SliderValue> next = step_value(now->config, now->value, thumb, action);
  // The model gives nothing at a limit, for example an increment at 100 of 0..100, and then
  // neither event is queued.
  if (!next) return;
  commit(s, *next);
  // A step is complete in itself, so "changeEnd" follows "change" directly with the same value.
  pr::queue_event(s.instance, "changeEnd", value_json(*next));
}

// Runs `body` inside the slider's owner and one batch.
template <class F>
void in_batch(const Slider& s, F&& body) {
  // One move can write `active`, `drag_value` and `internal`. The batch lets their readers react
  // to the finished set and not to each write.
  r::OwnerBatchGuard guard = r::enter_owner_batch(s.owner);
  body();
  r::leave_owner_batch(guard);
}

// The element takes pointer gestures while the slider is enabled; `start`
// begins one at the press point.
void take_gestures(c::ElementBuilder& builder, const Ref& s, std::function<void(float, float)> start) {
  auto gesture = std::make_shared<c::PointerGesture>();
  // Refuses the gesture while the slider is disabled, and also when the prop can't be read.
  gesture->claim = [s] {
    auto off = pr::read_prop<bool>(s->disabled, false);
    return off && !*off;
  };
  gesture->start = [s, start = std::move(start)](float x, float y) { in_batch(*s, [&] { start(x, y); }); };
  gesture->move = [s](float dx, float dy) {
    const bool rtl = !s->vertical && own<bool>(s->rtl, false).value_or(false);
    // Turns pointer movement into distance towards the maximum, matching how `press_track`
    // measures. Screen y grows downwards, so dragging a vertical thumb up by 12 gives dy = -12 and
    // a delta of 12. In right-to-left, moving left raises the value.
    const double delta = s->vertical ? -dy : rtl ? -dx : dx;
    in_batch(*s, [&] { drag_to(*s, delta); });
  };
  gesture->end = [s] { in_batch(*s, [&] { end_drag(s); }); };
  // A cancelled gesture ends like a released one: the value reached is kept and "changeEnd" is
  // queued if it moved. Nothing is rolled back.
  gesture->cancel = gesture->end;
  gesture->owner = r::current_owner_handle();
  c::PropBlock& block = c::props_make_mut(builder);
  block.flag |= c::kGestureFlag;
  block.gesture = std::move(gesture);
}

// Used for the root and the thumbs, which also announce the state to accessibility. The track, the
// indicator and the range bind the disabled flag alone.
c::ElementBuilder with_disabled(c::ElementBuilder builder, r::ReactiveHandle disabled) {
  builder = pr::bind_disabled(std::move(builder), disabled);
  return pr::bind_accessibility_state(std::move(builder), [disabled]() -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    return state;
  });
}

// Declarations the part always has. A style prop bound to the same element
// replaces the element's own declarations, so these go in as a style
// source, which lies over what the application gives.
c::ElementBuilder with_fixed_style(c::ElementBuilder builder, st::StyleEntries fixed) {
  return c::add_style_source(std::move(builder), terminal::computed_style(
                                                     [fixed = std::move(fixed)]() -> std::expected<st::StyleEntries, r::Failure> {
                                                       return fixed;
                                                     }));
}

st::StyleValue percent(st::PropertyId property, double fraction) {
  // The fraction is that of the parent's size: 0.375 becomes "37.5%".
  return terminal::declaration(property, fmt::format("{}%", fraction * 100.0));
}

// The accessibility entries built in this file share one kind, and `sub_kind` tells them apart.
// The payload's type has to be the one that belongs to that sub kind.
m::PropValue group_entry(uint8_t sub_kind, m::PropPayload payload) {
  m::PropValue out;
  out.kind = m::to_byte(m::PropKind::AccessibilityGroup);
  out.sub_kind = sub_kind;
  out.payload = std::move(payload);
  return out;
}

// The accessibility value of a thumb: its announced range stops at the
// other thumb. While a gesture's value is shown and no screen reader runs,
// the last record is given again.
c::ElementBuilder bind_thumb_value(c::ElementBuilder builder, const Ref& s, uint8_t thumb) {
  // Two levels of pointer: the outer one is shared by all runs of the binding, and the inner one
  // is the record of the latest full run.
  auto kept = std::make_shared<std::shared_ptr<const m::AccessibilityValue>>();
  return pr::bind_entry(std::move(builder), [s, thumb, kept]() -> std::expected<m::PropValue, r::Failure> {
    // Read tracked and first, so that clearing `drag_value` runs the binding again and the final
    // value is announced.
    auto dragged = own<m::OptionalSliderValue>(s->drag_value, true);
    if (!dragged) return std::unexpected(std::move(dragged.error()));
    // The first run has no record yet and builds one even during a drag. Afterwards, dragging from
    // 50 to 80 without a screen reader keeps giving the record for 50 until the gesture's value is
    // cleared.
    if (*dragged && *kept) {
      std::expected<bool, r::Failure> reader = amb::property<bool>(amb::Property::ScreenReaderEnabled);
      if (!reader) return std::unexpected(std::move(reader.error()));
      if (!*reader) return group_entry(kValueSubKind, std::shared_ptr<const void>(*kept));
    }
    auto now = shown(*s, true);
    if (!now) return std::unexpected(std::move(now.error()));
    auto record = std::make_shared<m::AccessibilityValue>();
    const SliderValue& v = now->value;
    double lo = now->config.min, hi = now->config.max;
    // With 20 and 60 on 0..100, the start thumb announces 0 to 60 and the end thumb 20 to 100,
    // which is how far each can really move.
    if (v.range && thumb == kStartThumb) hi = v.second;
    if (v.range && thumb == kEndThumb) lo = v.first;
    const double current = thumb_value(v, thumb);
    record->min = static_cast<float>(lo);
    record->max = static_cast<float>(hi);
    record->now = static_cast<float>(current);
    // The text is made from the double, before the narrowing to float that the numeric fields go
    // through, so its decimals are those of the model.
    record->text = std::make_shared<const std::string>(value_text(now->config, current));
    *kept = record;
    return group_entry(kValueSubKind, std::shared_ptr<const void>(std::move(record)));
  });
}

// Calls the handler with the action's name.
class ActionHandler final : public c::EventHandler {
 public:
  explicit ActionHandler(std::function<void(std::string_view)> on_action) : on_action_(std::move(on_action)) {}
  void call(const rec::EventPayload& payload) override {
    // A payload without an action name is ignored.
    if (std::optional<std::string_view> name = rec::read_action_name(payload)) on_action_(*name);
  }

 private:
  std::function<void(std::string_view)> on_action_;
};

// The start thumb's label: `startAccessibilityLabel`, else the slider's.
class StartLabel final : public c::PropBinding {
 public:
  StartLabel(r::ReactiveHandle own_label, r::ReactiveHandle label) : own_(own_label), label_(label) {}
  r::Done apply(c::ElementProps& props) override {
    auto own_label = pr::read_prop<m::PropText>(own_);
    if (!own_label) return std::unexpected(std::move(own_label.error()));
    auto shared = pr::read_prop<m::PropText>(label_);
    if (!shared) return std::unexpected(std::move(shared.error()));
    const m::PropText& text = *own_label ? *own_label : *shared;
    // With neither label given, an empty reference is written, which takes away a label set by an
    // earlier run.
    props.first_text = text ? c::StrRef::copy_of(text->view()) : c::StrRef();
    return {};
  }

 private:
  r::ReactiveHandle own_, label_;
};

// What both forms' thumbs share: disabled, focus, keyboard and
// accessibility description, actions and gestures.
c::ElementBuilder thumb_base(registry::TableComponent& component, const Ref& s, uint8_t thumb) {
  c::ElementBuilder out = with_disabled(c::ElementBuilder{}, s->disabled);
  out = pr::bind_entry(std::move(out), []() -> std::expected<m::PropValue, r::Failure> {
    return group_entry(pr::kAccessibleSubKind, int64_t{1});
  });
  out = pr::bind_entry(std::move(out), []() -> std::expected<m::PropValue, r::Failure> {
    m::PropValue focusable;
    focusable.kind = m::to_byte(m::PropKind::Focusable);
    focusable.payload = true;
    return focusable;
  });
  out = pr::fixed_role(std::move(out), kRoleAdjustable);
  out = pr::fixed_orientation(std::move(out), static_cast<uint8_t>(s->vertical ? m::Axis::Vertical : m::Axis::Horizontal));
  // The end thumb exists in both kinds of slider and stands for the whole of a single one, so it
  // takes the slider's label directly. The start thumb appears just in a range and has a label of
  // its own to prefer.
  if (thumb == kEndThumb) {
    out = c::bind_signal_effect(std::move(out), *component.slot("accessibilityLabel"));
  } else {
    out.prop_bindings.push_back(qel_util::Rc<c::PropBinding>(
        new StartLabel(pr::prop_handle(component, "startAccessibilityLabel"), pr::prop_handle(component, "accessibilityLabel"))));
  }
  out = checkbox::bind_described_by(std::move(out), component);
  out = pr::bind_entry(std::move(out), []() -> std::expected<m::PropValue, r::Failure> {
    auto actions = std::make_shared<std::vector<m::AccessibilityAction>>();
    // These names are what the handler below compares with, so both places have to change
    // together.
    for (const char* name : {"increment", "decrement"}) {
      actions->push_back(m::AccessibilityAction{std::make_shared<const std::string>(name), std::nullopt});
    }
    return group_entry(kActionsSubKind, std::shared_ptr<const void>(std::move(actions)));
  });
  out = bind_thumb_value(std::move(out), s, thumb);
  out.handlers.push_back(c::HandlerEntry{rec::to_byte(EventKind::AccessibilityAction),
                                         c::EventHandlerRef(new ActionHandler([s, thumb](std::string_view name) {
                                           // Goes through `step`, so a disabled slider ignores the
                                           // action. Names other than these two fall through
                                           // without effect.
                                           if (name == "increment") in_batch(*s, [&] { step(*s, thumb, SliderAction::Increment); });
                                           if (name == "decrement") in_batch(*s, [&] { step(*s, thumb, SliderAction::Decrement); });
                                         })),
                                         r::current_owner_handle(), std::nullopt});
  pr::on_element_event(out, EventKind::Focus, [s, thumb] { in_batch(*s, [&] { write_thumb(s->focused, thumb); }); });
  pr::on_element_event(out, EventKind::Blur, [s, thumb] {
    in_batch(*s, [&] {
      auto now = own<Thumb>(s->focused, false);
      // Clears the focus just while this thumb still holds it. When focus goes from one thumb to
      // the other and the new thumb's Focus comes first, the late Blur would otherwise wipe the
      // new entry and unbind the keys.
      if (now && *now == thumb) write_thumb(s->focused, std::nullopt);
    });
  });
  // The press point is ignored: a thumb gesture counts from the thumb's value, so the thumb
  // doesn't jump when it is touched off its centre.
  take_gestures(out, s, [s, thumb](float, float) { press_thumb(*s, thumb); });
  return out;
}

// The thumb's classes: `thumbClass`, and "dragging" while a gesture moves
// this thumb.
class ThumbClasses final : public c::PropBinding {
 public:
  ThumbClasses(r::ReactiveHandle classes, r::ReactiveHandle active, uint8_t thumb)
      : classes_(classes), active_(active), thumb_(thumb) {}
  r::Done apply(c::ElementProps& props) override {
    auto text = pr::read_prop<m::PropText>(classes_);
    if (!text) return std::unexpected(std::move(text.error()));
    auto active = own<Thumb>(active_, true);
    if (!active) return std::unexpected(std::move(active.error()));
    const bool dragging = *active == thumb_;
    // Leaves early just when there is nothing to write and nothing to remove. If extras exist, the
    // list has to be rebuilt, since an earlier run may have left "dragging" in it.
    if (!*text && !dragging && !props.extras) return {};
    if (!props.extras) props.extras = std::make_unique<c::PropExtras>();
    // The list is built anew on each run, so this binding decides all the classes of the thumb and
    // a class that no longer applies disappears.
    props.extras->classes.clear();
    if (*text) props.extras->classes.push_back(std::make_shared<const std::string>((*text)->view()));
    if (dragging) props.extras->classes.push_back(std::make_shared<const std::string>(kDragging));
    return {};
  }

 private:
  r::ReactiveHandle classes_, active_;
  uint8_t thumb_;
};

// While `renderThumb` holds a script function, the thumb's one child: a
// wrapper over the whole thumb that places the script's render of
// {start}, never takes the pointer (a press on it drags the thumb) and
// hides its content from accessibility (the thumb describes itself). Each
// key's record never changes, so a thumb renders once, and again only
// after its render was withdrawn (the prop cleared, the start thumb gone).
void push_custom_content(c::ElementBuilder& thumb_element, const Ref& s, uint8_t thumb) {
  const qel_util::Rc<c::ScriptRenderSlots> renders = s->renders;
  const std::string key = thumb == kStartThumb ? "start" : "end";
  const r::ReactiveHandle given = s->render_given;
  // Asks for the script's render and withdraws it as the prop comes and goes. The child pushed
  // below follows the same memo, so the render and the element that holds it appear and disappear
  // together.
  r::create_typed_effect(r::NodeKind::Effect, [renders, key, given, thumb]() -> r::Done {
    auto on = own<bool>(given, true);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!*on) {
      renders->hide(key);
      return {};
    }
    qel_util::json::JsonObject record;
    record["start"] = qel_util::JsonValue(thumb == kStartThumb);
    renders->show(key, qel_util::JsonValue(std::move(record)));
    return {};
  });
  // Covers the case where the thumb itself goes away, as the start thumb does when the value stops
  // being a range. The effect doesn't run again then, so the render is withdrawn here.
  r::on_cleanup(r::make_cleanup([renders, key] { renders->hide(key); }));
  c::push_child_when(
      thumb_element, [given]() -> std::expected<bool, r::Failure> { return own<bool>(given, true); },
      [renders, key] {
        using P = st::PropertyId;
        c::ElementBuilder wrapper;
        // Zero on all four sides stretches the wrapper over the thumb. Taking no pointer events
        // leaves the press to the thumb's gesture.
        wrapper.style.entries = {terminal::declaration(P::Position, "absolute"), terminal::declaration(P::Top, 0.0),
                                 terminal::declaration(P::Right, 0.0),        terminal::declaration(P::Bottom, 0.0),
                                 terminal::declaration(P::Left, 0.0),         terminal::declaration(P::PointerEvents, "none")};
        wrapper = pr::bind_entry(std::move(wrapper), []() -> std::expected<m::PropValue, r::Failure> {
          return group_entry(pr::kElementsHiddenSubKind, true);
        });
        wrapper.children.push_back(renders->content(key));
        return wrapper;
      });
}

c::ElementBuilder graphical_thumb(registry::TableComponent& component, const Ref& s, uint8_t thumb) {
  c::ElementBuilder out = pr::in_style_group(thumb_base(component, s, thumb), "");
  // Percentages place the thumb's corner, so it is shifted back by half its own size to put its
  // centre on the value, and held at the middle across the track.
  out = with_fixed_style(std::move(out),
                         {terminal::declaration(st::PropertyId::Position, "absolute"),
                          terminal::declaration(s->vertical ? st::PropertyId::Left : st::PropertyId::Top, "50%"),
                          terminal::declaration(st::PropertyId::Transform, "translate(-50%, -50%)")});
  out = c::add_style_source(std::move(out), terminal::computed_style([s, thumb]() -> std::expected<st::StyleEntries, r::Failure> {
    auto at = placed(*s);
    if (!at) return std::unexpected(std::move(at.error()));
    const double x = thumb_fraction(at->now, thumb);
    // Top counts downwards while values rise upwards, so a fraction of 0.75 lies 25% from the top.
    if (s->vertical) return st::StyleEntries{percent(st::PropertyId::Top, 1 - x)};
    return st::StyleEntries{percent(st::PropertyId::Left, at->rtl ? 1 - x : x)};
  }));
  out.prop_bindings.push_back(
      qel_util::Rc<c::PropBinding>(new ThumbClasses(pr::prop_handle(component, "thumbClass"), s->active, thumb)));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(out), *component.slot("thumbStyle"));
  // `styled` is dereferenced below, so `stop` must not return here.
  if (!styled) stop(styled.error());
  push_custom_content(*styled, s, thumb);
  return std::move(*styled);
}

c::ElementBuilder range_part(registry::TableComponent& component, const Ref& s) {
  // The filled part lies over the track; without pointer events, a press on it still reaches the
  // track's gesture.
  st::StyleEntries fixed = {terminal::declaration(st::PropertyId::Position, "absolute"),
                            terminal::declaration(st::PropertyId::PointerEvents, "none")};
  // Pins the two sides across the slider's direction to 0, so the bar fills the thickness. The two
  // sides along it are left to the computed style below.
  for (st::PropertyId side : s->vertical ? std::array{st::PropertyId::Left, st::PropertyId::Right}
                                         : std::array{st::PropertyId::Top, st::PropertyId::Bottom}) {
    fixed.push_back(terminal::declaration(side, 0.0));
  }
  c::ElementBuilder out = with_fixed_style(pr::bind_disabled(c::ElementBuilder{}, s->disabled), std::move(fixed));
  out = c::add_style_source(std::move(out), terminal::computed_style([s]() -> std::expected<st::StyleEntries, r::Failure> {
    auto at = placed(*s);
    if (!at) return std::unexpected(std::move(at.error()));
    // A single value fills from the minimum end, a range from its start thumb.
    const double from = at->now.value.range ? thumb_fraction(at->now, kStartThumb) : 0.0;
    const double to = thumb_fraction(at->now, kEndThumb);
    using P = st::PropertyId;
    if (s->vertical) return st::StyleEntries{percent(P::Bottom, from), percent(P::Top, 1 - to)};
    // Both sides are insets. For 25 to 50 on 0..100, left-to-right gives left 25% and right 50%,
    // and right-to-left swaps them to left 50% and right 25%.
    if (at->rtl) return st::StyleEntries{percent(P::Left, 1 - to), percent(P::Right, from)};
    return st::StyleEntries{percent(P::Left, from), percent(P::Right, 1 - to)};
  }));
  out = c::bind_class_names(std::move(out), *component.slot("rangeClass"));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(out), *component.slot("rangeStyle"));
  if (!styled) stop(styled.error());
  return std::move(*styled);
}

// The start thumb exists while the displayed value is a range.
void push_thumbs(c::ElementBuilder& parent, const Ref& s, std::function<c::ElementBuilder(uint8_t)> thumb) {
  // The condition is tracked, so the start thumb is built and removed as the value turns into a
  // range and back. It is pushed ahead of the end thumb and so comes first among the children.
  c::push_child_when(
      parent,
      [s]() -> std::expected<bool, r::Failure> {
        auto now = shown(*s, true);
        if (!now) return std::unexpected(std::move(now.error()));
        return now->value.range;
      },
      [thumb] { return thumb(kStartThumb); });
  parent.children.push_back(thumb(kEndThumb));
}

c::ElementBuilder graphical_form(registry::TableComponent& component, const Ref& s) {
  // The indicator lets presses through to the track around it, while the thumbs inside it can
  // still be pressed.
  c::ElementBuilder indicator = with_fixed_style(pr::bind_disabled(c::ElementBuilder{}, s->disabled),
                                                 {terminal::declaration(st::PropertyId::PointerEvents, "box-none")});
  // The indicator's frame is measured and not that of the outer track, because the thumbs are
  // placed in percent of the indicator. Pointer distances then use the same length as the
  // positions.
  terminal::on_layout(indicator, [track = s->track](const rec::RectF& frame) { *track = frame; });
  indicator = c::bind_class_names(std::move(indicator), *component.slot("indicatorClass"));
  std::expected<c::ElementBuilder, r::Failure> shown_indicator =
      c::bind_style_prop(std::move(indicator), *component.slot("indicatorStyle"));
  if (!shown_indicator) stop(shown_indicator.error());
  shown_indicator->children.push_back(range_part(component, s));
  // A plain pointer, used again whenever the start thumb is rebuilt, so the component has to
  // outlive this element tree.
  registry::TableComponent* at = &component;
  push_thumbs(*shown_indicator, s, [at, s](uint8_t thumb) { return graphical_thumb(*at, s, thumb); });

  c::ElementBuilder track = pr::in_style_group(pr::bind_disabled(c::ElementBuilder{}, s->disabled), "");
  take_gestures(track, s, [s](float x, float y) { press_track(*s, x, y); });
  track = c::bind_class_names(std::move(track), *component.slot("trackClass"));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(track), *component.slot("trackStyle"));
  if (!styled) stop(styled.error());
  styled->children.push_back(std::move(*shown_indicator));
  return std::move(*styled);
}

// ---- the text-mode form ---------------------------------------------------------

// The cell of a thumb on a line of `cells` cells.
uint64_t thumb_cell(double fraction, uint64_t cells) {
  // Returns before `cells - 1`, which would wrap round for an unsigned 0.
  if (cells == 0) return 0;
  const uint64_t last = cells - 1;
  float p = static_cast<float>(fraction);
  // Has to come before the clamp, which lets NaN through; converting NaN to an integer is
  // undefined.
  if (std::isnan(p)) p = 0;
  p = std::clamp(p, 0.0f, 1.0f);
  // Fraction 0 is the first cell and 1 the last, so the factor is `cells` less one. With 11 cells,
  // 0.5 gives cell 5; with 10 cells, 4.5 rounds away from zero to 5 as well.
  const float at = std::round(p * static_cast<float>(last));
  // A float can't hold every large integer, so the product may round to above `last`; the minimum
  // keeps the cell on the line.
  return std::min<uint64_t>(static_cast<uint64_t>(at), last);
}

// A run of horizontal cells as a column: one vertical line a row.
std::string as_column(std::string_view run) {
  std::string out;
  // Both cells are three bytes long.
  for (size_t i = 0; i < run.size(); i += terminal::kHeavyCell.size()) {
    // Breaks go between cells and not after the last one, so a run of three cells, nine bytes,
    // gives exactly three rows.
    if (!out.empty()) out += '\n';
    // A cell that isn't the heavy one is drawn as the light line.
    out += run.substr(i, terminal::kHeavyCell.size()) == terminal::kHeavyCell ? "\u2503" : "\u2502";
  }
  return out;
}

// The grid the text form is placed on. `count` is a signal because layouts change it; the size of
// one cell is measured once, when the form is built. The struct is copied into closures, which all
// share the one signal.
struct Cells {
  r::ReactiveHandle count;  // u64 signal
  float width = 0;
  float height = 0;
};

c::ElementBuilder text_thumb(registry::TableComponent& component, const Ref& s, uint8_t thumb,
                             const Cells& cells) {
  c::ElementBuilder out = thumb_base(component, s, thumb);
  // Goes straight into the element's own entries, unlike in the graphical thumb: no style prop is
  // bound to this element that could replace them.
  out.style.entries.push_back(terminal::declaration(st::PropertyId::Position, "absolute"));
  out = c::add_style_source(std::move(out), terminal::computed_style([s, thumb, cells]() -> std::expected<st::StyleEntries, r::Failure> {
    auto at = placed(*s, cells.count);
    if (!at) return std::unexpected(std::move(at.error()));
    // Before the first layout the count is 0; then both `last` and `t` are 0 and the thumb sits at
    // the origin.
    const uint64_t last = at->cells == 0 ? 0 : at->cells - 1;
    const uint64_t t = thumb_cell(thumb_fraction(at->now, thumb), at->cells);
    using P = st::PropertyId;
    if (s->vertical) {
      // Row 0 is at the top while the minimum belongs at the bottom, so the row is counted from
      // the end: with 10 rows, the minimum is in row 9.
      return st::StyleEntries{terminal::declaration(P::Top, cells.height * static_cast<double>(last - t)),
                              terminal::declaration(P::Left, 0.0)};
    }
    const double cell = static_cast<double>(at->rtl ? last - t : t);
    return st::StyleEntries{terminal::declaration(P::Left, cells.width * cell), terminal::declaration(P::Top, 0.0)};
  }));
  const r::ReactiveHandle disabled = s->disabled;
  out.children.push_back(terminal::live_text(
      [] { return std::expected<std::string, r::Failure>(std::string(kThumbGlyph)); },
      [s, thumb, disabled]() -> std::expected<qel_core::element::ElementStyle, r::Failure> {
        auto focused = own<Thumb>(s->focused, true);
        if (!focused) return std::unexpected(std::move(focused.error()));
        std::expected<bool, r::Failure> off = pr::read_bool(disabled);
        if (!off) return std::unexpected(std::move(off.error()));
        // The mark shows the keyboard focus and is dropped while the slider is disabled, even if
        // the thumb still holds the focus.
        return terminal::tone_style(*focused == thumb && !*off ? terminal::Tone::Mark : terminal::Tone::Plain);
      }));
  return out;
}

c::ElementBuilder text_form(registry::TableComponent& component, const Ref& s) {
  // The measured size of "0" is taken as one cell for the whole form, for counting cells as well
  // as for placing thumbs.
  const qel_core::text::TextMetrics zero = amb::with_text_engine("0");
  const Cells cells{r::create_typed_signal<uint64_t>(0), zero.width, zero.height};
  // One memo serves the three text runs below, so the line is divided once per change and the runs
  // fit together.
  const r::ReactiveHandle runs = r::create_typed_memo<terminal::BarRuns>(
      [s, cells]() -> std::expected<terminal::BarRuns, r::Failure> {
        auto at = placed(*s, cells.count);
        if (!at) return std::unexpected(std::move(at.error()));
        const uint64_t n = at->cells;
        // Until a layout has set the count there is no line to divide, and all three runs are
        // empty.
        if (n == 0) return terminal::BarRuns{};
        const uint64_t end = thumb_cell(thumb_fraction(at->now, kEndThumb), n);
        // Uses the same `thumb_cell` as the thumbs, so the filled part ends exactly beneath them.
        // A single value fills from cell 0.
        const uint64_t start = at->now.value.range ? thumb_cell(thumb_fraction(at->now, kStartThumb), n) : 0;
        const bool reversed = s->vertical || at->rtl;
        return terminal::bar_runs(n, [=](uint64_t i, uint64_t count) {
          // Cells are drawn from the left or the top, but `start` and `end` count from the minimum
          // end. On 10 cells reversed, a fill of 2 to 5 covers drawn cells 4 to 7.
          const uint64_t j = reversed ? count - 1 - i : i;
          return start <= j && j <= end;
        });
      });

  const bool vertical = s->vertical;
  c::ElementBuilder line;
  using P = st::PropertyId;
  // The line lies over the rail and takes no presses, so they reach the gesture of `area`.
  line.style.entries = {terminal::declaration(P::Position, "absolute"), terminal::declaration(P::Top, 0.0),
                        terminal::declaration(P::Left, 0.0),
                        terminal::declaration(vertical ? P::Bottom : P::Right, 0.0),
                        terminal::declaration(P::FlexDirection, vertical ? "column" : "row"),
                        terminal::declaration(P::Overflow, "hidden"),
                        terminal::declaration(P::PointerEvents, "none")};
  for (uint8_t part = 0; part < 3; ++part) {
    c::ElementBuilder run = terminal::live_text(
        [runs, part, vertical]() -> std::expected<std::string, r::Failure> {
          auto all = r::get_ref<terminal::BarRuns>(runs, "a memo", true);
          if (!all) return std::unexpected(std::move(all.error()));
          // The middle run is the filled part, which the tone function marks; the leading and
          // trailing runs are muted. Any of them may be empty, as the leading one is when the fill
          // starts at the first drawn cell.
          const std::string& text = part == 0 ? (*all)->leading : part == 1 ? (*all)->middle : (*all)->trailing;
          return vertical ? as_column(text) : text;
        },
        [part]() { return terminal::tone_style(part == 1 ? terminal::Tone::Mark : terminal::Tone::Muted); });
    // A column's runs take as many lines as they have cells.
    if (vertical) std::erase_if(run.style.entries, [](const st::StyleValue& v) {
      const auto* d = std::get_if<st::DeclarationEntry>(&v);
      return d && d->property == P::NumberOfLines;
    });
    line.children.push_back(std::move(run));
  }

  c::ElementBuilder rail;
  rail.style.entries = {terminal::declaration(P::PointerEvents, "box-none")};
  if (vertical) rail.style.entries.push_back(terminal::declaration(P::FlexGrow, 1.0));
  // Supplies both measures the form depends on: the frame for pointer distances and the number of
  // cells for drawing. Until it first runs, the count is 0 and no line is drawn.
  terminal::on_layout(rail, [s, cells](const rec::RectF& frame) {
    *s->track = frame;
    const uint64_t n = terminal::cell_count(s->vertical ? frame.height : frame.width,
                                            s->vertical ? cells.height : cells.width);
    auto now = own<uint64_t>(cells.count, false);
    // Written just when the number changes, so a layout that leaves the count alone doesn't place
    // the thumbs and runs again.
    if (now && *now != n) (void)r::write_typed<uint64_t>(cells.count, n);
  });
  // The line and the thumbs are positioned absolutely and add nothing to the rail's size. This one
  // blank gives it the height of a text line and the width of a cell.
  rail.children.push_back(terminal::text_element(" "));
  rail.children.push_back(std::move(line));
  registry::TableComponent* at = &component;
  push_thumbs(rail, s, [at, s, cells](uint8_t thumb) { return text_thumb(*at, s, thumb, cells); });

  c::ElementBuilder area;
  if (vertical) area.style.entries.push_back(terminal::declaration(P::FlexGrow, 1.0));
  // The gesture is on the outer area because the rail and the line let presses through. Each thumb
  // has a gesture of its own.
  take_gestures(area, s, [s](float x, float y) { press_track(*s, x, y); });
  area.children.push_back(std::move(rail));
  return area;
}

// While a thumb has the focus, the slider's keys step it; a horizontal
// slider exchanges "left" and "right" in a right-to-left environment.
void bind_keys(const Ref& s) {
  // "up" and "down" step a horizontal slider too, and "left" and "right" a vertical one; mirroring
  // concerns just the last two.
  struct Row {
    std::string_view keystroke;
    uint8_t flag;
    SliderAction action;
  };
  static constexpr Row kRows[] = {
      {"right", 1, SliderAction::Increment}, {"up", 1, SliderAction::Increment},
      {"left", 1, SliderAction::Decrement},  {"down", 1, SliderAction::Decrement},
      {"pageup", 1, SliderAction::PageUp},   {"pagedown", 1, SliderAction::PageDown},
      {"home", 0, SliderAction::Home},       {"end", 0, SliderAction::End},
  };
  std::weak_ptr<ex::TaskExecutor> executor = r::current_runtime().executor;
  const std::weak_ptr<Slider> weak = s;
  r::create_typed_effect(r::NodeKind::Effect, [s, weak, executor]() -> r::Done {
    // Tracked, so the effect runs again when the focus comes, goes or changes thumb. Without a
    // focused thumb the run binds nothing.
    auto focused = own<Thumb>(s->focused, true);
    if (!focused) return std::unexpected(std::move(focused.error()));
    if (!*focused) return {};
    bool rtl = false;
    if (!s->vertical) {
      // Also tracked: a change of direction while a thumb has the focus binds the keys again with
      // left and right exchanged.
      auto mirrored = own<bool>(s->rtl, true);
      if (!mirrored) return std::unexpected(std::move(mirrored.error()));
      rtl = *mirrored;
    }
    for (const Row& row : kRows) {
      // The handlers hold the slider weakly and do nothing once it is gone.
      keys::bind_for_run(executor, keys::mirror_side(row.keystroke, rtl), row.flag, [weak, action = row.action] {
        const Ref held = weak.lock();
        if (!held) return;
        in_batch(*held, [&] {
          // The thumb is looked up when the key is pressed and not fixed at binding, so the step
          // goes to the thumb focused at that moment.
          auto thumb = own<Thumb>(held->focused, false);
          if (thumb && *thumb) step(*held, **thumb, action);
        });
      });
    }
    return {};
  });
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  auto s = std::make_shared<Slider>();
  s->value = pr::prop_handle(component, "value");
  s->default_value = pr::prop_handle(component, "defaultValue");
  s->min = pr::prop_handle(component, "min");
  s->max = pr::prop_handle(component, "max");
  s->step = pr::prop_handle(component, "step");
  s->scale = pr::prop_handle(component, "scale");
  s->disabled = pr::prop_handle(component, "disabled");
  s->instance = component.instance_id();
  // Stored now because handlers and tasks run later, when another owner or none may be current;
  // `in_batch` enters this one again.
  s->owner = r::current_owner_handle();
  // The orientation, the form and the start value are taken once.
  auto axis = pr::read_prop<m::Axis>(pr::prop_handle(component, "axis"), false);
  if (!axis) stop(axis.error());
  s->vertical = *axis == m::Axis::Vertical;
  auto start = pr::read_prop<SliderValue>(s->default_value, false);
  if (!start) stop(start.error());
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  // The default value is copied here and not read again, so later changes of `defaultValue` have
  // no effect.
  s->internal = r::create_typed_signal<SliderValue>(*start);
  s->drag_value = r::create_typed_signal<m::OptionalSliderValue>(std::nullopt);
  s->active = r::create_typed_signal<Thumb>(std::nullopt);
  s->focused = r::create_typed_signal<Thumb>(std::nullopt);
  const bool vertical = s->vertical;
  // A vertical slider answers false without reading the environment, so a change of direction
  // doesn't touch it.
  s->rtl = r::create_typed_memo<bool>([vertical]() -> std::expected<bool, r::Failure> {
    if (vertical) return false;
    return amb::property<bool>(amb::Property::Rtl);
  });
  // The effect in here reads `focused` and `rtl`, so both handles have to exist before this call.
  bind_keys(s);
  if (!*text_mode) {
    const r::ReactiveHandle render_thumb = pr::prop_handle(component, "renderThumb");
    s->render_given = r::create_typed_memo<bool>([render_thumb]() -> std::expected<bool, r::Failure> {
      auto given = pr::read_prop<m::RenderThumbCallback>(render_thumb);
      if (!given) return std::unexpected(std::move(given.error()));
      // Other forms of the prop count as no custom content, and the thumb stays as it is styled.
      return given->form == m::RenderThumbCallback::Form::Script;
    });
    // Both this and `render_given` are set before the form is built, since each graphical thumb
    // copies them while it is being made.
    s->renders = qel_util::Rc<c::ScriptRenderSlots>(new c::ScriptRenderSlots(component.instance_id(), kRenderThumbProp));
    component.add_render_slots(s->renders);
  }

  c::ElementBuilder root = with_disabled(c::ElementBuilder{}, s->disabled);
  root.children.push_back(*text_mode ? text_form(component, s) : graphical_form(component, s));
  return pr::with_children(std::move(root), component);
}

}  // namespace qel_base::slider
