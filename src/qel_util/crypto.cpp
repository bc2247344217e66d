#include "qel_util/crypto.h"

#include <string>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "qel_util/panic.h"
#include "qel_util/shared_library.h"

namespace qel_util::crypto {

namespace {

namespace sl = qel_util::shared_library;

// Only the declarations of the library's headers are used, for the
// functions' types; the library itself is opened on first use.
constexpr char kCryptoSoname[] = "libcrypto.so.3";

struct CryptoLibrary {
  decltype(&EVP_Digest) Digest = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_PKEY_new_raw_public_key) PKEY_new_raw_public_key = nullptr;
  decltype(&EVP_PKEY_free) PKEY_free = nullptr;
  decltype(&EVP_MD_CTX_new) MD_CTX_new = nullptr;
  decltype(&EVP_MD_CTX_free) MD_CTX_free = nullptr;
  decltype(&EVP_DigestVerifyInit) DigestVerifyInit = nullptr;
  decltype(&EVP_DigestVerify) DigestVerify = nullptr;
  decltype(&ERR_clear_error) clear_error = nullptr;
};

const CryptoLibrary& crypto_library() {
  static const sl::Loaded<CryptoLibrary> loaded =
      sl::open<CryptoLibrary>(kCryptoSoname, [](void* handle, sl::Loaded<CryptoLibrary>& out) {
        CryptoLibrary& t = out.table;
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "Digest", t.Digest, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "sha256", t.sha256, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "PKEY_new_raw_public_key", t.PKEY_new_raw_public_key,
                        out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "PKEY_free", t.PKEY_free, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "MD_CTX_new", t.MD_CTX_new, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "MD_CTX_free", t.MD_CTX_free, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestVerifyInit", t.DigestVerifyInit, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestVerify", t.DigestVerify, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "ERR_", "clear_error", t.clear_error, out.error);
      });
  std::string error;
  const CryptoLibrary* table = sl::table_of(loaded, &error);
  if (!table) qel_util::invariant_stop(fmt::format("the crypto library is loaded ({})", error));
  return *table;
}

// The library reports a failed check on the thread's error queue as well;
// it is emptied so that the queue does not grow with every refusal.
struct ClearErrorsOnExit {
  const CryptoLibrary& crypto;
  ~ClearErrorsOnExit() { crypto.clear_error(); }
};

}  // namespace

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  const CryptoLibrary& crypto = crypto_library();
  Sha256Digest digest{};
  unsigned int length = 0;
  if (crypto.Digest(bytes.data(), bytes.size(), digest.data(), &length, crypto.sha256(), nullptr) != 1 ||
      length != digest.size()) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
  return digest;
}

std::optional<Ed25519PublicKey> Ed25519PublicKey::decode(const Bytes& bytes) {
  if (!is_ed25519_point(bytes)) return std::nullopt;
  const CryptoLibrary& crypto = crypto_library();
  ClearErrorsOnExit clear{crypto};
  EVP_PKEY* key = crypto.PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size());
  if (!key) return std::nullopt;
  auto free_key = crypto.PKEY_free;
  return Ed25519PublicKey(bytes, std::shared_ptr<void>(key, [free_key](void* k) { free_key(static_cast<EVP_PKEY*>(k)); }));
}

bool Ed25519PublicKey::verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const {
  constexpr size_t kSignatureBytes = 64;
  if (signature.size() != kSignatureBytes) return false;
  const CryptoLibrary& crypto = crypto_library();
  ClearErrorsOnExit clear{crypto};
  std::unique_ptr<EVP_MD_CTX, decltype(crypto.MD_CTX_free)> context(crypto.MD_CTX_new(), crypto.MD_CTX_free);
  if (!context) return false;
  if (crypto.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_.get())) != 1) {
    return false;
  }
  // The library is handed a valid pointer even for an empty message.
  static constexpr uint8_t kNothing = 0;
  const uint8_t* data = message.empty() ? &kNothing : message.data();
  return crypto.DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

}  // namespace qel_util::crypto
