/*
 * Turns UTF-8 dialog text into a text layout in the system message font, by way of a text format
 * that carries the font, weight and alignment. A factory, format or layout that cannot be had
 * gives a null result, which the caller must check.
 */
#include "qel_platform_windows/text/dialog_layout.h"

#include <limits>
#include <string>

#include "os/text/factory.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_util/panic.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::text {

namespace ot = os::text;

os::Ref<ot::TextLayout> dialog_layout(std::string_view text, float font_size, uint32_t weight, uint32_t alignment,
                                      bool wrap) {
  init_text_system_once();
  auto factory = ot::Factory::shared();
  if (!factory) return {};
  const std::u16string family = system_message_font();
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(text);
  // The length is checked in UTF-16 units, after conversion, and a text that does not fit in 32
  // bits stops the program rather than being cut short.
  if (units.size() > std::numeric_limits<uint32_t>::max()) {
    qel_util::invariant_stop("text: a dialog text longer than 4,294,967,295 UTF-16 units");
  }
  auto format = (*factory)->create_text_format(family, nullptr, static_cast<ot::FontWeight>(weight),
                                               ot::FontStyle::normal, ot::FontStretch::normal, font_size, u"");
  if (!format) return {};
  // Setter failures leave the format's defaults.
  (void)(*format)->set_text_alignment(static_cast<ot::TextAlignment>(alignment));
  // With wrapping on, neither setter runs, so the format's own defaults stand: wrapped lines that
  // start at the top of the box.
  if (!wrap) {
    (void)(*format)->set_word_wrapping(ot::WordWrapping::no_wrap);
    (void)(*format)->set_paragraph_alignment(ot::ParagraphAlignment::center);
  }
  auto layout = (*factory)->create_text_layout(units, **format, kDialogLayoutBox, kDialogLayoutBox);
  if (!layout) return {};
  return std::move(*layout);
}

}  // namespace qel_platform_windows::text
