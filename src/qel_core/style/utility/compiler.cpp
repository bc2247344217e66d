#include "qel_core/style/utility/compiler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "qel_core/css/values.h"
#include "qel_core/style/property.h"
#include "qel_core/style/utility/dispatch.h"

namespace qel_core::style::utility {

// ---- variant keys ------------------------------------------------------------

std::strong_ordering compare_keys(const VariantKey& a, const VariantKey& b) {
  if (auto c = a.rank <=> b.rank; c != 0) return c;
  if (auto c = a.unit <=> b.unit; c != 0) return c;
  if (auto c = a.key <=> b.key; c != 0) return c;
  if (a.name.has_value() != b.name.has_value()) {
    return a.name.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (!a.name) return std::strong_ordering::equal;
  int c = a.name->compare(*b.name);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::strong_ordering compare_key_lists(const std::vector<VariantKey>& a,
                                       const std::vector<VariantKey>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (auto c = compare_keys(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

void insert_variant_key(std::vector<VariantKey>& list, VariantKey key) {
  auto it = std::lower_bound(
      list.begin(), list.end(), key,
      [](const VariantKey& x, const VariantKey& k) { return compare_keys(x, k) < 0; });
  if (it != list.end() && compare_keys(*it, key) == 0) return;
  list.insert(it, std::move(key));
}

namespace {

// ---- fixed variants -----------------------------------------------------------

enum class Effect : uint8_t {
  Selection,
  Placeholder,
  Structural,
  State,
  Enabled,
  Motion,
  Orientation,
  Direction,
  Dark,
  Pointer,
  Platform,
  Terminal,
};

struct FixedVariant {
  std::string_view name;
  Effect effect;
  uint16_t value;
  uint16_t rank;
};

constexpr FixedVariant kFixedVariants[] = {
    {"selection", Effect::Selection, 0, 10},
    {"placeholder", Effect::Placeholder, 0, 11},
    {"first", Effect::Structural, kFirstChild, 20},
    {"last", Effect::Structural, kLastChild, 21},
    {"only", Effect::Structural, kOnlyChild, 22},
    {"odd", Effect::Structural, kOddChild, 23},
    {"even", Effect::Structural, kEvenChild, 24},
    {"checked", Effect::State, kStateChecked, 30},
    {"indeterminate", Effect::State, kStateIndeterminate, 31},
    {"selected", Effect::State, kStateSelected, 32},
    {"focus-within", Effect::State, kStateFocusWithin, 33},
    {"hover", Effect::State, kStateHover, 34},
    {"focus", Effect::State, kStateFocus, 35},
    {"focus-visible", Effect::State, kStateFocusVisible, 36},
    {"active", Effect::State, kStateActive, 37},
    {"enabled", Effect::Enabled, kStateDisabled, 38},
    {"disabled", Effect::State, kStateDisabled, 39},
    {"aria-busy", Effect::State, kStateBusy, 40},
    {"aria-checked", Effect::State, kStateChecked, 41},
    {"aria-expanded", Effect::State, kStateExpanded, 42},
    {"aria-invalid", Effect::State, kStateInvalid, 43},
    {"aria-pressed", Effect::State, kStatePressed, 44},
    {"aria-selected", Effect::State, kStateSelected, 45},
    {"motion-safe", Effect::Motion, 0, 47},
    {"motion-reduce", Effect::Motion, 1, 48},
    {"portrait", Effect::Orientation, 0, 60},
    {"landscape", Effect::Orientation, 1, 61},
    {"ltr", Effect::Direction, 0, 62},
    {"rtl", Effect::Direction, 1, 63},
    {"dark", Effect::Dark, 1, 64},
    {"pointer-coarse", Effect::Pointer, 0, 65},
    {"pointer-fine", Effect::Pointer, 1, 66},
    {"ios", Effect::Platform, 0, 70},
    {"android", Effect::Platform, 1, 71},
    {"web", Effect::Platform, 2, 72},
    {"terminal", Effect::Terminal, 1, 73},
};

constexpr uint16_t kRankGroup = 1;
constexpr uint16_t kRankData = 46;
constexpr uint16_t kRankMaxWidth = 50;
constexpr uint16_t kRankMinWidth = 51;
constexpr uint16_t kRankContainerMax = 52;
constexpr uint16_t kRankContainerMin = 53;

// The state names that group variants accept, with their own ranks.
struct GroupState {
  std::string_view name;
  uint16_t bit;
  uint16_t rank;
};
constexpr GroupState kGroupStates[] = {
    {"hover", kStateHover, 34},
    {"focus", kStateFocus, 35},
    {"active", kStateActive, 37},
    {"checked", kStateChecked, 30},
    {"disabled", kStateDisabled, 39},
    {"selected", kStateSelected, 32},
    {"aria-busy", kStateBusy, 40},
    {"focus-within", kStateFocusWithin, 33},
    {"aria-checked", kStateChecked, 41},
    {"aria-invalid", kStateInvalid, 43},
    {"aria-pressed", kStatePressed, 44},
    {"focus-visible", kStateFocusVisible, 36},
    {"indeterminate", kStateIndeterminate, 31},
    {"aria-expanded", kStateExpanded, 42},
    {"aria-selected", kStateSelected, 45},
};

const FixedVariant* fixed_variant(std::string_view v) {
  // The lengths are compared first, so most names are refused by one byte
  // compare per entry.
  for (const FixedVariant& f : kFixedVariants) {
    if (f.name.size() == v.size() && f.name == v) return &f;
  }
  return nullptr;
}

bool is_attribute_name(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

int64_t saturating_key(double value) {
  if (std::isnan(value)) return 0;
  double r = std::round(value * 1000.0);
  if (r >= 9.223372036854775e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.223372036854775e18) return std::numeric_limits<int64_t>::min();
  return int64_t(r);
}

void raise(std::optional<float>& bound, float v) { bound = bound ? std::fmax(*bound, v) : v; }
void lower(std::optional<float>& bound, float v) { bound = bound ? std::fmin(*bound, v) : v; }

void push_name(std::vector<std::string>& list, std::string_view name) {
  for (const std::string& n : list) {
    if (n == name) return;
  }
  list.emplace_back(name);
}

struct Width {
  float pixels = 0.0f;
  float key_value = 0.0f;
  uint8_t unit = 0;
};

// A bracketed width "[20rem]": the pixels and the number in its own unit.
std::optional<Width> arbitrary_width(std::string_view bracketed) {
  std::string_view t = css::trim(bracketed.substr(1, bracketed.size() - 2));
  size_t n = 0;
  while (n < t.size() && ((t[n] >= '0' && t[n] <= '9') || t[n] == '.')) ++n;
  std::string_view unit_text = t.substr(n);
  Width w;
  if (unit_text == "rem") {
    w.unit = 3;
  } else if (unit_text == "pt") {
    w.unit = 1;
  } else if (unit_text == "px") {
    w.unit = 2;
  } else if (unit_text.empty()) {
    w.unit = 0;
  } else {
    return std::nullopt;
  }
  std::optional<float> number = css::parse_finite(t.substr(0, n));
  std::optional<float> pixels = css::parse_length_number(t);
  if (!number || !pixels) return std::nullopt;
  w.pixels = *pixels;
  w.key_value = *number;
  return w;
}

bool is_bracketed(std::string_view s) {
  return s.size() >= 2 && s.front() == '[' && s.back() == ']';
}

struct TokenState {
  RuleConditions conditions;
  std::vector<VariantKey> keys;
};

void add_key(TokenState& st, std::optional<std::string_view> name, int64_t key, uint16_t rank,
             uint8_t unit) {
  VariantKey k;
  if (name) k.name.emplace(*name);
  k.key = key;
  k.rank = rank;
  k.unit = unit;
  insert_variant_key(st.keys, std::move(k));
}

std::optional<std::string_view> name_or_absent(std::string_view name) {
  if (name.empty()) return std::nullopt;
  return name;
}

bool accept_group_variant(TokenState& st, std::string_view rest) {
  size_t slash = rest.find('/');
  std::string_view state = rest.substr(0, slash);
  std::string_view name =
      slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  const GroupState* found = nullptr;
  std::string_view attribute;
  for (const GroupState& g : kGroupStates) {
    if (g.name == state) {
      found = &g;
      break;
    }
  }
  if (!found) {
    if (!state.starts_with("data-")) return false;
    attribute = state.substr(5);
    if (!is_attribute_name(attribute)) return false;
  }
  RuleConditions& c = st.conditions;
  if (!c.group) {
    c.group.emplace(name);
    c.group_states = 0;
  } else if (*c.group != name) {
    return false;
  }
  if (found) {
    c.group_states |= found->bit;
    add_key(st, name_or_absent(name), found->rank, kRankGroup, 0);
  } else {
    push_name(c.group_data_attributes, attribute);
    add_key(st, name_or_absent(name), kRankData, kRankGroup, 0);
  }
  return true;
}

bool accept_container_variant(const UtilityTheme& theme, TokenState& st, std::string_view rest) {
  // The name follows the first "/" after which no "]" comes.
  size_t sep = std::string_view::npos;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' && rest.find(']', i + 1) == std::string_view::npos) {
      sep = i;
      break;
    }
  }
  std::string_view size = rest.substr(0, sep);
  std::string_view name = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
  if (name.find_first_of("[]") != std::string_view::npos) return false;
  RuleConditions& c = st.conditions;
  if (!c.container) {
    c.container.emplace(name);
  } else if (*c.container != name) {
    return false;
  }
  bool upper = false;
  if (size.size() > 3 && size.starts_with("max-")) {
    upper = true;
    size.remove_prefix(4);
  } else if (size.size() > 3 && size.starts_with("min-")) {
    size.remove_prefix(4);
  }
  if (size.empty()) return false;
  Width w;
  if (is_bracketed(size)) {
    std::optional<Width> a = arbitrary_width(size);
    if (!a) return false;
    w = *a;
  } else {
    const float* px = find_key(theme.container, size);
    if (!px) return false;
    w = Width{*px, *px / theme.rem, 3};
  }
  if (upper) {
    lower(c.container_max_width, w.pixels);
  } else {
    raise(c.container_min_width, w.pixels);
  }
  int64_t key = saturating_key(w.key_value);
  add_key(st, name_or_absent(name), upper ? -key : key,
          upper ? kRankContainerMax : kRankContainerMin, w.unit);
  return true;
}

bool accept_width_variant(const UtilityTheme& theme, TokenState& st, std::string_view v) {
  bool upper = false;
  if (v.starts_with("max-")) {
    upper = true;
    v.remove_prefix(4);
  } else if (v.starts_with("min-")) {
    v.remove_prefix(4);
  }
  Width w;
  if (is_bracketed(v)) {
    std::optional<Width> a = arbitrary_width(v);
    if (!a) return false;
    w = *a;
  } else {
    const Breakpoint* found = nullptr;
    for (const Breakpoint& b : theme.breakpoints) {
      if (b.name == v) {
        found = &b;
        break;
      }
    }
    if (!found) return false;
    w = found->rem_based ? Width{found->width, found->width / theme.rem, 3}
                         : Width{found->width, found->width, 2};
  }
  RuleConditions& c = st.conditions;
  if (upper) {
    lower(c.max_width, w.pixels);
  } else {
    raise(c.min_width, w.pixels);
  }
  int64_t key = saturating_key(w.key_value);
  add_key(st, std::nullopt, upper ? -key : key, upper ? kRankMaxWidth : kRankMinWidth, w.unit);
  return true;
}

bool accept_variant(const UtilityTheme& theme, TokenState& st, std::string_view v) {
  RuleConditions& c = st.conditions;
  if (const FixedVariant* f = fixed_variant(v)) {
    switch (f->effect) {
      case Effect::Selection:
        c.selection = true;
        break;
      case Effect::Placeholder:
        c.placeholder = true;
        break;
      case Effect::Structural:
        c.structural |= uint8_t(f->value);
        break;
      case Effect::State:
        c.states |= f->value;
        break;
      case Effect::Enabled:
        c.enabled_requirement |= f->value;
        break;
      case Effect::Motion:
        c.motion = uint8_t(f->value);
        break;
      case Effect::Orientation:
        c.orientation = uint8_t(f->value);
        break;
      case Effect::Direction:
        c.direction = uint8_t(f->value);
        break;
      case Effect::Dark:
        c.dark = uint8_t(f->value);
        break;
      case Effect::Pointer:
        c.pointer = uint8_t(f->value);
        break;
      case Effect::Platform:
        c.platform = uint8_t(f->value);
        break;
      case Effect::Terminal:
        c.terminal = uint8_t(f->value);
        break;
    }
    add_key(st, std::nullopt, 0, f->rank, 0);
    return true;
  }
  if (v.starts_with("data-") && is_attribute_name(v.substr(5))) {
    std::string_view name = v.substr(5);
    push_name(c.data_attributes, name);
    add_key(st, name, 0, kRankData, 0);
    return true;
  }
  if (v.starts_with("group-")) return accept_group_variant(st, v.substr(6));
  if (v.starts_with("@")) return accept_container_variant(theme, st, v.substr(1));
  return accept_width_variant(theme, st, v);
}

constexpr std::string_view kIgnoredBases[] = {
    "isolation-auto",     "appearance-none",      "appearance-auto",       "will-change-auto",
    "will-change-scroll", "will-change-contents", "will-change-transform",
};

bool is_ignored_base(std::string_view base) {
  for (std::string_view b : kIgnoredBases) {
    if (b == base) return true;
  }
  return base.size() > 14 && base.starts_with("will-change-[") && base.back() == ']';
}

// Placeholder rules must set a present `color`, selection rules a present
// `backgroundColor`, with exactly one declaration.
bool meets_part_constraint(const Declarations& d, bool placeholder) {
  if (d.size() != 1) return false;
  const PropertyItem* p = d[0].as_property();
  if (!p || d[0].kind != ItemKind::Property) return false;
  PropertyId wanted = placeholder ? PropertyId::Color : PropertyId::BackgroundColor;
  if (p->property != wanted) return false;
  const ColorValue* c = p->value.get_if<ColorValue>();
  return p->value.kind == ValueKind::Color && c && c->present;
}

ClassCompileResult rules_result(CompiledRule rule) {
  ClassCompileResult r;
  r.kind = ClassCompileResult::Kind::Rules;
  r.first = std::move(rule);
  return r;
}

}  // namespace

// ---- one token ---------------------------------------------------------------

ClassCompileResult compile_class(const UtilityTheme& theme, std::string_view token) {
  using Kind = ClassCompileResult::Kind;
  // The last ":" outside brackets and parentheses ends the variants.
  size_t last_sep = std::string_view::npos;
  int depth = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ':' && depth == 0) {
      last_sep = i;
    }
  }
  std::string_view variants =
      last_sep == std::string_view::npos ? std::string_view{} : token.substr(0, last_sep);
  std::string_view base = last_sep == std::string_view::npos ? token : token.substr(last_sep + 1);
  bool has_variants = last_sep != std::string_view::npos;

  bool important = false;
  if (base.starts_with('!')) {
    important = true;
    base.remove_prefix(1);
  } else if (base.ends_with('!')) {
    important = true;
    base.remove_suffix(1);
  }

  if (!has_variants) {
    if (base == "group") {
      ClassCompileResult r = ClassCompileResult::of(Kind::Group);
      return r;
    }
    if (base.starts_with("group/")) {
      ClassCompileResult r = ClassCompileResult::of(Kind::Group);
      r.name = base.substr(6);
      return r;
    }
    if (base == "@container") return ClassCompileResult::of(Kind::Container);
    if (base.size() > 11 && base.starts_with("@container/")) {
      ClassCompileResult r = ClassCompileResult::of(Kind::Container);
      r.name = base.substr(11);
      return r;
    }
  }

  TokenState st;
  if (has_variants) {
    // One key per variant at most: the list is allocated once.
    size_t count = 1;
    depth = 0;
    for (char c : variants) {
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') --depth;
      if (c == ':' && depth == 0) ++count;
    }
    st.keys.reserve(count);
    size_t start = 0;
    depth = 0;
    for (size_t i = 0; i <= variants.size(); ++i) {
      char c = i < variants.size() ? variants[i] : ':';
      if (c == '(' || c == '[') {
        ++depth;
      } else if (c == ')' || c == ']') {
        --depth;
      } else if (c == ':' && (depth == 0 || i == variants.size())) {
        if (!accept_variant(theme, st, variants.substr(start, i - start))) {
          return ClassCompileResult::of(Kind::Unknown);
        }
        start = i + 1;
      }
    }
  }

  if (is_ignored_base(base)) return ClassCompileResult::of(Kind::Ignored);

  const ThemeTokens& tokens = theme_tokens(theme);
  if (!tokens.fonts.empty() && tokens.fonts.contains(base)) {
    return compile_theme_class(theme, st.conditions, st.keys, important, base);
  }
  std::optional<Declarations> decls = compile_utility(theme, base);
  if (!decls) return compile_theme_class(theme, st.conditions, st.keys, important, base);
  if (st.conditions.placeholder || st.conditions.selection) {
    if (!meets_part_constraint(*decls, st.conditions.placeholder)) {
      return ClassCompileResult::of(Kind::Unknown);
    }
  }
  CompiledRule rule;
  rule.conditions = std::move(st.conditions);
  rule.variant_keys = std::move(st.keys);
  rule.declarations = DeclarationsRef::make(std::move(*decls));
  rule.important = important;
  return rules_result(std::move(rule));
}

// ---- theme classes ---------------------------------------------------------

CompiledRule make_rule(const RuleConditions& conditions, const std::vector<VariantKey>& keys,
                       Declarations declarations, bool important) {
  CompiledRule r;
  r.conditions = conditions;
  r.variant_keys = keys;
  r.declarations = DeclarationsRef::make(std::move(declarations));
  r.important = important;
  r.from_theme = true;
  return r;
}

std::optional<Declarations> compile_theme_utility(const UtilityTheme& theme, std::string_view text,
                                                  bool placeholder, bool selection) {
  std::optional<Declarations> d = compile_utility(theme, text);
  if (!d) return std::nullopt;
  if ((placeholder || selection) && !meets_part_constraint(*d, placeholder)) return std::nullopt;
  return d;
}

ClassCompileResult compile_theme_class(const UtilityTheme& theme, const RuleConditions& conditions,
                                       const std::vector<VariantKey>& keys, bool important,
                                       std::string_view name) {
  using Kind = ClassCompileResult::Kind;
  const ThemeTokens& tokens = theme_tokens(theme);
  if (tokens.colors.empty() && tokens.numbers.empty() && tokens.fonts.empty()) {
    return ClassCompileResult::of(Kind::Unknown);
  }
  if (conditions.dark == 1) {
    std::optional<std::string> text = lookup_theme_class(tokens, name, 1);
    if (!text) return ClassCompileResult::of(Kind::Unknown);
    std::optional<Declarations> d =
        compile_theme_utility(theme, *text, conditions.placeholder, conditions.selection);
    if (!d) return ClassCompileResult::of(Kind::ThemeFailed);
    return rules_result(make_rule(conditions, keys, std::move(*d), important));
  }
  std::optional<std::string> light = lookup_theme_class(tokens, name, 0);
  std::optional<std::string> dark = lookup_theme_class(tokens, name, 1);
  if (!light && !dark) return ClassCompileResult::of(Kind::Unknown);
  if (!light || !dark) return ClassCompileResult::of(Kind::ThemeFailed);
  std::optional<Declarations> l =
      compile_theme_utility(theme, *light, conditions.placeholder, conditions.selection);
  std::optional<Declarations> d =
      compile_theme_utility(theme, *dark, conditions.placeholder, conditions.selection);
  if (!l || !d) return ClassCompileResult::of(Kind::ThemeFailed);
  if (declarations_equal(*l, *d)) {
    return rules_result(make_rule(conditions, keys, std::move(*l), important));
  }
  RuleConditions light_conditions = conditions;
  light_conditions.dark = 0;
  RuleConditions dark_conditions = conditions;
  dark_conditions.dark = 1;
  ClassCompileResult r = rules_result(make_rule(light_conditions, keys, std::move(*l), important));
  r.second = make_rule(dark_conditions, keys, std::move(*d), important);
  return r;
}

// ---- CompiledClasses ----------------------------------------------------------

SharedDeclarations::SharedDeclarations(Declarations d) : items(std::move(d)) {}
SharedDeclarations::~SharedDeclarations() = default;

CompiledClasses::~CompiledClasses() = default;

ClassCompileResult ClassCompileResult::of(Kind k) {
  ClassCompileResult r;
  r.kind = k;
  return r;
}

namespace {

bool follows_current_color(const DeclaredValue& v) {
  return v.kind == ValueKind::CurrentColor || v.kind == ValueKind::CurrentColorText;
}

}  // namespace

void append_compiled_rule(CompiledClasses& classes, CompiledRule rule) {
  RuleConditions& c = rule.conditions;
  if (c.states & kInteractionStates) c.enabled_requirement |= kStateDisabled;
  uint16_t deps = 0;
  if (c.dark != kEither) deps |= kDependsDark;
  if (c.min_width || c.max_width || c.orientation != kEither) deps |= kDependsWidth;
  if (c.orientation != kEither) deps |= kDependsHeight;
  if (c.direction != kEither) deps |= kDependsDirection;
  if (c.states || c.enabled_requirement) deps |= kDependsState;
  if (c.group) deps |= kDependsGroup;
  if (c.structural) deps |= kDependsStructure;
  if (c.motion != kEither) deps |= kDependsMotion;
  if (rule.from_theme) deps |= kDependsTheme;
  if (!c.data_attributes.empty() || !c.group_data_attributes.empty()) deps |= kDependsData;
  if (c.terminal != kEither || c.pointer != kEither) deps |= kDependsTerminalOrPointer;
  if (c.platform != kAnyPlatform) deps |= kDependsPlatform;
  if (c.container) deps |= kDependsContainer;

  bool part_rule = c.placeholder || c.selection;
  bool interactive = ((c.states | c.group_states) & kInteractionStates) != 0;
  uint8_t flags = part_rule ? kHasPlaceholderOrSelection : 0;
  for (const DeclarationItem& item : rule.items()) {
    switch (item.kind) {
      case ItemKind::Property:
        if (follows_current_color(std::get<PropertyItem>(item.payload).value)) {
          deps |= kDependsCurrentColor;
        }
        break;
      case ItemKind::Default:
        if (!part_rule) flags |= kHasDefaults;
        break;
      case ItemKind::InlineEntry:
        if (const auto* d = std::get_if<DeclarationEntry>(&std::get<StyleValue>(item.payload))) {
          if (follows_current_color(d->value)) deps |= kDependsCurrentColor;
        }
        break;
      case ItemKind::Visual:
        if (!part_rule) flags |= kHasVisuals;
        break;
      case ItemKind::Screen: {
        const ScreenItem& s = std::get<ScreenItem>(item.payload);
        if (s.x_factor != 0.0f) deps |= kDependsWidth;
        if (s.y_factor != 0.0f) deps |= kDependsHeight;
        if (!part_rule) flags |= kHasVisuals;
        break;
      }
      case ItemKind::CurrentColorDefault:
        deps |= kDependsCurrentColor;
        if (!part_rule) flags |= kHasDefaults;
        break;
      case ItemKind::CurrentColor:
        deps |= kDependsCurrentColor;
        break;
      case ItemKind::CurrentColorVisual:
        deps |= kDependsCurrentColor;
        if (!part_rule && std::get<ColorVisualItem>(item.payload).target != ColorTarget::Caret) {
          flags |= kHasVisuals;
        }
        break;
      case ItemKind::CharWidth:
        deps |= kDependsCharWidth;
        break;
      case ItemKind::TextFlow:
        break;
      case ItemKind::LightDarkProperty:
        deps |= kDependsDark;
        break;
      case ItemKind::LightDarkVisual:
        deps |= kDependsDark;
        if (!part_rule) flags |= kHasVisuals;
        break;
    }
    // A start or end edge lands on a side that follows the writing
    // direction, so a direction change must resolve it again.
    if (const std::optional<PropertyId> p = item.property_set(); p && is_logical_edge(*p)) {
      deps |= kDependsDirection;
    }
    if (!part_rule && interactive && item.kind != ItemKind::Default &&
        item.kind != ItemKind::CurrentColorDefault &&
        item.property_set() == PropertyId::BackgroundColor) {
      flags |= kStateSetsBackground;
    }
  }
  classes.dependence |= deps;
  classes.declaration_flags |= flags;
  classes.tracked_states |= uint16_t(c.states & kInteractionStates);
  if (c.group) {
    bool data = !c.group_data_attributes.empty();
    auto it = std::find_if(classes.referenced_groups.begin(), classes.referenced_groups.end(),
                           [&](const ReferencedGroup& g) { return g.name == *c.group; });
    if (it == classes.referenced_groups.end()) {
      classes.referenced_groups.push_back(ReferencedGroup{*c.group, c.group_states, data});
    } else {
      it->states |= c.group_states;
      it->data_attributes = it->data_attributes || data;
    }
  }
  classes.rules.push_back(std::move(rule));
}

void sort_rules(std::vector<CompiledRule>& rules) {
  auto before = [](const CompiledRule& a, const CompiledRule& b) {
    if (a.important != b.important) return !a.important;
    return compare_key_lists(a.variant_keys, b.variant_keys) < 0;
  };
  if (std::is_sorted(rules.begin(), rules.end(), before)) return;
  // Rules are large records: order small lists through their positions
  // (a stable insertion sort) and move each rule once.
  constexpr size_t kSmall = 64;
  if (rules.size() <= kSmall) {
    std::array<uint8_t, kSmall> order;
    for (size_t i = 0; i < rules.size(); ++i) {
      size_t j = i;
      while (j > 0 && before(rules[i], rules[order[j - 1]])) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = uint8_t(i);
    }
    std::vector<CompiledRule> sorted;
    sorted.reserve(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) sorted.push_back(std::move(rules[order[i]]));
    rules = std::move(sorted);
    return;
  }
  std::stable_sort(rules.begin(), rules.end(), before);
}

CompiledClassesRef compiled_classes_from_rules(std::vector<CompiledRule> rules,
                                               std::vector<std::string> group_names) {
  CompiledClassesRef out = CompiledClassesRef::make();
  out->rules.reserve(rules.size());
  for (CompiledRule& r : rules) append_compiled_rule(*out, std::move(r));
  if (!group_names.empty()) {
    out->group_names = std::move(group_names);
    out->tracked_states |= kGroupTrackedStates;
  }
  sort_rules(out->rules);
  return out;
}

std::string unknown_classes_message(const CompiledClasses& classes) {
  if (classes.unknown_tokens.empty()) return {};
  std::string out(kUnknownClasses);
  for (size_t i = 0; i < classes.unknown_tokens.size(); ++i) {
    if (i) out.push_back(' ');
    out.append(classes.unknown_tokens[i]);
  }
  return out;
}

// ---- the class-compiling context -----------------------------------------------

ClassCompiler::ClassCompiler(UtilityTheme theme) : theme_(std::move(theme)) {}

void ClassCompiler::set_theme(UtilityTheme theme) {
  theme_ = std::move(theme);
  clear_caches();
}

void ClassCompiler::set_tokens(ThemeTokensRef tokens, uint16_t change) {
  theme_.tokens = std::move(tokens);
  if (change != kDependsTheme) {
    clear_caches();
    return;
  }
  std::erase_if(tokens_, [](const auto& entry) {
    const ClassCompileResult& r = entry.second;
    using Kind = ClassCompileResult::Kind;
    if (r.kind == Kind::ThemeFailed || r.kind == Kind::Unknown) return true;
    return r.kind == Kind::Rules && (r.first.from_theme || (r.second && r.second->from_theme));
  });
  std::erase_if(strings_, [](const auto& entry) { return (entry.second->dependence & kDependsTheme) != 0; });
}

void ClassCompiler::clear_caches() {
  tokens_.clear();
  strings_.clear();
}

void ClassCompiler::clear_string_cache() { strings_.clear(); }

const ClassCompileResult& ClassCompiler::token_result(std::string_view token) {
  if (auto it = tokens_.find(token); it != tokens_.end()) return it->second;
  if (tokens_.size() > kCacheLimit) tokens_.clear();
  return tokens_.emplace(std::string(token), compile_class(theme_, token)).first->second;
}

ClassCompiler::Compiled ClassCompiler::compile_class_string(std::string_view text) {
  if (auto it = strings_.find(text); it != strings_.end()) return {it->second, false};
  CompiledClassesRef out = CompiledClassesRef::make();
  // One rule per token as a rule: the list is allocated once.
  size_t tokens = 0;
  for (size_t j = 0; j < text.size(); ++j) {
    if (!css::is_ascii_space(text[j]) && (j == 0 || css::is_ascii_space(text[j - 1]))) ++tokens;
  }
  out->rules.reserve(tokens);
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && css::is_ascii_space(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !css::is_ascii_space(text[i])) ++i;
    if (i == start) break;
    std::string_view token = text.substr(start, i - start);
    const ClassCompileResult& r = token_result(token);
    using Kind = ClassCompileResult::Kind;
    switch (r.kind) {
      case Kind::Rules:
        append_compiled_rule(*out, r.first);
        if (r.second) append_compiled_rule(*out, *r.second);
        break;
      case Kind::Group:
        out->group_names.push_back(r.name);
        out->tracked_states |= kGroupTrackedStates;
        break;
      case Kind::Container:
        push_name(out->container_names, r.name);
        break;
      case Kind::Ignored:
        break;
      case Kind::ThemeFailed:
        out->unknown_tokens.emplace_back(token);
        out->dependence |= kDependsTheme;
        break;
      case Kind::Unknown:
        out->unknown_tokens.emplace_back(token);
        break;
    }
  }
  sort_rules(out->rules);
  if (strings_.size() > kCacheLimit) strings_.clear();
  strings_.emplace(std::string(text), out);
  return {out, true};
}

}  // namespace qel_core::style::utility
