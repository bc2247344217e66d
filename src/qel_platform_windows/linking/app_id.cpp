/*
 * Rewrites an application identifier, one UTF-8 sequence at a time, into ASCII letters, digits,
 * hyphens, dots and underscores.
 */
#include "qel_platform_windows/linking/app_id.h"

namespace qel_platform_windows::linking {

std::string sanitize_app_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (size_t i = 0; i < id.size();) {
    const auto c = static_cast<unsigned char>(id[i]);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    out.push_back(kept ? static_cast<char>(c) : '_');
    // A UTF-8 sequence is one character: skip its continuation bytes.
    size_t length = 1;
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3;
    else if (c >= 0xF0 && c <= 0xF4) length = 4;
    // A sequence cut short takes only the continuation bytes really there: 0xE2 0x82 followed by
    // 'a' gives "_a".
    size_t taken = 1;
    while (taken < length && i + taken < id.size() && (static_cast<unsigned char>(id[i + taken]) & 0xC0) == 0x80) {
      ++taken;
    }
    i += taken;
  }
  return out;
}

}  // namespace qel_platform_windows::linking
