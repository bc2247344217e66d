/*
 * Implements a tab bar whose state lives in three reactive slots and whose drawing is left to the
 * host's native control. Values arrive by name as JSON, as a memo to follow, or merged from a
 * whole props record, and all of them end up in the same slots. Building the view turns the slots
 * into signals and attaches bindings that read them, so a later write reaches the native control
 * through its props. In the other direction, the control's change event is checked, matched to the
 * node that hosts this bar, and queued as a component event with the chosen index.
 */
#include "qel_core/services/tab_bar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "qel_core/components/library/library.h"
#include "qel_core/ambient/token_colors.h"
#include "qel_core/components/flow/builder.h"
#include "qel_core/element/json_host.h"
#include "qel_core/runtime/json_host.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/state/component_delivery.h"
#include "qel_core/state/component_requests.h"
#include "qel_core/state/core_state.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::services {

namespace c = qel_core::components;
namespace r = reactive;
namespace m = messages;
using messages::PropKind;

namespace {

constexpr std::string_view kPropsLogTarget = "qel_core::element::once";
constexpr size_t kItemsReserve = 1024;
constexpr std::string_view kItemsProp = "items";
constexpr std::string_view kSelectedIndexProp = "selectedIndex";
constexpr std::string_view kHiddenProp = "hidden";
// The script names a component event by its handler prop: "change" is
// "onChange".
constexpr std::string_view kChangeHandler = "onChange";

// Only the title is required. The field readers return two layers: the outer one carries a decode
// error, the inner one says whether the field was there. An absent title is therefore its own
// error, while an absent icon or badge just stays empty in the item.
decode::DecodeResult<TabBarItem> decode_tab_item(decode::Input in) {
  if (in.host.kind(in.value) != decode::ValueKind::Object)
    return std::unexpected(decode::expected_error("an object", in));
  auto title = decode::field_string(in, "title");
  if (!title) return std::unexpected(std::move(title.error()));
  if (!*title) return std::unexpected(std::string(kTitleMissing));
  TabBarItem item;
  // The first star opens the decode result, the second the optional inside it; both were checked
  // above.
  item.title = std::move(**title);
  auto icon = decode::field_opt_icon(in, "icon");
  if (!icon) return std::unexpected(std::move(icon.error()));
  item.icon = std::move(icon->value);
  auto selected = decode::field_opt_icon(in, "selectedIcon");
  if (!selected) return std::unexpected(std::move(selected.error()));
  item.selected_icon = std::move(selected->value);
  auto badge = decode::field_string(in, "badge");
  if (!badge) return std::unexpected(std::move(badge.error()));
  item.badge = std::move(*badge);
  return item;
}

// An icon under its keys: a symbol name under the first, an SVG text under
// the second, both for an icon that has both.
void icon_json(qel_util::json::JsonObject& out, const std::optional<decode::IconSpec>& icon, const char* symbol_key,
               const char* svg_key) {
  if (!icon) return;
  // The kind decides, not which texts are filled in. An icon of kind Symbol that also carries an
  // SVG text writes only its symbol, and an icon without any text adds no key.
  if (icon->kind != decode::IconSpec::Kind::Svg && icon->symbol) out[symbol_key] = *icon->symbol;
  if (icon->kind != decode::IconSpec::Kind::Symbol && icon->svg) out[svg_key] = *icon->svg;
}

// The signal is created under whichever owner is current, so a caller that needs a particular
// lifetime has to enter that owner first. value_eq is handed over as the signal's comparison.
template <class T>
m::PropSlot own_slot(T value) {
  const r::ReactiveHandle h = r::create_signal(r::make_value<T>(std::move(value)), r::Equality::Custom, m::value_eq<T>);
  return m::PropSlot{h.index, h.generation, m::PropSlot::Kind::OwnSignal};
}

bool same_text(const decode::SharedString& a, const decode::SharedString& b) {
  // Two absent texts are equal, and an absent one differs from an empty one. Past this line both
  // pointers are set, and the contents are compared rather than the addresses.
  if (!a || !b) return !a && !b;
  return *a == *b;
}
bool same_icon(const std::optional<decode::IconSpec>& a, const std::optional<decode::IconSpec>& b) {
  if (!a || !b) return !a && !b;
  return a->kind == b->kind && same_text(a->symbol, b->symbol) && same_text(a->svg, b->svg);
}

// A native prop of the host-drawn element: its name and the JSON value it
// follows (its reads are tracked, so the prop is set again on a change).
template <class F>
class NativePropBinding final : public c::PropBinding {
 public:
  NativePropBinding(std::string_view name, F value)
      : name_(std::make_shared<const std::string>(name)), value_(std::move(value)) {}
  // The value is read first, so a failed read returns before the element's props are touched.
  r::Done apply(c::ElementProps& props) override {
    std::expected<qel_util::JsonValue, r::Failure> value = value_();
    if (!value) return std::unexpected(std::move(value.error()));
    messages::PropValue prop;
    prop.kind = messages::to_byte(PropKind::NativeComponentProp);
    prop.name = name_;
    // The type is erased here, so whoever reads the payload has to know it is a JsonValue. The
    // shared pointer still destroys it as one.
    prop.payload = std::shared_ptr<const void>(std::make_shared<const qel_util::JsonValue>(std::move(*value)));
    // The key has to be derived while the prop is whole, since the next line moves the prop away.
    c::PropKey key = c::PropKey::of(prop);
    c::set_prop_entry(props.entries, c::PropEntry{std::move(key), std::move(prop)});
    return {};
  }

