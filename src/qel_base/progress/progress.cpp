/*
 * Builds a progress bar either as a line of text cells or as a track with an indicator inside,
 * chosen by the text mode when the view is made. Both forms follow the same two props, the value
 * and the indeterminate flag, and the root exposes the same state to accessibility. In the text
 * form a memo splits the measured cells into three runs, and an effect starts a timer that
 * advances a phase while the bar is indeterminate and motion is not reduced. The phase signal
 * links the two: the timer writes it and the memo reads it. Errors while building stop the
 * program, whereas errors inside memos, effects and sources are returned.
 */
#include "qel_base/progress/progress.h"

#include <fmt/format.h>

#include <memory>

#include "qel_base/ambient/tokens.h"
#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/draw.h"
#include "qel_base/terminal/parts.h"
#include "qel_base/time/timer.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_base::progress {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
namespace amb = qel_core::ambient;
namespace rec = qel_core::records;
using pressable::stop;

namespace {

constexpr uint8_t kValueSubKind = 1;


// The clamped value while determinate, none while indeterminate.
std::expected<std::optional<double>, r::Failure> current(r::ReactiveHandle value, r::ReactiveHandle indeterminate) {
  // The flag is read first, and while it is set the value is not read at all.
  std::expected<bool, r::Failure> open = pr::read_bool(indeterminate);
  if (!open) return std::unexpected(std::move(open.error()));
  if (*open) return std::optional<double>();
  std::expected<m::ProgressValue, r::Failure> given = pr::read_prop<m::ProgressValue>(value);
  if (!given) return std::unexpected(std::move(given.error()));
  return std::optional<double>(terminal::clamp_percent(given->value));
}

// The text colour of the bar's filled run: the last `backgroundColor`
// declaration of the indicator's style prop (one colour for both schemes),
// else the mark colour. The prop is read tracked.
std::expected<qel_core::element::HslaPair, r::Failure> indicator_background(r::ReactiveHandle style) {
  auto value = r::get_ref<m::StyleProp>(style, m::kPropWord, true);
  if (!value) return std::unexpected(std::move(value.error()));
  if ((*value)->entries) {
    if (std::optional<qel_core::element::HslaPair> own = qel_core::element::background_hsla(*(*value)->entries)) {
      return *own;
    }
  }
  return qel_core::element::hsla_pair({terminal::kMarkColor, terminal::kMarkColor});
}

// The sweep's clock: each tick adds one to the phase and sets the next
// deadline to the last one plus the period, or to now when that passed.
struct Sweep {
  // Made outside the Sweep and only referred to here, so it outlives each single run of the clock.
  r::ReactiveHandle phase;
  r::OptionalHandle owner;
  std::shared_ptr<qel_core::executor::TaskExecutor> executor;
  std::optional<time::ComponentTimer> timer;
  // The timer whose closure is running is kept until the next tick: its
  // task is not removed from inside its own poll.
  std::optional<time::ComponentTimer> retired;
  // The instant at which the next tick is due. arm() turns it into the remaining delay, which is
  // zero when the instant has passed.
  rec::Instant deadline;

