/*
 * Turns a font-family list into the font that text is drawn in, its metrics and the fallback for
 * characters that font lacks. A list is parsed into candidate families, which find_font looks up
 * among the custom fonts and then the system's, ending with the default family. Results are cached
 * in the TextSystem by family, weight and italic. The cache holds only for one generation of
 * custom fonts, so custom_collection has to run before a cache lookup: it clears the cache and the
 * queued layouts when the generation has changed.
 */
#include "qel_platform_windows/text/fonts.h"


#include <mutex>
#include <unordered_set>

#include "os/utf.h"
#include "os/text/font.h"
#include "qel_core/style/text_values.h"
#include "qel_platform_windows/text/block.h"
#include "qel_platform_windows/text/custom_fonts.h"
#include "qel_platform_windows/text/measure.h"
#include "qel_util/log.h"
#include "qel_util/white_space.h"

namespace qel_platform_windows::text {
namespace {

// These have static storage, so mac_family_alias can return views of them that stay valid.
inline constexpr char16_t kTimesNewRoman[] = u"Times New Roman";
inline constexpr char16_t kConsolas[] = u"Consolas";
inline constexpr char16_t kComicSans[] = u"Comic Sans MS";
inline constexpr char16_t kImpact[] = u"Impact";
inline constexpr char16_t kArial[] = u"Arial";

using qel_util::white_space::is_white_space;

// Returns a view into the caller's text, which must outlive it. Text of white space alone gives an
// empty view.
std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && is_white_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white_space(s.back())) s.remove_suffix(1);
  return s;
}

// Generic family names, compared exactly; a quoted name maps only cursive
// and fantasy. Each maps to the family it stands for here and keeps the
// generic name the system's font matching knows it by.
ListedFamily map_generic(std::u16string_view name, std::u16string_view default_family, bool quoted) {
  // These two are tested before the quoted check because they map in both forms.
  if (name == u"cursive") return {kComicSans, u"cursive"};
  if (name == u"fantasy") return {kImpact, u"fantasy"};
  // A quoted "serif" is thus a family literally called serif. Its generic name is empty, so
  // system_generic_family gives nothing for it.
  if (quoted) return {std::u16string(name), {}};
  if (name == u"serif" || name == u"ui-serif") return {kTimesNewRoman, u"serif"};
  if (name == u"monospace" || name == u"ui-monospace") return {kConsolas, u"monospace"};
  if (name == u"sans-serif" || name == u"system-ui" || name == u"ui-sans-serif" || name == u"-apple-system" ||
      name == u"BlinkMacSystemFont" || name == u"ui-rounded") {
    return {std::u16string(default_family), u"sans-serif"};
  }
  return {std::u16string(name), {}};
}

// Warns once in the process of a family list none of whose families is
// installed, with the family its text is drawn in instead.
void warn_unmatched_list_once(const std::string& list, std::u16string_view used) {
  static std::mutex mutex;
  static std::unordered_set<std::string> warned;
  {
    // The lock covers only the set and is released before logging. Threads that meet the same list
    // together still give one warning, since only one insert succeeds.
    std::lock_guard lock(mutex);
    if (!warned.insert(list).second) return;
  }
  QEL_WARN(kLogTarget, "no family of the font-family list \"{}\" is installed; its text is drawn in {}", list,
           used.empty() ? std::string("no font") : os::utf8_lossy(used));
}

}  // namespace

// Never returns an empty list. Given "Foo, Bar" in quotes followed by a comma and serif, it gives
// the family Foo, Bar and then Times New Roman with the generic name serif. Duplicates are kept
// here.
std::vector<ListedFamily> parse_font_families(std::u16string_view list, std::u16string_view default_family) {
  std::vector<ListedFamily> out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_white_space(list[i])) ++i;
    if (i >= list.size()) break;
    char16_t c = list[i];
    if (c == u'"' || c == u'\'') {
      std::u16string name;
      ++i;
      while (i < list.size() && list[i] != c) {
        // A backslash makes the next character literal, so an escaped quote does not end the name.
        // A backslash at the very end of the list is kept as itself.
        if (list[i] == u'\\' && i + 1 < list.size()) ++i;
        name.push_back(list[i++]);
      }
      if (i < list.size()) ++i;  // the closing quote
      std::u16string_view trimmed = trim(name);
      if (!trimmed.empty()) out.push_back(map_generic(trimmed, default_family, true));
      // The search starts after the closing quote, so commas inside the name do not split it, and
      // stray text before the next comma is dropped. An unclosed quote has used up the list, so
      // parsing ends.
      size_t comma = list.find(u',', i);
      i = comma == std::u16string_view::npos ? list.size() : comma + 1;
    } else {
      size_t comma = list.find(u',', i);
      size_t end = comma == std::u16string_view::npos ? list.size() : comma;
      std::u16string_view item = trim(list.substr(i, end - i));
      if (!item.empty()) out.push_back(map_generic(item, default_family, false));
      i = comma == std::u16string_view::npos ? list.size() : comma + 1;
    }
  }
  // Reached for an empty list or one of only commas, white space and empty quotes.
  if (out.empty()) out.push_back({std::u16string(default_family), {}});
  return out;
}

