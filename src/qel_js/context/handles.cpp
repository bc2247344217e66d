#include "qel_js/context/handles.h"

#include "qel_util/utf.h"

namespace qel_js::inline context::handles {

std::string repair_script_utf8(std::string_view bytes) {
  std::string merged;
  merged.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (b(i) == 0xED && i + 2 < bytes.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && b(i + 2) >= 0x80 &&
        b(i + 2) <= 0xBF) {
      merged += "\xEF\xBF\xBD";
      i += 2;
      continue;
    }
    merged.push_back(bytes[i]);
  }
  return qel_util::utf::utf8_lossy(merged);
}

void CString::repair() {
  if (ptr_ == nullptr) return;
  const std::string_view text(ptr_, len_);
  if (!qel_util::utf::is_valid_utf8(text)) repaired_ = repair_script_utf8(text);
}

}  // namespace qel_js::context::handles
