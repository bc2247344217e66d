/*
 * Turns theme colours between HSLA, packed RGBA and text, and resolves colour texts that refer to
 * other tokens through var(). References become a graph per scheme, whose loops are found first;
 * the resolver then substitutes each reference by its colour's hex text and parses the result,
 * keeping finished answers in slots. Merging lays one token record over another and resolves all
 * texts again, so that a base text follows a name the overlay changed. In the pairs of values,
 * index 0 is light and 1 is dark.
 */
#include "qel_core/tokens/tokens.h"
#include "qel_core/tokens/hex_text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qel_core/css/color.h"
#include "qel_core/css/values.h"
#include "qel_util/panic.h"

namespace qel_core::tokens {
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
  unclosed = false;
  size_t at = text.find(kVarOpen, from);
  if (at == std::string_view::npos) return std::nullopt;
  size_t arg = at + kVarOpen.size();
  // Depth counts nested parentheses, so the ")" of an inner function does not end the reference.
  int depth = 1;
  size_t i = arg;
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
  // Only the first comma splits: "var(--a, rgb(1, 2, 3))" gives the reference "--a" and the
  // fallback "rgb(1, 2, 3)".
  size_t comma = inside.find(',');
  r.reference = css::trim_ascii(inside.substr(0, comma));
  if (comma != std::string_view::npos) r.fallback = css::trim_ascii(inside.substr(comma + 1));
  return r;
}

// Strips the leading dashes, as token records are keyed without them: "--accent" gives "accent".
// Anything else is no token reference.
std::optional<std::string_view> token_name(std::string_view reference) {
  if (reference.size() < 2 || reference.substr(0, 2) != "--") return std::nullopt;
  return reference.substr(2);
}

// fmax returns the other operand for a NaN, so a NaN becomes 0 and the later cast to an integer
// stays defined.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

uint32_t channel_byte(float v) {
  // For example, 0.5 scales to 127.5 and becomes 128.
  float scaled = std::round(clamp01(v) * 255.0f);  // half away from zero
  return uint32_t(std::fmin(std::fmax(scaled, 0.0f), 255.0f));
}

using Graph = std::vector<std::vector<uint32_t>>;

// Binary search, so `names` must be sorted. The list's size, which is no valid index, means that
// the name is absent.
uint32_t find_index(const std::vector<std::string_view>& names, std::string_view name) {
  auto at = std::lower_bound(names.begin(), names.end(), name);
  if (at == names.end() || *at != name) return uint32_t(names.size());
  return uint32_t(at - names.begin());
}

// For each name, the names with sources that its text for the scheme refers
// to (a text with an unclosed "var(" keeps the references before it).
Graph reference_graph(const std::vector<std::string_view>& names, const std::vector<const SchemeTexts*>& texts,
                      int scheme) {
  Graph graph(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const SharedText& text = (*texts[i])[size_t(scheme)];
    if (!text) continue;
    bool unclosed = false;
    size_t from = 0;
    while (auto ref = next_var(*text, from, unclosed)) {
      from = ref->end;
      std::optional<std::string_view> n = token_name(ref->reference);
      if (!n) continue;
      // A name without a source text gets no edge: it has only a stored colour and so can't be
      // part of a loop.
      if (uint32_t d = find_index(names, *n); d < names.size()) graph[i].push_back(d);
    }
  }
  return graph;
}

