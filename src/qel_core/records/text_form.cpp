/*
 * Turns values into diagnostic text, appending to one string as the calls arrive. Scalars are
 * formatted first and then pass through raw(), while containers push an entry on a stack that
 * end() pops; begin_value() and end_value() place separators, line breaks and a waiting field name
 * around both. The stack depth gives the indentation, and each entry's count tells whether a
 * separator is due and whether the container stayed empty. Calls must therefore nest: a field name
 * comes directly before its value, and each opened container needs its own end().
 */
#include "qel_core/records/text_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qel_core::records::text_form {

namespace {

// Without a precision, std::to_chars writes the fewest digits that read back as the same T. T must
// therefore stay the field's own type: 0.1f gives "1e-01", but widened to double first it would
// show the digits of its rounding error.
template <class T>
std::string shortest(T value, std::chars_format format) {
  char buffer[400];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, format);
  return std::string(buffer, r.ptr);
}

template <class T>
std::string non_finite(T value) {
  // NaN is tested first because it compares false with everything and would otherwise come out as
  // "inf".
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

// "1.5e-05" as "1.5e-5", "1e+16" as "1e16".
std::string compact_exponent(std::string text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) exponent.erase(0, 1);
  // std::to_chars pads the exponent to two digits, so leading zeros go: "05" becomes "5". An
  // exponent of nothing but zeros keeps a single "0".
  const std::size_t first = exponent.find_first_not_of('0');
  exponent = first == std::string::npos ? "0" : exponent.substr(first);
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

template <class T>
std::string positional(T value);

// Zero is kept out of the small-value branch, so it prints "0.0" and not "0e0". Both limits are
// converted to T, which makes a float 1e-4f equal to its limit and keeps it positional as
// "0.0001".
template <class T>
std::string debug_form(T value) {
  if (!std::isfinite(value)) return non_finite(value);
  const T magnitude = std::fabs(value);
  if (magnitude >= T(1e16) || (magnitude != 0 && magnitude < T(1e-4))) {
    return compact_exponent(shortest(value, std::chars_format::scientific));
  }
  std::string text = positional(value);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

// The shortest digits of a finite value, placed around the point without
// an exponent.
template <class T>
std::string positional(T value) {
  // The shortest digits come from the exponent form (the fixed form prints
  // a large whole value's every digit); they are then placed around the
  // point, padded with zeros.
  const std::string scientific = shortest(value, std::chars_format::scientific);
  // The scientific form always has an 'e', and std::stoi accepts the sign after it, so "1e+20"
  // yields 20.
  const std::size_t e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::stoi(scientific.substr(e + 1));
  std::string out;
  if (!mantissa.empty() && mantissa[0] == '-') {
    out += '-';
    mantissa.erase(0, 1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The exponent says how many digits stand before the point. 1234.5 arrives as "1.2345e+03":
  // digits "12345", four of them whole, giving "1234.5". 1e20 has the one digit "1" and 21 whole
  // places, so 20 zeros follow it and no point is written.
  if (exponent >= 0) {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
    } else {
      out += digits.substr(0, whole);
      out += '.';
      out += digits.substr(whole);
    }
  } else {
    // A negative exponent counts the zeros after the point plus one: 0.05 arrives as "5e-02" and
    // gets one zero before its digit.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace

std::string plain_number(float value) {
  if (!std::isfinite(value)) return non_finite(value);
  return positional(value);
}

std::string debug_number(float value) { return debug_form(value); }
std::string debug_number(double value) { return debug_form(value); }

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The byte is read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and fall
    // under the 0x20 test; they are copied unchanged.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void Writer::indent(std::size_t depth) { out_.append(depth * 4, ' '); }

// Runs before anything of a value is written, container or scalar. Pretty output starts a new line
// for each child; compact output puts ", " before the second and later ones. The field name comes
// after the separator and is used up here.
void Writer::begin_value() {
  if (!stack_.empty()) {
    Open& top = stack_.back();
    if (pretty_) {
      out_ += '\n';
      indent(stack_.size());
    } else if (top.count > 0) {
      out_ += ", ";
    }
    ++top.count;
  }
  if (has_field_) {
    out_ += pending_field_;
    out_ += ": ";
    has_field_ = false;
  }
}

// The pretty comma follows a value, so the last child has one too. A value at the top level has no
// container and gets none.
void Writer::end_value() {
  if (pretty_ && !stack_.empty()) out_ += ',';
}

void Writer::open(Kind kind, std::string_view opening) {
  begin_value();
  out_ += opening;
  stack_.push_back({kind, 0});
}

Writer& Writer::record(std::string_view name) {
  begin_value();
  out_ += name;
  out_ += pretty_ ? " {" : " { ";
  // The entry is pushed only after begin_value(), so the record counts as a child of its parent
  // and not of itself.
  stack_.push_back({Kind::Record, 0});
  return *this;
}

Writer& Writer::tuple(std::string_view name) {
  begin_value();
  out_ += name;
  out_ += '(';
  stack_.push_back({Kind::Tuple, 0});
  return *this;
}

Writer& Writer::list() {
  open(Kind::List, "[");
  return *this;
}

Writer& Writer::map() {
  open(Kind::Map, "{");
  return *this;
}

Writer& Writer::some() {
  open(Kind::Some, "Some(");
  return *this;
}

Writer& Writer::end() {
  if (stack_.empty()) return *this;
  // The entry is popped before the closing text is written, so the bracket lines up with the
  // container's own start and end_value() looks at the parent. An end() with nothing open does
  // nothing.
  const Open closed = stack_.back();
  stack_.pop_back();
  const char* closing = ")";
  switch (closed.kind) {
    case Kind::Record: closing = "}"; break;
    case Kind::List: closing = "]"; break;
    case Kind::Map: closing = "}"; break;
    default: break;
  }
  if (closed.count == 0) {
    // A record without fields is its name alone.
    if (closed.kind == Kind::Record) {
      // Nothing was written since the opening, so its " {" (2 characters) or " { " (3) is still
      // the end of the text and can be cut off.
      out_.resize(out_.size() - (pretty_ ? 2 : 3));
    } else {
      out_ += closing;
    }
  } else if (pretty_) {
    out_ += '\n';
    indent(stack_.size());
    out_ += closing;
  } else {
    // Only records have spaces inside their braces; a compact map closes directly, as in `{"a":
    // 1}`.
    if (closed.kind == Kind::Record) out_ += ' ';
    out_ += closing;
  }
  end_value();
  return *this;
}

// Only stores the name; the next begin_value() writes it. A second call before a value replaces
// the first name, and a name left without a value would attach to whichever value comes next.
Writer& Writer::field(std::string_view name) {
  pending_field_.assign(name);
  has_field_ = true;
  return *this;
}

// The key is written as given, so the caller supplies its quotes and escapes.
Writer& Writer::key(std::string_view quoted_key) { return field(quoted_key); }

// Every scalar ends up here, which keeps counting and separators in one place. The text is not
// escaped.
Writer& Writer::raw(std::string_view text) {
  begin_value();
  out_ += text;
  end_value();
  return *this;
}

Writer& Writer::name(std::string_view variant) { return raw(variant); }
Writer& Writer::none() { return raw("None"); }
Writer& Writer::boolean(bool v) { return raw(v ? "true" : "false"); }
Writer& Writer::integer(std::int64_t v) { return raw(std::to_string(v)); }
Writer& Writer::unsigned_integer(std::uint64_t v) { return raw(std::to_string(v)); }
Writer& Writer::number(float v) { return raw(debug_number(v)); }
Writer& Writer::number(double v) { return raw(debug_number(v)); }

Writer& Writer::string(std::string_view v) {
  std::string quoted;
  append_quoted(quoted, v);
  return raw(quoted);
}

Writer& Writer::value(Pt v) { return raw(plain_number(v.value) + "pt"); }
Writer& Writer::value(ScaledPx v) { return raw(plain_number(v.value) + "px (scaled)"); }
Writer& Writer::value(DevicePx v) { return raw(std::to_string(v.value) + "px (device)"); }
Writer& Writer::value(Percent v) { return raw(plain_number(v.value * 100.0f) + "%"); }
Writer& Writer::value(Radians v) { return raw(plain_number(v.value) + "rad"); }
// Built as a real tuple, so the pretty form spreads it over three lines.
Writer& Writer::value(Color v) { return tuple("Color").unsigned_integer(v.value).end(); }

Duration Duration::from_ms(double ms) {
  // Written as a negated comparison so that NaN gives zero as well as zero and negative input.
  if (!(ms > 0)) return {};
  const double seconds = std::floor(ms / 1000.0);
  // Caps the span below 2^64 (about 1.84e19), because converting a larger double to uint64_t is
  // undefined. Infinity ends here too.
  if (seconds >= 1.8e19) return {UINT64_MAX, 999'999'999};
  auto nanos = static_cast<std::uint32_t>(std::llround((ms - seconds * 1000.0) * 1e6));
  auto whole = static_cast<std::uint64_t>(seconds);
  // Rounding can fill a whole second: 1999.9999999 ms leaves 999.9999999 ms after one second,
  // which rounds to 1,000,000,000 ns and becomes 2 s and 0 ns.
  if (nanos >= 1'000'000'000u) {
    nanos -= 1'000'000'000u;
    ++whole;
  }
  return {whole, nanos};
}

namespace {

// `whole` and then `fraction` (of `digits` digits) without its trailing
// zeros, and the unit.
std::string with_fraction(std::uint64_t whole, std::uint32_t fraction, int digits, std::string_view unit) {
  std::string out = std::to_string(whole);
  if (fraction != 0) {
    std::string tail = std::to_string(fraction);
    // Restores the leading zeros that to_string drops: 50,000,000 of 9 digits becomes "050000000"
    // and, once trimmed, ".05". The fraction must fit in `digits` digits, since the subtraction is
    // unsigned.
    tail.insert(0, static_cast<std::size_t>(digits) - tail.size(), '0');
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    out += '.';
    out += tail;
  }
  out += unit;
  return out;
}

}  // namespace

// The first unit with a non-zero whole part wins. 1,250,000 ns is 1 ms with 250,000 left over,
// padded to 6 digits and trimmed to "1.25ms". `nanoseconds` must stay below one second.
Writer& Writer::value(Duration v) {
  if (v.seconds > 0) return raw(with_fraction(v.seconds, v.nanoseconds, 9, "s"));
  const std::uint32_t n = v.nanoseconds;
  if (n >= 1'000'000) return raw(with_fraction(n / 1'000'000, n % 1'000'000, 6, "ms"));
  if (n >= 1'000) return raw(with_fraction(n / 1'000, n % 1'000, 3, "\xC2\xB5" "s"));
  return raw(std::to_string(n) + "ns");
}

Writer& Writer::value(ImageData v) {
  if (v.decoded) return raw("ImageData(" + std::to_string(v.width) + "x" + std::to_string(v.height) + " RGBA)");
  return raw("ImageData(" + std::to_string(v.bytes) + " bytes)");
}

Writer& Writer::character(char32_t c) {
  std::string text;
  // append_quoted leaves a single quote alone, so it is escaped here.
  if (c == '\'') {
    text = "'\\''";
  } else {
    // The string escapes of the character's UTF-8 form, between single
    // quotes instead of double ones.
    std::string utf8;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    append_quoted(text, utf8);
    // The first and last characters are the double quotes append_quoted added, whatever was
    // escaped between them.
    text.front() = '\'';
    text.back() = '\'';
  }
  return raw(text);
}

Writer& Writer::path(std::string_view utf8) {
  std::string quoted = "\"";
  std::size_t start = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 == 0xED && i + 2 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      // After 0xED, a second byte below 0xA0 belongs to an ordinary character; 0xA0 to 0xBF
      // encodes a surrogate. For ED A0 80 the unit is 0xD000 | 0x20 << 6 | 0, which is 0xD800.
      if (b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80) {
        std::string part;
        append_quoted(part, utf8.substr(start, i - start));
        // Takes the escaped piece without its own quotes, as the path has a single outer pair.
        quoted.append(part, 1, part.size() - 2);
        const unsigned unit = 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", unit);
        quoted += buffer;
        // Skips the two continuation bytes; the loop's own step passes 0xED.
        i += 2;
        start = i + 1;
      }
    }
  }
  std::string part;
  append_quoted(part, utf8.substr(start));
  quoted.append(part, 1, part.size() - 2);
  quoted += '"';
  return raw(quoted);
}

Writer& Writer::point(float x, float y) { return record("Point").field("x").value(Pt{x}).field("y").value(Pt{y}).end(); }

Writer& Writer::size(float width, float height) {
  return record("Size").field("width").value(Pt{width}).field("height").value(Pt{height}).end();
}

Writer& Writer::bounds(float x, float y, float width, float height) {
  // The waiting "origin" is taken up by the Point that point() opens, and "size" by the Size
  // record. The last end() closes Bounds.
  record("Bounds").field("origin");
  point(x, y).field("size");
  return size(width, height).end();
}

// The result is a view into `text`, so it is valid only as long as the caller's string.
std::string_view request_name(std::string_view text) {
  auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto is_word = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  };
  if (text.empty() || !is_upper(text[0])) return text;
  std::size_t end = 0;
  while (end < text.size() && is_word(text[end])) ++end;
  if (end == text.size()) return text;
  // Only an upper-case letter after the "(" marks a wrapped name: "Seek(12.5)" stops at "Seek".
  if (text[end] == '(' && end + 1 < text.size() && is_upper(text[end + 1])) {
    std::size_t inner = end + 1;
    while (inner < text.size() && is_word(text[inner])) ++inner;
    if (inner == text.size()) return text;
    return text.substr(0, inner);
  }
  return text.substr(0, end);
}

}  // namespace qel_core::records::text_form
