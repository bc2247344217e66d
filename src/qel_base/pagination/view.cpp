/*
 * Builds the Pagination's element tree and keeps it in step with its props through memos, so a
 * page change updates existing elements. Props flow through the clamped total and current page
 * into the item list, and each slot picks its own entry out of that list by index. A press goes
 * the other way: it queues a `change` event and may record a pending focus move, but the shown
 * page moves only when the application changes the `page` prop. Once that answer arrives, the slot
 * showing the new page consumes the move and asks for focus, while any other answer drops it. All
 * parts share one Model, whose handles must be assigned before the parts that read them are built.
 */
#include "qel_base/pagination/view.h"

#include <memory>
#include <string>

#include "qel_base/button/pressable.h"
#include "qel_base/pagination/model.h"
#include "qel_base/registry/component.h"
#include "qel_base/terminal/parts.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/property.h"
#include "qel_util/panic.h"

namespace qel_base::pagination {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace pr = qel_base::pressable;
using qel_core::records::EventKind;
using pressable::stop;

namespace {

constexpr std::string_view kMemoWord = "a memo";
constexpr std::string_view kSignalWord = "a signal";
constexpr std::string_view kChange = "change";

// A press that arrives after the Pagination was disposed does nothing.
bool live(r::ReactiveHandle h) { return r::current_runtime().live(h); }

// Reads are tracked by default, which suits memos and effects. Event handlers pass false and also
// wrap the call in untracked, since they want only the value at that moment.
template <class T>
std::expected<T, r::Failure> read(r::ReactiveHandle handle, bool tracked = true) {
  return r::get<T>(handle, kMemoWord, tracked);
}

// The values every part reads, made once under the view's owner.
struct Model {
  uint32_t instance = 0;
  r::ReactiveHandle total;      // T
  r::ReactiveHandle current;    // P
  r::ReactiveHandle items;      // std::vector<PageItem>
  // Depends on `visiblePages` alone, so turning a page leaves the number of slots as it is.
  r::ReactiveHandle slots;      // the slot count
  r::ReactiveHandle disabled;   // the `disabled` prop
  r::ReactiveHandle compact;    // the `compact` prop
  // Written by choose, and reset either by the slot that takes the move or by the effect in view
  // that drops stale ones.
  r::ReactiveHandle pending;    // std::optional<FocusMove>
  // The control with keyboard focus: read and written without tracking.
  std::optional<Control> focused;
  m::PropSlot item_class;
  m::PropSlot item_style;
  bool text_mode = false;
  // Whether `renderItem` holds a script function, and its render slots.
  r::ReactiveHandle render_given;
  qel_util::Rc<c::ScriptRenderSlots> renders;
};
using ModelRef = std::shared_ptr<Model>;

// Choosing `target` through `control`: the `change` event and the focus
// move it records.
void choose(Model& model, uint32_t target, Control control) {
  // The total's handle stands in for the whole model here: the handles read below are used only if
  // it is still live.
  if (!live(model.total)) return;
  auto total = r::untracked([&] { return read<uint32_t>(model.total, false); });
  auto current = r::untracked([&] { return read<uint32_t>(model.current, false); });
  auto off = r::untracked([&] { return pr::read_prop<bool>(model.disabled, false); });
  if (!total || !current || !off) return;
  // The rules are applied to the values at press time, so a press on the current page, or one made
  // while the navigator is disabled, stops at the `emit` test below.
  const Selection selection = select(target, control, *current, *total, *off, model.focused);
  if (!selection.emit) return;
  if (selection.focus_move) {
    // The move is stored before the event is queued, so it is already in place when the
    // application answers with a new page.
    if (r::Done done = r::write_typed<std::optional<FocusMove>>(model.pending, selection.focus_move, kSignalWord);
        !done) {
      stop(done.error());
    }
  }
  qel_util::json::JsonObject payload;
  // Only the requested page is sent, for example {"page": 5}. Nothing here writes the current
  // page, so an application that ignores the event leaves the navigator where it was.
  payload["page"] = qel_util::JsonValue(target);
  pr::queue_event(model.instance, kChange, qel_util::JsonValue(std::move(payload)));
}

void track_focus(c::ElementBuilder& builder, const ModelRef& model, Control control) {
  // The handlers hold the Model weakly, so the elements' event closures do not keep it alive, and
  // an event arriving after it is gone finds nothing to lock.
  const std::weak_ptr<Model> weak = model;
  pr::on_element_event(builder, EventKind::Focus, [weak, control] {
    if (const ModelRef m = weak.lock()) m->focused = control;
  });
  pr::on_element_event(builder, EventKind::Blur, [weak, control] {
    // Cleared only if this control is still the recorded one. Should the next control's focus
    // event arrive before this blur, an unconditional reset would erase the newer entry and the
    // pending focus move would find no focused control.
    if (const ModelRef m = weak.lock(); m && m->focused == control) m->focused.reset();
  });
}

c::ElementBuilder item_look(c::ElementBuilder builder, const Model& model) {
  // In text mode the class and style props are not bound to the item at all.
  if (model.text_mode) return builder;
  builder = c::bind_class_names(std::move(builder), model.item_class);
  std::expected<c::ElementBuilder, r::Failure> styled = c::bind_style_prop(std::move(builder), model.item_style);
  if (!styled) stop(styled.error());
  return std::move(*styled);
}

c::ElementBuilder hidden_unless(c::ElementBuilder builder, r::ReactiveHandle shown) {
  return c::add_style_source(std::move(builder),
                             terminal::computed_style([shown]() -> std::expected<st::StyleEntries, r::Failure> {
                               std::expected<bool, r::Failure> on = read<bool>(shown);
                               if (!on) return std::unexpected(std::move(on.error()));
                               // While shown, no Display entry is contributed, so the element's
                               // other styles decide it. Hiding by style keeps the element and its
                               // handlers in the tree, ready for the slot to show something again.
                               if (*on) return st::StyleEntries{};
                               return st::StyleEntries{terminal::declaration(st::PropertyId::Display, "none")};
                             }));
}

c::ElementBuilder text_of(std::function<std::expected<std::string, r::Failure>()> compute) {
  class Computed final : public c::TextSource {
   public:
    explicit Computed(std::function<std::expected<std::string, r::Failure>()> f) : f_(std::move(f)) {}
    std::expected<c::StrRef, r::Failure> text() override {
      std::expected<std::string, r::Failure> text = f_();
      if (!text) return std::unexpected(std::move(text.error()));
      // The computed string is local to this call, so the result has to own a copy of its bytes.
      return c::StrRef::copy_of(*text);
    }

   private:
    std::function<std::expected<std::string, r::Failure>()> f_;
  };
  c::ElementBuilder out;
  out.element_kind = c::element_kind::kText;
  out.text_source = qel_util::Rc<c::TextSource>(new Computed(std::move(compute)));
  return out;
}

// Indexed by the numeric value of ItemKind, so the order must follow that enum: Previous is 0 and
// Next is 3. A new kind needs an entry here too.
constexpr std::string_view kKindNames[] = {"previous", "page", "ellipsis", "next"};

// The record a control's `renderItem` call receives.
qel_util::JsonValue info_record(const ItemInfo& info) {
  qel_util::json::JsonObject record;
  record["kind"] = qel_util::JsonValue(std::string(kKindNames[static_cast<size_t>(info.kind)]));
  record["page"] = qel_util::JsonValue(info.page);
  // The keys `start` and `end` are absent unless the record has them. An ellipsis hiding pages 6
  // to 9 gives page 6, start 6 and end 10, while a page item carries only `page`.
  if (info.start) record["start"] = qel_util::JsonValue(*info.start);
  if (info.end) record["end"] = qel_util::JsonValue(*info.end);
  record["current"] = qel_util::JsonValue(info.current);
  record["disabled"] = qel_util::JsonValue(info.disabled);
  return qel_util::JsonValue(std::move(record));
}

// A control's content: while `renderItem` is given, the script's render
// of the control's record under `key`, asked for while `wanted` holds (an
// unchanged record asks nothing again); otherwise what `fallback` makes.
c::ElementBuilder content_of(const ModelRef& model, std::string key, r::ReactiveHandle info,
                             std::optional<r::ReactiveHandle> wanted, std::function<c::ElementBuilder()> fallback) {
  const qel_util::Rc<c::ScriptRenderSlots> renders = model->renders;
  // The effect decides whether the script is asked and the Dynamic below decides what is
  // displayed; both follow `render_given`, so they switch together. The record is read only after
  // the control is known to be wanted, so a hidden page or ellipsis does not ask for a render.
  r::create_typed_effect(r::NodeKind::Effect, [model, renders, key, info, wanted]() -> r::Done {
    auto given = read<bool>(model->render_given);
    if (!given) return std::unexpected(std::move(given.error()));
    bool on = *given;
    if (on && wanted) {
      auto shown = read<bool>(*wanted);
      if (!shown) return std::unexpected(std::move(shown.error()));
      on = *shown;
    }
    if (!on) {
      renders->hide(key);
      return {};
    }
    auto record = read<ItemInfo>(info);
    if (!record) return std::unexpected(std::move(record.error()));
    renders->show(key, info_record(*record));
    return {};
  });
  // Withdraws the key when the owner is cleaned up, such as when the slots are built again with a
  // smaller count and this index no longer exists.
  r::on_cleanup(r::make_cleanup([renders, key] { renders->hide(key); }));
  c::Dynamic content;
  // This closure reads only `render_given` itself, so a new record reaches the script through the
  // effect above, without the content being chosen anew.
  content.render = qel_util::Rc<c::RenderFn>(new c::detail::RenderOf(
      [model, renders, key, fallback = std::move(fallback)]() -> c::RenderResult {
        auto given = read<bool>(model->render_given);
        if (!given) return std::unexpected(std::move(given.error()));
        std::vector<c::ElementBuilder> out;
        out.push_back(*given ? renders->content(key) : fallback());
        return out;
      }));
  return c::make_builder(c::FlowChild(std::move(content)));
}

c::ElementBuilder state_of_button(c::ElementBuilder builder, r::ReactiveHandle blocked,
                                  std::function<std::expected<bool, r::Failure>()> current) {
  builder = pr::fixed_role(std::move(builder), pr::kRoleButton);
  // The same `blocked` handle drives the disabled binding and the reported accessibility state, so
  // the two cannot disagree.
  builder = pr::bind_disabled(std::move(builder), blocked);
  return pr::bind_accessibility_state(std::move(builder), [blocked, current = std::move(current)]()
                                          -> std::expected<m::AccessibilityState, r::Failure> {
    std::expected<bool, r::Failure> off = read<bool>(blocked);
    if (!off) return std::unexpected(std::move(off.error()));
    // An empty `current` function means the control has no selected state and reports false; the
    // previous and next controls pass nullptr for this.
    std::expected<bool, r::Failure> on = current ? current() : std::expected<bool, r::Failure>(false);
    if (!on) return std::unexpected(std::move(on.error()));
    m::AccessibilityState state;
    state.disabled = *off;
    state.selected = *on;
    if (*on) state.current = 1;  // "page"
    return state;
  });
}

// The previous or next control.
c::ElementBuilder edge_control(registry::TableComponent& component, const ModelRef& model, ItemKind kind) {
  const bool previous = kind == ItemKind::Previous;
  // Holds both the page to go to and whether the end is reached. Next on page 4 of 10 gives page 5
  // and not at the edge; on page 10 of 10 it gives page 10 and at the edge.
  const r::ReactiveHandle target = r::create_typed_memo<EdgeTarget>([model, kind]() -> std::expected<EdgeTarget, r::Failure> {
    auto current = read<uint32_t>(model->current);
    auto total = read<uint32_t>(model->total);
    if (!current) return std::unexpected(std::move(current.error()));
    if (!total) return std::unexpected(std::move(total.error()));
    return edge_target(kind, *current, *total);
  });
  const r::ReactiveHandle blocked = r::create_typed_memo<bool>([model, target]() -> std::expected<bool, r::Failure> {
    auto off = pr::read_prop<bool>(model->disabled);
    if (!off) return std::unexpected(std::move(off.error()));
    auto at = read<EdgeTarget>(target);
    if (!at) return std::unexpected(std::move(at.error()));
    return *off || at->at_edge;
  });
  const Control control{previous ? Control::Kind::Previous : Control::Kind::Next};
  // One label prop serves twice: as the accessibility label bound below and as the visible text in
  // the fallback content, where the glyph takes over if the label holds no text.
  const m::PropSlot label = *component.slot(previous ? "previousAccessibilityLabel" : "nextAccessibilityLabel");

  c::ElementBuilder out = state_of_button(c::ElementBuilder{}, blocked, nullptr);
  out = c::bind_signal_effect(std::move(out), label);
  out = item_look(std::move(out), *model);
  const std::weak_ptr<Model> weak = model;
  pr::on_element_event(out, EventKind::Press, [weak, target, blocked, control] {
    const ModelRef m = weak.lock();
    // The handler can outlive the memos, so the handle is checked before it is read. `blocked` and
    // `target` are then read afresh, because either may have changed since the element was built.
    if (!m || !live(blocked)) return;
    auto off = r::untracked([&] { return read<bool>(blocked, false); });
    auto at = r::untracked([&] { return read<EdgeTarget>(target, false); });
    if (!off || !at || *off) return;
    choose(*m, at->page, control);
  });
  track_focus(out, model, control);
  const std::string_view glyph = previous ? kPreviousGlyph : kNextGlyph;
  // Passes the plain `disabled` prop, not `blocked`, since edge_info works out the edge itself:
  // previous on page 1 is reported disabled even with the prop false.
  const r::ReactiveHandle info = r::create_typed_memo<ItemInfo>([model, kind]() -> std::expected<ItemInfo, r::Failure> {
    auto current = read<uint32_t>(model->current);
    auto total = read<uint32_t>(model->total);
    auto off = pr::read_prop<bool>(model->disabled);
    if (!current) return std::unexpected(std::move(current.error()));
    if (!total) return std::unexpected(std::move(total.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    return edge_info(kind, *current, *total, *off);
  });
  // No `wanted` condition is given because these two controls are not hidden by `compact`; with a
  // script given, their records are requested at all times.
  out.children.push_back(content_of(model, std::string(previous ? kPreviousKey : kNextKey), info, std::nullopt,
                                    [label, glyph] {
                                      return text_of([label, glyph]() -> std::expected<std::string, r::Failure> {
                                        std::expected<m::PropText, r::Failure> text =
                                            pr::read_prop<m::PropText>(label.handle());
                                        if (!text) return std::unexpected(std::move(text.error()));
                                        return *text ? std::string(text->value().view()) : std::string(glyph);
                                      });
                                    }));
  return out;
}

// Focus is a single attempt: if the reference cannot be read or has no node yet, nothing is queued
// and nothing here tries again later.
void request_focus(r::ReactiveHandle node) {
  std::optional<r::ValueRef> cell = r::try_read_value_rc<ex::ElementRef>(node);
  if (!cell) return;
  // Dropped while the element has no node.
  if (r::value_as<ex::ElementRef>(*cell)->node_id == 0) return;
  m::ViewCommand command;
  command.kind = m::ViewCommandKind::Focus;
  ex::spawn_local_keyed(node, ex::ElementCommand{command.written_code(), r::make_value<m::ViewCommand>(command)});
}

// The record of the slot's item: a page item's, or an ellipsis'.
r::ReactiveHandle slot_info_memo(const ModelRef& model, r::ReactiveHandle item) {
  // Page and ellipsis elements of a slot share this memo, and slot_info picks the kind from the
  // item. An empty slot yields a record too, but its elements are hidden, so content_of does not
  // send it to the script.
  return r::create_typed_memo<ItemInfo>([model, item]() -> std::expected<ItemInfo, r::Failure> {
    auto at = read<std::optional<PageItem>>(item);
    auto current = read<uint32_t>(model->current);
    auto off = pr::read_prop<bool>(model->disabled);
    if (!at) return std::unexpected(std::move(at.error()));
    if (!current) return std::unexpected(std::move(current.error()));
    if (!off) return std::unexpected(std::move(off.error()));
    return slot_info(*at, *current, *off);
  });
}

// The page element and, but for slot 0, the ellipsis element of slot `index`.
void add_slot(std::vector<c::ElementBuilder>& out, const ModelRef& model, uint32_t index) {
  const r::ReactiveHandle item = r::create_typed_memo<std::optional<PageItem>>(
      [model, index]() -> std::expected<std::optional<PageItem>, r::Failure> {
        auto items = r::get_ref<std::vector<PageItem>>(model->items, kMemoWord, true);
        if (!items) return std::unexpected(std::move(items.error()));
        // Slots can outnumber items. Page 9 of 10 at width 5 gives the five items 1 … 8 9 10 for
        // seven slots, so slots 5 and 6 hold nothing.
        if (index >= (*items)->size()) return std::nullopt;
        return (**items)[index];
      });
  // A slot has a page element and an ellipsis element, and at most one is visible. At width 5,
  // slot 1 shows page 2 while page 2 of 10 is current and an ellipsis once page 4 is, by swapping
  // visibility alone. An empty slot or `compact` hides both.
  auto shown_as = [model, item](PageItem::Tag tag) {
    return r::create_typed_memo<bool>([model, item, tag]() -> std::expected<bool, r::Failure> {
      auto at = read<std::optional<PageItem>>(item);
      if (!at) return std::unexpected(std::move(at.error()));
      auto compact = pr::read_prop<bool>(model->compact);
      if (!compact) return std::unexpected(std::move(compact.error()));
      return *at && (*at)->tag == tag && !*compact;
    });
  };
  const r::ReactiveHandle page_shown = shown_as(PageItem::Tag::Page);
  // Identity is the slot index, not the page number: after a page change the same focused element
  // may show another page, which is what the focus move corrects.
  const Control control{Control::Kind::Page, index};
  const r::ReactiveHandle node =
      r::create_signal(r::make_value<ex::ElementRef>(ex::ElementRef{r::current_runtime().executor, 0}),
                       r::Equality::SameInstance, nullptr);

  c::ElementBuilder page;
  // The page element receives the very cell stored in `node`, so request_focus can later find the
  // element's node id through that handle. The id starts at 0, meaning no node.
  if (std::optional<r::ValueRef> cell = r::try_read_value_rc<ex::ElementRef>(node)) {
    page.props.extras = std::make_unique<c::PropExtras>();
    page.props.extras->node_handle = std::move(*cell);
  }
  // Only the `disabled` prop blocks a page element. The current page stays enabled and is marked
  // selected, and a press on it is dropped later by select.
  page = state_of_button(std::move(page), model->disabled, [model, item]() -> std::expected<bool, r::Failure> {
    auto at = read<std::optional<PageItem>>(item);
    auto current = read<uint32_t>(model->current);
    if (!at) return std::unexpected(std::move(at.error()));
    if (!current) return std::unexpected(std::move(current.error()));
    return *at && (*at)->tag == PageItem::Tag::Page && (*at)->first == *current;
  });
  page = item_look(std::move(page), *model);
  page = hidden_unless(std::move(page), page_shown);
  const std::weak_ptr<Model> weak = model;
  pr::on_element_event(page, EventKind::Press, [weak, item, control] {
    const ModelRef m = weak.lock();
    if (!m || !live(item)) return;
    // The page is looked up when the press happens, because the slot's item changes as the window
    // shifts. A slot that now holds an ellipsis or nothing ignores the press.
    auto at = r::untracked([&] { return read<std::optional<PageItem>>(item, false); });
    if (!at || !*at || (*at)->tag != PageItem::Tag::Page) return;
    choose(*m, (*at)->first, control);
  });
  track_focus(page, model, control);
  const r::ReactiveHandle info = slot_info_memo(model, item);
  // Each slot has its own key built from its index, and the ellipsis below uses another prefix.
  // Together with `page_shown` as the condition, this means only the visible one of the pair asks
  // the script for content.
  page.children.push_back(
      content_of(model, std::string(kPageKeyPrefix) + std::to_string(index), info, page_shown, [item, page_shown] {
        return text_of([item, page_shown]() -> std::expected<std::string, r::Failure> {
          auto shown = read<bool>(page_shown);
          if (!shown) return std::unexpected(std::move(shown.error()));
          // This test must come before the item is dereferenced: past the end of the list the item
          // is empty, and `page_shown` being true is what guarantees it holds a page.
          if (!*shown) return std::string();
          auto at = read<std::optional<PageItem>>(item);
          if (!at) return std::unexpected(std::move(at.error()));
          return std::to_string((*at)->first);
        });
      }));
  // The focus move: the slot that shows the chosen page takes the focus
  // when a control of this Pagination still has it.
  r::create_typed_effect(r::NodeKind::Effect, [model, item, page_shown, node, control]() -> r::Done {
    // All four values are read before any early return, so a run that ends without acting still
    // tracks each of them and the effect runs again when the page or the window changes.
    auto move = read<std::optional<FocusMove>>(model->pending);
    auto shown = read<bool>(page_shown);
    auto at = read<std::optional<PageItem>>(item);
    auto current = read<uint32_t>(model->current);
    if (!move) return std::unexpected(std::move(move.error()));
    if (!shown) return std::unexpected(std::move(shown.error()));
    if (!at) return std::unexpected(std::move(at.error()));
    if (!current) return std::unexpected(std::move(current.error()));
    // The comparison with the current page waits for the answer. Moving from 4 to 5 of 10 at width
    // 5, slot 4 already shows page 5 before the change; afterwards page 5 sits in slot 3. Without
    // that test slot 4 would consume the move at once and focus would end up on page 6.
    if (!*move || !*shown || !*at || (*at)->first != (*move)->to || *current != (*move)->to) return {};
    return r::untracked([&]() -> r::Done {
      // The move is cleared first, so it is used once even if no focus request follows. Untracked,
      // because neither this write nor the focus lookup should become a dependency of the effect.
      if (r::Done done = r::write_typed<std::optional<FocusMove>>(model->pending, std::nullopt, kSignalWord); !done)
        return done;
      // With no recorded control the focus has left the Pagination and must not be pulled back; if
      // this slot already has it, there is nothing to do.
      if (model->focused && *model->focused != control) request_focus(node);
      return {};
    });
  });
  out.push_back(std::move(page));

  // A non-empty item list begins with page 1, so slot 0 cannot hold an ellipsis and gets no
  // element for one.
  if (index == 0) return;
  c::ElementBuilder ellipsis = pr::fixed_role(c::ElementBuilder{}, 0);
  ellipsis = item_look(std::move(ellipsis), *model);
  // item_look adds nothing in text mode, so the ellipsis gets its side padding here. It has no
  // press handler or focus tracking in either mode.
  if (model->text_mode) ellipsis.style.entries.push_back(terminal::declaration(st::PropertyId::PaddingLeft, 8.0));
  if (model->text_mode) ellipsis.style.entries.push_back(terminal::declaration(st::PropertyId::PaddingRight, 8.0));
  const r::ReactiveHandle ellipsis_shown = shown_as(PageItem::Tag::Ellipsis);
  ellipsis = hidden_unless(std::move(ellipsis), ellipsis_shown);
  ellipsis.children.push_back(
      content_of(model, std::string(kEllipsisKeyPrefix) + std::to_string(index), info, ellipsis_shown, [] {
        return text_of([]() -> std::expected<std::string, r::Failure> { return std::string(kEllipsisGlyph); });
      }));
  out.push_back(std::move(ellipsis));
}

}  // namespace

std::optional<c::ElementBuilder> view(registry::TableComponent& component) {
  const r::ReactiveHandle page = pr::prop_handle(component, "page");
  const r::ReactiveHandle total_pages = pr::prop_handle(component, "totalPages");
  const r::ReactiveHandle visible = pr::prop_handle(component, "visiblePages");
  // Read once while the view is built and copied into the Model, so the styling branches do not
  // follow a later change of the mode.
  std::expected<bool, r::Failure> text_mode = terminal::text_mode();
  if (!text_mode) stop(text_mode.error());

  // The memos and effects made below hold the Model strongly, which keeps it alive after this
  // function returns; the element event handlers hold it weakly.
  auto model = std::make_shared<Model>();
  model->instance = component.instance_id();
  model->disabled = pr::prop_handle(component, "disabled");
  model->compact = pr::prop_handle(component, "compact");
  model->item_class = *component.slot("itemClass");
  // The items' style, as the style binding reads it.
  const r::ReactiveHandle item_style = pr::prop_handle(component, "itemStyle");
  const r::ReactiveHandle style = r::create_typed_memo<m::StyleProp>([item_style]() -> std::expected<m::StyleProp, r::Failure> {
    std::expected<m::ItemStyle, r::Failure> given = pr::read_prop<m::ItemStyle>(item_style);
    if (!given) return std::unexpected(std::move(given.error()));
    return given->style;
  });
  // Addresses the memo by its index and generation as if it were a prop slot, so the style binding
  // in item_look can consume a derived value the same way as a real prop.
  model->item_style = m::PropSlot{style.index, style.generation, m::PropSlot::Kind::FollowsBinding};
  model->text_mode = *text_mode;
  const r::ReactiveHandle render_item = pr::prop_handle(component, "renderItem");
  model->render_given = r::create_typed_memo<bool>([render_item]() -> std::expected<bool, r::Failure> {
    auto given = pr::read_prop<m::RenderItemCallback>(render_item);
    if (!given) return std::unexpected(std::move(given.error()));
    // Only the script form switches the controls to rendered content; any other form of the prop
    // leaves the built-in labels, numbers and glyphs.
    return given->form == m::RenderItemCallback::Form::Script;
  });
  model->renders = qel_util::Rc<c::ScriptRenderSlots>(new c::ScriptRenderSlots(component.instance_id(), kRenderItemProp));
  component.add_render_slots(model->renders);
  model->total = r::create_typed_memo<uint32_t>([total_pages]() -> std::expected<uint32_t, r::Failure> {
    auto given = pr::read_prop<uint32_t>(total_pages);
    if (!given) return std::unexpected(std::move(given.error()));
    return page_count(*given);
  });
  // Reads the total through the Model, so that handle has to be assigned first; the item list
  // below needs both in turn. Clamping against the derived total keeps page 12 of 8 at 8.
  model->current = r::create_typed_memo<uint32_t>([page, model]() -> std::expected<uint32_t, r::Failure> {
    auto given = pr::read_prop<uint32_t>(page);
    auto total = read<uint32_t>(model->total);
    if (!given) return std::unexpected(std::move(given.error()));
    if (!total) return std::unexpected(std::move(total.error()));
    return current_page(*given, *total);
  });
  model->items = r::create_typed_memo<std::vector<PageItem>>(
      [model, visible]() -> std::expected<std::vector<PageItem>, r::Failure> {
        auto current = read<uint32_t>(model->current);
        auto total = read<uint32_t>(model->total);
        auto width = pr::read_prop<uint32_t>(visible);
        if (!current) return std::unexpected(std::move(current.error()));
        if (!total) return std::unexpected(std::move(total.error()));
        if (!width) return std::unexpected(std::move(width.error()));
        return page_items(*current, *total, *width);
      });
  model->slots = r::create_typed_memo<uint32_t>([visible]() -> std::expected<uint32_t, r::Failure> {
    auto width = pr::read_prop<uint32_t>(visible);
    if (!width) return std::unexpected(std::move(width.error()));
    return slot_count(*width);
  });
  model->pending = r::create_typed_signal<std::optional<FocusMove>>(std::nullopt);
  // A pending move the application did not answer as asked goes.
  r::create_typed_effect(r::NodeKind::Effect, [model]() -> r::Done {
    auto current = read<uint32_t>(model->current);
    if (!current) return std::unexpected(std::move(current.error()));
    return r::untracked([&]() -> r::Done {
      auto move = read<std::optional<FocusMove>>(model->pending, false);
      if (!move) return std::unexpected(std::move(move.error()));
      if (*move && stale_move(**move, *current))
        return r::write_typed<std::optional<FocusMove>>(model->pending, std::nullopt, kSignalWord);
      return {};
    });
  });

  c::ElementBuilder root = pr::fixed_role(c::ElementBuilder{}, kRoleNavigation);
  root = c::bind_signal_effect(std::move(root), *component.slot("accessibilityLabel"));
  root.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
  if (*text_mode) root.style.entries.push_back(terminal::declaration(st::PropertyId::Gap, 8.0));

  root.children.push_back(edge_control(component, model, ItemKind::Previous));
  // The slots stand in the root's row.
  c::ElementBuilder container;
  container.style.entries.push_back(terminal::declaration(st::PropertyId::FlexDirection, "row"));
  if (*text_mode) container.style.entries.push_back(terminal::declaration(st::PropertyId::Gap, 8.0));
  c::Dynamic slots;
  // Only the slot count is read here, so changing `visiblePages` from 5 to 7 builds nine slots in
  // place of seven, while page changes are handled by the memos inside each slot.
  slots.render = qel_util::Rc<c::RenderFn>(new c::detail::RenderOf([model]() -> c::RenderResult {
    auto count = read<uint32_t>(model->slots);
    if (!count) return std::unexpected(std::move(count.error()));
    std::vector<c::ElementBuilder> out;
    // Two elements per slot is the upper bound, since slot 0 has just one: seven slots make
    // thirteen elements.
    out.reserve(2 * size_t{*count});
    for (uint32_t i = 0; i < *count; ++i) add_slot(out, model, i);
    return out;
  }));
  container.children.push_back(c::make_builder(c::FlowChild(std::move(slots))));
  root.children.push_back(std::move(container));
  // The application's children stand between the slots and the next control, outside the slot
  // container, so they remain visible when `compact` hides the pages.
  std::expected<c::ElementBuilder, r::Failure> outlet = c::children_slot(pr::prop_handle(component, "children"));
  if (!outlet) stop(outlet.error());
  root.children.push_back(std::move(*outlet));
  root.children.push_back(edge_control(component, model, ItemKind::Next));
  return root;
}

}  // namespace qel_base::pagination
