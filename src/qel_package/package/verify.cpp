/*
 * Checks a package from its first byte to its signature and returns the app, its code and its
 * asset table, or the first reason to refuse it. verify_package drives the work: read_head parses
 * the front, a root vouches for the certificate, and the certificate's release key checks a digest
 * that hash_data builds while streaming the data area. Until that signature holds, header values
 * serve only to find the key and to lay out the reading. Afterwards the header's demands are
 * judged and the entries to keep are read a second time. The bytes come through PackageBytes, from
 * memory or from an open file.
 */
#include "qel_package/package/verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// The fixed part and the signature with no header or data between them. read_head refuses anything
// shorter first, which keeps its later `size - kSignatureSize` from wrapping below zero.
constexpr size_t kShortest = kFixedPart + kSignatureSize;  // 76

Refusal refuse(Kind kind, std::string detail = {}) { return Refusal(PackageError{kind, std::move(detail)}); }
Refusal invalid(std::string detail) { return Refusal(PackageError::invalid(std::move(detail))); }

// The result is a view of the same memory, so the bytes must outlive it and must not be resized
// while it is in use.
std::string_view as_text(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

uint32_t little_endian(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint32_t value = 0;
  // Goes from the last byte down, so that the first ends up lowest: the bytes 01 02 give 0x0201.
  // The width may be at most 4, and the caller makes sure that the bytes are there.
  for (size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
  return value;
}

std::string sha256_hex(std::span<const uint8_t> bytes) { return trust::hex_lower(qel_util::crypto::sha256(bytes)); }

// The next code point of valid UTF-8 at `i`, which moves past it.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte gives the length and the later bytes add six bits each: E2 82 AC starts from 2,
  // becomes 0x82 and then 0x20AC. The loop stops at the end of the text, though `i` still moves by
  // the full length.
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (size_t k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

bool is_combining(char32_t cp) {
  // Tests whole ranges: 0x301 is inside the first and 0x370 just past it.
  return (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x1DC0 && cp <= 0x1DFF) ||
         (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F);
}

// Controls, format characters, line and paragraph separators, private use
// and non-characters: what would not show, or would show as something else.
bool is_unprintable(char32_t cp) {
  // The test `(cp & 0xFFFE) == 0xFFFE` matches the last two code points of each plane, such as
  // 0xFFFF and 0x1FFFE, because the mask drops the plane number and the lowest bit.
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
  // The explicit length 4 brings the NUL into the set; without it the view would end before that
  // character. Dots inside an id are fine, so `a.b` passes and only the bare `.` and `..` are
  // refused above.
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// The check returns a reason when it objects, so an empty result means that the path is good.
bool check_asset_path(std::string_view path) { return !qel_util::relative_path::check(path).has_value(); }

// Returns nothing when the certificate covers the package, otherwise the text of the refusal. The
// app is judged before the time, so a package that fails both is refused for the app.
std::optional<std::string> certificate_covers(const CertificateBody& body, std::string_view id, uint64_t created) {
  const auto covers = [id](std::string_view pattern) {
    if (pattern == "*") return true;
    if (pattern.size() >= 2 && pattern.ends_with(".*")) {
      // The prefix keeps its dot: `com.a.*` gives `com.a.`, which covers `com.a.b` but neither
      // `com.a` nor `com.ab`. The id must be longer than the prefix, so `com.a.` itself is not
      // covered.
      const std::string_view prefix = pattern.substr(0, pattern.size() - 1);
      return id.size() > prefix.size() && id.starts_with(prefix);
    }
    return pattern == id;
  };
  // With an empty list of patterns none_of is true, so such a certificate covers no app.
  if (std::none_of(body.apps.begin(), body.apps.end(), covers)) {
    return fmt::format("it does not cover app `{}` (only {})", id, fmt::join(body.apps, ", "));
  }
  if (created < body.not_before || created > body.not_after) {
    return fmt::format("the package was signed at {}, outside {}..{}", created, body.not_before, body.not_after);
  }
  return std::nullopt;
}

std::optional<std::string> BytesInMemory::read(uint64_t offset, std::span<uint8_t> out) const {
  // The offset is compared first, so the subtraction cannot wrap. Adding offset and length instead
  // could overflow for a large offset.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return std::string("unexpected end of file");
  std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return std::nullopt;
}

std::expected<PackageFile, std::string> PackageFile::open(os::UniqueFd fd, std::string path) {
  struct stat info{};
  // The size and type are taken from the open descriptor, not from the path, so they belong to the
  // file that will be read even if the path is later replaced.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return std::unexpected(fmt::format("{}: not a file", path));
  return PackageFile(std::move(fd), std::move(path), static_cast<uint64_t>(info.st_size));
}

std::optional<std::string> PackageFile::read(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    // pread takes its position as an argument and leaves the descriptor's own untouched. It may
    // return less than asked: after 6 of 10 bytes the next call asks for 4 at offset + 6.
    const ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept next to the returned text so that the cause is still known as a number after errno
      // has changed.
      failed_errno_ = errno;
      return fmt::format("{}: {}", path_, std::strerror(errno));
    }
    // Zero bytes before `out` is full means that the file is now shorter than its length at
    // opening. Without this return the loop would never end.
    if (n == 0) return fmt::format("{}: the file ended at byte {}, before its length of {}", path_, offset + done, size_);
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

namespace {

// How much of the file is read at a time.
constexpr size_t kPiece = 1 << 20;

std::unexpected<PackageError> unreadable(std::string text) {
  return std::unexpected(PackageError::invalid("cannot read the file: " + text));
}

// Reads [offset, offset + size) in pieces into `take`.
template <typename Take>
std::optional<std::string> read_range(const PackageBytes& file, uint64_t offset, uint64_t size,
                                      std::vector<uint8_t>& buffer, Take&& take) {
  // The buffer must not be empty, or `n` would be 0 and the loop would not advance. `offset +
  // size` must not overflow; the caller passes the data area, which read_head has fitted inside
  // the file.
  for (uint64_t at = offset; at < offset + size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), offset + size - at));
    if (auto failed = file.read(at, std::span(buffer).first(n))) return failed;
    take(std::span<const uint8_t>(buffer).first(n), at);
    at += n;
  }
  return std::nullopt;
}

// The layout and the header's own bytes, which the signature must cover
// exactly as they were parsed.
struct ReadLayout {
  PackageLayout layout;
  std::vector<uint8_t> head;  // the fixed part and the header
};

// The checks go from cheap to costly, and each makes the next one possible: the size before the
// fixed part is read, the header length before memory is taken for it, and the header before the
// sum of the file table.
std::expected<ReadLayout, PackageError> read_head(const PackageBytes& file) {
  const uint64_t size = file.size();
  ReadLayout out;
  out.head.resize(kFixedPart);
  if (size < kShortest) return invalid("bad magic");
  if (auto failed = file.read(0, out.head)) return unreadable(std::move(*failed));
  if (std::memcmp(out.head.data(), kMagic.data(), kMagic.size()) != 0) return invalid("bad magic");
  // The format is in bytes 4 and 5 and the header length in bytes 8 to 11. Bytes 6 and 7 are not
  // looked at, but they stay in `head` and so are part of what is signed.
  if (const uint32_t format = little_endian(out.head, 4, 2); format != kFormatVersion) {
    return invalid(fmt::format("format {}, this runtime reads {}", format, kFormatVersion));
  }
  const size_t header_length = little_endian(out.head, 8, 4);
  // The first test bounds the allocation below. The second leaves room for the signature, so the
  // subtraction that gives the data area's size cannot go below zero.
  if (header_length > kLargestHeader || kFixedPart + header_length > size - kSignatureSize) {
    return invalid("header length out of range");
  }
  // Growing the vector keeps the fixed part already read, and the next read fills only what
  // follows it. The header is parsed from this same memory, not from a second read.
  out.head.resize(kFixedPart + header_length);
  if (auto failed = file.read(kFixedPart, std::span(out.head).subspan(kFixedPart))) {
    return unreadable(std::move(*failed));
  }
  auto header = read_header(as_text(std::span<const uint8_t>(out.head).subspan(kFixedPart)));
  if (!header) return invalid("header: " + header.error().message);
  // The file table accounts for the whole data area, so a file of another
  // length is refused before any more of it is read.
  uint64_t total = 0;
  for (const FileEntry& entry : header->files) {
    // Without the overflow check, sizes such as 18446744073709551615 and 2 would wrap to a total
    // of 1 and could match a tiny data area.
    if (__builtin_add_overflow(total, entry.size, &total)) return invalid("the file table does not match the data");
  }
  const uint64_t data_start = kFixedPart + header_length;
  // For 500 bytes of data, sizes of 300 and 200 pass and 300 and 300 do not. Only the sum is
  // compared; the offsets are checked in entry_range.
  if (total != size - kSignatureSize - data_start) return invalid("the file table does not match the data");
  out.layout = PackageLayout{std::move(*header), data_start, total};
  return out;
}

// Where an entry lies in the file, when it lies inside the data area.
std::optional<std::pair<uint64_t, uint64_t>> entry_range(const PackageLayout& layout, const FileEntry& entry) {
  // Positions count from the start of the file, and the end is exclusive. With data_start 200 and
  // data_size 100, offset 40 and size 60 give 240 to 300 and fit, while size 61 does not. An empty
  // entry at 300 fits too.
  const uint64_t data_end = layout.data_start + layout.data_size;
  uint64_t start = 0;
  uint64_t end = 0;
  if (__builtin_add_overflow(layout.data_start, entry.offset, &start) ||
      __builtin_add_overflow(start, entry.size, &end) || start > data_end || end > data_end) {
    return std::nullopt;
  }
  return std::pair{start, end};
}

// One pass over the data area: the signed bytes' digest goes on with it,
// and each entry inside the area gets the digest of its range (entries may
// lie in any order and overlap).
std::expected<std::vector<std::optional<std::string>>, PackageError> hash_data(
    const PackageBytes& file, const PackageLayout& layout, qel_util::crypto::Sha256Stream& signed_digest) {
  const std::vector<FileEntry>& files = layout.header.files;
  // An entry outside the data area keeps an empty optional here. That is no error yet:
  // verify_package refuses it once the signature has been checked.
  std::vector<std::optional<std::string>> digests(files.size());
  std::vector<std::pair<uint64_t, size_t>> starts;  // (start, index) of the entries inside
  std::vector<uint64_t> ends(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (auto range = entry_range(layout, files[i])) {
      starts.emplace_back(range->first, i);
      ends[i] = range->second;
    }
  }
  // Sorted by start, so that the single index `next` can open entries as the pass reaches them,
  // without searching the table for each piece.
  std::sort(starts.begin(), starts.end());
  struct Active {
    size_t index;
    uint64_t start;
    qel_util::crypto::Sha256Stream digest;
  };
  std::vector<Active> active;
  size_t next = 0;
  const auto finish = [&](Active& a) { digests[a.index] = trust::hex_lower(a.digest.digest()); };
  // At most one piece in size, smaller for a small data area, and at least 1 byte, because
  // read_range needs a buffer that is not empty.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(kPiece, std::max<uint64_t>(layout.data_size, 1))));
  auto failed = read_range(file, layout.data_start, layout.data_size, buffer,
                           [&](std::span<const uint8_t> piece, uint64_t at) {
                             signed_digest.update(piece);
                             const uint64_t piece_end = at + piece.size();
                             // Opens the entries that begin before this piece ends. They stay in
                             // `active` across pieces until their own end is reached, which is how
                             // overlapping entries are each hashed in the same pass.
                             while (next < starts.size() && starts[next].first < piece_end) {
                               active.push_back(Active{starts[next].second, starts[next].first, {}});
                               ++next;
                             }
                             for (Active& a : active) {
                               // Cuts the piece down to the part the entry covers. For a piece at
                               // 100 to 110 and an entry at 102 to 105, that is 3 bytes from
                               // position 2 of the piece. An empty entry adds nothing.
                               const uint64_t from = std::max(a.start, at);
                               const uint64_t to = std::min(ends[a.index], piece_end);
                               if (from < to) a.digest.update(piece.subspan(from - at, to - from));
                             }
                             // An entry whose end lies within this piece has had all its bytes, so
                             // its digest is stored before it is dropped.
                             std::erase_if(active, [&](Active& a) {
                               if (ends[a.index] > piece_end) return false;
                               finish(a);
                               return true;
                             });
                           });
  if (failed) return unreadable(std::move(*failed));
  for (Active& a : active) finish(a);
  // What is left starts at the very end of the data area, where no piece reaches it, so it is
  // empty and gets the digest of no bytes. When the data area itself is empty, all the entries
  // inside it come this way.
  for (; next < starts.size(); ++next) {
    Active empty{starts[next].second, starts[next].first, {}};
    finish(empty);
  }
  return digests;
}

// An entry's bytes read again for keeping, checked against the signed
// digest: the file may have changed since it was hashed.
std::expected<std::vector<uint8_t>, PackageError> keep_entry(const PackageBytes& file, uint64_t start,
                                                             const FileEntry& entry) {
  // entry_range must have accepted the entry first; that limits this allocation to the size of the
  // data area.
  std::vector<uint8_t> bytes(static_cast<size_t>(entry.size));
  if (auto failed = file.read(start, bytes)) return unreadable(std::move(*failed));
  if (sha256_hex(bytes) != entry.sha256) return refuse(Kind::FileHash, entry.path);
  return bytes;
}

}  // namespace

// Parses the front of the file without checking any signature or hash, so the result says what the
// package claims, not who made it.
std::expected<PackageLayout, PackageError> read_layout(const PackageBytes& file) {
  auto head = read_head(file);
  if (!head) return std::unexpected(std::move(head.error()));
  return std::move(head->layout);
}

std::expected<VerifiedPackage, PackageError> verify_package(const Trust& trust, std::span<const uint8_t> bytes) {
  return verify_package(trust, BytesInMemory(bytes));
}

std::expected<VerifiedPackage, PackageError> verify_package(const Trust& trust, const PackageBytes& file) {
  // A stored list counts only when it verifies; otherwise nothing is revoked.
  static const std::set<std::string> kNothing;
  const auto revocations = trust::verified_revocations(trust.roots, trust.revocations);
  const std::set<std::string>& revoked_keys = revocations ? revocations->body.keys : kNothing;
  const std::set<std::string>& revoked_packages = revocations ? revocations->body.packages : kNothing;

  // The container and the header.
  auto head = read_head(file);
  // A failure here ends the check before any key is looked at.
  if (!head) return std::unexpected(std::move(head.error()));
  PackageLayout& layout = head->layout;
  Header* header = &layout.header;

  // The certificate: a root of ours vouches for the release key.
  const trust::Signed& certificate = header->certificate;
  // The signer text only selects which root to try. It proves nothing until verify_signed succeeds
  // with that root's key.
  const auto root = std::find_if(trust.roots.begin(), trust.roots.end(),
                                 [&](const trust::PublicKey& key) { return trust::key_id(key) == certificate.signer; });
  if (root == trust.roots.end()) return refuse(Kind::UntrustedSigner, certificate.signer);
  auto body_bytes = qel_util::base64::decode_strict(certificate.body);
  if (!body_bytes) return invalid("signed body: " + body_bytes.error());
  auto certificate_signature = qel_util::base64::decode_strict(certificate.signature);
  if (!certificate_signature) return invalid("signature: " + certificate_signature.error());
  // The signature is checked over the decoded bytes, and the body is parsed from those same bytes
  // only afterwards. The domain differs from the one used for the package signature below.
  if (!trust::verify_signed(*root, trust::kCertificateDomain, *body_bytes, *certificate_signature)) {
    return refuse(Kind::BadSignature);
  }
  auto body = read_certificate_body(as_text(*body_bytes));
  if (!body) return invalid("signed body: " + body.error().message);
  if (body->format != 1) return invalid(fmt::format("certificate format {}", body->format));
  auto release_key = trust::parse_public_key(body->key);
  if (!release_key) return std::unexpected(std::move(release_key.error()));
  std::string release_id = trust::key_id(*release_key);
  // Needs only the certificate, so a revoked release key is refused before the data area is read.
  if (revoked_keys.contains(release_id)) return refuse(Kind::Revoked, "release key " + release_id);

  // The package signature covers everything before it, reserved bytes
  // included: the head as it was parsed, then the data area as it is read.
  qel_util::crypto::Sha256Stream signed_digest;
  // The head must go in before the data area, since the digest follows the order of the bytes in
  // the file.
  signed_digest.update(head->head);
  auto digests = hash_data(file, layout, signed_digest);
  if (!digests) return std::unexpected(std::move(digests.error()));
  std::array<uint8_t, kSignatureSize> signature{};
  // The signature is the last kSignatureSize bytes, the only part of the file that the signed
  // digest leaves out.
  if (auto failed = file.read(file.size() - kSignatureSize, signature)) return unreadable(std::move(*failed));
  if (!trust::verify_signed_digest(*release_key, trust::kPackageDomain, signed_digest.digest(), signature)) {
    return refuse(Kind::BadSignature);
  }
  // Carries on from the signed digest instead of reading the file again: with the signature added
  // it is the SHA-256 of the whole package. This relies on digest() above leaving the stream able
  // to take more bytes.
  qel_util::crypto::Sha256Stream whole = std::move(signed_digest);
  whole.update(signature);

  // What the header asks of this runtime.
  for (const std::string& name : header->critical) {
    // Keys this runtime does not know end up in `other`, so a critical name found there is a
    // demand it cannot meet.
    if (header->other.contains(name)) {
      return invalid(fmt::format("it needs `{}`, which this runtime does not support (a newer runtime does)", name));
    }
  }
  const App& app = header->app;
  // The id is text from the package, so it is escaped to keep control characters out of the
  // message.
  if (!check_app_id(app.id)) return invalid(fmt::format("invalid app id `{}`", escaped(app.id)));
  if (auto reason = certificate_covers(*body, app.id, header->created_at)) {
    return refuse(Kind::NotCovered, std::move(*reason));
  }
  // An equal version is enough: this runtime, 0.9.0, runs a package that asks for 0.9.0.
  if (parse_version(kRuntimeVersion) < parse_version(header->min_runtime)) {
    return std::unexpected(PackageError::runtime_too_old(header->min_runtime, std::string(kRuntimeVersion)));
  }

  VerifiedPackage package;
  package.app = app;
  package.capabilities = std::move(header->capabilities);
  package.created_at = header->created_at;
  package.sha256 = trust::hex_lower(whole.digest());
  package.key_id = std::move(release_id);
  for (const auto& [key, value] : header->other) package.ignored.push_back(fmt::format("header field `{}`", key));

  // Compared as exact text, since bytecode for another engine tag is of no use here.
  const bool bytecode_matches = header->bytecode_version == kBytecodeTag;
  bool has_source = false;
  for (size_t i = 0; i < header->files.size(); ++i) {
    const FileEntry& entry = header->files[i];
    const auto range = entry_range(layout, entry);
    // Must come before the hash comparison, because an entry out of range has no digest to
    // compare.
    if (!range) return invalid(fmt::format("file `{}` out of range", entry.path));
    // This also applies to entries that are skipped further down. The comparison is by text
    // against lower-case hex, so a digest written in upper case does not match.
    if ((*digests)[i] != entry.sha256) return refuse(Kind::FileHash, entry.path);
    // An unknown key sets the whole entry aside, whatever its kind. If it was the only source
    // entry, the package is refused below for having no source.
    if (!entry.other.empty() || entry.kind == FileKind::Unrecognised) {
      package.ignored.push_back(fmt::format("file `{}`", entry.path));
      continue;
    }
    if (entry.kind == FileKind::Asset) {
      // Assets are checked by path and recorded by place, not loaded. The position stored counts
      // from the start of the file: offset 50 with a data area at 200 gives 250.
      if (!check_asset_path(entry.path)) return invalid(fmt::format("invalid file path `{}`", entry.path));
      package.assets.push_back(Asset{entry.path, range->first, entry.size, entry.sha256});
      continue;
    }
    // Bytecode for another engine is passed over without an error or a note in `ignored`; the
    // package must have source in any case.
    if (entry.kind == FileKind::Bytecode && !bytecode_matches) continue;
    auto kept = keep_entry(file, range->first, entry);
    if (!kept) return std::unexpected(std::move(kept.error()));
    const std::string_view text = as_text(*kept);
    switch (entry.kind) {
      case FileKind::Source:
        // Source that is not UTF-8 refuses the package, while a source map with the same fault is
        // only dropped. If there are several entries of one kind, the last one stands.
        if (!qel_util::utf::is_valid_utf8(text)) return invalid("source is not UTF-8");
        package.source.assign(text);
        has_source = true;
        break;
      case FileKind::Bytecode: package.bytecode = std::move(*kept); break;
      case FileKind::SourceMap:
        if (qel_util::utf::is_valid_utf8(text)) {
          package.source_map.emplace(text);
        } else {
          package.source_map.reset();
        }
        break;
      case FileKind::Asset:
      case FileKind::Unrecognised: break;
    }
  }
  if (!has_source) return invalid("no bundle source");
  // This has to wait for the digest of the whole file, unlike the check of the release key.
  if (revoked_packages.contains(package.sha256)) return refuse(Kind::Revoked, "package " + package.sha256);
  // The build on record is the lowest still accepted: if it is 7, build 6 is refused and 7 passes.
  // An app with no record passes with any build.
  if (const auto accepted = trust.builds.find(app.id); accepted != trust.builds.end() && app.build < accepted->second) {
    return std::unexpected(PackageError::older_build(app.id, app.build, accepted->second));
  }
  return package;
}

}  // namespace qel_package::package
