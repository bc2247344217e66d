#include "qel_core/components/flow/bindings.h"

#include "qel_core/components/flow/builder.h"

namespace qel_core::components::inline flow {
namespace {

namespace r = reactive;
namespace m = messages;

StrRef text_of(const m::PropText& text) {
  if (!text) return StrRef();
  return StrRef::copy_of(text->view());
}

template <class F>
class SlotBinding final : public PropBinding {
 public:
  SlotBinding(m::PropSlot slot, F write) : slot_(slot), write_(std::move(write)) {}
  r::Done apply(ElementProps& props) override { return write_(slot_.handle(), props); }

 private:
  m::PropSlot slot_;
  F write_;
};

template <class F>
ElementBuilder add_binding(ElementBuilder builder, m::PropSlot slot, F write) {
  builder.prop_bindings.push_back(qel_util::Rc<PropBinding>(new SlotBinding<F>(slot, std::move(write))));
  return builder;
}

// The style prop's rules, read with tracking: the element's style follows
// them.
class StyleRulesBinding final : public StyleBinding {
 public:
  explicit StyleRulesBinding(m::PropSlot slot) : slot_(slot) {}
  std::expected<style::StyleEntries, r::Failure> entries() override {
    auto value = r::get_ref<m::StyleProp>(slot_.handle(), m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    return (*value)->rules ? *(*value)->rules : style::StyleEntries{};
  }

 private:
  m::PropSlot slot_;
};

// The adapter of a handler that takes no payload: whatever the event
// carries, the handler is called without it.
class NoPayloadHandler final : public EventHandler {
 public:
  explicit NoPayloadHandler(std::function<void()> handler) : handler_(std::move(handler)) {}
  void call(const records::EventPayload&) override { handler_(); }

 private:
  std::function<void()> handler_;
};

}  // namespace

ElementBuilder zero_insets(ElementBuilder builder) {
  const style::DeclaredValue zero(style::ValueKind::LengthPercentageAuto, style::LengthPercentageAuto::length(0.0f));
  for (style::PropertyId side :
       {style::PropertyId::Top, style::PropertyId::Right, style::PropertyId::Bottom, style::PropertyId::Left}) {
    builder.style.entries.push_back(style::DeclarationEntry{side, zero});
  }
  return builder;
}

void on_event(ElementBuilder& builder, uint8_t event_kind, std::function<void()> handler,
              reactive::OptionalHandle owner) {
  builder.handlers.push_back(
      HandlerEntry{event_kind, EventHandlerRef(new NoPayloadHandler(std::move(handler))), owner, std::nullopt});
}

ElementBuilder bind_signal_effect(ElementBuilder builder, m::PropSlot slot) {
  return add_binding(std::move(builder), slot, [](r::ReactiveHandle h, ElementProps& props) -> r::Done {
    auto text = r::get_ref<m::PropText>(h, m::kPropWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    props.first_text = text_of(**text);
    return {};
  });
}

ElementBuilder bind_class_names(ElementBuilder builder, m::PropSlot slot) {
  return add_binding(std::move(builder), slot, [](r::ReactiveHandle h, ElementProps& props) -> r::Done {
    auto text = r::get_ref<m::PropText>(h, m::kPropWord, true);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!**text && !props.extras) return {};
    if (!props.extras) props.extras = std::make_unique<PropExtras>();
    props.extras->classes.clear();
    if (**text) props.extras->classes.push_back(std::make_shared<const std::string>((**text)->view()));
    return {};
  });
}

std::expected<ElementBuilder, r::Failure> bind_style_prop(ElementBuilder builder, m::PropSlot slot) {
  bool is_static = false;
  {
    auto value = r::get_ref<m::StyleProp>(slot.handle(), m::kPropWord, false);
    if (!value) return std::unexpected(std::move(value.error()));
    is_static = (*value)->is_static();
  }
  builder = add_binding(std::move(builder), slot, [](r::ReactiveHandle h, ElementProps& props) -> r::Done {
    auto value = r::get_ref<m::StyleProp>(h, m::kPropWord, true);
    if (!value) return std::unexpected(std::move(value.error()));
    props.attributes = (*value)->entries;
    return {};
  });
  if (!is_static) builder.style.binding = qel_util::Rc<StyleBinding>(new StyleRulesBinding(slot));
  return builder;
}

std::expected<ElementBuilder, r::Failure> children_slot(r::ReactiveHandle children) {
  auto marker = r::get_ref<m::ChildrenMarker>(children, m::kPropWord, false);
  if (!marker) return std::unexpected(std::move(marker.error()));
  ElementBuilder builder;
  builder.payload = ChildrenOutletPayload{};
  return builder;
}

ElementBuilder set_entry(ElementBuilder builder, PropEntry entry) {
  set_prop_entry(builder.props.entries, std::move(entry));
  return builder;
}

}  // namespace qel_core::components::flow
