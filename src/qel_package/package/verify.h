// The package file and its verification.
//
// A package file (`.qelpkg`) is, integers little-endian:
//   0       4  "QELP"
//   4       2  format version, 1
//   6       2  reserved: ignored, but covered by the signature
//   8       4  header length H, at most 16 MiB
//   12      H  the header: UTF-8 JSON, one object (header.h)
//   12 + H     the data area: the files' bytes, which the file table's
//              entries locate by offset (from the start of the area) and size
//   N - 64  64 the Ed25519 signature of the release key over the first N - 64
//              bytes, under the domain "qel-package-v1"
// The header carries a certificate in which a trusted root vouches, under
// "qel-certificate-v1", for the release key, the app ids it may sign for and
// the window of signing times.
//
// `verify_package` reads no clock and keeps no state: the update path hands
// it the file (or bytes in memory) and what the application trusts, and
// decides what to do with the answer. It reads the fixed part and the
// header first and refuses a file whose length does not match the header's
// sizes before it reads any more; then it reads the file once, in pieces,
// hashing as it goes: however large the package, only the header, the
// source, the bytecode and the source map are held. Every refusal is one
// PackageError; nothing of a refused package is kept.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/unique_fd.h"
#include "qel_package/package/header.h"
#include "qel_package/package/runtime.h"
#include "qel_package/package_error.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/signed.h"
#include "qel_package/trust/store.h"
#include "qel_package/version.h"
#include "qel_util/json.h"

namespace qel_package::package {

inline constexpr std::string_view kMagic = "QELP";
inline constexpr uint16_t kFormatVersion = 1;
inline constexpr uint32_t kLargestHeader = 16 * 1024 * 1024;
// Magic, version, reserved bytes and header length; then the signature.
inline constexpr size_t kFixedPart = 12;
inline constexpr size_t kSignatureSize = 64;

// What the application trusts, built by the update path for each check:
// its root keys in the order it lists them, the stored revocation list (it
// counts only when one of the roots signed it), and for each app id the
// highest build accepted before.
struct Trust {
  std::vector<trust::PublicKey> roots;
  std::optional<trust::Signed> revocations;
  trust::Builds builds;
};

// The trust inputs of a loaded trust store.
Trust trust_of(const trust::TrustState& store);

// Where a verifier reads a package: its length and any range of it.
class PackageBytes {
 public:
  virtual ~PackageBytes() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` from `offset`; the text of a failure (a short read is one).
  virtual std::optional<std::string> read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

// A package held in memory.
class BytesInMemory final : public PackageBytes {
 public:
  explicit BytesInMemory(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> read(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// A package file, opened once and read by position: its length is taken
// at opening, and a read that finds fewer bytes (the file shrank) fails.
class PackageFile final : public PackageBytes {
 public:
  // `path` only names the file in messages.
  static std::expected<PackageFile, std::string> open(os::UniqueFd fd, std::string path);
  uint64_t size() const override { return size_; }
  std::optional<std::string> read(uint64_t offset, std::span<uint8_t> out) const override;
  const std::string& path() const { return path_; }
  // The errno of the last read that the system failed (an I/O error, not a
  // file that ended early); 0 when none did. A caller tells a disk that
  // failed from a file that is bad by it.
  int failed_errno() const { return failed_errno_; }

 private:
  PackageFile(os::UniqueFd fd, std::string path, uint64_t size)
      : fd_(std::move(fd)), path_(std::move(path)), size_(size) {}
  os::UniqueFd fd_;
  std::string path_;
  uint64_t size_ = 0;
  mutable int failed_errno_ = 0;
};

// An asset of a verified package: where its bytes lie in the file and
// their SHA-256 as the signed header gives it.
struct Asset {
  std::string path;
  uint64_t offset = 0;  // from the start of the file
  uint64_t size = 0;
  std::string sha256;   // 64 lower-case hex digits
  friend bool operator==(const Asset&, const Asset&) = default;
};

// A package that verified: what it runs, copied out of the file, and where
// its assets lie in it.
struct VerifiedPackage {
  App app;
  std::string source;
  // In file-table order; two assets of one path are both kept.
  std::vector<Asset> assets;
  // The package id: SHA-256 of the whole file, 64 lower-case hex digits.
  std::string sha256;
  // The key id of the release key that signed it.
  std::string key_id;
  // What was passed over: "header field `{key}`" for each key the header
  // does not know, by key, then "file `{path}`" for each entry with a key of
  // its own or a kind this runtime does not know, in file-table order.
  std::vector<std::string> ignored;
  // Only when the header's `bytecodeVersion` is kBytecodeTag.
  std::optional<std::vector<uint8_t>> bytecode;
  std::optional<std::string> source_map;
  std::optional<qel_util::JsonValue> capabilities;
  uint64_t created_at = 0;
  friend bool operator==(const VerifiedPackage&, const VerifiedPackage&) = default;
};

// Checks the whole file against `trust`, in this order, the first failure
// ending it: the container (magic, version, header length), the header,
// the file table's sizes against the file's length (before the data area
// is read), the certificate's root, Base64, signature, body and format,
// the release key and whether it is revoked, the package signature (the
// data area read once, in pieces), the header's `critical` keys, the app
// id, the certificate's cover of the id and the signing time, the runtime
// version, each entry's range and hash, the source (read again to be
// kept, and checked against its hash once more), whether the package is
// revoked, and whether its build is below the accepted one. A failed read
// is "cannot read the file: {why}". No time is compared with the clock.
std::expected<VerifiedPackage, PackageError> verify_package(const Trust& trust, const PackageBytes& file);
std::expected<VerifiedPackage, PackageError> verify_package(const Trust& trust, std::span<const uint8_t> bytes);

// What a package file's fixed part and header say, read and checked
// without the signature: the header, and the length the file must have.
// For a first look (the build of an installed package) and for refusing a
// file whose size does not match before reading it.
struct PackageLayout {
  Header header;
  uint64_t data_start = 0;
  uint64_t data_size = 0;
  uint64_t file_size() const { return data_start + data_size + kSignatureSize; }
};
std::expected<PackageLayout, PackageError> read_layout(const PackageBytes& file);

// First 8 bytes of the SHA-256 of the key, as 16 lower-case hex digits.
using trust::key_id;

// Refuses an id that is empty, "." or "..", or holds "/", "\", ":" or NUL.
bool check_app_id(std::string_view id);

// Refuses a path that is empty, begins with "/", holds NUL, ":" or "\", or
// has an empty, "." or ".." segment between its "/"s. The rule is the one of
// the application's asset paths (qel_util/relative_path.h).
bool check_asset_path(std::string_view path);

// Nothing when the certificate covers the app id and the signing time, else
// the reason. The patterns are tried in order: "*" covers every id; one of
// two or more characters ending in ".*" covers the ids that begin with it
// less the "*" and have more after the dot (a.b.* covers a.b.c, not a.b. or
// a.b); any other covers only the same id. Then notBefore <= created <=
// notAfter.
std::optional<std::string> certificate_covers(const CertificateBody& body, std::string_view id, uint64_t created);

// A version text as (major, minor, patch); see version.h.
inline constexpr auto& parse_version = version::parse_triple;

}  // namespace qel_package::package
