// Key map contexts: a small boolean expression over names that says where
// a binding holds ("Editor", "Editor && completing", "mode == insert &&
// !readonly"). Names are runs of ASCII letters, digits, "-" and "_"; a
// name also serves as the value of `==` and `!=`; `!` binds tightest, then
// `&&`, then `||`, both binary operators to the left.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qel_core::input {

struct ContextPredicate {
  enum class Kind : uint8_t { Name = 0, Eq = 1, NotEq = 2, Not = 3, And = 4, Or = 5 };
  Kind kind = Kind::Name;
  std::string name;   // Name, Eq, NotEq
  std::string value;  // Eq, NotEq
  // Not: left only; And, Or: both. The tree is immutable once parsed, so
  // copies share their children.
  std::shared_ptr<const ContextPredicate> left;
  std::shared_ptr<const ContextPredicate> right;

  friend bool operator==(const ContextPredicate& a, const ContextPredicate& b);
};

inline constexpr std::string_view kNotAPredicate = "{} is not a context predicate: {}";
inline constexpr std::string_view kPredicateUnexpected = "unexpected '{}'";
inline constexpr std::string_view kPredicateExpectedName = "expected a name";
inline constexpr std::string_view kPredicateMissingParen = "missing )";
inline constexpr std::string_view kPredicateExpectedValue = "expected a value after == or !=";
inline constexpr std::string_view kPredicateTrailing = "unexpected text after the predicate";
// Nesting deeper than this ("!!!...", "(((...") is refused rather than
// walked: the text comes from the application.
inline constexpr std::string_view kPredicateTooDeep = "nested more than 256 levels deep";
inline constexpr int kMaxPredicateDepth = 256;

// The whole text as one predicate, or "{quoted text} is not a context
// predicate: {reason}".
std::expected<ContextPredicate, std::string> parse_predicate(std::string_view text);

}  // namespace qel_core::input
