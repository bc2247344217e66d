/*
 * Builds a tab list and its tabs, tied together by a roving group that the list provides as
 * context and the tabs look up. The context must be in place before a tab is built; a tab that
 * finds none still works but joins no group. Selection lives in the tabs' `selected` props: the
 * indicator's bindings scan the group for the first item where it is true, and take the followed
 * element and the display state from that. A press or an arrival by keyboard queues a "press"
 * event and leaves the selection to the script.
 */
#include "qel_base/tabs/tabs.h"

#include <memory>
#include <utility>

#include "qel_base/button/pressable.h"
#include "qel_base/registry/component.h"
#include "qel_base/roving/group_context.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/ambient/text_engine.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/task.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/reactive/owner.h"

namespace qel_base::tabs {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace amb = qel_core::ambient;
namespace pr = qel_base::pressable;
using pressable::stop;
using qel_core::records::EventKind;

namespace {

// The accessibility group's importance entry: hidden, with what it holds.
constexpr uint8_t kImportanceSubKind = 11;
constexpr int64_t kElementsHidden = int64_t{1} << 8;

// A memo or signal that is alive and true; a dead one counts as false.
bool live_true(r::ReactiveHandle handle) {
  auto value = r::get<bool>(handle, "a memo", true);
  return value && *value;
}

// The element reference of the first selected Tab in item order (tracking
// the item list and the selected memos it reads), or none.
std::expected<r::ValueRef, r::Failure> selected_node(const roving::Group& group) {
  // The item list is a plain container, so reading the version is what ties the caller to it: a
  // Tab registered later makes the result be worked out again.
  auto version = r::get<uint64_t>(group->version, "a signal", true);
  if (!version) return std::unexpected(std::move(version.error()));
  // Copied out of the scan, so that the borrow has ended before the reference is read below.
  std::optional<r::ReactiveHandle> node;
  {
    ex::BorrowFlag::Read borrow(group->items->borrow);
    for (const roving::RovingItem& item : group->items->items) {
      // Items without a `selected` memo are passed over. The scan stops at the first match: with
      // items 1 and 2 selected it yields item 1 and does not read item 2, which cannot change the
      // answer while item 1 stays selected.
      if (item.selected && live_true(*item.selected)) {
        node = item.node;
        break;
      }
    }
  }
  // An empty reference is a success that means no selection; a failure is kept for an unreadable
  // item list.
  if (!node) return r::ValueRef{};
  // A reference that cannot be read is treated as no selection too, so the indicator is hidden and
  // no error is raised.
  return r::try_read_value_rc<ex::ElementRef>(*node).value_or(r::ValueRef{});
}

// One non-empty part is enough. A style of `{}` fills none of them and counts as not given, while
// {"height": 2} counts as given.
bool style_given(const m::StyleProp& style) {
  return (style.entries && !style.entries->empty()) || !style.shared_parts.empty() || (style.rules && !style.rules->empty()) ||
         !style.static_texts.empty();
}

c::ElementBuilder indicator(const roving::Group& group, const m::PropSlot& class_slot, const m::PropSlot& style_slot) {
  c::ElementBuilder view = c::bind_class_names(c::ElementBuilder{}, class_slot);
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(view), style_slot);
  if (!styled) stop(styled.error());
  view = std::move(*styled);
  // Absolute position keeps the indicator from taking up room among the tabs, and without pointer
  // events it does not catch presses meant for a Tab beneath it.
  view.style.entries.push_back(terminal::declaration(st::PropertyId::Position, "absolute"));
  view.style.entries.push_back(terminal::declaration(st::PropertyId::PointerEvents, "none"));
  view = pr::bind_entry(std::move(view), []() -> std::expected<m::PropValue, r::Failure> {
    m::PropValue hidden;
    hidden.kind = m::to_byte(m::PropKind::AccessibilityGroup);
    hidden.sub_kind = kImportanceSubKind;
    hidden.payload = kElementsHidden;
    return hidden;
  });
  // The frame follows the selected Tab's element; the follow phase reads
  // the reference's node id when it runs, so a Tab made after the
  // indicator is found once its element exists.
  view = pr::bind_entry(std::move(view), [group]() -> std::expected<m::PropValue, r::Failure> {
    std::expected<r::ValueRef, r::Failure> node = selected_node(group);
    if (!node) return std::unexpected(std::move(node.error()));
    m::PropValue follow;
    follow.kind = m::to_byte(m::PropKind::FollowHandle);
    // With no selection the entry is still produced, with its payload left at the default, so that
    // a handle from an earlier selection is replaced.
    if (*node) follow.payload = std::move(*node);
    return follow;
  });
  view = pr::bind_entry(std::move(view), []() -> std::expected<m::PropValue, r::Failure> {
    // Read when the binding runs, not when the indicator is built.
    std::expected<bool, r::Failure> still = amb::property<bool>(amb::Property::ReduceMotion);
    if (!still) return std::unexpected(std::move(still.error()));
    m::PropValue motion;
    motion.kind = m::to_byte(m::PropKind::FollowTarget);
    // The payload is stored without its type, so a reader must cast it back to `const
    // m::TransitionSpec`; the kind set above is what tells it to.
    motion.payload = std::shared_ptr<const void>(std::make_shared<const m::TransitionSpec>(indicator_motion(*still)));
    return motion;
  });
  return c::add_style_source(std::move(view),
                             terminal::computed_style([group]() -> std::expected<st::StyleEntries, r::Failure> {
                               std::expected<r::ValueRef, r::Failure> node = selected_node(group);
                               if (!node) return std::unexpected(std::move(node.error()));
                               // With a selected Tab no `Display` entry is added at all, which
                               // leaves that property to the application's own class and style.
                               if (*node) return st::StyleEntries{};
                               return st::StyleEntries{terminal::declaration(st::PropertyId::Display, "none")};
                             }));
}

}  // namespace

