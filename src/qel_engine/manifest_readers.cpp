/*
 * Turns the parsed JSON of a manifest into typed values: capabilities are handed on to the access
 * module, and file types are read here. read_file_types walks the array and passes the lists of an
 * entry through read_string_list, which takes the matching valid_ function as its item check. The
 * first fault in an entry becomes a warning and drops that entry alone, so one bad entry does not
 * cost the others.
 */
#include "qel_engine/manifest_readers.h"

#include <algorithm>
#include <expected>

#include <fmt/core.h>

#include "qel_core/url/code_points.h"
#include "qel_util/white_space.h"

namespace qel_engine::manifest {
namespace {

using qel_util::JsonValue;
using qel_util::json::JsonType;

constexpr std::string_view kPrefix = "fileTypes: ";

// Spelled out instead of std::isalnum, which depends on the locale and is undefined for negative
// char values. Bytes of non-ASCII characters count as neither letter nor digit.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Tries each byte offset, so white space is found in the middle of the text as well as at its
// start.
bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (qel_util::white_space::leading_length(s.substr(i)) > 0) return true;
  }
  return false;
}

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return qel_core::url::ascii_lower(x) == qel_core::url::ascii_lower(y); });
}

}  // namespace

// Extensions are written without the leading dot: "mp4" and "tar.gz" pass, ".mp4" does not.
bool valid_extension(std::string_view item) {
  return !item.empty() && item.front() != '.' &&
         std::all_of(item.begin(), item.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

// Needs text on both sides of the first slash, so "/mp4" and "video/" fail. Parameters are refused
// by their semicolon, as in "text/html;charset=utf-8".
bool valid_mime_type(std::string_view item) {
  const std::size_t slash = item.find('/');
  return slash != std::string_view::npos && slash != 0 && slash + 1 != item.size() &&
         item.find(';') == std::string_view::npos && !has_white_space(item);
}

// Unlike an extension, this may start with a dot but may not contain an underscore.
bool valid_content_type(std::string_view item) {
  return !item.empty() && std::all_of(item.begin(), item.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.'; });
}

std::string ascii_lower(std::string s) {
  for (auto& c : s) c = qel_core::url::ascii_lower(c);
  return s;
}

qel_util::Result<CapabilitiesResult> read_capabilities(const JsonValue& document) {
  return qel_core::access::parse_capabilities(document);
}

// A missing key gives an empty list, but one bad item fails the whole list. Repeats are dropped
// ignoring case and the first spelling stays: ["MP4", "mp4"] gives "MP4".
std::expected<std::vector<std::string>, std::string> read_string_list(const JsonValue& entry, std::string_view name,
                                                                      std::string_view key,
                                                                      bool (*valid)(std::string_view)) {
  std::vector<std::string> out;
  const JsonValue* value = entry.get(key);
  if (value == nullptr) return out;
  if (!value->is_array()) return std::unexpected(fmt::format("`{}`: `{}` is not an array of strings", name, key));
  for (const JsonValue& item : *value->as_array()) {
    const std::string* text = item.as_string();
    if (text == nullptr || !valid(*text)) {
      return std::unexpected(
          fmt::format("`{}`: {} is not valid in `{}`", name, qel_util::json::to_string(item), key));
    }
    const bool repeated = std::any_of(out.begin(), out.end(),
                                      [&](const std::string& earlier) { return ascii_equal_ignoring_case(earlier, *text); });
    if (!repeated) out.push_back(*text);
  }
  return out;
}

FileTypesRead read_file_types(const JsonValue& value) {
  FileTypesRead read;
  const auto message = [&](std::string text) { read.warnings.push_back(std::string(kPrefix) + std::move(text)); };
  if (!value.is_array()) {
    message(fmt::format("{} is not an array of file types (`[{{ \"name\": \"Video\", \"extensions\": [\"mp4\"] }}]`)",
                        qel_util::json::to_string(value)));
    return read;
  }
  for (const JsonValue& element : *value.as_array()) {
    // An element that is not an object is reported like one whose name is missing, not a string or
    // blank.
    const JsonValue* name = element.is_object() ? element.get("name") : nullptr;
    const std::string_view trimmed =
        name != nullptr && name->is_string() ? qel_util::white_space::trim(*name->as_string()) : std::string_view();
    if (trimmed.empty()) {
      message(fmt::format("{} has no `name`", qel_util::json::to_string(element)));
      continue;
    }
    FileType type;
    type.name = std::string(trimmed);
    auto extensions = read_string_list(element, type.name, "extensions", valid_extension);
    if (!extensions) {
      message(std::move(extensions.error()));
      continue;
    }
    auto mime_types = read_string_list(element, type.name, "mimeTypes", valid_mime_type);
    if (!mime_types) {
      message(std::move(mime_types.error()));
      continue;
    }
    auto content_types = read_string_list(element, type.name, "contentTypes", valid_content_type);
    if (!content_types) {
      message(std::move(content_types.error()));
      continue;
    }
    // Lowering cannot create duplicates, since the list already has none that differ just in case.
    // The other two lists keep their spelling.
    for (std::string& extension : *extensions) type.extensions.push_back(ascii_lower(std::move(extension)));
    type.mime_types = std::move(*mime_types);
    type.content_types = std::move(*content_types);
    // MIME types alone are not enough to keep an entry.
    if (type.extensions.empty() && type.content_types.empty()) {
      message(fmt::format("`{}` names no files: give `extensions` or `contentTypes`", type.name));
      continue;
    }
    // Without a `role` the entry is kept and `editor` stays at its default. The comparison is
    // exact, so "Editor" is refused.
    if (const JsonValue* role = element.get("role")) {
      const std::string* text = role->as_string();
      if (text == nullptr || (*text != "viewer" && *text != "editor")) {
        message(fmt::format("`{}`: `role` is `\"viewer\"` or `\"editor\"`", type.name));
        continue;
      }
      type.editor = *text == "editor";
    }
    read.entries.push_back(std::move(type));
  }
  return read;
}

}  // namespace qel_engine::manifest
