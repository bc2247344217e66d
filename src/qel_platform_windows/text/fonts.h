// Font matching, fallback and CSS family mapping.
//
// A text style names fonts as CSS does (a family list, a weight, an italic
// flag). `find_font` resolves it against the custom fonts and the system
// collection into a `FontEntry`: the family handed to the layout, metrics
// as fractions of the em (so one entry serves every size), and a fallback
// made of the list's other families. Results are cached per text system by
// (family list, weight, italic).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/text/text_system.h"

namespace qel_platform_windows::text {

// One family of a CSS font-family list: the name to try (a generic name
// mapped to the family it stands for here), and the generic name itself
// when it was one (unquoted, or cursive and fantasy), which the system's
// font matching resolves when that family is not installed.
struct ListedFamily {
  std::u16string name;
  std::u16string_view generic;
  friend bool operator==(const ListedFamily&, const ListedFamily&) = default;
};
std::vector<ListedFamily> parse_font_families(std::u16string_view list, std::u16string_view default_family);
// The CSS font-family list as the family names to try, generic names
// mapped (never empty: the default family alone when nothing is named).
std::vector<std::u16string> parse_font_family_list(std::u16string_view list, std::u16string_view default_family);
// The family the system's font matching gives for a generic name
// ("monospace" → the installed monospace face), when `fonts` holds it.
std::optional<std::u16string> system_generic_family(const os::text::FontCollection* fonts,
                                                    std::u16string_view generic, uint16_t weight, bool italic);
// The alias of a family name that is found nowhere ("Helvetica" → "Arial").
std::optional<std::u16string_view> mac_family_alias(std::u16string_view name);
// The first matching font of a family of the collection; none when absent.
os::Ref<os::text::Font> match_font(const os::text::FontCollection* collection, std::u16string_view name,
                                   uint16_t weight, bool italic);

struct FallbackFamily {
  std::u16string name;
  bool custom = false;
};
os::Ref<os::text::FontFallback> build_font_fallback(os::text::Factory& factory,
                                                    const std::vector<FallbackFamily>& families,
                                                    os::text::FontCollection* custom);

SharedFontEntry find_font(TextSystem& system, const qel_core::text::TextRunStyle& style);

// This thread's view of the custom fonts (custom_fonts.h), refreshed when
// their generation moved: then the font cache is emptied and every queued
// layout dropped.
os::Ref<os::text::FontCollection> custom_collection(TextSystem& system);

}  // namespace qel_platform_windows::text
