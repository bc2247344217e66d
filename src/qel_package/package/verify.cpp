#include "qel_package/package/verify.h"

#include <algorithm>
#include <cstring>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_package/trust/revocations.h"
#include "qel_util/base64.h"
#include "qel_util/crypto.h"
#include "qel_util/relative_path.h"
#include "qel_util/utf.h"

namespace qel_package::package {

namespace {

using Kind = PackageError::Kind;
using Refusal = std::unexpected<PackageError>;

constexpr size_t kShortest = kFixedPart + kSignatureSize;  // 76

Refusal refuse(Kind kind, std::string detail = {}) { return Refusal(PackageError{kind, std::move(detail)}); }
Refusal invalid(std::string detail) { return Refusal(PackageError::invalid(std::move(detail))); }

std::string_view as_text(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

uint32_t little_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return trust::hex_lower(qel_util::crypto::sha256(bytes)); }

// The next code point of valid UTF-8 at `i`, which moves past it.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

bool is_combining(char32_t cp) {
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Controls, format characters, line and paragraph separators, private use
// and non-characters: what would not show, or would show as something else.
bool is_unprintable(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x605) || cp == 0x61C ||
         cp == 0x6DD || cp == 0x70F || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
         (cp & 0xFFFE) == 0xFFFE || (cp >= 0xE0000 && cp <= 0xE0FFF) || cp >= 0xF0000;
}

// A text as a string literal shows it: NUL, tab, line feed and carriage
// return as \0 \t \n \r, quotes and the backslash after a backslash, what
// cannot be printed (and a combining mark with nothing to combine with) as
// \u{hex}.
std::string escaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\'': out += "\\'"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (is_unprintable(cp) || (start == 0 && is_combining(cp))) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
    } else {
      out += text.substr(start, i - start);
    }
  }
  return out;
}

}  // namespace

Trust trust_of(const trust::TrustState& store) { return Trust{store.roots, store.revocations, store.builds}; }

bool check_app_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

bool check_asset_path(std::string_view path) { return !qel_util::relative_path::check(path).has_value(); }

std::optional<std::string> certificate_covers(const CertificateBody& body, std::string_view id, uint64_t created) {
  const auto covers = [id](std::string_view pattern) {
    if (pattern == "*") return true;
    if (pattern.size() >= 2 && pattern.ends_with(".*")) {
      const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
      return id.size() > prefix.size() && id.starts_with(prefix);
    }
    return pattern == id;
  };
  if (std::none_of(body.apps.begin(), body.apps.end(), covers)) {
    return fmt::format("it does not cover app `{}` (only {})", id, fmt::join(body.apps, ", "));
  }
  if (created < body.not_before || created > body.not_after) {
    return fmt::format("the package was signed at {}, outside {}..{}", created, body.not_before, body.not_after);
  }
  return std::nullopt;
}

