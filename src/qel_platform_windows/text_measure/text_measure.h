// Text measuring for the core: the three callables of
// `qel_core::text::TextMeasurer`, each holding a reference to the engine
// thread's text system.
//
// Every call lays one string out in one style through the text system's
// interface (runs from `split_runs`, a layout, an unconstrained measure and,
// for the line metrics, the lines at the measured width) and keeps no
// layout: one layout per call, or up to three when the text ends in white
// space. The layout does not count trailing white space the same way
// everywhere, so a text whose last character is white space (not a line
// break) is measured with a letter "x" appended, less the letter's own
// width; the measurer keeps that width per style in its x-width samples
// (`qel_core::text::XWidthSamples`), so a style's letter is laid out once
// while the samples have room.
// Engine thread only (the text system belongs to its thread).
#pragma once

#include <string_view>
#include <utility>

#include "qel_core/text/measuring.h"
#include "qel_core/text/text_system.h"
#include "qel_core/text/x_width_samples.h"

namespace qel_platform_windows::text_measure {

// The letter measured after trailing white space.
inline constexpr std::string_view kProbeLetter = qel_core::text::kXWidthLetter;
// The ascent and descent, as fractions of the font size, of a text that
// lays out no line.
inline constexpr float kFallbackAscent = 0.8f;
inline constexpr float kFallbackDescent = 0.2f;

// Whether the character is white space whose width the layout might not
// count at the end of a line: White_Space without the line breaks.
bool is_trailing_space(char32_t c);

// `samples`, when given, supplies and keeps the letter's widths.
float measure(qel_core::text::TextSystem& system, const qel_core::text::TextStyle& style, std::string_view text,
              qel_core::text::XWidthSamples* samples = nullptr);
std::pair<float, float> ascent_descent(qel_core::text::TextSystem& system, const qel_core::text::TextStyle& style,
                                       std::string_view text);
qel_core::text::TextMetrics metrics(qel_core::text::TextSystem& system, const qel_core::text::TextStyle& style,
                                    std::string_view text, qel_core::text::XWidthSamples* samples = nullptr);

// The three callables over `system`, for the core.
qel_core::text::TextMeasurer make_measurer(qel_core::text::SharedTextSystem system);

}  // namespace qel_platform_windows::text_measure