// The names that reach themselves: the members of strongly connected
// components of more than one name, or with a reference to themselves, found
// in one pass (Tarjan's algorithm with an explicit stack, so that a long
// chain does not deepen the call stack).
std::vector<bool> on_cycles(const Graph& graph) {
  // `order` doubles as the visited mark. For a -> b -> a and c -> a, b's reference back lowers
  // low[b] to 0, so a closes a component of two, both cyclic. c then finds a off the stack and
  // closes alone: it leads to a loop but is not on one.
  constexpr uint32_t kUnvisited = UINT32_MAX;
  const size_t n = graph.size();
  std::vector<uint32_t> order(n, kUnvisited);
  std::vector<uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<bool> cyclic(n, false);
  std::vector<uint32_t> stack;
  std::vector<std::pair<uint32_t, uint32_t>> frames;  // name, next reference to follow
  uint32_t counter = 0;
  auto open = [&](uint32_t v) {
    order[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.emplace_back(v, 0);
  };
  for (uint32_t root = 0; root < n; ++root) {
    if (order[root] != kUnvisited) continue;
    open(root);
    while (!frames.empty()) {
      // This must be a copy, since open() pushes to `frames` and may move its elements. For the
      // same reason the count below goes up before open() is called.
      auto [v, next] = frames.back();
      if (next < graph[v].size()) {
        ++frames.back().second;
        uint32_t w = graph[v][next];
        if (order[w] == kUnvisited) {
          open(w);
        } else if (on_stack[w]) {
          // Only names still on the stack can share v's component; a closed one must not lower v.
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      frames.pop_back();
      // Does what the return from a recursive call would do: the parent takes over the lowest
      // order its child reached.
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[v]);
      // v is the first visited name of its component only when nothing below it reached further
      // back; otherwise its members stay on the stack for an earlier name to collect.
      if (low[v] != order[v]) continue;
      size_t first = stack.size();
      while (stack[--first] != v) {
      }
      // A component of one name is a loop only if the name refers to itself.
      bool cycle = stack.size() - first > 1 || std::find(graph[v].begin(), graph[v].end(), v) != graph[v].end();
      for (size_t k = first; k < stack.size(); ++k) {
        on_stack[stack[k]] = false;
        cyclic[stack[k]] = cycle;
      }
      stack.resize(first);
    }
  }
  return cyclic;
}

// Fills two parallel lists, in the record's own order. They hold views and pointers into `tokens`,
// so its sources must outlive them unchanged.
void source_index(const Tokens& tokens, std::vector<std::string_view>& names,
                  std::vector<const SchemeTexts*>& texts) {
  names.reserve(tokens.sources.size());
  texts.reserve(tokens.sources.size());
  for (const auto& [name, source] : tokens.sources) {
    names.push_back(name);
    texts.push_back(&source);
  }
}

}  // namespace

// Packs red in the top byte and alpha in the lowest. Hue counts in turns, so 0 and 1 are both red.
// For pure red (0, 1, 0.5, 1), a is 0.5, f(0) gives 1 and f(8) and f(4) give 0: 0xFF0000FF.
uint32_t packed_from_hsla(const Hsla& c) {
  float h = c[0], s = c[1], l = c[2];
  float a = s * std::fmin(l, 1.0f - l);
  auto f = [&](float n) {
    float k = std::fmod(n + 12.0f * h, 12.0f);
    // fmod keeps the sign of its first operand, so a negative hue needs one turn added: -1/3 gives
    // -4, then 8.
    if (k < 0) k += 12.0f;
    return l - a * std::fmax(-1.0f, std::fmin(std::fmin(k - 3.0f, 9.0f - k), 1.0f));
  };
  return (channel_byte(f(0)) << 24) | (channel_byte(f(8)) << 16) | (channel_byte(f(4)) << 8) | channel_byte(c[3]);
}

Hsla hsla_from_packed(uint32_t packed) {
  // Worked in doubles and rounded once: the saturation of a near-white or
  // near-black colour divides a small difference by a small remainder,
  // where float steps would show in the result.
  const double r = double((packed >> 24) & 0xFF) / 255.0;
  const double g = double((packed >> 16) & 0xFF) / 255.0;
  const double b = double((packed >> 8) & 0xFF) / 255.0;
  const double alpha = double(packed & 0xFF) / 255.0;
  const double mx = std::fmax(r, std::fmax(g, b));
  const double mn = std::fmin(r, std::fmin(g, b));
  const double d = mx - mn;
  const double l = (mx + mn) / 2.0;
  double s = 0.0;
  // Black and white would divide by zero here, so they keep saturation 0.
  if (l != 0.0 && l != 1.0) s = l < 0.5 ? d / (2.0 * l) : d / (2.0 - 2.0 * l);
  double h = 0.0;
  // A grey has no hue and keeps 0. The comparisons with mx below are exact, because fmax returns
  // one of its operands.
  if (d != 0.0) {
    if (mx == r) {
      h = (g - b) / d;
      // A red that leans to blue comes out negative and is moved up by a full turn, which keeps
      // the hue from 0 to below 1.
      if (h < 0) h += 6.0;
      h /= 6.0;
    } else if (mx == g) {
      h = ((b - r) / d + 2.0) / 6.0;
    } else {
      h = ((r - g) / d + 4.0) / 6.0;
    }
  }
  return Hsla{float(h), float(s), float(l), float(alpha)};
}

// Always eight digits with the alpha last, so that a colour substituted into another text keeps
// its transparency.
std::string color_text(const Hsla& c) { return fmt::format("#{:08x}", packed_from_hsla(c)); }

std::string hsla_hex_text(const Hsla& c) {
  const uint32_t packed = packed_from_hsla(c);
  // The shift drops the alpha byte: 0xFF0000FF gives "#FF0000", while an alpha of 0.5 gives
  // "#FF000080".
  if ((packed & 0xFF) == 0xFF) return fmt::format("#{:06X}", packed >> 8);
  return fmt::format("#{:08X}", packed);
}

std::optional<Hsla> color_from_text(std::string_view text) {
  std::optional<css::PackedColor> packed = css::parse_color(text);
  if (!packed) return std::nullopt;
  return hsla_from_packed(*packed);
}

// Answers for one scheme, as a name may loop in its light text alone. The result owns its strings
// and does not depend on `tokens` afterwards.
std::set<std::string, std::less<>> cyclic_names(const Tokens& tokens, int scheme) {
  std::vector<std::string_view> names;
  std::vector<const SchemeTexts*> texts;
  source_index(tokens, names, texts);
  std::vector<bool> cyclic = on_cycles(reference_graph(names, texts, scheme));
  std::set<std::string, std::less<>> out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (cyclic[i]) out.emplace(names[i]);
  }
  return out;
}