std::vector<std::u16string> parse_font_family_list(std::u16string_view list, std::u16string_view default_family) {
  std::vector<std::u16string> out;
  for (ListedFamily& family : parse_font_families(list, default_family)) out.push_back(std::move(family.name));
  return out;
}

std::optional<std::u16string> system_generic_family(const os::text::FontCollection* fonts,
                                                    std::u16string_view generic, uint16_t weight, bool italic) {
  if (generic.empty()) return std::nullopt;
  std::u16string matched = os::utf16_lossy(os::text::matched_font_family(os::utf8_lossy(generic)));
  // The system's answer counts only if that family is in the given collection; a name that cannot
  // be opened there would be no use to the caller.
  if (matched.empty() || !match_font(fonts, matched, weight, italic)) return std::nullopt;
  return matched;
}

// Names are compared exactly, including case. The result is only a suggestion, and callers must
// still look the family up.
std::optional<std::u16string_view> mac_family_alias(std::u16string_view name) {
  if (name == u"Menlo" || name == u"Monaco" || name == u"SF Mono" || name == u"Courier") return kConsolas;
  if (name == u"Times" || name == u"New York") return kTimesNewRoman;
  if (name == u"Helvetica" || name == u"Helvetica Neue") return kArial;
  return std::nullopt;
}

// Null covers every way of not finding a font: no collection, an unknown family or a failed call.
// Callers therefore also use it as a test that a family is installed.
os::Ref<os::text::Font> match_font(const os::text::FontCollection* collection, std::u16string_view name,
                                   uint16_t weight, bool italic) {
  if (!collection) return nullptr;
  auto index = collection->find_family_name(name);
  if (!index) return nullptr;
  auto family = collection->family(*index);
  if (!family) return nullptr;
  auto font = (*family)->first_matching_font(static_cast<os::text::FontWeight>(weight), os::text::FontStretch::normal,
                                             italic ? os::text::FontStyle::italic : os::text::FontStyle::normal);
  return font ? *font : nullptr;
}

// Each family is mapped to all of Unicode in list order, and the system's own fallback is added
// last. Null means there is no family to add or that building failed.
os::Ref<os::text::FontFallback> build_font_fallback(os::text::Factory& factory,
                                                    const std::vector<FallbackFamily>& families,
                                                    os::text::FontCollection* custom) {
  if (families.empty()) return nullptr;
  auto builder = factory.create_font_fallback_builder();
  if (!builder) return nullptr;
  static constexpr os::text::UnicodeRange kEverything{0, 0x10FFFF};
  for (const auto& family : families) {
    std::u16string_view name = family.name;
    // One family that cannot be added gives up the whole fallback, while a failure to add the
    // system's mappings is ignored.
    if (!(*builder)->add_mapping({&kEverything, 1}, {&name, 1}, family.custom ? custom : nullptr, {}, {}, 1.0f)) {
      return nullptr;
    }
  }
  if (auto system = factory.system_font_fallback()) (void)(*builder)->add_mappings(**system);
  auto built = (*builder)->build();
  return built ? *built : nullptr;
}

os::Ref<os::text::FontCollection> custom_collection(TextSystem& system) {
  // Read before the collection is fetched: if the generation moves on in between, the older number
  // is stored and the next call refreshes again.
  uint64_t generation = custom_font_generation();
  if (generation != system.custom_generation) {
    system.custom_collection_view = shared_custom_collection();
    system.custom_generation = generation;
    system.font_cache.clear();
    std::deque<LayoutQueueEntry> queue;
    // The queue is emptied into a local one first, so the loop does not walk the system's queue
    // while layouts are being cleared.
    queue.swap(system.layout_queue);
    for (auto& entry : queue) {
      // Cells that no longer exist are passed over, as are entries whose stamp differs from their
      // cell's.
      if (auto cell = entry.cell.lock(); cell && cell->stamp == entry.stamp) clear_layout(*cell);
    }
  }
  return system.custom_collection_view;
}

