#include "qel_base/scrollbar/view_scrollbar.h"

#include <memory>
#include <utility>

#include "qel_base/registry/component.h"
#include "qel_base/registry/table.h"
#include "qel_base/scrollbar/scrollbar.h"
#include "qel_base/scrollbar/theme.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/components/instances/payload.h"
#include "qel_core/components/library/library.h"
#include "qel_core/element/json_host.h"
#include "qel_core/runtime/json_host.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_base::scrollbar {

namespace c = qel_core::components;
namespace r = qel_core::reactive;
namespace style = qel_core::style;

namespace {

// The element's props record, behind the payload's props interface.
class ViewScrollbarPayloadProps final : public c::PayloadProps {
 public:
  explicit ViewScrollbarPayloadProps(ViewScrollbarProps props) : props(std::move(props)) {}
  r::ValueRef props_for_object() const override { return r::make_value<ViewScrollbarProps>(props); }
  r::ValueRef props_to_keep() const override { return r::make_value<ViewScrollbarProps>(props); }
  c::PayloadPropsRef copy() const override { return c::PayloadPropsRef(new ViewScrollbarPayloadProps(props)); }

  ViewScrollbarProps props;
};

// The theme the view's bar follows, in the hook's order; none gives no bar.
std::optional<messages::ScrollbarTheme> choose_theme(const qel_core::tree::BarArgs& request) {
  if (request.own_theme) return messages::take_scrollbar_theme(request.own_theme);
  if (request.scrollbar_prop) {
    qel_core::runtime::ContextJsonHost host;
    const decode::Input in{host, qel_core::element::push_node(host, *request.scrollbar_prop)};
    decode::DecodeResult<messages::ScrollbarTheme> decoded = decode_theme(in);
    if (!decoded) {
      QEL_WARN(kLogTarget, "`scrollbar`: {}", decoded.error());
      return std::nullopt;
    }
    return std::move(*decoded);
  }
  if (request.shared_theme) return messages::take_scrollbar_theme(request.shared_theme);
  return std::nullopt;
}

style::DeclarationEntry wrapper_declaration(style::PropertyId property, std::string_view value) {
  return style::DeclarationEntry{property, style::parse_declaration(property, style::StyleInput::str(value))};
}

const std::optional<messages::ScrollbarAxisStyle>& axis_look(const ViewScrollbarProps& props) {
  return props.horizontal ? props.theme.horizontal : props.theme.vertical;
}

// A ViewScrollbar's Scrollbar element: its props set, as values, to the
// view, the axis and the theme's mode, motion, minimum and the axis look's
// thumb and label, before its view is made; the look's class and style are
// the element's own, shown after the bar's.
c::ElementBuilder scrollbar_element(const ViewScrollbarProps& props) {
  const std::optional<messages::ScrollbarAxisStyle>& look = axis_look(props);
  const messages::ScrollbarAxisStyle plain;
  const messages::ScrollbarAxisStyle& axis = look ? *look : plain;
  auto payload = std::make_shared<c::ComponentPayload>();
  payload->type_name = std::string(kTypeName);
  payload->make_object = [props, axis]() -> std::unique_ptr<c::ComponentObject> {
    const registry::TypeRow* row = registry::find_row(kTypeName);
    if (row == nullptr) qel_util::invariant_stop("the Scrollbar has a row");
    auto bar = std::make_unique<registry::TableComponent>(*row);
    const std::pair<std::string_view, r::ValueRef> values[] = {
        {"scroll", r::make_value<messages::ScrollTarget>(props.target)},
        {"axis", r::make_value<messages::Axis>(props.horizontal ? messages::Axis::Horizontal : messages::Axis::Vertical)},
        {"mode", r::make_value<messages::ScrollbarMode>(props.theme.mode)},
        {"motion", r::make_value<messages::ScrollbarMotion>(props.theme.motion)},
        {"minThumbLength", r::make_value<float>(props.theme.min_thumb_length)},
        {"thumbClass", r::make_value<messages::PropText>(axis.thumb_class)},
        {"thumbStyle", r::make_value<messages::StyleProp>(axis.thumb_style)},
        {"accessibilityLabel", r::make_value<messages::PropText>(axis.accessibility_label)},
    };
    for (const auto& [name, value] : values) {
      messages::UpdateResult done = bar->update_prop(name, value);
      if (!done) qel_util::invariant_stop(done.error().message);
    }
    return bar;
  };
  c::ElementBuilder bar = c::component_builder(std::move(payload));
  if (axis.bar_class) {
    bar.props.extras = std::make_unique<c::PropExtras>();
    bar.props.extras->classes.push_back(std::make_shared<const std::string>(axis.bar_class->view()));
  }
  if (axis.style.entries) bar.style.entries = *axis.style.entries;
  return bar;
}

}  // namespace

