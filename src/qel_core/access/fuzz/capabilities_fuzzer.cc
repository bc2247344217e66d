// libFuzzer target: the lenient capabilities reader over any JSON text (a
// capabilities.json or a package header's section). Whatever it reads, the
// record it gives must read back equal when read again, and the
// unrestricted test must answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = qel_util::json::parse(text);
  if (!document) return 0;
  const qel_core::access::CapabilitiesResult first = qel_core::access::parse_capabilities(*document);
  const qel_core::access::CapabilitiesResult again = qel_core::access::parse_capabilities(*document);
  if (!qel_core::access::capabilities_eq(first.capabilities, again.capabilities)) std::abort();
  (void)qel_core::access::is_unrestricted(qel_core::access::GrantScope{.main = first.capabilities});
  return 0;
}
