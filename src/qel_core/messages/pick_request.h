// The payload of the view commands PickImages (60) and PickFiles (61), for
// node 1: what the picker may return, under the id its answer (`onPick`)
// carries back. The platform shows its dialog from these fields; the core
// reads and caps the chosen files itself when the answer comes.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qel_core/records/file_request.h"

namespace qel_core::messages {

// A file pick: the most files (0 counts as 1), the file-type filters, and
// the largest file size in bytes that is read.
struct FilePickRequest {
  std::uint32_t limit = 1;
  std::vector<records::FileTypeFilter> filters;
  std::optional<std::uint64_t> max_size;
  friend bool operator==(const FilePickRequest&, const FilePickRequest&) = default;
};

// How picked images come: converted to a widely read form, or as stored.
enum class PickFormat : std::uint8_t { Compatible = 0, Current = 1 };

// An image pick: the most images (0 counts as 1), the largest width or
// height in device pixels, the encoding quality (0 to 1) and the form.
struct PickRequest {
  std::uint32_t limit = 1;
  std::optional<std::int32_t> max_dimension;
  std::optional<float> quality;
  PickFormat format = PickFormat::Compatible;
  friend bool operator==(const PickRequest&, const PickRequest&) = default;
};

struct PickCommand {
  std::uint32_t id = 0;  // returned unchanged with the answer
  std::variant<PickRequest, FilePickRequest> request;
  friend bool operator==(const PickCommand&, const PickCommand&) = default;
};

}  // namespace qel_core::messages
