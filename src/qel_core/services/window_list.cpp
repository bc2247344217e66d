/*
 * Keeps the window list and the registry of built window elements as two signals of the reactive
 * runtime, and turns window items into element rows. The root flow reads the list and has
 * `build_window_row` build a row for an item: a native window element on desktop systems outside a
 * terminal, or else the window's content in place. A native element enters itself in the registry,
 * provides its `WindowContext` to its content and routes window reports into the window's signals.
 * A close request sets the row's latch, which hides the element until the window's `open` source
 * turns false and clears it.
 */
#include "qel_core/services/window_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "qel_core/components/flow/element_flow_impl.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline flow {
// The instantiation sits here because this file includes the flow's implementation header; code
// that sees just the declarations can link against it.
template class ElementFlow<services::WindowItemTraits>;
}  // namespace qel_core::components::flow

namespace qel_core::services {

namespace c = qel_core::components;
using executor::BorrowFlag;

namespace {

constexpr std::string_view kSignalWord = "a signal";
constexpr std::string_view kSignalTypeMessage = "a signal holds its type";
// The element kind of a window's root element.
constexpr uint8_t kWindowElementKind = c::element_kind::kModal;
// The handler tags of a window element: its window reports, and the
// dismissal that asks it to close.
constexpr uint8_t kWindowEventTag = static_cast<uint8_t>(records::EventKind::Window);
constexpr uint8_t kDismissTag = static_cast<uint8_t>(records::EventKind::Dismiss);

// The key types are empty: their type ids are what tells the two signals apart in the runtime's
// table.
struct WindowListKey {};
struct WindowRegistryKey {};

// A signal of the service map, made under no owner on first use.
template <class Key, class Value>
r::ReactiveHandle service_signal() {
  r::ReactiveRuntime& rt = r::current_runtime();
  constexpr r::TypeId key = r::type_id<Key>();
  for (const auto& [k, handle] : rt.runtime_contexts) {
    if (k == key) return handle;
  }
  // Made under the owner of whichever component asks first, the signal would be disposed with that
  // component, and the table would go on handing out a dead handle.
  r::EnterOwnerGuard none = r::enter_owner(r::OptionalHandle{});
  const r::BatchToken batch = r::begin_batch();
  const r::ReactiveHandle made =
      r::create_signal(r::make_value<Value>(std::make_shared<const typename Value::element_type>()),
                       r::Equality::Always, nullptr);
  r::end_batch(batch);
  r::restore_owner(none);
  // Later calls find the signal through this entry; without it each call would make another one.
  rt.runtime_contexts.emplace_back(key, made);
  return made;
}

// Callers use the failed result right after this call, so it must not return.
void stop_dead_signal() { qel_util::invariant_stop(std::string(kSignalWord) + std::string(r::kDisposedSuffix)); }

// Writes a typed value through the write check when the signal lives.
template <class T>
void write_if_alive(std::optional<r::ReactiveHandle> signal, T value) {
  // A missing or dead signal is skipped silently, which suits cleanups and late window reports.
  // `T` has to be the exact type the signal stores, so callers name it and do not leave it to
  // deduction.
  if (signal && r::current_runtime().alive(*signal)) (void)r::write_typed<T>(*signal, std::move(value), kSignalWord);
}

// Replaces the registry's value with what `edit` makes of a copy of it.
template <class Edit>
void edit_registry(r::ReactiveHandle registry, Edit edit) {
  std::expected<r::ValueRef, r::Failure> taken = r::take_value(registry);
  if (!taken) stop_dead_signal();
  const WindowEntriesRef* entries = r::value_as<WindowEntriesRef>(*taken);
  if (entries == nullptr) qel_util::invariant_stop(kSignalTypeMessage);
  // The edit works on a fresh copy, so a list that someone already holds stays as it was. A null
  // pointer counts as an empty list.
  auto next = std::make_shared<WindowEntries>(*entries ? **entries : WindowEntries{});
  edit(*next);
  r::set_value(registry, r::make_value<WindowEntriesRef>(std::move(next)));
}

// An entry holds either finished attributes or a function that makes them. The function runs anew
// whenever the configuration is computed, and an empty one is skipped, as calling it would throw.
void apply_entry(style::WindowAttributes& into, const WindowAttributeEntry& entry) {
  if (const auto* ready = std::get_if<style::WindowAttributes>(&entry)) {
    style::window_value(into, *ready);
  } else if (const auto& make = std::get<std::function<style::WindowAttributes()>>(entry)) {
    style::window_value(into, make());
  }
}

// The window reports reach the element as window events: a close request
// carries its reason.
class WindowEventHandler final : public c::EventHandler {
 public:
  WindowEventHandler(WindowContext window, std::function<void(uint8_t)> on_flag_report)
      : window_(std::move(window)), on_flag_report_(std::move(on_flag_report)) {}
  void call(const records::EventPayload& payload) override {
    const auto* event = std::get_if<records::WindowEvent>(&payload);
    // Payloads of another type and window events with another code end here; for a close request,
    // the event's argument becomes the reason byte.
    if (event == nullptr || event->code != records::WindowEvent::kCloseRequested) return;
    handle_window_report(window_, on_flag_report_, WindowReport{.type = WindowReport::kClose, .byte = event->argument});
  }

