/*
 * Builds an avatar whose visible parts all follow one status signal. The `src` prop passes through
 * a memo that treats an empty URL as no source; an effect turns each change of it into Loading or
 * Idle, and the image element's load events move the status on from there. A second effect watches
 * status and delay to decide whether the fallback may show. `view` runs once and wires these
 * together, while the fallback and image are rendered again later by their flows. Signals,
 * counters and the last reported status sit in a shared `State`, which has to be filled before the
 * effects are created.
 */
#include "qel_base/avatar/avatar.h"

#include <memory>
#include <string>

#include "qel_base/avatar/model.h"
#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/registry/prop_types.h"
#include "qel_base/task/alive_flag.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/timer.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/property.h"
#include "qel_util/panic.h"

namespace qel_base::avatar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;
using pressable::stop;

// The boolean travels as an integer payload, 1 for true and 0 for false, inside an accessibility
// group value. If the closure's read fails, the failure is passed on and no value is produced.
c::ElementBuilder bind_accessibility_byte(c::ElementBuilder builder, uint8_t sub_kind,
                                          std::function<std::expected<bool, r::Failure>()> on) {
  return pr::bind_entry(std::move(builder), [sub_kind, on = std::move(on)]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<bool, r::Failure> value = on();
    if (!value) return std::unexpected(std::move(value.error()));
    m::PropValue out;
    out.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    out.sub_kind = sub_kind;
    out.payload = int64_t{*value ? 1 : 0};
    return out;
  });
}
namespace {

constexpr std::string_view kSignalWord = "a signal";
constexpr std::string_view kMemoWord = "a memo";
constexpr std::string_view kFallbackSlot = "fallback";

// What the view keeps between its parts, on the engine thread.
struct State {
  uint32_t instance = 0;
  r::ReactiveHandle status;   // Status as a byte
  r::ReactiveHandle allowed;  // whether the fallback may show
  // Starts at Idle even when the status signal starts at Loading. The first run of the source
  // effect therefore reports Loading for an avatar with a source, and reports nothing for one
  // without.
  Status last_reported = Status::Idle;
  // Raised by each run of the delay effect; a timer writes only if its own number is still the
  // current one.
  uint64_t delay_generation = 0;
  // Raised by each render of the image part and used in the element key, so no two builds of one
  // avatar share a key.
  uint64_t image_builds = 0;
};
using StateRef = std::shared_ptr<State>;

template <class T>
T read_or_stop(r::ReactiveHandle handle, std::string_view what, bool tracked) {
  // The value is dereferenced right after the check, so this relies on `stop` not returning. It
  // serves places that have no way to hand a failure on.
  std::expected<T, r::Failure> value = r::get<T>(handle, what, tracked);
  if (!value) stop(value.error());
  return std::move(*value);
}

template <class T>
void write_or_stop(r::ReactiveHandle handle, T value) {
  if (r::Done done = r::write_typed<T>(handle, std::move(value), kSignalWord); !done) stop(done.error());
}

// Writes the status; a change from the last reported one is queued once.
// A load event that arrives after the avatar was disposed changes nothing.
void set_status(State& state, Status status) {
  if (!r::current_runtime().live(state.status)) return;
  // This also runs inside the source effect, which should depend on the source alone, not on the
  // status it writes.
  r::untracked([&] { write_or_stop<uint8_t>(state.status, static_cast<uint8_t>(status)); });
  // Only the event is skipped for a repeated status; the signal has been written already. Swapping
  // the source during a load goes from Loading to Loading and so queues nothing.
  if (status == state.last_reported) return;
  state.last_reported = status;
  qel_util::json::JsonObject payload;
  payload["status"] = qel_util::JsonValue(status_name(status));
  pr::queue_event(state.instance, kStatusChange, qel_util::JsonValue(std::move(payload)));
}

Status status_of(const State& state, bool tracked) {
  return static_cast<Status>(read_or_stop<uint8_t>(state.status, kSignalWord, tracked));
}

// A slot-like handle of a memo, so the slot bindings can read it.
m::PropSlot slot_of(r::ReactiveHandle memo) {
  return m::PropSlot{memo.index, memo.generation, m::PropSlot::Kind::FollowsBinding};
}

c::ElementBuilder hidden(c::ElementBuilder builder) {
  // The root carries the role and the label, so the parts inside it are hidden from accessibility
  // rather than announced a second time.
  return bind_accessibility_byte(std::move(builder), kHiddenSubKind,
                                 [] { return std::expected<bool, r::Failure>(true); });
}

// A part's classes and style props, copied at build time: the parts are
// built again later, by their flows.
struct PartProps {
  m::PropSlot classes;
  m::PropSlot style;
};
PartProps part_props(const registry::TableComponent& component, std::string_view class_prop,
                     std::string_view style_prop) {
  // Both names must be props of the component, since the looked-up slots are dereferenced
  // unchecked.
  return {*component.slot(class_prop), *component.slot(style_prop)};
}

c::ElementBuilder styled(c::ElementBuilder builder, const PartProps& part) {
  builder = c::bind_class_names(std::move(builder), part.classes);
  std::expected<c::ElementBuilder, r::Failure> out = c::bind_style_prop(std::move(builder), part.style);
  if (!out) stop(out.error());
  return std::move(*out);
}

// Declarations of the component's own that the application's style prop
// overrides: they go in front of the prop's declarations. Added after the
// prop's own binding, and tracking the same slot, so it runs after it.
class LeadingDeclarations final : public c::PropBinding {
 public:
  LeadingDeclarations(st::StyleEntries lead, m::PropSlot style) : lead_(std::move(lead)), style_(style) {}
  // With a lead of width 100% and a style prop giving width 40, the list holds 100% first and 40
  // after it, and the later one wins. The result replaces `props.attributes` as a whole, so
  // running before the prop's own binding would lose the lead. Each run merges into a new list,
  // leaving `lead_` unchanged for the next; a prop without entries gives the lead alone.
  r::Done apply(c::ElementProps& props) override {
    auto value = r::get_ref<m::StyleProp>(style_.handle(), m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    auto merged = std::make_shared<st::StyleEntries>(lead_);
    if ((*value)->entries) merged->insert(merged->end(), (*value)->entries->begin(), (*value)->entries->end());
    props.attributes = std::move(merged);
    return {};
  }

 private:
  st::StyleEntries lead_;
  m::PropSlot style_;
};

class InitialsText final : public c::TextSource {
 public:
  explicit InitialsText(r::ReactiveHandle memo) : memo_(memo) {}
  std::expected<c::StrRef, r::Failure> text() override {
    // The tracked read makes the text follow the name. The string is local to this function, so
    // the result has to be a copy.
    std::expected<std::string, r::Failure> text = r::get<std::string>(memo_, kMemoWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    return c::StrRef::copy_of(*text);
  }

 private:
  r::ReactiveHandle memo_;
};

// The image element's source record from the decoded prop.
std::shared_ptr<const m::ImageSource> image_source(const m::AvatarImage& image) {
  auto source = std::make_shared<m::ImageSource>();
  source->url = std::string(image.source.view());
  source->variants = image.option;
  source->first_part = image.image;
  source->second_part = image.second;
  if (image.size) source->size = m::ImageSize{image.size->first, image.size->second};
  return source;
}

// Builds the picture as an element that fills its container and stays fully transparent until the
// load succeeds. It has to exist while invisible, because its own events report the load. The
// component's declarations are set before the application's classes and style are bound.
c::ElementBuilder image_element(const PartProps& part, const StateRef& state,
                                const m::AvatarImage& image, r::ReactiveHandle loaded) {
  c::ElementBuilder out;
  out.element_kind = c::element_kind::kImage;
  // The counter was raised just before this call, so the first build gets "src:1" if it has a
  // source. A fresh key makes the new source a new element instead of an update of the old one.
  out.key = c::StrRef::copy_of(std::string(kKeyPrefix) + std::to_string(state->image_builds));
  if (!out.props.extras) out.props.extras = std::make_unique<c::PropExtras>();
  out.props.extras->image_source = image_source(image);
  // Absolute with all four edges at zero: the picture covers the container and takes no space in
  // its layout.
  out.style.entries = {terminal::declaration(st::PropertyId::Position, "absolute"),
                       terminal::declaration(st::PropertyId::Top, 0.0),
                       terminal::declaration(st::PropertyId::Right, 0.0),
                       terminal::declaration(st::PropertyId::Bottom, 0.0),
                       terminal::declaration(st::PropertyId::Left, 0.0)};
  out = c::add_style_source(std::move(out),
                            terminal::computed_style([loaded]() -> std::expected<st::StyleEntries, r::Failure> {
                              // Tracked, so opacity goes from 0 to 1 when the status becomes
                              // Loaded and back to 0 when a new source restarts it, without
                              // rebuilding the element.
                              std::expected<bool, r::Failure> on = r::get<bool>(loaded, kMemoWord, true);
                              if (!on) return std::unexpected(std::move(on.error()));
                              return st::StyleEntries{
                                  terminal::declaration(st::PropertyId::Opacity, *on ? 1.0 : 0.0)};
                            }));
  out = hidden(std::move(out));
  out = styled(std::move(out), part);
  // The handlers hold the state weakly, so an element still waiting for its load does not keep a
  // disposed avatar's state alive.
  const std::weak_ptr<State> weak = state;
  const std::pair<EventKind, Status> events[] = {
      {EventKind::LoadStart, Status::Loading}, {EventKind::Load, Status::Loaded}, {EventKind::Error, Status::Error}};
  for (const auto& [kind, status] : events) {
    pr::on_element_event(out, kind, [weak, status] {
      if (const StateRef s = weak.lock()) set_status(*s, status);
    });
  }
  return out;
}

// The effect that keeps the fallback-allowed signal: at once when no load
// runs or the delay is zero, else after the delay by a task tied to this
// run (the next run or the avatar's disposal removes it).
void make_delay_effect(const StateRef& state, r::ReactiveHandle delay_prop) {
  const std::shared_ptr<ex::TaskExecutor> executor = r::current_runtime().executor;
  if (!executor) qel_util::invariant_stop(std::string(ex::kExecutorMessage));
  // The effect keeps only a weak reference, so an avatar does not prolong the executor's life; if
  // the executor has gone by the time a delay is needed, no timer is started.
  const std::weak_ptr<ex::TaskExecutor> weak_executor = executor;
  r::create_typed_effect(r::NodeKind::Effect, [state, delay_prop, weak_executor]() -> r::Done {
    // The delay prop and the status are both read tracked, so a change of either runs this again,
    // and a delay still needed then counts from the beginning.
    std::expected<double, r::Failure> ms = pr::read_prop<double>(delay_prop);
    if (!ms) return std::unexpected(std::move(ms.error()));
    const FallbackDelay delay = fallback_delay(*ms);
    const bool allowed = fallback_allowed_now(status_of(*state, true), delay);
    // Raised on every run, including those that start no timer, so that a timer from an earlier
    // run is outdated at once. If a load started as run 1 fails during its delay, run 2 allows the
    // fallback immediately and the timer of run 1 no longer matches.
    const uint64_t generation = ++state->delay_generation;
    r::untracked([&] { write_or_stop<bool>(state->allowed, allowed); });
    // Nothing to wait for when the fallback is already allowed. A delay without a timer leaves it
    // disallowed until the status or the prop changes.
    if (allowed || !delay.timer) return {};
    const std::shared_ptr<ex::TaskExecutor> running = weak_executor.lock();
    if (!running) return {};
    auto sleep = std::make_unique<ex::Sleep>(rec::add(rec::monotonic_now(), delay.duration));
    const std::weak_ptr<State> weak = state;
    task::spawn_owned(*running, ex::make_future([sleep = std::move(sleep), weak, generation](const ex::Waker& waker) {
      // The timer is driven on each poll, and the work below happens only once it has elapsed. By
      // then the avatar may be gone or a newer run may have begun, hence the checks on the state,
      // the generation and the signal before the write.
      if (ex::timer_driver(*sleep, waker) == ex::Poll::Pending) return ex::Poll::Pending;
      const StateRef s = weak.lock();
      if (s && s->delay_generation == generation && r::current_runtime().live(s->allowed))
        write_or_stop<bool>(s->allowed, true);
      return ex::Poll::Ready;
    }));
    return {};
  });
}

}  // namespace

// Runs once, so whatever must change later goes into memos, effects or bindings; the plain reads
// here are untracked and only supply starting values. The order matters: the source memo comes
// first, then the two signals, then the effects and memos that read them.
std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle src = pr::prop_handle(component, "src");
  const r::ReactiveHandle name = pr::prop_handle(component, "name");
  const r::ReactiveHandle label_prop = pr::prop_handle(component, "accessibilityLabel");
  const r::ReactiveHandle delay_prop = pr::prop_handle(component, "fallbackDelay");
  const r::ReactiveHandle fallback_slot = pr::prop_handle(component, kFallbackSlot);

