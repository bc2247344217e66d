#include "qel_core/url/data_key.h"

#include <string>

#include <fmt/format.h>

#include "qel_util/crypto.h"

namespace qel_core::url {

namespace {

constexpr size_t kKeyDigestBytes = 16;

}  // namespace

std::string data_key_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  const std::string_view type = media_type.substr(0, media_type.find(';'));
  // The digest comes from the system's crypto library, opened on the first
  // data URL: a page without one maps none of its pages.
  const qel_util::crypto::Sha256Digest digest = qel_util::crypto::sha256(bytes);
  std::string out = fmt::format(fmt::runtime(kDataKeyFormat), type);
  for (size_t i = 0; i < kKeyDigestBytes; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", digest[i]);
  return out;
}

}  // namespace qel_core::url