m::TransitionSpec indicator_motion(bool reduce_motion) {
  m::TransitionSpec spec;
  spec.curve.code = 0;
  spec.curve.params = {kIndicatorStiffness, kIndicatorDamping, kIndicatorMass, 0.0f};
  // Worked out from the same three constants as the curve, about 362 ms, so a change to the spring
  // carries over to the duration. Zero makes the indicator jump.
  spec.duration = reduce_motion ? 0.0f
                                : qel_core::frame::transitions::spring_settling_ms(kIndicatorStiffness, kIndicatorDamping,
                                                                                   kIndicatorMass);
  return spec;
}

std::optional<TabsContext> lookup_tabs_context() {
  // A null pointer means that no Tabs encloses the caller. Otherwise the context is copied, and
  // the copy refers to the same group, so items registered through it are seen by the list.
  const TabsContext* context = r::value_as<TabsContext>(r::use_context(r::type_id<TabsContext>()));
  if (context == nullptr) return std::nullopt;
  return *context;
}

std::optional<c::ElementBuilder> tabs_view(registry::TableComponent& component) {
  // The orientation is read once: the key table and the group keep it.
  auto orientation = pr::read_prop<m::OptionalAxis>(pr::prop_handle(component, "orientation"), false);
  if (!orientation) stop(orientation.error());
  roving::Group group = roving::new_group(roving::RovingKind::Tabs, static_cast<uint8_t>(*orientation));
  {
    // The context belongs to the component's props owner, under which lookups for its tabs find
    // it, and an inner Tabs hides an outer one this way. The previous owner is restored at once,
    // so that what follows is not created under the props owner.
    const r::EnterOwnerGuard guard = r::enter_owner(component.props_owner());
    r::provide_context(r::type_id<TabsContext>(), r::make_value<TabsContext>(TabsContext{group}));
    r::restore_owner(guard);
  }
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  c::ElementBuilder root = pr::fixed_role(c::ElementBuilder{}, pr::kRoleTablist);
  root = pr::fixed_orientation(std::move(root), static_cast<uint8_t>(*orientation));
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  if (*text_mode) {
    // A row with two cells between the tabs.
    root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
    root.style.entries.push_back(
        terminal::declaration(st::PropertyId::ColumnGap, amb::with_text_engine("00").width));
  }
  // The slots are copied because the condition and the render function below outlive this call.
  const m::PropSlot class_slot = *component.slot("indicatorClass");
  const m::PropSlot style_slot = *component.slot("indicatorStyle");
  const r::ReactiveHandle class_prop = class_slot.handle();
  const r::ReactiveHandle style_prop = style_slot.handle();
  const bool drawn = !*text_mode;
  c::Show show;
  show.condition = c::make_condition([drawn, class_prop, style_prop]() -> std::expected<bool, r::Failure> {
    // Text mode answers before any prop is read. A given class settles the question even when it
    // is the empty string, and the style is consulted if there is no class.
    if (!drawn) return false;
    auto cls = pr::read_prop<m::PropText>(class_prop);
    if (!cls) return std::unexpected(std::move(cls.error()));
    if (*cls) return true;
    auto style = r::get_ref<m::StyleProp>(style_prop, m::kPropWord, true);
    if (!style) return std::unexpected(std::move(style.error()));
    return style_given(**style);
  });
  // The indicator is built when this function runs, not along with the list, so a list without
  // class or style makes none.
  show.children = c::make_render([group, class_slot, style_slot]() -> c::RenderResult {
    std::vector<c::ElementBuilder> out;
    out.push_back(indicator(group, class_slot, style_slot));
    return out;
  });
  // Added before the component's children are attached, so the conditional indicator is child 0 of
  // the list.
  root.children.push_back(c::make_builder(std::move(show)));
  return pr::with_children(std::move(root), component);
}

