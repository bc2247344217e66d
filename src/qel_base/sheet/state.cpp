/*
 * Builds the reactive state behind one sheet and answers its events. The detent heights give the
 * active detent; the keyboard's cover turns that into the effective detent, which with the
 * measured panel height gives the offset where the panel rests. Effects turn changes of openness,
 * detents and swipe permission into slides and springs, while the event functions mostly write
 * signals or set the open state and let the effects follow. Copies of the state share their drag
 * and slide cells, so flags set in one handler are seen by the others. A newly mounted panel
 * slides in only after its first layout.
 */
#include "qel_base/sheet/state.h"

#include <cmath>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/executor/animated.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_slots.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::sheet {

namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace rec = qel_core::records;
using popup::OpenChangeReason;
using Index = std::optional<uint32_t>;

namespace {

// Subscribes the running memo or effect when `tracked`. pressable::stop must not return, since the
// value is taken right after it.
template <class T>
T sheet_read(r::ReactiveHandle handle, bool tracked, std::string_view what = m::kPropWord) {
  std::expected<T, r::Failure> value = r::get<T>(handle, what, tracked);
  if (!value) pressable::stop(value.error());
  return std::move(*value);
}
template <class T>
T sheet_peek(r::ReactiveHandle handle, std::string_view what = m::kPropWord) {
  return sheet_read<T>(handle, false, what);
}
template <class T>
void sheet_write(r::ReactiveHandle handle, T value) {
  const r::Done done = r::write_typed<T>(handle, std::move(value));
  if (!done) pressable::stop(done.error());
}

// Has no `tracked` flag: inside a memo or effect the read subscribes it, which is why cover_now
// wraps its reads when it must not.
template <class T>
T ambient_read(amb::Property which) {
  std::expected<T, r::Failure> value = amb::property<T>(which);
  if (!value) pressable::stop(value.error());
  return *value;
}

std::optional<size_t> widen(Index i) { return i ? std::optional<size_t>(*i) : std::nullopt; }
Index narrow(std::optional<size_t> i) { return i ? Index(static_cast<uint32_t>(*i)) : std::nullopt; }

uint8_t side_byte(r::ReactiveHandle side, bool tracked) {
  return static_cast<uint8_t>(sheet_read<m::Placement>(side, tracked));
}

// While closing by swipe is off, `side` is not read and so not tracked; turning it on reruns the
// caller, which then reads both.
bool swipe_allowed(const SheetState& s, bool tracked) {
  return sheet_read<bool>(s.props.close_on_swipe, tracked) && side_byte(s.props.side, tracked) == popup::kSideBottom;
}

float cover_now(bool tracked) {
  auto read = [] {
    const float keyboard = ambient_read<float>(amb::Property::KeyboardHeight);
    const amb::Edges safe = ambient_read<amb::Edges>(amb::Property::SafeArea);
    return keyboard_cover(keyboard, safe.bottom);
  };
  return tracked ? read() : r::untracked(read);
}

void emit(const SheetState& s, std::string_view name) { pressable::queue_event(s.instance, name, qel_util::JsonValue()); }

// Runs `f` on the executor's pending list, after the turn's handlers,
// under the sheet's owner.
template <class F>
void defer(const SheetState& s, F f) {
  r::OwnerBatchGuard guard = r::enter_owner_batch(s.owner);
  ex::push_pending(*ex::current_executor(), std::move(f));
  r::leave_owner_batch(guard);
}

// Asks the core to take the focus from whatever element holds it, as the
// keyboard's dismissal does: a `Blur` of the root.
void queue_blur() {
  const std::shared_ptr<ex::TaskExecutor> executor = ex::current_executor();
  if (!executor) qel_util::invariant_stop(std::string(ex::kExecutorMessage));
  m::ViewCommand command;
  command.kind = m::ViewCommandKind::Blur;
  command.node = rec::kRootNode;
  ex::TaskRecord record;
  record.kind = ex::TaskRecord::Kind::ElementCommand;
  record.id = rec::kRootNode;
  // The braces fix the order of evaluation: written_code() is read before the command is moved
  // from.
  record.payload = ex::ElementCommand{command.written_code(), r::make_value<m::ViewCommand>(std::move(command))};
  executor->enqueue_and_notify(std::move(record));
}

// Tracks just `open` and `side`. The rest runs untracked, so the effect's own writes to mounted,
// shown and sliding do not rerun it. When an open sheet is already mounted and not closing, a run
// does no more than record the side.
void open_state_effect(const SheetState& s) {
  r::create_typed_effect(r::NodeKind::Effect, [s]() -> r::Done {
    std::expected<bool, r::Failure> open = popup::is_open(s.open, true);
    if (!open) return std::unexpected(std::move(open.error()));
    const uint8_t side = side_byte(s.props.side, true);
    r::untracked([&] {
      popup::SlideCells& cells = *s.slide.cells;
      cells.side = side;
      const bool mounted = sheet_peek<bool>(s.slide.mounted, "a signal");
      if (*open) {
        if (cells.closing) {
          cells.closing = false;
          popup::slide_in(s.slide);
        } else if (!mounted) {
          // The starting values are set before `mounted`, so what is built on that write finds the
          // panel at presence 0 and at its rest offset. Its size is not measured yet: the window's
          // size stands in until panel_layout brings the real one and, finding slide_in_pending
          // set, starts the slide.
          ex::set_value(s.slide.presence, 0.0f);
          ex::set_value(s.slide.offset, cells.rest_offset);
          sheet_write<bool>(s.slide.mounted, true);
          const amb::Size viewport = ambient_read<amb::Size>(amb::Property::WindowSize);
          popup::set_panel_offscreen(s.slide, viewport.width, viewport.height);
          cells.slide_in_pending = true;
        }
        return;
      }
      if (!mounted || cells.closing) return;
      const uint64_t g = popup::bump_generation(s.slide);
      // Otherwise a layout that arrives after the close would still start the slide-in.
      cells.slide_in_pending = false;
      // With reduced motion no slide-out runs, so `closing` stays false and all three flags are
      // cleared here.
      if (popup::reduce_motion()) {
        sheet_write<bool>(s.slide.shown, false);
        sheet_write<bool>(s.slide.mounted, false);
        sheet_write<bool>(s.slide.sliding, false);
        return;
      }
      cells.closing = true;
      // The slide-out keeps a panel visible only when it had been: one
      // dismissed while it still slides in never finished its slide-in,
      // so it reports neither "open" nor "close". A panel already kept
      // visible by an earlier slide-out keeps its flag.
      if (sheet_peek<bool>(s.slide.shown, "a signal")) sheet_write<bool>(s.slide.sliding, true);
      // Cleared after `sliding` is set, so the `visible` memo in new_sheet_state has no moment
      // between the two writes in which it is false.
      sheet_write<bool>(s.slide.shown, false);
      if (!cells.has_detents) {
        (void)popup::animate_timing(s.slide.offset, 0.0f, popup::kSlideOutMillis, popup::kCurveEaseIn);
      }
      popup::start_slide_out_tasks(
          s.slide, g, popup::animate_timing(s.slide.presence, 0.0f, popup::kSlideOutMillis, popup::kCurveEaseIn));
    });
    return {};
  });
}

// The reads whose results are discarded are there to subscribe: target_offset reads the same nodes
// untracked. A hidden or closing panel gets its rest offset recorded but is not moved.
void retarget_effect(const SheetState& s) {
  r::create_typed_effect(r::NodeKind::Effect, [s]() -> r::Done {
    (void)sheet_read<Index>(s.effective_detent, true, "a memo");
    const std::vector<float> heights = sheet_read<std::vector<float>>(s.detent_heights, true, "a memo");
    (void)sheet_read<float>(s.panel_height, true, "a signal");
    const bool shown = sheet_read<bool>(s.slide.shown, true, "a signal");
    r::untracked([&] {
      popup::SlideCells& cells = *s.slide.cells;
      cells.has_detents = !heights.empty();
      const std::optional<float> target = target_offset(s);
      const bool active = shown && open_now(s);
      if (target) {
        cells.rest_offset = *target;
        if (active) settle(s);
        return;
      }
      cells.rest_offset = 0.0f;
      if (!active) return;
      // Here there is no detent to rest at. A panel last sent to offset 450 is slid back in; one
      // last sent to 0 is left alone.
      const bool pending = std::exchange(s.drag->pending, false);
      if (pending && s.drag->pending_target != 0.0f) popup::slide_in(s.slide);
    });
    return {};
  });
}

void swipe_factor_effect(const SheetState& s) {
  r::create_typed_effect(r::NodeKind::Effect, [s]() -> r::Done {
    const bool allowed = swipe_allowed(s, true);
    r::untracked([&] {
      ex::set_value(s.swipe_factor, allowed ? 1.0f : 0.0f);
      // The previous value singles out the loss of permission: an open panel may then be part way
      // down a swipe and has to come back.
      const bool before = std::exchange(s.drag->swipe_allowed, allowed);
      if (before && !allowed && open_now(s)) popup::slide_in(s.slide);
    });
    return {};
  });
}

}  // namespace