// The component object of a ViewScrollbar element. Its props are copied in
// before the view is made (an equal record keeps the current one); the view
// is made once from them, so later props change nothing it shows.
class ViewScrollbar final : public c::ComponentObject {
 public:
  void set_props(r::ValueRef props) override {
    const ViewScrollbarProps* given = r::value_as<ViewScrollbarProps>(props);
    if (given == nullptr) return;
    if (made_) {
      QEL_ERROR("qel_core::element::once", c::library::kPropsAfterView, kViewScrollbarType);
      return;
    }
    if (*given == props_) return;
    props_ = *given;
  }

  // A view that lets presses through (`pointerEvents` "box-none") around
  // a Scrollbar element over the view, made from copies of the theme's
  // values; the axis look's class and style go to the Scrollbar itself.
  std::optional<c::ElementBuilder> view() override {
    made_ = true;
    c::ElementBuilder bar = scrollbar_element(props_);
    // The wrapper covers the bar's box (the scroll view less its insets),
    // so the look's style places the bar within the scroll view. A bar the
    // look does not place runs the length of the view, the Scrollbar
    // growing along its axis, and stands at the far edge across it: a
    // vertical one down the right, a horizontal one along the bottom.
    c::ElementBuilder wrapper;
    wrapper.style.entries.push_back(wrapper_declaration(style::PropertyId::PointerEvents, "box-none"));
    wrapper.style.entries.push_back(wrapper_declaration(style::PropertyId::Position, "absolute"));
    wrapper.style.entries.push_back(
        wrapper_declaration(style::PropertyId::FlexDirection, props_.horizontal ? "row" : "column"));
    wrapper.style.entries.push_back(wrapper_declaration(style::PropertyId::AlignItems, "flex-end"));
    wrapper = c::zero_insets(std::move(wrapper));
    wrapper.children.push_back(std::move(bar));
    return wrapper;
  }

 private:
  ViewScrollbarProps props_;
  bool made_ = false;
};

std::optional<c::ElementBuilder> view_scrollbar_hook(const qel_core::tree::BarArgs& request) {
  std::optional<messages::ScrollbarTheme> theme = choose_theme(request);
  if (!theme) return std::nullopt;
  if (!(request.horizontal ? theme->horizontal : theme->vertical)) return std::nullopt;
  ViewScrollbarProps props;
  props.target = messages::ScrollTarget{messages::ScrollTarget::Form::Node, request.view, 0};
  props.horizontal = request.horizontal;
  props.theme = std::move(*theme);
  auto payload = std::make_shared<c::ComponentPayload>();
  payload->type_id = r::type_id<ViewScrollbar>();
  payload->type_name = std::string(kViewScrollbarType);
  payload->make_object = [] { return std::make_unique<ViewScrollbar>(); };
  payload->props = c::PayloadPropsRef(new ViewScrollbarPayloadProps(std::move(props)));
  return c::component_builder(std::move(payload));
}

const ViewScrollbarProps* view_scrollbar_props(const c::ElementBuilder& builder) {
  const c::ComponentPayload* payload = c::payload_of(builder);
  if (payload == nullptr || payload->type_name != kViewScrollbarType) return nullptr;
  const auto* props = dynamic_cast<const ViewScrollbarPayloadProps*>(payload->props.get());
  return props ? &props->props : nullptr;
}

}  // namespace qel_base::scrollbar
