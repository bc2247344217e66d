/*
 * Builds the views of an accordion, which pass their state down through reactive contexts. The
 * root publishes its props and an emitter; an item derives open and disabled memos and a toggle
 * from them and publishes those; the trigger and panel below look up the item. A press runs the
 * toggle, which computes the next list and queues a change event. Nothing here writes the value
 * prop, so a panel opens or closes only when a new list arrives through that prop. The parent view
 * has to provide its context before a child looks it up.
 */
#include "qel_base/accordion/accordion.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/collapsible/reveal.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/json.h"

namespace qel_base::accordion {

namespace c = qel_core::components;
namespace st = qel_core::style;
namespace pr = qel_base::pressable;
using pressable::stop;
using qel_core::records::EventKind;

namespace {

constexpr std::string_view kMemoWord = "a memo";

// Returns a copy of the context, so callbacks can capture it by value. No provider gives nullopt,
// which callers treat as standing outside an accordion or item.
template <class T>
std::optional<T> lookup() {
  const T* context = r::value_as<T>(r::use_context(r::type_id<T>()));
  if (context == nullptr) return std::nullopt;
  return *context;
}

// Registers the context on the owner of the component's props instead of whichever owner is
// current, then puts the previous owner back so later reactive work is not attached to the wrong
// one.
template <class T>
void provide(const registry::TableComponent& component, T context) {
  const r::EnterOwnerGuard guard = r::enter_owner(component.props_owner());
  r::provide_context(r::type_id<T>(), r::make_value<T>(std::move(context)));
  r::restore_owner(guard);
}

// Stands in for an item's memos when there is no item, so the bindings can read a handle without a
// separate branch.
r::ReactiveHandle always_false() {
  return r::create_typed_memo<bool>([]() -> std::expected<bool, r::Failure> { return false; });
}

bool contains(const m::PlainTextList& list, std::string_view value) {
  return std::any_of(list.begin(), list.end(), [&](const m::ItemText& entry) { return entry.view() == value; });
}

// The list ["a", "b"] becomes {"value": ["a", "b"]}; an empty list still sends an empty array
// under the key.
qel_util::JsonValue change_payload(const m::PlainTextList& list) {
  qel_util::json::JsonArray values;
  for (const m::ItemText& entry : list) values.emplace_back(std::string(entry.view()));
  qel_util::json::JsonObject payload;
  payload["value"] = qel_util::JsonValue(std::move(values));
  return qel_util::JsonValue(std::move(payload));
}

// A row of the text-mode forms.
c::ElementBuilder row() {
  c::ElementBuilder out;
  out.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
  return out;
}

}  // namespace

// With ["a", "b"], toggling "a" gives ["b"] in either mode. Toggling "c" gives ["a", "b", "c"]
// when multiple is true and ["c"] when it is false. The input list is left unchanged, and removal
// takes the first match only.
m::PlainTextList toggled(const m::PlainTextList& list, std::string_view value, bool multiple) {
  const auto at = std::find_if(list.begin(), list.end(), [&](const m::ItemText& entry) { return entry.view() == value; });
  if (at != list.end()) {
    m::PlainTextList out = list;
    // The iterator points into the source list, so its offset is applied to the copy.
    out.erase(out.begin() + (at - list.begin()));
    return out;
  }
  m::ItemText entry(std::make_shared<const std::string>(value));
  if (!multiple) return m::PlainTextList{std::move(entry)};
  m::PlainTextList out = list;
  out.push_back(std::move(entry));
  return out;
}

// Without reveal, a closed panel simply leaves the layout. With reveal it is clipped and held at
// height zero, and is made invisible only once present turns false, so the closing motion can
// still be seen.
st::StyleEntries closed_styles(bool reveal, bool open, bool present) {
  using terminal::declaration;
  if (!reveal) {
    if (open) return {};
    return {declaration(st::PropertyId::Display, "none")};
  }
  // Clipping stays on while open too, since the height may still be growing towards its full size.
  st::StyleEntries out{declaration(st::PropertyId::Overflow, "hidden")};
  if (open) return out;
  out.push_back(declaration(st::PropertyId::Height, 0.0));
  out.push_back(declaration(st::PropertyId::PointerEvents, "none"));
  if (!present) out.push_back(declaration(st::PropertyId::Visibility, "hidden"));
  return out;
}

std::optional<c::ElementBuilder> accordion_view(registry::TableComponent& component) {
  const uint32_t instance = component.instance_id();
  AccordionContext context;
  // The emitter captures the instance number, not the component reference, so it can run after
  // this view function has returned.
  context.emit = std::make_shared<const std::function<void(const m::PlainTextList&)>>(
      [instance](const m::PlainTextList& list) { pr::queue_event(instance, "change", change_payload(list)); });
  context.value = pr::prop_handle(component, "value");
  context.multiple = pr::prop_handle(component, "multiple");
  context.disabled = pr::prop_handle(component, "disabled");
  provide(component, std::move(context));
  return pr::with_children(pr::fixed_role(c::ElementBuilder{}, pr::kRoleGroup), component);
}

std::optional<c::ElementBuilder> item_view(registry::TableComponent& component) {
  const r::ReactiveHandle value = pr::prop_handle(component, "value");
  const r::ReactiveHandle own_disabled = pr::prop_handle(component, "disabled");
  const std::optional<AccordionContext> root = lookup<AccordionContext>();

  AccordionItemContext context;
  // Open is derived from the root's list on each change, not stored in the item. An item outside
  // an accordion stays closed.
  context.open = r::create_typed_memo<bool>([root, value]() -> std::expected<bool, r::Failure> {
    if (!root) return false;
    auto mine = r::get_ref<m::PlainText>(value, m::kPropWord, true);
    if (!mine) return std::unexpected(std::move(mine.error()));
    auto list = r::get_ref<m::PlainTextList>(root->value, m::kPropWord, true);
    if (!list) return std::unexpected(std::move(list.error()));
    return contains(**list, (*mine)->view());
  });
  // The item's own flag comes first. If it is true, or reading it failed, that result is returned
  // and the root's flag is not consulted; otherwise the root decides.
  context.disabled = r::create_typed_memo<bool>([root, own_disabled]() -> std::expected<bool, r::Failure> {
    std::expected<bool, r::Failure> off = pr::read_bool(own_disabled);
    if (!off || *off || !root) return off;
    return pr::read_bool(root->disabled);
  });
  context.toggle = std::make_shared<const std::function<void()>>([root, value] {
    if (!root) return;
    // A press needs the current values once; reading them untracked keeps the running handler from
    // subscribing to them. If one of the reads fails, no event is sent.
    r::untracked([&] {
      auto mine = r::get<m::PlainText>(value, m::kPropWord, false);
      auto list = r::get<m::PlainTextList>(root->value, m::kPropWord, false);
      auto multiple = r::get<bool>(root->multiple, m::kPropWord, false);
      if (!mine || !list || !multiple) return;
      (*root->emit)(toggled(*list, mine->view(), *multiple));
    });
  });
  provide(component, std::move(context));
  return pr::with_children(c::ElementBuilder{}, component);
}

std::optional<c::ElementBuilder> header_view(registry::TableComponent& component) {
  const r::ReactiveHandle level = pr::prop_handle(component, "level");
  c::ElementBuilder root = pr::fixed_role(c::ElementBuilder{}, pr::kRoleHeader);
  root = pr::bind_entry(std::move(root), [level]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<uint32_t, r::Failure> given = pr::read_prop<uint32_t>(level);
    if (!given) return std::unexpected(std::move(given.error()));
    m::PropValue value;
    value.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    value.sub_kind = pr::kLevelSubKind;
    // The first field says whether a level was given: 0 becomes {false, 0} and 3 becomes {true,
    // 3}.
    value.payload = std::shared_ptr<const void>(
        std::make_shared<const m::AccessibilityLevel>(m::AccessibilityLevel{*given != 0, *given}));
    return value;
  });
  return pr::with_children(std::move(root), component);
}

