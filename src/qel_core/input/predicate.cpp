/*
 * Turns the text of a context predicate into a tree in two passes: tokenise splits the whole text
 * into lexemes, then Parser reads those by recursive descent, one function per precedence level.
 * Failures travel up as string views, pointing either into the text or at a constant, and
 * parse_predicate formats them into the message the caller gets. Because tokenising finishes
 * first, a bad character is reported ahead of a grammar error that stands earlier in the text.
 */
#include "qel_core/input/predicate.h"

#include <vector>

#include <fmt/format.h>

#include "qel_util/quoted.h"
#include "qel_util/white_space.h"

namespace qel_core::input {

namespace {

enum class Token : uint8_t { Name, Bang, NotEqual, AndAnd, Open, Close, EqualEqual, OrOr };

// The text views the source string, so lexemes must not outlive it; tree nodes copy their names
// and can.
struct Lexeme {
  Token token;
  std::string_view text;  // the name, for Token::Name
};

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The UTF-8 character at the start of `s` (one byte when it is not UTF-8).
std::string_view first_character(std::string_view s) {
  // `s` must not be empty. The lead byte gives the length: C3 A9 yields 2 bytes, while a cut-off
  // sequence or a wrong continuation byte falls back to 1.
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > s.size()) length = 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return s.substr(0, 1);
  }
  return s.substr(0, length);
}

// The lexemes of the text, or the character that starts none.
std::expected<std::vector<Lexeme>, std::string_view> tokenise(std::string_view text) {
  std::vector<Lexeme> out;
  size_t i = 0;
  // Takes a two-character operator if the second character follows; otherwise it leaves `i` alone,
  // so the caller can still try a single character.
  auto pair = [&](char second, Token token) -> bool {
    if (i + 1 < text.size() && text[i + 1] == second) {
      out.push_back({token, {}});
      i += 2;
      return true;
    }
    return false;
  };
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (const size_t space = qel_util::white_space::leading_length(rest)) {
      i += space;
      continue;
    }
    const char c = text[i];
    if (is_name_byte(c)) {
      size_t end = i;
      while (end < text.size() && is_name_byte(text[end])) ++end;
      out.push_back({Token::Name, text.substr(i, end - i)});
      i = end;
      continue;
    }
    switch (c) {
      case '!':
        if (!pair('=', Token::NotEqual)) {
          out.push_back({Token::Bang, {}});
          ++i;
        }
        continue;
      case '(': out.push_back({Token::Open, {}}); ++i; continue;
      case ')': out.push_back({Token::Close, {}}); ++i; continue;
      case '&':
        // A lone & leaves the switch through the break and ends in the error below; | and = do the
        // same.
        if (pair('&', Token::AndAnd)) continue;
        break;
      case '|':
        if (pair('|', Token::OrOr)) continue;
        break;
      case '=':
        if (pair('=', Token::EqualEqual)) continue;
        break;
      default: break;
    }
    return std::unexpected(first_character(rest));
  }
  return out;
}

using Node = std::shared_ptr<const ContextPredicate>;

// Keeps a reference to the lexemes, which must outlive the parser, and moves one position forward
// through them without backing up.
class Parser {
 public:
  explicit Parser(const std::vector<Lexeme>& lexemes) : lexemes_(lexemes) {}

  std::expected<Node, std::string_view> whole() {
    auto tree = parse_or(0);
    if (!tree) return tree;
    // parse_or stops at the first lexeme it cannot use, so without this check "a b" would be
    // accepted as just "a".
    if (at_ < lexemes_.size()) return std::unexpected(kPredicateTrailing);
    return tree;
  }

 private:
  bool next_is(Token t) const { return at_ < lexemes_.size() && lexemes_[at_].token == t; }

  static Node join(ContextPredicate::Kind kind, Node left, Node right) {
    auto node = std::make_shared<ContextPredicate>();
    node->kind = kind;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
  }

  std::expected<Node, std::string_view> parse_or(int depth) {
    auto left = parse_and(depth);
    if (!left) return left;
    Node tree = *left;
    // Folding each new operand onto the tree so far gives left association: a || b || c becomes
    // Or(Or(a,b),c).
    while (next_is(Token::OrOr)) {
      ++at_;
      auto right = parse_and(depth);
      if (!right) return right;
      tree = join(ContextPredicate::Kind::Or, std::move(tree), *right);
    }
    return tree;
  }

  std::expected<Node, std::string_view> parse_and(int depth) {
    auto left = parse_unary(depth);
    if (!left) return left;
    Node tree = *left;
    while (next_is(Token::AndAnd)) {
      ++at_;
      auto right = parse_unary(depth);
      if (!right) return right;
      tree = join(ContextPredicate::Kind::And, std::move(tree), *right);
    }
    return tree;
  }

  std::expected<Node, std::string_view> parse_unary(int depth) {
    // Only "!" and "(" raise the depth, and both recurse through here, so this one check bounds
    // that recursion. The outermost operand has depth 0, and depth 256 is refused.
    if (depth >= kMaxPredicateDepth) return std::unexpected(kPredicateTooDeep);
    if (next_is(Token::Bang)) {
      ++at_;
      auto child = parse_unary(depth + 1);
      if (!child) return child;
      return join(ContextPredicate::Kind::Not, *child, nullptr);
    }
    if (next_is(Token::Open)) {
      ++at_;
      auto inner = parse_or(depth + 1);
      if (!inner) return inner;
      if (!next_is(Token::Close)) return std::unexpected(kPredicateMissingParen);
      ++at_;
      // Parentheses leave no node of their own, so "(a)" and "a" give equal trees.
      return inner;
    }
    if (!next_is(Token::Name)) return std::unexpected(kPredicateExpectedName);
    auto node = std::make_shared<ContextPredicate>();
    node->name = std::string(lexemes_[at_++].text);
    // The comparison is read as part of the operand, below any "!", which is why !x == y means
    // Not(Eq(x,y)).
    if (next_is(Token::EqualEqual) || next_is(Token::NotEqual)) {
      node->kind = next_is(Token::EqualEqual) ? ContextPredicate::Kind::Eq : ContextPredicate::Kind::NotEq;
      ++at_;
      if (!next_is(Token::Name)) return std::unexpected(kPredicateExpectedValue);
      node->value = std::string(lexemes_[at_++].text);
    }
    return node;
  }

  const std::vector<Lexeme>& lexemes_;
  size_t at_ = 0;
};

}  // namespace

bool operator==(const ContextPredicate& a, const ContextPredicate& b) {
  // Shared or both-null children match by pointer at once; otherwise both must exist and are
  // compared recursively.
  auto same = [](const Node& x, const Node& y) { return x == y || (x && y && *x == *y); };
  return a.kind == b.kind && a.name == b.name && a.value == b.value && same(a.left, b.left) &&
         same(a.right, b.right);
}

std::expected<ContextPredicate, std::string> parse_predicate(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kNotAPredicate), qel_util::quoted(text), reason));
  };
  auto lexemes = tokenise(text);
  // The inner message is a temporary that lives until `fail` has copied it into the final string.
  if (!lexemes) return fail(fmt::format(fmt::runtime(kPredicateUnexpected), lexemes.error()));
  auto tree = Parser(*lexemes).whole();
  if (!tree) return fail(tree.error());
  // Copies the root node only; its children stay shared through their pointers.
  return **tree;
}

}  // namespace qel_core::input