 private:
  messages::SharedText name_;
  F value_;
};

// Deduces the type of the callable, so that a lambda can be passed without naming its type.
template <class F>
qel_util::Rc<c::PropBinding> native_prop(std::string_view name, F value) {
  return qel_util::Rc<c::PropBinding>(new NativePropBinding<F>(name, std::move(value)));
}

// The native control's events, handed to the tab bar.
class NativeEventHandler final : public c::EventHandler {
 public:
  explicit NativeEventHandler(TabBar* bar) : bar_(bar) {}
  void call(const records::EventPayload& payload) override {
    // A payload that is not JSON is ignored.
    if (const auto* json = std::get_if<records::Json>(&payload)) bar_->native_event(json->value);
  }

 private:
  // Not owned: the bar has to outlive the handler made in its view.
  TabBar* bar_;
};

style::DeclarationEntry declaration(style::PropertyId property, std::string_view value) {
  return style::DeclarationEntry{property, style::parse_declaration(property, style::StyleInput::str(value))};
}

// The view is being made: the slot becomes its own signal (a memo's value
// followed into a local signal while the memo lives).
template <class T>
void make_slot(m::PropSlot& slot) {
  std::expected<m::PropSlot, r::Failure> made = m::to_signal<T>(slot);
  // There is no view to show without a signal behind the slot, so a failure stops here. The next
  // line dereferences the result and relies on that.
  if (!made) qel_util::invariant_stop(made.error().text);
  slot = *made;
}

// A slot merged from a props record: an own signal's current value goes
// into the instance's own signal, another handle replaces the instance's.
template <class T>
void merge_slot(m::PropSlot& into, r::ReactiveHandle own, const m::PropSlot& from) {
  // Merging a slot with itself has nothing to carry over.
  if (from.handle() == into.handle()) return;
  // The slot may be pointing at a handle from an earlier merge or binding. It is turned back to
  // the instance's own signal first, so that the value is written there and not into the foreign
  // handle.
  if (from.kind == m::PropSlot::Kind::OwnSignal) into = {own.index, own.generation, m::PropSlot::Kind::OwnSignal};
  std::expected<void, r::Failure> merged = m::set_from_prop<T>(into, from);
  // A failure marked silent is let pass; any other one stops.
  if (!merged && !merged.error().silent) qel_util::invariant_stop(merged.error().text);
}

}  // namespace