 private:
  WindowContext window_;
  std::function<void(uint8_t)> on_flag_report_;
};

class CloseForward final : public c::EventHandler {
 public:
  explicit CloseForward(WindowCloseRequestRef close) : close_(std::move(close)) {}
  // The reason handed on for a dismissal is 0. It goes through the same close request as the
  // window's own reports, so it sets the same latch.
  void call(const records::EventPayload&) override { (*close_)(0); }

 private:
  WindowCloseRequestRef close_;
};

// Shares ownership of the props because it is used after `build_window_element` has returned. Each
// `apply` computes the configuration again from those props and the current overrides, into a new
// object.
class WindowConfigBinding final : public c::PropBinding {
 public:
  WindowConfigBinding(std::shared_ptr<const WindowElementProps> props, r::ReactiveHandle overrides)
      : props_(std::move(props)), overrides_(overrides) {}
  r::Done apply(c::ElementProps& props) override {
    // Extras that are already there are kept, and just their window attributes are replaced.
    if (!props.extras) props.extras = std::make_unique<c::PropExtras>();
    props.extras->window_attributes =
        std::make_shared<const style::WindowAttributes>(window_config(*props_, overrides_));
    return {};
  }

 private:
  std::shared_ptr<const WindowElementProps> props_;
  r::ReactiveHandle overrides_;
};

// Makes a complete set of five signals for a window that brings no usable earlier ones. State,
// insets, flag reports and overrides each get a comparison of their own type, which must match the
// type of the value stored.
WindowStateHandles make_state_handles() {
  WindowStateHandles made;
  made.executor_link = r::create_signal(r::make_value<WindowExecutorLink>(), r::Equality::Always, nullptr);
  made.state = r::create_signal(r::make_value<std::optional<ambient::WindowState>>(), r::Equality::Custom,
                                ambient::window_state_equal);
  made.insets = r::create_signal(r::make_value<ambient::Edges>(), r::Equality::Custom, r::equal_as<ambient::Edges>);
  made.flag_report = r::create_signal(r::make_value<ambient::WindowEventPulse>(), r::Equality::Custom,
                                      r::equal_as<ambient::WindowEventPulse>);
  made.attribute_overrides = r::create_signal(r::make_value<style::WindowAttributes>(), r::Equality::Custom,
                                              r::equal_as<style::WindowAttributes>);
  return made;
}

c::ElementBuilder shown_while(c::ConditionRef condition, c::RenderRef children) {
  return c::make_builder(c::Show{std::move(condition), c::RenderRef(), std::move(children)});
}

}  // namespace

void WindowCloseRequest::operator()(uint8_t reason) const {
  // The latch is set before the callback runs, so the callback already finds the window marked as
  // closed. A request without a latch just calls the callback; a dead latch is an invariant
  // failure here and not skipped as in `write_if_alive`.
  if (latch) {
    if (!r::current_runtime().alive(*latch)) stop_dead_signal();
    (void)r::write_typed<bool>(*latch, true, kSignalWord);
  }
  if (on_close) on_close(reason);
}

bool WindowItemTraits::same_key(const StrRef& a, const StrRef& b) {
  // Sharing one buffer proves equality without reading the text. Different buffers can still hold
  // the same text, so the text decides otherwise.
  if (a.shared() && a.shared() == b.shared()) return true;
  return a.view() == b.view();
}

// Hashes the text and not the buffer, since equal texts in different buffers count as the same
// key.
size_t WindowItemTraits::hash(const StrRef& key) { return std::hash<std::string_view>{}(key.view()); }

r::ReactiveHandle window_list_signal() { return service_signal<WindowListKey, WindowItemsRef>(); }

// Returns a copy of the list, empty when the signal holds a null pointer. Changes to it take
// effect through `set_window_items`, which replaces the whole list.
WindowItems window_items() {
  std::expected<WindowItemsRef, r::Failure> list = r::get<WindowItemsRef>(window_list_signal(), kSignalWord, true);
  if (!list) qel_util::invariant_stop(r::panic_message(list.error()));
  return *list ? **list : WindowItems{};
}

void set_window_items(WindowItems items) {
  r::set_value(window_list_signal(), r::make_value<WindowItemsRef>(std::make_shared<const WindowItems>(std::move(items))));
}

r::ReactiveHandle window_registry_signal() { return service_signal<WindowRegistryKey, WindowEntriesRef>(); }

// Also a copy: the registry itself changes through `edit_registry`.
WindowEntries window_entries() {
  std::expected<WindowEntriesRef, r::Failure> list = r::get<WindowEntriesRef>(window_registry_signal(), kSignalWord, false);
  if (!list) qel_util::invariant_stop(kSignalTypeMessage);
  return *list ? **list : WindowEntries{};
}

qel_util::Rc<WindowFlow> make_root_window_flow() {
  // The source has no failure to return, because `window_items` stops by itself when the list
  // cannot be read.
  WindowFlow::Source source = []() -> std::expected<WindowItems, r::Failure> { return window_items(); };
  return qel_util::Rc<WindowFlow>(new WindowFlow(
      std::move(source), [](r::ReactiveHandle item, r::ReactiveHandle) { return build_window_row(item); },
      /*in_order=*/true));
}

// A window shows while its source is open and its latch is unset. For example, with `open` true a
// close request sets the latch and hides the window, although the source still says open; when
// `open` turns false the latch is cleared, so the next true shows the window again. Without an
// `open` function nothing here clears the latch, and a closed window stays closed.
bool window_shown(const std::function<bool()>& open, r::ReactiveHandle latch) {
  if (!open || open()) {
    std::expected<bool, r::Failure> closed = r::get<bool>(latch, kSignalWord, true);
    if (!closed) stop_dead_signal();
    return !*closed;
  }
  // Closed windows open again once their source turned false.
  r::untracked([&] { write_if_alive<bool>(latch, false); });
  return false;
}

RenderResult build_window_row(r::ReactiveHandle item_signal) {
  std::expected<WindowItem, r::Failure> item = r::get<WindowItem>(item_signal, kSignalWord, false);
  if (!item) return std::unexpected(std::move(item.error()));
  // The row takes over the item's owner and disposes it when the row itself is cleaned up.
  r::on_cleanup(r::make_cleanup([owner = item->owner] { r::dispose_owner_handle(owner); }));

  auto props = std::make_shared<WindowElementProps>();
  std::function<bool()> open;
  {
    WindowRecord& record = *item->record;
    // The write borrow ends with this block, before the copied callbacks can run, so that they do
    // not run while the record is still borrowed.
    BorrowFlag::Write write(record.borrow);
    props->base = record.base;
    props->modifiers = record.modifiers;
    // The pending entries are moved out and the record is left with none. They live on in the
    // row's props, so each showing of this row applies them again, while a later row of the same
    // record does not get them.
    props->pending = std::exchange(record.pending, {});
    props->on_close = record.on_close;
    props->on_flag_report = record.on_flag_report;
    props->content = record.content;
    props->earlier = record.earlier;
    open = record.open;
  }
  props->id = item->id;

  std::expected<ambient::AmbientEnvironment, r::Failure> env = ambient::environment();
  if (!env) qel_util::invariant_stop(ambient::kEnvironmentMessage);
  bool native = false;
  // The idiom is looked up on these three systems alone; elsewhere `native` stays false without
  // asking. A terminal on a desktop system is not native either.
  if (env->os == ambient::PlatformOs::Macos || env->os == ambient::PlatformOs::Windows ||
      env->os == ambient::PlatformOs::Linux) {
    std::expected<ambient::Idiom, r::Failure> idiom = ambient::property<ambient::Idiom>(ambient::Property::EffectiveIdiom);
    if (!idiom) qel_util::invariant_stop(ambient::kEnvironmentBeforeComponentsMessage);
    native = *idiom != ambient::Idiom::Terminal;
  }

  std::vector<ElementBuilder> row;
  if (native) {
    // The latch belongs to the row and not to the element it hides. Made inside
    // `build_window_element`, it would start unset at each showing and could not keep the window
    // closed.
    const r::ReactiveHandle latch = r::create_signal(r::make_value<bool>(false), r::Equality::Custom, r::equal_as<bool>);
    props->closed_latch = latch;
    std::shared_ptr<const WindowElementProps> shared = std::move(props);
    row.push_back(shown_while(
        c::make_condition([open, latch]() -> std::expected<bool, r::Failure> { return window_shown(open, latch); }),
        // Each showing builds the element anew from the row's props.
        c::make_render([shared] { return build_window_element(*shared); })));
  } else if (props->content) {
    // Without a native window there is no latch: the content follows `open` alone, and shows
    // constantly when there is no such function.
    c::ConditionRef condition;
    if (open) condition = c::make_condition([open]() -> std::expected<bool, r::Failure> { return open(); });
    row.push_back(open ? shown_while(std::move(condition), c::make_render(props->content))
                       : c::make_builder(c::Show{true, c::RenderRef(), c::make_render(props->content)}));
  } else {
    // With nothing to show, a `Show` fixed at false still gives the row its one builder, as in the
    // other branches.
    row.push_back(c::make_builder(c::Show{false, c::RenderRef(), c::RenderRef()}));
  }
  return row;
}

RenderResult build_window_element(WindowElementProps props) {
  // Earlier handles are taken over just when the set is complete, so that whoever holds them stays
  // connected to the window; a partial set is replaced as a whole. The dereference of
  // `attribute_overrides` further down relies on this.
  const WindowStateHandles handles = props.earlier && props.earlier->complete() ? *props.earlier : make_state_handles();
  // The handles can serve another showing, so the overrides are emptied when this one ends and do
  // not carry over.
  r::on_cleanup(r::make_cleanup([overrides = handles.attribute_overrides] {
    write_if_alive<style::WindowAttributes>(overrides, style::WindowAttributes{});
  }));

  WindowContext window;
  window.close = std::make_shared<const WindowCloseRequest>(WindowCloseRequest{props.on_close, props.closed_latch});
  // The element's own copy of the id: its registry entry is found by it.
  window.id = StrRef::copy_of(props.id.view());
  window.state = handles;

  const r::ReactiveHandle registry = window_registry_signal();
  edit_registry(registry, [&](WindowEntries& entries) { entries.push_back({window.close, window.id, handles}); });
  r::on_cleanup(r::make_cleanup([registry, id = window.id] {
    // `edit_registry` stops on a dead signal, so a cleanup that runs after the registry is gone
    // has to leave early.
    if (!r::current_runtime().alive(registry)) return;
    edit_registry(registry, [&](WindowEntries& entries) {
      // Compares buffers and not text: if two elements are registered under the same id text, each
      // cleanup removes just its own entry.
      std::erase_if(entries, [&](const WindowEntry& e) { return e.id.shared() == id.shared(); });
    });
  }));
  // This has to come before `content()` runs below, so that the content can find its window.
  r::provide_context(r::type_id<WindowContext>(), r::make_value<WindowContext>(window));

  ElementBuilder element;
  element.element_kind = kWindowElementKind;
  const r::OptionalHandle owner = r::current_owner_handle();
  element.handlers.push_back(
      {kWindowEventTag, c::EventHandlerRef(new WindowEventHandler(window, props.on_flag_report)), owner, {}});
  element.handlers.push_back({kDismissTag, c::EventHandlerRef(new CloseForward(window.close)), owner, {}});
  // Copied out first, because the props are moved into the binding by the next statement.
  std::function<RenderResult()> content = props.content;
  element.prop_bindings.push_back(qel_util::Rc<c::PropBinding>(new WindowConfigBinding(
      std::make_shared<const WindowElementProps>(std::move(props)), *handles.attribute_overrides)));
  if (content) {
    RenderResult children = content();
    // On a failure the registry entry made above is left to the cleanup already registered for it.
    if (!children) return std::unexpected(std::move(children.error()));
    for (ElementBuilder& child : *children) element.children.push_back(std::move(child));
  }
  std::vector<ElementBuilder> out;
  out.push_back(std::move(element));
  return out;
}

void handle_window_report(const WindowContext& window, const std::function<void(uint8_t)>& on_flag_report,
                          const WindowReport& report) {
  switch (report.type) {
    case WindowReport::kState:
      write_if_alive<std::optional<ambient::WindowState>>(window.state.state, report.state);
      return;
    case WindowReport::kInsets:
      write_if_alive<ambient::Edges>(window.state.insets, report.insets);
      return;
    case WindowReport::kFlag: {
      // The callback runs even when there is no pulse signal. The signal's life is checked after
      // it, so a callback that disposes the signal does no harm to the steps below.
      if (on_flag_report) on_flag_report(report.byte);
      const std::optional<r::ReactiveHandle> pulse = window.state.flag_report;
      if (!pulse || !r::current_runtime().alive(*pulse)) return;
      std::expected<ambient::WindowEventPulse, r::Failure> current =
          r::get<ambient::WindowEventPulse>(*pulse, kSignalWord, false);
      // A flag reported twice shows why the count matters: from count 4 and flag 2, another report
      // of 2 writes count 5 and flag 2, which differs from the old value.
      if (!current) return;
      // The counter moves on every report, so an unchanged flag notifies.
      write_if_alive<ambient::WindowEventPulse>(pulse, {current->count + 1, report.byte});
      return;
    }
    case WindowReport::kClose:
      if (window.close) (*window.close)(report.byte);
      return;
    // Report types not listed above are ignored.
    default:
      return;
  }
}

style::WindowAttributes window_config(const WindowElementProps& props, r::ReactiveHandle overrides) {
  // The layers go on in a fixed order: base, modifiers, pending entries, overrides. Modifiers
  // change the attributes in place, so each sees what the earlier ones did, and the overrides come
  // last so that they are laid over all the rest.
  style::WindowAttributes config = props.base;
  for (const auto& modify : props.modifiers) {
    if (modify) modify(config);
  }
  for (const WindowAttributeEntry& entry : props.pending) apply_entry(config, entry);
  std::expected<style::WindowAttributes, r::Failure> written = r::get<style::WindowAttributes>(overrides, kSignalWord, true);
  // Overrides that cannot be read are left out, and the configuration built so far is returned
  // without an error.
  if (written) style::window_value(config, *written);
  return config;
}

}  // namespace qel_core::services