  // A source with an empty URL counts as none.
  const r::ReactiveHandle source = r::create_typed_memo<m::AvatarSource>([src]() -> std::expected<m::AvatarSource, r::Failure> {
    std::expected<m::AvatarSource, r::Failure> given = pr::read_prop<m::AvatarSource>(src);
    if (!given) return std::unexpected(std::move(given.error()));
    // A prop such as an empty `source` string thus gives Idle and the fallback, not a load that
    // could never finish.
    if (*given && (*given)->source.view().empty()) return m::AvatarSource{};
    return *given;
  });

  auto state = std::make_shared<State>();
  state->instance = component.instance_id();
  const bool has_source = read_or_stop<m::AvatarSource>(source, kMemoWord, false).has_value();
  // Starting at Loading when there is a source keeps the fallback from flashing up: with a
  // non-zero delay, `allowed` starts false and the first render shows no fallback. Without a
  // source it starts true.
  const Status first = has_source ? Status::Loading : Status::Idle;
  state->status = r::create_typed_signal<uint8_t>(static_cast<uint8_t>(first));
  const std::expected<double, r::Failure> first_delay = pr::read_prop<double>(delay_prop, false);
  if (!first_delay) stop(first_delay.error());
  state->allowed = r::create_typed_signal<bool>(fallback_allowed_now(first, fallback_delay(*first_delay)));

