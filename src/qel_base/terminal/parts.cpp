/*
 * Builds the elements of text-mode controls and the styles they use. Callables given by the caller
 * are wrapped in small adapter objects, which the element's text, style and layout interfaces call
 * later, so whatever a callable captures must still be valid then. Failed ambient reads and
 * computations travel back as the error of a std::expected. In measuring_line, layout feeds
 * drawing: each frame's width is turned into a cell count and written to a signal.
 */
#include "qel_base/terminal/parts.h"

#include <utility>

#include "qel_base/ambient/tokens.h"
#include "qel_base/terminal/draw.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/ambient/text_engine.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/style/parse_declaration.h"

namespace qel_base::terminal {

namespace {

namespace st = qel_core::style;
namespace amb = qel_core::ambient;
namespace el = qel_core::element;

// Adapts a callable to the text source interface. Nothing is cached: each call of text() computes
// the string again, and a failure is passed on in place of a text.
class ComputedText final : public c::TextSource {
 public:
  explicit ComputedText(TextCompute compute) : compute_(std::move(compute)) {}
  std::expected<c::StrRef, r::Failure> text() override {
    std::expected<std::string, r::Failure> text = compute_();
    if (!text) return std::unexpected(std::move(text.error()));
    // The computed string is a local that ends with this call, so the result must not merely refer
    // to it.
    return c::StrRef::copy_of(*text);
  }

 private:
  TextCompute compute_;
};

class ComputedStyle final : public c::StyleBinding {
 public:
  explicit ComputedStyle(StyleCompute compute) : compute_(std::move(compute)) {}
  std::expected<st::StyleEntries, r::Failure> entries() override { return compute_(); }

 private:
  StyleCompute compute_;
};

// Adapts a frame callback to the event handler interface. A payload that is not a field list, or
// has no rectangle under the layout field, is ignored and the callback is not called.
class LayoutHandler final : public c::EventHandler {
 public:
  explicit LayoutHandler(FrameHandler on_frame) : on_frame_(std::move(on_frame)) {}
  void call(const qel_core::records::EventPayload& payload) override {
    const auto* fields = std::get_if<qel_core::records::FieldList>(&payload);
    if (fields == nullptr) return;
    const auto* frame = fields->find<qel_core::records::RectF>(qel_core::commands::kLayoutField);
    if (frame == nullptr) return;
    on_frame_(*frame);
  }