// Medium gives {"detent":"medium"}, a height of 300 gives {"detent":{"height":300}}, and a kind
// that is none of the three named here is written as a fraction, such as
// {"detent":{"fraction":0.5}}.
qel_util::JsonValue detent_payload(const m::Detent& detent) {
  using qel_util::JsonValue;
  using qel_util::json::JsonObject;
  JsonValue value;
  switch (detent.kind) {
    case kMedium: value = JsonValue(std::string("medium")); break;
    case kLarge: value = JsonValue(std::string("large")); break;
    default: {
      JsonObject inner;
      inner[detent.kind == kHeight ? "height" : "fraction"] = JsonValue(static_cast<double>(detent.amount));
      value = JsonValue(std::move(inner));
    }
  }
  JsonObject outer;
  outer["detent"] = std::move(value);
  return JsonValue(std::move(outer));
}

// The effects copy `s`, so each handle they use must be set before they are created.
SheetState new_sheet_state(const SheetInputs& props, uint32_t instance) {
  SheetState s;
  s.instance = instance;
  s.owner = r::current_owner_handle();
  s.props = props;
  s.open = popup::new_state(props.open, props.default_open, instance);
  s.slide = popup::new_slide_panel();
  s.drag = std::make_shared<DragCells>();
  s.panel_extent = ex::create_value(1.0f).first;
  s.swipe_factor = ex::create_value(0.0f).first;
  s.detent_heights = r::create_typed_memo<std::vector<float>>([props]() -> std::expected<std::vector<float>, r::Failure> {
    const uint8_t side = side_byte(props.side, true);
    const m::DetentList detents = sheet_read<m::DetentList>(props.detents, true);
    const amb::Size viewport = ambient_read<amb::Size>(amb::Property::WindowSize);
    const amb::Edges safe = ambient_read<amb::Edges>(amb::Property::SafeArea);
    return detent_heights(side, detents, viewport.height, safe.top);
  });
  // Read once and untracked, so a later change of the default detent does not move the sheet.
  s.own_detent = r::create_typed_signal<m::OptionalDetent>(sheet_peek<m::OptionalDetent>(props.default_detent));
  const r::ReactiveHandle heights = s.detent_heights;
  const r::ReactiveHandle own = s.own_detent;
  s.active_detent = r::create_typed_memo<Index>([props, heights, own]() -> std::expected<Index, r::Failure> {
    const std::vector<float> h = sheet_read<std::vector<float>>(heights, true, "a memo");
    const m::OptionalDetent controlled = sheet_read<m::OptionalDetent>(props.detent, true);
    const m::OptionalDetent own_value = sheet_read<m::OptionalDetent>(own, true, "a signal");
    const m::DetentList detents = sheet_read<m::DetentList>(props.detents, true);
    return narrow(active_detent(h, detents, controlled, own_value));
  });
  const r::ReactiveHandle active = s.active_detent;
  // Kept apart from the active detent so that the keyboard can change where the panel rests
  // without changing, or reporting, the chosen detent.
  s.effective_detent = r::create_typed_memo<Index>([heights, active]() -> std::expected<Index, r::Failure> {
    const float cover = cover_now(true);
    const std::vector<float> h = sheet_read<std::vector<float>>(heights, true, "a memo");
    return narrow(effective_detent(h, widen(sheet_read<Index>(active, true, "a memo")), cover));
  });
  s.panel_height = r::create_typed_signal<float>(0.0f);
  open_state_effect(s);
  retarget_effect(s);
  swipe_factor_effect(s);
  // "open" once the panel is visible, "close" once it is gone.
  const popup::SlidePanel slide = s.slide;
  const r::ReactiveHandle visible = r::create_typed_memo<bool>([slide]() -> std::expected<bool, r::Failure> {
    if (sheet_read<bool>(slide.shown, true, "a signal")) return true;
    return sheet_read<bool>(slide.mounted, true, "a signal") && sheet_read<bool>(slide.sliding, true, "a signal");
  });
  popup::shown_effect(visible, instance);
  return s;
}