// The lists point into `tokens`, which must outlive the resolver with its sources unchanged. Both
// schemes are prepared at once because a lookup in one can fall back to the other.
TokenResolver::TokenResolver(const Tokens& tokens) : tokens_(tokens) {
  source_index(tokens, names_, texts_);
  for (int scheme = 0; scheme < 2; ++scheme) {
    deps_[size_t(scheme)] = reference_graph(names_, texts_, scheme);
    cyclic_[size_t(scheme)] = on_cycles(deps_[size_t(scheme)]);
    slots_[size_t(scheme)].resize(names_.size());
  }
}

uint32_t TokenResolver::index_of(std::string_view name) const { return find_index(names_, name); }

bool TokenResolver::has_text(uint32_t index, int scheme) const {
  return (*texts_[index])[size_t(scheme)] != nullptr;
}

std::optional<Hsla> TokenResolver::stored(uint32_t index, int scheme) const {
  auto c = tokens_.colors.find(names_[index]);
  if (c == tokens_.colors.end()) return std::nullopt;
  return c->second[size_t(scheme)];
}

// Tries the name's text in this scheme, then in the other, and last the stored colour, which
// serves when both texts fail. Names without any source go straight to the stored colours.
std::optional<Hsla> TokenResolver::lookup_color(std::string_view name, int scheme) {
  uint32_t index = index_of(name);
  if (index == names_.size()) {
    auto color = tokens_.colors.find(name);
    if (color == tokens_.colors.end()) return std::nullopt;
    return color->second[size_t(scheme)];
  }
  // Only an outermost call settles: nested calls come from resolve_index, possibly while
  // settle_from is still using the shared `walk_`.
  if (depth_ == 0) settle_from(index, scheme);
  if (auto c = resolve_index(index, scheme)) return c;
  if (auto c = resolve_index(index, 1 - scheme)) return c;
  return stored(index, scheme);
}

// Unlike lookup_color, this does not try the name's other scheme, and a name without a source
// stops the program. References inside its text still get the full fallback.
std::optional<Hsla> TokenResolver::resolve_color(std::string_view name, int scheme) {
  uint32_t index = index_of(name);
  if (index == names_.size()) qel_util::invariant_stop("no entry found for key");
  if (depth_ == 0) settle_from(index, scheme);
  return resolve_index(index, scheme);
}

// Resolves, deepest first, every (name, scheme) that a lookup of the name
// can reach: a name's references in the same scheme, and their other
// scheme, which a lookup falls back to. Each is walked once per resolver.
void TokenResolver::settle_from(uint32_t index, int scheme) {
  // Packs both parts into one number: index 3 in scheme 1 is 7, taken apart again by / 2 and % 2.
  auto node = [](uint32_t i, int s) { return i * 2 + uint32_t(s); };
  walk_.clear();
  for (int s : {scheme, 1 - scheme}) {
    Slot& slot = slots_[size_t(s)][index];
    if (slot.settled) continue;
    slot.settled = true;
    walk_.emplace_back(node(index, s), 0);
    while (!walk_.empty()) {
      auto [at, next] = walk_.back();
      uint32_t i = at / 2;
      int sc = int(at % 2);
      const std::vector<uint32_t>& refs = deps_[size_t(sc)][i];
      // Without a text, or on a loop, the name is answered from its stored colour, so its
      // references need no walk.
      bool follows = has_text(i, sc) && !cyclic_[size_t(sc)][i];
      // Each reference takes two steps, an even one for the same scheme and an odd one for the
      // other: step 3 is the second reference in the other scheme.
      if (follows && next < refs.size() * 2) {
        ++walk_.back().second;
        uint32_t to = refs[next / 2];
        int to_scheme = next % 2 == 0 ? sc : 1 - sc;
        Slot& child = slots_[size_t(to_scheme)][to];
        if (!child.settled) {
          // Marked when pushed, not when resolved, so a loop that runs across the two schemes also
          // ends.
          child.settled = true;
          walk_.emplace_back(node(to, to_scheme), 0);
        }
        continue;
      }
      // All references have been walked by now, so their colours are usually in the slots and
      // resolve_index need not recurse down a long chain.
      walk_.pop_back();
      (void)resolve_index(i, sc);
    }
  }
}