// Reads the whole list or nothing: the first bad item ends the decoding, and the items read so far
// are dropped with it.
decode::DecodeResult<TabBarItems> decode_tab_items(decode::Input in) {
  auto length = in.host.array_length(in.value);
  if (!length) return std::unexpected(std::move(length.error()));
  // An empty inner value means the input is not an array, as opposed to an array of length zero,
  // which gives an empty list.
  if (!*length) return std::unexpected(decode::expected_error("an array", in));
  TabBarItems items;
  // The length comes from the input, so it is capped for the allocation only. A length of 5000
  // reserves 1024 places and the vector grows as the rest are read.
  items.reserve(std::min<uint64_t>(**length, kItemsReserve));
  for (uint64_t i = 0; i < **length; ++i) {
    auto element = in.host.element(in.value, static_cast<uint32_t>(i));
    if (!element) return std::unexpected(std::move(element.error()));
    // Holds the element for the length of one pass, as the decoding below reads through it.
    const decode::OwnedValue held(in.host, *element);
    auto item = decode_tab_item(held.input());
    // The position is added to the message, counted from zero, so an error in the third item names
    // index 2.
    if (!item) return std::unexpected(decode::index_prefix(i, item.error()));
    items.push_back(std::move(*item));
  }
  return items;
}

qel_util::JsonValue tab_items_json(const TabBarItems& items) {
  qel_util::json::JsonArray out;
  out.reserve(items.size());
  for (const TabBarItem& item : items) {
    qel_util::json::JsonObject entry;
    entry["title"] = item.title;
    icon_json(entry, item.icon, "icon", "svg");
    icon_json(entry, item.selected_icon, "selectedIcon", "selectedSvg");
    // Without a badge the key is left out instead of being written as null.
    if (item.badge) entry["badge"] = *item.badge;
    out.emplace_back(std::move(entry));
  }
  return qel_util::JsonValue(std::move(out));
}

bool operator==(const TabBarItem& a, const TabBarItem& b) {
  return a.title == b.title && a.badge == b.badge && same_icon(a.icon, b.icon) &&
         same_icon(a.selected_icon, b.selected_icon);
}

TabBarProps make_tab_bar_props() {
  // The three signals are created between entering and leaving an owner of their own, so they do
  // not hang on the owner that happens to be current when a bar is made.
  r::NewOwnerGuard guard = r::enter_new_owner();
  guard.armed = false;
  // The defaults are no items, index 0 and not hidden; clearing a prop by name goes back to the
  // same values.
  TabBarProps props{own_slot<TabBarItems>({}), own_slot<uint32_t>(0), own_slot<bool>(false)};
  r::leave_new_owner(guard);
  return props;
}

// own_ remembers the handles of the first signals, in the order items, selected index, hidden,
// even after a slot is pointed elsewhere. set_props relies on that order. own_ is filled from
// props_, so the class has to declare props_ before it.
TabBar::TabBar(state::CoreState* core)
    : LibraryComponent(kTabBarTypeName),
      core_(core),
      props_(make_tab_bar_props()),
      own_{props_.items.handle(), props_.selected_index.handle(), props_.hidden.handle()} {}

// Maps a prop name to its slot. A null result is how both callers recognise an unknown name.
m::PropSlot* TabBar::slot(std::string_view name) {
  if (name == kItemsProp) return &props_.items;
  if (name == kSelectedIndexProp) return &props_.selected_index;
  if (name == kHiddenProp) return &props_.hidden;
  return nullptr;
}

std::expected<bool, std::string> TabBar::set_named_prop(std::string_view name, const qel_util::JsonValue* value) {
  m::PropSlot* target = slot(name);
  if (target == nullptr) return unknown_prop(name);
  // A named value replaces a binding the view has not followed yet.
  const size_t at = static_cast<size_t>(target - &props_.items);
  if (!view_state_.built()) *target = {own_[at].index, own_[at].generation, m::PropSlot::Kind::OwnSignal};
  runtime::ContextJsonHost host;
  // A null value is pushed as a default JSON value so that the input can be formed; the branches
  // below do not decode it when clearing.
  const decode::Input in{host, element::push_node(host, value ? *value : qel_util::JsonValue())};
  const bool cleared = value == nullptr;
  r::Done written;
  if (target == &props_.items) {
    // Clearing skips the decoder and uses an empty list. A decode error returns before the write,
    // so the signal keeps the value it had.
    auto items = cleared ? decode::DecodeResult<TabBarItems>() : decode_tab_items(in);
    if (!items) return std::unexpected(std::move(items.error()));
    written = r::write_typed<TabBarItems>(target->handle(), std::move(*items));
  } else if (target == &props_.selected_index) {
    auto index = cleared ? decode::DecodeResult<uint32_t>(0) : decode::expect_u32(in);
    if (!index) return std::unexpected(std::move(index.error()));
    written = r::write_typed<uint32_t>(target->handle(), *index);
  } else {
    auto hidden = cleared ? decode::DecodeResult<bool>(false) : decode::expect_bool(in);
    if (!hidden) return std::unexpected(std::move(hidden.error()));
    written = r::write_typed<bool>(target->handle(), *hidden);
  }
  // A refused write is treated as a disposed signal, which is a broken invariant and not an input
  // error to hand back to the caller.
  if (!written) qel_util::invariant_stop(kDisposedProp);
  // The signals carry the change to the native props; the instance itself
  // shows nothing new.
  return false;
}