bool open_now(const SheetState& s) {
  std::expected<bool, r::Failure> open = popup::is_open(s.open, false);
  if (!open) pressable::stop(open.error());
  return *open;
}

// The target is recorded before moving, also when reduced motion jumps straight there, because
// settle compares against it.
void spring_to(const SheetState& s, float target, std::optional<float> velocity) {
  s.drag->pending = true;
  s.drag->pending_target = target;
  if (popup::reduce_motion()) {
    ex::set_value(s.slide.offset, target);
    return;
  }
  std::vector<float> parameters{kSpringStiffness, kSpringDamping, kSpringMass};
  // The release velocity goes fourth, after stiffness, damping and mass, and is left out when the
  // spring does not follow a release.
  if (velocity) parameters.push_back(*velocity);
  (void)ex::animate(s.slide.offset, ex::AnimationDescription{2, std::move(parameters), {target}});
}

std::optional<float> target_offset(const SheetState& s) {
  return r::untracked([&]() -> std::optional<float> {
    const Index effective = sheet_peek<Index>(s.effective_detent, "a memo");
    if (!effective) return std::nullopt;
    const std::vector<float> heights = sheet_peek<std::vector<float>>(s.detent_heights, "a memo");
    if (*effective >= heights.size()) return std::nullopt;
    return detent_offset(sheet_peek<float>(s.panel_height, "a signal"), heights[*effective]);
  });
}

