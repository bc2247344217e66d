#include "qel_core/url/data_url.h"

#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_util/base64.h"
#include "qel_util/white_space.h"

namespace qel_core::url {

namespace {

constexpr std::string_view kScheme = "data:";
constexpr std::string_view kBase64 = "base64";

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool ends_with_no_case(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  const std::string_view tail = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

// The reading of a processed URL: the percent-decoded body, decoded as
// forgiving base64 when `base64`, and the type ("text/plain" put before one
// that begins with ";"). None when the base64 does not decode.
std::optional<DataUrl> finish(const std::string& decoded, bool base64, std::string_view type) {
  DataUrl out;
  if (base64) {
    auto bytes = qel_util::base64::decode_forgiving(decoded);
    if (!bytes) return std::nullopt;
    out.body = std::move(*bytes);
  } else {
    out.body.assign(decoded.begin(), decoded.end());
  }
  out.media_type = type.starts_with(';') ? "text/plain" + std::string(type) : std::string(type);
  return out;
}

// `s` without Unicode White_Space at its end.
std::string_view trim_end_unicode(std::string_view s) {
  const std::string_view both = qel_util::white_space::trim(s);
  if (both.empty()) return {};
  return s.substr(0, static_cast<std::size_t>(both.data() + both.size() - s.data()));
}

// The script fetch's reading (see DataUrlMode::Fetch).
std::optional<DataUrl> process_for_fetch(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::nullopt;
  std::string_view input = text.substr(kScheme.size());
  input = input.substr(0, input.find('#'));
  const std::size_t comma = input.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view type = qel_util::white_space::trim(input.substr(0, comma));
  const std::string decoded = percent_decode(input.substr(comma + 1));
  bool base64 = false;
  if (ends_with_no_case(type, kBase64)) {
    const std::string_view before = trim_end_unicode(type.substr(0, type.size() - kBase64.size()));
    base64 = !before.empty() && before.back() == ';';
  }
  if (base64) {
    // The type ends before its last "base64" (the test above found it at
    // the end), then loses trailing white space, every trailing ";" and
    // trailing white space again.
    type = trim_end_unicode(type.substr(0, type.size() - kBase64.size()));
    while (!type.empty() && type.back() == ';') type.remove_suffix(1);
    type = trim_end_unicode(type);
  }
  std::optional<DataUrl> out = finish(decoded, base64, type);
  if (out && out->media_type.find('/') == std::string::npos) out->media_type = kDefaultDataType;
  return out;
}

}  // namespace

bool is_data_url(std::string_view text) {
  if (text.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (ascii_lower(text[i]) != kScheme[i]) return false;
  }
  return true;
}

std::optional<DataUrl> process_data_url(std::string_view text, DataUrlMode mode) {
  if (mode == DataUrlMode::Fetch) return process_for_fetch(text);
  auto parsed = parse(text);
  if (!parsed || parsed->scheme() != "data") return std::nullopt;
  std::string_view input = parsed->href_without_fragment();
  input.remove_prefix(kScheme.size());
  const std::size_t comma = input.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view type = trim_ascii_space(input.substr(0, comma));
  const std::string decoded = percent_decode(input.substr(comma + 1));
  // ";" then any blanks then "base64", at the end of the type.
  bool base64 = false;
  if (ends_with_no_case(type, kBase64)) {
    std::string_view before = type.substr(0, type.size() - kBase64.size());
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    if (!before.empty() && before.back() == ';') {
      base64 = true;
      type = before.substr(0, before.size() - 1);
    }
  }
  return finish(decoded, base64, type);
}

}  // namespace qel_core::url
