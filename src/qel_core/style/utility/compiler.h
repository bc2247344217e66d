// The utility-class compiler: a class token (hover:md:p-4) is a base
// preceded by variants, each followed by a colon. compile_class turns one
// token into rules of conditions (states, breakpoints, container queries,
// groups, media flags) and declarations; ClassCompiler, the class-compiling
// context that holds the theme, splits a class string into tokens, caches
// every token's result and every string's CompiledClasses, and gathers the
// token results into one shared, immutable record that class resolution
// evaluates against each node.
//
// Nothing here raises an error or logs: a token that cannot be compiled is
// listed among the unknown tokens of its CompiledClasses. Everything runs on
// the engine thread; records are counted without atomics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/style/utility/declaration.h"
#include "qel_core/style/utility/theme.h"
#include "qel_util/rc.h"

namespace qel_core::style::utility {

// State bits of the element and of its group.
inline constexpr uint16_t kStateActive = 0x0001;
inline constexpr uint16_t kStateHover = 0x0002;
inline constexpr uint16_t kStateFocus = 0x0004;
inline constexpr uint16_t kStateDisabled = 0x0008;
inline constexpr uint16_t kStateFocusWithin = 0x0010;
inline constexpr uint16_t kStateSelected = 0x0020;
inline constexpr uint16_t kStateChecked = 0x0040;
inline constexpr uint16_t kStateIndeterminate = 0x0080;
inline constexpr uint16_t kStateExpanded = 0x0100;
inline constexpr uint16_t kStatePressed = 0x0200;
inline constexpr uint16_t kStateBusy = 0x0400;
inline constexpr uint16_t kStateFocusVisible = 0x0800;
inline constexpr uint16_t kStateInvalid = 0x1000;
// Active, hover, focus, focus-within, focus-visible: what pointer and focus
// changes flip, and what a rule needs the element enabled for.
inline constexpr uint16_t kInteractionStates = 0x0817;
// What a group token makes the element follow: active, hover, focus-within.
inline constexpr uint16_t kGroupTrackedStates = 0x0013;

// Structural bits.
inline constexpr uint8_t kFirstChild = 0x01;
inline constexpr uint8_t kLastChild = 0x02;
inline constexpr uint8_t kOddChild = 0x04;
inline constexpr uint8_t kEvenChild = 0x08;
inline constexpr uint8_t kOnlyChild = 0x10;

// Dependence flags of CompiledClasses.
inline constexpr uint16_t kDependsDark = 0x0001;
inline constexpr uint16_t kDependsWidth = 0x0002;
inline constexpr uint16_t kDependsHeight = 0x0004;
inline constexpr uint16_t kDependsDirection = 0x0008;
inline constexpr uint16_t kDependsState = 0x0010;
inline constexpr uint16_t kDependsGroup = 0x0020;
inline constexpr uint16_t kDependsStructure = 0x0040;
inline constexpr uint16_t kDependsMotion = 0x0080;
inline constexpr uint16_t kDependsTheme = 0x0100;
inline constexpr uint16_t kDependsCurrentColor = 0x0200;
inline constexpr uint16_t kDependsCharWidth = 0x0400;
inline constexpr uint16_t kDependsData = 0x0800;
inline constexpr uint16_t kDependsTerminalOrPointer = 0x1000;
inline constexpr uint16_t kDependsPlatform = 0x2000;
inline constexpr uint16_t kDependsContainer = 0x4000;

// Declaration flags of CompiledClasses.
inline constexpr uint8_t kHasDefaults = 0x01;
inline constexpr uint8_t kHasPlaceholderOrSelection = 0x02;
inline constexpr uint8_t kHasVisuals = 0x04;
inline constexpr uint8_t kStateSetsBackground = 0x08;

// The tri-state "either" value and the any platform.
inline constexpr uint8_t kEither = 2;
inline constexpr uint8_t kAnyPlatform = 255;

struct RuleConditions {
  std::vector<std::string> data_attributes;
  std::vector<std::string> group_data_attributes;
  std::optional<float> min_width, max_width;
  std::optional<float> container_min_width, container_max_width;
  std::optional<std::string> group;
  uint16_t group_states = 0;
  std::optional<std::string> container;
  uint16_t states = 0;
  uint16_t enabled_requirement = 0;  // kStateDisabled: applies only while enabled
  bool placeholder = false;
  bool selection = false;
  uint8_t dark = kEither;           // 0 light only, 1 dark only
  uint8_t orientation = kEither;    // 0 portrait, 1 landscape
  uint8_t direction = kEither;      // 0 ltr, 1 rtl
  uint8_t motion = kEither;         // 0 no reduced-motion preference, 1 with it
  uint8_t pointer = kEither;        // 0 coarse, 1 fine
  uint8_t terminal = kEither;       // 1 terminal layout mode only
  uint8_t platform = kAnyPlatform;  // 0 iOS, 1 Android, 2 web
  uint8_t structural = 0;

  friend bool operator==(const RuleConditions&, const RuleConditions&) = default;
};

// One accepted variant; the sorted list decides the cascade order.
struct VariantKey {
  std::optional<std::string> name;
  int64_t key = 0;
  uint16_t rank = 0;
  uint8_t unit = 0;  // 0 none, 1 pt, 2 px, 3 rem