 private:
  FrameHandler on_frame_;
};

}  // namespace

std::expected<bool, r::Failure> text_mode() {
  // Because the read is untracked, a computation that calls this does not come to depend on the
  // idiom and is not run again when it changes.
  std::expected<amb::Idiom, r::Failure> idiom =
      r::untracked([] { return amb::property<amb::Idiom>(amb::Property::EffectiveIdiom); });
  if (!idiom) return std::unexpected(std::move(idiom.error()));
  return *idiom == amb::Idiom::Terminal;
}

std::expected<float, r::Failure> cell_width() {
  std::expected<amb::AmbientEnvironment, r::Failure> environment = r::untracked([] { return amb::environment(); });
  if (!environment) return std::unexpected(std::move(environment.error()));
  // The pair holds the width first, then the height.
  if (environment->cell_size) return environment->cell_size->first;
  return amb::with_text_engine("0").width;
}

el::ElementStyle color_style(const qel_core::tokens::SchemeColors& pair) {
  el::ElementStyle style;
  el::push_rule(style, el::light_dark_color(st::PropertyId::Color, el::hsla_pair(pair)));
  return style;
}

std::expected<el::ElementStyle, r::Failure> tone_style(Tone tone) {
  // The mark colour is a constant, so this tone returns before any token is looked up and has no
  // lookup failure to report.
  if (tone == Tone::Mark) return color_style({kMarkColor, kMarkColor});
  std::expected<el::ElementStyle, r::Failure> style =
      ambient::token_colors({{st::PropertyId::Color, tone == Tone::Muted ? "muted-foreground" : "foreground"}});
  // Must come before the weight rule, which dereferences the result.
  if (!style) return style;
  if (tone == Tone::Strong) {
    el::push_rule(*style, el::typed_declaration(st::PropertyId::FontWeight,
                                                st::parse_declaration(st::PropertyId::FontWeight, st::StyleInput::num(700.0f))));
  }
  return style;
}

st::StyleValue declaration(st::PropertyId property, std::string_view value) {
  return st::DeclarationEntry{property, st::parse_declaration(property, st::StyleInput::str(value))};
}
st::StyleValue declaration(st::PropertyId property, double value) {
  return st::DeclarationEntry{property,
                              st::parse_declaration(property, st::StyleInput::num(static_cast<float>(value)))};
}

qel_util::Rc<c::StyleBinding> computed_style(StyleCompute style) {
  return qel_util::Rc<c::StyleBinding>(new ComputedStyle(std::move(style)));
}

c::ElementBuilder filling_part(c::ElementBuilder child) {
  c::ElementBuilder out;
  // In flexbox an automatic minimum width keeps an item from shrinking below its content; the
  // explicit 0 lets a long child give way to its neighbours.
  out.style.entries = {declaration(st::PropertyId::FlexGrow, 1.0), declaration(st::PropertyId::FlexShrink, 1.0),
                       declaration(st::PropertyId::MinWidth, 0.0)};
  out.children.push_back(std::move(child));
  return out;
}

c::ElementBuilder text_element(std::string_view text) {
  c::ElementBuilder out;
  out.element_kind = c::element_kind::kText;
  out.text = c::StrRef::from_static(text);
  return out;
}

c::ElementBuilder live_text(TextCompute text, c::ElementStyleCompute style) {
  // The empty literal is only a placeholder that meets text_element's lifetime rule; the text
  // comes from the source set next.
  c::ElementBuilder out = text_element("");
  out.text_source = qel_util::Rc<c::TextSource>(new ComputedText(std::move(text)));
  out.style.entries = {declaration(st::PropertyId::NumberOfLines, 1.0),
                       declaration(st::PropertyId::TextOverflow, "clip")};
  // An empty style function is allowed and leaves the element without a style binding; wrapping it
  // would lead to std::bad_function_call when the style is computed.
  if (style) out = c::bind_element_style(std::move(out), c::element_style_source(std::move(style)));
  return out;
}

std::expected<el::ElementStyle, r::Failure> border_style() {
  return ambient::token_colors({{st::PropertyId::Color, "border"}});
}

void on_layout(c::ElementBuilder& builder, FrameHandler on_frame) {
  // Appended, so handlers already on the builder stay. The entry records the owner that is current
  // during this call, so call it while the intended owner is in force.
  builder.handlers.push_back(c::HandlerEntry{qel_core::records::to_byte(qel_core::records::EventKind::Layout),
                                             c::EventHandlerRef(new LayoutHandler(std::move(on_frame))),
                                             r::current_owner_handle(), std::nullopt});
}

c::ElementBuilder measuring_line(r::ReactiveHandle cells, float cell_width, c::ElementBuilder line) {
  c::ElementBuilder holder;
  holder.style.entries = {declaration(st::PropertyId::UserSelect, "none")};
  // An unchanged count notifies nobody (the signal's own equality).
  on_layout(holder, [cells, cell_width](const qel_core::records::RectF& frame) {
    (void)r::write_typed<uint64_t>(cells, cell_count(frame.width, cell_width));
  });
  // An absolutely positioned child adds nothing to its parent's size, so without this space the
  // holder would have no content to take its height from.
  holder.children.push_back(text_element(" "));
  // Out of the flow, the line cannot widen the holder, so drawing more cells does not change the
  // width they were counted from. Left and right at 0 tie it to the holder's edges.
  line.style.entries.push_back(declaration(st::PropertyId::Position, "absolute"));
  line.style.entries.push_back(declaration(st::PropertyId::Top, 0.0));
  line.style.entries.push_back(declaration(st::PropertyId::Left, 0.0));
  line.style.entries.push_back(declaration(st::PropertyId::Right, 0.0));
  line.style.entries.push_back(declaration(st::PropertyId::PointerEvents, "none"));
  holder.children.push_back(std::move(line));
  return holder;
}

}  // namespace qel_base::terminal