  void arm() {
    const rec::Instant now = rec::monotonic_now();
    // Called from tick(), this moves the running timer aside and destroys the one retired a tick
    // earlier, whose closure has long returned. Assigning straight to `timer` would destroy the
    // running closure.
    retired = std::move(timer);
    // The closure holds a plain `this`, so the Sweep must outlive its timers. They are its own
    // members, and the cleanup of the effect keeps the Sweep itself alive.
    timer = time::start_timer(*executor, rec::saturating_sub(deadline, now), [this] { tick(); });
  }
  void tick() {
    // The timer calls from outside the view's build, so the owner is entered by hand around the
    // write to the phase.
    r::OwnerBatchGuard guard = r::enter_owner_batch(owner);
    auto at = r::get<uint64_t>(phase, "a signal", false);
    // When the read fails the phase stays as it is, but the clock keeps running.
    if (at) (void)r::write_typed<uint64_t>(phase, *at + 1);
    r::leave_owner_batch(guard);
    const rec::Instant now = rec::monotonic_now();
    // Counting from the old deadline keeps small delays from adding up. With period P and a tick
    // due at D that runs at D + 0.2P, the next is due at D + P, only 0.8P away. A tick that runs
    // at D + 3P finds D + P already passed and takes the current time instead, so the missed ticks
    // are not all made up.
    deadline = rec::add(deadline, rec::Duration::from_millis(kSweepMillis));
    const rec::Duration late = rec::saturating_sub(now, deadline);
    if (late.secs > 0 || late.nanos > 0) deadline = now;
    // Comes last because arm() computes its delay from the deadline set above.
    arm();
  }
};

// Builds one line of three texts, for the leading, middle and trailing run of the bar. They all
// read the same memo, so they show the same split of the cells.
c::ElementBuilder text_form(registry::TableComponent& component, r::ReactiveHandle value,
                            r::ReactiveHandle indeterminate) {
  std::expected<float, r::Failure> width = terminal::cell_width();
  if (!width) stop(width.error());
  // Starts at zero and is handed to the measuring line at the end, so the bar depends on the
  // measured count and not on a fixed length.
  const r::ReactiveHandle cells = r::create_typed_signal<uint64_t>(0);
  const r::ReactiveHandle phase = r::create_typed_signal<uint64_t>(0);
  const r::ReactiveHandle bar = r::create_typed_memo<terminal::BarRuns>(
      [=]() -> std::expected<terminal::BarRuns, r::Failure> {
        auto n = r::get<uint64_t>(cells, "a signal", true);
        if (!n) return std::unexpected(std::move(n.error()));
        std::expected<bool, r::Failure> open = pr::read_bool(indeterminate);
        if (!open) return std::unexpected(std::move(open.error()));
        if (!*open) {
          auto given = pr::read_prop<m::ProgressValue>(value);
          if (!given) return std::unexpected(std::move(given.error()));
          const uint64_t filled = terminal::filled_cells(given->value, *n);
          // Marks the cells from the start of the bar: with 20 cells and 5 filled, indices 0 to 4
          // are marked and 5 to 19 are not.
          return terminal::bar_runs(*n, [filled](uint64_t i, uint64_t) { return i < filled; });
        }
        std::expected<bool, r::Failure> still = amb::property<bool>(amb::Property::ReduceMotion);
        if (!still) return std::unexpected(std::move(still.error()));
        uint64_t p = 0;
        // The phase is read only when the sweep moves. A determinate bar or one with reduced
        // motion does not depend on it, and reduced motion shows the fixed pattern of phase 0.
        if (!*still) {
          auto at = r::get<uint64_t>(phase, "a signal", true);
          if (!at) return std::unexpected(std::move(at.error()));
          p = *at;
        }
        return terminal::bar_runs(*n, [p](uint64_t i, uint64_t count) { return terminal::sweep(p, i, count); });
      });

  // The sweep runs while indeterminate and motion is not reduced; the
  // effect's cleanup stops it, and the phase carries on where it was.
  const r::OptionalHandle owner = r::current_owner_handle();
  r::create_typed_effect(r::NodeKind::Effect, [=]() -> r::Done {
    std::expected<bool, r::Failure> open = pr::read_bool(indeterminate);
    if (!open) return std::unexpected(std::move(open.error()));
    std::expected<bool, r::Failure> still = amb::property<bool>(amb::Property::ReduceMotion);
    if (!still) return std::unexpected(std::move(still.error()));
    // Returning before a Sweep is made leaves no timer and no cleanup behind. A change of either
    // condition runs the effect again.
    if (!*open || *still) return {};
    std::shared_ptr<qel_core::executor::TaskExecutor> executor = r::current_runtime().executor;
    if (!executor) qel_util::invariant_stop("the core sets the executor");
    // The first deadline lies one full period ahead, so the pattern of the current phase stays
    // visible that long before it moves.
    auto sweep = std::make_shared<Sweep>(Sweep{phase, owner, std::move(executor), std::nullopt, std::nullopt,
                                               rec::add(rec::monotonic_now(), rec::Duration::from_millis(kSweepMillis))});
    sweep->arm();
    // The captured pointer does two jobs: it keeps the Sweep alive while its timer runs, and it
    // lets the cleanup drop both timers so that no tick follows.
    r::on_cleanup(r::make_cleanup([sweep] {
      sweep->timer.reset();
      sweep->retired.reset();
    }));
    return {};
  });

  const r::ReactiveHandle indicator_style = pr::prop_handle(component, "indicatorStyle");
  c::ElementBuilder line;
  line.style.entries = {terminal::declaration(st::PropertyId::FlexDirection, "row"),
                        terminal::declaration(st::PropertyId::Overflow, "hidden")};
  // The three texts differ only by index: 0 is the leading run, 1 the middle and 2 the trailing
  // one.
  for (uint8_t index = 0; index < 3; ++index) {
    line.children.push_back(terminal::live_text(
        [bar, index]() -> std::expected<std::string, r::Failure> {
          auto runs = r::get_ref<terminal::BarRuns>(bar, "a memo", true);
          if (!runs) return std::unexpected(std::move(runs.error()));
          const terminal::BarRuns& all = **runs;
          return index == 0 ? all.leading : index == 1 ? all.middle : all.trailing;
        },
        [index, indicator_style]() -> std::expected<qel_core::element::ElementStyle, r::Failure> {
          // Only the middle run takes the indicator's colour; the runs on either side are drawn in
          // the border style.
          if (index != 1) return terminal::border_style();
          auto own = indicator_background(indicator_style);
          if (!own) return std::unexpected(std::move(own.error()));
          qel_core::element::ElementStyle style;
          // The indicator's background becomes a text colour here, because in this form the bar is
          // made of characters.
          qel_core::element::push_rule(style, qel_core::element::light_dark_color(st::PropertyId::Color, *own));
          return style;
        }));
  }
  return terminal::measuring_line(cells, *width, std::move(line));
}

// Nests the indicator in the track, each with its own class and style props. The value reaches the
// indicator only through its computed width.
c::ElementBuilder graphical_form(registry::TableComponent& component, r::ReactiveHandle value,
                                 r::ReactiveHandle indeterminate) {
  c::ElementBuilder track = c::bind_class_names(c::ElementBuilder{}, *component.slot("trackClass"));
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(track), *component.slot("trackStyle"));
  if (!styled) stop(styled.error());
  c::ElementBuilder indicator = c::bind_class_names(c::ElementBuilder{}, *component.slot("indicatorClass"));
  std::expected<c::ElementBuilder, r::Failure> shown =
      c::bind_style_prop(std::move(indicator), *component.slot("indicatorStyle"));
  if (!shown) stop(shown.error());
  // The width follows the value while determinate; indeterminate, the
  // indicator's classes and style alone size it.
  c::ElementBuilder with_width = c::add_style_source(
      std::move(*shown), terminal::computed_style([=]() -> std::expected<st::StyleEntries, r::Failure> {
        std::expected<std::optional<double>, r::Failure> at = current(value, indeterminate);
        if (!at) return std::unexpected(std::move(at.error()));
        // No entries means that no width is declared, so a width from an earlier determinate value
        // does not remain.
        if (!*at) return st::StyleEntries{};
        // A clamped value of 42.5 becomes the width "42.5%".
        return st::StyleEntries{terminal::declaration(st::PropertyId::Width, fmt::format("{}%", **at))};
      }));
  styled->children.push_back(std::move(with_width));
  return std::move(*styled);
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle value = pr::prop_handle(component, "value");
  const r::ReactiveHandle indeterminate = pr::prop_handle(component, "indeterminate");
  // Read once while the view is built; the choice of form below is not made again when the mode
  // changes later.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder root;
  root = pr::bind_entry(std::move(root), []() -> std::expected<m::PropValue, r::Failure> {
    m::PropValue accessible;
    accessible.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    accessible.sub_kind = pr::kAccessibleSubKind;
    accessible.payload = int64_t{1};
    return accessible;
  });
  root = pr::fixed_role(std::move(root), pr::kRoleProgressbar);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  // Built from the same helper as the graphical width, so the reported value and the drawn one are
  // clamped alike.
  root = pr::bind_entry(std::move(root), [=]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<std::optional<double>, r::Failure> at = current(value, indeterminate);
    if (!at) return std::unexpected(std::move(at.error()));
    auto record = std::make_shared<m::AccessibilityValue>();
    record->min = 0.0f;
    record->max = 100.0f;
    // An indeterminate bar still reports its range of 0 to 100 but sets no current value.
    if (*at) record->now = static_cast<float>(**at);
    m::PropValue out;
    out.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    out.sub_kind = kValueSubKind;
    // The record is stored behind an untyped pointer, so the kind and sub kind set above must fit
    // the record type for a reader to interpret it.
    out.payload = std::shared_ptr<const void>(std::move(record));
    return out;
  });
  root.children.push_back(*text_mode ? text_form(component, value, indeterminate)
                                     : graphical_form(component, value, indeterminate));
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(pr::prop_handle(component, "children"));
  if (!outlet) stop(outlet.error());
  // The component's children are added after the bar and so follow it in the root.
  root.children.push_back(std::move(*outlet));
  return root;
}

}  // namespace qel_base::progress
