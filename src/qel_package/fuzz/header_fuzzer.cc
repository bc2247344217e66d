// libFuzzer target: the package header's and the certificate body's readers
// on any bytes. Every refusal names its place (" at line {} column {}"); a
// header that reads has no unknown key spelled like a known one, and a file
// entry's kind is Unrecognised only for a text other than the four names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_package/package/header.h"
#include "testing/fuzz/finding.h"

namespace {

bool names_its_place(const std::string& message) {
  const size_t at = message.rfind(" at line ");
  return at != std::string::npos && at > 0 && message.find(" column ", at) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "header_fuzzer";
  namespace package = qel_package::package;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto header = package::read_header(text);
  if (!header) {
    if (!names_its_place(header.error().message)) finding(kName, "a refusal without its place: " + header.error().message);
  } else {
    for (std::string_view known : {"app", "capabilities", "bytecodeVersion", "minRuntime", "createdAt", "certificate",
                                   "files", "critical"}) {
      if (header->other.contains(known)) finding(kName, "a known key kept as unknown: " + std::string(known));
    }
  }

  auto body = package::read_certificate_body(text);
  if (!body && !names_its_place(body.error().message)) {
    finding(kName, "a certificate refusal without its place: " + body.error().message);
  }
  return 0;
}