// Only records which memo to follow. The slot becomes a signal later, when the view is made, and
// once the props are closed the binding is refused with the slot left as it was.
std::expected<void, std::string> TabBar::bind_prop(std::string_view name, r::ReactiveHandle memo) {
  m::PropSlot* target = slot(name);
  if (target == nullptr) return unknown_prop(name);
  if (std::optional<std::string> refusal = props_closed()) return std::unexpected(std::move(*refusal));
  *target = {memo.index, memo.generation, m::PropSlot::Kind::FollowsBinding};
  return {};
}

void TabBar::set_props(r::ValueRef props) {
  // A value of another type yields null and is ignored without an error.
  const TabBarProps* given = r::value_as<TabBarProps>(props);
  if (given == nullptr) return;
  apply_props(kPropsLogTarget, [&] {
    merge_slot<TabBarItems>(props_.items, own_[0], given->items);
    merge_slot<uint32_t>(props_.selected_index, own_[1], given->selected_index);
    merge_slot<bool>(props_.hidden, own_[2], given->hidden);
  });
}

std::optional<c::ElementBuilder> TabBar::view() {
  return c::build_view<std::optional<c::ElementBuilder>>(view_state_, [this](uint32_t) {
    // Has to come before the handles are read below, because this step may replace the handle in a
    // slot.
    make_slot<TabBarItems>(props_.items);
    make_slot<uint32_t>(props_.selected_index);
    make_slot<bool>(props_.hidden);

    std::expected<ambient::EnvironmentRead, r::Failure> environment = ambient::read_environment();
    if (!environment) qel_util::invariant_stop(environment.error().text);
    // The view's root is the host element itself; the bar is its one child.
    c::ElementBuilder root;
    root.element_kind = c::element_kind::kView;
    c::ElementBuilder bar;
    // When the host does not draw controls, the bar is a hidden plain view. It returns early, so
    // no native props are bound and no event handler is attached.
    if (!ambient::host_draws_controls(*environment)) {
      bar.element_kind = c::element_kind::kView;
      bar.style.entries.push_back(declaration(style::PropertyId::Display, "none"));
      root.children.push_back(std::move(bar));
      return std::optional<c::ElementBuilder>(std::move(root));
    }
    bar.element_kind = c::element_kind::kNative;
    messages::PropValue component;
    component.kind = messages::to_byte(PropKind::Component);
    component.payload = std::make_shared<const std::string>(kTabBarElement);
    c::PropKey key = c::PropKey::of(component);
    c::set_prop_entry(bar.props.entries, c::PropEntry{std::move(key), std::move(component)});
    bar.style.entries.push_back(declaration(style::PropertyId::PointerEvents, "box-none"));

    // Taken after the slots became signals and captured by value, so the prop readers need no
    // pointer to the bar.
    const r::ReactiveHandle items = props_.items.handle();
    const r::ReactiveHandle index = props_.selected_index.handle();
    const r::ReactiveHandle hidden = props_.hidden.handle();
    // The read happens inside the binding and not while the view is built. Each prop thus follows
    // its own signal: a new selected index sets selectedIndex again and does not serialize the
    // items.
    bar.prop_bindings.push_back(native_prop("items", [items]() -> std::expected<qel_util::JsonValue, r::Failure> {
      auto value = r::get<TabBarItems>(items, "a prop");
      if (!value) return std::unexpected(std::move(value.error()));
      return tab_items_json(*value);
    }));
    bar.prop_bindings.push_back(
        native_prop("selectedIndex", [index]() -> std::expected<qel_util::JsonValue, r::Failure> {
          auto value = r::get<uint32_t>(index, "a prop");
          if (!value) return std::unexpected(std::move(value.error()));
          return qel_util::JsonValue(*value);
        }));
    bar.prop_bindings.push_back(native_prop("hidden", [hidden]() -> std::expected<qel_util::JsonValue, r::Failure> {
      auto value = r::get<bool>(hidden, "a prop");
      if (!value) return std::unexpected(std::move(value.error()));
      return qel_util::JsonValue(*value);
    }));
    auto token = [](const char* name) {
      // The memo is created once per token, outside the returned reader, so applying the prop
      // again reads the same memo instead of making another.
      const r::ReactiveHandle memo = ambient::token_color_memo(name);
      return [memo]() { return r::get<qel_util::JsonValue>(memo, "a memo"); };
    };
    bar.prop_bindings.push_back(native_prop("tint", token("primary")));
    // The background token is bound on Android only, whereas the tint is bound on each platform
    // whose host draws the controls.
    if (environment->platform == ambient::PlatformOs::Android)
      bar.prop_bindings.push_back(native_prop("background", token("background")));
    bar.handlers.push_back(c::HandlerEntry{records::to_byte(records::EventKind::NativeEvent),
                                            c::EventHandlerRef(new NativeEventHandler(this)),
                                            r::current_owner_handle(), std::nullopt});
    root.children.push_back(std::move(bar));
    return std::optional<c::ElementBuilder>(std::move(root));
  });
}

