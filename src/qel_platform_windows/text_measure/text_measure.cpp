#include "qel_platform_windows/text_measure/text_measure.h"

#include <algorithm>
#include <memory>

#include "qel_core/text/text_runs.h"
#include "qel_util/white_space.h"

namespace qel_platform_windows::text_measure {
namespace {

namespace ct = qel_core::text;

inline constexpr std::string_view kSingleSpace = " ";

// One laid-out string: the layout and its unconstrained size.
struct Laid {
  std::unique_ptr<ct::TextLayout> layout;
  ct::TextSize size;
};

// Lays out `text` followed by `suffix` in one style.
Laid lay_out(ct::TextSystem& system, const ct::TextRunStyle& run, std::string_view text,
             std::string_view suffix = {}) {
  auto params = std::make_shared<ct::TextParams>();
  ct::split_runs(params->styled, text, run);
  ct::split_runs(params->styled, suffix, run);
  Laid laid;
  laid.layout = system.build_layout(params, {});
  laid.size = system.measure_text(*laid.layout, ct::kUnconstrained, 0);
  return laid;
}

bool ends_in_trailing_space(std::string_view text) {
  if (text.empty()) return false;
  size_t last = text.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
  return is_trailing_space(ct::decode_at(text, last).first);
}

// The probe letter's width in the style, from the samples when they hold
// it, else laid out (and kept while there is room).
float letter_width(ct::TextSystem& system, const ct::TextRunStyle& run, ct::XWidthSamples* samples) {
  if (samples != nullptr) {
    if (std::optional<float> kept = samples->find(run, std::nullopt)) return *kept;
  }
  const float width = lay_out(system, run, kProbeLetter).size.width;
  if (samples != nullptr) samples->record(run, std::nullopt, width);
  return width;
}

// The width of a non-empty text with its trailing white space; `plain` is
// the text's own unconstrained width when it is already known.
float width_of(ct::TextSystem& system, const ct::TextRunStyle& run, std::string_view text, ct::XWidthSamples* samples,
               std::optional<float> plain = std::nullopt) {
  if (ends_in_trailing_space(text)) {
    float with_letter = lay_out(system, run, text, kProbeLetter).size.width;
    return std::max(with_letter - letter_width(system, run, samples), 0.0f);
  }
  return plain ? *plain : lay_out(system, run, text).size.width;
}

// The lines of `laid` at its measured width.
ct::SharedLaidOutText lines_of(ct::TextSystem& system, Laid& laid) {
  return system.layout_lines(*laid.layout, laid.size.width, false);
}

}  // namespace

bool is_trailing_space(char32_t c) {
  bool line_break = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  return !line_break && qel_util::white_space::is_white_space(c);
}

float measure(ct::TextSystem& system, const ct::TextStyle& style, std::string_view text, ct::XWidthSamples* samples) {
  if (text.empty()) return 0;
  return width_of(system, ct::run_style_of(style), text, samples);
}

std::pair<float, float> ascent_descent(ct::TextSystem& system, const ct::TextStyle& style, std::string_view text) {
  Laid laid = lay_out(system, ct::run_style_of(style), text.empty() ? kSingleSpace : text);
  ct::SharedLaidOutText lines = lines_of(system, laid);
  if (!lines || lines->lines().empty()) return {kFallbackAscent * style.size, kFallbackDescent * style.size};
  const ct::LineBox& first = lines->lines().front();
  return {first.ascent, first.descent};
}

ct::TextMetrics metrics(ct::TextSystem& system, const ct::TextStyle& style, std::string_view text,
                        ct::XWidthSamples* samples) {
  const ct::TextRunStyle run = ct::run_style_of(style);
  Laid laid = lay_out(system, run, text.empty() ? kSingleSpace : text);
  ct::SharedLaidOutText lines = lines_of(system, laid);
  ct::TextMetrics out;
  if (lines && !lines->lines().empty()) {
    const ct::LineBox& first = lines->lines().front();
    out.ascent = first.ascent;
    out.descent = first.descent;
    out.height = first.height;
  } else {
    out.ascent = kFallbackAscent * style.size;
    out.descent = kFallbackDescent * style.size;
    out.height = laid.size.height;
  }
  out.width = text.empty() ? 0.0f : width_of(system, run, text, samples, laid.size.width);
  return out;
}

ct::TextMeasurer make_measurer(ct::SharedTextSystem system) {
  ct::TextMeasurer out;
  // The samples belong to the measurer, like the text system to its thread.
  auto samples = std::make_shared<ct::XWidthSamples>();
  out.measure = [system, samples](const ct::TextStyle& style, std::string_view text) {
    return measure(*system, style, text, samples.get());
  };
  out.ascent_descent = [system](const ct::TextStyle& style, std::string_view text) {
    return ascent_descent(*system, style, text);
  };
  out.metrics = [system, samples](const ct::TextStyle& style, std::string_view text) {
    return metrics(*system, style, text, samples.get());
  };
  return out;
}

}  // namespace qel_platform_windows::text_measure
