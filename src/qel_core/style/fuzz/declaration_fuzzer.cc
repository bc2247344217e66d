// libFuzzer target: parse_declaration for every property on any value. The
// first byte picks the property by its place in the table (so every name is
// reached, and the name maps back to the property); the second picks the
// input's kind: a number from the next four bytes, null, or the rest as
// text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/property.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_core::style;
  if (size < 2) return 0;
  const auto property = static_cast<PropertyId>(data[0] % kPropertyCount);
  if (property_from_name(property_name(property)) != property) {
    qel_testing::fuzz::finding("declaration_fuzzer", "a property name does not map back to its property");
  }
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[1] % 3) {
    case 0: {
      float number = 0;
      std::memcpy(&number, rest.data(), std::min(rest.size(), sizeof number));
      (void)parse_declaration(property, StyleInput::num(number));
      break;
    }
    case 1:
      (void)parse_declaration(property, StyleInput::null());
      break;
    default:
      (void)parse_declaration(property, StyleInput::str(rest));
      break;
  }
  return 0;
}