std::optional<Hsla> TokenResolver::resolve_index(uint32_t index, int scheme) {
  Slot& slot = slots_[size_t(scheme)][index];
  if (slot.state == State::done) return slot.color;
  if (!has_text(index, scheme) || cyclic_[size_t(scheme)][index]) return stored(index, scheme);
  // A pending slot means that the text is being resolved further up the call stack. The loop
  // search misses such a case when the path crosses schemes, since it looks at one scheme at a
  // time.
  if (slot.state == State::pending || depth_ >= kMaxDepth) {
    cycle_hit_ = true;
    return std::nullopt;
  }
  slot.state = State::pending;
  // The flag is cleared so that it tells whether this text met a loop. The caller's earlier hit is
  // put back after a clean result, while a hit found here stays set and marks the callers too.
  bool outer_hit = cycle_hit_;
  cycle_hit_ = false;
  ++depth_;

  std::string substituted;
  bool failed = false;
  size_t from = 0;
  bool unclosed = false;
  std::string_view src = *(*texts_[index])[size_t(scheme)];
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
      // The fallback counts only when the lookup found no colour at all.
      substituted.append(*ref->fallback);
    } else {
      failed = true;
      break;
    }
  }
  // next_var also ends the loop above for an unclosed "var(", so this flag alone tells that from a
  // text with no more references.
  if (unclosed) failed = true;
  std::optional<Hsla> result;
  if (!failed) {
    substituted.append(src.substr(from));
    result = color_from_text(substituted);
  }

  --depth_;
  if (cycle_hit_) {
    slot.state = State::unknown;  // depended on a broken loop: not kept
    return result;
  }
  slot.state = State::done;
  // A failure is kept as well: an empty colour in a done slot is not worked out again.
  slot.color = result;
  cycle_hit_ = outer_hit;
  return result;
}

Tokens merge(const Tokens& base, const Tokens& overlay) {
  Tokens out = base;
  for (const auto& [name, colors] : overlay.colors) {
    // A plain colour in the overlay must remove the base's text for that name, or resolving below
    // would overwrite it with the text's colour.
    if (auto s = out.sources.find(name); s != out.sources.end()) out.sources.erase(s);
    out.colors.insert_or_assign(name, colors);
  }
  for (const auto& [name, texts] : overlay.sources) {
    SchemeTexts merged;
    auto base_source = base.sources.find(name);
    auto base_color = base.colors.find(name);
    for (size_t sc = 0; sc < 2; ++sc) {
      if (texts[sc]) {
        merged[sc] = texts[sc];
      } else if (base_source != base.sources.end() && base_source->second[sc]) {
        merged[sc] = base_source->second[sc];
      } else if (base_color != base.colors.end()) {
        // The base has only a colour for this scheme, so it is written as text. An overlay with
        // just a light text thus keeps the base's dark colour.
        merged[sc] = std::make_shared<const std::string>(color_text(base_color->second[sc]));
      }
    }
    out.sources.insert_or_assign(name, std::move(merged));
  }
  for (const auto& [name, n] : overlay.numbers) out.numbers.insert_or_assign(name, n);
  for (const auto& [name, f] : overlay.fonts) out.fonts.insert_or_assign(name, f);
  if (out.sources.empty()) return out;

  // Results are collected first, because the resolver reads `out.colors` while it works and must
  // not see half of the new values.
  std::vector<std::pair<std::string, SchemeColors>> resolved;
  {
    TokenResolver resolver(out);
    for (const auto& [name, texts] : out.sources) {
      std::optional<Hsla> light = resolver.lookup_color(name, 0);
      std::optional<Hsla> dark = resolver.lookup_color(name, 1);
      if (!light && !dark) continue;
      // A scheme without a colour of its own takes the other's.
      resolved.emplace_back(name, SchemeColors{light ? *light : *dark, dark ? *dark : *light});
    }
  }
  for (auto& [name, colors] : resolved) out.colors.insert_or_assign(std::move(name), colors);
  return out;
}

// A missing reader and a failed read both give nothing, and the read's error is dropped. Without
// an overlay the tokens are passed on as read, with no merge.
std::optional<Tokens> from_reader(const ThemeReader& reader, std::string_view input,
                                  const std::optional<Tokens>& overlay) {
  if (!reader) return std::nullopt;
  qel_util::Result<ReadTheme> read = reader(input);
  if (!read) return std::nullopt;
  if (!overlay) return std::move(read->tokens);
  return merge(read->tokens, *overlay);
}

// Reads the stored colours only; a name that has just a source text gives nothing until merge has
// resolved it.
std::optional<SchemeColors> lookup(const Tokens& tokens, std::string_view name) {
  auto it = tokens.colors.find(name);
  if (it == tokens.colors.end()) return std::nullopt;
  return it->second;
}

}  // namespace qel_core::tokens
