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

std::string_view kind_phrase(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null: return "null";
    case JsonType::Bool: return "a boolean";
    case JsonType::Number: return "a number";
    case JsonType::String: return "a string";
    case JsonType::Array: return "an array";
    case JsonType::Object: return "an object";
  }
  return "a value";
}

Capabilities allow_all_capabilities() {
  Capabilities all;
  all.all = true;
  return all;
}

bool network_allows(const Capabilities& capabilities, std::string_view host) {
  if (capabilities.all) return true;
  const JsonValue* network = capabilities.grants.get("network");
  const JsonValue* hosts = network != nullptr ? network->get("hosts") : nullptr;
  if (hosts == nullptr || !hosts->is_array()) return false;
  for (const auto& entry : *hosts->as_array()) {
    const auto* s = entry.as_string();
    auto same = [](char granted, char asked) { return qel_core::url::ascii_lower(granted) == asked; };
    if (s != nullptr && std::ranges::equal(*s, host, same)) return true;
  }
  return false;
}

bool host_allows(const Capabilities& capabilities, std::string_view name) {
  if (capabilities.all) return true;
  const JsonValue* list = capabilities.grants.get("host");
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& entry : *list->as_array()) {
    const auto* s = entry.as_string();
    if (s == nullptr) continue;
    const std::string_view granted = *s;
    if (!granted.empty() && granted.back() == '*') {
      if (name.starts_with(granted.substr(0, granted.size() - 1))) return true;
    } else if (granted == name) {
      return true;
    }
  }
  return false;
}

qel_util::Result<CapabilitiesRead> read_capabilities(const JsonValue& document) {
  CapabilitiesRead read;
  if (!document.is_object()) {
    read.warnings.push_back(fmt::format("capabilities ({} is not an object): all of them", kind_phrase(document)));
    return read;
  }
  read.capabilities.grants = document;
  return read;
}

LinkingRead read_linking(const JsonValue& document) {
  LinkingRead read;
  if (const JsonValue* schemes = document.get("schemes")) {
    if (!schemes->is_array()) {
      read.warnings.push_back(fmt::format("schemes: expected an array, got {}", kind_phrase(*schemes)));
    } else {
      for (const auto& element : *schemes->as_array()) {
        const auto* s = element.as_string();
        if (s == nullptr) {
          read.warnings.push_back(fmt::format("schemes: expected a string, got {}", kind_phrase(element)));
        } else if (std::ranges::find(read.schemes, *s) != read.schemes.end()) {
          read.warnings.push_back(fmt::format("schemes: `{}` is listed twice", *s));
        } else {
          read.schemes.push_back(*s);
        }
      }
    }
  }
  if (const JsonValue* links = document.get("links")) {
    if (!links->is_array()) {
      read.warnings.push_back(fmt::format("links: expected an array, got {}", kind_phrase(*links)));
    } else {
      for (const auto& element : *links->as_array()) {
        const JsonValue* host = element.get("host");
        if (host == nullptr || !host->is_string()) {
          read.warnings.push_back("links: an entry without a `host` string");
          continue;
        }
        read.links.push_back(LinkRule{*host->as_string(), string_list(element.get("paths"))});
      }
    }
  }
  return read;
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
