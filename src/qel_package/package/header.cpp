/*
 * Turns the JSON text of a package header or a certificate body into its struct, or into an error
 * that names the place of the fault. read_whole frames both readers: it checks the UTF-8, runs the
 * reader given to it on a new record and insists that the text ends there. The record readers take
 * a table of field names and a callback, and the table index passed to the callback selects the
 * member to fill. Nothing here judges what the values mean; verify_package does that with the
 * result.
 */
#include "qel_package/package/header.h"

#include <array>

#include "qel_package/trust/record_texts.h"
#include "qel_util/record_reader.h"
#include "qel_util/utf.h"

namespace qel_package::package {

namespace {

using qel_util::Result;
using qel_util::record::RecordForm;
using qel_util::record::RecordReader;
namespace texts = trust::record_texts;

// These names appear in the messages as they stand, as in "expected struct App", so changing one
// changes what callers and tests see.
constexpr std::string_view kHeaderRecord = "struct Header";
constexpr std::string_view kAppRecord = "struct App";
constexpr std::string_view kFileEntryRecord = "struct FileEntry";
constexpr std::string_view kCertificateRecord = "struct CertificateBody";

// The position in this table is the `index` that read_header_fields switches on and the bit number
// in kHeaderOptional. Moving a name means changing both, and it also changes which missing field
// is reported first.
constexpr std::string_view kHeaderFields[8] = {"app",       "capabilities", "bytecodeVersion", "minRuntime",
                                               "createdAt", "certificate",  "files",           "critical"};
// Bit 1 is `capabilities` and bit 7 is `critical`, counted from 0 in kHeaderFields. The other six
// keys must be present.
constexpr uint32_t kHeaderOptional = (1u << 1) | (1u << 7);
constexpr std::string_view kAppFields[4] = {"id", "name", "version", "build"};
constexpr std::string_view kFileEntryFields[5] = {"path", "kind", "offset", "size", "sha256"};
constexpr std::string_view kCertificateFields[5] = {"format", "key", "notBefore", "notAfter", "apps"};

// FileKind::Unrecognised has no name here: it is what remains when no name matches.
constexpr std::array<std::pair<std::string_view, FileKind>, 4> kKindNames = {{
    {"source", FileKind::Source},
    {"bytecode", FileKind::Bytecode},
    {"sourceMap", FileKind::SourceMap},
    {"asset", FileKind::Asset},
}};

// Takes the error out of a Result of one type so that it can be returned from a function whose
// Result holds another.
std::unexpected<qel_util::Error> failed(const qel_util::Error& error) { return std::unexpected(error); }

// `out` is assigned only after the read has succeeded, so a failed read leaves the member as it
// was.
Result<void> read_string_into(RecordReader& reader, std::string& out) {
  auto text = reader.read_string(texts::kString);
  if (!text) return failed(text.error());
  out = std::move(*text);
  return {};
}

Result<void> read_u64_into(RecordReader& reader, uint64_t& out) {
  auto value = reader.read_u64(texts::kU64);
  if (!value) return failed(value.error());
  out = *value;
  return {};
}

// A JSON array, each element read by `read_element`.
template <class ReadElement>
Result<void> read_sequence(RecordReader& reader, ReadElement read_element) {
  if (auto r = reader.begin_array(texts::kSequence); !r) return r;
  for (;;) {
    // There are three outcomes: an error in the array's syntax, false at the closing bracket, and
    // true when an element is waiting to be read.
    auto more = reader.next_element();
    if (!more) return failed(more.error());
    if (!*more) return {};
    if (auto r = read_element(reader); !r) return r;
  }
}

Result<void> read_strings(RecordReader& reader, std::vector<std::string>& out) {
  // The new string is added before it is read, so a failure leaves an empty last element. It does
  // not get out, because read_whole drops the record on an error.
  return read_sequence(reader, [&](RecordReader& r) { return read_string_into(r, out.emplace_back()); });
}

// An unknown key's value, kept; a repeated key keeps the last.
auto keep_other(qel_util::json::JsonObject& other) {
  // The callback holds a reference to `other`, so the record it belongs to must outlive the read.
  // Both callers use it within the one call that fills that record.
  return [&other](RecordReader& r, const std::string& key) -> Result<void> {
    auto value = r.read_value();
    if (!value) return failed(value.error());
    other.insert_or_assign(key, std::move(*value));
    return {};
  };
}

Result<void> read_app(RecordReader& reader, App& app) {
  // No callback for other keys is passed, unlike in read_file_entry, and App has no member to hold
  // them. In the array form the indexes follow kAppFields, so `["a.b","Notes","2.1.0",7]` gives
  // build 7.
  return qel_util::record::read_record(
      reader, kAppRecord, kAppFields, RecordForm{.extra_elements_trail = true},
      [&](RecordReader& r, size_t index) -> Result<void> {
        switch (index) {
          case 0: return read_string_into(r, app.id);
          case 1: return read_string_into(r, app.name);
          case 2: return read_string_into(r, app.version);
          default: return read_u64_into(r, app.build);
        }
      });
}

Result<void> read_file_entry(RecordReader& reader, FileEntry& entry) {
  // The 0 is the mask of optional fields: an entry must have all five.
  return qel_util::record::read_object_fields(
      reader, kFileEntryRecord, kFileEntryFields, 0,
      [&](RecordReader& r, size_t index) -> Result<void> {
        switch (index) {
          case 0: return read_string_into(r, entry.path);
          case 1: {
            std::string kind;
            if (auto k = read_string_into(r, kind); !k) return k;
            // Set before the search, so a text that matches no name ends here. "Source" with a
            // capital differs from "source" and gives Unrecognised without an error.
            entry.kind = FileKind::Unrecognised;
            for (const auto& [name, value] : kKindNames) {
              if (kind == name) entry.kind = value;
            }
            return {};
          }
          case 2: return read_u64_into(r, entry.offset);
          case 3: return read_u64_into(r, entry.size);
          default: return read_string_into(r, entry.sha256);
        }
      },
      keep_other(entry.other));
}

Result<void> read_header_fields(RecordReader& reader, Header& header) {
  return qel_util::record::read_object_fields(
      reader, kHeaderRecord, kHeaderFields, kHeaderOptional,
      [&](RecordReader& r, size_t index) -> Result<void> {
        switch (index) {
          case 0: return read_app(r, header.app);
          case 1: {
            auto value = r.read_value();
            if (!value) return failed(value.error());
            // An explicit null clears the member, which makes `"capabilities":null` compare equal
            // to a header without the key.
            if (value->is_null()) {
              header.capabilities.reset();
            } else {
              header.capabilities = std::move(*value);
            }
            return {};
          }
          case 2: return read_string_into(r, header.bytecode_version);
          case 3: return read_string_into(r, header.min_runtime);
          case 4: return read_u64_into(r, header.created_at);
          case 5: {
            // This reads the envelope's form and leaves its Base64 texts undecoded. Whether a root
            // signed it is settled in verify_package.
            auto certificate = trust::read_signed(r);
            if (!certificate) return failed(certificate.error());
            header.certificate = std::move(*certificate);
            return {};
          }
          case 6:
            return read_sequence(r, [&](RecordReader& element) {
              return read_file_entry(element, header.files.emplace_back());
            });
          default: return read_strings(r, header.critical);
        }
      },
      keep_other(header.other));
}

// Reads the whole UTF-8 `text` with `read` into a fresh record.
template <class Record, class Read>
Result<Record> read_whole(std::string_view text, Read read) {
  // Checked over the whole text before any parsing, so bad bytes are reported ahead of any JSON
  // fault. With 9 valid bytes before a stray 0xFF on the first line, the message says column 10.
  if (auto valid = qel_util::utf::validate_utf8(text); !valid) {
    return failed(qel_util::record::error_at(text, valid.error().valid_up_to, "invalid unicode code point"));
  }
  Record record;
  RecordReader reader(text, texts::kNestingLimit);
  if (auto r = read(reader, record); !r) return failed(r.error());
  // Without this step a complete record followed by more text, such as `{...} x`, would be
  // accepted.
  if (auto end = reader.finish(); !end) return failed(end.error());
  return record;
}

}  // namespace

Result<Header> read_header(std::string_view text) { return read_whole<Header>(text, read_header_fields); }

Result<CertificateBody> read_certificate_body(std::string_view text) {
  return read_whole<CertificateBody>(text, [](RecordReader& reader, CertificateBody& body) {
    // Other keys are an error here, where App skips them and the header keeps them.
    return qel_util::record::read_record(
        reader, kCertificateRecord, kCertificateFields,
        RecordForm{.refuse_other_keys = true, .extra_elements_trail = true},
        [&](RecordReader& r, size_t index) -> Result<void> {
          switch (index) {
            case 0: {
              // Any u32 is read, even 4294967295; 4294967296 is refused as out of range. That the
              // format must be 1 is checked in verify_package.
              auto format = r.read_u32(texts::kU32);
              if (!format) return failed(format.error());
              body.format = *format;
              return {};
            }
            case 1: return read_string_into(r, body.key);
            case 2: return read_u64_into(r, body.not_before);
            case 3: return read_u64_into(r, body.not_after);
            default: return read_strings(r, body.apps);
          }
        });
  });
}

}  // namespace qel_package::package
