#include "qel_core/components/flow/bindings.h"

#include "qel_core/components/flow/builder.h"
#include "qel_core/components/flow/flow.h"
#include "qel_core/executor/animated.h"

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

// Style sources run in order, each one's declarations after the one
// before, so a later declaration of a property wins.
class StyleSources final : public StyleBinding {
 public:
  StyleSources(qel_util::Rc<StyleBinding> first, qel_util::Rc<StyleBinding> second)
      : first_(std::move(first)), second_(std::move(second)) {}
  std::expected<style::StyleEntries, r::Failure> entries() override {
    auto first = first_->entries();
    if (!first) return first;
    auto second = second_->entries();
    if (!second) return second;
    first->insert(first->end(), second->begin(), second->end());
    return first;
  }

 private:
  qel_util::Rc<StyleBinding> first_;
  qel_util::Rc<StyleBinding> second_;
};

style::StyleValue length_declaration(style::PropertyId property, Length length) {
  const style::Dimension value = length.automatic ? style::Dimension::automatic()
                                 : length.relative ? style::Dimension::length(length.value * 16.0f)
                                                   : style::Dimension::length(length.value);
  return style::DeclarationEntry{property, style::DeclaredValue(style::ValueKind::Dimension, value)};
}

class LengthSource final : public StyleBinding {
 public:
  LengthSource(style::PropertyId property, Length constant, qel_util::Rc<LengthProducer> producer)
      : property_(property), constant_(constant), producer_(std::move(producer)) {}
  std::expected<style::StyleEntries, r::Failure> entries() override {
    Length length = constant_;
    if (producer_) {
      auto produced = producer_->length();
      if (!produced) return std::unexpected(std::move(produced.error()));
      length = *produced;
    }
    return style::StyleEntries{length_declaration(property_, length)};
  }

 private:
  style::PropertyId property_;
  Length constant_;
  qel_util::Rc<LengthProducer> producer_;
};

PropEntry text_entry(const StrRef& text) {
  messages::PropValue value;
  value.kind = messages::to_byte(messages::PropKind::AccessibilityGroup);
  value.sub_kind = messages::kTextEntrySubKind;
  if (text.present()) {
    value.payload = text.tag() == StrRef::Tag::Shared ? text.shared() : std::make_shared<const std::string>(text.view());
  }
  PropKey key = PropKey::of(value);
  return PropEntry{std::move(key), std::move(value)};
}

// A text entry that a binding computes, set again whenever what the
// binding read changes.
class TextEntryBinding final : public PropBinding {
 public:
  explicit TextEntryBinding(qel_util::Rc<TextSource> source) : source_(std::move(source)) {}
  r::Done apply(ElementProps& props) override {
    auto text = source_->text();
    if (!text) return std::unexpected(std::move(text.error()));
    set_prop_entry(props.entries, text_entry(*text));
    return {};
  }

 private:
  qel_util::Rc<TextSource> source_;
};

// Lays `style` over the element style the record holds (the builder's
// fixed rules and those of the bindings run before), made shared.
void lay_element_style(ElementProps& props, element::ElementStyle style) {
  if (style.empty() && !style.has_inline()) return;
  if (!props.extras) props.extras = std::make_unique<PropExtras>();
  std::shared_ptr<const element::ElementStyle>& held = props.extras->element_style;
  held = std::make_shared<const element::ElementStyle>(held ? element::combine(*held, style) : std::move(style));
}

class ComputedElementStyle final : public ElementStyleSource {
 public:
  explicit ComputedElementStyle(ElementStyleCompute compute) : compute_(std::move(compute)) {}
  std::expected<element::ElementStyle, r::Failure> style() override { return compute_(); }

 private:
  ElementStyleCompute compute_;
};

