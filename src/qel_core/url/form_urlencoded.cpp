#include "qel_core/url/form_urlencoded.h"

#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_util/utf.h"

namespace qel_core::url {

namespace {

// "Replace any 0x2B (+) in name and value with 0x20 (SP)", percent-decode,
// then "UTF-8 decode without BOM".
std::string decode_component(std::string_view bytes) {
  std::string out = percent_decode_plus(bytes);
  if (!qel_util::utf::is_valid_utf8(out)) out = qel_util::utf::utf8_lossy(out);
  return out;
}

}  // namespace

std::vector<NameValue> parse_form_urlencoded(std::string_view input) {
  std::vector<NameValue> output;
  // 1. "Let sequences be the result of splitting input on 0x26 (&)."
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    start = end + 1;
    // 3.1. "If bytes is the empty byte sequence, then continue."
    if (bytes.empty()) continue;
    // 3.2-3. Split at the first "=", if any.
    const std::size_t equals = bytes.find('=');
    const std::string_view name = bytes.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : bytes.substr(equals + 1);
    output.emplace_back(decode_component(name), decode_component(value));
  }
  return output;
}

std::string serialize_form_urlencoded(std::span<const NameValue> tuples) {
  std::string output;
  bool first = true;
  for (const auto& [name, value] : tuples) {
    if (!first) output.push_back('&');
    first = false;
    percent_encode_append(output, name, kFormUrlencodedSet, /*space_as_plus=*/true);
    output.push_back('=');
    percent_encode_append(output, value, kFormUrlencodedSet, /*space_as_plus=*/true);
  }
  return output;
}

}  // namespace qel_core::url
