/*
 * Decides whether a signed revocation list counts, and parses its body. check_revocations finds
 * the root named by the envelope, decodes the Base64 body and signature, verifies the signature
 * over the decoded bytes and hands those same bytes to read_revocations_body. The order matters:
 * within the check, the JSON is parsed only after a root's signature on it has verified.
 * verified_revocations wraps the check for callers that need just the list or nothing, and drops
 * the error.
 */
#include "qel_package/trust/revocations.h"

#include "qel_package/trust/record_texts.h"
#include "qel_util/base64.h"
#include "qel_util/record_reader.h"

namespace qel_package::trust {

namespace {

using qel_util::Result;
using qel_util::record::RecordReader;

constexpr std::string_view kBodyRecord = "struct RevocationsBody";
// A name's position here is the index that the switch in read_revocations_body receives, and also
// the element order of the array form, so names and cases must change together.
constexpr std::string_view kBodyFields[5] = {"format", "sequence", "issuedAt", "keys", "packages"};

// A JSON array of strings, duplicates collapsed.
Result<void> read_string_set(RecordReader& reader, std::set<std::string>& out) {
  if (auto r = reader.begin_array(record_texts::kSequence); !r) return r;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto text = reader.read_string(record_texts::kString);
    if (!text) return std::unexpected(text.error());
    out.insert(std::move(*text));
  }
}

// On an error `out` keeps the value it had.
Result<void> read_u64_into(RecordReader& reader, uint64_t& out) {
  auto value = reader.read_u64(record_texts::kU64);
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

PackageError error_of(PackageError::Kind kind, std::string detail = {}) { return PackageError{kind, std::move(detail)}; }

}  // namespace

Result<RevocationsBody> read_revocations_body(std::string_view text) {
  RevocationsBody body;
  RecordReader reader(text, record_texts::kNestingLimit);
  auto read = qel_util::record::read_record(
      reader, kBodyRecord, kBodyFields, qel_util::record::RecordForm{.refuse_other_keys = true, .extra_elements_trail = true},
      [&](RecordReader& r, size_t index) -> Result<void> {
        switch (index) {
          case 0: {
            auto format = r.read_string(record_texts::kString);
            if (!format) return std::unexpected(format.error());
            body.format = std::move(*format);
            return {};
          }
          case 1: return read_u64_into(r, body.sequence);
          case 2: return read_u64_into(r, body.issued_at);
          case 3: return read_string_set(r, body.keys);
          // Index 4, `packages`; a sixth field would need a case of its own or it would land here
          // too.
          default: return read_string_set(r, body.packages);
        }
      });
  if (!read) return std::unexpected(read.error());
  // The record may end before the text does: in `["f", 1, 2, [], []] x` the `x` is caught here.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return body;
}

std::expected<VerifiedRevocations, PackageError> check_revocations(std::span<const PublicKey> roots,
                                                                   const Signed& list) {
  const PublicKey* root = nullptr;
  for (const PublicKey& candidate : roots) {
    // The ids are compared as exact text, so an upper-case spelling of a trusted id finds no root.
    if (key_id(candidate) == list.signer) {
      root = &candidate;
      break;
    }
  }
  if (!root) return std::unexpected(error_of(PackageError::Kind::UntrustedSigner, list.signer));
  auto body = qel_util::base64::decode_strict(list.body);
  if (!body) return std::unexpected(PackageError::invalid("signed body: " + body.error()));
  auto signature = qel_util::base64::decode_strict(list.signature);
  if (!signature) return std::unexpected(PackageError::invalid("signature: " + signature.error()));
  // A signature of the wrong length also ends here as BadSignature, since the decoding above
  // checks only the Base64 form.
  if (!verify_signed(*root, kRevocationsDomain, *body, *signature)) {
    return std::unexpected(error_of(PackageError::Kind::BadSignature));
  }
  auto read = read_revocations_body(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  if (!read) return std::unexpected(PackageError::invalid("signed body: " + read.error().message));
  return VerifiedRevocations{std::move(*read), *root};
}

std::optional<VerifiedRevocations> verified_revocations(std::span<const PublicKey> roots,
                                                        const std::optional<Signed>& list) {
  if (!list) return std::nullopt;
  auto checked = check_revocations(roots, *list);
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

}  // namespace qel_package::trust
