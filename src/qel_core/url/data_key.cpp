#include "qel_core/url/data_key.h"

#include <array>
#include <string>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "qel_util/panic.h"
#include "qel_util/shared_library.h"

namespace qel_core::url {

namespace {

namespace sl = qel_util::shared_library;

constexpr size_t kKeyDigestBytes = 16;

// The digest comes from the system's crypto library, opened on the first
// data URL: a page without one maps none of its pages. Only the declarations
// of its header are used, for the two functions' types.
constexpr char kCryptoSoname[] = "libcrypto.so.3";

struct CryptoLibrary {
  decltype(&EVP_Digest) Digest = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
};

const CryptoLibrary& crypto_library() {
  static const sl::Loaded<CryptoLibrary> loaded =
      sl::open<CryptoLibrary>(kCryptoSoname, [](void* handle, sl::Loaded<CryptoLibrary>& out) {
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "Digest", out.table.Digest, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "sha256", out.table.sha256, out.error);
      });
  std::string error;
  const CryptoLibrary* table = sl::table_of(loaded, &error);
  if (!table) qel_util::invariant_stop(fmt::format("SHA-256 digests are made ({})", error));
  return *table;
}

}  // namespace

std::string data_key_url(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  const std::string_view type = media_type.substr(0, media_type.find(';'));
  const CryptoLibrary& crypto = crypto_library();
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (crypto.Digest(bytes.data(), bytes.size(), digest.data(), &length, crypto.sha256(), nullptr) != 1 ||
      length < kKeyDigestBytes) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
  std::string out = fmt::format(fmt::runtime(kDataKeyFormat), type);
  for (size_t i = 0; i < kKeyDigestBytes; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", digest[i]);
  return out;
}

}  // namespace qel_core::url
