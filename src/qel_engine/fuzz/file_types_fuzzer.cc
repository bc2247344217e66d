// libFuzzer target: the manifest's `fileTypes` value, as any JSON text.
// Whatever it holds, every kept entry keeps the reader's rules (a trimmed
// name, valid lower-cased extensions without repeats, at least one
// extension or content type), and every element is either kept or left out
// with exactly one message.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_engine/manifest_readers.h"
#include "qel_util/json.h"
#include "qel_util/white_space.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine::manifest;
  constexpr std::string_view kName = "file_types_fuzzer";
  auto value = qel_util::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const FileTypesRead read = read_file_types(*value);
  const std::size_t elements = value->is_array() ? value->as_array()->size() : 1;
  if (read.entries.size() + read.warnings.size() != elements) {
    qel_testing::fuzz::finding(kName, "an element was neither kept nor reported once");
  }
  for (const std::string& message : read.warnings) {
    if (!message.starts_with("fileTypes: ")) qel_testing::fuzz::finding(kName, "a message without its prefix");
  }
  for (const FileType& type : read.entries) {
    if (type.name.empty() || qel_util::white_space::trim(type.name) != type.name) {
      qel_testing::fuzz::finding(kName, "an entry kept without a trimmed name");
    }
    if (type.extensions.empty() && type.content_types.empty()) {
      qel_testing::fuzz::finding(kName, "an entry kept that names no files");
    }
    for (const std::string& extension : type.extensions) {
      if (!valid_extension(extension) || ascii_lower(extension) != extension ||
          std::count(type.extensions.begin(), type.extensions.end(), extension) != 1) {
        qel_testing::fuzz::finding(kName, "an extension kept against the rules");
      }
    }
    if (!std::all_of(type.mime_types.begin(), type.mime_types.end(), valid_mime_type) ||
        !std::all_of(type.content_types.begin(), type.content_types.end(), valid_content_type)) {
      qel_testing::fuzz::finding(kName, "a type kept against the rules");
    }
  }
  return 0;
}
