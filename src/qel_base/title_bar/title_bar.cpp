/*
 * Builds a title bar whose end padding follows its measured place in the window. Layout events and
 * effects start a `MeasureTask`, which asks the core for the bar's frame through the executor's
 * queue and writes the answer into the frame signal. The padding memo combines that signal with
 * the insets and width memos, and the computed style reads the padding, so a new measurement
 * reaches the style without rebuilding the view. A separate effect compares successive insets and
 * queues a layout animation. The element cell links the parts: it holds 0 until the bar's node
 * exists, and measuring or animating does nothing before then.
 */
#include "qel_base/title_bar/title_bar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/element/window_context.h"
#include "qel_base/registry/component.h"
#include "qel_base/task/alive_flag.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/executor/task.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/state/query_records.h"
#include "qel_util/panic.h"

namespace qel_base::title_bar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace rec = qel_core::records;
using pressable::stop;

namespace {

// Ease-out, the layout transition curve's code.
constexpr uint32_t kEaseOutCurve = 4;

// A tracked read makes the running memo or effect depend on `handle`; `what` names the kind of
// source for the typed read.
template <class T>
std::expected<T, r::Failure> read(r::ReactiveHandle handle, bool tracked, std::string_view what = "a memo") {
  return r::get<T>(handle, what, tracked);
}

// Gives 0, which callers treat as no node yet, also when the cell holds another type.
rec::NodeId node_of(const r::ValueRef& element) {
  const rec::NodeId* id = r::value_as<rec::NodeId>(element);
  return id ? *id : 0;
}

// One measurement: optionally after the next frame, the core's frame
// answer for the bar's node, written into the frame signal when found.
class MeasureTask final : public ex::Future {
 public:
  // Without `after_frame` the wait cell stays null and the first poll goes straight to the
  // question.
  MeasureTask(r::ValueRef element, r::ReactiveHandle frame, r::OptionalHandle owner, bool after_frame)
      : element_(std::move(element)), frame_(frame), owner_(owner) {
    if (after_frame) wait_ = ex::acquire_task_cell();
  }

  // Resumes where the last poll stopped: `wait_` is cleared once the frame came, and a set
  // `reply_` means the question is already queued, so later polls don't ask twice.
  ex::Poll poll(const ex::Waker& waker) override {
    if (wait_) {
      if (!ex::await_frame(*wait_, waker)) return ex::Poll::Pending;
      wait_ = nullptr;
    }
    if (!reply_) {
      // The node is looked up here rather than at construction, so an element created between the
      // start of the task and this poll is still measured. With no node the task ends without
      // asking.
      const rec::NodeId node = node_of(element_);
      if (node == 0) return ex::Poll::Ready;
      reply_ = ex::make_reply<qel_core::state::FrameAnswer>();
      auto query = std::make_shared<qel_core::state::QueryRequest>();
      query->query = qel_core::state::FrameQuery{node, reply_};
      ex::TaskRecord record;
      record.kind = ex::TaskRecord::Kind::MeasureFrame;
      record.id = node;
      record.payload = ex::NodeQueryTask{std::move(query)};
      ex::current_executor()->enqueue_and_notify(std::move(record));
    }
    std::optional<qel_core::state::FrameAnswer> answer = ex::await_reply(reply_, waker);
    if (!answer) return ex::Poll::Pending;
    if (answer->found) {
      // The poll runs outside the effect that started it, so the captured owner is entered again
      // for the write.
      r::OwnerBatchGuard guard = r::enter_owner_batch(owner_);
      // The position comes from the window origin and the size from the frame, in the struct's
      // order x, width, y, height. Origin {100, 0} with frame {0, 0, 700, 32} gives {100, 700, 0,
      // 32}.
      const TitleBarFrame measured{answer->origin[0], answer->frame[2], answer->origin[1], answer->frame[3]};
      r::Done written = r::write_typed<TitleBarFrame>(frame_, measured);
      r::leave_owner_batch(guard);
      if (!written) stop(written.error());
    }
    return ex::Poll::Ready;
  }