std::expected<VerifiedPackage, PackageError> verify_package(const Trust& trust, std::span<const uint8_t> bytes) {
  // A stored list counts only when it verifies; otherwise nothing is revoked.
  static const std::set<std::string> kNothing;
  const auto revocations = trust::verified_revocations(trust.roots, trust.revocations);
  const std::set<std::string>& revoked_keys = revocations ? revocations->body.keys : kNothing;
  const std::set<std::string>& revoked_packages = revocations ? revocations->body.packages : kNothing;

  // The container.
  const size_t size = bytes.size();
  if (size < kShortest || std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) != 0) return invalid("bad magic");
  if (const uint32_t format = little_endian(bytes, 4, 2); format != kFormatVersion) {
    return invalid(fmt::format("format {}, this runtime reads {}", format, kFormatVersion));
  }
  const size_t header_length = little_endian(bytes, 8, 4);
  if (header_length > kLargestHeader || kFixedPart + header_length > size - kSignatureSize) {
    return invalid("header length out of range");
  }
  auto header = read_header(as_text(bytes.subspan(kFixedPart, header_length)));
  if (!header) return invalid("header: " + header.error().message);

  // The certificate: a root of ours vouches for the release key.
  const trust::Signed& certificate = header->certificate;
  const auto root = std::find_if(trust.roots.begin(), trust.roots.end(),
                                 [&](const trust::PublicKey& key) { return trust::key_id(key) == certificate.signer; });
  if (root == trust.roots.end()) return refuse(Kind::UntrustedSigner, certificate.signer);
  auto body_bytes = qel_util::base64::decode_strict(certificate.body);
  if (!body_bytes) return invalid("signed body: " + body_bytes.error());
  auto certificate_signature = qel_util::base64::decode_strict(certificate.signature);
  if (!certificate_signature) return invalid("signature: " + certificate_signature.error());
  if (!trust::verify_signed(*root, trust::kCertificateDomain, *body_bytes, *certificate_signature)) {
    return refuse(Kind::BadSignature);
  }
  auto body = read_certificate_body(as_text(*body_bytes));
  if (!body) return invalid("signed body: " + body.error().message);
  if (body->format != 1) return invalid(fmt::format("certificate format {}", body->format));
  auto release_key = trust::parse_public_key(body->key);
  if (!release_key) return std::unexpected(std::move(release_key.error()));
  std::string release_id = trust::key_id(*release_key);
  if (revoked_keys.contains(release_id)) return refuse(Kind::Revoked, "release key " + release_id);

  // The package signature covers everything before it, reserved bytes
  // included.
  if (!trust::verify_signed(*release_key, trust::kPackageDomain, bytes.first(size - kSignatureSize),
                            bytes.last(kSignatureSize))) {
    return refuse(Kind::BadSignature);
  }

  // What the header asks of this runtime.
  for (const std::string& name : header->critical) {
    if (header->other.contains(name)) {
      return invalid(fmt::format("it needs `{}`, which this runtime does not support (a newer runtime does)", name));
    }
  }
  const App& app = header->app;
  if (!check_app_id(app.id)) return invalid(fmt::format("invalid app id `{}`", escaped(app.id)));
  if (auto reason = certificate_covers(*body, app.id, header->created_at)) {
    return refuse(Kind::NotCovered, std::move(*reason));
  }
  if (parse_version(kRuntimeVersion) < parse_version(header->min_runtime)) {
    return std::unexpected(PackageError::runtime_too_old(header->min_runtime, std::string(kRuntimeVersion)));
  }

  // The file table accounts for the whole data area.
  const size_t data_start = kFixedPart + header_length;
  const size_t data_end = size - kSignatureSize;
  uint64_t total = 0;
  for (const FileEntry& entry : header->files) {
    if (__builtin_add_overflow(total, entry.size, &total)) return invalid("the file table does not match the data");
  }
  if (total != data_end - data_start) return invalid("the file table does not match the data");

  VerifiedPackage package;
  package.app = app;
  package.capabilities = std::move(header->capabilities);
  package.created_at = header->created_at;
  package.sha256 = sha256_hex(bytes);
  package.key_id = std::move(release_id);
  for (const auto& [key, value] : header->other) package.ignored.push_back(fmt::format("header field `{}`", key));

  const bool bytecode_matches = header->bytecode_version == kBytecodeTag;
  bool has_source = false;
  for (const FileEntry& entry : header->files) {
    uint64_t start = 0;
    uint64_t end = 0;
    if (__builtin_add_overflow(uint64_t{data_start}, entry.offset, &start) ||
        __builtin_add_overflow(start, entry.size, &end) || start > data_end || end > data_end) {
      return invalid(fmt::format("file `{}` out of range", entry.path));
    }
    const std::span<const uint8_t> file = bytes.subspan(start, end - start);
    if (sha256_hex(file) != entry.sha256) return refuse(Kind::FileHash, entry.path);
    if (!entry.other.empty() || entry.kind == FileKind::Unrecognised) {
      package.ignored.push_back(fmt::format("file `{}`", entry.path));
      continue;
    }
    const std::string_view text = as_text(file);
    switch (entry.kind) {
      case FileKind::Source:
        if (!qel_util::utf::is_valid_utf8(text)) return invalid("source is not UTF-8");
        package.source.assign(text);
        has_source = true;
        break;
      case FileKind::Bytecode:
        if (bytecode_matches) package.bytecode.emplace(file.begin(), file.end());
        break;
      case FileKind::SourceMap:
        if (qel_util::utf::is_valid_utf8(text)) {
          package.source_map.emplace(text);
        } else {
          package.source_map.reset();
        }
        break;
      case FileKind::Asset:
        if (!check_asset_path(entry.path)) return invalid(fmt::format("invalid file path `{}`", entry.path));
        package.assets.push_back(Asset{entry.path, std::vector<uint8_t>(file.begin(), file.end())});
        break;
      case FileKind::Unrecognised: break;
    }
  }
  if (!has_source) return invalid("no bundle source");
  if (revoked_packages.contains(package.sha256)) return refuse(Kind::Revoked, "package " + package.sha256);
  if (const auto accepted = trust.builds.find(app.id); accepted != trust.builds.end() && app.build < accepted->second) {
    return std::unexpected(PackageError::older_build(app.id, app.build, accepted->second));
  }
  return package;
}

}  // namespace qel_package::package