// Does nothing while the panel is being dragged, without a detent, or when the last spring already
// went to this target. `pending` stays set once a spring has started, so code that needs a fresh
// spring to the same place must clear it first.
void settle(const SheetState& s) {
  if (s.drag->dragging) return;
  const std::optional<float> target = target_offset(s);
  if (!target) return;
  if (s.drag->pending && s.drag->pending_target == *target) return;
  spring_to(s, *target, std::nullopt);
}

// Reports the choice, and applies it only when `detent` is uncontrolled: the new own detent
// changes the memos, and retarget_effect moves the panel. An index equal to the current one is
// reported too, so drag_end compares before calling.
void select_detent(const SheetState& s, size_t index) {
  const m::DetentList detents = sheet_peek<m::DetentList>(s.props.detents);
  if (index >= detents.size()) return;
  pressable::queue_event(s.instance, "detentChange", detent_payload(detents[index]));
  if (!sheet_peek<m::OptionalDetent>(s.props.detent)) {
    sheet_write<m::OptionalDetent>(s.own_detent, detents[index]);
    return;
  }
  // With a controlled `detent` the script's handlers decide first. If they leave the prop alone,
  // this brings a dragged panel back to it.
  defer(s, [s] { settle(s); });
}

void drag_start(const SheetState& s) {
  s.drag->dragging = true;
  // The drag takes the panel off its last target; left set, the flag would make settle skip a
  // return to that same place.
  s.drag->pending = false;
  // A drag begins: the focused element gives up the focus (a field its
  // keyboard).
  queue_blur();
}