  // A new source (or none) restarts the status.
  r::create_typed_effect(r::NodeKind::Effect, [state, source]() -> r::Done {
    std::expected<m::AvatarSource, r::Failure> now = r::get<m::AvatarSource>(source, kMemoWord, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // Runs on creation too, which is when the initial Loading gets reported.
    set_status(*state, *now ? Status::Loading : Status::Idle);
    return {};
  });
  make_delay_effect(state, delay_prop);

  const r::ReactiveHandle loaded = r::create_typed_memo<bool>([state]() -> std::expected<bool, r::Failure> {
    return status_of(*state, true) == Status::Loaded;
  });
  const r::ReactiveHandle show_fallback = r::create_typed_memo<bool>([state]() -> std::expected<bool, r::Failure> {
    // A loaded picture hides the fallback whatever `allowed` says. Until then the answer is
    // `allowed`, which the delay effect maintains.
    if (status_of(*state, true) == Status::Loaded) return false;
    return r::get<bool>(state->allowed, kSignalWord, true);
  });
  // The label: `accessibilityLabel` when given (even empty), else `name`.
  const r::ReactiveHandle label = r::create_typed_memo<m::PropText>([=]() -> std::expected<m::PropText, r::Failure> {
    std::expected<m::PropText, r::Failure> own = pr::read_prop<m::PropText>(label_prop);
    if (!own) return std::unexpected(std::move(own.error()));
    // Tests whether the prop was given, not whether it has text, so an empty `accessibilityLabel`
    // beside a name of "Ann" yields an empty label and does not fall back to "Ann".
    if (*own) return *own;
    return pr::read_prop<m::PropText>(name);
  });
  // An absent label and an empty one are treated alike. This one memo feeds both accessibility
  // bytes of the root.
  const r::ReactiveHandle label_empty = r::create_typed_memo<bool>([label]() -> std::expected<bool, r::Failure> {
    std::expected<m::PropText, r::Failure> text = r::get<m::PropText>(label, kMemoWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    return !*text || text->value().view().empty();
  });
  const r::ReactiveHandle initials_memo = r::create_typed_memo<std::string>([name]() -> std::expected<std::string, r::Failure> {
    std::expected<m::PropText, r::Failure> text = pr::read_prop<m::PropText>(name);
    if (!text) return std::unexpected(std::move(text.error()));
    // Taken from `name` even when `accessibilityLabel` supplies the label; without a name the text
    // is empty.
    return *text ? initials(text->value().view()) : std::string();
  });

  c::ElementBuilder root;
  root = pr::fixed_role(std::move(root), kRoleImage);
  // The label is written only while it is not empty.
  root = c::bind_signal_effect(std::move(root), slot_of(label));
  // This byte and the next are opposites: with a label, accessible is 1 and hidden is 0; without
  // one, accessible is 0 and hidden is 1. A decorative avatar is thus skipped instead of being
  // announced as an unnamed image.
  root = bind_accessibility_byte(std::move(root), kAccessibleSubKind, [label_empty]() -> std::expected<bool, r::Failure> {
    std::expected<bool, r::Failure> empty = r::get<bool>(label_empty, kMemoWord, true);
    if (!empty) return std::unexpected(std::move(empty.error()));
    return !*empty;
  });
  root = bind_accessibility_byte(std::move(root), kHiddenSubKind, [label_empty]() -> std::expected<bool, r::Failure> {
    return r::get<bool>(label_empty, kMemoWord, true);
  });

  // The fallback, while it is due.
  const PartProps fallback_part = part_props(component, "fallbackClass", "fallbackStyle");
  const PartProps image_part = part_props(component, "imageClass", "imageStyle");
  // Called by the flow after `view` has returned, so it captures the copied slots and handles and
  // not the component.
  auto fallback_render = [fallback_part, fallback_slot, initials_memo]() -> c::RenderResult {
    c::ElementBuilder fallback = hidden(c::ElementBuilder{});
    fallback = styled(std::move(fallback), fallback_part);
    // Has to be pushed after `styled`, which adds the style prop's own binding. The fallback fills
    // the avatar unless the application's style says otherwise.
    fallback.prop_bindings.push_back(qel_util::Rc<c::PropBinding>(new LeadingDeclarations(
        {terminal::declaration(st::PropertyId::Width, "100%"), terminal::declaration(st::PropertyId::Height, "100%")},
        fallback_part.style)));
    c::ElementBuilder outlet;
    outlet.payload = c::SlotOutletPayload{c::StrRef::from_static(kFallbackSlot)};
    fallback.children.push_back(std::move(outlet));
    // An untracked read: whether the slot was given is settled when the fallback is built, and
    // looked at again only when it is next built.
    std::expected<registry::ElementProp, r::Failure> given =
        pr::read_prop<registry::ElementProp>(fallback_slot, false);
    if (!given) return std::unexpected(std::move(given.error()));
    // The outlet is added in either case; the initials join it only when the application gave no
    // fallback content.
    if (!given->given) {
      c::ElementBuilder text;
      text.element_kind = c::element_kind::kText;
      text.text_source = qel_util::Rc<c::TextSource>(new InitialsText(initials_memo));
      fallback.children.push_back(std::move(text));
    }
    std::vector<c::ElementBuilder> out;
    out.push_back(std::move(fallback));
    return out;
  };
  c::Show show;
  show.condition = qel_util::Rc<c::ConditionFn>(new c::detail::ConditionOf(
      [show_fallback]() -> std::expected<bool, r::Failure> { return r::get<bool>(show_fallback, kMemoWord, true); }));
  show.children = qel_util::Rc<c::RenderFn>(new c::detail::RenderOf(std::move(fallback_render)));
  root.children.push_back(c::make_builder(c::FlowChild(std::move(show))));

  // The image part: a new element (a new key) for every new source.
  c::Dynamic image;
  image.render = qel_util::Rc<c::RenderFn>(new c::detail::RenderOf([image_part, state, source, loaded]() -> c::RenderResult {
    // The tracked read is what makes the flow render again when the source changes.
    std::expected<m::AvatarSource, r::Failure> now = r::get<m::AvatarSource>(source, kMemoWord, true);
    if (!now) return std::unexpected(std::move(now.error()));
    // Raised before the element is built, since its key uses the new number. Renders without a
    // source count too, which leaves gaps in the keys but never repeats one.
    ++state->image_builds;
    std::vector<c::ElementBuilder> out;
    // With no source the list stays empty, which removes the previous image.
    if (*now) out.push_back(image_element(image_part, state, **now, loaded));
    return out;
  }));
  root.children.push_back(c::make_builder(c::FlowChild(std::move(image))));

  // The application's children come last and do not depend on the status, so they stay while the
  // fallback and the image come and go.
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(pr::prop_handle(component, "children"));
  if (!outlet) stop(outlet.error());
  root.children.push_back(std::move(*outlet));
  return root;
}

}  // namespace qel_base::avatar
