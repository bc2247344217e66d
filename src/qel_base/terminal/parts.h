// The element side of text-mode drawing: the cell width a control measures
// with, the tones of glyph parts (their text colour from the theme tokens,
// as light/dark pairs in the element's style, so the scheme in force picks
// the colour), and builders for a text element whose text and style follow
// reactive state, and for the measuring line whose cell count follows the
// layout. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/element_builder.h"
#include "qel_core/element/style.h"
#include "qel_core/records/element_event.h"
#include "qel_core/style/style_value.h"
#include "qel_core/tokens/tokens.h"

namespace qel_base::terminal {

namespace c = qel_core::components;
namespace r = qel_core::reactive;

// The mark colour (217°, 0.91, 0.6), the same in both appearances.
inline constexpr qel_core::tokens::Hsla kMarkColor = {217.0f / 360.0f, 0.91f, 0.6f, 1.0f};

// Tones 0 and 1 the `foreground` token (1 also bold), 2 `muted-foreground`,
// 3 the mark colour.
enum class Tone : uint8_t { Plain = 0, Strong = 1, Muted = 2, Mark = 3 };

// Whether the view is built in the terminal idiom (read once, untracked).
std::expected<bool, r::Failure> text_mode();
// The environment's terminal cell width, else the measured width of "0".
std::expected<float, r::Failure> cell_width();

// A text colour as a style of one light/dark colour rule.
qel_core::element::ElementStyle color_style(const qel_core::tokens::SchemeColors& pair);
// The style of a tone: its colour (tokens read tracked), and weight 700 for
// Strong.
std::expected<qel_core::element::ElementStyle, r::Failure> tone_style(Tone tone);

// A fixed declaration from its text form.
qel_core::style::StyleValue declaration(qel_core::style::PropertyId property, std::string_view value);
qel_core::style::StyleValue declaration(qel_core::style::PropertyId property, double value);

// A text element (an element of the text kind, which the layout measures,
// unlike a bare text standing in a view) holding `text`, a text that
// outlives the element (a literal).
c::ElementBuilder text_element(std::string_view text);
// A text element whose text and element style are computed (tracked reads
// make them run again); one line, clipped.
using TextCompute = std::function<std::expected<std::string, r::Failure>()>;
using StyleCompute = std::function<std::expected<qel_core::style::StyleEntries, r::Failure>()>;
c::ElementBuilder live_text(TextCompute text, c::ElementStyleCompute style);
// A style source computed by `style`.
qel_util::Rc<c::StyleBinding> computed_style(StyleCompute style);
// The text colour of the theme token `border` (the token table read
// tracked); the lines and rules of the controls.
std::expected<qel_core::element::ElementStyle, r::Failure> border_style();

// A part that takes the rest of its row (grows, shrinks, no minimum
// width), holding `child`.
c::ElementBuilder filling_part(c::ElementBuilder child);

// The element's layout handler: `on_frame` gets the element's layout
// rectangle at each layout event.
using FrameHandler = std::function<void(const qel_core::records::RectF&)>;
void on_layout(c::ElementBuilder& builder, FrameHandler on_frame);

// The measuring line: a holder (no text selection) whose layout writes the
// cell count of its width into `cells` (a u64 signal; an equal count wakes
// nobody), holding a one-space text for the line's height and `line`,
// laid over the holder (absolute, top, left and right 0, no pointer
// events).
c::ElementBuilder measuring_line(r::ReactiveHandle cells, float cell_width, c::ElementBuilder line);

}  // namespace qel_base::terminal