void drag_end(const SheetState& s, const PanRelease& release) {
  if (!open_now(s)) {
    s.drag->dragging = false;
    return;
  }
  const std::vector<float> heights = sheet_peek<std::vector<float>>(s.detent_heights, "a memo");
  // Must come before the branches below, since settle returns early while dragging.
  s.drag->dragging = false;
  if (heights.empty()) {
    const bool dismiss = release_dismisses_plain(swipe_allowed(s, false), s.drag->extent, release);
    if (dismiss) {
      emit(s, "cancel");
      popup::set_open(s.open, false, OpenChangeReason::Swipe);
    }
    // Asked again after set_open: the sheet can still be open if its prop holds it so, and then
    // the panel slides back just as after a swipe that does not dismiss.
    if (open_now(s)) popup::slide_in(s.slide);
    return;
  }
  const Index active = sheet_peek<Index>(s.active_detent, "a memo");
  if (!active) return;
  const float panel = sheet_peek<float>(s.panel_height, "a signal");
  const bool close_on_swipe = sheet_peek<bool>(s.props.close_on_swipe);
  const ReleaseOutcome outcome = release_with_detents(heights, panel, *active, close_on_swipe, release);
  switch (outcome.kind) {
    case ReleaseOutcome::Kind::Settle:
      s.drag->pending = false;
      settle(s);
      return;
    case ReleaseOutcome::Kind::Snap:
      // The spring comes first because it records its target: when the new detent leads to that
      // same target, settle finds it pending and does not replace this spring with one that lacks
      // the release velocity.
      spring_to(s, outcome.target, release.velocity);
      if (outcome.index != *active) select_detent(s, outcome.index);
      return;
    case ReleaseOutcome::Kind::Dismiss:
      emit(s, "cancel");
      popup::set_open(s.open, false, OpenChangeReason::Swipe);
      // Looks again after the script's handlers, which may have kept the sheet open; the panel
      // then returns to its detent.
      defer(s, [s] {
        if (open_now(s)) settle(s);
      });
      return;
  }
}

namespace {

DetentOrder order_now(const SheetState& s) {
  return r::untracked([&] {
    return detent_order(sheet_peek<std::vector<float>>(s.detent_heights, "a memo"),
                        widen(sheet_peek<Index>(s.active_detent, "a memo")));
  });
}

}  // namespace

void grabber_press(const SheetState& s) {
  const std::optional<size_t> next = next_detent(order_now(s));
  if (!next) return;
  select_detent(s, *next);
  settle(s);
}

// An action that leads nowhere, such as a decrement at the shortest detent, is not reported and
// does not move the panel.
void grabber_action(const SheetState& s, std::string_view action) {
  const std::optional<size_t> next = step_detent(order_now(s), action);
  if (!next) return;
  select_detent(s, *next);
  settle(s);
}

std::optional<GrabberValue> tracked_grabber_value(const SheetState& s) {
  return grabber_value(sheet_read<std::vector<float>>(s.detent_heights, true, "a memo"),
                       widen(sheet_read<Index>(s.active_detent, true, "a memo")));
}

// The press is reported as a cancel even when the props do not let it close the sheet.
void backdrop_press(const SheetState& s) {
  emit(s, "cancel");
  if (sheet_peek<bool>(s.props.close_on_backdrop_press)) {
    popup::set_open(s.open, false, OpenChangeReason::BackdropPress);
  }
}

void request_close(const SheetState& s, r::ReactiveHandle close_on_escape) {
  emit(s, "cancel");
  if (sheet_peek<bool>(close_on_escape)) popup::set_open(s.open, false, OpenChangeReason::Cancel);
}

void panel_layout(const SheetState& s, float width, float height) {
  // A height of 0 gives an extent of 1, while panel_height still receives the 0.
  const float extent = std::max(height, 1.0f);
  s.drag->extent = extent;
  ex::set_value(s.panel_extent, extent);
  const float before = sheet_peek<float>(s.panel_height, "a signal");
  if (std::isnan(before) || std::isnan(height) || before != height) sheet_write<float>(s.panel_height, height);
  popup::SlideCells& cells = *s.slide.cells;
  // Worked out after the height is written, because target_offset reads it.
  cells.rest_offset = target_offset(s).value_or(0.0f);
  cells.measured = true;
  cells.width = width;
  cells.height = height;
  popup::set_panel_offscreen(s.slide, width, height);
  // The exchange clears the flag, so later layouts update the measurements without sliding the
  // panel in again.
  if (std::exchange(cells.slide_in_pending, false)) popup::slide_in(s.slide);
}

}  // namespace qel_base::sheet
