/*
 * Works out what a theme token is worth as a colour or as a number, from its text in a merged map
 * and, where that has none, from the base tokens. Colours go by text: each var() is replaced by a
 * finished "#rrggbbaa" and the result goes to the CSS colour parser. Numbers are evaluated by a
 * small recursive-descent reader that takes a var() as a value instead of pasting its text. Both
 * recurse through one Context per question, which holds the names in progress and the values
 * already found. A malformed or circular reference ends the question with an error; a text of the
 * wrong kind just gives no value.
 */
#include "qel_base/theme/resolve.h"

#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "qel_core/css/color.h"

namespace qel_base::theme {
namespace {

namespace tk = qel_core::tokens;

// Nesting past this depth gives no value.
constexpr int kMaxDepth = 63;

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// A character of a CSS name: ASCII letters and digits, "-", "_" and every
// non-ASCII byte.
bool is_name_char(unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '_' || c >= 0x80; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Folds only `a`, so `b` must already be lower case: "PX" against "px" matches, "px" against "PX"
// does not.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != b[i]) return false;
  }
  return true;
}
// `lowered` is lower case.
bool istarts_with(std::string_view text, std::string_view lowered) {
  return text.size() >= lowered.size() && iequals(text.substr(0, lowered.size()), lowered);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Starts with the quoted name because answer() looks for that beginning to decide whether to add
// the asked token's name.
std::string names_itself(std::string_view name) { return fmt::format("`{}` names itself", name); }

// The state of one top-level question.
struct Context {
  // Both are references, so the map and the base tokens must outlive the question.
  const MergedMap& merged;
  const Tokens& base;
  Appearance appearance = Appearance::Light;
  // The names on the path now being followed, not every name seen: two references to one token
  // side by side are no cycle.
  std::set<std::string, std::less<>> resolving;
  // Values found below the asked token. Without them, tokens that each name the next one twice
  // would double the work at every level.
  std::map<std::string, Hsla, std::less<>> colors;
  std::map<std::string, float, std::less<>> numbers;

  // A pointer, so that a name set to an empty text still counts as set and hides the base value.
  const std::string* text_of(std::string_view name) const {
    auto it = merged.find(name);
    return it == merged.end() ? nullptr : &it->second;
  }
  std::optional<float> base_number(std::string_view name) const {
    auto it = base.numbers.find(name);
    if (it == base.numbers.end()) return std::nullopt;
    return it->second;
  }
  bool base_font(std::string_view name) const { return base.fonts.contains(name); }
};

// Marks a name as being resolved for the guard's life.
class Resolving {
 public:
  // The name must not be in the set yet: emplace would return the outer guard's entry, and this
  // guard would erase it too early. Set iterators survive other insertions and erasures, so nested
  // guards do not disturb `it_`.
  Resolving(Context& ctx, std::string_view name) : ctx_(ctx), it_(ctx.resolving.emplace(name).first) {}
  ~Resolving() { ctx_.resolving.erase(it_); }
  // A copy would erase the same entry a second time.
  Resolving(const Resolving&) = delete;
  Resolving& operator=(const Resolving&) = delete;

 private:
  Context& ctx_;
  std::set<std::string, std::less<>>::iterator it_;
};

// Internal results: an error travels as `Error`, so that a substituted
// text (a string too) is never taken for one.
struct Error {
  std::string text;
};
// The empty state means "no value", which is not an error: callers pass it up, and the public
// functions return it as such.
template <class T>
using Step = std::variant<std::monostate, Error, T>;

// ---------------------------------------------------------------------------
// Colours

Step<Hsla> color_at(Context& ctx, std::string_view name, int depth);

// The text with each reference replaced by its colour's "#rrggbbaa".
Step<std::string> substitute(Context& ctx, std::string_view text, int depth, std::string_view token) {
  std::string out;
  while (true) {
    const std::optional<size_t> at = find_var(text);
    if (!at) {
      out += text;
      return out;
    }
    out += text.substr(0, *at);
    // Skips the four characters of "var(", the point from which parse_var counts.
    const std::string_view after = text.substr(*at + 4);
    auto parsed = parse_var(token, after);
    if (auto* error = std::get_if<std::string>(&parsed)) return Error{std::move(*error)};
    VarReference& ref = std::get<VarReference>(parsed);
    Step<Hsla> color = color_at(ctx, ref.name, depth);
    if (auto* error = std::get_if<Error>(&color)) return std::move(*error);
    if (const Hsla* found = std::get_if<Hsla>(&color)) {
      out += tk::color_text(*found);
    } else {
      // The fallback is for names defined nowhere. With `--radius` a base number, "var(--radius,
      // red)" gives no value rather than red, and one part without a value leaves the whole text
      // without one.
      if (ctx.text_of(ref.name) || ctx.base_number(ref.name)) return std::monostate{};
      if (ctx.base_font(ref.name) || !ref.fallback || depth > kMaxDepth) return std::monostate{};
      // A fallback may hold references of its own. `token` stays the same, so an error in it names
      // the token whose text is being read.
      Step<std::string> fallback = substitute(ctx, *ref.fallback, depth + 1, token);
      if (!std::holds_alternative<std::string>(fallback)) return fallback;
      out += std::get<std::string>(fallback);
    }
    // The length runs through the closing parenthesis: for "var(--a) x", `after` is "--a) x", the
    // length is 4 and " x" is left to read.
    text = after.substr(ref.length);
  }
}

// Looks in the found values, then the merged map, then the base tokens. A name with a text in the
// map is judged by that text alone; when it is no colour, the base colour is not used instead.
Step<Hsla> color_at(Context& ctx, std::string_view name, int depth) {
  if (auto it = ctx.colors.find(name); it != ctx.colors.end()) return it->second;
  const std::string* text = ctx.text_of(name);
  if (text == nullptr) {
    std::optional<tk::SchemeColors> base = tk::lookup(ctx.base, name);
    if (!base) return std::monostate{};
    return (*base)[static_cast<size_t>(ctx.appearance)];
  }
  if (name.starts_with("font-")) return std::monostate{};
  // Left before its references are read, so a malformed var() inside a calc() gives no value here,
  // not an error.
  if (istarts_with(trim(*text), "calc(")) return std::monostate{};
  // With a = "var(--b)" and b = "var(--a)", asking for a comes back to a while it is still marked
  // and gives "`a` names itself".
  if (ctx.resolving.contains(name)) return Error{names_itself(name)};
  // The asked name has depth 0 and each reference adds one, so a chain of 64 names with texts
  // resolves and a 65th gives no value.
  if (depth > kMaxDepth) return std::monostate{};
  // The lambda ends the guard's life with the substitution, so the name is unmarked before the
  // result is looked at.
  Step<std::string> substituted = [&] {
    Resolving guard(ctx, name);
    return substitute(ctx, *text, depth + 1, name);
  }();
  if (auto* error = std::get_if<Error>(&substituted)) return std::move(*error);
  if (std::holds_alternative<std::monostate>(substituted)) return std::monostate{};
  std::optional<qel_core::css::PackedColor> packed = qel_core::css::parse_color(std::get<std::string>(substituted));
  if (!packed) return std::monostate{};
  const Hsla color = tk::hsla_from_packed(*packed);
  // The asked name itself is not needed again. A missing value is not kept, since it may come from
  // the depth limit and the name could still resolve on a shorter path.
  if (depth > 0) ctx.colors.emplace(std::string(name), color);
  return color;
}

// ---------------------------------------------------------------------------
// Numbers

Step<float> number_at(Context& ctx, std::string_view name, int depth);

// A reader of one number text; every number it gives is in px.
class NumberReader {
 public:
  // Keeps views of both texts, so they must outlive the reader.
  NumberReader(Context& ctx, std::string_view text, std::string_view token) : ctx_(ctx), text_(text), token_(token) {}

  // The whole text as one number.
  Step<float> whole(int depth) {
    skip_space();
    Step<float> value;
    if (istarts_with(rest(), "calc(")) {
      if (depth > kMaxDepth) return std::monostate{};
      pos_ += 5;
      value = sum(depth + 1);
      if (!std::holds_alternative<float>(value)) return value;
      skip_space();
      if (!take(')')) return std::monostate{};
    } else if (istarts_with(rest(), "var(")) {
      pos_ += 4;
      value = reference(depth);
    } else {
      value = literal();
    }
    if (!std::holds_alternative<float>(value)) return value;
    skip_space();
    // Anything left over spoils the number: "4px 8px" reads 4, stops at the 8 and gives no value.
    if (pos_ != text_.size()) return std::monostate{};
    return value;
  }

 private:
  std::string_view rest() const { return text_.substr(pos_); }
  bool at_space() const { return pos_ < text_.size() && is_space(static_cast<unsigned char>(text_[pos_])); }
  // Tells whether it passed a blank, which sum() needs to check the spacing around an operator.
  bool skip_space() {
    const size_t from = pos_;
    while (at_space()) ++pos_;
    return pos_ != from;
  }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Gives '\0' at the end, so callers can compare without a bounds check.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  static Step<float> finite(float value) {
    if (!std::isfinite(value)) return std::monostate{};
    return value;
  }

  // Terms joined by " + " and " - "; the blanks around the operator are
  // required.
  Step<float> sum(int depth) {
    Step<float> left = term(depth);
    if (!std::holds_alternative<float>(left)) return left;
    float total = std::get<float>(left);
    while (true) {
      const size_t before = pos_;
      const bool spaced = skip_space();
      const char op = peek();
      if (op != '+' && op != '-') {
        pos_ = before;
        return total;
      }
      // Turns down "(1px)-2px"; the check after the operator turns down "1px -2px".
      if (!spaced) return std::monostate{};
      ++pos_;
      if (!skip_space()) return std::monostate{};
      Step<float> right = term(depth);
      if (!std::holds_alternative<float>(right)) return right;
      total = op == '+' ? total + std::get<float>(right) : total - std::get<float>(right);
      if (!std::isfinite(total)) return std::monostate{};
    }
  }

  // Binds tighter than sum(), and both group from the left: "1px + 2px * 3" gives 7, "12px / 3 /
  // 2" gives 2.
  Step<float> term(int depth) {
    Step<float> left = factor(depth);
    if (!std::holds_alternative<float>(left)) return left;
    float product = std::get<float>(left);
    while (true) {
      const size_t before = pos_;
      skip_space();
      const char op = peek();
      if (op != '*' && op != '/') {
        // Gives the blanks back. In "2 * 3 + 1" sum() must still see the blank before "+", or it
        // would refuse the operator.
        pos_ = before;
        return product;
      }
      ++pos_;
      Step<float> right = factor(depth);
      if (!std::holds_alternative<float>(right)) return right;
      const float r = std::get<float>(right);
      if (op == '/' && r == 0.0f) return std::monostate{};
      product = op == '*' ? product * r : product / r;
      if (!std::isfinite(product)) return std::monostate{};
    }
  }

  Step<float> factor(int depth) {
    skip_space();
    size_t open = 0;
    if (istarts_with(rest(), "calc(")) {
      open = 5;
    } else if (peek() == '(') {
      open = 1;
    }
    if (open != 0) {
      // Parentheses count towards the same limit as references, which bounds the recursion on a
      // text of many "(".
      if (depth + 1 > kMaxDepth) return std::monostate{};
      pos_ += open;
      Step<float> inner = sum(depth + 1);
      if (!std::holds_alternative<float>(inner)) return inner;
      skip_space();
      if (!take(')')) return std::monostate{};
      return inner;
    }
    if (istarts_with(rest(), "var(")) {
      pos_ += 4;
      return reference(depth);
    }
    // A sign is read only as part of a literal, so "-var(--a)" and "-(1px)" give no value.
    return literal();
  }

  // A reference, after "var(".
  Step<float> reference(int depth) {
    auto parsed = parse_var(token_, rest());
    if (auto* error = std::get_if<std::string>(&parsed)) return Error{std::move(*error)};
    const VarReference& ref = std::get<VarReference>(parsed);
    pos_ += ref.length;
    // The referenced text is evaluated on its own: with a = "calc(1px + 2px)", "calc(var(--a) *
    // 2)" gives 6. Its outcome is final, and a text that is no number does not lead to the
    // fallback.
    if (ctx_.text_of(ref.name)) return number_at(ctx_, ref.name, depth);
    if (std::optional<float> base = ctx_.base_number(ref.name)) return *base;
    // A name known as a colour or a font is defined, so its fallback is not used either.
    if (tk::lookup(ctx_.base, ref.name) || ctx_.base_font(ref.name)) return std::monostate{};
    if (ref.fallback && depth <= kMaxDepth) return NumberReader(ctx_, *ref.fallback, token_).whole(depth + 1);
    return std::monostate{};
  }

  // A number with an optional exponent and unit: none, px or rem.
  Step<float> literal() {
    // The sign is taken by hand because std::from_chars accepts no leading "+".
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
    }
    const size_t start = pos_;
    auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    // Counts the digits on both sides of the dot, so ".5" is a number and "." is not.
    size_t mantissa = digits();
    if (peek() == '.') {
      const size_t dot = pos_;
      ++pos_;
      const size_t fraction = digits();
      if (fraction == 0) pos_ = dot;  // a dot without digits is not part of the number
      mantissa += fraction;
    }
    if (mantissa == 0) return std::monostate{};
    if (peek() == 'e' || peek() == 'E') {
      const size_t mark = pos_;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      // An "e" without digits is the start of a unit: "1e2px" is 100, while "2em" goes back to the
      // "e" and fails on the unit "em".
      if (digits() == 0) pos_ = mark;
    }
    const std::string_view number = text_.substr(start, pos_ - start);
    const size_t unit_start = pos_;
    while (pos_ < text_.size() && is_name_char(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    const std::string_view unit = text_.substr(unit_start, pos_ - unit_start);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::monostate{};
    if (negative) value = -value;
    if (unit.empty() || iequals(unit, "px")) return finite(value);
    // One rem counts as 16 px, so "1.5rem" is 24. finite() is needed after the product, as a value
    // that fits a float can overflow here.
    if (iequals(unit, "rem")) return finite(value * 16.0f);
    return std::monostate{};
  }

  Context& ctx_;
  std::string_view text_;
  std::string_view token_;
  size_t pos_ = 0;
};

// The counterpart of color_at, with the same order of lookup, cycle check and depth limit. A base
// colour or font gives no value here.
Step<float> number_at(Context& ctx, std::string_view name, int depth) {
  if (auto it = ctx.numbers.find(name); it != ctx.numbers.end()) return it->second;
  const std::string* text = ctx.text_of(name);
  if (text == nullptr) {
    if (std::optional<float> base = ctx.base_number(name)) return *base;
    return std::monostate{};
  }
  if (name.starts_with("font-")) return std::monostate{};
  if (ctx.resolving.contains(name)) return Error{names_itself(name)};
  if (depth > kMaxDepth) return std::monostate{};
  Step<float> value = [&] {
    Resolving guard(ctx, name);
    return NumberReader(ctx, *text, name).whole(depth + 1);
  }();
  if (depth > 0) {
    if (const float* number = std::get_if<float>(&value)) ctx.numbers.emplace(std::string(name), *number);
  }
  return value;
}

// The asked token's answer: an error gets its name in front unless it
// already begins with it.
template <class T>
Resolved<T> answer(std::string_view name, Step<T> step) {
  // With a = "var(--a)", asking for a gives "`a` names itself"; asking for c = "var(--a)" gives
  // "`c`: `a` names itself". The closing backquote in the prefix keeps `a` from matching an error
  // about `ab`.
  if (auto* error = std::get_if<Error>(&step)) {
    const std::string prefix = fmt::format("`{}`", name);
    if (error->text.starts_with(prefix)) return std::move(error->text);
    return fmt::format("{}: {}", prefix, error->text);
  }
  if (T* value = std::get_if<T>(&step)) return *value;
  return std::monostate{};
}

}  // namespace

// Gives the position of the next "var(" in any letter case that is a function name of its own.
// "myvar(" and "--var(" are passed over because a name character stands before the "v", and so is
// one after a backslash.
std::optional<size_t> find_var(std::string_view text) {
  for (size_t at = text.find_first_of("vV"); at != std::string_view::npos; at = text.find_first_of("vV", at + 1)) {
    if (!istarts_with(text.substr(at), "var(")) continue;
    if (at == 0) return at;
    const auto before = static_cast<unsigned char>(text[at - 1]);
    if (!is_name_char(before) && before != '\\') return at;
  }
  return std::nullopt;
}

std::variant<std::string, VarReference> parse_var(std::string_view token, std::string_view after_open) {
  // Starts at 1 for the parenthesis already consumed, so in "--a, calc(1px + 2px)) x" the second
  // ")" is the one that closes the reference.
  int open = 1;
  size_t close = std::string_view::npos;
  for (size_t i = 0; i < after_open.size(); ++i) {
    if (after_open[i] == '(') ++open;
    if (after_open[i] == ')' && --open == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return fmt::format("`{}`: unclosed var()", token);
  const std::string_view inside = after_open.substr(0, close);
  // Only the first comma separates; later ones belong to the fallback, as in "--a, rgb(1, 2, 3)".
  const size_t comma = inside.find(',');
  const std::string_view name = trim(inside.substr(0, comma));
  bool valid = name.size() >= 3 && name.starts_with("--");
  for (size_t i = 2; valid && i < name.size(); ++i) valid = is_name_char(static_cast<unsigned char>(name[i]));
  if (!valid) return fmt::format("`{}`: var() names no `--` variable", token);
  VarReference ref;
  // Stored without the dashes, the form in which the maps are searched.
  ref.name = std::string(name.substr(2));
  // "var(--a,)" has a fallback that is empty, which differs from having none: in a colour text it
  // is replaced by nothing.
  if (comma != std::string_view::npos) ref.fallback = std::string(trim(inside.substr(comma + 1)));
  ref.length = close + 1;
  return ref;
}

// Each call starts a new Context, so nothing found is carried to the next call or to the other
// appearance.
Resolved<Hsla> resolve_color(std::string_view name, const MergedMap& merged, const Tokens& base,
                             Appearance appearance) {
  Context ctx{merged, base, appearance, {}, {}, {}};
  return answer<Hsla>(name, color_at(ctx, name, 0));
}

Resolved<float> resolve_number(std::string_view name, const MergedMap& merged, const Tokens& base) {
  // The number path does not read the appearance; Light only fills the field.
  Context ctx{merged, base, Appearance::Light, {}, {}, {}};
  Resolved<float> result = answer<float>(name, number_at(ctx, name, 0));
  // Turns negative zero, as from "-0px", into plain zero; the two compare equal, so the test
  // catches both.
  if (float* value = std::get_if<float>(&result); value && *value == 0.0f) *value = 0.0f;
  return result;
}

// Judges from the form of the text alone which kind of value it failed to be, without resolving
// anything. None means the form does not tell.
std::optional<std::string_view> failure_kind(std::string_view text) {
  text = trim(text);
  if (text.starts_with('#')) return kNoColor;
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view function = trim(text.substr(0, open));
  size_t close = std::string_view::npos;
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  // Something follows the first function. "rgb(0 0 0) 0 1px 2px" is a list, not a failed colour,
  // and gives none; "rgb(0 0 0)x" is still taken for a colour. An unclosed function skips this
  // step and is judged by its name.
  if (close != std::string_view::npos && close + 1 < text.size()) {
    const std::string_view tail = text.substr(close + 1);
    int level = 0;
    bool stray_close = false;
    for (char c : tail) {
      if (c == '(') ++level;
      if (c == ')' && --level < 0) {
        stray_close = true;
        break;
      }
    }
    // With one ")" too many, as in "rgb(0 0 0))", the tail is not examined and the function's name
    // decides.
    if (!stray_close) {
      size_t w = 0;
      while (w < tail.size() && is_name_char(static_cast<unsigned char>(tail[w]))) ++w;
      const std::string_view word = tail.substr(0, w);
      std::string_view stem = word;
      while (stem.starts_with('-')) stem.remove_prefix(1);
      const auto first = stem.empty() ? 0 : static_cast<unsigned char>(stem.front());
      const bool starts_name = !stem.empty() && (is_ascii_alpha(first) || first == '_' || first >= 0x80);
      const char next = w < tail.size() ? tail[w] : '\0';
      // A tail that starts with a blank has an empty word, so it ends here too.
      if (!starts_name || iequals(word, "inset") || next == '(' || next == '\\') return std::nullopt;
    }
  }
  if (iequals(function, "calc")) return kNoNumber;
  // A reference could have stood for either kind.
  if (iequals(function, "var")) return kNoColorOrNumber;
  for (std::string_view color : {"rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color",
                                 "color-mix", "light-dark"}) {
    if (iequals(function, color)) return kNoColor;
  }
  return std::nullopt;
}

}  // namespace qel_base::theme