std::optional<c::ElementBuilder> tab_view(registry::TableComponent& component) {
  const r::ReactiveHandle selected = pr::prop_handle(component, "selected");
  const r::ReactiveHandle disabled = pr::prop_handle(component, "disabled");
  const uint32_t instance = component.instance_id();
  c::ElementBuilder root;
  // Without a context the root stays an empty builder, and the steps below turn it into a
  // pressable tab that has no place in a roving group.
  if (std::optional<TabsContext> context = lookup_tabs_context()) {
    // Arriving by keyboard presses the Tab, so that a script selecting on
    // "press" gets selection that follows the focus.
    auto token = std::make_shared<const std::function<void()>>([instance] { pr::queue_event(instance, "press", {}); });
    const roving::RovingItem item = roving::register_item(context->group, roving::copy_memo(disabled),
                                                          roving::copy_memo(selected), std::move(token));
    // The item's bindings go on first; the later steps extend the builder returned here, so its
    // result must replace `root`.
    root = roving::bind_item(std::move(root), context->group, item);
  }
  root = pr::bind_disabled(std::move(root), disabled);
  root = pr::fixed_role(std::move(root), pr::kRoleTab);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root = pr::bind_accessibility_text(std::move(root), pr::prop_handle(component, "accessibilityDescription"),
                                     pr::kDescriptionSubKind);
  root = pr::bind_accessibility_state(std::move(root), [=]() -> std::expected<m::AccessibilityState, r::Failure> {
    // Both reads come before either check, so a failed `selected` does not skip `disabled`.
    std::expected<bool, r::Failure> on = pr::read_bool(selected);
    std::expected<bool, r::Failure> off = pr::read_bool(disabled);
    if (!on) return std::unexpected(std::move(on.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    m::AccessibilityState state;
    state.selected = *on;
    state.disabled = *off;
    return state;
  });
  root = pr::bind_state_style(std::move(root), pr::prop_handle(component, "selectedStyle"), m::PropKind::SelectedStyle);
  root = pr::bind_hit_slop(std::move(root), pr::prop_handle(component, "hitSlop"));
  // The same event with the same empty payload as the keyboard token above, so a script needs one
  // handler for both.
  pr::on_element_event(root, EventKind::Press, [instance] { pr::queue_event(instance, "press", {}); });
  return pr::with_children(std::move(root), component);
}

}  // namespace qel_base::tabs