  friend bool operator==(const VariantKey&, const VariantKey&) = default;
};

// Rank, then unit, then key, then name (absent first, then bytewise).
std::strong_ordering compare_keys(const VariantKey& a, const VariantKey& b);
// Element by element; a prefix before its extensions.
std::strong_ordering compare_key_lists(const std::vector<VariantKey>& a,
                                       const std::vector<VariantKey>& b);
// Inserts the key at its place in the ascending list, unless an equal one
// is there.
void insert_variant_key(std::vector<VariantKey>& list, VariantKey key);

// The shared records' constructors and destructors, and the members below
// that make or drop whole rules, are out of line (compiler.cpp): each one
// compiles the destruction of declaration lists, which is large, and the
// element tree includes this header.
struct SharedDeclarations : qel_util::RcCounted {
  Declarations items;
  explicit SharedDeclarations(Declarations d);
  ~SharedDeclarations();
};
using DeclarationsRef = qel_util::Rc<SharedDeclarations>;

struct CompiledRule {
  RuleConditions conditions;
  std::vector<VariantKey> variant_keys;
  DeclarationsRef declarations;
  bool important = false;
  bool from_theme = false;

  std::span<const DeclarationItem> items() const {
    if (!declarations) return {};
    return declarations->items;
  }
};

struct ReferencedGroup {
  std::string name;
  uint16_t states = 0;
  bool data_attributes = false;
  friend bool operator==(const ReferencedGroup&, const ReferencedGroup&) = default;
};

struct CompiledClasses : qel_util::RcCounted {
  ~CompiledClasses();
  std::vector<CompiledRule> rules;  // cascade order
  std::vector<std::string> group_names;
  std::vector<ReferencedGroup> referenced_groups;
  std::vector<std::string> container_names;
  std::vector<std::string> unknown_tokens;
  uint16_t dependence = 0;
  uint16_t tracked_states = 0;
  uint8_t declaration_flags = 0;
};
using CompiledClassesRef = qel_util::Rc<CompiledClasses>;

struct ClassCompileResult {
  enum class Kind : uint8_t { Rules, Group, Container, Ignored, ThemeFailed, Unknown };
  Kind kind = Kind::Unknown;
  // Rules: one, or a light and a dark rule.
  CompiledRule first;
  std::optional<CompiledRule> second;
  std::string name;  // Group, Container

  static ClassCompileResult of(Kind k);
};

// The warning that the class prop's application logs once when a string
// compiled anew has unknown tokens: the prefix and the tokens joined by
// single spaces. Empty when there are none.
inline constexpr std::string_view kUnknownClasses = "unknown classes: ";
std::string unknown_classes_message(const CompiledClasses& classes);

// ---- compiling one token -------------------------------------------------

ClassCompileResult compile_class(const UtilityTheme& theme, std::string_view token);

// The theme-class path: the base looked up in the design tokens for light
// and dark mode and compiled as utility text.
ClassCompileResult compile_theme_class(const UtilityTheme& theme, const RuleConditions& conditions,
                                       const std::vector<VariantKey>& keys, bool important,
                                       std::string_view name);
std::optional<Declarations> compile_theme_utility(const UtilityTheme& theme, std::string_view text,
                                                  bool placeholder, bool selection);
CompiledRule make_rule(const RuleConditions& conditions, const std::vector<VariantKey>& keys,
                       Declarations declarations, bool important);

// ---- building CompiledClasses ----------------------------------------------

// Sets the rule's enabled requirement when it asks for an interaction
// state, ORs its dependence bits, tracked states, group and declaration
// flags into the record, and stores it.
void append_compiled_rule(CompiledClasses& classes, CompiledRule rule);
// Important last, then by variant-key lists; stable.
void sort_rules(std::vector<CompiledRule>& rules);
CompiledClassesRef compiled_classes_from_rules(std::vector<CompiledRule> rules,
                                               std::vector<std::string> group_names);

// The class-compiling context: the theme and the two result caches.
class ClassCompiler {
 public:
  // Each cache is emptied before an insert once it holds more than this.
  static constexpr size_t kCacheLimit = 4095;

  explicit ClassCompiler(UtilityTheme theme = default_utility_theme());

  const UtilityTheme& theme() const { return theme_; }
  // Installs a new theme and empties both caches.
  void set_theme(UtilityTheme theme);
  // Installs the design tokens that theme classes read. A change of the
  // tokens' colour values alone (kDependsTheme) drops only the cached
  // results that read the tokens (and the tokens found to be no utility);
  // any other change empties both caches.
  void set_tokens(ThemeTokensRef tokens, uint16_t change);
  void clear_caches();
  // Empties the string cache only; token results stay.
  void clear_string_cache();

  struct Compiled {
    CompiledClassesRef classes;
    bool compiled_now = false;
  };
  // The shared record of a class string, from the string cache or built
  // from the per-token results.
  Compiled compile_class_string(std::string_view text);

  size_t token_cache_size() const { return tokens_.size(); }
  size_t string_cache_size() const { return strings_.size(); }

 private:
  const ClassCompileResult& token_result(std::string_view token);

  UtilityTheme theme_;
  Scale<ClassCompileResult> tokens_;
  Scale<CompiledClassesRef> strings_;
};

}  // namespace qel_core::style::utility
