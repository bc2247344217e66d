/*
 * Turns colour texts that name other tokens through var(--name) into HSL colours, and lays one
 * token set over another. merge first combines the maps, then runs a TokenResolver over the
 * combined set; its lookup_color and resolve_color call each other down the chain of references
 * until a text without references is parsed. A referenced colour goes into the outer text as
 * "#rrggbbaa", so it is rounded to eight bits per channel at each link. cyclic_names marks the
 * loops of each scheme before resolution starts, and the resolver's pending set stops those that
 * only arise by crossing between schemes.
 */
#include "qel_core/style/tokens/tokens.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qel_core/css/color.h"
#include "qel_core/css/values.h"
#include "qel_util/panic.h"

namespace qel_core::style::tokens {
namespace {

constexpr std::string_view kVarOpen = "var(";

// One var( reference: where it starts and ends in the text, its reference
// and its fallback.
struct VarRef {
  size_t begin = 0;  // at "var("
  size_t end = 0;    // after the closing ")"
  std::string_view reference;
  std::optional<std::string_view> fallback;
};

// The next reference at or after `from`; nothing when there is none, and
// `unclosed` set when a "var(" has no closing parenthesis. Parentheses are
// ASCII, so a byte scan never splits a UTF-8 character.
std::optional<VarRef> next_var(std::string_view text, size_t from, bool& unclosed) {
  // Cleared on every call, so that after the caller's loop ends the flag tells a "var(" left open
  // from a text that simply has no more references.
  unclosed = false;
  size_t at = text.find(kVarOpen, from);
  if (at == std::string_view::npos) return std::nullopt;
  size_t arg = at + kVarOpen.size();
  int depth = 1;
  size_t i = arg;
  // Counts nesting so that an inner call does not end the reference: in "var(--a, rgb(1, 2, 3))"
  // the first ")" takes depth from 2 to 1 and the second closes the reference.
  for (; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) break;
  }
  if (i >= text.size()) {
    unclosed = true;
    return std::nullopt;
  }
  std::string_view inside = text.substr(arg, i - arg);
  VarRef r;
  r.begin = at;
  r.end = i + 1;
  size_t comma = inside.find(',');
  // Splits at the first comma only, so "--a, rgb(1, 2, 3)" gives "--a" and the fallback "rgb(1, 2,
  // 3)". Without a comma, substr(0, npos) takes everything. "var(--a,)" has a fallback that is
  // present but empty, which is not the same as having none.
  r.reference = css::trim_ascii(inside.substr(0, comma));
  if (comma != std::string_view::npos) r.fallback = css::trim_ascii(inside.substr(comma + 1));
  return r;
}

std::optional<std::string_view> token_name(std::string_view reference) {
  if (reference.size() < 2 || reference.substr(0, 2) != "--") return std::nullopt;
  return reference.substr(2);
}

// fmax returns its other operand for NaN, so NaN becomes 0 here and the integer cast in
// channel_byte stays defined.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

uint32_t channel_byte(float v) {
  float scaled = std::round(clamp01(v) * 255.0f);  // half away from zero
  return uint32_t(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
}

}  // namespace

// f(0), f(8) and f(4) give red, green and blue. For h=0, s=1, l=0.5 the factor a is 0.5; k is 0, 8
// and 4, the clamped terms are -1, 1 and 1, and the channels 1, 0 and 0, so opaque red prints as
// "#ff0000ff".
std::string color_text(const Hsla& c) {
  float h = c[0], s = c[1], l = c[2];
  float a = s * std::fmin(l, 1.0f - l);
  auto f = [&](float n) {
    float k = std::fmod(n + 12.0f * h, 12.0f);
    // fmod keeps the sign of its dividend; a hue of -0.25 gives k = -3 for n = 0, which wraps to
    // 9, the same as hue 0.75.
    if (k < 0) k += 12.0f;
    return l - a * std::fmax(-1.0f, std::fmin(std::fmin(k - 3.0f, 9.0f - k), 1.0f));
  };
  uint32_t packed = (channel_byte(f(0)) << 24) | (channel_byte(f(8)) << 16) |
                    (channel_byte(f(4)) << 8) | channel_byte(c[3]);
  return fmt::format("#{:08x}", packed);
}

std::optional<Hsla> color_from_text(std::string_view text) {
  std::optional<css::PackedColor> packed = css::parse_color(text);
  if (!packed) return std::nullopt;
  float r = float((*packed >> 24) & 0xFF) / 255.0f;
  float g = float((*packed >> 16) & 0xFF) / 255.0f;
  float b = float((*packed >> 8) & 0xFF) / 255.0f;
  float alpha = float(*packed & 0xFF) / 255.0f;
  float mx = std::fmax(r, std::fmax(g, b));
  float mn = std::fmin(r, std::fmin(g, b));
  float d = mx - mn;
  float l = (mx + mn) / 2.0f;
  float s = 0.0f;
  // Black and white are left at saturation 0, since the divisor would be 0 for them.
  if (l != 0.0f && l != 1.0f) s = l < 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);
  float h = 0.0f;
  if (d != 0.0f) {
    if (mx == r) {
      h = (g - b) / d;
      // With red largest and blue above green the quotient is negative: (1, 0, 0.5) gives -0.5,
      // moved to 5.5, so the hue is about 0.917 and stays within one turn.
      if (h < 0) h += 6.0f;
      h /= 6.0f;
    } else if (mx == g) {
      h = ((b - r) / d + 2.0f) / 6.0f;
    } else {
      h = ((r - g) / d + 4.0f) / 6.0f;
    }
  }
  return Hsla{h, s, l, alpha};
}

