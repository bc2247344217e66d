#include "qel_core/url/code_points.h"

namespace qel_core::url {

std::optional<int> special_scheme_default_port(std::string_view scheme) {
  // https://url.spec.whatwg.org/#default-port
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
  }
  return std::nullopt;
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is
// ill-formed (then one byte, or the maximal valid prefix, is replaced).
// Returns the number of bytes consumed through `length` and the code point.
bool decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    length = 1;
    return true;
  }
  std::size_t need;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
    cp = b0 & 0x07;
  } else {
    length = 1;
    return false;
  }
  std::size_t j = 1;
  for (; j <= need; ++j) {
    if (i + j >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + j]);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  length = j;
  return j == need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t length;
    if (!decode_one(s, i, cp, length)) return false;
    i += length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_with_replacement(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t length;
    if (decode_one(s, i, cp, length)) {
      out.append(s.data() + i, length);
    } else {
      append_utf8(out, 0xFFFD);
    }
    i += length;
  }
  return out;
}

void utf8_to_code_points(std::string_view s, std::u32string& out) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t length;
    if (!decode_one(s, i, cp, length)) cp = 0xFFFD;
    out.push_back(cp);
    i += length;
  }
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  append_utf16_as_utf8(out, s);
  return out;
}

void append_utf16_as_utf8(std::string& out, std::u16string_view s) {
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
}

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t length;
    if (!decode_one(s, i, cp, length)) cp = 0xFFFD;
    i += length;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace qel_core::url