// The component runtime runs the bindings on a fresh copy of the builder's
// record each time, so laying over what the record holds never stacks a
// run's rules on the last run's.
class ElementStyleBinding final : public PropBinding {
 public:
  explicit ElementStyleBinding(qel_util::Rc<ElementStyleSource> source) : source_(std::move(source)) {}
  r::Done apply(ElementProps& props) override {
    std::expected<element::ElementStyle, r::Failure> style = source_->style();
    if (!style) return std::unexpected(std::move(style.error()));
    lay_element_style(props, std::move(*style));
    return {};
  }

 private:
  qel_util::Rc<ElementStyleSource> source_;
};

}  // namespace

qel_util::Rc<ElementStyleSource> element_style_source(ElementStyleCompute compute) {
  return qel_util::Rc<ElementStyleSource>(new ComputedElementStyle(std::move(compute)));
}

ElementBuilder set_element_style(ElementBuilder builder, element::ElementStyle style) {
  lay_element_style(builder.props, std::move(style));
  return builder;
}

ElementBuilder bind_element_style(ElementBuilder builder, qel_util::Rc<ElementStyleSource> source) {
  builder.prop_bindings.push_back(qel_util::Rc<PropBinding>(new ElementStyleBinding(std::move(source))));
  return builder;
}

ElementBuilder add_style_source(ElementBuilder builder, qel_util::Rc<StyleBinding> source) {
  if (!builder.style.binding) {
    builder.style.binding = std::move(source);
  } else {
    builder.style.binding =
        qel_util::Rc<StyleBinding>(new StyleSources(std::move(builder.style.binding), std::move(source)));
  }
  return builder;
}

qel_util::Rc<StyleBinding> length_source(style::PropertyId property, Length constant) {
  return qel_util::Rc<StyleBinding>(new LengthSource(property, constant, nullptr));
}

qel_util::Rc<StyleBinding> length_source(style::PropertyId property, qel_util::Rc<LengthProducer> producer) {
  return qel_util::Rc<StyleBinding>(new LengthSource(property, Length{}, std::move(producer)));
}

ElementBuilder bind_text_entry(ElementBuilder builder, TextInput input) {
  if (auto* text = std::get_if<StrRef>(&input)) {
    set_prop_entry(builder.props.entries, text_entry(*text));
    return builder;
  }
  builder.prop_bindings.push_back(
      qel_util::Rc<PropBinding>(new TextEntryBinding(std::move(std::get<qel_util::Rc<TextSource>>(input)))));
  return builder;
}

ElementBuilder add_handler_record(ElementBuilder builder, HandlerRecord record) {
  if (record.activation) {
    messages::PanActivation activation = *record.activation;
    activation.handler = record.value;
    messages::PropValue value;
    value.kind = messages::to_byte(messages::PropKind::PanActivation);
    value.payload = std::shared_ptr<const void>(std::make_shared<const messages::PanActivation>(activation));
    PropKey key = PropKey::of(value);
    set_prop_entry(builder.props.entries, PropEntry{std::move(key), std::move(value)});
  }
  props_make_mut(builder).handler_records.push_back(std::move(record));
  return builder;
}

ElementBuilder bind_animated(ElementBuilder builder, uint8_t property, r::ReactiveHandle animated) {
  const executor::AnimatedValueRef* record = executor::try_read_animated(animated);
  if (record == nullptr || !*record) return builder;
  if (!builder.props.extras) builder.props.extras = std::make_unique<PropExtras>();
  builder.props.extras->animated.push_back(AnimatedBinding{
      2, property, {0.0f, 1.0f}, (*record)->id, r::make_value<executor::AnimatedValueRef>(*record)});
  return builder;
}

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
  if (!is_static) builder = add_style_source(std::move(builder), qel_util::Rc<StyleBinding>(new StyleRulesBinding(slot)));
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

void push_child_when(ElementBuilder& builder, ChildCondition condition, std::function<ElementBuilder()> build) {
  builder.children.push_back(make_builder(Show{
      make_condition(std::move(condition)), nullptr, make_render([build = std::move(build)]() -> RenderResult {
        std::vector<ElementBuilder> one;
        one.push_back(build());
        return one;
      })}));
}

}  // namespace qel_core::components::flow
