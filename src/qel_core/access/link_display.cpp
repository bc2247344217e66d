/*
 * Turns a link target into two display texts. A target that parses as a URL is cut after its host,
 * and one that does not goes whole into the tail with hidden characters escaped. File URLs and
 * relative paths are also percent-decoded for reading, then escaped again. Shortening comes last
 * because it counts the characters of the finished head and tail.
 */
#include "qel_core/access/link_display.h"

#include <algorithm>

#include "qel_core/access/network_allow.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/url.h"
#include "qel_util/utf.h"
#include "qel_util/white_space.h"

namespace qel_core::access {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

// `Path` leaves spaces and visible non-ASCII text alone, `Query` also escapes spaces, and `Strict`
// escapes spaces and everything above 0x7F.
enum class Escape : uint8_t { Path, Query, Strict };

// Characters that would hide or reorder text on screen.
bool hidden(char32_t c) {
  // The plain space is exempt from the white-space test because the escape mode decides about it.
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c != 0x20 && qel_util::white_space::is_white_space(c)) ||
         c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x180E || c == 0x3164 || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0F);
}

// The code point at `at` and its byte length; an invalid sequence is one
// byte, reported as none.
std::pair<std::optional<char32_t>, size_t> next_char(std::string_view s, size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  // A stray continuation byte, a cut-off sequence and ill-formed bytes all advance by one, so
  // reading resumes at the very next byte and the caller's loop keeps moving.
  if (length == 1 || at + length > s.size() || !qel_util::utf::is_valid_utf8(s.substr(at, length))) return {std::nullopt, 1};
  // The mask keeps the payload bits of the lead byte. For C3 BC the length is 2 and the mask 0x1F,
  // giving 3; then 3 << 6 | 0x3C is U+00FC.
  char32_t c = b & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return {c, length};
}

void append_escaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

std::string escape_for_display(std::string_view text, Escape mode) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto [c, length] = next_char(text, at);
    const std::string_view bytes = text.substr(at, length);
    // A byte without a code point is escaped in each mode, so the output stays valid UTF-8.
    const bool escape = !c || hidden(*c) || (mode != Escape::Path && *c == 0x20) || (mode == Escape::Strict && *c > 0x7F);
    if (escape) {
      append_escaped(out, bytes);
    } else {
      out += bytes;
    }
    at += length;
  }
  return out;
}

