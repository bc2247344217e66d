#include "qel_core/access/denied_message.h"

#include <fmt/format.h>

namespace qel_core::access {

std::string file_source_denied_message(std::string_view words, std::string_view path) {
  return fmt::format("{} {} is not granted: {}", words, path, kSourceGrantHint);
}

}  // namespace qel_core::access