// Walks the reference graph depth-first from each name's direct references and reports the name if
// the walk comes back to it. A name that merely leads into a loop is not reported: with a
// referring to b and b to itself, only b is. The scan jumps past each whole reference, so names
// inside a fallback add no edge, just as resolve_color copies fallbacks unexpanded.
std::set<std::string, std::less<>> cyclic_names(const Tokens& tokens, int scheme) {
  std::map<std::string_view, std::vector<std::string_view>> deps;
  for (const auto& [name, texts] : tokens.sources) {
    // Made even for a name without a text, so that deps[at] in the walk below finds an existing
    // entry and adds none while deps is being iterated.
    auto& list = deps[name];
    const SharedText& text = texts[size_t(scheme)];
    if (!text) continue;
    bool unclosed = false;
    size_t from = 0;
    while (auto ref = next_var(*text, from, unclosed)) {
      from = ref->end;
      if (auto n = token_name(ref->reference); n && tokens.sources.contains(*n)) {
        list.push_back(tokens.sources.find(*n)->first);
      }
    }
  }
  std::set<std::string, std::less<>> out;
  for (const auto& [name, first] : deps) {
    std::set<std::string_view> visited;
    std::vector<std::string_view> stack(first.begin(), first.end());
    bool cyclic = false;
    while (!stack.empty() && !cyclic) {
      std::string_view at = stack.back();
      stack.pop_back();
      if (at == name) cyclic = true;
      if (!visited.insert(at).second) continue;
      for (std::string_view next : deps[at]) stack.push_back(next);
    }
    if (cyclic) out.emplace(name);
  }
  return out;
}

// Keeps a reference to the token set and computes the cycles once, so the set must outlive the
// resolver and stay unchanged while it is in use.
TokenResolver::TokenResolver(const Tokens& tokens)
    : tokens_(tokens), cyclic_{cyclic_names(tokens, 0), cyclic_names(tokens, 1)} {}

std::optional<Hsla> TokenResolver::lookup_color(std::string_view name, int scheme) {
  auto color = tokens_.colors.find(name);
  bool has_source = tokens_.sources.contains(name);
  if (!has_source) {
    if (color == tokens_.colors.end()) return std::nullopt;
    return color->second[size_t(scheme)];
  }
  // The order matters: the requested scheme's text, then the other scheme's, and the stored colour
  // last. A token with only a light text thus still gives a colour for dark.
  if (auto c = resolve_color(name, scheme)) return c;
  if (auto c = resolve_color(name, 1 - scheme)) return c;
  if (color == tokens_.colors.end()) return std::nullopt;
  return color->second[size_t(scheme)];
}