std::optional<c::ElementBuilder> trigger_view(registry::TableComponent& component) {
  const std::optional<AccordionItemContext> item = lookup<AccordionItemContext>();
  const r::ReactiveHandle open = item ? item->open : always_false();
  const r::ReactiveHandle disabled = item ? item->disabled : always_false();
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  // The result is dereferenced further down, so the code relies on stop not returning. The mode is
  // read once, while the view is built.
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder root = pr::bind_disabled(c::ElementBuilder{}, disabled);
  root = pr::fixed_role(std::move(root), pr::kRoleButton);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::bind_accessibility_state(std::move(root), [open, disabled]() -> std::expected<m::AccessibilityState, r::Failure> {
    // Both values are read before either error is checked, so the binding tracks both even when
    // one read fails.
    std::expected<bool, r::Failure> on = pr::read_bool(open);
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    state.expanded = *on ? 1 : 0;
    return state;
  });
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "expandedStyle"), m::PropKind::ExpandedStyle);
  if (item) {
    // The handler keeps its own shared pointer, since the local item is gone by the time of a
    // press. Without an item, no press handler is added.
    const std::shared_ptr<const std::function<void()>> toggle = item->toggle;
    pr::on_element_event(root, EventKind::Press, [toggle] { (*toggle)(); });
  }
  if (!*text_mode) return pr::with_children(std::move(root), component);

  // The glyph, then the content in a part that takes the rest of the line.
  c::ElementBuilder line = row();
  // Live text rereads the open memo, so the glyph changes without rebuilding the trigger.
  line.children.push_back(terminal::live_text(
      [open]() -> std::expected<std::string, r::Failure> {
        std::expected<bool, r::Failure> on = pr::read_bool(open);
        if (!on) return std::unexpected(std::move(on.error()));
        return std::string(*on ? kOpenGlyph : kClosedGlyph);
      },
      nullptr));
  c::ElementBuilder content = row();
  content.style.entries.push_back(terminal::declaration(st::PropertyId::Gap, 1.0));
  content = pr::with_children(std::move(content), component);
  line.children.push_back(terminal::filling_part(std::move(content)));
  root.children.push_back(std::move(line));
  return root;
}

