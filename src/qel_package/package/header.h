// The JSON records of a package file: the header at its start with the app
// it is for, the release key's certificate and the file table, and the body
// that a certificate signs.
//
// Each record is read with the record reader's rules and messages: required
// keys ("missing field `files`", the first missing in table order), a known
// key given twice ("duplicate field `app`"), values of the wrong type
// ("invalid type: ..., expected struct App"), u64 fields read exactly, and
// arrays and objects nested 128 deep refused ("recursion limit exceeded"),
// each message followed by " at line {} column {}". What a record does with
// keys it does not know differs: the header and a file entry keep them (a
// repeated one once, with its last value), `App` skips them, the
// certificate body refuses them ("unknown field `{}`, expected one of ...").
// `App` and the certificate body may also be written as arrays of their
// values in table order (too few: "invalid length {n}, expected struct App
// with 4 elements"; too many: "trailing characters"); the header and a file
// entry only as objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_package/trust/signed.h"
#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_package::package {

// The application a package is for: `id`, `name`, `version`, `build`.
struct App {
  std::string id;
  std::string name;
  std::string version;
  uint64_t build = 0;
  friend bool operator==(const App&, const App&) = default;
};

// What a file entry holds, by its `kind` text ("source", "bytecode",
// "sourceMap", "asset", compared exactly); any other text is Unrecognised,
// which does not fail the header.
enum class FileKind : uint8_t { Source, Bytecode, SourceMap, Asset, Unrecognised };

// One entry of the file table: `path`, `kind`, `offset` (from the start of
// the data area), `size`, `sha256` (64 lower-case hex digits).
struct FileEntry {
  std::string path;
  FileKind kind = FileKind::Unrecognised;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string sha256;
  // Keys the entry does not know, with their values.
  qel_util::json::JsonObject other;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// The header: `app`, `capabilities` (any value; null is absent),
// `bytecodeVersion`, `minRuntime`, `createdAt`, `certificate` (a Signed
// whose body is a CertificateBody), `files`, `critical` (header keys the
// package needs understood; absent is empty).
struct Header {
  App app;
  std::optional<qel_util::JsonValue> capabilities;
  std::string bytecode_version;
  std::string min_runtime;
  uint64_t created_at = 0;
  trust::Signed certificate;
  std::vector<FileEntry> files;
  std::vector<std::string> critical;
  // Keys the header does not know, with their values, sorted by key bytes.
  // A key spelled like a known one in another case (`Files`) is one of them.
  qel_util::json::JsonObject other;
  friend bool operator==(const Header&, const Header&) = default;
};

// What a certificate says of a release key: `format` (u32), `key` (the
// Base64 text of its 32 bytes), the window `notBefore` to `notAfter` (both
// included) in which its packages may be signed, and the app id patterns
// `apps` it may sign for.
struct CertificateBody {
  uint32_t format = 0;
  std::string key;
  uint64_t not_before = 0;
  uint64_t not_after = 0;
  std::vector<std::string> apps;
  friend bool operator==(const CertificateBody&, const CertificateBody&) = default;
};

// The whole text as one record, with white space around it and nothing
// else ("trailing characters"). The text must be UTF-8 ("invalid unicode
// code point" at the first byte that is not).
qel_util::Result<Header> read_header(std::string_view text);
qel_util::Result<CertificateBody> read_certificate_body(std::string_view text);

}  // namespace qel_package::package
