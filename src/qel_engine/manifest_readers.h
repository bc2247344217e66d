// The manifest sections that start-up reads but whose full readers belong to
// the manifest and capability services: capabilities and file
// types. What is here is the part start-up relies on (the record shapes, the
// warnings' forms, which values count); the full grant, link and file-type
// rules replace these readers when those services are built.
#pragma once

#include <string>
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

// The `fileTypes` value: an array of objects with a string `name` and at
// least one extension; other entries are left out with a warning, and a
// value that is not an array gives no entries and one warning.
FileTypesRead read_file_types(const qel_util::JsonValue& value);

// "null", "a boolean", "a number", "a string", "an array", "an object".
using qel_core::access::kind_phrase;

}  // namespace qel_engine::manifest
