#include "qel_core/url/data_key.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "qel_util/panic.h"

namespace qel_core::url {

namespace {

constexpr size_t kKeyDigestBytes = 16;

}  // namespace

std::string data_key_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  const std::string_view type = media_type.substr(0, media_type.find(';'));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length < kKeyDigestBytes) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
  std::string out = fmt::format(fmt::runtime(kDataKeyFormat), type);
  for (size_t i = 0; i < kKeyDigestBytes; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", digest[i]);
  return out;
}

}  // namespace qel_core::url
