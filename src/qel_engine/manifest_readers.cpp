#include "qel_engine/manifest_readers.h"

#include <algorithm>

#include <fmt/core.h>

#include "qel_core/url/code_points.h"

namespace qel_engine::manifest {
namespace {

using qel_util::JsonValue;
using qel_util::json::JsonType;

std::vector<std::string> string_list(const JsonValue* value) {
  std::vector<std::string> out;
  if (value == nullptr || !value->is_array()) return out;
  for (const auto& element : *value->as_array()) {
    if (const auto* s = element.as_string()) out.push_back(*s);
  }
  return out;
}

}  // namespace

std::string ascii_lower(std::string s) {
  for (auto& c : s) c = qel_core::url::ascii_lower(c);
  return s;
}

qel_util::Result<CapabilitiesResult> read_capabilities(const JsonValue& document) {
  return qel_core::access::parse_capabilities(document);
}

FileTypesRead read_file_types(const JsonValue& value) {
  FileTypesRead read;
  if (!value.is_array()) {
    read.warnings.push_back(fmt::format("fileTypes: expected an array, got {}", kind_phrase(value)));
    return read;
  }
  size_t index = 0;
  for (const auto& element : *value.as_array()) {
    const size_t at = index++;
    const JsonValue* name = element.get("name");
    if (name == nullptr || !name->is_string()) {
      read.warnings.push_back(fmt::format("fileTypes: entry {} has no `name` string", at));
      continue;
    }
    FileType type;
    type.name = *name->as_string();
    for (auto& ext : string_list(element.get("extensions"))) type.extensions.push_back(ascii_lower(std::move(ext)));
    if (type.extensions.empty()) {
      read.warnings.push_back(fmt::format("fileTypes: `{}` names no extension", type.name));
      continue;
    }
    type.mime_types = string_list(element.get("mimeTypes"));
    type.content_types = string_list(element.get("contentTypes"));
    const JsonValue* role = element.get("role");
    type.editor = role != nullptr && role->as_string() != nullptr && *role->as_string() == "editor";
    read.entries.push_back(std::move(type));
  }
  return read;
}

}  // namespace qel_engine::manifest