std::optional<Hsla> TokenResolver::resolve_color(std::string_view name, int scheme) {
  auto source = tokens_.sources.find(name);
  if (source == tokens_.sources.end()) qel_util::invariant_stop("no entry found for key");
  Key key{std::string(name), scheme};
  // Failures are cached as well; a hit may hold an empty optional.
  if (auto hit = cache_.find(key); hit != cache_.end()) return hit->second;
  std::optional<Hsla> stored;
  if (auto c = tokens_.colors.find(name); c != tokens_.colors.end()) {
    stored = c->second[size_t(scheme)];
  }
  const SharedText& text = source->second[size_t(scheme)];
  // A name on a loop never has its text expanded, which ends the recursion for loops within one
  // scheme.
  if (!text || cyclic_[size_t(scheme)].contains(name)) return stored;
  // Reached when the fallback to the other scheme closes a loop that neither scheme has alone: a's
  // only text is light and names b, b's only text is dark and names a. Resolving a for light then
  // goes through b dark and a dark back to a light.
  if (pending_.contains(key)) {
    cycle_hit_ = true;
    return std::nullopt;
  }
  pending_.insert(key);
  // The flag is saved and cleared so that it reports only hits made below this call.
  bool outer_hit = cycle_hit_;
  cycle_hit_ = false;

  std::string substituted;
  bool failed = false;
  size_t from = 0;
  bool unclosed = false;
  std::string_view src = *text;
  while (auto ref = next_var(src, from, unclosed)) {
    substituted.append(src.substr(from, ref->begin - from));
    from = ref->end;
    std::optional<std::string_view> n = token_name(ref->reference);
    if (!n) {
      failed = true;
      break;
    }
    if (auto c = lookup_color(*n, scheme)) {
      substituted += color_text(*c);
    } else if (ref->fallback) {
      // The fallback goes in verbatim; a var( inside it is not expanded.
      substituted.append(*ref->fallback);
    } else {
      failed = true;
      break;
    }
  }
  if (unclosed) failed = true;
  std::optional<Hsla> result;
  if (!failed) {
    substituted.append(src.substr(from));
    result = color_from_text(substituted);
  }

  // The failures above break instead of returning, so the key leaves pending_ on those paths too.
  pending_.erase(key);
  // A result cut short by a pending name depends on where the resolution began, so it is not
  // cached, and the flag stays set to keep the callers from caching theirs.
  if (cycle_hit_) return result;
  cache_.emplace(std::move(key), result);
  cycle_hit_ = outer_hit;
  return result;
}

Tokens merge(const Tokens& base, const Tokens& overlay) {
  Tokens out = base;
  for (const auto& [name, colors] : overlay.colors) {
    // An overlay colour must also drop the base's text of that name, or the resolution at the end
    // would overwrite the colour with the one from that text.
    if (auto s = out.sources.find(name); s != out.sources.end()) out.sources.erase(s);
    out.colors.insert_or_assign(name, colors);
  }
  for (const auto& [name, texts] : overlay.sources) {
    SchemeTexts merged;
    // Looked up in base, not out, because the loop above may have erased the name's text from out.
    auto base_source = base.sources.find(name);
    auto base_color = base.colors.find(name);
    for (size_t sc = 0; sc < 2; ++sc) {
      if (texts[sc]) {
        merged[sc] = texts[sc];
      } else if (base_source != base.sources.end() && base_source->second[sc]) {
        merged[sc] = base_source->second[sc];
      } else if (base_color != base.colors.end()) {
        // A scheme without any text gets the base colour written as text, so an overlay that sets
        // only the light text keeps the base's dark colour.
        merged[sc] = std::make_shared<const std::string>(color_text(base_color->second[sc]));
      }
    }
    out.sources.insert_or_assign(name, std::move(merged));
  }
  for (const auto& [name, n] : overlay.numbers) out.numbers.insert_or_assign(name, n);
  for (const auto& [name, f] : overlay.fonts) out.fonts.insert_or_assign(name, f);
  if (out.sources.empty()) return out;

  // Collected apart and written back after the pass: the resolver reads out.colors, so storing
  // results on the way could make them depend on the order of the names.
  std::vector<std::pair<std::string, SchemeColors>> resolved;
  {
    TokenResolver resolver(out);
    for (const auto& [name, texts] : out.sources) {
      std::optional<Hsla> light = resolver.lookup_color(name, 0);
      std::optional<Hsla> dark = resolver.lookup_color(name, 1);
      // The name then gets no colour entry, and lookup finds nothing for it.
      if (!light && !dark) continue;
      resolved.emplace_back(name, SchemeColors{light ? *light : *dark, dark ? *dark : *light});
    }
  }
  for (auto& [name, colors] : resolved) out.colors.insert_or_assign(std::move(name), colors);
  return out;
}

std::optional<Tokens> from_reader(const ThemeReader& reader, std::string_view input,
                                  const std::optional<Tokens>& overlay) {
  if (!reader) return std::nullopt;
  qel_util::Result<ReadTheme> read = reader(input);
  if (!read) return std::nullopt;
  // Without an overlay the tokens go out as read; their sources are resolved only by merge.
  if (!overlay) return std::move(read->tokens);
  return merge(read->tokens, *overlay);
}

std::optional<SchemeColors> lookup(const Tokens& tokens, std::string_view name) {
  auto it = tokens.colors.find(name);
  if (it == tokens.colors.end()) return std::nullopt;
  return it->second;
}

}  // namespace qel_core::style::tokens
