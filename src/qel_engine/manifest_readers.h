// The manifest sections that start-up reads but whose full readers belong to
// the manifest and capability services: capabilities, linking and file
// types. What is here is the part start-up relies on (the record shapes, the
// warnings' forms, which values count); the full grant, link and file-type
// rules replace these readers when those services are built.
#pragma once

#include <string>
#include <vector>

#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_engine::manifest {

// The grants of a `capabilities` document. Until the grant rules are built
// the record keeps the document as given (an object); an empty object grants
// nothing.
struct Capabilities {
  qel_util::JsonValue grants = qel_util::json::JsonObject{};
  // The record that grants everything: what an application that declares no
  // capabilities runs with.
  bool all = false;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

Capabilities allow_all_capabilities();

// `s` with A-Z made a-z; other bytes unchanged. Extensions, schemes and
// granted hosts are compared in this form.
std::string ascii_lower(std::string s);

// Whether the `network` grant lets a request reach `host` (an ASCII
// lower-case host): the record grants everything, or its "network.hosts"
// list names the host exactly.
bool network_allows(const Capabilities& capabilities, std::string_view host);

// Whether the `host` grant lets the script call or post to the embedding
// application's function `name`: the record grants everything, or an entry
// of its "host" list equals the name, or ends in "*" and the name begins
// with the text before the star.
bool host_allows(const Capabilities& capabilities, std::string_view name);

struct CapabilitiesRead {
  Capabilities capabilities;
  std::vector<std::string> warnings;
};

// A document that is not an object grants nothing, with the single warning
// "capabilities ({} is not an object): all of them".
qel_util::Result<CapabilitiesRead> read_capabilities(const qel_util::JsonValue& document);

struct LinkRule {
  std::string host;
  std::vector<std::string> paths;
  friend bool operator==(const LinkRule&, const LinkRule&) = default;
};

struct LinkingRead {
  std::vector<std::string> schemes;
  std::vector<LinkRule> links;
  std::vector<std::string> warnings;
};

// `schemes` (strings, each listed once) and `links` (objects with a `host`
// string and a `paths` list of strings) of the whole app.json document, of
// any kind; what it leaves out is named in a warning.
LinkingRead read_linking(const qel_util::JsonValue& document);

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
std::string_view kind_phrase(const qel_util::JsonValue& value);

}  // namespace qel_engine::manifest
