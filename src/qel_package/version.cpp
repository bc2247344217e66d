#include "qel_package/version.h"

#include <charconv>

namespace qel_package::version {

namespace {

uint64_t field_value(std::string_view field) {
  uint64_t value = 0;
  if (field.empty()) return 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars takes no sign, so only digits reach the end; a value above
  // 2^64 - 1 is out of range.
  if (ec != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

}  // namespace

Triple parse_triple(std::string_view text) {
  text = text.substr(0, text.find_first_of("-+"));
  uint64_t fields[3] = {0, 0, 0};
  for (size_t i = 0; i < 3; ++i) {
    const size_t dot = text.find('.');
    fields[i] = field_value(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return Triple{fields[0], fields[1], fields[2]};
}

}  // namespace qel_package::version
