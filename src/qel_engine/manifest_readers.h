// The manifest sections that start-up reads but whose full readers belong to
// the manifest and capability services: capabilities and file
// types. What is here is the part start-up relies on (the record shapes, the
// warnings' forms, which values count); the full grant, link and file-type
// rules replace these readers when those services are built.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/linking.h"
#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_engine::manifest {

// The grants record is the core's (qel_core::access), whose checks read it;
// start-up reads the `capabilities` document into it here.
using qel_core::access::allow_all_capabilities;
using qel_core::access::Capabilities;
using qel_core::access::CapabilitiesResult;
using qel_core::access::host_allows;

// `s` with A-Z made a-z; other bytes unchanged. Extensions, schemes and
// granted hosts are compared in this form.
std::string ascii_lower(std::string s);

// A document that is not an object grants nothing, with the single warning
// "capabilities ({} is not an object): all of them".
qel_util::Result<CapabilitiesResult> read_capabilities(const qel_util::JsonValue& document);

// The `schemes` and `links` claims are read by the core's linking reader.
using qel_core::access::LinkRule;

struct FileType {
  std::string name;
  std::vector<std::string> extensions;  // lower-cased
  std::vector<std::string> mime_types;
  std::vector<std::string> content_types;
  bool editor = false;  // "role": "editor" rather than "viewer"
  friend bool operator==(const FileType&, const FileType&) = default;
};

struct FileTypesRead {
  std::vector<FileType> entries;
  std::vector<std::string> warnings;  // each begins with "fileTypes: "
};

// The `fileTypes` value: an array of objects, each with a `name` (trimmed,
// not empty), the lists `extensions` (lower-cased), `mimeTypes` and
// `contentTypes` (each item checked by its rule below, a repeat in any
// ASCII case dropped), at least one extension or content type, and `role`
// "viewer" (the default) or "editor". A bad entry is left out with one
// message and the others stay; a value that is not an array gives no
// entries and one message. Every message begins with "fileTypes: ".
FileTypesRead read_file_types(const qel_util::JsonValue& value);

// One of an entry's lists: absent is empty; else an array whose items are
// strings that `valid` accepts, or the message naming the first that is
// not (without the "fileTypes: " prefix).
std::expected<std::vector<std::string>, std::string> read_string_list(const qel_util::JsonValue& entry,
                                                                      std::string_view name, std::string_view key,
                                                                      bool (*valid)(std::string_view));
// The rules of the three lists.
bool valid_extension(std::string_view item);     // ASCII letters, digits, "-", ".", "_"; no leading "."
bool valid_mime_type(std::string_view item);     // type/subtype, no white space or ";"
bool valid_content_type(std::string_view item);  // ASCII letters, digits, "-", "."

// "null", "a boolean", "a number", "a string", "an array", "an object".
using qel_core::access::kind_phrase;

}  // namespace qel_engine::manifest
