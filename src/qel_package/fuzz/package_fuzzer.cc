// libFuzzer target: the package verifier on any bytes, against two roots
// (the keys of the recorded test packages, which seed it) and one accepted
// build. A refusal is one line of one of the error texts; an accepted
// package has a 64-digit package id, a 16-digit key id, UTF-8 source and
// checked asset paths; verifying again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qel_package/package/verify.h"
#include "qel_util/utf.h"
#include "testing/fuzz/finding.h"

namespace {

namespace package = qel_package::package;

const package::Trust& fuzz_trust() {
  static const package::Trust trust = [] {
    package::Trust made;
    for (std::string_view text :
         {"dZXhzghP3sI7Umb07AtcRrudMh/3CA32S2mV4+q1zDY=", "vS8wi7B8J1Z1qOBxgF88rxgVUJYT0P3rlImHn7hQ7bE="}) {
      made.roots.push_back(*qel_package::trust::parse_public_key(text));
    }
    made.builds = {{"a.b", 5}};
    return made;
  }();
  return trust;
}

bool is_hex(std::string_view text, size_t length) {
  return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "package_fuzzer";
  const std::span<const uint8_t> bytes(data, size);
  auto verified = package::verify_package(fuzz_trust(), bytes);
  auto again = package::verify_package(fuzz_trust(), bytes);
  if (verified.has_value() != again.has_value()) finding(kName, "a second verification answers otherwise");
  if (!verified) {
    const std::string text = verified.error().to_string();
    if (text.empty()) finding(kName, "a refusal without a text");
    if (text != again.error().to_string()) finding(kName, "a second verification refuses otherwise: " + text);
    return 0;
  }
  if (!(*verified == *again)) finding(kName, "a second verification gives another package");
  if (!is_hex(verified->sha256, 64)) finding(kName, "a package id of another form: " + verified->sha256);
  if (!is_hex(verified->key_id, 16)) finding(kName, "a key id of another form: " + verified->key_id);
  if (!qel_util::utf::is_valid_utf8(verified->source)) finding(kName, "a source that is not UTF-8");
  for (const package::Asset& asset : verified->assets) {
    if (!package::check_asset_path(asset.path)) finding(kName, "an asset path that the rule refuses: " + asset.path);
  }
  if (verified->app.id == "a.b" && verified->app.build < 5) finding(kName, "a build below the accepted one");
  return 0;
}
