// libFuzzer target: the form body readers on bytes a server sends. The
// first byte gives the boundary's length (taken from the next bytes); the
// rest is read as a multipart body, as a header value for `header_parameter`
// and as urlencoded text. Every part's content lies inside the body, after
// the previous part's, and ends right before a delimiter; parameter values
// and urlencoded pairs are valid UTF-8 where the input was; nothing crashes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qel_js/web/form.h"
#include "qel_util/utf.h"
#include "testing/fuzz/finding.h"

namespace form_body_fuzz {
constexpr const char* kName = "form_body_fuzzer";
}  // namespace form_body_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t boundary_length = std::min<size_t>(data[0] % 16, size - 1);
  const std::string_view boundary(reinterpret_cast<const char*>(data + 1), boundary_length);
  const std::span<const uint8_t> body(data + 1 + boundary_length, size - 1 - boundary_length);
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());

  if (const auto parts = qel_js::web::form::read_multipart(body, boundary)) {
    const std::string inner = "\r\n--" + std::string(boundary);
    const uint8_t* previous_end = body.data();
    for (const auto& part : *parts) {
      const uint8_t* start = part.content.data();
      const uint8_t* end = start + part.content.size();
      if (start < previous_end || end > body.data() + body.size()) qel_testing::fuzz::finding(form_body_fuzz::kName, "a part outside the body");
      if (std::string_view(reinterpret_cast<const char*>(end), body.data() + body.size() - end).substr(0, inner.size()) != inner)
        qel_testing::fuzz::finding(form_body_fuzz::kName, "a part that does not end at a delimiter");
      if (!qel_util::utf::is_valid_utf8(part.name)) qel_testing::fuzz::finding(form_body_fuzz::kName, "a name that is not UTF-8");
      previous_end = end;
    }
  }
  for (const std::string_view wanted : {"name", "filename", "boundary"}) {
    const auto value = qel_js::web::form::header_parameter(text, wanted);
    if (value && qel_util::utf::is_valid_utf8(text) && !qel_util::utf::is_valid_utf8(*value))
      qel_testing::fuzz::finding(form_body_fuzz::kName, "a parameter cut inside a character");
  }
  for (const auto& [name, value] : qel_js::web::form::parse_urlencoded(text))
    if (!qel_util::utf::is_valid_utf8(name) || !qel_util::utf::is_valid_utf8(value))
      qel_testing::fuzz::finding(form_body_fuzz::kName, "an urlencoded pair that is not UTF-8");
  return 0;
}