size_t char_count(std::string_view s) {
  // Counts the bytes that start a character by skipping UTF-8 continuation bytes (10xxxxxx).
  return static_cast<size_t>(std::ranges::count_if(s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The byte offset of the character numbered `n` (or the end).
size_t char_offset(std::string_view s, size_t n) {
  size_t at = 0;
  for (; at < s.size(); ++at) {
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) {
      if (n == 0) return at;
      --n;
    }
  }
  return at;
}


// Escapes of characters that change what a path means; never decoded.
bool reserved_escape(std::string_view s) {
  // Expects `%` and two hex digits, already checked by the caller. The kept escapes are those of
  // `#`, `/`, `:`, `?` and the backslash, in either letter case: for `%2f`, 'f' - 32 is 'F'.
  const char a = s[1];
  const char b = static_cast<char>(s[2] >= 'a' ? s[2] - 32 : s[2]);
  return (a == '2' && (b == '3' || b == 'F')) || (a == '3' && (b == 'A' || b == 'F')) || (a == '5' && b == 'C');
}

// The path percent-decoded for reading, reserved escapes kept; none when
// an escape is broken or a decoded stretch is not UTF-8.
std::optional<std::string> decode_path(std::string_view path) {
  std::string out;
  // Collects plain and decoded bytes together, because one character may span several escapes, as
  // in `%C3%BC`. Its UTF-8 can be judged only once the stretch ends.
  std::string stretch;
  const auto flush = [&] {
    if (!qel_util::utf::is_valid_utf8(stretch)) return false;
    out += stretch;
    stretch.clear();
    return true;
  };
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      stretch += path[i];
      continue;
    }
    if (i + 2 >= path.size() || !url::is_ascii_hex_digit(path[i + 1]) || !url::is_ascii_hex_digit(path[i + 2])) return std::nullopt;
    if (reserved_escape(path.substr(i, 3))) {
      // The stretch must go out before the kept escape to preserve the order of the text.
      if (!flush()) return std::nullopt;
      out += path.substr(i, 3);
    } else {
      stretch += static_cast<char>(url::hex_value(path[i + 1]) * 16 + url::hex_value(path[i + 2]));
    }
    i += 2;
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::string path_display(std::string_view x) {
  // Decoding stops at the first `?` or `#`; the query and fragment keep their escapes as written.
  const size_t cut = std::min(x.find_first_of("?#"), x.size());
  const std::string_view path = x.substr(0, cut);
  std::optional<std::string> decoded;
  if (path.find('%') != std::string_view::npos) decoded = decode_path(path);
  // Escaping has to follow decoding, which can bring hidden characters to light: `%E2%80%AE`
  // decodes to U+202E and is turned back into the same escapes. When decoding fails, the path is
  // shown with its original escapes.
  return escape_for_display(decoded ? std::string_view(*decoded) : path, Escape::Path) +
         escape_for_display(x.substr(cut), Escape::Query);
}

bool is_scheme(std::string_view s) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return !s.empty() && alpha(s[0]) && std::ranges::all_of(s, [&](char c) {
    return alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The head from `cut` (or the scheme's end, if earlier) to the end of the
// host and port, a long user part shortened; the tail the rest.
LinkDisplay split_with_cut(const url::Url& parsed, size_t cut) {
  const std::string_view s = parsed.href();
  const size_t e = parsed.scheme().size();
  if (!parsed.hostname().empty()) {
    const size_t k = s.substr(e).starts_with("://") ? 3 : 1;
    // The subtraction holds only while hostname() is a view into the text that href() returns.
    const size_t host_begin = static_cast<size_t>(parsed.hostname().data() - s.data());
    const size_t host_end = host_begin + parsed.host().size();
    LinkDisplay out;
    out.head = std::string(s.substr(std::min(cut, e + k), e + k - std::min(cut, e + k)));
    const std::string_view user = s.substr(e + k, host_begin - (e + k));
    // The user part still carries its `@` here. With 21 characters before it, 15 are kept and the
    // ellipsis makes 16; a user part of exactly 16 stays whole.
    if (user.ends_with('@') && char_count(user.substr(0, user.size() - 1)) > 16) {
      out.head += user.substr(0, char_offset(user, 15));
      out.head += kEllipsis;
      out.head += '@';
    } else {
      out.head += user;
    }
    out.head += s.substr(host_begin, host_end - host_begin);
    out.tail = std::string(s.substr(host_end));
    return out;
  }
  const size_t from = std::min(cut, e + 1);
  return {std::string(s.substr(from, e + 1 - from)), std::string(s.substr(e + 1))};
}

// Whether a scheme-less "//host..." text writes a port after its host.
bool names_port(std::string_view t) {
  // The URL Standard drops tabs and line breaks inside a URL, so they are removed before looking
  // for the port.
  std::string clean;
  for (char c : t) {
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  }
  std::string_view rest = clean;
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?\\#"), rest.size()));
  // The last `@` ends the user part; without this step the colon in `user:1@h` would pass for a
  // port.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Skips a bracketed IPv6 address, whose own colons are not port separators: `[::1]:443` leaves
  // `:443`.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    authority = close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
  }
  const size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return false;
  return std::ranges::any_of(authority.substr(colon + 1), [](char c) { return c >= '0' && c <= '9'; });
}

uint16_t display_default_port(std::string_view scheme) {
  return scheme == "ftp" ? 21 : network_default_port(scheme);
}

void shorten_tail(LinkDisplay& parts) {
  const size_t h = char_count(parts.head);
  const size_t n = char_count(parts.tail);
  const size_t budget = h <= kLinkDisplayBudget ? kLinkDisplayBudget - h : 0;
  if (n <= budget) return;
  // One character of the budget goes to the ellipsis. A head of 20 and a tail of 100 give a budget
  // of 44 and u = 43, split into 22 in front and 21 at the back: 20 + 22 + 1 + 21 = 64.
  const size_t u = std::max(budget > 0 ? budget - 1 : 0, kLinkTailMinimum);
  // The minimum can exceed the budget when the head is long; a tail no longer than u then stays
  // whole.
  if (n <= u) return;
  const size_t back = u / 2;
  const std::string_view tail = parts.tail;
  std::string shortened(tail.substr(0, char_offset(tail, u - back)));
  shortened += kEllipsis;
  shortened += tail.substr(char_offset(tail, n - back));
  parts.tail = std::move(shortened);
}

}  // namespace

std::optional<LinkDisplay> display_parts(std::string_view target) {
  const std::string_view t = qel_util::white_space::trim(target);
  if (t.empty()) return std::nullopt;
  LinkDisplay parts;
  if (t.size() > 1 && t.starts_with("//")) {
    const std::string full = "https:" + std::string(t);
    const auto parsed = url::parse(full);
    if (parsed && !parsed->hostname().empty()) {
      // 6 is the length of the `https:` added just for parsing, so the head starts at `//` as the
      // target did.
      parts = split_with_cut(*parsed, 6);
      // A parsed URL carries no number for its scheme's default port, so a written `:443` is put
      // back to show the port the target names.
      if (!parsed->port_number() && names_port(t)) {
        parts.head += ':';
        parts.head += std::to_string(display_default_port(parsed->scheme()));
      }
    } else {
      parts.tail = escape_for_display(t, Escape::Strict);
    }
  } else if (const auto parsed = url::parse(t); !parsed) {
    // Unparsed text that starts like a scheme is escaped strictly and left undecoded; the rest is
    // treated as a relative path.
    const size_t colon = t.find(':');
    const bool schemed = colon != std::string_view::npos && colon > 0 && is_scheme(t.substr(0, colon));
    parts.tail = schemed ? escape_for_display(t, Escape::Strict) : path_display(t);
  } else if (parsed->scheme() == "file" || parsed->scheme().size() == 1) {
    // A drive path such as `C:/x` parses as a one-letter scheme, so it is shown like a file path.
    parts = split_with_cut(*parsed, 0);
    parts.tail = path_display(parts.tail);
  } else {
    parts = split_with_cut(*parsed, 0);
  }
  shorten_tail(parts);
  return parts;
}

}  // namespace qel_core::access
