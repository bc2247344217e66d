#include "qel_platform_windows/text_input/field_font.h"

#include <memory>

#include "os/utf.h"
#include "qel_core/style/text_values.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/fonts.h"
#include "qel_platform_windows/text/text_system.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

namespace {

constexpr std::size_t kFaceNameUnits = 31;

// The font file's own family name (English when it has one, else its
// first); none when it names none.
std::optional<std::u16string> win32_family_name(const os::text::Font& font) {
  auto names = font.informational_strings(os::text::InformationalString::win32_family_names);
  if (!names || names->empty()) return std::nullopt;
  for (const os::text::LocalizedName& n : *names) {
    if (n.locale == u"en-us" && !n.name.empty()) return n.name;
  }
  if (names->front().name.empty()) return std::nullopt;
  return names->front().name;
}

// The face name a field gets when its custom family cannot reach its
// service: the first listed family the system fonts have (a generic one as
// the system's font matching gives it), else the first listed name whose
// alias they have, else the default family.
std::u16string system_face_name(text::TextSystem& system, const qel_core::text::TextRunStyle& style) {
  if (!style.family) return system.default_family();
  const std::vector<text::ListedFamily> families = text::parse_font_families(
      os::utf16_lossy(*qel_core::style::family_name_by_id(*style.family)), system.default_family());
  const os::text::FontCollection* fonts = system.system_collection().get();
  const bool italic = style.italic != 0;
  for (const text::ListedFamily& family : families) {
    if (text::match_font(fonts, family.name, style.weight, italic)) return family.name;
    if (auto matched = text::system_generic_family(fonts, family.generic, style.weight, italic)) return *matched;
  }
  for (const text::ListedFamily& family : families) {
    const std::u16string& name = family.name;
    const std::optional<std::u16string_view> alias = text::mac_family_alias(name);
    if (alias && text::match_font(fonts, *alias, style.weight, italic)) return std::u16string(*alias);
  }
  return system.default_family();
}

}  // namespace

text::TextSystem& ui_text_system() {
  thread_local std::shared_ptr<text::TextSystem> system = text::new_text_system(text::system_message_font());
  return *system;
}

FieldFont resolve_font(const qel_core::text::TextRunStyle& style) { return resolve_font(ui_text_system(), style); }

FieldFont resolve_font(text::TextSystem& system, const qel_core::text::TextRunStyle& style) {
  const text::SharedFontEntry entry = text::find_font(system, style);
  FieldFont font;
  font.family = entry->primary_family;
  font.face_name = entry->primary_family;
  font.custom = entry->custom;
  font.fallback = entry->fallback;
  if (!entry->custom) return font;
  const os::Ref<os::text::FontCollection> custom = text::custom_collection(system);
  std::optional<std::u16string> win32_name;
  if (os::Ref<os::text::Font> matched =
          text::match_font(custom.get(), entry->primary_family, style.weight, style.italic != 0)) {
    win32_name = win32_family_name(*matched);
  }
  // The service reaches a custom font only when it was registered with it
  // too, and then draws through the fonts registered that way.
  if ((win32_name && text::is_custom_family(*win32_name)) || text::is_custom_family(entry->primary_family)) {
    font.face_name = win32_name.value_or(entry->primary_family);
    font.gdi = true;
    return font;
  }
  font.face_name = system_face_name(system, style);
  return font;
}

std::pair<FieldFont, std::uint64_t> resolve_field_font(const TextField& field) {
  // The generation first: fonts registered meanwhile make the next check
  // resolve again rather than keep a stale answer.
  const std::uint64_t generation = text::custom_font_generation();
  static const qel_core::text::TextRunStyle kDefault;
  return {resolve_font(field.props ? field.props->text_style : kDefault), generation};
}

void refresh_field_font(view::View& view) {
  TextField* field = view.text_field.get();
  if (field == nullptr || !field->pair || !field->props) return;
  if (field->font_generation == text::custom_font_generation()) return;
  set_props(view, field->props);
}

std::u16string face_name_field(std::u16string_view name) {
  std::size_t n = std::min(name.size(), kFaceNameUnits);
  // A high surrogate whose pair would be cut goes too.
  if (n > 0 && n < name.size() && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  return std::u16string(name.substr(0, n));
}

}  // namespace qel_platform_windows::text_input