 private:
  r::ValueRef element_;
  r::ReactiveHandle frame_;
  r::OptionalHandle owner_;
  ex::TaskCellRef wait_;
  ex::ReplyRef<qel_core::state::FrameAnswer> reply_;
};

// Starts a measurement tied to the current owner: an effect's run again,
// or the bar's end, cancels it.
void measure(const r::ValueRef& element, r::ReactiveHandle frame, bool after_frame) {
  std::shared_ptr<ex::TaskExecutor> executor = ex::current_executor();
  if (!executor) qel_util::invariant_stop(ex::kExecutorMessage);
  const r::OptionalHandle owner = r::current_owner_handle();
  (void)task::spawn_owned(*executor, std::make_unique<MeasureTask>(element, frame, owner, after_frame));
}

// The window's title-bar insets: its element's signal (zero once that is
// disposed), else the ambient ones.
std::expected<amb::Edges, r::Failure> window_insets(const std::optional<element::WindowContext>& window) {
  if (window && window->state.insets) {
    if (!r::current_runtime().alive(*window->state.insets)) return amb::Edges{};
    return read<amb::Edges>(*window->state.insets, true, "a signal");
  }
  return amb::property<amb::Edges>(amb::Property::TitleBarInsets);
}

// The window's width: its element's metrics, else the ambient metrics,
// else the viewport's width.
std::expected<float, r::Failure> window_width(const std::optional<element::WindowContext>& window) {
  using State = std::optional<amb::WindowState>;
  // Starts as a successful empty state. If the window element's signal is disposed it stays empty,
  // and the width then comes from the viewport, not from the ambient window metrics.
  std::expected<State, r::Failure> state = State{};
  if (window && window->state.state) {
    if (r::current_runtime().alive(*window->state.state)) state = read<State>(*window->state.state, true, "a signal");
  } else {
    state = amb::property<State>(amb::Property::Window);
  }
  if (!state) return std::unexpected(std::move(state.error()));
  if (*state) return (*state)->content_bounds.width;
  std::expected<amb::Size, r::Failure> viewport = amb::property<amb::Size>(amb::Property::WindowSize);
  if (!viewport) return std::unexpected(std::move(viewport.error()));
  return viewport->width;
}

// The comparison is false for NaN, so NaN becomes 0 just as a negative value does.
float not_negative(float v) { return v > 0 ? v : 0; }

}  // namespace

// Each end's padding is the inset minus the gap between the bar and that window edge. A bar at x 0
// and 700 wide in an 800 wide window with a right inset of 138 gets 138 - (800 - 700) = 38; at x
// 10 with a left inset of 70 it gets 60 on the left.
ControlPadding control_padding(const TitleBarFrame& f, const amb::Edges& i, float width) {
  // The tests are negated so that a NaN in them also ends in no padding. An unmeasured frame, all
  // zeros, stops at the first one.
  if (!(f.y + f.height > 0) || !(i.top > f.y)) return {};
  return {not_negative(i.left - f.x), not_negative(i.right - (width - (f.x + f.width)))};
}

