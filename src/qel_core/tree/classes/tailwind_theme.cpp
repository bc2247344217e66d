// The `tailwindTheme` prop: an application's theme object read over the
// default utility theme, installed, and every node's classes applied again.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "qel_core/tree/element_tree.h"
#include "qel_core/tree/classes/classes.h"
#include "qel_util/json_depth.h"
#include "qel_util/log.h"

namespace qel_core::tree::classes {

using qel_util::json::JsonValue;
using namespace style::utility;

namespace {

// The keys whose value is an object of entries.
constexpr std::array<std::string_view, 16> kSectionKeys = {
    "breakpoints", "colors", "container", "fontSize", "fontWeight", "fontFamily", "tracking", "leading",
    "radius",      "shadow", "insetShadow", "dropShadow", "blur", "perspective", "aspect", "ease"};

constexpr std::string_view kNotAnObject = "`tailwind` is not an object";
constexpr std::string_view kUnknownKey = "unknown key `{}`";
constexpr std::string_view kValueMustBeNumber = "`{}` must be a number";

bool is_section(std::string_view key) {
  for (std::string_view k : kSectionKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

UtilityTheme theme_from_object(const JsonValue& object, std::vector<std::string>& warnings) {
  UtilityTheme theme = default_utility_theme();
  const qel_util::json::JsonObject* members = object.as_object();
  if (!members) {
    warnings.emplace_back(kNotAnObject);
    return theme;
  }
  for (const auto& [key, value] : *members) {
    if (key == "rem" || key == "spacing") {
      // Lengths are computed in f32: a number beyond its range would make
      // every length infinite, and a rem of 0 or less no length at all.
      std::optional<double> n = value.as_f64();
      const float number = n ? static_cast<float>(*n) : 0.0f;
      if (!n || !std::isfinite(number) || (key == "rem" && !(number > 0))) {
        warnings.push_back(fmt::format(fmt::runtime(kValueMustBeNumber), key));
      } else {
        (key == "rem" ? theme.rem : theme.spacing) = number;
      }
    } else if (is_section(key)) {
      apply_theme_section(theme, value, key, warnings);
    } else {
      warnings.push_back(fmt::format(fmt::runtime(kUnknownKey), key));
    }
  }
  return theme;
}

void Resolver::apply_tailwind_theme(std::string_view json_text) {
  auto parsed = qel_util::json::parse(json_text, kThemeMaxDepth);
  if (!parsed) {
    QEL_WARN(kLogTarget, "{}{}", kThemeWarningPrefix, parsed.error().to_string());
    return;
  }
  std::vector<std::string> warnings;
  UtilityTheme theme = theme_from_object(*parsed, warnings);
  for (const std::string& w : warnings) QEL_WARN(kLogTarget, "{}{}, ignored", kThemeWarningPrefix, w);
  theme.tokens = cx_.compiler.theme().tokens;
  // Installing the theme empties the compiler's token and string caches.
  cx_.compiler.set_theme(std::move(theme));
  // Element styles lower theme tokens (font sizes, shadows, easings).
  cx_.element_styles.clear();
  cx_.shared_styles.clear();
  cx_.merged_classes.clear();
  (void)recompile_classes(kAllDependence);
}

std::uint64_t Resolver::apply_theme_tokens(style::utility::ThemeTokensRef tokens, std::uint16_t change) {
  cx_.compiler.set_tokens(std::move(tokens), change);
  if (change == style::utility::kDependsTheme) {
    cx_.shared_styles.erase_dependent(change);
    cx_.merged_classes.erase_dependent(change);
  } else {
    cx_.shared_styles.clear();
    cx_.merged_classes.clear();
  }
  return recompile_classes(change == style::utility::kDependsTheme ? change : kAllDependence);
}

std::uint64_t Resolver::recompile_classes(std::uint16_t mask) {
  auto depends = [mask](const CompiledClassesRef& c) {
    return mask == kAllDependence || (c && (c->dependence & mask) != 0);
  };
  // The keys first, so that the walk does not see what the applications
  // change; then each node's stored class text compiled anew.
  std::vector<std::uint32_t> keys;
  std::vector<std::tuple<std::uint32_t, std::uint8_t, std::string>> parts;
  tree_.for_each_element([&](std::uint32_t key, const tree::ElementNode& n) {
    const NodeClasses* r = n.class_state.record.get();
    if (!r) return;
    if ((!r->class_text.empty() || !r->class_list.empty() || r->own) && depends(r->own)) keys.push_back(key);
    for (const auto& [text, part] : r->part_texts) {
      const std::uint8_t id = part;
      const bool compiled = std::any_of(r->part_classes.begin(), r->part_classes.end(),
                                        [&](const auto& e) { return e.first == id && depends(e.second); });
      if (compiled) parts.emplace_back(key, part, text);
    }
  });
  for (std::uint32_t k : keys) {
    if (tree_.contains(k)) apply_class_text(k, std::nullopt);
  }
  for (const auto& [k, part, text] : parts) {
    if (tree_.contains(k)) apply_part_class_text(k, part, text);
  }
  return keys.size() + parts.size();
}

}  // namespace qel_core::tree::classes