std::optional<c::ElementBuilder> panel_view(registry::TableComponent& component) {
  const r::ReactiveHandle reveal = pr::prop_handle(component, "reveal");
  const r::ReactiveHandle keep = pr::prop_handle(component, "keepMounted");
  const std::optional<AccordionItemContext> item = lookup<AccordionItemContext>();
  const r::ReactiveHandle open = item ? item->open : always_false();
  // The same node reference goes to the reveal controller and to the region below; with different
  // ones the controller would act on a node other than the panel's.
  const r::ReactiveHandle node = pr::new_node_ref();
  const r::ReactiveHandle present =
      collapsible::make_reveal_controller({open, reveal, pr::prop_handle(component, "revealSpring"), node});
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder region = pr::attach_node_ref(pr::fixed_role(c::ElementBuilder{}, pr::kRoleRegion), node);
  region = c::bind_signal_effect(std::move(region), *component.slot("accessibilityLabel"));
  region = pr::bind_elements_hidden(std::move(region), open);
  region = c::add_style_source(
      std::move(region), terminal::computed_style([reveal, open, present]() -> std::expected<st::StyleEntries, r::Failure> {
        std::expected<bool, r::Failure> motion = pr::read_bool(reveal);
        std::expected<bool, r::Failure> on = pr::read_bool(open);
        std::expected<bool, r::Failure> here = pr::read_bool(present);
        if (!motion) return std::unexpected(std::move(motion.error()));
        if (!on) return std::unexpected(std::move(on.error()));
        if (!here) return std::unexpected(std::move(here.error()));
        return closed_styles(*motion, *on, *here);
      }));

  const r::ReactiveHandle children = pr::prop_handle(component, "children");
  // Children stay while present is true, which covers the closing motion after open has turned
  // false. After that keepMounted decides whether they remain.
  c::ElementBuilder content = pr::child_while(
      [present, keep]() -> std::expected<bool, r::Failure> {
        std::expected<bool, r::Failure> here = pr::read_bool(present);
        if (!here || *here) return here;
        return pr::read_bool(keep);
      },
      [children] {
        std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(children);
        if (!outlet) stop(outlet.error());
        return std::move(*outlet);
      });
  if (!*text_mode) {
    region.children.push_back(std::move(content));
    return region;
  }
  // In text mode a two-space part comes first, which indents the panel's content while the content
  // fills the rest of the line.
  c::ElementBuilder line = row();
  line.children.push_back(
      terminal::live_text([]() -> std::expected<std::string, r::Failure> { return std::string("  "); }, nullptr));
  line.children.push_back(terminal::filling_part(std::move(content)));
  region.children.push_back(std::move(line));
  return region;
}

}  // namespace qel_base::accordion