std::optional<m::LayoutAnimationCommand> inset_transition(const amb::Edges& before, const amb::Edges& now,
                                                          bool reduce_motion) {
  // The bottom inset counts as a side here; only the top stands for the caption height.
  const bool sides_changed = before.right != now.right || before.bottom != now.bottom || before.left != now.left;
  if (before.top != now.top || !sides_changed || reduce_motion) return std::nullopt;
  m::TransitionSpec update;
  update.curve.code = kEaseOutCurve;
  update.duration = kInsetTransitionMillis;
  update.delay = 0;
  update.property = 0;
  // Only the middle slot, for updates, is filled; creation and removal are left without a
  // transition.
  return m::LayoutAnimationCommand{std::nullopt, update, std::nullopt};
}

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle children = pressable::prop_handle(component, "children");
  // The core writes the bar's node id here once its element exists.
  const r::ValueRef element = r::make_value<rec::NodeId>(0);
  const r::ReactiveHandle frame = r::create_typed_signal<TitleBarFrame>(TitleBarFrame{});
  const std::optional<element::WindowContext> window = element::window_context();
  const r::ReactiveHandle insets = r::create_typed_memo<amb::Edges>([window] { return window_insets(window); });
  const r::ReactiveHandle width = r::create_typed_memo<float>([window] { return window_width(window); });

  // Width, insets or viewport changed: measure now and a frame later.
  r::create_typed_effect(r::NodeKind::Effect, [=]() -> r::Done {
    // The three values are dropped: the reads are there to make the effect run again when one of
    // them changes.
    if (auto w = read<float>(width, true); !w) return std::unexpected(std::move(w.error()));
    if (auto i = read<amb::Edges>(insets, true); !i) return std::unexpected(std::move(i.error()));
    if (auto v = amb::property<amb::Size>(amb::Property::WindowSize); !v) return std::unexpected(std::move(v.error()));
    measure(element, frame, false);
    // This one waits for a frame, so it sees a layout that settles after the immediate question. A
    // rerun of the effect cancels it if it is still waiting.
    measure(element, frame, true);
    return {};
  });
  // The first measurement, when the view is built.
  r::create_typed_effect(r::NodeKind::Effect, [=]() -> r::Done {
    measure(element, frame, false);
    return {};
  });

  // Seeds the effect below with the current insets, so that its first run compares equal values
  // and asks for no animation.
  std::expected<amb::Edges, r::Failure> first = read<amb::Edges>(insets, false);
  if (!first) stop(first.error());
  auto last_insets = std::make_shared<amb::Edges>(*first);
  r::create_typed_effect(r::NodeKind::Effect, [=]() -> r::Done {
    std::expected<amb::Edges, r::Failure> now = read<amb::Edges>(insets, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // The stored insets move on before the early return below, so a change that isn't animated
    // still becomes the baseline for the next one.
    const amb::Edges before = std::exchange(*last_insets, *now);
    std::expected<amb::AmbientEnvironment, r::Failure> environment = amb::environment();
    // If the environment can't be read, motion counts as not reduced.
    const bool reduce = environment && environment->reduce_motion;
    std::optional<m::LayoutAnimationCommand> transition = inset_transition(before, *now, reduce);
    const rec::NodeId node = node_of(element);
    if (!transition || node == 0) return {};
    m::ViewCommand command{m::ViewCommandKind::LayoutAnimation, node, std::move(*transition), uint8_t{0}};
    ex::TaskRecord record;
    record.kind = ex::TaskRecord::Kind::ElementCommand;
    record.id = node;
    // Braced initialisers run left to right, so the code is read before `command` is moved from.
    // The same order matters for the drag entry's key further down.
    record.payload = ex::ElementCommand{command.written_code(), r::make_value<m::ViewCommand>(std::move(command))};
    ex::current_executor()->enqueue_and_notify(std::move(record));
    return {};
  });

  const r::ReactiveHandle padding = r::create_typed_memo<ControlPadding>([=]() -> std::expected<ControlPadding, r::Failure> {
    std::expected<TitleBarFrame, r::Failure> f = read<TitleBarFrame>(frame, true, "a signal");
    if (!f) return std::unexpected(std::move(f.error()));
    std::expected<amb::Edges, r::Failure> i = read<amb::Edges>(insets, true);
    if (!i) return std::unexpected(std::move(i.error()));
    // The width matters only to a bar in the caption band.
    if (!(f->y + f->height > 0) || !(i->top > f->y)) return ControlPadding{};
    // Read after the band check, so a bar outside the band doesn't depend on the width and isn't
    // recomputed when it changes.
    std::expected<float, r::Failure> w = read<float>(width, true);
    if (!w) return std::unexpected(std::move(w.error()));
    return control_padding(*f, *i, *w);
  });

  c::ElementBuilder bar;
  bar.props.extras = std::make_unique<c::PropExtras>();
  // This is the same cell the measurements and the animation effect read the node from.
  bar.props.extras->node_handle = element;
  bar.style.entries = {terminal::declaration(st::PropertyId::FlexDirection, "row"),
                       terminal::declaration(st::PropertyId::AlignItems, "center"),
                       terminal::declaration(st::PropertyId::FlexShrink, 0.0)};
  // The minimum height follows the top inset alone, so it applies before any measurement, while
  // the padding is still 0.
  bar = c::add_style_source(std::move(bar), terminal::computed_style([=]() -> std::expected<st::StyleEntries, r::Failure> {
    std::expected<amb::Edges, r::Failure> i = read<amb::Edges>(insets, true);
    if (!i) return std::unexpected(std::move(i.error()));
    std::expected<ControlPadding, r::Failure> p = read<ControlPadding>(padding, true);
    if (!p) return std::unexpected(std::move(p.error()));
    return st::StyleEntries{terminal::declaration(st::PropertyId::MinHeight, double{i->top}),
                            terminal::declaration(st::PropertyId::PaddingLeft, double{p->left}),
                            terminal::declaration(st::PropertyId::PaddingRight, double{p->right})};
  }));
  m::PropValue drag;
  drag.kind = m::to_byte(m::PropKind::WindowDrag);
  drag.payload = true;
  bar = c::set_entry(std::move(bar), c::PropEntry{c::PropKey::of(drag), std::move(drag)});
  // The event's rectangle is ignored: the padding needs the bar's origin in the window, which the
  // core's answer carries.
  terminal::on_layout(bar, [element, frame](const rec::RectF&) { measure(element, frame, false); });
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(children);
  if (!outlet) stop(outlet.error());
  bar.children.push_back(std::move(*outlet));
  return bar;
}

}  // namespace qel_base::title_bar