// Turns a native change event into onChange for the script. Events with another name, or with a
// value that is not a whole number from zero up, are dropped silently.
void TabBar::native_event(const qel_util::JsonValue& event) {
  const qel_util::JsonValue* name = event.get("name");
  if (name == nullptr || !name->as_string() || *name->as_string() != "change") return;
  const qel_util::JsonValue* value = event.get("value");
  const std::optional<double> number = value ? value->as_f64() : std::nullopt;
  // Written as a negated comparison so that NaN is refused along with negative numbers. 2.5 is
  // refused because trunc gives 2, while 2.0 passes.
  if (!value || !value->is_number() || !number || !(*number >= 0) || std::trunc(*number) != *number) return;
  if (core_ == nullptr) return;
  // The event is addressed to this instance's host element.
  records::NodeId host = 0;
  // The bar does not know its own node, so the instances are searched for the one that holds this
  // very object. Zero stands for not found, and the event is then dropped.
  for (const auto& [id, instance] : core_->components.instances) {
    const auto* box = instance ? std::get_if<c::ComponentObjectBox>(&instance->object) : nullptr;
    if (box && box->object.get() == this) host = id;
  }
  if (host == 0) return;
  qel_util::json::JsonObject payload;
  // Converting a double beyond the 32-bit range would be undefined, so a finite number is wrapped
  // first: 3 stays 3 and 4294967297 becomes 1.
  payload["index"] = qel_util::JsonValue(static_cast<uint32_t>(std::fmod(*number, 4294967296.0)));
  if (!core_->reactive_runtime) return;
  // Makes the core's runtime current until the function returns; it has to be in place before the
  // event is queued.
  r::RuntimeScope scope(*core_->reactive_runtime);
  r::queue_component_event(host, std::make_unique<component_requests::JsonEventBox>(
                                     std::string(kChangeHandler), qel_util::JsonValue(std::move(payload))));
}

// Describes the component type to the runtime, with a factory that makes a new bar on each call.
c::ComponentEntry tab_bar_entry(state::CoreState& core) {
  auto record = std::make_shared<c::ComponentTypeRecord>();
  record->type_name = std::string(kTabBarTypeName);
  // The factory keeps this plain pointer and passes it to each bar, so the core has to outlive
  // both the entry and the bars made from it.
  state::CoreState* target = &core;
  return c::ComponentEntry{
      .type_id = r::type_id<TabBar>(),
      .type_name = std::string(kTabBarTypeName),
      .record = std::move(record),
      .make = [target] { return std::unique_ptr<c::ComponentObject>(new TabBar(target)); },
  };
}

}  // namespace qel_core::services
