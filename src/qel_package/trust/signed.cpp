/*
 * Converts the Signed envelope between JSON and memory. Reader and writer both pair kSignedFields
 * by index with an array of pointers to the members, so the names and both pointer arrays must
 * keep the same order. read_signed takes one value and does not ask for the end of the text, so an
 * envelope can sit inside a larger record.
 */
#include "qel_package/trust/signed.h"

#include "qel_package/trust/record_texts.h"
#include "qel_util/json.h"

namespace qel_package::trust {

namespace {

constexpr std::string_view kSignedRecord = "struct Signed";
constexpr std::string_view kSignedFields[3] = {"body", "signer", "signature"};

}  // namespace

qel_util::Result<Signed> read_signed(qel_util::record::RecordReader& reader) {
  Signed envelope;
  std::string* const members[3] = {&envelope.body, &envelope.signer, &envelope.signature};
  auto read = qel_util::record::read_record(
      reader, kSignedRecord, kSignedFields, qel_util::record::RecordForm{.refuse_other_keys = true, .extra_elements_trail = true},
      [&](qel_util::record::RecordReader& r, size_t index) -> qel_util::Result<void> {
        auto text = r.read_string(record_texts::kString);
        if (!text) return std::unexpected(text.error());
        *members[index] = std::move(*text);
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return envelope;
}

void write_signed(const Signed& envelope, size_t indent, std::string& out) {
  const std::string inner(indent + 2, ' ');
  const std::string* const members[3] = {&envelope.body, &envelope.signer, &envelope.signature};
  // The opening brace gets no indent because it follows whatever the caller has already put on the
  // line. With indent 2 the members stand at 4 spaces and the closing brace at 2.
  out += "{\n";
  for (size_t i = 0; i < 3; ++i) {
    out += inner;
    out += qel_util::json::to_string(qel_util::JsonValue(kSignedFields[i]));
    out += ": ";
    out += qel_util::json::to_string(qel_util::JsonValue(*members[i]));
    out += i + 1 < 3 ? ",\n" : "\n";
  }
  out.append(indent, ' ');
  out += "}";
}

}  // namespace qel_package::trust
