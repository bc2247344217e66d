/*
 * Makes SHA-1 and SHA-256 digests, random bytes and Ed25519 signature checks by calling OpenSSL's
 * libcrypto through one table of function pointers, filled on the first call that needs it and
 * shared from then on. A library that cannot be loaded, or a digest or random call that fails,
 * stops the process, so callers get no error to handle. Key decoding and signature checks instead
 * treat a library failure like bad input and answer with an empty optional or false. A streamed
 * digest keeps its state in a library context that each stream holds for itself, and a decoded key
 * holds the library's key object for later checks.
 */
#include "qel_util/crypto.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "qel_util/panic.h"
#include "qel_util/shared_library.h"

namespace qel_util::crypto {

namespace {

namespace sl = qel_util::shared_library;

// Only the declarations of the library's headers are used, for the
// functions' types; the library itself is opened on first use.
constexpr char kCryptoSoname[] = "libcrypto.so.3";

// `decltype(&...)` names a function's type without evaluating it, so the table itself creates no
// link-time reference to the library. A field added here also needs its `bind_symbol` line in
// `crypto_library`; without one it stays null and a call through it crashes.
struct CryptoLibrary {
  decltype(&EVP_Digest) Digest = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_sha1) sha1 = nullptr;
  decltype(&EVP_PKEY_new_raw_public_key) PKEY_new_raw_public_key = nullptr;
  decltype(&EVP_PKEY_free) PKEY_free = nullptr;
  decltype(&EVP_MD_CTX_new) MD_CTX_new = nullptr;
  decltype(&EVP_MD_CTX_free) MD_CTX_free = nullptr;
  decltype(&EVP_DigestVerifyInit) DigestVerifyInit = nullptr;
  decltype(&EVP_DigestVerify) DigestVerify = nullptr;
  decltype(&EVP_DigestInit_ex) DigestInit_ex = nullptr;
  decltype(&EVP_DigestUpdate) DigestUpdate = nullptr;
  decltype(&EVP_DigestFinal_ex) DigestFinal_ex = nullptr;
  decltype(&EVP_MD_CTX_copy_ex) MD_CTX_copy_ex = nullptr;
  decltype(&ERR_clear_error) clear_error = nullptr;
  decltype(&RAND_bytes) rand_bytes = nullptr;
};

const CryptoLibrary& crypto_library() {
  // A function-local static: the library is opened and bound once, and threads that arrive
  // meanwhile wait for that to finish. A failed load is kept as well and not tried again.
  static const sl::Loaded<CryptoLibrary> loaded =
      sl::open<CryptoLibrary>(kCryptoSoname, [](void* handle, sl::Loaded<CryptoLibrary>& out) {
        CryptoLibrary& t = out.table;
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "Digest", t.Digest, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "sha256", t.sha256, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "sha1", t.sha1, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "PKEY_new_raw_public_key", t.PKEY_new_raw_public_key,
                        out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "PKEY_free", t.PKEY_free, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "MD_CTX_new", t.MD_CTX_new, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "MD_CTX_free", t.MD_CTX_free, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestVerifyInit", t.DigestVerifyInit, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestVerify", t.DigestVerify, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "ERR_", "clear_error", t.clear_error, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestInit_ex", t.DigestInit_ex, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestUpdate", t.DigestUpdate, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "DigestFinal_ex", t.DigestFinal_ex, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "EVP_", "MD_CTX_copy_ex", t.MD_CTX_copy_ex, out.error);
        sl::bind_symbol(handle, kCryptoSoname, "RAND_", "bytes", t.rand_bytes, out.error);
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

void random_bytes(std::span<uint8_t> out) {
  const CryptoLibrary& crypto = crypto_library();
  // Comes after the table lookup, so even an empty request stops the process when the library
  // cannot be loaded.
  if (out.empty()) return;
  if (crypto.rand_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    qel_util::invariant_stop("the crypto library gives random bytes");
  }
}

std::string hex_lower(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high four bits come first: 0xA5 gives 10 and then 5, so "a5", and 0x07 keeps its leading
    // zero as "07".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  const CryptoLibrary& crypto = crypto_library();
  Sha256Digest digest{};
  unsigned int length = 0;
  // Success alone is not enough: the length the library reports must also fill the digest exactly,
  // so a partly filled result is never returned.
  if (crypto.Digest(bytes.data(), bytes.size(), digest.data(), &length, crypto.sha256(), nullptr) != 1 ||
      length != digest.size()) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
  return digest;
}

Sha1Digest sha1(std::span<const uint8_t> bytes) {
  const CryptoLibrary& crypto = crypto_library();
  Sha1Digest digest{};
  unsigned int length = 0;
  if (crypto.Digest(bytes.data(), bytes.size(), digest.data(), &length, crypto.sha1(), nullptr) != 1 ||
      length != digest.size()) {
    qel_util::invariant_stop("SHA-1 digests are made");
  }
  return digest;
}

namespace {

// The context comes back without an algorithm or state, so the caller must initialise it or copy
// another context into it before hashing. The pointer is held as `void`, which cannot choose its
// own way to be freed, hence the deleter that casts back and carries the library's free function.
std::shared_ptr<void> new_digest_context() {
  const CryptoLibrary& crypto = crypto_library();
  EVP_MD_CTX* context = crypto.MD_CTX_new();
  if (!context) qel_util::invariant_stop("SHA-256 digests are made");
  auto free_context = crypto.MD_CTX_free;
  return std::shared_ptr<void>(context, [free_context](void* c) { free_context(static_cast<EVP_MD_CTX*>(c)); });
}

EVP_MD_CTX* as_context(const std::shared_ptr<void>& context) { return static_cast<EVP_MD_CTX*>(context.get()); }

}  // namespace

Sha256Stream::Sha256Stream() : context_(new_digest_context()) {
  const CryptoLibrary& crypto = crypto_library();
  if (crypto.DigestInit_ex(as_context(context_), crypto.sha256(), nullptr) != 1) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
}

// Copying the `shared_ptr` would leave two streams feeding one context. The state is copied into a
// new context instead, algorithm included, so no separate initialisation is needed.
Sha256Stream::Sha256Stream(const Sha256Stream& other) : context_(new_digest_context()) {
  if (crypto_library().MD_CTX_copy_ex(as_context(context_), as_context(other.context_)) != 1) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
}

Sha256Stream& Sha256Stream::operator=(const Sha256Stream& other) {
  // The copy is complete before this stream's own context is let go. The temporary has to be taken
  // by a move assignment; if this operator were chosen for it, the call would recurse without end.
  if (this != &other) *this = Sha256Stream(other);
  return *this;
}

// How the input is divided makes no difference: "ab" followed by "c" gives the digest of "abc".
void Sha256Stream::update(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (crypto_library().DigestUpdate(as_context(context_), bytes.data(), bytes.size()) != 1) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
}

Sha256Digest Sha256Stream::digest() const {
  // Finalising ends a context's use for further updates, so it is done on a copy. The stream can
  // go on: after "ab", a digest taken here does not disturb a later update with "c".
  Sha256Stream copy(*this);
  Sha256Digest digest{};
  unsigned int length = 0;
  if (crypto_library().DigestFinal_ex(as_context(copy.context_), digest.data(), &length) != 1 ||
      length != digest.size()) {
    qel_util::invariant_stop("SHA-256 digests are made");
  }
  return digest;
}

std::optional<Ed25519PublicKey> Ed25519PublicKey::decode(const Bytes& bytes) {
  // These checks run before the library is touched, so a refused encoding neither loads it nor
  // leaves anything on its error queue.
  if (!is_ed25519_point(bytes) || is_small_order_ed25519(bytes)) return std::nullopt;
  const CryptoLibrary& crypto = crypto_library();
  ClearErrorsOnExit clear{crypto};
  EVP_PKEY* key = crypto.PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size());
  if (!key) return std::nullopt;
  auto free_key = crypto.PKEY_free;
  // The key object is freed with its last `shared_ptr` owner, through the function pointer the
  // deleter captured.
  return Ed25519PublicKey(bytes, std::shared_ptr<void>(key, [free_key](void* k) { free_key(static_cast<EVP_PKEY*>(k)); }));
}

bool Ed25519PublicKey::verify(std::span<const uint8_t> message, std::span<const uint8_t> signature) const {
  constexpr size_t kSignatureBytes = 64;
  if (signature.size() != kSignatureBytes) return false;
  // R must be a point of large order in its one canonical encoding.
  Bytes r{};
  // The size check above keeps this copy within the signature. An Ed25519 signature is R followed
  // by S, 32 bytes each, so R is its first half.
  std::copy_n(signature.begin(), r.size(), r.begin());
  if (!is_ed25519_point(r) || is_small_order_ed25519(r)) return false;
  const CryptoLibrary& crypto = crypto_library();
  // Declared before the context so that it is destroyed after it: the queue is emptied last, on
  // each return from here on.
  ClearErrorsOnExit clear{crypto};
  std::unique_ptr<EVP_MD_CTX, decltype(crypto.MD_CTX_free)> context(crypto.MD_CTX_new(), crypto.MD_CTX_free);
  if (!context) return false;
  // The digest argument is null because Ed25519 does its own hashing and the library refuses a
  // separate digest for it. For the same reason the message goes in whole through `DigestVerify`,
  // not piece by piece.
  if (crypto.DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_.get())) != 1) {
    return false;
  }
  // The library is handed a valid pointer even for an empty message.
  static constexpr uint8_t kNothing = 0;
  const uint8_t* data = message.empty() ? &kNothing : message.data();
  // Only 1 means a valid signature. A mismatch gives 0 and other errors may give a negative value,
  // which a plain conversion to `bool` would take for success.
  return crypto.DigestVerify(context.get(), signature.data(), signature.size(), data, message.size()) == 1;
}

}  // namespace qel_util::crypto