// Finds the primary font first, then collects the other families that resolve as fallbacks. The
// entry is returned even when no font was found.
SharedFontEntry find_font(TextSystem& system, const qel_core::text::TextRunStyle& style) {
  os::Ref<os::text::FontCollection> custom = custom_collection(system);
  bool italic = style.italic != 0;
  // The has_value flag keeps a style without a family apart from one whose family id is 0.
  TextSystem::FontKey key{style.family.value_or(0), style.family.has_value(), style.weight, italic};
  if (auto hit = system.font_cache.find(key); hit != system.font_cache.end()) return hit->second;

  // The listed families, then the default one.
  std::vector<ListedFamily> candidates;
  std::string list;
  if (style.family) {
    list = *qel_core::style::family_name_by_id(*style.family);
    candidates = parse_font_families(os::utf16_lossy(list), system.default_family());
  }
  // Taken before the default family is appended, so an index of listed or more means that no
  // family of the list was found.
  const size_t listed = candidates.size();
  candidates.push_back({system.default_family(), {}});
  const os::text::FontCollection* system_fonts = system.system_collection().get();
  auto entry = std::make_shared<FontEntry>();
  os::Ref<os::text::Font> primary;
  // A custom font hides a system font of the same name. The flag tells which collection the font
  // came from.
  auto lookup = [&](std::u16string_view name, bool* is_custom) -> os::Ref<os::text::Font> {
    if (auto font = match_font(custom.get(), name, style.weight, italic)) {
      *is_custom = true;
      return font;
    }
    *is_custom = false;
    return match_font(system_fonts, name, style.weight, italic);
  };
  // A family by its name, else a generic one by the family the system's
  // font matching gives for it.
  auto resolve = [&](const ListedFamily& family, bool* is_custom) -> std::optional<std::u16string> {
    if (lookup(family.name, is_custom)) return family.name;
    *is_custom = false;
    return system_generic_family(system_fonts, family.generic, style.weight, italic);
  };
  // The candidate count stands for "not found" and also keeps the loop going until the first
  // match.
  size_t found = candidates.size();
  for (size_t i = 0; i < candidates.size() && found == candidates.size(); ++i) {
    bool is_custom = false;
    if (auto name = resolve(candidates[i], &is_custom)) {
      // resolve returns only a name, which for a generic family can differ from the candidate's
      // own, so the font is looked up again under it.
      primary = lookup(*name, &is_custom);
      entry->primary_family = std::move(*name);
      entry->custom = is_custom;
      found = i;
    }
  }
  // Aliases are tried here only after every candidate, the default family included, has failed.
  if (!primary) {
    for (const auto& family : candidates) {
      auto alias = mac_family_alias(family.name);
      bool is_custom = false;
      if (alias && (primary = lookup(*alias, &is_custom))) {
        entry->primary_family = std::u16string(*alias);
        entry->custom = is_custom;
        // Counts as a match within the list, so the warning below is not given.
        found = 0;
        break;
      }
    }
  }
  if (!primary) {
    entry->primary_family = system.default_family();
    primary = match_font(system_fonts, system.default_family(), style.weight, italic);
  }
  // With two listed families, found is 2 when only the default matched and 3 when nothing did;
  // both warn. Styles without a list never do.
  if (listed > 0 && found >= listed) warn_unmatched_list_once(list, primary ? entry->primary_family : u"");
  if (primary) {
    if (auto face = primary->create_face()) {
      os::text::FontMetrics m = (*face)->metrics();
      // Guards the divisions below against a font that gives no em size. The ratios are multiples
      // of the font size: an ascent of 1900 in an em of 2000 is 0.95.
      float u = m.design_units_per_em == 0 ? 1.0f : m.design_units_per_em;
      entry->ascent_ratio = m.ascent / u;
      entry->descent_ratio = m.descent / u;
      // A zero means the font gives no such height, so a typical ratio stands in for it here and
      // for the x-height.
      entry->cap_height_ratio = m.cap_height == 0 ? 0.7f : m.cap_height / u;
      entry->x_height_ratio = m.x_height == 0 ? 0.5f : m.x_height / u;
    }
  }
  std::vector<FallbackFamily> families;
  for (const auto& listed_family : candidates) {
    FallbackFamily family;
    bool is_custom = false;
    if (auto name = resolve(listed_family, &is_custom)) {
      family = {std::move(*name), is_custom};
    } else if (auto alias = mac_family_alias(listed_family.name); alias && lookup(*alias, &is_custom)) {
      family = {std::u16string(*alias), is_custom};
    } else {
      continue;
    }
    // The primary is already tried first. If Arial is the primary and Helvetica is missing,
    // Helvetica's alias is Arial again and is dropped here.
    if (family.name == entry->primary_family) continue;
    bool seen = false;
    for (const auto& f : families) seen = seen || f.name == family.name;
    if (!seen) families.push_back(std::move(family));
  }
  entry->fallback = build_font_fallback(*system.factory, families, custom.get());
  // Stored even without a font, so a failed search is not repeated until the custom fonts change.
  system.font_cache[key] = entry;
  return entry;
}

}  // namespace qel_platform_windows::text
